/*
 * Tests DataBlock, which lays frames of lines × line size plus a tag over two areas the caller
 * provides, collection and cine, and treats each area as a ring of whole frames. The Ring helper
 * owns both buffers and fills them with 0xEE, so bytes the block leaves alone stay visible. It
 * sets the frame geometry, initialises both areas and then sets their ends. The tests cover frame
 * geometry, trimming of each area's end, stepping pointers through the ring, counting frames from
 * the 16-bit numbers in their tags, locating frames behind the read pointer, the frame ID wrap,
 * Erase, tag-size limits and copying.
 */
#include <gtest/gtest.h>
#include <vrk_utils/DataBlock.h>

#include <climits>
#include <cstring>
#include <vector>

namespace {

// In each call that takes an area, true selects the collection area and false selects the cine
// area.
constexpr bool kCollection = true;
constexpr bool kCine = false;

// A block over two areas of its own, frames of lines x lineSize + 4 bytes.
struct Ring {
    Ring(int lines, int lineSize, size_t collectionBytes, size_t cineBytes)
        : collection(collectionBytes, 0xEE), cine(cineBytes, 0xEE) {
        block.SetNumLines(lines);
        block.SetLineSize(lineSize);
        // The collection area gets offset 0 and the cine area offset 64, which GetOffset reports
        // back.
        block.Init(kCollection, static_cast<int>(collectionBytes), 0, collection.data(),
                   collection.data() + collection.size(), collection.data());
        block.Init(kCine, static_cast<int>(cineBytes), 64, cine.data(), cine.data() + cine.size(),
                   cine.data());
        // With no counts given, each area's end is trimmed to the most whole frames that fit.
        block.SetEOB();
    }
    // Slot k starts k frame sizes into the cine buffer.
    unsigned char* cineSlot(int k) { return cine.data() + k * block.GetFrameSize(kCine); }
    // Writes a frame number into the first two bytes of slot k's tag, low byte first, which is
    // where the frame count reads it.
    void number(int k, uint16_t value) {
        cineSlot(k)[0] = static_cast<unsigned char>(value);
        cineSlot(k)[1] = static_cast<unsigned char>(value >> 8);
    }

    std::vector<unsigned char> collection;
    std::vector<unsigned char> cine;
    DataBlock block;
};

TEST(DataBlock, FreshBlock) {
    DataBlock block;
    EXPECT_EQ(DataBlock::GetTagSize(), 4);
    // With no lines set, a frame is just its 4-byte tag.
    EXPECT_EQ(block.GetFrameSize(kCine), 4);
    EXPECT_EQ(block.GetMLA(), 1);
    EXPECT_EQ(block.GetCurFrameID(), 0);
    for (bool area : {kCollection, kCine}) {
        EXPECT_EQ(block.GetBegin(area), nullptr);
        EXPECT_EQ(block.GetReadBuffer(area), nullptr);
        EXPECT_EQ(block.GetCurFrameToProcess(area), nullptr);
        EXPECT_EQ(block.GetNumFitFrames(area), 0);
        EXPECT_EQ(block.GetFrameCount(area), 0);
    }
}

TEST(DataBlock, GeometryAndTrimming) {
    Ring ring(2, 6, 10 * 16 + 3, 5 * 16);
    // 2 lines of 6 bytes plus the 4-byte tag make 16 bytes. The 163 bytes fit 10 frames and end at
    // 160, while GetSize still reports all 163.
    EXPECT_EQ(ring.block.GetFrameSize(kCollection), 16);
    EXPECT_EQ(ring.block.GetActualEnd(kCollection), ring.collection.data() + 160);
    EXPECT_EQ(ring.block.GetNumFitFrames(kCollection), 10);
    EXPECT_EQ(ring.block.GetNumFitFrames(kCine), 5);
    EXPECT_EQ(ring.block.GetOffset(kCine), 64);
    EXPECT_EQ(ring.block.GetSize(kCollection), 163);

    // Counts that do not fit change nothing.
    EXPECT_FALSE(ring.block.SetEOB(6, 2, 16, 16));
    // The arguments are cine frames, collection frames and then the two frame sizes. 6 cine frames
    // exceed the 5 that fit, and 11 collection frames exceed the 10.
    EXPECT_FALSE(ring.block.SetEOB(2, 11, 16, 16));
    EXPECT_FALSE(ring.block.SetEOB(-1, 2, 16, 16));
    EXPECT_EQ(ring.block.GetNumFitFrames(kCine), 5);

    // Cine ends at 3 × 16 = 48 bytes and collection at 4 × 20 = 80.
    ASSERT_TRUE(ring.block.SetEOB(3, 4, 16, 20));
    EXPECT_EQ(ring.block.GetActualEnd(kCine), ring.cine.data() + 48);
    EXPECT_EQ(ring.block.GetActualEnd(kCollection), ring.collection.data() + 80);

    ASSERT_TRUE(ring.block.SetEOB(0, 0, 0, 0));
    EXPECT_EQ(ring.block.GetActualEnd(kCine), ring.block.GetBegin(kCine));
    EXPECT_EQ(ring.block.GetActualEnd(kCollection), ring.block.GetBegin(kCollection));
    EXPECT_EQ(ring.block.GetNumFitFrames(kCine), 0);

    // A frame size beyond the int range is reported, not wrapped.
    ring.block.SetNumLines(1 << 20);
    ring.block.SetLineSize(1 << 20);
    EXPECT_EQ(ring.block.GetFrameSize(kCine), -1);
}

TEST(DataBlock, IncrementAndDecrementStopOrWrapAtTheEnds) {
    // One line of 4 bytes plus the tag puts the slots at 0, 8, ..., 32 from begin.
    Ring ring(1, 4, 5 * 8, 5 * 8);  // five frames of 8 bytes
    unsigned char* const begin = ring.block.GetBegin(kCine);
    unsigned char* const last = begin + 32;
    struct Case {
        unsigned char* from;
        int n;
        bool forward, wrap;
        unsigned char* to;
        int moved;
    };
    // moved is the change of slot index in the direction asked. Forward from slot 4, wrapping to
    // 0, gives 0 - 4 = -4, and backward from slot 0, wrapping to 4, also gives -4. A stop at an
    // end counts only the slots actually passed, such as 3 from slot 1 by 7. A negative count
    // moves the other way.
    const Case cases[] = {
        {begin, 2, true, true, begin + 16, 2},
        {last, 1, true, true, begin, -4},
        {last, 1, true, false, last, 0},
        {begin + 8, 7, true, false, last, 3},
        {last, 3, false, true, begin + 8, 3},
        {begin, 1, false, true, last, -4},
        {begin, 1, false, false, begin, 0},
        {begin + 16, 5, false, false, begin, 2},
        {begin + 16, -1, true, true, begin + 8, -1},
    };
    for (const Case& c : cases) {
        unsigned char* p = c.from;
        const int moved = c.forward ? ring.block.Increment(&p, c.n, c.wrap, kCine)
                                    : ring.block.Decrement(&p, c.n, c.wrap, kCine);
        EXPECT_EQ(p, c.to) << (c.from - begin) << " by " << c.n;
        EXPECT_EQ(moved, c.moved) << (c.from - begin) << " by " << c.n;
    }

    // The read pointer's address is what the collector advances.
    ring.block.SetReadBuffer(kCine, begin);
    ring.block.Increment(ring.block.GetReadBufferPtr(kCine), 1, true, kCine);
    EXPECT_EQ(ring.block.GetReadBuffer(kCine), begin + 8);

    // An area without a whole frame moves nothing.
    ASSERT_TRUE(ring.block.SetEOB(0, 0, 8, 8));
    unsigned char* p = begin;
    EXPECT_EQ(ring.block.Increment(&p, 1, true, kCine), 0);
    EXPECT_EQ(p, begin);
}

TEST(DataBlock, FrameCountReadsFrameNumbers) {
    Ring ring(1, 4, 8, 10 * 8);
    std::memset(ring.cine.data(), 0, ring.cine.size());
    // All-zero numbers count as no frames.
    EXPECT_EQ(ring.block.GetFrameCount(kCine), 0);
    for (int k = 0; k <= 5; ++k) ring.number(k, static_cast<uint16_t>(k));
    EXPECT_EQ(ring.block.GetFrameCount(kCine), 5);  // frame 0 in slot 0 is not counted
    ring.number(0, 11);
    EXPECT_EQ(ring.block.GetFrameCount(kCine), 10);  // the ring wrapped over slot 0

    ring.number(0, 0);
    // A full ring numbered 0 to 9 counts all 10 slots.
    for (int k = 1; k < 10; ++k) ring.number(k, static_cast<uint16_t>(k));
    EXPECT_EQ(ring.block.GetFrameCount(kCine), 10);
}

TEST(DataBlock, FrameCountPassesTheWrapOfFrameNumbers) {
    constexpr int kSlots = 16010;
    // Zero lines make each frame only its 4-byte tag, so 16010 slots take 64040 bytes.
    Ring ring(0, 0, 8, kSlots * 4);  // tag-only frames of 4 bytes
    std::memset(ring.cine.data(), 0, ring.cine.size());
    // Numbers climb to 16000 and then wrap to 0, as the frame ID does, so the count has to follow
    // across the wrap to slot 16002.
    for (int k = 0; k <= 16000; ++k) ring.number(k, static_cast<uint16_t>(k));
    ring.number(16001, 0);
    ring.number(16002, 1);
    EXPECT_EQ(ring.block.GetFrameCount(kCine), 16002);
}

TEST(DataBlock, SetFrameOffsetFindsFramesBehindTheReadPointer) {
    Ring ring(1, 4, 8, 10 * 8);
    std::memset(ring.cine.data(), 0, ring.cine.size());
    // Frames 0 to 5 give a frame count of 5, the highest index accepted below.
    for (int k = 0; k <= 5; ++k) ring.number(k, static_cast<uint16_t>(k));
    unsigned char* const begin = ring.block.GetBegin(kCine);
    unsigned char* out = nullptr;

    // No run yet: no read pointer to count from.
    EXPECT_FALSE(ring.block.SetFrameOffset(&out, 0, kCine, 0));

    // The read pointer sits on slot 6.
    ring.block.SetReadBuffer(kCine, begin + 6 * 8);
    // Count 5: index 5 is the read pointer itself, lower indices lie behind it.
    ASSERT_TRUE(ring.block.SetFrameOffset(&out, 5, kCine, 0));
    EXPECT_EQ(out, begin + 48);
    ASSERT_TRUE(ring.block.SetFrameOffset(&out, 4, kCine, 0));
    EXPECT_EQ(out, begin + 40);
    ASSERT_TRUE(ring.block.SetFrameOffset(&out, 0, kCine, 0));
    EXPECT_EQ(out, begin + 8);
    // Index 0 is slot 6 - 5 = 1. The last argument steps 2 further back, to slot -1, which wraps
    // to slot 9 at begin + 72.
    ASSERT_TRUE(ring.block.SetFrameOffset(&out, 0, kCine, 2));  // wraps backwards once
    EXPECT_EQ(out, begin + 72);

    out = nullptr;
    // Indices above the count or below 0 fail.
    EXPECT_FALSE(ring.block.SetFrameOffset(&out, 6, kCine, 0));
    EXPECT_FALSE(ring.block.SetFrameOffset(&out, -1, kCine, 0));
    // A read pointer at the actual end gives positions at or past it: no frame.
    ring.block.SetReadBuffer(kCine, ring.block.GetActualEnd(kCine));
    EXPECT_FALSE(ring.block.SetFrameOffset(&out, 5, kCine, 0));
    EXPECT_FALSE(ring.block.SetFrameOffset(&out, 5, kCine, -1));
    // Failed calls leave out untouched.
    EXPECT_EQ(out, nullptr);
}

TEST(DataBlock, StepCurFrameIdWrapsAfter16000) {
    DataBlock block;
    block.SetCurFrameID(16000);
    // IDs run from 0 to 16000, so steps are taken modulo 16001: 16000 + 3 gives 2.
    block.StepCurFrameID(1);
    EXPECT_EQ(block.GetCurFrameID(), 0);
    block.SetCurFrameID(16000);
    block.StepCurFrameID(3);
    EXPECT_EQ(block.GetCurFrameID(), 2);
    block.StepCurFrameID(15998);
    EXPECT_EQ(block.GetCurFrameID(), 16000);
}

TEST(DataBlock, StepCurFrameIdBackwardsStaysIn0To16000) {
    const struct {
        int from;
        int step;
        int expected;
    } cases[] = {{0, -1, 16000},
                 {5, -7, 15999},
                 {3, -16001, 3},
                 {0, INT_MIN, 10562},
                 {16000, INT_MAX, 5437}};
    // Steps are reduced modulo 16001 without overflow. -16001 is a whole cycle and leaves 3.
    // INT_MIN leaves -5439, so 16001 - 5439 = 10562. INT_MAX leaves 5438, so 16000 + 5438 - 16001
    // = 5437.
    for (const auto& c : cases) {
        DataBlock block;
        block.SetCurFrameID(c.from);
        block.StepCurFrameID(c.step);
        EXPECT_EQ(block.GetCurFrameID(), c.expected) << c.from << " " << c.step;
    }
}

TEST(DataBlock, EraseStampsEachWholeCineSlotAndClears) {
    // Frames of 7 bytes, so that slots do not sit on 4-byte steps, and a cine
    // area of 3 frames that ends exactly at its buffer's end.
    Ring ring(1, 3, 3 * 7, 3 * 7);
    ring.block.SetReadBuffer(kCine, ring.cine.data());
    ring.block.SetReadBuffer(kCollection, ring.collection.data());
    ring.block.SetCurFrameToProcess(kCine, ring.cine.data());
    ring.block.SetNumValidFrames(3);
    ring.block.SetCurFrameID(9);
    // These two members are set directly to show that Erase leaves them as they are.
    ring.block.m_nextFrameNumber = 4;
    ring.block.m_cineWriteIndex = 2;

    ring.block.Erase();

    std::vector<unsigned char> expected(21, 0xEE);
    // Only the 4-byte tag at the start of each 7-byte slot is zeroed. The 3 data bytes keep 0xEE,
    // and the collection area is not touched.
    for (int k = 0; k < 3; ++k) std::memset(expected.data() + 7 * k, 0, 4);
    EXPECT_EQ(ring.cine, expected);
    EXPECT_EQ(ring.collection, std::vector<unsigned char>(21, 0xEE));
    EXPECT_EQ(ring.block.GetReadBuffer(kCine), nullptr);
    EXPECT_EQ(ring.block.GetReadBuffer(kCollection), nullptr);
    EXPECT_EQ(ring.block.GetCurFrameToProcess(kCine), nullptr);
    EXPECT_EQ(ring.block.GetNumValidFrames(), 0);
    EXPECT_EQ(ring.block.GetCurFrameID(), 0);
    EXPECT_EQ(ring.block.m_nextFrameNumber, 4);
    EXPECT_EQ(ring.block.m_cineWriteIndex, 2);
    // The area geometry survives, so three slots still fit.
    EXPECT_EQ(ring.block.GetNumFitFrames(kCine), 3);
}

TEST(DataBlock, EraseOfTinyFramesStaysInsideTheArea) {
    // The tag size is set through a static call and applies to every DataBlock, so the test puts
    // back 4 at the end for the tests that follow.
    DataBlock::SetTagSize(2);
    // A tag size of 2 makes 2-byte frames. The 5 bytes hold two whole slots, so Erase zeroes bytes
    // 0 to 3 and leaves byte 4.
    Ring ring(0, 0, 8, 5);  // frames of 2 bytes; the fifth byte is no whole slot
    ring.block.Erase();
    EXPECT_EQ(ring.cine, (std::vector<unsigned char>{0, 0, 0, 0, 0xEE}));
    DataBlock::SetTagSize(4);
}

TEST(DataBlock, TagsShorterThanTheFrameNumberAreRefused) {
    for (int size : {1, 0, -4}) {
        // Size 2 is accepted in the test above, while 1, 0 and -4 leave the tag at 4.
        DataBlock::SetTagSize(size);
        EXPECT_EQ(DataBlock::GetTagSize(), 4) << size;
    }
    // Were a 1-byte tag taken, the count of tag-only frames would read the
    // last frame's number one byte past the area.
    Ring ring(0, 0, 8, 3);
    std::memset(ring.cine.data(), 0, ring.cine.size());
    EXPECT_EQ(ring.block.GetFrameCount(kCine), 0);
}

TEST(DataBlock, CopiesCarryEveryField) {
    Ring ring(3, 5, 64, 64);
    ring.block.SetMLA(2);
    ring.block.SetCinePercentage(0.25f);
    // Frames are 3 × 5 + 4 = 19 bytes, so the read pointer sits on slot 1.
    ring.block.SetReadBuffer(kCine, ring.cine.data() + 19);
    ring.block.m_cineWriteIndex = 3;

    DataBlock copy(ring.block);
    DataBlock assigned;
    assigned = ring.block;
    for (const DataBlock* b : {&copy, &assigned}) {
        EXPECT_EQ(b->GetFrameSize(kCine), 19);
        EXPECT_EQ(b->GetMLA(), 2);
        EXPECT_EQ(b->GetCinePercentage(), 0.25f);
        // The copies' read pointer is the same address into ring.cine, not into storage of their
        // own.
        EXPECT_EQ(b->GetReadBuffer(kCine), ring.cine.data() + 19);
        EXPECT_EQ(b->GetActualEnd(kCollection), ring.block.GetActualEnd(kCollection));
        EXPECT_EQ(b->m_cineWriteIndex, 3);
    }
}

}  // namespace
