// Each band restoration on 512 x 512 and 1024 x 1024 8-bit images, in
// images per second (items_per_second), beside the Std tiled restore of the
// same image: the two-band restoration with the Std set on both bands at a
// half-size low band, the FUSE restoration of both bands by 2 with the
// identity band record, the latitude correction with its stretch, and the
// multi-band enhancement of four bands with the Std set on the finest.
#include <benchmark/benchmark.h>
#include <qzrestore/qzrestore.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "RatioReporter.h"

namespace {

const std::string kFilterDir = QZ_EXAMPLES_FILTER_DIR;

struct Sets {
    QZ_StdPar std{};
    fusebandPars identity{};
    QZ_DBEnhPar db{};
    QZ_FUSEPar fuse{};
    QZ_MBEnhPar mb{};
    bool ready = false;
};

const Sets& sets() {
    static Sets s;
    if (!s.ready) {
        QZ_ImageRestoreDLLInit();
        QZ_ReadParameters((kFilterDir + "/std.txt").c_str(), &s.std);
        QZ_ReadParametersFastEnh((kFilterDir + "/fastenh_identity.txt").c_str(), &s.identity);
        s.db.id = 4;
        s.db.lowBand = s.std;
        s.db.detailBand = s.std;
        s.db.smoothSize = 3;
        s.db.scale = 50;
        s.db.gain = 1.5f;
        s.db.globalScale = 100;
        s.fuse.id = 7;
        s.fuse.flags = 3;
        s.fuse.reduceSigma = 0.8f;
        s.fuse.downSamplFactor = 2.0f;
        s.fuse.expandS = 0.0625f;
        s.fuse.expandT = 0.33f;
        s.fuse.gain = 1.5f;
        s.fuse.bandA = s.identity;
        s.fuse.bandB = s.identity;
        s.mb.id = 6;
        s.mb.bandCount = 4;
        const double limits[] = {0.05, 0.08, 0.1, 0.2};
        for (int32_t k = 0; k < 4; ++k) {
            s.mb.bands[k].amp = k == 2 ? 1.5 : 1.0;
            s.mb.bands[k].sigmaFactor = 1.0;
            s.mb.bands[k].limit = limits[k];
            s.mb.bands[k].std = s.std;
        }
        s.mb.bands[2].mode = 2;
        s.ready = true;
    }
    return s;
}

const std::vector<uint8_t>& image(int32_t side) {
    static std::map<int32_t, std::vector<uint8_t>> bySide;
    std::vector<uint8_t>& pixels = bySide[side];
    if (pixels.empty()) {
        std::mt19937 random(side);
        std::uniform_int_distribution<int32_t> noise(-30, 30);
        pixels.resize(static_cast<size_t>(side) * side);
        for (int32_t r = 0; r < side; ++r) {
            for (int32_t c = 0; c < side; ++c) {
                pixels[static_cast<size_t>(r) * side + c] =
                    static_cast<uint8_t>(90 + (r + c) * 60 / side + noise(random));
            }
        }
    }
    return pixels;
}

double levelGain(int32_t, int32_t) {
    return 1.5;
}
double levelPower(int32_t, int32_t) {
    return 0.8;
}

template <typename Run>
void runImages(benchmark::State& state, Run run) {
    const auto side = static_cast<int32_t>(state.range(0));
    const std::vector<uint8_t>& src = image(side);
    std::vector<uint8_t> dst(src.size());
    const Sets& s = sets();
    for (auto _ : state) {
        if (run(s, src.data(), dst.data(), side) != 0) {
            state.SkipWithError("restoration failed");
            break;
        }
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void stdRestore(benchmark::State& state) {
    runImages(state, [](const Sets& s, const uint8_t* src, uint8_t* dst, int32_t side) {
        return QZ_ImageRestore(src, dst, 0, &s.std, side, side, 3);
    });
}

void twoBand(benchmark::State& state) {
    runImages(state, [](const Sets& s, const uint8_t* src, uint8_t* dst, int32_t side) {
        return QZ_ImageRestoreDB2(src, dst, 0, &s.db, side, side, 3);
    });
}

void fuse(benchmark::State& state) {
    runImages(state, [](const Sets& s, const uint8_t* src, uint8_t* dst, int32_t side) {
        return QZ_ImageRestoreFUSE(src, dst, 0, &s.fuse, side, side, 0, 0, 3, nullptr, nullptr,
                                   nullptr, nullptr, nullptr);
    });
}

void latitude(benchmark::State& state) {
    runImages(state, [](const Sets&, const uint8_t* src, uint8_t* dst, int32_t side) {
        double slope = 0.0, offset = 0.0;
        return QZ_LatitudeCorrect(src, side, side, dst, 0, levelGain, levelPower, &slope, &offset);
    });
}

void multiBand(benchmark::State& state) {
    runImages(state, [](const Sets& s, const uint8_t* src, uint8_t* dst, int32_t side) {
        // The enhancement writes its bands' offsets into the set.
        QZ_MBEnhPar mb = s.mb;
        return QZ_MBEnhancement(src, 0, side, side, 0.1, &mb, dst);
    });
}

}  // namespace

BENCHMARK(stdRestore)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(twoBand)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(fuse)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(latitude)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(multiBand)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each band restoration beside the Std tiled restore of the same image: our
// own other path, the one a client would use without bands.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const char* side : {"512", "1024"}) {
        for (const char* restoration : {"twoBand", "fuse", "latitude", "multiBand"}) {
            pairs.emplace_back(std::string(restoration) + "/" + side,
                               std::string("stdRestore/") + side);
        }
    }
    vrk::bench::RatioReporter reporter("band restorations beside the Std tiled restore", pairs);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
