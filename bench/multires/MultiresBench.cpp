// A 1024 x 1024 float image reduced by 2 (sigma 1: 5 taps) and expanded by 2
// back from 512 x 512, and band limited (sigma 2: 11 taps), each on the
// engine's two band workers, beside OpenCV's pyrDown, pyrUp and GaussianBlur
// (same taps count, replicated border) on the same image with two threads.
// The soft convolution of the same image as unsigned 16-bit (half width 2:
// 5 x 5, and 3: 7 x 7) runs on the caller's thread, beside GaussianBlur of the
// same sigma and size with one thread; so does the cubic resampling of an
// 8-bit image enlarged from 512 x 512 to 1024 x 1024 and shrunk back, beside
// resize with INTER_CUBIC. The filters differ in their weights, not in their
// work per sample. Reported: OpenCV's time over the engine's, elapsed (the
// goal) and the processor time of all threads (the work done), medians of
// the repetitions (above 1: the engine is faster). band_operation_fixed_cost
// times a band operation on a 2 x 2 image: the part of each one's time that
// is not filtering.
#include <benchmark/benchmark.h>
#include <qzrestore/qzrestore.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "RatioReporter.h"
#include "WallClockBench.h"

namespace {

constexpr int32_t kSide = 1024;
constexpr int32_t kHalf = kSide / 2;

const std::vector<float>& image(int32_t side) {
    static std::map<int32_t, std::vector<float>> bySide;
    std::vector<float>& samples = bySide[side];
    if (samples.empty()) {
        std::mt19937 random(side);
        std::uniform_real_distribution<float> value(0.0f, 4000.0f);
        samples.resize(static_cast<size_t>(side) * side);
        for (float& v : samples) {
            v = value(random);
        }
    }
    return samples;
}

const std::vector<uint16_t>& words() {
    static const std::vector<uint16_t> samples(image(kSide).begin(), image(kSide).end());
    return samples;
}

cv::Mat matOf(const std::vector<float>& v, int32_t side) {
    return cv::Mat(side, side, CV_32F, const_cast<float*>(v.data()));
}

void engineReduce(benchmark::State& state) {
    std::vector<float> dst(static_cast<size_t>(kHalf) * kHalf);
    for (auto _ : state) {
        if (QZ_ResampleDownX23(image(kSide).data(), dst.data(), kSide, kSide, kHalf, kHalf,
                               QZ_IM_EL_FLT, 2, 1.0f) != 0) {
            state.SkipWithError("QZ_ResampleDownX23 failed");
            break;
        }
        benchmark::DoNotOptimize(dst.data());
    }
}

void openCvReduce(benchmark::State& state) {
    cv::setNumThreads(2);
    const cv::Mat src = matOf(image(kSide), kSide);
    cv::Mat dst;
    for (auto _ : state) {
        cv::pyrDown(src, dst, cv::Size(kHalf, kHalf), cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(dst.data);
    }
}

void engineExpand(benchmark::State& state) {
    std::vector<float> dst(static_cast<size_t>(kSide) * kSide);
    for (auto _ : state) {
        if (QZ_ResampleUpX23(image(kHalf).data(), dst.data(), kHalf, kHalf, kSide, kSide,
                             QZ_IM_EL_FLT, 2, 0.0625f, 0.0f) != 0) {
            state.SkipWithError("QZ_ResampleUpX23 failed");
            break;
        }
        benchmark::DoNotOptimize(dst.data());
    }
}

void openCvExpand(benchmark::State& state) {
    cv::setNumThreads(2);
    const cv::Mat src = matOf(image(kHalf), kHalf);
    cv::Mat dst;
    for (auto _ : state) {
        cv::pyrUp(src, dst, cv::Size(kSide, kSide), cv::BORDER_DEFAULT);
        benchmark::DoNotOptimize(dst.data);
    }
}

void engineLimitBand(benchmark::State& state) {
    std::vector<float> dst(static_cast<size_t>(kSide) * kSide);
    for (auto _ : state) {
        if (QZ_FiltLimitBand(image(kSide).data(), kSide, kSide, QZ_IM_EL_FLT, dst.data(), 2.0f) !=
            0) {
            state.SkipWithError("QZ_FiltLimitBand failed");
            break;
        }
        benchmark::DoNotOptimize(dst.data());
    }
}

void openCvLimitBand(benchmark::State& state) {
    cv::setNumThreads(2);
    const cv::Mat src = matOf(image(kSide), kSide);
    cv::Mat dst;
    for (auto _ : state) {
        cv::GaussianBlur(src, dst, cv::Size(11, 11), 2.0, 2.0, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(dst.data);
    }
}

void engineSoft(benchmark::State& state, int32_t h) {
    std::vector<uint16_t> dst(words().size());
    for (auto _ : state) {
        if (QZ_GaussFilter(words().data(), dst.data(), QZ_IM_EL_US, kSide, kSide, h) != 0) {
            state.SkipWithError("QZ_GaussFilter failed");
            break;
        }
        benchmark::DoNotOptimize(dst.data());
    }
}

void openCvSoft(benchmark::State& state, int32_t h) {
    cv::setNumThreads(1);
    const cv::Mat src(kSide, kSide, CV_16U, const_cast<uint16_t*>(words().data()));
    const double sigma = 0.5 * h * std::sqrt(0.5 / std::log(2.0));
    cv::Mat dst;
    for (auto _ : state) {
        cv::GaussianBlur(src, dst, cv::Size(2 * h + 1, 2 * h + 1), sigma, sigma,
                         cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(dst.data);
    }
}

const std::vector<uint8_t>& bytes(int32_t side) {
    static std::map<int32_t, std::vector<uint8_t>> bySide;
    std::vector<uint8_t>& samples = bySide[side];
    if (samples.empty()) {
        for (float v : image(side)) {
            samples.push_back(static_cast<uint8_t>(v / 16.0f));
        }
    }
    return samples;
}

// Cubic resampling of an 8-bit image by 2 (enlarging from, or shrinking to,
// half the side), on the caller's thread.
void engineCubic(benchmark::State& state, int32_t from, int32_t to) {
    std::vector<uint8_t> dst(static_cast<size_t>(to) * to);
    for (auto _ : state) {
        if (QZ_ResampleCubic(bytes(from).data(), from, from, 0, 0, from, from, dst.data(), to, to,
                             0, 0, to, to, QZ_IM_EL_UC) != 0) {
            state.SkipWithError("QZ_ResampleCubic failed");
            break;
        }
        benchmark::DoNotOptimize(dst.data());
    }
}

void openCvCubic(benchmark::State& state, int32_t from, int32_t to) {
    cv::setNumThreads(1);
    const cv::Mat src(from, from, CV_8U, const_cast<uint8_t*>(bytes(from).data()));
    cv::Mat dst;
    for (auto _ : state) {
        cv::resize(src, dst, cv::Size(to, to), 0.0, 0.0, cv::INTER_CUBIC);
        benchmark::DoNotOptimize(dst.data);
    }
}

// The fixed cost that every band operation carries: handing a share to a
// helper of the process's worker pool and settling it, with two rows to
// compute.
void bandOperationFixedCost(benchmark::State& state) {
    const std::vector<float> src(4, 1.0f);
    std::vector<float> dst(4);
    for (auto _ : state) {
        QZ_FiltResample(src.data(), 2, 2, QZ_IM_EL_FLT, dst.data(), 2, 2);
        benchmark::DoNotOptimize(dst.data());
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    std::vector<std::pair<std::string, std::string>> pairs = {
        {"reduce_by_2", "pyrDown"},
        {"expand_by_2", "pyrUp"},
        {"limit_band_sigma2", "GaussianBlur_11x11"}};
    vrk::bench::addWallClock("band_operation_fixed_cost", bandOperationFixedCost);
    vrk::bench::addWallClock("reduce_by_2", engineReduce);
    vrk::bench::addWallClock("pyrDown", openCvReduce);
    vrk::bench::addWallClock("expand_by_2", engineExpand);
    vrk::bench::addWallClock("pyrUp", openCvExpand);
    vrk::bench::addWallClock("limit_band_sigma2", engineLimitBand);
    vrk::bench::addWallClock("GaussianBlur_11x11", openCvLimitBand);
    for (int32_t h : {2, 3}) {
        const std::string ours = "soft_convolution_h" + std::to_string(h);
        const std::string side = std::to_string(2 * h + 1);
        const std::string peer = "GaussianBlur_16U_" + side + "x" + side;
        benchmark::RegisterBenchmark(ours.c_str(), engineSoft, h)
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime()
            ->UseRealTime();
        benchmark::RegisterBenchmark(peer.c_str(), openCvSoft, h)
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime()
            ->UseRealTime();
        pairs.emplace_back(ours, peer);
    }
    for (const auto& [from, to] : {std::pair{kHalf, kSide}, std::pair{kSide, kHalf}}) {
        const std::string way = from < to ? "up" : "down";
        const std::string ours = "cubic_resample_8U_" + way + "_by_2";
        const std::string peer = "resize_INTER_CUBIC_8U_" + way + "_by_2";
        benchmark::RegisterBenchmark(ours.c_str(), engineCubic, from, to)
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime()
            ->UseRealTime();
        benchmark::RegisterBenchmark(peer.c_str(), openCvCubic, from, to)
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime()
            ->UseRealTime();
        pairs.emplace_back(ours, peer);
    }
    vrk::bench::RatioReporter reporter("qzrestore beside OpenCV", pairs);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
