// Restores of 512 x 512, 1024 x 1024 and 2048 x 2048 random 8-bit images
// with the sample Std, FastEnh (identity) and W sets, in images per second,
// beside OpenCV's bilateralFilter (d = 9) and fastNlMeansDenoising (h = 10,
// template 7, search 21) on the same images with as many threads as the
// machine has processors.
//
// conv_<kind>_<size> runs only the convolution library's share of the same
// restore: the convolutions of every tile of the restore's tile scheme, one
// session after the other as the convolution lock orders them, with the
// kernel sets and path the restore selects. Its time over the restore's
// time is the library's share; what remains is the tile stages' own work,
// the tile copies and the worker start-up. The goal: a 512 x 512 Std
// restore under 16 ms (60 images per second) and faster than
// bilateralFilter d = 9.
#include <benchmark/benchmark.h>
#include <qzqavconv/qzqavconv.h>
#include <qzrestore/qzrestore.h>

#include <cstdio>
#include <map>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TileScheme.h"
#include "WKernels.h"
#include "WallClockBench.h"
#include "WorkerSlots.h"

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
    for (auto _ : state) {
        if (restore(kind, image(side).data(), dst.data(), side) != 0) {
            state.SkipWithError("restore failed");
            break;
        }
        benchmark::DoNotOptimize(dst.data());
    }
    setRate(state);
}

// One convolution of a tile-sized image, closed at once as the stages do.
// The results go to a newly allocated area, as each stage's results go to
// the slot buffers that every restore allocates anew: their first touch is
// part of the convolution's time.
bool convolveOnce(const std::vector<uint16_t>& tile, int32_t rows, int32_t cols, int32_t id,
                  int32_t countWord) {
    if (Conv_ibuf_sized_load(1, tile.data(), rows, cols, 2) != 0) {
        return false;
    }
    const std::unique_ptr<int32_t[]> area(new int32_t[static_cast<size_t>(rows) * (cols + 16) * 8]);
    const bool ok =
        Conv_convolve(1, id, countWord, nullptr, 0) == 0 && Conv_get_lines(area.get(), rows) == 0;
    benchmark::DoNotOptimize(area.get());
    Conv_CloseConvSession();
    return ok;
}

// The convolutions of a whole restore, tile after tile.
void convolutionShare(benchmark::State& state, Kind kind, int32_t side) {
    if (!sets().loaded || QZ_ImageRestoreDLLInit() != 0) {
        state.SkipWithError("engine not available");
        return;
    }
    // A restore of the same kind selects the sets, the path and the mode word.
    std::vector<uint8_t> scratch(image(side).size());
    if (restore(kind, image(side).data(), scratch.data(), side) != 0) {
        state.SkipWithError("restore failed");
        return;
    }
    int32_t processors = 0;
    int32_t slotLimit = 0;
    QZ_CountProcessors(processors, slotLimit);
    const fusebandPars* names = kind == Kind::FastEnh ? &sets().fastEnh : nullptr;
    const int32_t overlap = kind == Kind::W ? 2 : 8;
    CTileSize d{};
    if (QZ_ChooseTileSize(side, side, overlap, kind == Kind::W ? 0 : 1, 3, processors, slotLimit, d,
                          names) != 0) {
        state.SkipWithError("no tile scheme");
        return;
    }
    const int32_t rows = d.efHgh + 2 * d.overlap;
    const int32_t cols = d.efWid + 2 * d.overlap;
    const int32_t tiles = d.tilesY * d.tilesX;
    std::vector<uint16_t> tile(static_cast<size_t>(rows) * cols);
    for (size_t i = 0; i < tile.size(); ++i) {
        tile[i] = static_cast<uint16_t>(image(side)[i % image(side).size()] << 8);
    }
    for (auto _ : state) {
        bool ok = true;
        for (int32_t t = 0; t < tiles && ok; ++t) {
            switch (kind) {
                case Kind::Std:
                    // Orientation, the averaging of three planes, enhancement.
                    ok = convolveOnce(tile, rows, cols, 0, 8);
                    for (int32_t p = 0; p < 3 && ok; ++p) {
                        ok = convolveOnce(tile, rows, cols, 16, 1);
                    }
                    ok = ok && convolveOnce(tile, rows, cols, 20, 4);
                    break;
                case Kind::FastEnh:
                    // Orientation, and the low pass alone for NOP.
                    ok = convolveOnce(tile, rows, cols, 0, 8) &&
                         convolveOnce(tile, rows, cols, 20, static_cast<int32_t>(0x80000101u));
                    break;
                case Kind::W:
                    // The two discs over the tile and over its squares.
                    ok = convolveOnce(tile, rows, cols, 160, 2) &&
                         convolveOnce(tile, rows, cols, 160, 2);
                    break;
            }
        }
        if (!ok) {
            state.SkipWithError("convolution failed");
            break;
        }
    }
    state.counters["tiles"] = tiles;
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

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                const std::string name = run.run_name.function_name;
                const double ms = run.GetAdjustedRealTime();
                if (m_ms.count(name) == 0 || ms < m_ms[name]) {
                    m_ms[name] = ms;
                }
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-10s %-8s %10s %10s %12s %12s %12s\n", "size", "restore", "ms", "images/s",
                    "conv share", "bilateral/x", "nlmeans/x");
        for (const int32_t side : kSizes) {
            const std::string s = std::to_string(side);
            for (const char* kind : {"std", "fastenh", "w"}) {
                const std::string ours = std::string("restore_") + kind + "_" + s;
                const std::string conv = std::string("conv_") + kind + "_" + s;
                if (m_ms.count(ours) == 0) {
                    continue;
                }
                const double ms = m_ms[ours];
                std::printf("%-10s %-8s %10.2f %10.1f %11.0f%% %12.2f %12.2f\n", s.c_str(), kind,
                            ms, 1000.0 / ms, 100.0 * at(conv) / ms, at("bilateral_d9_" + s) / ms,
                            at("nlmeans_h10_" + s) / ms);
            }
        }
        const double std512 = at("restore_std_512");
        if (std512 > 0.0) {
            std::printf(
                "\nGoal, 512 x 512 Std under 16 ms and faster than bilateralFilter d = 9: "
                "%.2f ms, %s; the convolution library takes %.0f%% of it\n",
                std512, std512 < 16.0 && std512 < at("bilateral_d9_512") ? "met" : "not met",
                100.0 * at("conv_std_512") / std512);
        }
    }

  private:
    double at(const std::string& name) { return m_ms.count(name) != 0 ? m_ms[name] : 0.0; }

    std::map<std::string, double> m_ms;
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
            vrk::bench::addWallClock(
                std::string("conv_") + name + "_" + s,
                [k, side](benchmark::State& state) { convolutionShare(state, k, side); });
        }
        vrk::bench::addWallClock("bilateral_d9_" + s,
                                 [side](benchmark::State& state) { openCvBilateral(state, side); });
        vrk::bench::addWallClock("nlmeans_h10_" + s,
                                 [side](benchmark::State& state) { openCvNlMeans(state, side); });
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
