// Scan conversion of 128 lines x 1024 samples into 640x480 and 1024x768
// images for the linear, curved and sector geometries, beside OpenCV's
// bilinear remap on the same maps (fixed-point and float maps, one thread)
// and memcpy of the output size. Reports ns per output pixel and, at the
// end, the ratios.
#include <benchmark/benchmark.h>
#include <vrk_utils/ProcessorFeatures.h>
#include <wensa/wensa.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "ConversionKernels.h"
#include "ConversionPlan.h"
#include "LookupTableBuilder.h"
#include "PlanKernels.h"
#include "RatioReporter.h"
#include "SampleScanGeometries.h"
#include "ScanParameters.h"
#include "WeightTable.h"

namespace {

using namespace vrk::scanconv;

// Each output size is registered for every sample geometry and every runner, plus one memcpy run
// per size; ratioPairs walks the same list, so the names it builds match the registered ones.
const int kSizes[][2] = {{640, 480}, {1024, 768}};

// The vector holds the 21 geometry arguments in the order wensa::init takes them (benchWensa
// passes the same vector to init), so both paths convert the same geometry.
ScanParameters parametersOf(const std::vector<int>& a) {
    return makeScanParameters(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10],
                              a[11], a[12], a[13], a[14], a[15], a[16], a[17], a[18], a[19], a[20]);
}

// The maps remap needs for the same work: every pixel with a table entry
// samples (line + line fraction / 16, sample + sample fraction / 16); the
// others map outside the frame and, with a transparent border, keep their
// value as the converter leaves them.
void mapsFromTable(const ScanParameters& p, const std::vector<uint32_t>& table, cv::Mat& mapX,
                   cv::Mat& mapY) {
    // Both maps start at -1, outside the frame, so a pixel the table never names keeps the
    // output's prior value under the transparent border.
    mapX = cv::Mat(p.outputHeight, p.outputWidth, CV_32FC1, cv::Scalar(-1.0f));
    mapY = cv::Mat(p.outputHeight, p.outputWidth, CV_32FC1, cv::Scalar(-1.0f));
    // The table lists entries grouped by input word from the last word down: `word` starts at the
    // last one and steps down after each entry carrying kEndMark.
    int64_t word = p.inputWordCount() - 1;
    for (uint32_t e : table) {
        // Only entries whose weight index is at or past kFirstPixelWeightIndex name an output
        // pixel; the others still count toward the end marks below.
        if ((e & kWeightIndexMask) >= kFirstPixelWeightIndex) {
            const int64_t byte = 4 * word + (e >> kLaneShift);
            const int pixel = static_cast<int>((e >> kPixelShift) & kPixelMask);
            // `pixel` is a flat index, row times width plus column, which at<float>(int) accepts
            // on these continuous single-row-major mats; the low four bits hold the sample
            // fraction in sixteenths.
            mapX.at<float>(pixel) =
                static_cast<float>(byte % p.samplesPerLine) + static_cast<float>(e & 15) / 16.0f;
            // Bits 4 to 7 hold the line fraction, so e = 0x38 adds 3/16 of a line and 8/16 of a
            // sample.
            mapY.at<float>(pixel) = static_cast<float>(byte / p.samplesPerLine) +
                                    static_cast<float>((e >> 4) & 15) / 16.0f;
        }
        if (e & kEndMark)
            --word;
    }
}

// a[0] and a[1] are the output width and height, so this is the pixel count of the image wensa
// writes.
double pixelsOf(const std::vector<int>& a) {
    return static_cast<double>(a[0]) * a[1];
}

void setPixelCounter(benchmark::State& state, double pixels) {
    // Seconds per pixel, shown with its SI prefix.
    state.counters["per_pixel"] = benchmark::Counter(
        pixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The image is zeroed once; pixels outside the scan stay zero across iterations, and DoNotOptimize
// with ClobberMemory keeps each conversion's writes from being dropped.
void benchWensa(benchmark::State& state, const SampleGeometry* g, int width, int height) {
    const std::vector<int> a = g->arguments(width, height);
    wensa converter;
    if (!converter.init(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11],
                        a[12], a[13], a[14], a[15], a[16], a[17], a[18], a[19], a[20])) {
        state.SkipWithError("init failed");
        return;
    }
    std::vector<uint8_t> frame = sampleFrame();
    std::vector<uint8_t> image(static_cast<size_t>(width) * height, 0);
    for (auto _ : state) {
        converter.scanConvert(frame.data(), image.data());
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    }
    setPixelCounter(state, pixelsOf(a));
}

// Runs the scalar kernel straight on the lookup table, without wensa's setup, so its time is the
// conversion alone.
void benchScalar(benchmark::State& state, const SampleGeometry* g, int width, int height) {
    const ScanParameters p = parametersOf(g->arguments(width, height));
    std::vector<uint32_t> table;
    if (!buildLookupTable(p, table)) {
        state.SkipWithError("table build failed");
        return;
    }
    WeightTable weights;
    buildWeightTable(&weights, false);
    std::vector<uint8_t> frame = sampleFrame();
    std::vector<uint8_t> image(static_cast<size_t>(width) * height, 0);
    const ConversionJob job{table.data(), table.size(), kSampleSamples, kSampleLines,
                            frame.data(), image.data(), &weights};
    for (auto _ : state) {
        convertFrameScalar(job);
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    }
    setPixelCounter(state, static_cast<double>(width) * height);
}

// `kernel` is the SSE2 or AVX2 plan kernel; the plan is built from the same table for the sample
// frame's size and the output's pixel count, and linePairs is the kernel's scratch area, sized
// from the frame.
void benchPlanKernel(benchmark::State& state, const SampleGeometry* g, int width, int height,
                     PlanKernel kernel) {
    const ScanParameters p = parametersOf(g->arguments(width, height));
    std::vector<uint32_t> table;
    ConversionPlan plan;
    if (!buildLookupTable(p, table) ||
        !buildConversionPlan(table, kSampleSamples, kSampleLines, int64_t{width} * height, plan)) {
        state.SkipWithError("table build failed");
        return;
    }
    WeightTable weights;
    buildWeightTable(&weights, false);
    std::vector<uint8_t> frame = sampleFrame();
    std::vector<uint8_t> image(static_cast<size_t>(width) * height, 0);
    std::vector<uint8_t> linePairs(
        static_cast<size_t>(linePairBytes(kSampleSamples, kSampleLines)));
    const PlanJob job{&plan,        kSampleSamples, kSampleLines,    frame.data(),
                      image.data(), &weights,       linePairs.data()};
    for (auto _ : state) {
        kernel(job);
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    }
    setPixelCounter(state, static_cast<double>(width) * height);
}

void benchRemap(benchmark::State& state, const SampleGeometry* g, int width, int height,
                bool fixedPoint) {
    // One OpenCV thread, so remap is timed on a single core like the converter.
    cv::setNumThreads(1);
    const ScanParameters p = parametersOf(g->arguments(width, height));
    std::vector<uint32_t> table;
    if (!buildLookupTable(p, table)) {
        state.SkipWithError("table build failed");
        return;
    }
    cv::Mat mapX, mapY;
    mapsFromTable(p, table, mapX, mapY);
    cv::Mat map1 = mapX, map2 = mapY;
    if (fixedPoint)
        cv::convertMaps(mapX, mapY, map1, map2, CV_16SC2);
    std::vector<uint8_t> frameBytes = sampleFrame();
    // The Mat wraps the sample bytes without copying them: one row per line, one column per
    // sample, matching the map coordinates.
    const cv::Mat frame(kSampleLines, kSampleSamples, CV_8UC1, frameBytes.data());
    // Starting from zero matches the converter's image, so the transparent border leaves the
    // outside pixels equal in both.
    cv::Mat image(height, width, CV_8UC1, cv::Scalar(0));
    for (auto _ : state) {
        cv::remap(frame, image, map1, map2, cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
        benchmark::DoNotOptimize(image.data);
        benchmark::ClobberMemory();
    }
    setPixelCounter(state, static_cast<double>(width) * height);

    // Same work: remap's image differs from the converter's only by rounding.
    WeightTable weights;
    buildWeightTable(&weights, false);
    std::vector<uint8_t> ours(static_cast<size_t>(width) * height, 0);
    // Converted once after timing, with the same table and frame; max_diff is the largest
    // per-pixel gap between the two images.
    convertFrameScalar({table.data(), table.size(), kSampleSamples, kSampleLines, frameBytes.data(),
                        ours.data(), &weights});
    int largest = 0;
    for (size_t i = 0; i < ours.size(); ++i)
        largest = std::max(largest, std::abs(ours[i] - image.data[i]));
    state.counters["max_diff"] = largest;
}

// An 8-bit image has one byte a pixel, so copying `bytes` bytes is the same count the converters'
// per-pixel figure is taken over.
void benchMemcpy(benchmark::State& state, int width, int height) {
    const size_t bytes = static_cast<size_t>(width) * height;
    std::vector<uint8_t> source(bytes, 1), destination(bytes, 0);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), bytes);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    setPixelCounter(state, static_cast<double>(bytes));
}

std::string sizeName(int width, int height) {
    std::string name = std::to_string(width);
    name += 'x';
    name += std::to_string(height);
    return name;
}

// "<what>/<geometry>/<size>"
std::string runName(const char* what, const char* geometry, const std::string& size) {
    std::string name = what;
    name += '/';
    name += geometry;
    name += '/';
    name += size;
    return name;
}

// Runs are registered before benchmark::Initialize parses the flags; the AVX2 kernel is registered
// only on a processor that has it, so no run fails on older machines.
void registerAll() {
    for (const auto& size : kSizes) {
        const int w = size[0];
        const int h = size[1];
        const std::string s = sizeName(w, h);
        for (const SampleGeometry& g : kSampleGeometries) {
            benchmark::RegisterBenchmark(runName("wensa", g.name, s).c_str(), benchWensa, &g, w, h);
            benchmark::RegisterBenchmark(runName("scalar", g.name, s).c_str(), benchScalar, &g, w,
                                         h);
            benchmark::RegisterBenchmark(runName("sse2", g.name, s).c_str(), benchPlanKernel, &g, w,
                                         h, &convertPlanSse2);
            if (vrk::processorHasAvx2()) {
                benchmark::RegisterBenchmark(runName("avx2", g.name, s).c_str(), benchPlanKernel,
                                             &g, w, h, &convertPlanAvx2);
            }
            benchmark::RegisterBenchmark(runName("remap_fixed", g.name, s).c_str(), benchRemap, &g,
                                         w, h, true);
            benchmark::RegisterBenchmark(runName("remap_float", g.name, s).c_str(), benchRemap, &g,
                                         w, h, false);
        }
        // The memcpy run depends only on the size, so it is registered once per size outside the
        // geometry loop.
        benchmark::RegisterBenchmark(runName("memcpy", "output", s).c_str(), benchMemcpy, w, h);
    }
}

// wensa beside OpenCV's remap with fixed-point (remap_fixed) and float maps
// (remap_float), and beside a copy of the output (memcpy, the floor).
std::vector<std::pair<std::string, std::string>> ratioPairs() {
    // Pairs name (ours, peer) by exact run name; a peer with no run of that name leaves its ratio
    // unreported, which is why the AVX2 runs never appear here.
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& size : kSizes) {
        const std::string s = sizeName(size[0], size[1]);
        for (const SampleGeometry& g : kSampleGeometries) {
            const std::string ours = runName("wensa", g.name, s);
            pairs.emplace_back(ours, runName("remap_fixed", g.name, s));
            pairs.emplace_back(ours, runName("remap_float", g.name, s));
            // Every geometry shares one memcpy run per size as its floor.
            pairs.emplace_back(ours, runName("memcpy", "output", s));
        }
    }
    return pairs;
}

}  // namespace

int main(int argc, char** argv) {
    // Registration has to come first so that Initialize's filter flags see every run.
    registerAll();
    benchmark::Initialize(&argc, argv);
    vrk::bench::RatioReporter reporter("wensa beside remap and memcpy, one thread", ratioPairs());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
