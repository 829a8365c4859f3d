#include <wensa/wensa.h>

#include <new>

#include "ScanConverterEngine.h"
#include "ScanParameters.h"

namespace {

using vrk::scanconv::ScanConverterEngine;

// The converter every instance forwards to.
ScanConverterEngine* g_engine = nullptr;

}  // namespace

wensa::wensa() {
    delete g_engine;
    g_engine = new (std::nothrow) ScanConverterEngine;
}

wensa::wensa(const wensa&) {}

wensa& wensa::operator=(const wensa&) {
    return *this;
}

wensa::~wensa() {
    delete g_engine;
    g_engine = nullptr;
}

bool wensa::init(int outputWidth, int outputHeight, int samplesPerLine, int lines, int firstSample,
                 int lastSample, int firstLine, int lastLine, int samplingFrequency,
                 int acquiredLines, int steeringAngle, int sectorAngle, int originColumn,
                 int originRow, int pixelWidth, int pixelHeight, int elements, int pitch,
                 int radius, int maxSteerAngle, int apexOffset) {
    if (g_engine == nullptr)
        return false;
    return g_engine->build(vrk::scanconv::makeScanParameters(
        outputWidth, outputHeight, samplesPerLine, lines, firstSample, lastSample, firstLine,
        lastLine, samplingFrequency, acquiredLines, steeringAngle, sectorAngle, originColumn,
        originRow, pixelWidth, pixelHeight, elements, pitch, radius, maxSteerAngle, apexOffset));
}

bool wensa::scanConvert(unsigned char* input, unsigned char* output) {
    if (g_engine == nullptr)
        return false;
    return g_engine->convert(input, output);
}
