// Frames through the frame collector: the benchmark plays the board, writing
// one frame after another into the collection ring, and waits for the
// client's callback to report the frame that the write completed. Each
// iteration therefore carries one frame over its whole road (poll, copy into
// the cine ring, announcement, callback); the time from the end of the write
// to the callback is the callback latency, reported as p50 and p99 beside
// the throughput. The peer is a plain memcpy of the same frame between two
// rings.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "BoardRing.h"
#include "FrameCollector.h"
#include "RatioReporter.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCollectionFrames = 16;
constexpr int kCineFrames = 32;

// Frame bytes of the benchmark's argument (a 128-line frame of 512 to 4096
// bytes a line).
int bodyWords(const benchmark::State& state) {
    return static_cast<int>(state.range(0) / 4) - 1;
}

struct Announced {
    std::atomic<int> number{-1};
};

bool onFrame(void* user, unsigned char*, int number) {
    static_cast<Announced*>(user)->number.store(number, std::memory_order_release);
    return true;
}

double percentile(std::vector<double>& values, double p) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

void CollectorFrames(benchmark::State& state) {
    BoardRing ring(kCollectionFrames, kCineFrames, bodyWords(state));
    std::vector<DataBlock*> blocks{&ring.block};
    FrameCollector collector;
    Announced announced;
    collector.setCallback(&onFrame, &announced);
    collector.attachBlocks(&blocks);
    collector.start();

    // Frames 0 and 1 begin the run; frame 1 is announced once frame 2 is
    // written.
    uint64_t next = 0;
    ring.write(next++);
    ring.write(next++);
    std::vector<double> latencies;
    latencies.reserve(1 << 16);
    for (auto _ : state) {
        const int awaited = BoardRing::numberOf(next - 1);
        ring.write(next++);
        const Clock::time_point written = Clock::now();
        while (announced.number.load(std::memory_order_acquire) != awaited) {
            std::this_thread::yield();
        }
        latencies.push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - written).count());
    }
    collector.stop();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(ring.frameBytes()));
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["p50_us"] = percentile(latencies, 0.50);
    state.counters["p99_us"] = percentile(latencies, 0.99);
}

void Memcpy(benchmark::State& state) {
    const size_t frameBytes = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> collection(frameBytes * kCollectionFrames, 1);
    std::vector<unsigned char> cine(frameBytes * kCineFrames, 0);
    size_t from = 0;
    size_t to = 0;
    for (auto _ : state) {
        std::memcpy(&cine[to * frameBytes], &collection[from * frameBytes], frameBytes);
        from = (from + 1) % kCollectionFrames;
        to = (to + 1) % kCineFrames;
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(frameBytes));
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

constexpr int64_t kSmallFrame = 128 * 512;
constexpr int64_t kLargeFrame = 128 * 4096;

BENCHMARK(CollectorFrames)->Arg(kSmallFrame)->Arg(kLargeFrame)->UseRealTime();
BENCHMARK(Memcpy)->Arg(kSmallFrame)->Arg(kLargeFrame);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    vrk::bench::RatioReporter reporter("frames through the collector beside memcpy",
                                       {
                                           {"CollectorFrames/65536", "Memcpy/65536"},
                                           {"CollectorFrames/524288", "Memcpy/524288"},
                                       });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
