// A B-mode update on the simulated board: cold, every table computed and
// loaded (no focus cache), beside warm, the host changed only the gain, so
// that only the gain and filter-compound tables are rebuilt and loaded. For
// line densities 64, 128 and 256 on 32- and 64-channel boards; the ratio of
// the two is printed at the end.
#include <benchmark/benchmark.h>
#include <vrk_board/BoardInstall.h>
#include <vrk_driver/QelDriverFactory.h>
#include <vrk_seq/CineMemory.h>
#include <vrk_seq/SequencerB.h>
#include <vrk_utils/QelProbe.h>
#include <vrk_utils/SleepClock.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../seq/modes/tests/support/BModeHostParameters.h"
#include "RatioReporter.h"

namespace {

// Handed to vrk::setSleepFunction in place of the process's sleep; it ignores its argument and
// returns at once, so the waits inside an update add nothing to the timings.
void noSleep(int) {}

// Every configuration runs on this one fixed linear probe, so only the line density and the
// channel count vary between runs; snprintf keeps the name within its array.
QelProbe benchProbe() {
    QelProbe probe{};
    std::snprintf(probe.name, sizeof probe.name, "%s", "linear-128");
    probe.id = 1;
    probe.type = PROBE_LINEAR;
    probe.elements = 128;
    probe.pitch = 300;
    probe.centerFrequency = 7500000;
    probe.maxFocusDistance = 60000;
    return probe;
}

// A B-mode sequencer bound to a freshly installed simulated board.
class BoundSequencer {
  public:
    // Order matters: the sleep function is swapped before the board exists, and each step of
    // m_ready is chained with && so that, once one fails, the later ones are skipped and ready()
    // reports false.
    BoundSequencer(int lineDensity, int channels) : m_probe(benchProbe()) {
        m_previousSleep = vrk::setSleepFunction(&noSleep);
        vrk::board::BoardConfig config;
        config.generation = 3;
        config.stepFrames = true;
        m_installed = vrk::board::installSimulatedBoard(config);
        m_driver.reset(QelDriverFactory::newDriver(3));
        m_driver->setConfiguration(3, 4, channels, 1);
        // The collection buffer and the cine each get 8 << 20 = 8,388,608 bytes; the collection is
        // bound to the driver's handle.
        m_ready = m_driver->init(true) &&
                  m_collection.create(8 << 20, m_driver->getWinDriverHandle()) &&
                  m_cine.create(8 << 20);
        m_sequencer.reset(Sequencer::CreateSequencer(0));
        // CreateSequencer may give null, so it is tested before Create is called on it.
        m_ready = m_ready && m_sequencer &&
                  m_sequencer->Create(m_driver.get(), &m_collection, &m_cine, &m_probe);
        m_driver->disableDriver(false);
        host.set(508, lineDensity);
        // The host parameters are installed only on a ready sequencer, because m_sequencer may be
        // null or half-created otherwise.
        if (m_ready) {
            host.install(*m_sequencer);
        }
    }
    // Teardown runs in reverse of construction: the sequencer, which holds the driver, goes first,
    // then the driver, then the board, and the saved sleep function is restored last.
    ~BoundSequencer() {
        m_sequencer.reset();
        m_driver.reset();
        vrk::board::uninstallSimulatedBoard();
        vrk::setSleepFunction(m_previousSleep);
    }

    bool ready() const { return m_ready; }
    // Valid only when ready() is true; force true makes the sequencer rebuild everything, false
    // lets it rebuild only what changed.
    bool update(bool force) { return m_sequencer->UpdateSequencing(force); }

    // Public so that the warm benchmark can change one parameter between updates.
    modestest::BModeHostParameters host;

  private:
    QelProbe m_probe;
    vrk::SleepFunction m_previousSleep = nullptr;
    vrk::board::InstalledBoards m_installed;
    std::unique_ptr<QelDriver> m_driver;
    CineMemory m_collection;
    CineMemory m_cine;
    std::unique_ptr<Sequencer> m_sequencer;
    bool m_ready = false;
};

// A first forced update runs outside the timed loop, so a board that cannot load is reported as
// skipped instead of being timed.
void BM_ColdUpdate(benchmark::State& state) {
    BoundSequencer bound(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (!bound.ready() || !bound.update(true)) {
        state.SkipWithError("the B sequence could not be loaded");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(bound.update(true));
    }
}

void BM_WarmUpdate(benchmark::State& state) {
    BoundSequencer bound(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (!bound.ready() || !bound.update(true)) {
        state.SkipWithError("the B sequence could not be loaded");
        return;
    }
    int gain = 50;
    for (auto _ : state) {
        // The gain flips between 50 and 51, so every iteration sees a real change: the first sets
        // 51, the second 50, and so on.
        gain = gain == 50 ? 51 : 50;
        bound.host.set(522, gain);
        benchmark::DoNotOptimize(bound.update(false));
    }
}

// Six runs per benchmark, named like "lines:64/channels:32"; warmBesideCold must build the same
// names in the same order.
void densitiesAndChannels(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgNames({"lines", "channels"});
    for (int channels : {32, 64}) {
        for (int lines : {64, 128, 256}) {
            benchmark->Args({lines, channels});
        }
    }
}

// Cold runs report in milliseconds and warm runs in microseconds; the reporter converts both to
// seconds before dividing.
BENCHMARK(BM_ColdUpdate)->Apply(densitiesAndChannels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarmUpdate)->Apply(densitiesAndChannels)->Unit(benchmark::kMicrosecond);

// Each warm update beside the cold one of the same configuration.
std::vector<std::pair<std::string, std::string>> warmBesideCold() {
    // Each pair is (warm, cold); a name that matches no run leaves its pair out of the ratio
    // table.
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int channels : {32, 64}) {
        for (int lines : {64, 128, 256}) {
            const std::string arguments =
                "lines:" + std::to_string(lines) + "/channels:" + std::to_string(channels);
            pairs.emplace_back("BM_WarmUpdate/" + arguments, "BM_ColdUpdate/" + arguments);
        }
    }
    return pairs;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    vrk::bench::RatioReporter reporter(
        "B-mode update: the warm update (gain only) beside the cold one (every table)",
        warmBesideCold());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
