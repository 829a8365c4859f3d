// A 1024 x 1024 float image reduced by 2 (sigma 1: 5 taps) and expanded by 2
// back from 512 x 512, and band limited (sigma 2: 11 taps), each on the
// engine's two threads, beside OpenCV's pyrDown, pyrUp and GaussianBlur (same
// taps count, replicated border) on the same image with two threads. The soft
// convolution of the same image as unsigned 16-bit (half width 2: 5 x 5, and
// 3: 7 x 7) runs on the caller's thread, beside GaussianBlur of the same
// sigma and size with one thread. The filters differ in their weights, not in
// their work per sample. Reported: OpenCV's time over the engine's, elapsed
// (the goal; on a busy machine freshly started workers wait for processors)
// and the processor time of all threads (the work done), the fastest
// repetition of each with --benchmark_repetitions (above 1: the engine is
// faster). two_workers_start_join times the start and join of two idle
// threads, the part of each band operation's time that is not filtering.
#include <benchmark/benchmark.h>
#include <qzrestore/qzrestore.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <thread>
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

// The fixed cost that every band operation carries: starting and joining its
// two workers, with nothing to do.
void twoWorkersStartAndJoin(benchmark::State& state) {
    for (auto _ : state) {
        std::thread first([] {});
        std::thread second([] {});
        first.join();
        second.join();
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
    vrk::bench::addWallClock("two_workers_start_join", twoWorkersStartAndJoin);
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
    vrk::bench::RatioReporter reporter("qzrestore beside OpenCV", pairs);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
