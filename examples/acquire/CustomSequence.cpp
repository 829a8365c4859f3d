/*
 * Builds a scan sequence on the scanner. One transmit and one receive parameter set are filled
 * once, then reused for every line with only the centre element moved. The byte count the scanner
 * reports for the second line is handed back to the caller.
 */
#include "CustomSequence.h"

#include <cstring>

namespace vrk::example {

bool describeSequence(ravo& scanner, int lines, int depth, int frequency, int* lineBytes) {
    ravoTransmitParams transmit;
    transmit.aperture = 64;
    transmit.focusDistance = depth / 2;
    transmit.frequency = frequency;
    std::strcpy(transmit.pulseCode, "+-");
    transmit.soundSpeed = 1540;
    transmit.shootIndex = -1;

    ravoReceiveParams receive;
    receive.aperture = 64;
    receive.curveDepth = depth;
    receive.acquisitionDepth = depth;
    receive.soundSpeed = 1540;
    receive.channelMaskLow = -1;
    receive.channelMaskHigh = -1;
    receive.useApertureCurve = true;
    receive.tgcIndex = 0;
    receive.focusIndex = -1;
    receive.decimation = kSequenceDecimation;

    if (!scanner.beginSequence()) {
        return false;
    }
    for (int line = 0; line < lines; ++line) {
        transmit.centerElement = line * 10;
        receive.centerElement = line * 10;
        const int bytes = scanner.addLine(kSequenceFormat, transmit, receive);
        if (bytes < 0) {
            return false;
        }
        // Only the second line's size is kept. With fewer than two lines, lineBytes is left
        // unchanged and true is still returned.
        if (line == 1) {
            *lineBytes = bytes;
        }
    }
    return true;
}

}  // namespace vrk::example
