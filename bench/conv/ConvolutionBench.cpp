// A 512 x 512 unsigned 16-bit image convolved with 8 filters (and with 1) of
// side 3, 7 and 15, by the library's float and integer paths, beside OpenCV's
// filter2D on the same kernels as floats (c / 32768 x 128, the library's
// scale), each filter into its own CV_32F plane with replicated borders. The
// library's time includes staging the image, waking its pool threads (the
// float path) and waiting for them; OpenCV's includes converting the image to
// float once per run. Two ratios, filter2D's time over ours: of the elapsed
// times (the goal, at least 1 in every case; on a busy machine the pool's
// threads wait for processors and the ratio falls) and of the processor
// times of all threads (the work done, with the pool threads' brief waits
// for the next call: at sides 3 and 7 the float path's arithmetic costs
// about what filter2D's does, so its lead there comes from the pool).
#include <benchmark/benchmark.h>
#include <qzqavconv/qzqavconv.h>

#include <cstdio>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "RatioReporter.h"

namespace {

constexpr int32_t kRows = 512;
constexpr int32_t kCols = 512;

const std::vector<uint16_t>& image() {
    static const std::vector<uint16_t> samples = [] {
        std::mt19937 random(7);
        std::vector<uint16_t> s(static_cast<size_t>(kRows) * kCols);
        for (uint16_t& v : s) {
            v = static_cast<uint16_t>(random());
        }
        return s;
    }();
    return samples;
}

// Eight kernels of one side, fixed per side.
const std::vector<std::vector<int16_t>>& kernels(int32_t side) {
    static std::map<int32_t, std::vector<std::vector<int16_t>>> bySide;
    auto& set = bySide[side];
    if (set.empty()) {
        std::mt19937 random(side);
        for (int32_t k = 0; k < 8; ++k) {
            std::vector<int16_t> kernel(side * side);
            for (int16_t& c : kernel) {
                c = static_cast<int16_t>(static_cast<int32_t>(random() % 8001) - 4000);
            }
            set.push_back(kernel);
        }
    }
    return set;
}

void library(benchmark::State& state, int32_t side, int32_t filters, bool integerPath) {
    const auto& set = kernels(side);
    std::vector<const int16_t*> pointers;
    std::vector<int32_t> sides;
    for (const auto& k : set) {
        pointers.push_back(k.data());
        sides.push_back(side);
    }
    Conv_open(0, 0);
    int32_t word = 0x10;  // float planes for loaded slots
    Conv_err_info(21, &word, nullptr);
    QZ_GetOverlap(integerPath ? "PMA_CONV" : "PMA_OFF");
    Conv_kernels_load(0, 0, pointers.data(), sides.data(), 8, 10);
    Conv_ibuf_sized_load(1, image().data(), kRows, kCols, 2);
    for (auto _ : state) {
        if (Conv_convolve(1, 128, filters, nullptr, 0) != 0) {
            state.SkipWithError("Conv_convolve failed");
            break;
        }
        Conv_CloseConvSession();
    }
    QZ_GetOverlap("PMA_OFF");
}

void openCv(benchmark::State& state, int32_t side, int32_t filters) {
    const cv::Mat source(kRows, kCols, CV_16U, const_cast<uint16_t*>(image().data()));
    std::vector<cv::Mat> kernelMats;
    for (const auto& k : kernels(side)) {
        cv::Mat m(side, side, CV_32F);
        for (int32_t i = 0; i < side * side; ++i) {
            m.at<float>(i / side, i % side) = k[i] * (128.0f / 32768.0f);
        }
        kernelMats.push_back(m);
    }
    std::vector<cv::Mat> planes(filters);
    cv::Mat floats;
    for (auto _ : state) {
        source.convertTo(floats, CV_32F);
        for (int32_t f = 0; f < filters; ++f) {
            cv::filter2D(floats, planes[f], CV_32F, kernelMats[f], cv::Point(-1, -1), 0.0,
                         cv::BORDER_REPLICATE);
        }
        benchmark::DoNotOptimize(planes.back().data);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int32_t side : {3, 7, 15}) {
        for (int32_t filters : {8, 1}) {
            const std::string shape =
                "/side:" + std::to_string(side) + "/filters:" + std::to_string(filters);
            const std::string peer = "filter2D" + shape;
            benchmark::RegisterBenchmark(peer.c_str(), openCv, side, filters)
                ->Unit(benchmark::kMillisecond)
                ->MeasureProcessCPUTime()
                ->UseRealTime();
            for (bool integerPath : {false, true}) {
                const std::string ours =
                    std::string(integerPath ? "qzqavconv_int" : "qzqavconv_float") + shape;
                benchmark::RegisterBenchmark(ours.c_str(), library, side, filters, integerPath)
                    ->Unit(benchmark::kMillisecond)
                    ->MeasureProcessCPUTime()
                    ->UseRealTime();
                pairs.emplace_back(ours, peer);
            }
        }
    }
    vrk::bench::RatioReporter reporter("qzqavconv beside filter2D", pairs);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
