/*
 * Translates the client's transmit and receive records into the sequencer's shoot, focus and
 * per-line option records, field by field. Apertures are halved, the pulse code is copied with a
 * terminator, and every one-byte flag is read through flagSet. Custom delays and element masks are
 * not copied but pointed at, and only when their flag is set. boundReceiveDelays takes a
 * translated focus and swaps its delay pointer for a zero-padded vector when the sequencer would
 * read past the record.
 */
#include "LineRecordTranslation.h"

#include <vrk_seq/Focus.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace vrk::sdk {

// Any value between the two ends passes, so this holds only while the enumeration runs without
// gaps from ravoBData to ravoRFData.
bool isDataFormat(ravoDataFormat format) {
    const auto value = static_cast<int32_t>(format);
    return value >= ravoBData && value <= ravoRFData;
}

int32_t lineTypeOf(ravoDataFormat format) {
    switch (static_cast<int32_t>(format)) {
        case ravoMData:
            return 2;
        case ravoDopplerData:
            return 3;
        case ravoColorData:
            return 1;
        default:
            return 0;
    }
}

bool flagSet(const bool& flag) {
    // Copying the byte out avoids loading a bool whose byte is neither 0 nor 1.
    unsigned char byte;
    std::memcpy(&byte, &flag, sizeof byte);
    return byte != 0;
}

shootInfo translateTransmit(ravoTransmitParams& transmit) {
    shootInfo shoot{};
    shoot.centerElement = transmit.centerElement;
    shoot.focusDistance = transmit.focusDistance;
    shoot.angle = transmit.angle;
    shoot.frequency = transmit.frequency;
    shoot.soundSpeed = transmit.soundSpeed;
    // Integer division: an aperture of 64 or 65 both give 32.
    shoot.aperture = transmit.aperture / 2;
    // Up to and including the NUL; a code that fills the field is cut so
    // that the copy stays terminated.
    static_assert(sizeof shoot.pulseCode == sizeof transmit.pulseCode);
    const void* nul = std::memchr(transmit.pulseCode, '\0', sizeof transmit.pulseCode);
    const size_t length =
        nul ? static_cast<const char*>(nul) - transmit.pulseCode : sizeof transmit.pulseCode - 1;
    std::memcpy(shoot.pulseCode, transmit.pulseCode, length);
    shoot.pulseCode[length] = '\0';
    // Without the flag the pointer stays as shoot{} left it, zeroed.
    if (flagSet(transmit.useCustomDelays)) {
        shoot.customDelays = transmit.customDelays;
    }
    if (flagSet(transmit.useElementMask)) {
        shoot.elementEnables = transmit.elementMask;
    }
    return shoot;
}

focusInfo translateReceive(ravoReceiveParams& receive) {
    focusInfo focus{};
    focus.centerElement = receive.centerElement;
    focus.angle = receive.angle;
    focus.soundSpeed = receive.soundSpeed;
    focus.aperture = receive.aperture / 2;
    if (flagSet(receive.useCustomDelays)) {
        focus.customDelays = receive.customDelays;
    }
    return focus;
}

void boundReceiveDelays(focusInfo& focus, std::vector<int32_t>& wider) {
    constexpr int64_t kRecordDelays = std::size(ravoReceiveParams{}.customDelays);
    // Negative apertures count as 0, giving 2 delays. For example, aperture 31 reads 64 delays, so
    // nothing changes when the record holds 64. Aperture 40 reads 82, so the vector gets the
    // record's delays and 18 zeros.
    const int64_t read = 2 * (std::max<int64_t>(focus.aperture, 0) + 1);
    // An aperture beyond what a focus entry accepts is refused before any
    // delay is read.
    if (focus.customDelays == nullptr || read <= kRecordDelays ||
        focus.aperture > Focus::kMaxAperture) {
        return;
    }
    // focus now points into `wider`, so `wider` must outlive the focus and must not be reassigned
    // while it is in use.
    wider.assign(static_cast<size_t>(read), 0);
    std::copy_n(focus.customDelays, kRecordDelays, wider.begin());
    focus.customDelays = wider.data();
}

customSequenceInfo translateLineOptions(const ravoTransmitParams& transmit,
                                        const ravoReceiveParams& receive) {
    customSequenceInfo options{};
    options.shootIndex = transmit.shootIndex;
    options.focusIndex = receive.focusIndex;
    options.curveDepth = receive.curveDepth;
    options.acquisitionDepth = receive.acquisitionDepth;
    options.extraDepth = receive.extraDepth;
    options.lateralGain = receive.lateralGain;
    options.channelMaskLow = receive.channelMaskLow;
    options.channelMaskHigh = receive.channelMaskHigh;
    options.useApertureCurve = flagSet(receive.useApertureCurve);
    options.decimation = receive.decimation;
    options.soundSpeed = receive.soundSpeed;
    options.lineDuration = receive.lineDuration;
    options.tgcIndex = receive.tgcIndex;
    options.extendedTransmit = flagSet(transmit.extendedTransmit);
    return options;
}

}  // namespace vrk::sdk
