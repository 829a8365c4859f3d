#pragma once

#include <benchmark/benchmark.h>

#include <string>

namespace vrk::bench {

// Registers a benchmark timed in milliseconds of wall clock, with the CPU
// time of the whole process beside it: the work runs on worker threads.
template <typename F>
void addWallClock(const std::string& name, F f) {
    benchmark::RegisterBenchmark(name.c_str(), f)
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime()
        ->UseRealTime();
}

}  // namespace vrk::bench
