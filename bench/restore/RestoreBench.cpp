// Restores of 512 x 512, 1024 x 1024 and 2048 x 2048 random 8-bit images
// with the sample Std, FastEnh (identity) and W sets, in images per second,
// beside OpenCV's bilateralFilter (d = 9) and fastNlMeansDenoising (h = 10,
// template 7, search 21) on the same images with as many threads as the
// machine has processors.
//
// The convolution library's share is measured inside the restores: the time
// the tile workers hold the convolution lock, by stage (orientation,
// averaging, enhancement, the W discs). The sessions run one after the other
// under that lock, so the held time over the restore's elapsed time is the
// part of the restore spent waiting on the library alone; what remains is
// the tile stages' own work beside it, the tile copies and the worker
// start-up. A share near 100% means the library's sessions, not the
// workers, set the pace. The goals: a 512 x 512 Std restore in 8 ms or less
// on 8 cores (125 images per second), a 1024 x 1024 one in 30 ms.
#include <benchmark/benchmark.h>
#include <qzrestore/qzrestore.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ConvolutionTimes.h"
#include "RatioReporter.h"
#include "ResidentMemory.h"
#include "WallClockBench.h"

namespace {

const std::string kFilterDir = QZ_EXAMPLES_FILTER_DIR;
constexpr int32_t kSizes[] = {512, 1024, 2048};

const std::vector<uint8_t>& image(int32_t side) {
    static std::map<int32_t, std::vector<uint8_t>> bySide;
    std::vector<uint8_t>& pixels = bySide[side];
    if (pixels.empty()) {
        std::mt19937 random(static_cast<uint32_t>(side));
        std::uniform_int_distribution<int> value(0, 255);
        pixels.resize(static_cast<size_t>(side) * side);
        for (uint8_t& v : pixels) {
            v = static_cast<uint8_t>(value(random));
        }
    }
    return pixels;
}

struct Sets {
    QZ_StdPar std{};
    fusebandPars fastEnh{};
    QZ_WPar w{};
    bool loaded = false;
};

const Sets& sets() {
    static const Sets s = [] {
        Sets loaded;
        loaded.loaded = QZ_ReadParameters((kFilterDir + "/std.txt").c_str(), &loaded.std) == 0 &&
                        QZ_ReadParametersFastEnh((kFilterDir + "/fastenh_identity.txt").c_str(),
                                                 &loaded.fastEnh) == 0 &&
                        QZ_ReadParametersW((kFilterDir + "/w.txt").c_str(), &loaded.w) == 0;
        return loaded;
    }();
    return s;
}

enum class Kind { Std, FastEnh, W };

// Milliseconds per restore that each stage held the convolution lock.
constexpr std::array<const char*, vrk::qz::kConvolutionStages> kStageColumns = {"ori ms", "aver ms",
                                                                                "enh ms", "W ms"};
constexpr std::array<const char*, vrk::qz::kConvolutionStages> kStageNames = {
    "orientation", "averaging", "enhancement", "W discs"};

int32_t restore(Kind kind, const uint8_t* src, uint8_t* dst, int32_t side) {
    switch (kind) {
        case Kind::Std:
            return QZ_ImageRestore(src, dst, 0, &sets().std, side, side, 3);
        case Kind::FastEnh:
            return QZ_ImageRestore3(src, dst, 0, &sets().fastEnh, side, side, 3, 0, nullptr,
                                    nullptr);
        case Kind::W:
            return QZ_WRestore(src, dst, 0, &sets().w, side, side, 3);
    }
    return -1;
}

void setRate(benchmark::State& state) {
    state.counters["images/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void engineRestore(benchmark::State& state, Kind kind, int32_t side) {
    if (!sets().loaded) {
        state.SkipWithError("sample parameter files not readable");
        return;
    }
    std::vector<uint8_t> dst(image(side).size());
    // A client restores image after image: the first one, which brings the
    // engine up and the slots' buffers in, is not timed.
    if (restore(kind, image(side).data(), dst.data(), side) != 0) {
        state.SkipWithError("restore failed");
        return;
    }
    vrk::qz::resetConvolutionTimes();
    for (auto _ : state) {
        if (restore(kind, image(side).data(), dst.data(), side) != 0) {
            state.SkipWithError("restore failed");
            break;
        }
        benchmark::DoNotOptimize(dst.data());
    }
    const vrk::qz::ConvolutionTimes held = vrk::qz::convolutionTimes();
    const double restores =
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    for (int32_t k = 0; k < vrk::qz::kConvolutionStages; ++k) {
        state.counters[kStageColumns[k]] =
            std::chrono::duration<double, std::milli>(held.held[k]).count() / restores;
    }
    setRate(state);
}

void openCvBilateral(benchmark::State& state, int32_t side) {
    cv::setNumThreads(static_cast<int>(std::thread::hardware_concurrency()));
    const cv::Mat src(side, side, CV_8U, const_cast<uint8_t*>(image(side).data()));
    cv::Mat dst;
    for (auto _ : state) {
        cv::bilateralFilter(src, dst, 9, 75.0, 75.0);
        benchmark::DoNotOptimize(dst.data);
    }
    setRate(state);
}

void openCvNlMeans(benchmark::State& state, int32_t side) {
    cv::setNumThreads(static_cast<int>(std::thread::hardware_concurrency()));
    const cv::Mat src(side, side, CV_8U, const_cast<uint8_t*>(image(side).data()));
    cv::Mat dst;
    for (auto _ : state) {
        cv::fastNlMeansDenoising(src, dst, 10.0f, 7, 21);
        benchmark::DoNotOptimize(dst.data);
    }
    setRate(state);
}

// The console report, then the restores' table from each benchmark's median
// repetition (with the stages' held times of that same repetition) and the
// spread of its elapsed times (standard deviation over mean).
class RestoreReporter : public benchmark::ConsoleReporter {
  public:
    RestoreReporter() : ConsoleReporter(vrk::bench::consoleOutputOptions()) {}

    // With --benchmark_display_aggregates_only (as run_bench runs it) only
    // the aggregates come here: the median and the coefficient of variation
    // stand in for the repetitions.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") {
                    m_aggregateMedians[name] = timingOf(run);
                } else if (run.aggregate_name == "cv") {
                    // Stored unscaled: a fraction, not a time.
                    m_aggregateSpreads[name] = run.real_accumulated_time;
                }
                continue;
            }
            m_repetitions[name].push_back(timingOf(run));
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf(
            "\nmedian repetition; +-: spread of the restore's times over the repetitions;\n"
            "conv share: time the workers held the convolution lock over the restore's "
            "time;\nstage columns: ms per restore each stage held it;\n"
            "bilateral/x, nlmeans/x: the time of OpenCV's bilateralFilter (d = 9) and\n"
            "fastNlMeansDenoising (h = 10) on the same image over ours (above 1: ours is "
            "faster)\n");
        std::printf("%-6s %-8s %9s %6s %9s %6s %8s %8s %8s %8s %12s %10s\n", "size", "restore",
                    "ms", "+-", "images/s", "conv", "ori", "aver", "enh", "W", "bilateral/x",
                    "nlmeans/x");
        for (const int32_t side : kSizes) {
            const std::string s = std::to_string(side);
            for (const char* kind : {"std", "fastenh", "w"}) {
                const std::string name = std::string("restore_") + kind + "_" + s;
                if (!ran(name)) {
                    continue;
                }
                const Timing t = median(name);
                std::printf(
                    "%-6s %-8s %9.2f %5.0f%% %9.1f %5.0f%% %8.2f %8.2f %8.2f %8.2f %12.2f "
                    "%10.2f\n",
                    s.c_str(), kind, t.ms, 100.0 * spread(name), 1000.0 / t.ms,
                    100.0 * t.convMs() / t.ms, t.stageMs[0], t.stageMs[1], t.stageMs[2],
                    t.stageMs[3], msOf("bilateral_d9_" + s) / t.ms,
                    msOf("nlmeans_h10_" + s) / t.ms);
            }
        }
        for (const auto& [side, goalMs] : {std::pair{512, 8.0}, std::pair{1024, 30.0}}) {
            const std::string name = "restore_std_" + std::to_string(side);
            if (!ran(name)) {
                continue;
            }
            const Timing t = median(name);
            std::printf(
                "\nGoal, %d x %d Std in %.0f ms or less: %.2f ms, %s; the convolution library "
                "holds it %.0f%% of the time, most in %s (%.2f ms)",
                side, side, goalMs, t.ms, t.ms <= goalMs ? "met" : "not met",
                100.0 * t.convMs() / t.ms, kStageNames[t.busiestStage()],
                t.stageMs[t.busiestStage()]);
        }
        std::printf("\n");
    }

  private:
    struct Timing {
        double ms;
        std::array<double, vrk::qz::kConvolutionStages> stageMs;

        double convMs() const {
            double sum = 0.0;
            for (const double m : stageMs) {
                sum += m;
            }
            return sum;
        }
        std::size_t busiestStage() const {
            return static_cast<std::size_t>(std::max_element(stageMs.begin(), stageMs.end()) -
                                            stageMs.begin());
        }
    };

    static Timing timingOf(const Run& run) {
        Timing t{run.GetAdjustedRealTime(), {}};
        for (int32_t k = 0; k < vrk::qz::kConvolutionStages; ++k) {
            const auto counter = run.counters.find(kStageColumns[k]);
            t.stageMs[k] = counter != run.counters.end() ? counter->second.value : 0.0;
        }
        return t;
    }

    bool ran(const std::string& name) const {
        return m_repetitions.count(name) != 0 || m_aggregateMedians.count(name) != 0;
    }

    // The repetition of the median elapsed time (the lower of the middle two
    // for an even count), else the median aggregate; a benchmark that did
    // not run gives 0 ms.
    Timing median(const std::string& name) const {
        const auto found = m_repetitions.find(name);
        if (found == m_repetitions.end()) {
            const auto aggregate = m_aggregateMedians.find(name);
            return aggregate != m_aggregateMedians.end() ? aggregate->second : Timing{0.0, {}};
        }
        std::vector<Timing> sorted = found->second;
        std::sort(sorted.begin(), sorted.end(),
                  [](const Timing& a, const Timing& b) { return a.ms < b.ms; });
        return sorted[(sorted.size() - 1) / 2];
    }

    double spread(const std::string& name) const {
        const auto found = m_repetitions.find(name);
        if (found == m_repetitions.end() || found->second.size() < 2) {
            const auto aggregate = m_aggregateSpreads.find(name);
            return aggregate != m_aggregateSpreads.end() ? aggregate->second : 0.0;
        }
        const std::vector<Timing>& runs = found->second;
        double sum = 0.0;
        for (const Timing& t : runs) {
            sum += t.ms;
        }
        const double mean = sum / static_cast<double>(runs.size());
        double squares = 0.0;
        for (const Timing& t : runs) {
            squares += (t.ms - mean) * (t.ms - mean);
        }
        return std::sqrt(squares / static_cast<double>(runs.size() - 1)) / mean;
    }

    // 0 for a benchmark that did not run, which the ratios then show as 0.
    double msOf(const std::string& name) const { return median(name).ms; }

    std::map<std::string, std::vector<Timing>> m_repetitions;
    std::map<std::string, Timing> m_aggregateMedians;
    std::map<std::string, double> m_aggregateSpreads;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    const std::pair<const char*, Kind> kinds[] = {
        {"std", Kind::Std}, {"fastenh", Kind::FastEnh}, {"w", Kind::W}};
    for (const int32_t side : kSizes) {
        const std::string s = std::to_string(side);
        for (const auto& [name, kind] : kinds) {
            const Kind k = kind;
            vrk::bench::addWallClock(
                std::string("restore_") + name + "_" + s,
                [k, side](benchmark::State& state) { engineRestore(state, k, side); });
        }
        vrk::bench::addWallClock("bilateral_d9_" + s,
                                 [side](benchmark::State& state) { openCvBilateral(state, side); });
        vrk::bench::addWallClock("nlmeans_h10_" + s,
                                 [side](benchmark::State& state) { openCvNlMeans(state, side); });
    }
    if (sets().loaded) {
        vrk::bench::reportResidentMemory(sets().std);
    }
    RestoreReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
