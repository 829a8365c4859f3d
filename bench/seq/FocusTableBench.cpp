// Building the receive focus table of a 128-line sequence, beside its peer:
// reading the same 128 entries back from a focus cache record file, which is
// what the cache files exist to do instead. Both report time per line; the
// ratio of the two is printed at the end.
#include <benchmark/benchmark.h>
#include <vrk_seq/DynamicReceptionFunction.h>
#include <vrk_seq/FocusTable.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "RatioReporter.h"

namespace {

constexpr int kLines = 128;
constexpr int kChannels = 64;

QelProbe benchProbe() {
    QelProbe probe{};
    probe.id = 1;
    probe.type = PROBE_LINEAR;
    probe.elements = 192;
    probe.pitch = 200;
    return probe;
}

// A line every 1.5 elements, focused at 40 mm with the aperture growing to
// 32 elements per side over the first 40 mm, as the custom sequencer builds it.
void addLines(FocusTable& table, FILE* cache) {
    DynamicReceptionFunction curve;
    curve.CreateFromCurve(VRK_CURVE(10, 50, 100, 50), 0, 33, 400, 0);
    for (int line = 0; line < kLines; ++line) {
        focusInfo info;
        table.initInfo(&info);
        info.key = static_cast<int32_t>(FocusTable::createIndex(line, 0, 0, 0, 0));
        info.centerElement = 320 + line * 15;
        info.focusDistance = 40000;
        info.aperture = 32;
        info.apertureCurve = &curve;
        benchmark::DoNotOptimize(table.add(cache, &info, FOCUS_FOCUSED));
    }
    table.buildDataTableToLoad(1);
}

void perLine(benchmark::State& state) {
    state.counters["per_line"] = benchmark::Counter(
        kLines, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_BuildFocusTable(benchmark::State& state) {
    QelProbe probe = benchProbe();
    FocusTable table(&probe, kChannels, 0);
    for (auto _ : state) {
        table.deleteAll();
        addLines(table, nullptr);
    }
    perLine(state);
}
BENCHMARK(BM_BuildFocusTable)->Unit(benchmark::kMillisecond);

void BM_ReadFocusCache(benchmark::State& state) {
    QelProbe probe = benchProbe();
    FocusTable table(&probe, kChannels, 0);
    addLines(table, nullptr);
    std::unique_ptr<FILE, int (*)(FILE*)> cache(std::tmpfile(), &std::fclose);
    for (unsigned int i = 0; i < table.getFocusCount(); ++i) {
        table.getFocus(i)->writeData(cache.get());
    }
    for (auto _ : state) {
        std::rewind(cache.get());
        table.deleteAll();
        addLines(table, cache.get());
    }
    perLine(state);
}
BENCHMARK(BM_ReadFocusCache)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    vrk::bench::RatioReporter reporter(
        "focus table of " + std::to_string(kLines) + " lines: the cache read beside building it",
        {{"BM_ReadFocusCache", "BM_BuildFocusTable"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
