// Call sequences of the acquisition library on the simulated board of the
// third generation: probe selection, TGC entries, transmits, receives and
// lines with any field values, sequence ends, and the frame figures a client
// walks the cine ring by, which must always stay inside the cine memory.
#include <fuzzer/FuzzedDataProvider.h>
#include <ravo/ravo.h>
#include <vrk_utils/SleepClock.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>

namespace {

constexpr int kCineMegabytes = 16;

void noSleep(int) {}

ravo& scanner() {
    static ravo* const initialised = [] {
        setenv("VRK_SIMULATED_BOARD", "3", 1);
        vrk::setSleepFunction(&noSleep);
        auto* r = new ravo;
        if (!r->init(VRK_SETTINGS_DIR, 3, 3, 0, 1, 1, 0, kCineMegabytes)) {
            std::abort();
        }
        return r;
    }();
    return *initialised;
}

// Mostly values a client would give, now and then anything at all.
int32_t value(FuzzedDataProvider& in, int32_t low, int32_t high) {
    return in.ConsumeIntegralInRange(0, 7) == 0 ? in.ConsumeIntegral<int32_t>()
                                                : in.ConsumeIntegralInRange(low, high);
}

ravoTransmitParams transmit(FuzzedDataProvider& in) {
    ravoTransmitParams t;
    t.centerElement = value(in, -10, 1300);
    t.aperture = value(in, 0, 128);
    t.focusDistance = value(in, 0, 200000);
    t.angle = value(in, -45000, 45000);
    t.frequency = value(in, 1000000, 15000000);
    const std::string code = in.ConsumeRandomLengthString(sizeof t.pulseCode + 4);
    for (size_t i = 0; i < code.size() && i < sizeof t.pulseCode; ++i) {
        t.pulseCode[i] = code[i];
    }
    t.soundSpeed = value(in, 1, 3000);
    t.useCustomDelays = in.ConsumeBool();
    if (t.useCustomDelays) {
        for (int32_t& d : t.customDelays) {
            d = value(in, -2000, 2000);
        }
    }
    t.shootIndex = value(in, -1, 4);
    t.useElementMask = in.ConsumeBool();
    for (int32_t& e : t.elementMask) {
        e = in.ConsumeBool() ? 1 : 0;
    }
    t.extendedTransmit = in.ConsumeIntegralInRange(0, 7) == 0;
    return t;
}

ravoReceiveParams receive(FuzzedDataProvider& in) {
    ravoReceiveParams r;
    r.centerElement = value(in, -10, 1300);
    r.aperture = value(in, 0, 128);
    r.angle = value(in, -45000, 45000);
    // One aperture value per 100 microns is computed: depths a client
    // could mean, so that an input stays quick.
    r.curveDepth = in.ConsumeIntegralInRange(-1000, 300000);
    r.acquisitionDepth = value(in, 0, 200000);
    r.extraDepth = value(in, 0, 50000);
    r.soundSpeed = value(in, 1, 3000);
    r.channelMaskLow = in.ConsumeIntegral<int32_t>();
    r.channelMaskHigh = in.ConsumeIntegral<int32_t>();
    r.useApertureCurve = in.ConsumeBool();
    r.useCustomDelays = in.ConsumeBool();
    if (r.useCustomDelays) {
        for (int32_t& d : r.customDelays) {
            d = value(in, -2000, 2000);
        }
    }
    r.lineDuration = value(in, 0, 2000000);
    r.lateralGain = value(in, 0, 4095);
    r.tgcIndex = value(in, 0, 2);
    r.focusIndex = value(in, -1, 4);
    r.decimation = value(in, 0, 3);
    return r;
}

// The ring as the figures describe it lies inside the cine memory.
void checkRing(ravo& r) {
    const int64_t frameSize = r.getFrameSize();
    const int64_t frames = r.getMaxFrameCount();
    if (r.getCineStart() != nullptr && frameSize > 0 && frames > 0 &&
        frameSize * frames > int64_t{kCineMegabytes} * 1048576) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    ravo& r = scanner();
    r.activateProbeConnector(in.ConsumeIntegralInRange(-1, 2));
    r.clearTGCs();
    r.addTGC(in.ConsumeFloatingPointInRange(-1.0, 2.0));
    if (in.ConsumeBool()) {
        TGC_CURVE curve{value(in, 0, 100), value(in, 0, 100), value(in, 0, 100), value(in, 0, 100)};
        r.addTGC(&curve, value(in, 0, 300000));
    }
    for (int step = 0; step < 40 && in.remaining_bytes() > 0; ++step) {
        switch (in.ConsumeIntegralInRange(0, 6)) {
            case 0:
                r.beginSequence();
                break;
            case 1:
                r.addTransmit(transmit(in));
                break;
            case 2:
                r.addReceive(receive(in));
                break;
            case 3:
            case 4: {
                const auto format = static_cast<ravoDataFormat>(value(in, 0, 4));
                const ravoTransmitParams t = transmit(in);
                r.addLine(format, t, receive(in));
                break;
            }
            case 5:
                r.endSequence();
                break;
            default:
                r.getCollectedFrameCount();
                r.getFrameRate();
                break;
        }
        checkRing(r);
    }
    return 0;
}
