// The imaging-mode sequencers as a host drives them: a mode number and a
// probe from the input, the host's reference settings of the B, Doppler
// and colour families, then named variables of the mode's published list
// set to values from the input, and updates that load the tables into the
// simulated board of the third generation. Every update must end, quickly
// and within memory, whether the sequencer takes the values or refuses them.
#include <fuzzer/FuzzedDataProvider.h>
#include <vrk_board/BoardInstall.h>
#include <vrk_driver/QelDriverFactory.h>
#include <vrk_seq/CineMemory.h>
#include <vrk_seq/Sequencer.h>
#include <vrk_utils/SleepClock.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "FuzzFile.h"
#include "support/BModeHostParameters.h"
#include "support/ColourHostParameters.h"
#include "support/DopplerHostParameters.h"
#include "support/ProbeFixtures.h"

namespace {

// At most this many variable assignments come before each update.
constexpr int kMaxAssignments = 24;
constexpr int kMaxUpdates = 4;

// Board installs this as the sleep function, so a requested sleep returns at once.
void noSleep(int) {}

// Built once per process: the simulated third-generation board, its driver and two 8 MiB cine
// memories that every sequencer of every input is created on.
struct Board {
    Board() {
        vrk::setSleepFunction(&noSleep);
        vrk::board::BoardConfig config;
        config.generation = 3;
        config.stepFrames = true;
        installed = vrk::board::installSimulatedBoard(config);
        driver.reset(QelDriverFactory::newDriver(3));
        driver->setConfiguration(3, 4, 64, 1);
        // The short-circuit keeps the order: the collection memory takes the driver's handle, so
        // it is created only after the driver's init succeeded; any failure aborts.
        if (!driver->init(true) || !collection.create(8 << 20, driver->getWinDriverHandle()) ||
            !cine.create(8 << 20)) {
            std::abort();
        }
        driver->disableDriver(false);
    }
    vrk::board::InstalledBoards installed;
    std::unique_ptr<QelDriver> driver;
    CineMemory collection;
    CineMemory cine;
};

// Allocated on the heap and never deleted, so no destructor of the board or driver runs at process
// exit.
Board& board() {
    static Board* const instance = new Board;
    return *instance;
}

QelProbe probeFor(uint8_t choice) {
    // The byte picks one of five probes by remainder: 7 gives 7 % 5 = 2, the phased probe, and 4,
    // 9 or 255 give no probe.
    switch (choice % 5) {
        case 0:
            return modestest::linearProbe();
        case 1:
            return modestest::curvedProbe();
        case 2:
            return modestest::phasedProbe();
        case 3:
            return modestest::motorProbe();
        default:
            return modestest::noProbe();
    }
}

// Mostly values near what a host sends, now and then any 32 bits.
int32_t value(FuzzedDataProvider& in) {
    // Case 0 is any 32 bits, case 1 the small range, and cases 2 and 3 both fall to the default,
    // so the wide range is drawn about half the time.
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0:
            return in.ConsumeIntegral<int32_t>();
        case 1:
            return in.ConsumeIntegralInRange(-2, 300);
        default:
            return in.ConsumeIntegralInRange(-100000, 50000000);
    }
}

void assign(FuzzedDataProvider& in, modestest::BModeHostParameters& host,
            const varAssignments& variable) {
    // The variable's type chooses the shape of the value: types 2 and 6 a rectangle of four
    // values, 7 an array of 256 words, 8 a gain curve, any other a single value; each shape
    // consumes a different amount of input.
    switch (variable.type) {
        case 2:
        case 6: {
            const int32_t a = value(in), b = value(in), c = value(in), d = value(in);
            host.set(variable.id, VRK_RECT(a, b, c, d));
            break;
        }
        case 7: {
            struct Words {
                int32_t w[256];
            } array{};
            for (int32_t& w : array.w) {
                w = value(in);
            }
            host.set(variable.id, array);
            break;
        }
        case 8: {
            VRK_GAINCURVE curve;
            for (int32_t& v : curve.values) {
                v = value(in);
            }
            host.set(variable.id, curve);
            break;
        }
        default:
            host.set(variable.id, value(in));
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) {
        return 0;
    }
    FuzzedDataProvider in(data, size);
    Board& b = board();
    // The range runs one past each end of the valid modes, so the factory may return no sequencer,
    // which ends the input.
    const int mode = in.ConsumeIntegralInRange(-1, 17);
    QelProbe probe = probeFor(in.ConsumeIntegral<uint8_t>());
    std::unique_ptr<Sequencer> sequencer(Sequencer::CreateSequencer(mode));
    if (!sequencer || !sequencer->Create(b.driver.get(), &b.collection, &b.cine, &probe)) {
        return 0;
    }
    sequencer->SetFwPath(VRK_SETTINGS_DIR);
    sequencer->SetLutPath(vrk::fuzz::scratchDirectory().c_str());

    std::vector<varAssignments> published;
    sequencer->GetVariablesToAssign(published);
    modestest::BModeHostParameters host;
    modestest::setDoppler(host, in.ConsumeIntegralInRange(0, 2));
    modestest::setColour(host, 361);
    host.install(*sequencer);

    const int updates = in.ConsumeIntegralInRange(1, kMaxUpdates);
    for (int u = 0; u < updates && in.remaining_bytes() > 0; ++u) {
        const int assignments = in.ConsumeIntegralInRange(0, kMaxAssignments);
        // A mode that publishes no variables gets its updates without assignments.
        for (int a = 0; a < assignments && !published.empty(); ++a) {
            const auto index = in.ConsumeIntegralInRange<size_t>(0, published.size() - 1);
            assign(in, host, published[index]);
        }
        host.pulls.clear();
        // The first update always passes true; each later one takes the flag from the input.
        sequencer->UpdateSequencing(u == 0 || in.ConsumeBool());
    }
    return 0;
}
