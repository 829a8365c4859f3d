// The scan converter's geometry and frames: any 21 init arguments (frame and
// image kept small enough for quick runs), then a conversion of the fuzzer's
// bytes on buffers of exactly the frame's and the image's size, so that any
// access past either is caught.
#include <fuzzer/FuzzedDataProvider.h>
#include <wensa/wensa.h>

#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const int width = in.ConsumeIntegralInRange(-1, 256);
    const int height = in.ConsumeIntegralInRange(-1, 256);
    const int samplesPerLine = in.ConsumeIntegralInRange(-1, 512);
    const int lines = in.ConsumeIntegralInRange(-1, 256);
    int rest[17];
    for (int& value : rest) {
        // Mostly near the frame, now and then anything at all.
        value =
            in.ConsumeBool() ? in.ConsumeIntegral<int>() : in.ConsumeIntegralInRange(-1000, 100000);
    }
    wensa converter;
    if (!converter.init(width, height, samplesPerLine, lines, rest[0], rest[1], rest[2], rest[3],
                        rest[4], rest[5], rest[6], rest[7], rest[8], rest[9], rest[10], rest[11],
                        rest[12], rest[13], rest[14], rest[15], rest[16])) {
        return 0;
    }
    const size_t frameBytes = static_cast<size_t>(samplesPerLine) * static_cast<size_t>(lines);
    auto frame = std::make_unique<unsigned char[]>(frameBytes);
    const std::vector<uint8_t> samples = in.ConsumeRemainingBytes<uint8_t>();
    for (size_t i = 0; i < frameBytes; ++i) {
        frame[i] = samples.empty() ? static_cast<unsigned char>(i) : samples[i % samples.size()];
    }
    auto image = std::make_unique<unsigned char[]>(static_cast<size_t>(width) * height);
    converter.scanConvert(frame.get(), image.get());
    return 0;
}
