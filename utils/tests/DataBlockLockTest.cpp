/*
 * Tests DataBlock's lock. Two threads stepping the frame ID under Lock and Unlock must lose no
 * step, and copies made by construction or assignment must lock independently of their source.
 */
#include <gtest/gtest.h>
#include <vrk_utils/DataBlock.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

TEST(DataBlockLock, GuardsTheFrameIdAcrossThreads) {
    DataBlock block;
    constexpr int kSteps = 20000;
    auto stepper = [&block] {
        for (int i = 0; i < kSteps; ++i) {
            block.Lock();
            block.StepCurFrameID(1);
            block.Unlock();
        }
    };
    std::thread a(stepper);
    std::thread b(stepper);
    a.join();
    b.join();
    // The ID wraps modulo 16001, so 40000 steps leave 40000 - 2 × 16001 = 7998.
    EXPECT_EQ(block.GetCurFrameID(), 2 * kSteps % 16001);
}

TEST(DataBlockLock, CopyHasAMutexOfItsOwn) {
    DataBlock original;
    DataBlock copy(original);
    DataBlock assigned;
    assigned = original;
    original.Lock();
    auto other = std::async(std::launch::async, [&] {
        copy.Lock();
        copy.Unlock();
        assigned.Lock();
        assigned.Unlock();
    });
    // A shared mutex would block the task while original is held, and the wait would time out
    // after 30 seconds.
    EXPECT_EQ(other.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // Unlocking before the final wait lets a blocked task finish, so a failure does not hang the
    // test.
    original.Unlock();
    other.wait();
}

}  // namespace
