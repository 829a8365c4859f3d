/*
 * Implements wensa over one process-wide ScanConverterEngine held in g_engine. Constructing a
 * wensa replaces that engine, destroying any wensa frees it, and copies make none of their own.
 * Every instance therefore forwards to whatever engine the latest construction left. init and
 * scanConvert report each refusal on stderr and return false.
 */
#include <wensa/wensa.h>

#include <cstdio>
#include <new>
#include <string>

#include "LookupTableBuilder.h"
#include "ScanConverterEngine.h"
#include "ScanParameters.h"

namespace {

using vrk::scanconv::ScanConverterEngine;

// The converter every instance forwards to.
ScanConverterEngine* g_engine = nullptr;

}  // namespace

wensa::wensa() {
    delete g_engine;
    // With nothrow a failed allocation leaves g_engine null, and init and scanConvert then refuse
    // with their no-converter message.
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
    if (g_engine == nullptr) {
        std::fputs("wensa::init(): no converter: the wensa that made it has been destroyed\n",
                   stderr);
        return false;
    }
    const auto parameters = vrk::scanconv::makeScanParameters(
        outputWidth, outputHeight, samplesPerLine, lines, firstSample, lastSample, firstLine,
        lastLine, samplingFrequency, acquiredLines, steeringAngle, sectorAngle, originColumn,
        originRow, pixelWidth, pixelHeight, elements, pitch, radius, maxSteerAngle, apexOffset);
    // build frees what it made when it fails, so the cause is looked for only afterwards, starting
    // with the parameter rules.
    if (g_engine->build(parameters)) {
        return true;
    }
    if (const char* reason = vrk::scanconv::invalidParameterReason(parameters)) {
        std::fprintf(stderr, "wensa::init(): %s\n", reason);
        return false;
    }
    // Found again only now: the build has already freed what it made.
    std::string refusal = vrk::scanconv::lookupTableRefusal(parameters);
    // The parameters passed every rule and the table builder names no refusal, so memory is the
    // cause left to report.
    if (refusal.empty()) {
        refusal = "not enough memory for the conversion of an image of " +
                  std::to_string(outputWidth) + " x " + std::to_string(outputHeight) + " pixels";
    }
    std::fprintf(stderr, "wensa::init(): %s\n", refusal.c_str());
    return false;
}

bool wensa::scanConvert(unsigned char* input, unsigned char* output) {
    if (g_engine == nullptr) {
        std::fputs(
            "wensa::scanConvert(): no converter: the wensa that made it has been "
            "destroyed\n",
            stderr);
        return false;
    }
    if (input == nullptr || output == nullptr) {
        std::fputs("wensa::scanConvert(): no frame or no image given\n", stderr);
        return false;
    }
    // Null pointers were already refused above, so a refusal here is reported as a missing table.
    if (!g_engine->convert(input, output)) {
        std::fputs("wensa::scanConvert(): no lookup table: init has not succeeded\n", stderr);
        return false;
    }
    return true;
}
