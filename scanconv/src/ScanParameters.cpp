/*
 * Builds ScanParameters from wensa::init's arguments and checks them before a lookup-table build.
 * invalidParameterReason tests its rules in a fixed order and returns the message of the first one
 * that fails. A later rule may therefore rely on an earlier one, as the sub-line count relies on
 * acquiredLines being at least 2. parametersAreValid is that function returning null.
 */
#include "ScanParameters.h"

namespace vrk::scanconv {

ScanParameters makeScanParameters(int outputWidth, int outputHeight, int samplesPerLine, int lines,
                                  int firstSample, int lastSample, int firstLine, int lastLine,
                                  int samplingFrequency, int acquiredLines, int steeringAngle,
                                  int sectorAngle, int originColumn, int originRow, int pixelWidth,
                                  int pixelHeight, int elements, int pitch, int radius,
                                  int maxSteerAngle, int apexOffset) {
    ScanParameters p;
    p.outputWidth = outputWidth;
    p.outputHeight = outputHeight;
    p.samplesPerLine = samplesPerLine;
    p.lines = lines;
    // The line range fills left..right and the sample range fills top..bottom, as the field's
    // comment states, although the samples come first among the arguments.
    p.frameRect = VRK_RECT(firstLine, firstSample, lastLine, lastSample);
    p.samplingFrequency = samplingFrequency;
    p.acquiredLines = acquiredLines;
    p.steeringAngle = steeringAngle;
    p.sectorAngle = sectorAngle;
    p.originColumn = originColumn;
    p.originRow = originRow;
    p.pixelWidth = pixelWidth;
    p.pixelHeight = pixelHeight;
    p.probe.elements = elements;
    p.probe.pitch = pitch;
    p.probe.radius = radius;
    p.probe.maxSteerAngle = maxSteerAngle;
    p.probe.apexOffset = apexOffset;
    // A zero radius gives PROBE_PHASED even for a flat linear array. Linear and sector scans are
    // told apart by usesSubLineTable from radius and sectorAngle, not by this type.
    p.probe.type = radius != 0 ? PROBE_CURVED : PROBE_PHASED;
    return p;
}

bool parametersAreValid(const ScanParameters& p) {
    return invalidParameterReason(p) == nullptr;
}

const char* invalidParameterReason(const ScanParameters& p) {
    if (p.outputWidth <= 0 || p.outputHeight <= 0)
        return "the output image has no pixels (outputWidth and outputHeight must be positive)";
    // Widened to 64 bits before multiplying. 1024 x 1024 = 2^20 passes, and 1025 x 1024 is
    // refused.
    if (int64_t{p.outputWidth} * p.outputHeight > kMaxOutputPixels)
        return "the output image has more pixels than a lookup table can address";
    // inputWordCount is below 1 when the frame without its last line holds fewer than 4 bytes: 3
    // samples x 2 lines gives (6 - 3) / 4 = 0.
    if (p.samplesPerLine <= 0 || p.lines < 2 || p.inputWordCount() < 1)
        return "the frame holds no lines to convert (samplesPerLine must be positive and lines "
               "at least 2)";
    if (p.samplingFrequency <= 0)
        return "samplingFrequency must be positive (Hz)";
    // The line steps divide by the gaps between acquired lines.
    if (p.acquiredLines < 2)
        return "acquiredLines must be at least 2";
    // Since acquiredLines is at least 2 here, up to 1280 acquired lines pass: 16 x 1279 + 1 =
    // 20465, while 1281 lines give 20481.
    if (p.usesSubLineTable() && p.subLineCount() >= kMaxSubLines)
        return "the scan has more lines between its ends than the table can hold";
    int64_t span = 0;
    // fanSpan fails only when its product leaves the 64-bit range, and only that failure is
    // refused; the span value is not used here.
    if (p.usesSubLineTable() && !p.fanSpan(span))
        return "the probe's geometry gives the lines no spread (elements, pitch, radius, "
               "sectorAngle or apexOffset)";
    // The direct mapping divides by the spacing of its sub-lines.
    if (!p.usesSubLineTable() && (p.probe.pitch == 0 || p.probe.elements == 1))
        return "a linear scan needs a pitch and more than one element";
    // Kept pixels have their upper-left neighbour below line right - left - 1
    // and sample bottom - top - 1 of the frame, and read one line and one
    // sample further.
    const VRK_RECT& r = p.frameRect;
    // A reversed range would build a table that converts nothing.
    if (r.left > r.right)
        return "firstLine must not be above lastLine";
    if (r.top > r.bottom)
        return "firstSample must not be above lastSample";
    // The difference is taken in 64 bits, and it may equal lines: firstLine 0 and lastLine 127 of
    // 128 lines gives 127 and passes.
    if (int64_t{r.right} - r.left > p.lines)
        return "lastLine - firstLine exceeds the frame's lines";
    if (int64_t{r.bottom} - r.top > p.samplesPerLine)
        return "lastSample - firstSample exceeds the frame's samplesPerLine";
    return nullptr;
}

}  // namespace vrk::scanconv
