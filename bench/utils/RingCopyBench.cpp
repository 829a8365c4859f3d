/*
 * Compares the collector's frame move, a copy between two 16-frame rings with the pointers stepped
 * by DataBlock, against plain memcpy between two rings of the same shape. Each iteration moves one
 * frame into the next slot and wraps round the ring, and ClobberMemory keeps the copy from being
 * optimised away.
 */
#include <benchmark/benchmark.h>
#include <vrk_utils/DataBlock.h>

#include <cstring>
#include <vector>

#include "BenchFrames.h"

namespace {

constexpr int kRingFrames = 16;

// The collector's move of one frame: from the collection read pointer into
// the next cine slot, both pointers stepping round their rings.
void RingFrameCopy(benchmark::State& state) {
    std::vector<unsigned char> collection, cine;
    DataBlock block;
    block.SetNumLines(vrk::bench::kLines);
    block.SetLineSize(vrk::bench::kSamples);
    // The ring area is one frame, as DataBlock sizes it, times 16.
    const size_t area = static_cast<size_t>(block.GetFrameSize(true)) * kRingFrames;
    collection.assign(area, 1);
    cine.assign(area, 0);
    block.Init(true, static_cast<int>(area), 0, collection.data(), collection.data() + area,
               collection.data());
    block.Init(false, static_cast<int>(area), 0, cine.data(), cine.data() + area, cine.data());
    block.SetEOB();
    // Both read pointers start at the beginning of their rings.
    block.SetReadBuffer(true, block.GetBegin(true));
    block.SetReadBuffer(false, block.GetBegin(false));
    const int frameSize = block.GetFrameSize(false);
    for (auto _ : state) {
        std::memcpy(block.GetReadBuffer(false), block.GetReadBuffer(true), frameSize);
        // Each read pointer is stepped one frame on, round its ring, so the next iteration copies
        // a different slot.
        block.Increment(block.GetReadBufferPtr(true), 1, true, true);
        block.Increment(block.GetReadBufferPtr(false), 1, true, false);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * frameSize);
}

// The same bytes moved between the same two rings by plain memcpy.
void Memcpy(benchmark::State& state) {
    // 256 × 1024 + 4 = 262,148 bytes per slot.
    const size_t frameSize = static_cast<size_t>(vrk::bench::kLines) * vrk::bench::kSamples + 4;
    std::vector<unsigned char> from(frameSize * kRingFrames, 1), to(frameSize * kRingFrames, 0);
    size_t slot = 0;
    for (auto _ : state) {
        std::memcpy(to.data() + slot * frameSize, from.data() + slot * frameSize, frameSize);
        // The slot wraps after 16, matching the ring pointers' walk.
        slot = (slot + 1) % kRingFrames;
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frameSize));
}

}  // namespace

BENCHMARK(RingFrameCopy);
BENCHMARK(Memcpy);
