// Frames through the frame collector, like with like. The rings have the
// acquisition engine's sizes (a 63 MB collection ring, a 64 MB cine ring).
// A board thread plays the DMA engine: frame bodies are in place from the
// start, and for each frame it only stores the frame number, as the board's
// DMA would leave the host's processors free. The peer is memcpy of the same
// frames between rings of the same sizes, in the same run.
//
// - CollectorFlatOut: the board goes as fast as the collector keeps up (it
//   stays at most half a collection ring ahead of the client); one iteration
//   is a cine ring's worth of frames gone through to the client (handed to
//   it, or passed over when it was behind). Paired with Memcpy for the
//   throughput ratio.
// - CollectorPaced: the board at 10,000 frames a second; the delivery latency
//   of a frame runs from the moment it became whole (the board stored the
//   next frame's number) to its callback, p50 and p99.
// - CollectorPollLoad: the board at 127 frames a second; the processor time of
//   the poll thread and of the callback thread as a share of one core.
// - CollectorHeld: the board at 10,000 frames a second with frames of 2,084
//   bytes, beginning 50 ms after the collector was started (as a board does
//   once its transfer is set up), both collector threads held 0.5 to 3 ms
//   every 10 to 30 ms as a busy scheduler does, and a callback busy 1 us a
//   call or a third of the frame period (33 us): a callback that keeps up
//   passes no frame over. Then callbacks that do not keep up: 1.3 frames a
//   call (130 us), and an uneven one, every third call 5 frames and the
//   others a tenth (1.73 frames a call on the whole). Once its calls have
//   shown its pace (from its second call on; the uneven one's from the call
//   after its second long one), each call of such a callback gets a frame
//   at most 2 older than the newest announced, however late the board
//   began: most_behind is the most any of those calls' frames was,
//   late_calls counts the calls whose frame was more (the system may hold
//   the callback's thread between the frame's choice and the call's look;
//   a callback that keeps up has many, as it works through the frames a
//   held poll thread announces at once).
// - CollectorOneLongCall: a callback that keeps up (busy 0.3 of the frame
//   period a call) but for one long call: the run's first, busy 0.9, 2 or 3.5
//   frame periods, or its 2nd, 30th or 80th, held up (asleep) for 50 ms; at
//   10,000 and 1,000 frames a second. Each iteration is kRuns runs of the
//   collector and the board (which begins 5 ms after the collector, so that
//   the poll thread has slowed to its longest pause), of 200 calls, or for a
//   held call until the callback has long worked through the frames that came
//   while it was held. runs_passing_over counts the runs in which the client
//   saw a gap; none should, but for the first call of 3.5 frames (which may
//   cost the frames then waiting, at its second call). On a quiet machine:
//   run it at a real-time priority (chrt -f 50), with repetitions for the
//   median and the spread.
// - CollectorSpreadOut: a callback that keeps up on the whole whose long calls
//   are spread out: every 20th call 17 frames and the others 0.1 (0.945 frames
//   a call), every 40th call 30 frames and the others 0.2 (0.945), and every
//   20th call 12 frames (0.695) beside them; 1,000 frames a second, kRuns runs
//   of a second each. None should pass frames over.
// - CollectorRestartedFromWithin: the callback restarts the run from within
//   (the collector stopped and started again, the board's memory erased, the
//   erasure taking 13 or 130 ms of the call); in the new run it is busy 0.3
//   frames a call, its 30th call asleep 50 ms (or none); 1,000 frames a
//   second, kRuns runs. None should pass frames of the new run over.
// - CollectorFirstCallBehind: the callback thread wakes 3, 6 or 9 frames late
//   for the run's first frames (a busy system), then its first call is busy
//   0.9, 2 or 3.5 frames and the others 0.3; 10,000 and 1,000 frames a second,
//   kRuns runs. None should pass frames over, but for the first call of 3.5
//   frames (which may cost the frames waiting at the second call).
// - CollectorSlowCalls: slow callbacks on the B-mode example's frames (531,972
//   bytes, 126 cine slots): every call 40, 50, 60, 90 or 120 ms at 31 and
//   1,000 frames a second, and every 20th call 60 ms with the others 0.1 ms
//   at 1,000 (3.1 frames a call); one run of 30 calls (200 for the spiky
//   one). calls_over_2_old counts the calls, once the pace is shown, whose
//   frame was more than 2 frames older than the newest announced (none
//   should be, but where the system held the thread between the frame's
//   choice and the call's look), frames_changed the calls whose frame the
//   cine ring came round to before they returned (none should).
// Every run reports the frames passed over: gaps in the numbers the client saw.
#include <benchmark/benchmark.h>
#include <immintrin.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vrk_utils/FrameNumber.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BoardRing.h"
#include "FrameCollector.h"
#include "RatioReporter.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t kCollectionBytes = 0x3F00000;
constexpr int64_t kCineBytes = int64_t{64} << 20;
constexpr int64_t kSmallFrame = 64 << 10;
constexpr int64_t kLargeFrame = 512 << 10;

// A call the system held up (its thread preempted) lengthens the callback's
// pace for the next few calls: gaps this soon after one are its.
constexpr auto kHeldCallShadow = std::chrono::milliseconds(2);

int64_t nanosecondsNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// The client: counts the frames handed over, the frames gone through to it
// (those and the ones passed over while it was behind), and the delivery
// latency of each frame when the board records stamp times; when it is busy
// in its calls, how far behind the newest frame announced each one began.
struct Client {
    Client(bool timed, BoardRing* r) : stamped(timed ? vrk::kFrameNumberCount : 0), ring(r) {
        latencies.reserve(timed ? 1 << 20 : 0);
    }

    static bool onFrame(void* user, unsigned char*, int number) {
        auto* self = static_cast<Client*>(user);
        ++self->calls;
        const std::chrono::nanoseconds busy =
            self->longEvery > 0 && self->calls % self->longEvery == 0 ? self->longBusy : self->busy;
        if (busy.count() > 0) {
            if (self->calls > (self->longEvery > 0 ? 2 * self->longEvery : 1)) {
                const int behind = vrk::frameNumberDistance(number, self->ring->newestAnnounced());
                self->mostBehind = std::max(self->mostBehind, behind);
                self->lateCalls += behind > FrameCollector::kMostFramesBehind ? 1 : 0;
            }
            const Clock::time_point began = Clock::now();
            const Clock::time_point until = began + busy;
            Clock::time_point now = began;
            while (now < until) {
                _mm_pause();
                now = Clock::now();
            }
            // The system held the call up for longer than a frame.
            if (now - until > self->period) {
                self->lastHeldCall = now;
            }
        }
        if (!self->stamped.empty()) {
            // Frame k was whole once the number of frame k + 1 stood.
            const int64_t whole =
                self->stamped[static_cast<size_t>(vrk::nextFrameNumber(number))].load(
                    std::memory_order_relaxed);
            self->latencies.push_back(static_cast<double>(nanosecondsNow() - whole) / 1000.0);
        }
        const int step = self->last >= 0 ? vrk::frameNumberDistance(self->last, number) : 1;
        self->passedOver += step - 1;
        self->gaps += step > 1 ? 1 : 0;
        if (step > 1 && Clock::now() - self->lastHeldCall < kHeldCallShadow) {
            ++self->gapsAfterHeldCall;
        }
        self->last = number;
        self->delivered.fetch_add(1, std::memory_order_release);
        self->reached.fetch_add(static_cast<uint64_t>(step), std::memory_order_release);
        return true;
    }

    std::atomic<uint64_t> delivered{0};
    std::atomic<uint64_t> reached{0};
    int last = -1;           // callback thread only
    int64_t passedOver = 0;  // callback thread only; read after stop
    int64_t gaps = 0;        // callback thread only; read after stop
    // How long each call works: `busy`, but every `longEvery`-th call
    // `longBusy`.
    std::chrono::nanoseconds busy{0};
    std::chrono::nanoseconds longBusy{0};
    int64_t longEvery = 0;
    std::chrono::nanoseconds period{0};         // of the board's frames, when busy
    Clock::time_point lastHeldCall;             // callback thread only
    int64_t gapsAfterHeldCall = 0;              // callback thread only; read after stop
    int64_t calls = 0;                          // callback thread only; read after stop
    int mostBehind = 0;                         // callback thread only; read after stop
    int64_t lateCalls = 0;                      // callback thread only; read after stop
    std::vector<std::atomic<int64_t>> stamped;  // by frame number
    std::vector<double> latencies;              // callback thread only; read after stop
    BoardRing* ring;
};

// The rings with the collector over them, and the board's thread.
class Rig {
  public:
    Rig(int64_t frameBytes, bool timed, FrameCollector::Hooks hooks = {})
        : m_ring(static_cast<int>(kCollectionBytes / frameBytes),
                 static_cast<int>(kCineBytes / frameBytes), static_cast<int>(frameBytes / 4) - 1),
          m_client(timed, &m_ring) {
        m_collectionFrames = static_cast<uint64_t>(kCollectionBytes / frameBytes);
        // Bodies in place once; every slot then reads as erased.
        m_ring.writeRun(0, m_collectionFrames - 1);
        for (size_t slot = 0; slot < m_collectionFrames; ++slot) {
            m_ring.stamp(slot, 0);
        }
        const std::set<pid_t> before = threads();
        m_collector = std::make_unique<FrameCollector>(std::move(hooks));
        for (pid_t tid : threads()) {
            if (before.count(tid) == 0) {
                m_collectorThreads.push_back(tid);
            }
        }
        // Started first, the poll thread has the lower id.
        std::sort(m_collectorThreads.begin(), m_collectorThreads.end());
        std::vector<DataBlock*> blocks{&m_ring.block};
        m_collector->attachBlocks(&blocks);
        m_collector->setCallback(&Client::onFrame, &m_client);
    }
    ~Rig() { finish(); }

    // Starts the collector and the board: flat out (period zero) or one
    // frame every `period` (the sequence's, which the collector is told), the
    // first `startGap` after the collector. The board's area is erased
    // before, as before every run of an acquisition.
    void run(std::chrono::nanoseconds period,
             std::chrono::nanoseconds startGap = std::chrono::nanoseconds(0)) {
        for (size_t slot = 0; slot < m_collectionFrames; ++slot) {
            m_ring.stamp(slot, 0);
        }
        std::vector<DataBlock*> blocks{&m_ring.block};
        m_collector->attachBlocks(&blocks, static_cast<double>(period.count()));
        m_quit = false;
        m_collector->start();
        m_board = std::thread(&Rig::board, this, period, startGap);
    }
    void setCallback(FrameCollector::Callback callback, void* user) {
        m_collector->setCallback(callback, user);
    }
    // From within the callback, as runImage() there does: the collector
    // stops, the board stops, its memory is erased (taking `erasing` of the
    // call), the collector starts and the board begins a new run.
    void restartFromWithin(std::chrono::nanoseconds erasing) {
        m_collector->stop();
        m_boardPause = true;
        while (!m_boardPaused.load()) {
            _mm_pause();
        }
        const Clock::time_point until = Clock::now() + erasing;
        while (Clock::now() < until) {
            _mm_pause();
        }
        for (size_t slot = 0; slot < m_collectionFrames; ++slot) {
            m_ring.stamp(slot, 0);
        }
        m_collector->start();
        m_boardPause = false;
    }
    // Stops the board and the collector; the client's figures are then
    // settled.
    void finish() {
        m_quit = true;
        if (m_board.joinable()) {
            m_board.join();
        }
        m_collector->stop();
    }

    uint64_t cineFrames() const { return static_cast<uint64_t>(kCineBytes) / m_ring.frameBytes(); }
    Client& client() { return m_client; }

    // Processor time of the collector's threads so far (poll, callback), in
    // nanoseconds.
    std::vector<int64_t> collectorThreadTimes() const {
        std::vector<int64_t> times;
        for (pid_t tid : m_collectorThreads) {
            std::ifstream schedstat("/proc/self/task/" + std::to_string(tid) + "/schedstat");
            int64_t ns = 0;
            schedstat >> ns;
            times.push_back(ns);
        }
        return times;
    }

  private:
    static std::set<pid_t> threads() {
        std::set<pid_t> tids;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
            tids.insert(static_cast<pid_t>(std::stoi(entry.path().filename().string())));
        }
        return tids;
    }

    void board(std::chrono::nanoseconds period, std::chrono::nanoseconds startGap) {
        std::this_thread::sleep_for(startGap);
        Clock::time_point begin = Clock::now();
        const uint64_t lead = m_collectionFrames / 2;
        for (uint64_t k = 0; !m_quit.load(std::memory_order_relaxed); ++k) {
            if (m_boardPause.load(std::memory_order_relaxed)) {
                // Stopped for a restart; the new run begins once it is over.
                m_boardPaused = true;
                while (m_boardPause.load() && !m_quit.load()) {
                    std::this_thread::sleep_for(std::chrono::microseconds(10));
                }
                m_boardPaused = false;
                begin = Clock::now();
                k = 0;
            }
            if (period.count() > 0) {
                const Clock::time_point due = begin + k * period;
                // Sleep most of the way, then watch the clock: the frame's
                // moment must not depend on a wake-up.
                std::this_thread::sleep_until(due - std::chrono::microseconds(100));
                while (Clock::now() < due) {
                    _mm_pause();
                }
            } else {
                // Half a ring ahead the board can afford to sleep: the
                // collector has hundreds of frames to go.
                while (k > m_client.reached.load(std::memory_order_acquire) + lead) {
                    if (m_quit.load(std::memory_order_relaxed)) {
                        return;
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                }
            }
            const uint16_t number = BoardRing::numberOf(k);
            if (!m_client.stamped.empty()) {
                m_client.stamped[number].store(nanosecondsNow(), std::memory_order_relaxed);
            }
            m_ring.stamp(k % m_collectionFrames, number);
        }
    }

    BoardRing m_ring;
    uint64_t m_collectionFrames = 0;
    Client m_client;
    std::unique_ptr<FrameCollector> m_collector;
    std::vector<pid_t> m_collectorThreads;
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_boardPause{false};
    std::atomic<bool> m_boardPaused{false};
    std::thread m_board;
};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

void CollectorFlatOut(benchmark::State& state) {
    const int64_t frameBytes = state.range(0);
    Rig rig(frameBytes, false);
    const uint64_t batch = rig.cineFrames();
    rig.run(std::chrono::nanoseconds(0));
    uint64_t target = 0;
    for (auto _ : state) {
        target += batch;
        // Short sleeps, so that the waiting costs the collector's threads
        // no processor of a busy machine.
        while (rig.client().reached.load(std::memory_order_acquire) < target) {
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    }
    rig.finish();
    state.SetBytesProcessed(static_cast<int64_t>(target) * frameBytes);
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(target), benchmark::Counter::kIsRate);
    state.counters["passed_over"] = static_cast<double>(rig.client().passedOver);
}

void Memcpy(benchmark::State& state) {
    const size_t frameBytes = static_cast<size_t>(state.range(0));
    const size_t collectionFrames = static_cast<size_t>(kCollectionBytes) / frameBytes;
    const size_t cineFrames = static_cast<size_t>(kCineBytes) / frameBytes;
    std::vector<unsigned char> collection(collectionFrames * frameBytes, 1);
    std::vector<unsigned char> cine(cineFrames * frameBytes, 0);
    size_t from = 0;
    size_t to = 0;
    uint64_t frames = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < cineFrames; ++i) {
            std::memcpy(&cine[to * frameBytes], &collection[from * frameBytes], frameBytes);
            from = from + 1 == collectionFrames ? 0 : from + 1;
            to = to + 1 == cineFrames ? 0 : to + 1;
            benchmark::ClobberMemory();
        }
        frames += cineFrames;
    }
    state.SetBytesProcessed(static_cast<int64_t>(frames * frameBytes));
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

// One paced acquisition of `seconds` per iteration.
void pacedRun(benchmark::State& state, double framesPerSecond, double seconds, bool timed) {
    Rig rig(state.range(0), timed);
    const auto period = std::chrono::nanoseconds(static_cast<int64_t>(1e9 / framesPerSecond));
    std::vector<int64_t> cpuBefore;
    for (auto _ : state) {
        cpuBefore = rig.collectorThreadTimes();
        rig.run(period);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        rig.finish();
    }
    const std::vector<int64_t> cpuAfter = rig.collectorThreadTimes();
    const char* const names[] = {"poll_cpu_%", "callback_cpu_%"};
    for (size_t t = 0; t < std::min<size_t>(2, cpuAfter.size()); ++t) {
        state.counters[names[t]] =
            100.0 * static_cast<double>(cpuAfter[t] - cpuBefore[t]) / (seconds * 1e9);
    }
    Client& client = rig.client();
    state.counters["frames"] = static_cast<double>(client.delivered.load());
    state.counters["passed_over"] = static_cast<double>(client.passedOver);
    if (timed) {
        state.counters["p50_us"] = percentile(client.latencies, 0.50);
        state.counters["p99_us"] = percentile(client.latencies, 0.99);
    }
}

void CollectorPaced(benchmark::State& state) {
    pacedRun(state, 10000.0, 2.0, true);
}

void CollectorPollLoad(benchmark::State& state) {
    pacedRun(state, 127.0, 4.0, false);
}

// Holds the thread that calls it now and then, as a busy scheduler does:
// 0.5 to 3 ms every 10 to 30 ms. Each thread has its own.
class Holder {
  public:
    explicit Holder(unsigned seed) : m_random(seed) { m_next = Clock::now() + gap(); }

    void maybeHold() {
        const Clock::time_point now = Clock::now();
        if (now < m_next) {
            return;
        }
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(500, 3000)(m_random)));
        m_next = Clock::now() + gap();
    }

  private:
    std::chrono::microseconds gap() {
        return std::chrono::microseconds(
            std::uniform_int_distribution<int>(10000, 30000)(m_random));
    }

    std::mt19937 m_random;
    Clock::time_point m_next;
};

// Arguments: how long the callback is busy in a call, in ns, and how long
// every how-manieth call is (0 0: none longer).
void CollectorHeld(benchmark::State& state) {
    constexpr int64_t kFrameBytes = 2084;
    constexpr double kFramesPerSecond = 10000.0;
    constexpr double kSeconds = 2.0;
    constexpr auto kStartGap = std::chrono::milliseconds(50);
    auto poll = std::make_shared<Holder>(1);
    auto callbacks = std::make_shared<Holder>(2);
    Rig rig(kFrameBytes, false,
            {[poll] { poll->maybeHold(); }, [callbacks] { callbacks->maybeHold(); }, {}});
    const auto period = std::chrono::nanoseconds(static_cast<int64_t>(1e9 / kFramesPerSecond));
    Client& client = rig.client();
    client.busy = std::chrono::nanoseconds(state.range(0));
    client.longBusy = std::chrono::nanoseconds(state.range(1));
    client.longEvery = state.range(2);
    client.period = period;
    for (auto _ : state) {
        rig.run(period, kStartGap);
        std::this_thread::sleep_for(kStartGap + std::chrono::duration<double>(kSeconds));
        rig.finish();
    }
    state.counters["frames"] = static_cast<double>(client.delivered.load());
    state.counters["passed_over"] = static_cast<double>(client.passedOver);
    state.counters["gaps"] = static_cast<double>(client.gaps);
    state.counters["gaps_after_held_call"] = static_cast<double>(client.gapsAfterHeldCall);
    state.counters["most_behind"] = static_cast<double>(client.mostBehind);
    state.counters["late_calls"] = static_cast<double>(client.lateCalls);
}

// The client of the one-long-call and shape rows: busy `busy` a call, but every `longEvery`-th
// call `longBusy` and the first `firstBusy` (when set); call `heldAt` asleep
// `held`; and call `restartAt`, when set, restarts the run from within, its
// erasure taking `erasing`, the calls then counted from 1 again. Counts the
// frames passed over in the first `target` calls of the (new) run.
struct ShapedClient {
    static bool onFrame(void* user, unsigned char*, int number) {
        auto* self = static_cast<ShapedClient*>(user);
        if (self->restartAt > 0 && !self->restarted && self->calls + 1 == self->restartAt) {
            self->restarted = true;
            self->last = -1;
            self->calls = 0;
            self->rig->restartFromWithin(self->erasing);
            return true;
        }
        const int64_t call = self->calls + 1;
        if (call > self->target) {
            return true;
        }
        if (self->last >= 0) {
            self->passedOver += vrk::frameNumberDistance(self->last, number) - 1;
        }
        self->last = number;
        if (call == self->heldAt) {
            std::this_thread::sleep_for(self->held);
        } else {
            std::chrono::nanoseconds busy = self->busy;
            if (call == 1 && self->firstBusy.count() > 0) {
                busy = self->firstBusy;
            } else if (self->longEvery > 0 && call % self->longEvery == 0) {
                busy = self->longBusy;
            }
            const Clock::time_point until = Clock::now() + busy;
            while (Clock::now() < until) {
                _mm_pause();
            }
        }
        self->calls.store(call, std::memory_order_release);
        return true;
    }

    void reset() {
        calls = 0;
        last = -1;
        passedOver = 0;
        restarted = false;
    }
    bool done() const {
        return (restartAt == 0 || restarted) && calls.load(std::memory_order_acquire) >= target;
    }

    Rig* rig = nullptr;
    std::chrono::nanoseconds busy{0};
    std::chrono::nanoseconds longBusy{0};
    int64_t longEvery = 0;
    std::chrono::nanoseconds firstBusy{0};
    int64_t heldAt = 0;
    std::chrono::nanoseconds held{0};
    int64_t restartAt = 0;
    std::chrono::nanoseconds erasing{0};
    int64_t target = 0;
    std::atomic<int64_t> calls{0};
    bool restarted = false;  // callback thread only
    int last = -1;           // callback thread only
    int64_t passedOver = 0;  // callback thread only; read after stop
};

// The board of the shape rows begins this long after the collector, so that
// the poll thread has slowed to its longest pause.
constexpr auto kShapeStartGap = std::chrono::milliseconds(5);

// kRuns runs of the shaped client on a board of `period`, each after
// `beforeRun`; the runs that passed frames over, and how many.
void runShaped(
    benchmark::State& state, ShapedClient& client, Rig& rig, std::chrono::nanoseconds period,
    const std::function<void()>& beforeRun = [] {}) {
    constexpr int kRuns = 20;
    constexpr auto kRunDeadline = std::chrono::seconds(20);
    client.rig = &rig;
    rig.setCallback(&ShapedClient::onFrame, &client);
    int64_t passingOver = 0;
    int64_t passedOver = 0;
    int64_t mostInARun = 0;
    int64_t unfinished = 0;
    for (auto _ : state) {
        for (int r = 0; r < kRuns; ++r) {
            client.reset();
            beforeRun();
            rig.run(period, kShapeStartGap);
            const Clock::time_point deadline = Clock::now() + kRunDeadline;
            while (!client.done() && Clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            rig.finish();
            unfinished += client.done() ? 0 : 1;
            passingOver += client.passedOver > 0 ? 1 : 0;
            passedOver += client.passedOver;
            mostInARun = std::max(mostInARun, client.passedOver);
        }
    }
    state.counters["runs"] = static_cast<double>(kRuns * state.iterations());
    state.counters["runs_passing_over"] = static_cast<double>(passingOver);
    state.counters["passed_over"] = static_cast<double>(passedOver);
    state.counters["most_in_a_run"] = static_cast<double>(mostInARun);
    state.counters["unfinished"] = static_cast<double>(unfinished);
}

constexpr int64_t kShapeFrameBytes = 2084;

// Arguments: frames a second; the long call (0: the first) and its length,
// in hundredths of a frame period for the first call, in ms for a held one.
void CollectorOneLongCall(benchmark::State& state) {
    const auto period = std::chrono::nanoseconds(1'000'000'000 / state.range(0));
    ShapedClient client;
    client.busy = 3 * period / 10;
    if (state.range(1) == 0) {
        client.firstBusy = state.range(2) * period / 100;
        client.target = 200;
    } else {
        client.heldAt = state.range(1);
        client.held = std::chrono::milliseconds(state.range(2));
        // Past the held call, the frames that came meanwhile are worked
        // through at 0.7 frames a call.
        client.target = client.heldAt + 2 * (client.held / period) + 100;
    }
    Rig rig(kShapeFrameBytes, false);
    runShaped(state, client, rig, period);
}

// Arguments: every how-manieth call is long, its length and the others', in
// hundredths of a frame period.
void CollectorSpreadOut(benchmark::State& state) {
    const auto period = std::chrono::nanoseconds(1'000'000);
    ShapedClient client;
    client.longEvery = state.range(0);
    client.longBusy = state.range(1) * period / 100;
    client.busy = state.range(2) * period / 100;
    // A second of frames.
    client.target = 1000;
    Rig rig(kShapeFrameBytes, false);
    runShaped(state, client, rig, period);
}

// Arguments: how long the restart's erasure takes, in ms; the new run's call
// held 50 ms (0: none).
void CollectorRestartedFromWithin(benchmark::State& state) {
    const auto period = std::chrono::nanoseconds(1'000'000);
    ShapedClient client;
    client.busy = 3 * period / 10;
    client.restartAt = 5;
    client.erasing = std::chrono::milliseconds(state.range(0));
    client.heldAt = state.range(1);
    client.held = std::chrono::milliseconds(50);
    client.target = client.heldAt + 2 * (client.held / period) + 100;
    Rig rig(kShapeFrameBytes, false);
    runShaped(state, client, rig, period);
}

// Arguments: frames a second; how many frames the poll thread is held up as
// the run's first frames come (so that they are that old as the first call
// begins); the first call, in hundredths of a frame period.
void CollectorFirstCallBehind(benchmark::State& state) {
    const auto period = std::chrono::nanoseconds(1'000'000'000 / state.range(0));
    const auto late = state.range(1) * period;
    struct FirstLook {
        std::atomic<int64_t> frameOneAt{0};
        std::atomic<bool> armed{false};
    };
    auto look = std::make_shared<FirstLook>();
    FrameCollector::Hooks hooks{
        [look, late] {
            if (look->armed.load() && nanosecondsNow() >= look->frameOneAt.load()) {
                look->armed = false;
                std::this_thread::sleep_for(late);
            }
        },
        {},
        {}};
    ShapedClient client;
    client.busy = 3 * period / 10;
    client.firstBusy = state.range(2) * period / 100;
    client.target = 200;
    Rig rig(kShapeFrameBytes, false, hooks);
    runShaped(state, client, rig, period, [&] {
        look->frameOneAt =
            nanosecondsNow() +
            std::chrono::duration_cast<std::chrono::nanoseconds>(kShapeStartGap + period).count();
        look->armed = true;
    });
}

// The client of the slow rows: asleep `busy` a call, but every
// `longEvery`-th call `longBusy`. From its third call on (with long calls
// only some, from the call after its second long one), counts the calls whose
// frame was more than 2 frames older than the newest announced as the call
// began, and the calls whose frame the cine ring came round to before the call
// returned (its number changed), over `target` calls.
struct SlowClient {
    static bool onFrame(void* user, unsigned char* frame, int number) {
        auto* self = static_cast<SlowClient*>(user);
        const int64_t call = self->calls + 1;
        if (call > self->target) {
            return true;
        }
        uint16_t tag = 0;
        std::memcpy(&tag, frame, sizeof tag);
        const bool shown = call > (self->longEvery > 0 ? 2 * self->longEvery : 2);
        if (shown) {
            const int behind = vrk::frameNumberDistance(number, self->ring->newestAnnounced());
            self->mostBehind = std::max(self->mostBehind, behind);
            self->oldCalls += behind > FrameCollector::kMostFramesBehind ? 1 : 0;
            ++self->counted;
        }
        const bool isLong = self->longEvery > 0 && call % self->longEvery == 0;
        std::this_thread::sleep_for(isLong ? self->longBusy : self->busy);
        uint16_t after = 0;
        std::memcpy(&after, frame, sizeof after);
        self->changed += after != tag ? 1 : 0;
        self->calls.store(call, std::memory_order_release);
        return true;
    }

    BoardRing* ring = nullptr;
    std::chrono::nanoseconds busy{0};
    std::chrono::nanoseconds longBusy{0};
    int64_t longEvery = 0;
    int64_t target = 0;
    std::atomic<int64_t> calls{0};
    int64_t counted = 0;   // callback thread only; read after stop
    int64_t oldCalls = 0;  // callback thread only; read after stop
    int mostBehind = 0;    // callback thread only; read after stop
    int64_t changed = 0;   // callback thread only; read after stop
};

// Arguments: frames a second; the calls' length, in tenths of a ms; every
// how-manieth call is long (0: none) and its length, in ms. The frames are
// the B-mode example's (531,972 bytes, 126 cine slots): a frame handed over
// far behind the newest is overwritten while the callback holds it.
void CollectorSlowCalls(benchmark::State& state) {
    constexpr int64_t kBModeFrameBytes = 531'972;
    constexpr auto kRunDeadline = std::chrono::seconds(30);
    const auto period = std::chrono::nanoseconds(1'000'000'000 / state.range(0));
    Rig rig(kBModeFrameBytes, false);
    SlowClient client;
    client.ring = rig.client().ring;
    client.busy = std::chrono::microseconds(100 * state.range(1));
    client.longEvery = state.range(2);
    client.longBusy = std::chrono::milliseconds(state.range(3));
    client.target = client.longEvery > 0 ? 10 * client.longEvery : 30;
    rig.setCallback(&SlowClient::onFrame, &client);
    for (auto _ : state) {
        rig.run(period, kShapeStartGap);
        const Clock::time_point deadline = Clock::now() + kRunDeadline;
        while (client.calls.load(std::memory_order_acquire) < client.target &&
               Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        rig.finish();
    }
    state.counters["calls"] = static_cast<double>(client.counted);
    state.counters["calls_over_2_old"] = static_cast<double>(client.oldCalls);
    state.counters["most_behind"] = static_cast<double>(client.mostBehind);
    state.counters["frames_changed"] = static_cast<double>(client.changed);
}

// Processor time of the whole process: the work is on the collector's
// threads (and the board's), not on the thread that waits for it.
BENCHMARK(CollectorFlatOut)
    ->Arg(kSmallFrame)
    ->Arg(kLargeFrame)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(Memcpy)->Arg(kSmallFrame)->Arg(kLargeFrame)->UseRealTime();
BENCHMARK(CollectorPaced)
    ->Arg(kSmallFrame)
    ->Arg(kLargeFrame)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// Callbacks busy 1 us and a third of the frame period, which keep up; 1.3
// frames, and every third call 5 frames with the others a tenth, which do not.
BENCHMARK(CollectorHeld)
    ->Args({1000, 0, 0})
    ->Args({33333, 0, 0})
    ->Args({130000, 0, 0})
    ->Args({10000, 500000, 3})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// The first call 0.9, 2 and 3.5 frames; call 2, 30 and 80 held 50 ms; at
// 10,000 and 1,000 frames a second.
BENCHMARK(CollectorOneLongCall)
    ->ArgsProduct({{10000, 1000}, {0}, {90, 200, 350}})
    ->ArgsProduct({{10000, 1000}, {2, 30, 80}, {50}})
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(CollectorSpreadOut)
    ->Args({20, 1700, 10})
    ->Args({40, 3000, 20})
    ->Args({20, 1200, 10})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(CollectorRestartedFromWithin)
    ->Args({13, 30})
    ->Args({130, 0})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(CollectorFirstCallBehind)
    ->ArgsProduct({{10000, 1000}, {3, 6, 9}, {90, 200, 350}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// Every call 40, 50, 60, 90 and 120 ms at 31 and 1,000 frames a second; every
// 20th call 60 ms and the others 0.1 ms at 1,000 frames a second.
BENCHMARK(CollectorSlowCalls)
    ->ArgsProduct({{31, 1000}, {400, 500, 600, 900, 1200}, {0}, {0}})
    ->Args({1000, 1, 20, 60})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(CollectorPollLoad)
    ->Arg(kSmallFrame)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    vrk::bench::RatioReporter reporter("frames through the collector beside memcpy",
                                       {
                                           {"CollectorFlatOut/65536", "Memcpy/65536"},
                                           {"CollectorFlatOut/524288", "Memcpy/524288"},
                                       });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
