// The library as a client may load it at run time: unloading it joins the
// float path's pool threads that its first large convolution started.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <vrk_test/ProcessThreads.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Counts this process's threads named qzqavconv, the name the checks below expect the pool threads
// to carry.
int poolThreadCount() {
    return vrk::test::processThreadsNamed("qzqavconv");
}

template <typename F>
F symbol(void* library, const char* name) {
    // The result is null when the library lacks the name; each symbol is asserted before any call.
    return reinterpret_cast<F>(dlsym(library, name));
}

TEST(ConvUnload, UnloadingTheLibraryJoinsItsPoolThreads) {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
    // The pool is expected to hold one thread per CPU this process may run on, less one for the
    // caller, and at most 7.
    const int helpers = std::min(CPU_COUNT(&set) - 1, 7);
    // The library is not loaded yet, so no thread of that name may exist, or the later counts
    // would include threads the pool did not start.
    ASSERT_EQ(poolThreadCount(), 0);

    // RTLD_NOW binds every symbol at once, so a library with an unresolved reference fails here,
    // with dlerror naming it, rather than at a later call.
    void* library = dlopen(QZQAVCONV_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto errInfo = symbol<int32_t (*)(int32_t, int32_t*, const char**)>(library, "Conv_err_info");
    auto kernelsLoad = symbol<int32_t (*)(int32_t, int32_t, const int16_t* const*, const int32_t*,
                                          int32_t, int32_t)>(library, "Conv_kernels_load");
    auto imageLoad = symbol<int32_t (*)(int32_t, const void*, int32_t, int32_t, int32_t)>(
        library, "Conv_ibuf_sized_load");
    auto convolve =
        symbol<int32_t (*)(int32_t, int32_t, int32_t, void**, int32_t)>(library, "Conv_convolve");
    auto close = symbol<int32_t (*)()>(library, "Conv_CloseConvSession");
    auto open = symbol<int32_t (*)(int32_t, int32_t)>(library, "Conv_open");
    ASSERT_TRUE(errInfo && kernelsLoad && imageLoad && convolve && close && open);

    // Eight filters of side 15 on 64 x 128 samples: work enough for the pool.
    const std::vector<int16_t> kernel(15 * 15, 100);
    const std::vector<const int16_t*> kernels(8, kernel.data());
    const std::vector<int32_t> sides(8, 15);
    const std::vector<uint16_t> image(64 * 128, 1000);
    int32_t word = 0x10;
    open(0, 0);
    errInfo(21, &word, nullptr);
    ASSERT_EQ(kernelsLoad(0, 0, kernels.data(), sides.data(), 8, 10), 0);
    ASSERT_EQ(imageLoad(1, image.data(), 64, 128, 2), 0);
    ASSERT_EQ(convolve(1, 128, 8, nullptr, 0), 0);
    ASSERT_EQ(close(), 0);
    // The count is taken after Conv_CloseConvSession, so the pool threads outlive the session that
    // started them.
    EXPECT_EQ(poolThreadCount(), std::max(helpers, 0));

    ASSERT_EQ(dlclose(library), 0);
    // The threads are counted straight after dlclose returns, so they must be gone by then, not
    // merely told to stop.
    EXPECT_EQ(poolThreadCount(), 0);
}

}  // namespace
