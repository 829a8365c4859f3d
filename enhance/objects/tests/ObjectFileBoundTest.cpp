// An object's parameter file is read no further than the largest file the
// writers make: an endless one is refused, with one line, once that much is
// read.
#include <gtest/gtest.h>
#include <qzrestore/qzrestore.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>

#include "ObjectTestSupport.h"

namespace {

using ObjectFileBoundTest = vrk::qz::testing::ObjectTest;

// The loop runs once, over a device that never reaches end of file, so the read can only stop
// because of the size bound and never because the data runs out.
TEST_F(ObjectFileBoundTest, AnEndlessFileIsRefusedOnceTheLargestFileIsRead) {
    QZ_StdPar std{};
    ASSERT_EQ(QZ_ReadParameters((vrk::qz::testing::kFilterDir + "/std.txt").c_str(), &std), 0);
    for (const char* endless : {"/dev/zero"}) {
        SCOPED_TRACE(endless);
        // An entry is added before each read so the check after it can show that a refused read
        // also drops the entries that were already there.
        ASSERT_EQ(QZ_IEObjectAddParameter(m_object, 1, &std), 0);
        // -7 is a sentinel: still finding it after the call proves that a refused read does not
        // write the count.
        int32_t count = -7;
        ::testing::internal::CaptureStderr();
        // The read runs on its own thread so that a reader with no bound fails the test after a
        // timeout instead of hanging the whole run.
        std::future<int32_t> reading = std::async(std::launch::async, [&] {
            return QZ_IEObjectReadParameterFile(m_object, endless, &count);
        });
        if (reading.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
            // std::abort is needed because destroying a std::async future waits for its thread,
            // and that wait would never end if the read never returns.
            std::fprintf(stderr, "reading %s has not returned after 120 s\n", endless);
            std::abort();
        }
        const int32_t status = reading.get();
        const std::string line = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 30);
        EXPECT_EQ(line, "QZ_IEObjectReadParameterFile(): \"" + std::string(endless) +
                            "\" is not a parameter file: longer than the 71236555 bytes of the "
                            "largest one\n");
        EXPECT_EQ(count, -7);
        EXPECT_EQ(this->count(), 0) << "the entries went with the read";
    }
}

}  // namespace
