#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "EngineTestSupport.h"

namespace {

// The library as a client loads it at run time: unloading it stops and joins
// the convolver thread that its start-up began.
TEST(EngineUnload, UnloadingTheLibraryEndsTheConvolverThread) {
    const int before = vrk::qz::testing::convolverThreadCount();
    void* library = dlopen(QZ_RESTORE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Init = int32_t (*)();
    auto init = reinterpret_cast<Init>(dlsym(library, "QZ_ImageRestoreDLLInit"));
    ASSERT_NE(init, nullptr);
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(vrk::qz::testing::convolverThreadCount(), before + 1);
    ASSERT_EQ(dlclose(library), 0);
    EXPECT_EQ(vrk::qz::testing::convolverThreadCount(), before);
}

}  // namespace
