// A program whose kelda and tuv have static storage duration: made before
// main, used in it, and left to the end of the program, when the runtime has
// already destroyed the main thread's thread_local objects and every static
// object made after them (the engine's among them). The kelda's destructor
// then releases the shared filter with its enhancement object under the
// client's lock. The program must end as quietly as it ran: no line, no
// sanitizer report, status 0.
#include <kelda/kelda.h>

#include <cstdio>
#include <vector>

namespace {

kelda g_filter;
tuv g_tuv;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kelda_static_exit <parameter file>\n");
        return 2;
    }
    constexpr int kSide = 32;
    std::vector<unsigned char> image(static_cast<std::size_t>(kSide) * kSide);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<unsigned char>(i * 7);
    }
    std::vector<unsigned char> out(image.size());
    const bool ran = g_filter.init(argv[1]) && g_tuv.init(argv[1]) &&
                     g_filter.apply(image.data(), out.data(), kSide, kSide, 0, true) &&
                     g_tuv.filter(image.data(), out.data(), kSide, kSide, 0, true);
    return ran ? 0 : 1;
}
