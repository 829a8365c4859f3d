#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "FrameMover.h"

class DataBlock;
class Sequencer;

// Moves the frames the board writes into the collection memory over to the
// cine memory and announces each new frame of the first image space to the
// client's callback.
//
// A poll thread turns while the collector runs: it moves the frames of every
// data block and announces at most one frame of the first block per turn. A
// callback thread sleeps until a frame is announced and then hands the
// announced frames to the client, in order, each once. Frames announced while
// the callback runs wait for it; should the client fall so far behind that
// the cine ring could come round to them, the oldest are passed over (the
// client sees the gap in the numbers) rather than handed over half
// overwritten.
//
// The collector is driven from one controlling thread (attach, start, stop,
// destruction). Once stop() or the destructor has returned, no poll turn is
// in progress and no callback runs or will run until the next start(). The
// callback may set a callback or stop the collector, but must not destroy it.
class FrameCollector {
  public:
    using Callback = bool (*)(void* user, unsigned char* frame, int frameNumber);

    FrameCollector();
    virtual ~FrameCollector();
    FrameCollector(const FrameCollector&) = delete;
    FrameCollector& operator=(const FrameCollector&) = delete;

    // Stops the collector, then takes over the sequencer's data blocks (which
    // it does not own) and clears each. False, keeping the previous list, for
    // no sequencer, a missing list or one with a null block.
    bool attach(Sequencer* sequencer);
    bool attachBlocks(const std::vector<DataBlock*>* blocks);
    // Clears every block and starts collecting; false when already running.
    bool start();
    // Stops collecting once the current turn and callback are over; false
    // when not running.
    bool stop();
    // May be called at any time, also from within the callback.
    void setCallback(Callback callback, void* user);
    bool isRunning() const { return m_running.load(); }

  private:
    void pollLoop();
    void callbackLoop();
    void signalAnnouncement();
    void queueAnnouncement(const vrk::sdk::FrameMover::Announcement& announced, size_t cineFrames);

    std::atomic<bool> m_running{false};
    std::atomic<bool> m_quit{false};

    // The run gate: held by the poll thread for every turn, so that whoever
    // holds it knows no turn is in progress. Guards the movers for the poll
    // thread; the poll thread waits on m_gateOpened while stopped.
    std::mutex m_gate;
    std::condition_variable m_gateOpened;

    // Guards the callback, its user pointer and the movers for the callback
    // thread, and is held while the client's callback runs. Recursive, so
    // that the callback may set a new callback or stop the collector; taken
    // before the gate wherever both are held.
    std::recursive_mutex m_callbackMutex;
    Callback m_callback = nullptr;
    void* m_user = nullptr;

    // One per attached data block, in the sequencer's order. Changed only
    // under both locks above.
    std::vector<vrk::sdk::FrameMover> m_movers;

    // Announcements made so far; guarded by the first block's lock.
    uint64_t m_announcements = 0;

    // The announce event: set by the poll thread, cleared by the callback
    // thread when it wakes; with it the frames announced and not yet handed
    // to the client.
    std::mutex m_announceMutex;
    std::condition_variable m_announced;
    bool m_announcePending = false;
    std::deque<vrk::sdk::FrameMover::Announcement> m_waiting;

    std::thread m_pollThread;
    std::thread m_callbackThread;
};
