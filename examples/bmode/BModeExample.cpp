// B-mode example: a host application of the sequencer library. It brings
// the scanner board up, creates the sequencer of a mode of the B family
// through the mode factory (B by default; the dual and quad B and the dual
// BX modes acquire display 0, the BX modes three sweeps a sequence; M mode
// interleaves an M line every 2 ms, the RF modes acquire the RF lines too;
// the colour modes add a colour box in the middle of the image, dual colour
// acquires display 0 and colour RF acquires the B part as RF lines; spectral
// Doppler interleaves its line with the B image, CW Doppler shows the B
// image with the CW line off),
// answers the sequencer's variable fetches from a small parameter table,
// runs, collects frames from the collection memory, scan-converts the
// newest frame in the geometry of the probe on the chosen connector and
// writes it as a PNG file (bmode-frame.png in the build folder unless
// named); the newest frame of each further data block goes beside it as
// raw lines (NAME-block1.raw, ...). It prints the frame rate the sequencer computed and the one
// measured. Given a kelda parameter file it also enhances the
// scan-converted image with the file's first entry and writes that too, and
// prints the time each stage took.
//
//   bmode_example [settings directory] [connector] [output.png] [mode]
//                 [parameters enhanced.png]
//
// The mode is a number from 0 to 18 but 14, which names no imaging mode.
//
// Without a board it runs on the simulated one (VRK_SIMULATED_BOARD=3
// unless the environment says otherwise; 2 runs it on the second generation).
#include <kelda/kelda.h>
#include <png.h>
#include <vrk_driver/QelDriverFactory.h>
#include <vrk_seq/vrk_seq.h>
#include <vrk_utils/DataBlock.h>
#include <vrk_utils/QelProbe.h>
#include <wensa/wensa.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "ExampleArguments.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLines = 128;
constexpr int kSamples = 1024;
constexpr int kSamplingFrequency = 20000000;
constexpr int kMaxFrameRateTenths = 300;  // the sequence fills up to 30 frames/s
constexpr int kCollectionBytes = 16 << 20;
constexpr int kCineBytes = 16 << 20;
constexpr int kSweeps = 3;  // BX sweeps; each is a frame

// The host's parameter table: one value for each variable it sets. The
// variables it leaves out keep the sequencer's values (zero).
struct Parameter {
    int id;
    int32_t values[8];
    int count;  // 32-bit words of the value
};

const Parameter kParameters[] = {
    {0, {15}, 1},                                // "Power"
    {1, {10}, 1},                                // "Max + Voltage"
    {2, {10}, 1},                                // "Max - Voltage"
    {4, {1}, 1},                                 // "Filter Status"
    {8, {1540}, 1},                              // "Sound Velocity"
    {500, {0, 0, kLines - 1, kSamples}, 4},      // "B Image Rect"
    {503, {5000000}, 1},                         // "B Tx Freq"
    {506, {1}, 1},                               // "B Focus Count"
    {507, {kSamplingFrequency}, 1},              // "B Sampling Freq"
    {508, {kLines}, 1},                          // "B Line Density"
    {510, {100}, 1},                             // "B Envelope saturation level in %"
    {511, {1}, 1},                               // "B Envelope gamma coefficient"
    {519, {1}, 1},                               // "B Env. Hilbert Phase"
    {520, {20000}, 1},                           // "B Filter Depth A"
    {530, {20000}, 1},                           // "B Filter Depth B"
    {515, {20, 50, 80, 50}, 4},                  // "B Analog TGC"
    {516, {10, 50, 100, 50}, 4},                 // "B Rx Aperture curve"
    {517, {10, 50, 100, 50}, 4},                 // "B Tx Aperture curve"
    {521, {100, 100, 100, 50}, 4},               // "B Digital TGC"
    {522, {50}, 1},                              // "B General gain"
    {524, {16}, 1},                              // "B Max Tx Aperture"
    {525, {16}, 1},                              // "B Max Rx Aperture"
    {526, {40000}, 1},                           // "B receive focus curve depth"
    {528, {1}, 1},                               // "B Identical Lines"
    {529, {1}, 1},                               // "MLA"
    {534, {kMaxFrameRateTenths}, 1},             // "B Max Frame Rate"
    {535, {20000}, 1},                           // "B Focus Depth"
    {536, {10000}, 1},                           // "B Focus Span"
    {537, {50, 50, 50, 50, 50, 50, 50, 50}, 8},  // "B User TGC"
    {539, {60}, 1},                              // "Dynamic Range"
    {542, {40000}, 1},                           // "B Gain curve depth"
    {543, {40000}, 1},                           // "B Transmit curve depth"
    {548, {1}, 1},                               // "B # Pulses"
    {549, {7}, 1},                               // "B VCA Amplification"
    {559, {21}, 1},                              // "B VCA Amplification 2"
    {561, {100}, 1},                             // "B tempo delay curve max value"
    {566, {100}, 1},                             // "B envelope Amplification A"
    {569, {10000}, 1},                           // "B LUT Max Index"
    {574, {100, 100, 100, 50}, 4},               // "B Lateral TGC curve"
    {575, {1}, 1},                               // "B Rx Filter A ID"
    {576, {2}, 1},                               // "B Rx Filter B ID"
    {577, {1}, 1},                               // "B Rx Filter C ID"
    {586, {1}, 1},                               // "B Compound FIRs Before Compression"
    {597, {40}, 1},                              // "Dynamic Range Pivot Out"
    {598, {30}, 1},                              // "Dynamic Range Pivot In"
    {599, {15}, 1},                              // "Dynamic Range Min Data Val"
    {2001, {0, 0, kLines - 1, kSamples}, 4},     // "Dual: BW Image Rect"
    {2500, {0, 0, kLines - 1, kSamples}, 4},     // "Quad1: BW Image Rect"
    {2501, {0, 0, kLines - 1, kSamples}, 4},     // "Quad2: BW Image Rect"
    {3000, {kSweeps}, 1},                        // "BX Sweep Count"
    {3001, {2000}, 1},                           // "BX Sweep Angle"
    {4001, {0, 0, kLines - 1, kSamples}, 4},     // "Dual: BW Image Rect"
    {1000, {kLines / 2}, 1},                     // "M Horizontal Line Pos"
    {1001, {2000}, 1},                           // "M LRP"
    {1003, {5000}, 1},                           // "M SV Start"
    {1004, {3800}, 1},                           // "M SV Size"
    {5500, {2}, 1},                              // "RF Enabled"; in colour RF "RF Decim"
    {1407, {200}, 1},                            // "PW PRP"
    {1401, {5000000}, 1},                        // "PW Freq"
    {3500, {32, 0, 95, 256}, 4},                 // "Color Rect": the middle half, 256 samples
    {3501, {64}, 1},                             // "Color Line Density"
    {3502, {kSamplingFrequency}, 1},             // "Color Sampling Freq"
    {3503, {5000000}, 1},                        // "Color Tx Freq"
    {3504, {200}, 1},                            // "Color PRP"
    {3505, {8}, 1},                              // "Color Ensemble"
    {5001, {32, 0, 95, 256}, 4},                 // "Dual: Color Rect"
    {5002, {0, 0, kLines - 1, kSamples}, 4},     // "Dual: BW Image Rect"
};

// The mode factory makes no sequencer for some numbers.
bool hasSequencer(int mode) {
    return std::unique_ptr<Sequencer>(Sequencer::CreateSequencer(mode)) != nullptr;
}

// Modes whose sequence acquires the image once per sweep.
bool sweepsOf(int mode) {
    return mode == 8 || mode == 10;
}

// "PW Live" of the chosen mode: 2 (B image and Doppler line) in spectral
// Doppler, 0 (B image alone) in every other mode.
constexpr int kPwLiveVariable = 1403;
int32_t pwLive = 0;

// Copies a value the sequencer asks for and tells it what changed.
bool fetchVariable(int id, void* destination, int byteSize, int* updateWord, int updateBits, int) {
    if (id == kPwLiveVariable && byteSize == sizeof pwLive) {
        if (std::memcmp(destination, &pwLive, sizeof pwLive) != 0) {
            std::memcpy(destination, &pwLive, sizeof pwLive);
            *updateWord |= updateBits;
        }
        return true;
    }
    for (const Parameter& parameter : kParameters) {
        if (parameter.id != id) {
            continue;
        }
        const size_t bytes = sizeof(int32_t) * static_cast<size_t>(parameter.count);
        if (static_cast<size_t>(byteSize) != bytes) {
            return false;
        }
        if (std::memcmp(destination, parameter.values, bytes) != 0) {
            std::memcpy(destination, parameter.values, bytes);
            *updateWord |= updateBits;
        }
        return true;
    }
    return false;
}

// The probes this host knows, by the code their connector reports.
QelProbe probeForCode(int code) {
    QelProbe probe{};
    probe.id = -1;
    if (code == 1) {
        std::snprintf(probe.name, sizeof probe.name, "%s", "linear-128");
        probe.id = 1;
        probe.type = PROBE_LINEAR;
        probe.elements = 128;
        probe.pitch = 300;
        probe.centerFrequency = 7500000;
        probe.bandwidth = 70;
        probe.maxFocusDistance = 60000;
        probe.maxSteerAngle = 20000;
    } else if (code == 2) {
        std::snprintf(probe.name, sizeof probe.name, "%s", "curved-128");
        probe.id = 2;
        probe.type = PROBE_CURVED;
        probe.elements = 128;
        probe.pitch = 475;
        probe.radius = 60000;
        probe.centerFrequency = 3500000;
        probe.bandwidth = 60;
        probe.maxFocusDistance = 200000;
    }
    return probe;
}

uint16_t frameNumberAt(const unsigned char* frame) {
    // The board writes a frame's body before its number.
    return __atomic_load_n(reinterpret_cast<const uint16_t*>(frame), __ATOMIC_ACQUIRE);
}

// The slot of the newest frame in the collection area and its number; -1
// while no frame has arrived.
int newestSlot(const DataBlock& block, int frameBytes, int slots, uint16_t* number) {
    int newest = -1;
    for (int slot = 0; slot < slots; ++slot) {
        const uint16_t value = frameNumberAt(block.GetBegin(true) + slot * frameBytes);
        if (value != 0xFFFF && (newest < 0 || value > *number)) {
            newest = slot;
            *number = value;
        }
    }
    return newest;
}

bool writePng(const std::string& path, const std::vector<unsigned char>& image, int width,
              int height) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool written = false;
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                     8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int row = 0; row < height; ++row) {
            png_write_row(png, image.data() + static_cast<size_t>(row) * width);
        }
        png_write_end(png, nullptr);
        written = true;
    }
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0 && written;
}

// Scan-converts one frame in the probe's geometry: 512 pixels wide, the
// array's centre in the middle column.
bool convert(const QelProbe& probe, unsigned char* lines, std::vector<unsigned char>& image,
             int& width, int& height) {
    width = 512;
    const double depth = kSamples * 1.54e9 / (2.0 * kSamplingFrequency);  // microns
    wensa converter;
    bool converted = false;
    if (probe.radius == 0) {
        const int pixel = 100;
        height = static_cast<int>(depth / pixel) + 1;
        image.assign(static_cast<size_t>(width) * height, 0);
        converted = converter.init(width, height, kSamples, kLines, 0, kSamples - 1, 0, kLines - 1,
                                   kSamplingFrequency, kLines, 0, 0, width / 2, 0, pixel, pixel,
                                   probe.elements, probe.pitch, 0, probe.maxSteerAngle, 0);
    } else {
        // The apex lies above the image: the arc's top edge is the first row.
        const double halfArc = (probe.elements - 1) * probe.pitch / (2.0 * probe.radius);
        const double top = probe.radius * std::cos(halfArc);
        const double farthest = probe.radius + depth;
        const int pixel = static_cast<int>(std::ceil(2.0 * farthest * std::sin(halfArc) / width));
        height = static_cast<int>((farthest - top) / pixel) + 1;
        image.assign(static_cast<size_t>(width) * height, 0);
        converted = converter.init(width, height, kSamples, kLines, 0, kSamples - 1, 0, kLines - 1,
                                   kSamplingFrequency, kLines, 0, 0, width / 2,
                                   -static_cast<int>(top / pixel), pixel, pixel, probe.elements,
                                   probe.pitch, probe.radius, probe.maxSteerAngle, 0);
    }
    return converted && converter.scanConvert(lines, image.data());
}

// The newest frame of every data block after the first (M, Doppler, colour
// or RF lines), beside the image as NAME-blockN.raw: its lines without the
// frame's tag. A block the sequence sends no lines to is left out.
bool writeFurtherBlocks(Sequencer& sequencer, const std::string& output) {
    const std::vector<DataBlock*>& blocks = *sequencer.GetDatablocks();
    const std::string stem = output.size() > 4 && output.ends_with(".png")
                                 ? output.substr(0, output.size() - 4)
                                 : output;
    for (size_t b = 1; b < blocks.size(); ++b) {
        const DataBlock& block = *blocks[b];
        const int frameBytes = block.GetFrameSize(true);
        const int slots = block.GetNumFitFrames(true);
        uint16_t number = 0;
        const int slot = frameBytes > 0 ? newestSlot(block, frameBytes, slots, &number) : -1;
        if (slot < 0) {
            continue;
        }
        const std::string path = stem + "-block" + std::to_string(b) + ".raw";
        const unsigned char* begin = block.GetBegin(true) + slot * frameBytes;
        FILE* file = std::fopen(path.c_str(), "wb");
        const size_t bytes = static_cast<size_t>(frameBytes - DataBlock::GetTagSize());
        const bool written = file != nullptr &&
                             std::fwrite(begin + DataBlock::GetTagSize(), 1, bytes, file) == bytes;
        if (file == nullptr || std::fclose(file) != 0 || !written) {
            std::fprintf(stderr, "bmode: block %zu could not be written to %s\n", b, path.c_str());
            return false;
        }
        std::printf("block %zu: frame %u, %d lines of %d bytes written to %s\n", b, number,
                    block.GetNumLines(), block.GetLineSize(), path.c_str());
    }
    return true;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Enhances the image in place with the parameter file's first entry.
bool enhance(const std::string& parameters, std::vector<unsigned char>& image, int width,
             int height) {
    kelda filter;
    const bool enhanced = filter.init(parameters.c_str()) &&
                          filter.apply(image.data(), image.data(), width, height, 0, true);
    filter.destroy();
    return enhanced;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kUsage =
        "bmode_example [settings-folder] [connector (0 to 2)] "
        "[output.png] [mode (0 to 13 or 15 to 18)] [parameters enhanced.png]";
    if (vrk::example::asksForHelp(argc, argv)) {
        return vrk::example::usage(kUsage);
    }
    if (argc == 6 || argc > 7) {
        return vrk::example::usage(kUsage, argc == 6 ? "bmode_example: a parameter file needs "
                                                       "an output file for the enhanced image"
                                                     : "bmode_example: too many arguments");
    }
    std::string settings = argc > 1 ? argv[1] : BMODE_SETTINGS_DIR;
    if (!settings.empty() && settings.back() != '/') {
        settings += '/';
    }
    std::error_code ignored;
    if (!std::filesystem::is_directory(settings, ignored)) {
        std::fprintf(stderr, "bmode_example: %s: no such folder\n", settings.c_str());
        return 1;
    }
    int connector = 0;
    if (argc > 2 && !vrk::example::parseCount(argv[2], 0, 2, connector)) {
        const std::string reason = std::string(
                                       "bmode_example: the connector must be 0, 1 or 2, "
                                       "not \"") +
                                   argv[2] + "\"";
        return vrk::example::usage(kUsage, reason.c_str());
    }
    const std::string output = argc > 3 ? argv[3] : BMODE_OUTPUT;
    int mode = 0;
    if (argc > 4 && !vrk::example::parseCount(argv[4], 0, 18, mode)) {
        const std::string reason =
            std::string("bmode_example: the mode must be a number from 0 to 18, not \"") + argv[4] +
            "\"";
        return vrk::example::usage(kUsage, reason.c_str());
    }
    // Known before the board is brought up, which takes seconds.
    if (!hasSequencer(mode)) {
        const std::string reason =
            "bmode_example: mode " + std::to_string(mode) + " has no sequencer";
        return vrk::example::usage(kUsage, reason.c_str());
    }
    const std::string parameters = argc > 6 ? argv[5] : "";
    const std::string enhancedOutput = argc > 6 ? argv[6] : "";
    const int generation = vrk::example::boardGeneration();

    // The board: PCI interface 3, 64 channels, DDR; the power supply of its
    // generation.
    std::unique_ptr<QelDriver> driver(QelDriverFactory::newDriver(generation));
    driver->setSettingsPaths(settings.c_str(), settings.c_str());
    driver->setConfiguration(3, generation == 3 ? 4 : 2, 64, 1);
    if (!driver->init(true) || !driver->loadFirmware(true, false, false, false)) {
        std::fprintf(stderr, "bmode: the scanner could not be brought up: %s\n",
                     driver->getLastError().c_str());
        return 1;
    }
    QelProbe probe = probeForCode(driver->getProbeCode(connector));
    if (probe.id == -1) {
        std::fprintf(stderr, "bmode: no known probe on connector %d\n", connector);
        driver->shutdown(true);
        return 1;
    }
    driver->assignProbe(probe);
    driver->selectProbeConnector(connector);
    std::printf("probe on connector %d: %s, %d elements\n", connector, probe.name, probe.elements);

    CineMemory collection;
    CineMemory cine;
    if (!collection.create(kCollectionBytes, driver->getWinDriverHandle()) ||
        !cine.create(kCineBytes)) {
        std::fprintf(stderr, "bmode: the frame memories could not be created\n");
        driver->shutdown(true);
        return 1;
    }

    std::unique_ptr<Sequencer> sequencer(Sequencer::CreateSequencer(mode));
    if (!sequencer || !sequencer->Create(driver.get(), &collection, &cine, &probe)) {
        std::fprintf(stderr, "bmode: no sequencer for mode %d\n", mode);
        driver->shutdown(true);
        return 1;
    }
    driver->disableDriver(false);
    sequencer->SetFwPath(settings.c_str());
    pwLive = mode == 3 ? 2 : 0;
    sequencer->SetVariableFetchCallback(&fetchVariable);
    if (!sequencer->UpdateSequencing(true)) {
        std::fprintf(stderr, "bmode: the sequence of mode %d could not be loaded\n", mode);
        driver->shutdown(true);
        return 1;
    }
    DataBlock& block = *sequencer->GetCineBlock(0);
    const int frameBytes = block.GetFrameSize(true);
    const int slots = block.GetNumFitFrames(true);
    std::printf(
        "B image: %d lines of %d samples, frames of %d bytes, %d in the collection memory\n",
        block.GetNumLines(), block.GetLineSize(), frameBytes, slots);
    std::printf("frame rate computed: %.2f frames/s", sequencer->GetFR(false));
    // The sweep modes have no frame-rate ceiling.
    if (sequencer->GetFR(true) > 0.0) {
        std::printf(" (%.2f without the ceiling)", sequencer->GetFR(true));
    }
    std::printf("\n");

    // Frame numbers 0xFFFF mark empty slots, so no stale slot reads as a frame.
    std::memset(collection.getBase(), 0xFF, static_cast<size_t>(collection.getSize()));
    sequencer->SetupForTransfer(true);
    sequencer->initMotorParams(0);
    if (sequencer->GetFirstDMAAddr() == 0 ||
        !driver->run(sequencer->GetFirstDMAAddr(), false, false)) {
        std::fprintf(stderr, "bmode: the board could not be started\n");
        sequencer->ReleaseTransfer();
        driver->shutdown(true);
        return 1;
    }

    // Frames are counted from the first one seen over two seconds.
    const Clock::time_point acquisitionStart = Clock::now();
    uint16_t first = 0;
    uint16_t last = 0;
    Clock::time_point firstSeen;
    Clock::time_point lastSeen;
    bool seen = false;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < end) {
        uint16_t number = 0;
        if (newestSlot(block, frameBytes, slots, &number) >= 0 && (!seen || number != last)) {
            const Clock::time_point now = Clock::now();
            if (!seen) {
                first = number;
                firstSeen = now;
                seen = true;
            }
            last = number;
            lastSeen = now;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    driver->stop();
    sequencer->ReleaseTransfer();
    // The frame reported last is the one converted: a frame that came
    // between the last look and the stop counts as seen at the stop.
    uint16_t number = 0;
    const int slot = newestSlot(block, frameBytes, slots, &number);
    if (seen && slot >= 0 && number != last) {
        last = number;
        lastSeen = Clock::now();
    }

    const double seconds = std::chrono::duration<double>(lastSeen - firstSeen).count();
    if (!seen || last <= first || seconds <= 0.0) {
        std::fprintf(stderr, "bmode: no frames arrived\n");
        driver->shutdown(true);
        return 1;
    }
    // The sweeps of one sequence carry the sequence's number.
    const int framesPerNumber = sweepsOf(mode) ? kSweeps : 1;
    std::printf("frames acquired: %d\n", framesPerNumber * (last - first + 1));
    std::printf("frame rate measured: %.2f frames/s (frames %u to %u)\n",
                framesPerNumber * (last - first) / seconds, first, last);
    std::printf("acquisition: %.3f s\n", secondsSince(acquisitionStart));

    std::vector<unsigned char> lines(
        block.GetBegin(true) + slot * frameBytes + DataBlock::GetTagSize(),
        block.GetBegin(true) + (slot + 1) * frameBytes);
    std::vector<unsigned char> image;
    int width = 0;
    int height = 0;
    const Clock::time_point conversionStart = Clock::now();
    const bool converted = convert(probe, lines.data(), image, width, height);
    const double conversionSeconds = secondsSince(conversionStart);
    const bool written = converted && writePng(output, image, width, height);
    if (!written) {
        std::fprintf(stderr, "bmode: frame %u could not be written to %s\n", number,
                     output.c_str());
        driver->shutdown(true);
        return 1;
    }
    std::printf("frame %u scan-converted to %s (%d x %d)\n", number, output.c_str(), width, height);
    std::printf("scan conversion: %.3f s\n", conversionSeconds);
    const bool blocksWritten = writeFurtherBlocks(*sequencer, output);
    driver->shutdown(true);
    if (!blocksWritten) {
        return 1;
    }
    if (parameters.empty()) {
        return 0;
    }
    const Clock::time_point enhancementStart = Clock::now();
    const bool enhanced = enhance(parameters, image, width, height);
    const double enhancementSeconds = secondsSince(enhancementStart);
    if (!enhanced || !writePng(enhancedOutput, image, width, height)) {
        std::fprintf(stderr, "bmode: frame %u could not be enhanced with %s into %s\n", number,
                     parameters.c_str(), enhancedOutput.c_str());
        return 1;
    }
    std::printf("frame %u enhanced with %s to %s\n", number, parameters.c_str(),
                enhancedOutput.c_str());
    std::printf("enhancement: %.3f s\n", enhancementSeconds);
    return 0;
}
