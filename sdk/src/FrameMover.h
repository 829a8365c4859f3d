#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

class DataBlock;

namespace vrk::sdk {

// Moves the frames of one data block from its collection area (where the
// board writes them) into its cine area (where clients read them) and picks
// the next frame to announce. It holds no lock and starts no thread: the
// frame collector calls it from its poll thread, tests call it directly.
//
// The board numbers the frames of a run 0, 1, ..., 16000, 0, ... and writes
// each frame's body before its number. A frame is copied once the number of
// the frame after it has appeared, so it is known to be complete.
//
// Beyond the plain walk the mover resynchronises when it has fallen a lap
// behind: when the board has overwritten the collection slot it waits on, it
// jumps to the newest frame the board has written; a run first seen after the
// board has come round the collection ring is taken up the same way; when
// more frames have been copied since the last announcement than the cine ring
// holds, the announcer jumps to the newest copy. Frames are always announced
// with the number they carry, so a client sees the gap rather than a false
// sequence.
class FrameMover {
  public:
    explicit FrameMover(DataBlock* block);

    // Forgets the run; the block itself is reset by its Clear().
    void reset();

    // Copies every frame that has become complete, at most one collection
    // ring's worth per call. Returns whether it copied any.
    bool moveFrames();

    // Where the mover publishes how many copies into the cine ring it has
    // begun this run, each before the copy's first byte is written (null:
    // nowhere). A reader of a copy's number that then finds fewer than
    // copy + cineFrameCount() + 1 begun knows the copy was not being
    // overwritten when the number was read.
    void publishCineWrites(std::atomic<uint64_t>* writes) { m_cineWrites = writes; }

    // A frame as announced: where it lies in the cine ring, its number, and
    // which copy of the run it is (0 for the first).
    struct Announcement {
        unsigned char* frame = nullptr;
        int number = 0;
        uint64_t copy = 0;
    };

    // Under the block's lock: advances the cine read pointer, the newest
    // frame and the frame id to the next frame to announce. Returns whether
    // there was one; `announcements` (guarded by the same lock) counts them,
    // and `announced`, when given, receives the frame.
    bool announce(uint64_t* announcements, Announcement* announced = nullptr);

    // Frames the cine ring holds.
    size_t cineFrameCount() const { return geometry().cineFrames; }

    // Whether the block's areas are large enough to be collected: three
    // collection frames (the frame, the one after it, the one being
    // written) and two cine frames.
    bool collectable() const;

    DataBlock* block() const { return m_block; }

  private:
    struct Geometry {
        size_t frameSize = 0;
        size_t collectionFrames = 0;
        size_t cineFrames = 0;
    };
    Geometry geometry() const;
    void takeUpRun(const Geometry& g);
    void takeUpLappedRun(const Geometry& g);
    bool lapped(uint16_t number, const Geometry& g) const;
    void resynchronise(const Geometry& g);
    // Whether the frame copied is the one numbered `expected`: only then
    // does it count as copied.
    bool copyToCine(const unsigned char* frame, const Geometry& g, uint16_t expected);
    size_t collectionSlot(const unsigned char* frame, const Geometry& g) const;

    DataBlock* m_block;
    bool m_firstLap = true;
    uint64_t m_copied = 0;     // frames copied into the cine ring this run
    uint64_t m_announced = 0;  // copies announced or passed over (frame 0 is never announced)
    std::atomic<uint64_t>* m_cineWrites = nullptr;
};

}  // namespace vrk::sdk
