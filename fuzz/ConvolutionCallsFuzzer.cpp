// Call sequences of the convolution library as a client may make them:
// kernel set-ups, slot loads, image registrations, convolutions in every
// delivery mode and copy-outs, in any order. Everything the client hands
// over (image, kernels, areas, planes) stays valid for the whole process and
// is as large as the library's rules ask of the largest image registered.
#include <fuzzer/FuzzedDataProvider.h>
#include <qzqavconv/qzqavconv.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int kMaxRows = 32;
constexpr int kMaxRowLength = 64;
constexpr int kMaxSide = 33;
constexpr int kSlots = 32;
constexpr int kMaxFilters = 8;
// Entries of a plane of the largest image, and of an area holding every
// filter's plane with up to 8 values per entry.
constexpr size_t kPlaneEntries = size_t{kMaxRows} * (kMaxRowLength + 16);
constexpr size_t kAreaEntries = kPlaneEntries * kMaxFilters * 8;

alignas(64) int16_t g_image[kMaxRows * kMaxRowLength];
alignas(64) float g_area[kAreaEntries];
alignas(64) float g_planes[kMaxFilters][kPlaneEntries];
int16_t g_kernels[kSlots][kMaxSide * kMaxSide];

const char* const kNames[] = {"ori9_s03", "aver3",    "enh2",    "kern1",      "kern15", "hpori_",
                              "PMA_OFF",  "PMA_CONV", "PMA_PMK", "CONV_TILES", ""};

const char* pickName(FuzzedDataProvider& in, std::string& own) {
    if (in.ConsumeIntegralInRange(0, 7) == 0) {
        own = in.ConsumeRandomLengthString(24);
        return own.c_str();
    }
    return in.PickValueInArray(kNames);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    // Each input starts from a closed session.
    Conv_CloseConvSession();
    Conv_open(0, 0);
    std::string a, b, c;
    for (int step = 0; step < 24 && in.remaining_bytes() > 0; ++step) {
        switch (in.ConsumeIntegralInRange(0, 9)) {
            case 0:
                Conv_enh_setup(pickName(in, a), pickName(in, b), pickName(in, c), 0);
                break;
            case 1: {
                int32_t word = in.ConsumeIntegral<int32_t>();
                const int32_t code = in.PickValueInArray({21, 25, 27, 0, 1, 4, 26});
                Conv_err_info(code, &word, nullptr);
                break;
            }
            case 2:
                QZ_GetOverlap(pickName(in, a));
                break;
            case 3: {
                const int first = in.ConsumeIntegralInRange(0, kSlots - 1);
                const int count = in.ConsumeIntegralInRange(1, kSlots - first);
                const int16_t* kernels[kSlots];
                int32_t sides[kSlots];
                for (int i = 0; i < count; ++i) {
                    sides[i] = in.ConsumeIntegralInRange(0, kMaxSide);
                    for (int16_t& v : g_kernels[first + i]) {
                        v = in.ConsumeIntegral<int16_t>();
                    }
                    kernels[i] = g_kernels[first + i];
                }
                Conv_kernels_load(first, 0, kernels, sides, count, 10);
                break;
            }
            case 4: {
                for (int16_t& v : g_image) {
                    v = static_cast<int16_t>(in.ConsumeIntegral<uint8_t>() * 97);
                }
                Conv_ibuf_sized_load(1, g_image, in.ConsumeIntegralInRange(0, kMaxRows),
                                     in.ConsumeIntegralInRange(0, kMaxRowLength), 1);
                break;
            }
            case 5: {
                const int32_t kernelId =
                    in.PickValueInArray({0, 8, 16, 20, 24, 64, 66, 80, 128, 130, 7});
                int32_t countWord = in.ConsumeIntegralInRange(0, 9);
                if (in.ConsumeBool()) {
                    countWord = in.ConsumeIntegral<int32_t>();
                }
                void* outputs[kMaxFilters];
                for (int i = 0; i < kMaxFilters; ++i) {
                    outputs[i] = g_planes[i];
                }
                Conv_convolve(1, kernelId, countWord, in.ConsumeBool() ? outputs : nullptr,
                              in.ConsumeIntegralInRange(0, 3));
                break;
            }
            case 6:
                Conv_spawn_convolution_request(g_area, in.ConsumeIntegralInRange(-1, kMaxRows));
                break;
            case 7:
                Conv_get_convolved_lines();
                break;
            case 8:
                Conv_get_lines(g_area, in.ConsumeIntegralInRange(-1, kMaxRows));
                break;
            default:
                Conv_CloseConvSession();
                break;
        }
    }
    return 0;
}
