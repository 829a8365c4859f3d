#include "FrameCollector.h"

#include <immintrin.h>
#include <sys/prctl.h>
#include <vrk_seq/Sequencer.h>
#include <vrk_utils/DataBlock.h>
#include <vrk_utils/FrameNumber.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace {

// After a turn that found nothing to move the poll thread sleeps: briefly
// while frames have just come (a fraction of a frame at the fastest frame
// rates), longer the longer none has come (an eighth of the quiet time so
// far), so that a slow or idle acquisition costs a small share of a
// processor and a frame waits at most an eighth of the gap before it. Never
// longer than a quarter of the sequence's frame period, so that a run's first
// frames, due a frame apart after the long quiet of the board's start, are
// found one at a time rather than several at once.
constexpr auto kShortestPause = std::chrono::microseconds(20);
constexpr auto kLongestPause = std::chrono::microseconds(200);
constexpr int kQuietShare = 8;
constexpr double kPeriodShare = 4.0;
// The kernel may stretch a sleep by the thread's timer slack (50 us unless
// set): a pause of 20 us must not become 70.
constexpr unsigned long kTimerSlackNanoseconds = 5000;

// How long the callback thread may watch for the next frame before it sleeps
// in the kernel: about what a wake-up costs. It watches only while frames
// come closer together than this; when they come further apart, a spin would
// burn most of each gap to save one wake-up, so it sleeps at once.
constexpr auto kWorthwhileSpin = std::chrono::microseconds(50);

// The frames' period measured over this many frames is within about 3 per
// cent: only then may it stand for the sequence's when the board runs slower
// (it waits for a trigger, say).
constexpr int64_t kSureFrames = 32;

// Cine slots kept between a frame handed to the client and the copy that
// will overwrite it.
constexpr uint64_t kGuardFrames = 2;

// The collector whose thread the caller is, if any.
thread_local const FrameCollector* t_collector = nullptr;

}  // namespace

FrameCollector::FrameCollector(Hooks hooks)
    : m_hooks(std::move(hooks)),
      m_pollThread(&FrameCollector::pollLoop, this),
      m_callbackThread(&FrameCollector::callbackLoop, this) {}

FrameCollector::~FrameCollector() {
    stop();
    {
        std::lock_guard gate(m_gate);
        m_quit = true;
    }
    m_gateOpened.notify_all();
    publish();
    // Both threads are joined, so nothing of the collector is touched once
    // the destructor has returned.
    m_pollThread.join();
    m_callbackThread.join();
}

bool FrameCollector::attachBlocks(const std::vector<DataBlock*>* blocks,
                                  double framePeriodNanoseconds) {
    // A callback in progress is not waited for: once halted, the callback
    // thread hands nothing over, and its frame is not written until the next
    // start(), which waits for it.
    halt();
    if (blocks == nullptr || std::find(blocks->begin(), blocks->end(), nullptr) != blocks->end()) {
        return false;
    }
    std::lock_guard gate(m_gate);
    std::lock_guard begin(m_beginMutex);
    m_movers.clear();
    for (DataBlock* block : *blocks) {
        block->Clear();
        m_movers.emplace_back(block);
    }
    if (!m_movers.empty()) {
        m_movers.front().publishCineWrites(&m_cineWrites);
    }
    m_sequencePeriod = framePeriodNanoseconds > 0.0 ? framePeriodNanoseconds : 0.0;
    return true;
}

bool FrameCollector::collectable() {
    std::lock_guard gate(m_gate);
    return std::all_of(m_movers.begin(), m_movers.end(),
                       [](const vrk::sdk::FrameMover& mover) { return mover.collectable(); });
}

bool FrameCollector::attach(Sequencer* sequencer) {
    if (sequencer == nullptr) {
        return attachBlocks(nullptr);
    }
    // The board makes the sequence's frames at its frame rate.
    const double rate = sequencer->GetFR(false);
    return attachBlocks(sequencer->GetDatablocks(), rate > 0.0 ? 1e9 / rate : 0.0);
}

bool FrameCollector::start() {
    return start(term());
}

bool FrameCollector::start(uint64_t term) {
    // A callback that stopped the collector from within may still read its
    // frame: the run that would overwrite it waits for it to return.
    std::lock_guard callbacks(m_callbackMutex);
    std::lock_guard gate(m_gate);
    {
        std::lock_guard begin(m_beginMutex);
        if (m_running || m_silenced || term != m_term) {
            return false;
        }
    }
    // Each run searches for frame numbers 0 and 1 afresh. Under the block's
    // lock, which whoever reads its newest frame takes: a run started from
    // within the callback may be started while another thread reads it.
    for (vrk::sdk::FrameMover& mover : m_movers) {
        DataBlock* block = mover.block();
        block->Lock();
        block->Clear();
        block->Unlock();
        mover.reset();
    }
    // Frames of an earlier run are not this run's, nor is the pace of its
    // callback.
    m_pace.begin(++m_run);
    {
        std::lock_guard lock(m_handoffMutex);
        m_waiting.clear();
        m_runAnnouncements = 0;
    }
    m_running = true;
    m_gateOpened.notify_all();
    return true;
}

bool FrameCollector::halt() {
    // Taking the gate waits for the turn in progress; the next turn sees
    // that the collector has stopped. The poll thread never waits for the
    // callback, so neither does this.
    std::lock_guard gate(m_gate);
    std::lock_guard begin(m_beginMutex);
    if (!m_running) {
        return false;
    }
    m_running = false;
    return true;
}

bool FrameCollector::stop() {
    const bool halted = halt();
    // Likewise for a callback in progress, also when another thread halted
    // the collector: frames taken later find it stopped and are not handed
    // over.
    awaitCallback();
    return halted;
}

void FrameCollector::silence(bool silenced) {
    std::lock_guard begin(m_beginMutex);
    m_silenced = silenced;
    if (silenced) {
        ++m_term;
    }
}

uint64_t FrameCollector::term() {
    std::lock_guard begin(m_beginMutex);
    return m_term;
}

int64_t FrameCollector::now() const {
    if (m_hooks.now) {
        return m_hooks.now();
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void FrameCollector::awaitCallback() {
    // Held by the callback thread for every call; recursive, so that the
    // callback itself passes.
    std::lock_guard callbacks(m_callbackMutex);
}

bool FrameCollector::onOwnThread() const {
    return t_collector == this;
}

uint64_t FrameCollector::setCallback(Callback callback, void* user) {
    std::lock_guard begin(m_beginMutex);
    m_callback = callback;
    m_user = user;
    return m_callsBegun;
}

void FrameCollector::awaitCallsEnded(uint64_t calls) {
    if (onOwnThread()) {
        return;
    }
    // Not the callback lock: the callback thread takes it again at once for
    // the next frame, and a waiter for it could wait through many calls.
    std::unique_lock begin(m_beginMutex);
    m_callEnded.wait(begin, [this, calls] { return m_callsEnded >= calls; });
}

void FrameCollector::publish() {
    m_published.fetch_add(1);
    // A system call only when the callback thread has gone to sleep. Both
    // sides use sequentially consistent order: either this load sees the
    // callback thread parked, or its check of m_published after parking sees
    // the new count.
    if (m_parked.load()) {
        // Taking the mutex orders this wake after the sleeper's last look at
        // the count; notifying after letting it go spares the woken thread a
        // wait for it.
        { std::lock_guard lock(m_parkMutex); }
        m_unparked.notify_one();
    }
}

uint32_t FrameCollector::awaitPublication(uint32_t seen) {
    uint32_t now = m_published.load(std::memory_order_acquire);
    if (now == seen && m_publicationGap <= kWorthwhileSpin) {
        const auto giveUp = std::chrono::steady_clock::now() + kWorthwhileSpin;
        for (int turn = 1; now == seen; ++turn) {
            _mm_pause();
            if (turn % 64 == 0 && std::chrono::steady_clock::now() > giveUp) {
                break;
            }
            now = m_published.load(std::memory_order_acquire);
        }
    }
    if (now == seen) {
        std::unique_lock lock(m_parkMutex);
        m_parked = true;
        m_unparked.wait(lock, [this, seen] { return m_published.load() != seen; });
        m_parked = false;
        now = m_published.load();
    }
    // The gap between publications, smoothed over the last few, decides
    // whether the next wait spins.
    const auto arrived = std::chrono::steady_clock::now();
    m_publicationGap = (3 * m_publicationGap + (arrived - m_lastPublication)) / 4;
    m_lastPublication = arrived;
    return now;
}

// Under the callback lock. A frame is handed over while its cine slot lies
// at least kGuardFrames copies ahead of the copy that will overwrite it.
bool FrameCollector::deliverable(const Handoff& handoff) const {
    if (handoff.run != m_run.load()) {
        return false;
    }
    const uint64_t slots = m_movers.front().cineFrameCount();
    const uint64_t guard = std::min<uint64_t>(kGuardFrames, slots - 1);
    const uint64_t begun = m_cineWrites.load(std::memory_order_relaxed);
    return begun + guard <= handoff.announced.copy + slots;
}

// Under the handoff lock. The frames' period: the sequence's, once attached;
// when the frames have shown a longer one over kSureFrames frames (the board
// runs slower than its sequence), that. Without the sequence's, the period
// measured, from the first two frames on.
//
// The measure runs from the run's anchor, the beginning of its last turn that
// found no frame to move before its first announcement (or of the first
// announcing turn, when there was none), to the end of the moving in its
// latest turn that announced. The board had not begun the second frame after
// the anchor's newest when the anchor began (the turn found it not begun), and
// had begun the first after the latest's newest when that had moved its
// frames: the span holds at least one frame fewer than the frames between the
// two newest, and the span over that many is never shorter than the period,
// however the poll thread was held up. It is long by as long as the system
// held either turn up within, or the poll thread slept between the anchor and
// the board's first frames, which a longer span makes small (and the next turn
// forgets for the latest). The time the board took to start before the anchor
// does not enter it. 0 while not known.
double FrameCollector::period() const {
    const double measured = m_framesSinceAnchor > 1
                                ? static_cast<double>(m_lastAnnounced - m_anchorTurnBegan) /
                                      static_cast<double>(m_framesSinceAnchor - 1)
                                : 0.0;
    const double sequence = m_sequencePeriod.load(std::memory_order_relaxed);
    if (sequence <= 0.0) {
        return measured;
    }
    return m_framesSinceAnchor >= kSureFrames ? std::max(sequence, measured) : sequence;
}

// Under the handoff lock and the callback lock, with frames waiting. The
// callback has fallen behind when its calls last longer than a frame on the
// whole (see CallPace), and the oldest frame waiting lies further than
// kMostFramesBehind behind the newest. While the period is not known, no
// callback is judged behind.
bool FrameCollector::fallenBehind() const {
    if (vrk::frameNumberDistance(m_waiting.front().announced.number,
                                 m_waiting.back().announced.number) <= kMostFramesBehind) {
        return false;
    }
    return m_pace.behind(period());
}

// Under the handoff lock. Frames a whole cine ring older than the newest have
// been overwritten: a callback that stays in its call for long does not make
// the list grow without end.
void FrameCollector::trimWaiting() {
    const size_t slots = m_movers.front().cineFrameCount();
    if (m_waiting.size() > slots) {
        m_waiting.erase(m_waiting.begin(), m_waiting.end() - static_cast<std::ptrdiff_t>(slots));
    }
}

// Under the handoff lock and the callback lock. Whether the cine ring comes
// round to the frame's slot, kGuardFrames copies ahead, only after a call as
// long as the callback's recent ones would end: the pace may judge a callback
// to keep up while the frames it works through lie far behind, and its next
// call may be a long one.
bool FrameCollector::outlastsCall(const Handoff& handoff) const {
    const double frame = period();
    const auto calls = static_cast<double>(m_pace.recentLength());
    const uint64_t during = frame > 0.0 ? static_cast<uint64_t>(std::ceil(calls / frame)) : 0;
    const uint64_t slots = m_movers.front().cineFrameCount();
    const uint64_t guard = std::min<uint64_t>(kGuardFrames, slots - 1);
    const uint64_t begun = m_cineWrites.load(std::memory_order_relaxed);
    return begun + guard + during <= handoff.announced.copy + slots;
}

// Under the handoff lock and the callback lock. A callback that has fallen
// behind gets the newest frame; one that keeps up the oldest, passed over for
// a newer one while the ring would come round to it during the call and it
// lies more than kMostFramesBehind behind the newest.
bool FrameCollector::takeNext(Handoff& next) {
    if (m_waiting.empty()) {
        return false;
    }
    if (fallenBehind()) {
        m_waiting.erase(m_waiting.begin(), m_waiting.end() - 1);
    }
    // The newest few are kept: the ring comes round to them during the call
    // only when it comes round to the newest too.
    while (m_waiting.size() > kMostFramesBehind + 1 && !outlastsCall(m_waiting.front())) {
        m_waiting.pop_front();
    }
    next = m_waiting.front();
    m_waiting.pop_front();
    return true;
}

// Under the callback lock. A call counts in the pace of the run it began in.
void FrameCollector::noteCall(uint32_t run, int64_t began, int64_t length) {
    double frame = 0.0;
    {
        std::lock_guard lock(m_handoffMutex);
        frame = period();
    }
    m_pace.note(run, began, length, frame);
}

std::chrono::steady_clock::duration FrameCollector::longestPause() const {
    using Duration = std::chrono::steady_clock::duration;
    const std::chrono::duration<double, std::nano> share(
        m_sequencePeriod.load(std::memory_order_relaxed) / kPeriodShare);
    if (share <= share.zero() || share >= kLongestPause) {
        return kLongestPause;
    }
    return std::max(std::chrono::duration_cast<Duration>(share), Duration(kShortestPause));
}

void FrameCollector::pollLoop() {
    t_collector = this;
    prctl(PR_SET_TIMERSLACK, kTimerSlackNanoseconds, 0, 0, 0);
    bool idle = false;
    auto lastMoved = std::chrono::steady_clock::now();
    // The latest turn that found no frame to move.
    Turn quietTurn;
    for (;;) {
        if (m_hooks.beforeTurn) {
            m_hooks.beforeTurn();
        }
        // The board gives no interrupt per frame, so the poll thread polls
        // memory: straight on while frames come, after a short sleep when
        // the last turn found none. (Not OsUtilities::sleep, which a test's
        // clock may replace.)
        if (idle) {
            const auto quiet = std::chrono::steady_clock::now() - lastMoved;
            std::this_thread::sleep_for(std::clamp<std::chrono::steady_clock::duration>(
                quiet / kQuietShare, kShortestPause, longestPause()));
        } else {
            std::this_thread::yield();
        }
        std::unique_lock gate(m_gate);
        m_gateOpened.wait(gate, [this] { return m_quit || (m_running && !m_movers.empty()); });
        if (m_quit) {
            return;
        }
        const Turn turn{m_run.load(), now()};
        bool moved = false;
        for (vrk::sdk::FrameMover& mover : m_movers) {
            moved = mover.moveFrames() || moved;
        }
        idle = !moved;
        if (idle) {
            quietTurn = turn;
            continue;
        }
        lastMoved = std::chrono::steady_clock::now();
        if (announceMoved(turn, quietTurn.run == turn.run ? &quietTurn : nullptr)) {
            publish();
        }
    }
}

// Under the gate, after a turn that moved frames: announces the first
// block's new frames and notes when, for the frames' period. `quiet`: the
// run's latest turn that found no frame to move, if any.
bool FrameCollector::announceMoved(const Turn& turn, const Turn* quiet) {
    Handoff handoff;
    handoff.run = turn.run;
    bool announced = false;
    const int64_t movedAt = now();
    std::lock_guard lock(m_handoffMutex);
    const bool first = m_runAnnouncements == 0;
    if (first) {
        // When a turn of the run found no frame to move, the board had not
        // begun frame 2 as it began: the frames count from frame 0 then.
        // Otherwise from the newest this turn announces: the board had not
        // begun the second frame after it as this turn began.
        m_anchorTurnBegan = quiet != nullptr ? quiet->began : turn.began;
        m_framesSinceAnchor = 0;
        m_newestAnnounced = 0;
    }
    const bool counted = !first || quiet != nullptr;
    while (m_movers.front().announce(&m_runAnnouncements, &handoff.announced)) {
        if (counted) {
            m_framesSinceAnchor +=
                vrk::frameNumberDistance(m_newestAnnounced, handoff.announced.number);
        }
        m_newestAnnounced = handoff.announced.number;
        m_waiting.push_back(handoff);
        announced = true;
    }
    if (announced) {
        m_lastAnnounced = movedAt;
    }
    trimWaiting();
    return announced;
}

void FrameCollector::callbackLoop() {
    // The count the collector was constructed with, whenever this thread
    // gets going: what was published before then is still to be taken.
    uint32_t seen = 0;
    t_collector = this;
    for (;;) {
        if (m_hooks.beforeWait) {
            m_hooks.beforeWait();
        }
        seen = awaitPublication(seen);
        if (m_quit) {
            return;
        }
        for (;;) {
            // Checked for every frame: the callback may stop the collector,
            // and no frame is handed over once stop() has returned. The frame
            // is taken only once the call is sure to go ahead at once, so
            // that it is as fresh as can be when the call begins.
            std::lock_guard callbacks(m_callbackMutex);
            Handoff next;
            {
                std::lock_guard lock(m_handoffMutex);
                if (!takeNext(next)) {
                    break;
                }
            }
            Callback callback = nullptr;
            void* user = nullptr;
            {
                std::lock_guard begin(m_beginMutex);
                if (m_running && !m_silenced && !m_movers.empty() && deliverable(next)) {
                    callback = m_callback;
                    user = m_user;
                    m_callsBegun += callback != nullptr ? 1 : 0;
                }
            }
            if (callback != nullptr) {
                const int64_t began = now();
                callback(user, next.announced.frame, next.announced.number);
                {
                    std::lock_guard begin(m_beginMutex);
                    ++m_callsEnded;
                }
                m_callEnded.notify_all();
                // Not the pace of a run the callback started from within.
                noteCall(next.run, began, now() - began);
            }
        }
    }
}
