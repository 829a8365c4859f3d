// The whole road, warm, on the simulated board: examples/acquire's custom
// sequence (128 lines of the linear probe, 40 mm deep, 127 frames/s), each
// frame's lines scan-converted with wensa into a 512 x 534 image and that
// image enhanced by kelda with the sample Std set (examples/filter/std.txt).
// The peer is the acquisition alone: the same sequence, its frames only
// counted. One iteration is 200 frames after 20 of warm-up (the engine's
// start, the pools' threads, the buffers kept between restores).
//
// The callback copies each frame into a small ring and returns; one road
// thread takes the frames in order, converts and enhances them. A frame
// that finds the ring full is dropped, so the road's rate is the frames it
// finished over the time from the first frame's arrival to the last one's
// end. Times are per frame: the road keeps up when its time per frame is
// the acquisition's (a ratio of 1). Per stage: the milliseconds a frame
// spends in scan conversion and in enhancement, medians.
#include <benchmark/benchmark.h>
#include <kelda/kelda.h>
#include <ravo/ravo.h>
#include <vrk_utils/FrameNumber.h>
#include <wensa/wensa.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CustomSequence.h"
#include "LineData.h"
#include "RatioReporter.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLines = 128;
constexpr int kDepth = 40000;  // microns
constexpr int kCineMegabytes = 64;
constexpr int kSamplingFrequency = vrk::example::kSequenceSamplingFrequency;
constexpr int kImageWidth = 512;
// The linear probe of examples/settings/probes.xml (code 1).
constexpr int kElements = 128;
constexpr int kPitch = 300;
constexpr int kWarmFrames = 20;
constexpr int kTimedFrames = 200;
// Frames the road may fall behind before one is dropped.
constexpr size_t kRingFrames = 4;

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    return values[(values.size() - 1) / 2];
}

// Frames handed from the callback thread to the road thread.
struct FrameRing {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::pair<std::vector<unsigned char>, Clock::time_point>> frames;
    std::vector<std::vector<unsigned char>> spare;
    bool counting = false;  // the road thread wants frames
    bool stopped = false;
    int frameSize = 0;
    int received = 0;
    int dropped = 0;
    std::vector<Clock::time_point> arrivals;
};

bool onFrame(void* user, unsigned char* frame, int) {
    if (frame == nullptr) {
        return true;
    }
    const Clock::time_point now = Clock::now();
    auto* ring = static_cast<FrameRing*>(user);
    std::lock_guard lock(ring->mutex);
    if (!ring->counting) {
        return true;
    }
    ++ring->received;
    ring->arrivals.push_back(now);
    if (ring->frames.size() >= kRingFrames) {
        ++ring->dropped;
        return true;
    }
    std::vector<unsigned char> copy;
    if (!ring->spare.empty()) {
        copy = std::move(ring->spare.back());
        ring->spare.pop_back();
    }
    copy.assign(frame, frame + ring->frameSize);
    ring->frames.emplace_back(std::move(copy), now);
    ring->arrived.notify_one();
    return true;
}

// The scanner with examples/acquire's sequence, the converter for its
// frames and the filter, set up once for the process.
struct Road {
    ravo scanner;
    wensa converter;
    kelda filter;
    FrameRing ring;
    int lineBytes = 0;
    int samplesPerLine = 0;
    int imageHeight = 0;
    bool ready = false;
    std::string failure;

    Road() {
        setenv("VRK_SIMULATED_BOARD", "3", 0);
        if (!scanner.init(ROAD_SETTINGS_DIR, 3, 3, 0, 1, 1, 0, kCineMegabytes) ||
            !scanner.activateProbeConnector(0)) {
            failure = "the simulated scanner could not be initialised";
            return;
        }
        if (scanner.getProbeCode(0) != 1) {
            failure = "connector 0 does not hold the linear probe";
            return;
        }
        TGC_CURVE tgc{40, 70, 100, 50};
        scanner.clearTGCs();
        if (!scanner.addTGC(&tgc, kDepth) ||
            !vrk::example::describeSequence(scanner, kLines, kDepth, scanner.getProbeCenterFreq(),
                                            &lineBytes)) {
            failure = "the sequence could not be described";
            return;
        }
        ring.frameSize = scanner.endSequence();
        if (ring.frameSize < 0) {
            failure = "the sequence could not be loaded";
            return;
        }
        samplesPerLine = lineBytes / vrk::example::sampleBytes(vrk::example::kSequenceFormat);
        if (!initConverter()) {
            failure = "the scan converter could not be set up";
            return;
        }
        if (!filter.init(ROAD_PARAMETERS)) {
            failure = "the Std parameter file could not be read";
            return;
        }
        scanner.setCallback(onFrame, &ring);
        ready = true;
    }

    ~Road() { scanner.shutdown(); }

    // examples/acquire's geometry: square pixels across the array's width.
    bool initConverter() {
        const double depth = samplesPerLine * 1.54e9 / (2.0 * kSamplingFrequency);
        const int pixel =
            static_cast<int>(std::ceil((kElements - 1.0) * kPitch / (kImageWidth - 1)));
        imageHeight = static_cast<int>(depth / pixel) + 1;
        return converter.init(kImageWidth, imageHeight, samplesPerLine, kLines, 0,
                              samplesPerLine - 1, 0, kLines - 1, kSamplingFrequency, kLines, 0, 0,
                              kImageWidth / 2, 0, pixel, pixel, kElements, kPitch, 0, 0, 0);
    }
};

Road& road() {
    static Road r;
    return r;
}

struct RunFigures {
    double seconds = 0.0;  // first arrival to the last frame done
    int finished = 0;
    std::vector<double> convertMs;
    std::vector<double> enhanceMs;
};

// Takes frames until `wanted` are finished or the acquisition has gone on
// long past its time; process == false only counts them.
RunFigures takeFrames(Road& r, int wanted, bool process) {
    RunFigures figures;
    std::vector<unsigned char> image(static_cast<size_t>(kImageWidth) * r.imageHeight);
    std::vector<unsigned char> enhanced(image.size());
    Clock::time_point first{};
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (figures.finished < wanted && Clock::now() < deadline) {
        std::pair<std::vector<unsigned char>, Clock::time_point> frame;
        {
            std::unique_lock lock(r.ring.mutex);
            if (!r.ring.arrived.wait_until(lock, deadline,
                                           [&] { return !r.ring.frames.empty(); })) {
                break;
            }
            frame = std::move(r.ring.frames.front());
            r.ring.frames.pop_front();
        }
        if (figures.finished == 0) {
            first = frame.second;
        }
        if (process) {
            const Clock::time_point start = Clock::now();
            const vrk::example::LineData data = vrk::example::readLineData(
                frame.first.data() + vrk::kFrameTagBytes, kLines, r.lineBytes,
                vrk::example::sampleBytes(vrk::example::kSequenceFormat));

            std::vector<unsigned char> lines = vrk::example::eightBitLines(data);
            r.converter.scanConvert(lines.data(), image.data());
            const Clock::time_point converted = Clock::now();
            r.filter.apply(image.data(), enhanced.data(), kImageWidth, r.imageHeight, 0, true);
            const Clock::time_point done = Clock::now();
            figures.convertMs.push_back(
                std::chrono::duration<double, std::milli>(converted - start).count());
            figures.enhanceMs.push_back(
                std::chrono::duration<double, std::milli>(done - converted).count());
            benchmark::DoNotOptimize(enhanced.data());
        }
        ++figures.finished;
        figures.seconds = std::chrono::duration<double>(Clock::now() - first).count();
        std::lock_guard lock(r.ring.mutex);
        r.ring.spare.push_back(std::move(frame.first));
    }
    return figures;
}

void runRoad(benchmark::State& state, bool process) {
    Road& r = road();
    if (!r.ready) {
        state.SkipWithError(r.failure.c_str());
        return;
    }
    for (auto _ : state) {
        {
            std::lock_guard lock(r.ring.mutex);
            r.ring.frames.clear();
            r.ring.counting = true;
            r.ring.received = 0;
            r.ring.dropped = 0;
            r.ring.arrivals.clear();
        }
        if (!r.scanner.runImage(false)) {
            state.SkipWithError("runImage failed");
            break;
        }
        takeFrames(r, kWarmFrames, process);
        int droppedBefore = 0;
        {
            std::lock_guard lock(r.ring.mutex);
            droppedBefore = r.ring.dropped;
        }
        const RunFigures figures = takeFrames(r, kTimedFrames, process);
        r.scanner.stopImage();
        int dropped = 0;
        double acquired = 0.0;
        {
            std::lock_guard lock(r.ring.mutex);
            r.ring.counting = false;
            dropped = r.ring.dropped - droppedBefore;
            const auto& a = r.ring.arrivals;
            if (a.size() > kWarmFrames + 1) {
                acquired = static_cast<double>(a.size() - kWarmFrames - 1) /
                           std::chrono::duration<double>(a.back() - a[kWarmFrames]).count();
            }
        }
        if (figures.finished < kTimedFrames && dropped == 0) {
            state.SkipWithError("the acquisition stopped delivering frames");
            break;
        }
        state.SetIterationTime(figures.seconds / std::max(figures.finished, 1));
        state.counters["frames/s"] = figures.finished / std::max(figures.seconds, 1e-9);
        state.counters["acquired/s"] = acquired;
        state.counters["sequence/s"] = r.scanner.getFrameRate();
        state.counters["dropped"] = dropped;
        if (process) {
            state.counters["wensa ms"] = median(figures.convertMs);
            state.counters["kelda ms"] = median(figures.enhanceMs);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    const std::string shape = "/lines:128/image:512x534";
    const std::string ours = "road" + shape;
    const std::string peer = "acquisition" + shape;
    for (const auto& [name, process] : {std::pair{peer, false}, std::pair{ours, true}}) {
        benchmark::RegisterBenchmark(name.c_str(), runRoad, process)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->UseManualTime()
            ->MeasureProcessCPUTime();
    }
    vrk::bench::RatioReporter reporter("the road beside the acquisition alone (frames/s)",
                                       {{ours, peer}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
