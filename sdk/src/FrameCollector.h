#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "CallPace.h"
#include "FrameMover.h"

class DataBlock;
class Sequencer;

// Moves the frames the board writes into the collection memory over to the
// cine memory and announces each new frame of the first image space to the
// client's callback.
//
// A poll thread turns while the collector runs: it moves the frames of every
// data block and announces every frame of the first block that has reached
// the cine ring since the last turn. A turn that finds nothing to move is
// followed by a short sleep, so that a quiet acquisition costs little of a
// processor. The poll thread hands announced frames to a callback thread by
// publishing a count that the callback thread watches, briefly spinning
// before it sleeps while frames follow one another closely (so that they pass
// without a kernel wake-up) and sleeping at once when they come further
// apart; it never waits for the callback thread.
//
// The callback thread hands the frames to the client in order, each at most
// once. Whether a callback keeps up is judged by its pace on the whole
// (CallPace: the mean length of the calls of the run they began in, over the
// last tenth of a second reaching back to a long call, a long call with no
// other within a tenth of a second of it set aside as held up, the first call
// alone judged only at the second) against the frames'
// period, the sequence's (the board makes the frames at its frame rate) or,
// when the board proves slower over enough frames or no sequence says, the
// period measured from the run's last look before its first frames (the board
// begins them some time after start(), and that wait is no frame's). A
// callback whose calls are shorter than a frame on the whole gets every frame,
// however many the poll thread announces at once (it was held up) and whether
// they come while the callback waits or while it is inside a call: it works
// through them at its pace. Only a callback whose calls last longer than a
// frame on the whole has frames passed over: a call then gets the oldest frame
// not yet handed over while that is at most kMostFramesBehind frames older
// than the newest announced, and otherwise the newest; the client sees the gap
// in the numbers, and never a frame the board has long left behind. A frame
// whose cine slot the poll thread is about to overwrite (it is within a few
// frames of the cine write position, as in a very small ring) is passed over
// too, rather than handed over half overwritten; and whatever the pace, so
// is one more than kMostFramesBehind older than the newest that the ring
// would come round to before a call as long as the callback's recent ones
// ended (CallPace::recentLength()).
//
// The collector is driven by one thread at a time, the one whose change of
// the engine's state is under way (attach, start, stop, destruction). Once
// stop() or the destructor has returned, no poll turn is in progress and no
// callback runs or will run until the next start(), also when another thread
// had stopped it already; start() too waits for a callback in progress (one
// that stopped the collector from within may still read its frame). Called
// from within the callback, stop() and start() return without waiting for
// it. halt() and attach() stop it without waiting for the callback: once
// they return no call begins. The callback may set a callback, stop or start
// the collector, but must not destroy it (onOwnThread() tells).
class FrameCollector {
  public:
    // How many frames older than the newest announced a frame handed to a
    // callback that is behind may be, and how many frames the waiting ones
    // must span before it counts as behind.
    static constexpr int kMostFramesBehind = 2;

    using Callback = bool (*)(void* user, unsigned char* frame, int frameNumber);

    // Points where a test holds the collector's threads, as a busy scheduler
    // would: the poll thread calls beforeTurn before each turn, outside every
    // lock of the collector; the callback thread calls beforeWait each time
    // it has found no frame waiting and is about to wait for one. `now`, when
    // set, is the clock that times the frames and the callback's calls, in
    // nanoseconds, in place of the steady clock.
    struct Hooks {
        std::function<void()> beforeTurn;
        std::function<void()> beforeWait;
        std::function<int64_t()> now;
    };

    FrameCollector() : FrameCollector(Hooks{}) {}
    explicit FrameCollector(Hooks hooks);
    virtual ~FrameCollector();
    FrameCollector(const FrameCollector&) = delete;
    FrameCollector& operator=(const FrameCollector&) = delete;

    // Halts the collector, then takes over the sequencer's data blocks (which
    // it does not own) and clears each. False, keeping the previous list, for
    // no sequencer, a missing list or one with a null block. Waits for no
    // callback in progress: its frame stays as it is until the next start().
    // The frames' period is the sequence's (attachBlocks: in nanoseconds,
    // 0 when not known, and then measured).
    bool attach(Sequencer* sequencer);
    bool attachBlocks(const std::vector<DataBlock*>* blocks, double framePeriodNanoseconds = 0.0);
    // Whether every attached block has room for the frames the collector
    // needs at once: with less, a run would never deliver a frame.
    bool collectable();
    // Clears every block and starts collecting; false when already running
    // or silenced. With a term: also false once that term has ended.
    bool start();
    bool start(uint64_t term);
    // Stops collecting once the current turn and callback are over; false
    // when not running (halted by another thread, say), and then too it
    // returns only once the callback in progress is over.
    bool stop();
    // Stops collecting once the current turn is over; a callback in
    // progress goes on, but none begins once it returns. False when not
    // running.
    bool halt();
    // While silenced, no callback call begins and start() refuses. Each
    // silence(true) ends a term: a start() for a term that has ended refuses
    // also once the silence is lifted, so that a start asked for before the
    // collector was silenced cannot take effect after it.
    void silence(bool silenced);
    uint64_t term();
    // Returns once no callback is in progress (at once from within the
    // callback). With the collector stopped none begins until start(), so
    // the memories it reads may then be rewritten.
    void awaitCallback();
    // May be called at any time, also from within the callback; waits for
    // no call in progress: once it returns, no call of the callback it
    // replaced begins. Returns the calls begun by then, the one in progress
    // among them, for awaitCallsEnded.
    uint64_t setCallback(Callback callback, void* user);
    // Returns once `calls` calls have ended: given what setCallback
    // returned, once the call of the replaced callback in progress then, if
    // any, is over, whatever calls of the new one follow (at once from
    // within the callback, which would wait for itself).
    void awaitCallsEnded(uint64_t calls);
    bool isRunning() const { return m_running.load(); }
    // Whether the caller is one of the collector's threads (the callback
    // runs on one of them), which the collector's destruction would join.
    bool onOwnThread() const;

  private:
    // An announced frame on its way to the callback thread, with the run it
    // belongs to.
    struct Handoff {
        vrk::sdk::FrameMover::Announcement announced;
        uint32_t run = 0;
    };
    // A turn of the poll thread: its run (0: none) and when it began.
    struct Turn {
        uint32_t run = 0;
        int64_t began = 0;
    };

    void pollLoop();
    void callbackLoop();
    void publish();
    bool announceMoved(const Turn& turn, const Turn* quiet);
    uint32_t awaitPublication(uint32_t seen);
    double period() const;
    // The longest the poll thread sleeps between looks at the memory.
    std::chrono::steady_clock::duration longestPause() const;
    bool fallenBehind() const;
    int64_t now() const;
    void noteCall(uint32_t run, int64_t began, int64_t length);
    void trimWaiting();
    bool takeNext(Handoff& next);
    bool outlastsCall(const Handoff& handoff) const;
    bool deliverable(const Handoff& handoff) const;

    std::atomic<bool> m_running{false};
    std::atomic<bool> m_quit{false};

    // Taken around the callback thread's last look before a call begins, and
    // by whoever stops or silences the collector, so that once they return
    // no call begins. Innermost of the collector's locks.
    std::mutex m_beginMutex;
    bool m_silenced = false;
    uint64_t m_term = 0;
    // The client's callback and its user pointer; guarded by m_beginMutex.
    Callback m_callback = nullptr;
    void* m_user = nullptr;
    // Calls begun (counted as the callback is read for them) and ended;
    // guarded by m_beginMutex, m_callEnded told as each ends.
    uint64_t m_callsBegun = 0;
    uint64_t m_callsEnded = 0;
    std::condition_variable m_callEnded;

    // The run gate: held by the poll thread for every turn, so that whoever
    // holds it knows no turn is in progress. Guards the movers for the poll
    // thread; the poll thread waits on m_gateOpened while stopped.
    std::mutex m_gate;
    std::condition_variable m_gateOpened;

    // Held while the client's callback runs. Recursive, so that the callback
    // may stop or start the collector; taken before the gate and the handoff
    // lock wherever both are held.
    std::recursive_mutex m_callbackMutex;

    // One per attached data block, in the sequencer's order. Changed only
    // under the gate and the begin lock; the callback thread reads them
    // under the begin lock, so that attaching others waits for no callback.
    std::vector<vrk::sdk::FrameMover> m_movers;

    // Counts the runs: start() moves it on, under the gate, so that frames of
    // an earlier run still on their way are told apart.
    std::atomic<uint32_t> m_run{0};
    // Copies into the first block's cine ring begun this run, published by
    // its mover.
    std::atomic<uint64_t> m_cineWrites{0};

    // Frames announced and not yet taken by the callback thread, oldest
    // first; guarded by m_handoffMutex, which the poll thread holds while it
    // announces (so that the list is never behind the first block's newest
    // frame) and the callback thread while it takes the next frame. It holds
    // at most a cine ring's worth: older frames are overwritten anyway.
    // m_published moves on after every turn that announced (and at the
    // end); the callback thread watches it, then sleeps on m_unparked.
    std::mutex m_handoffMutex;
    std::deque<Handoff> m_waiting;
    // The frames' period is judged from the run's turns: when its anchor
    // began and when the latest turn that announced had moved its frames,
    // the newest frame announced, and the frames the board made from the
    // anchor's newest frame to it. Guarded by m_handoffMutex.
    uint64_t m_runAnnouncements = 0;
    int64_t m_anchorTurnBegan = 0;
    int64_t m_lastAnnounced = 0;
    int m_newestAnnounced = 0;
    int64_t m_framesSinceAnchor = 0;
    // The period of the attached sequence's frames, in nanoseconds; 0 when
    // not known.
    std::atomic<double> m_sequencePeriod{0.0};
    // The pace of the callback in this run. Guarded by m_callbackMutex.
    vrk::sdk::CallPace m_pace;
    std::atomic<uint32_t> m_published{0};
    // Where the callback thread sleeps once it has watched m_published long
    // enough; m_parked says it does.
    std::mutex m_parkMutex;
    std::condition_variable m_unparked;
    std::atomic<bool> m_parked{false};
    // When the callback thread last saw a publication, and the smoothed gap
    // between publications; the callback thread's own.
    std::chrono::steady_clock::time_point m_lastPublication;
    std::chrono::steady_clock::duration m_publicationGap{0};

    const Hooks m_hooks;
    std::thread m_pollThread;
    std::thread m_callbackThread;
};
