// Acquires B-mode-like frames with a custom sequence: initialises the system,
// selects the probe on connector 0, describes one line per element, runs for
// a number of frames, reports what arrived and how fast, and shuts down. It
// writes the last frame twice into the output folder (the build folder
// unless given): its line data as they came, "acquire-lines.pgm" (one column
// per line, depth down), and scan-converted in the probe's geometry,
// "acquire-image.png".
//
//   acquire [settings-directory] [frames] [output-folder]
//
// Without a board in the machine it runs on the simulated board of the third
// generation (VRK_SIMULATED_BOARD=3 unless the environment says otherwise;
// VRK_SIMULATED_BOARD=2 runs it on the second).
#include <ravo/ravo.h>
#include <vrk_utils/FrameNumber.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "CustomSequence.h"
#include "ExampleArguments.h"
#include "GrayImageFiles.h"
#include "LineData.h"
#include "ScanConversion.h"

namespace {

using Clock = std::chrono::steady_clock;

// What the callback thread hands over to the main thread.
struct Reception {
    std::mutex mutex;
    std::condition_variable arrived;
    int wanted = 0;
    int received = 0;
    // Frames the library passed over because the callback was behind: the
    // gaps in the numbers it was handed.
    int passedOver = 0;
    int lastNumber = -1;
    int outOfOrder = 0;
    std::vector<Clock::time_point> arrivals;
    std::vector<int> numbers;
    std::vector<unsigned char> lastFrame;
    int frameSize = 0;
};

using vrk::example::describeSequence;
constexpr ravoDataFormat kFormat = vrk::example::kSequenceFormat;
constexpr int kSamplingFrequency = vrk::example::kSequenceSamplingFrequency;
constexpr int kImageWidth = 512;

bool onFrame(void* user, unsigned char* frame, int frameNumber) {
    auto* reception = static_cast<Reception*>(user);
    const Clock::time_point now = Clock::now();
    if (frame == nullptr) {
        return true;  // a trigger notification; this program sets none up
    }
    std::lock_guard lock(reception->mutex);
    if (reception->lastNumber >= 0) {
        const int step = vrk::frameNumberDistance(reception->lastNumber, frameNumber);
        if (step == 0) {
            ++reception->outOfOrder;
        } else {
            reception->passedOver += step - 1;
        }
    }
    reception->lastNumber = frameNumber;
    ++reception->received;
    reception->arrivals.push_back(now);
    reception->numbers.push_back(frameNumber);
    // The frame stays in the cine ring only until the board laps it.
    reception->lastFrame.assign(frame, frame + reception->frameSize);
    if (reception->received >= reception->wanted) {
        reception->arrived.notify_one();
    }
    return true;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const size_t index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

// Writes the last frame's lines as they came and scan-converted in the
// geometry of the probe on connector 0.
bool writeLastFrame(ravo& scanner, const std::string& folder,
                    const std::vector<unsigned char>& frame, int lines, int lineBytes) {
    const vrk::example::LineData data = vrk::example::readLineData(
        frame.data() + vrk::kFrameTagBytes, lines, lineBytes, vrk::example::sampleBytes(kFormat));
    const std::string linesPath = folder + "acquire-lines.pgm";
    if (!vrk::example::writeLinePgm(linesPath, data)) {
        std::fprintf(stderr, "acquire: %s could not be written\n", linesPath.c_str());
        return false;
    }
    std::printf("line data: %s (%d lines of %d samples of %d bytes)\n", linesPath.c_str(),
                data.lines, data.samplesPerLine, vrk::example::sampleBytes(kFormat));

    vrk::example::ProbeGeometry probe;
    if (!vrk::example::probeGeometry(scanner.getProbeCode(0), probe)) {
        std::fprintf(stderr, "acquire: no geometry known for probe code %d, no image\n",
                     scanner.getProbeCode(0));
        return false;
    }
    const std::string imagePath = folder + "acquire-image.png";
    vrk::example::GrayImage image;
    std::string error;
    if (!vrk::example::scanConvert(probe, data, kSamplingFrequency, kImageWidth, image)) {
        std::fprintf(stderr, "acquire: the last frame could not be scan-converted\n");
        return false;
    }
    if (!vrk::example::writeGrayPng(imagePath, image, error)) {
        std::fprintf(stderr, "acquire: %s could not be written: %s\n", imagePath.c_str(),
                     error.c_str());
        return false;
    }
    std::printf("scan-converted: %s (%d x %d)\n", imagePath.c_str(), image.width, image.height);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kUsage = "acquire [settings-folder] [frames (2 or more)] [output-folder]";
    if (vrk::example::asksForHelp(argc, argv)) {
        return vrk::example::usage(kUsage);
    }
    if (argc > 4) {
        return vrk::example::usage(kUsage, "acquire: too many arguments");
    }
    const std::string settings = argc > 1 ? argv[1] : ACQUIRE_SETTINGS_DIR;
    int frames = 200;
    if (argc > 2 && !vrk::example::parseCount(argv[2], 2, 1'000'000, frames)) {
        const std::string reason =
            std::string(
                "acquire: the frame count must be a whole number from 2 to 1000000, not \"") +
            argv[2] + "\"";
        return vrk::example::usage(kUsage, reason.c_str());
    }
    std::string folder = argc > 3 ? argv[3] : ACQUIRE_OUTPUT_DIR;
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }
    for (const std::string& needed : {settings, folder}) {
        std::error_code ignored;
        if (!std::filesystem::is_directory(needed, ignored)) {
            std::fprintf(stderr, "acquire: %s: no such folder\n", needed.c_str());
            return 1;
        }
    }
    const int generation = vrk::example::boardGeneration();

    constexpr int kLines = 128;
    constexpr int kDepth = 40000;  // microns
    constexpr int kCineMegabytes = 64;

    ravo scanner;
    // PCI interface 3, the board's generation, 64 channels, DDR memory.
    if (!scanner.init(settings.c_str(), 3, generation, 0, 1, 1, 0, kCineMegabytes)) {
        // init has said why in its own line.
        return 1;
    }
    char probeName[80];
    if (!scanner.activateProbeConnector(0) ||
        !scanner.getProbeName(0, probeName, sizeof probeName)) {
        scanner.shutdown();
        return 1;
    }
    std::printf("probe on connector 0: %s, %d elements, %.1f MHz\n", probeName,
                scanner.getProbeNumElements(), scanner.getProbeCenterFreq() / 1e6);

    TGC_CURVE tgc{40, 70, 100, 50};
    scanner.clearTGCs();
    int lineBytes = 0;
    if (!scanner.addTGC(&tgc, kDepth) ||
        !describeSequence(scanner, kLines, kDepth, scanner.getProbeCenterFreq(), &lineBytes)) {
        scanner.shutdown();
        return 1;
    }
    const int frameSize = scanner.endSequence();
    if (frameSize < 0) {
        scanner.shutdown();
        return 1;
    }
    std::printf(
        "sequence: %d lines of %d bytes, frames of %d bytes, %d frames of cine, %.1f frames/s\n",
        kLines, lineBytes, frameSize, scanner.getMaxFrameCount(), scanner.getFrameRate());

    Reception reception;
    reception.wanted = frames;
    reception.frameSize = frameSize;
    reception.arrivals.reserve(static_cast<size_t>(frames) + 16);
    scanner.setCallback(onFrame, &reception);

    const Clock::time_point start = Clock::now();
    if (!scanner.runImage(false)) {
        scanner.shutdown();
        return 1;
    }
    const double expectedSeconds = frames / std::max(scanner.getFrameRate(), 1.0);
    const auto deadline = start + std::chrono::duration<double>(3.0 * expectedSeconds + 5.0);
    {
        std::unique_lock lock(reception.mutex);
        reception.arrived.wait_until(lock, deadline,
                                     [&] { return reception.received >= reception.wanted; });
    }
    scanner.stopImage();
    // No callback runs once stopImage has returned.
    const int collected = scanner.getCollectedFrameCount();

    // A callback that keeps up is handed every frame; one that falls behind
    // (a machine busy with other work) gets the newest, and the frames
    // passed over are reported but do not make the run incomplete.
    bool good = reception.received >= frames && reception.outOfOrder == 0;
    // The collected count leaves out the ring's first frame.
    std::printf(
        "frames received: %d (first number %d, last %d), passed over: %d, repeated: %d, in cine "
        "after the first: %d\n",
        reception.received, reception.numbers.empty() ? -1 : reception.numbers.front(),
        reception.lastNumber, reception.passedOver, reception.outOfOrder, collected);

    if (reception.arrivals.size() >= 2) {
        const double seconds =
            std::chrono::duration<double>(reception.arrivals.back() - reception.arrivals.front())
                .count();
        const double measuredRate = static_cast<double>(reception.arrivals.size() - 1) / seconds;
        // The callback's delay behind the frame cadence: each arrival
        // against the time it was due at the measured rate, counted from
        // the earliest arrival, so that the most punctual frame counts 0.
        const double period = seconds / static_cast<double>(reception.arrivals.size() - 1);
        std::vector<double> offsets;
        const Clock::time_point first = reception.arrivals.front();
        for (size_t i = 0; i < reception.arrivals.size(); ++i) {
            const double due = static_cast<double>(i) * period;
            offsets.push_back(std::chrono::duration<double>(reception.arrivals[i] - first).count() -
                              due);
        }
        const double earliest = *std::min_element(offsets.begin(), offsets.end());
        for (double& offset : offsets) {
            offset = (offset - earliest) * 1e3;
        }
        // The measured rate follows the machine's load: it is reported, and
        // only missing or repeated frames make the run incomplete.
        std::printf("frame rate: %.1f frames/s measured, %.1f frames/s of the sequence\n",
                    measuredRate, scanner.getFrameRate());
        std::printf("callback latency behind the frame cadence: p50 %.3f ms, p99 %.3f ms\n",
                    percentile(offsets, 0.50), percentile(offsets, 0.99));
    }

    if (!reception.lastFrame.empty()) {
        std::printf("last frame: number %d\n", reception.lastNumber);
        good = writeLastFrame(scanner, folder, reception.lastFrame, kLines, lineBytes) && good;
    }
    if (!scanner.shutdown()) {
        good = false;
    }
    std::printf("%s\n", good ? "acquisition complete" : "acquisition incomplete");
    return good ? 0 : 1;
}
