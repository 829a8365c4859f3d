// Several sequencers on one driver, as a host that keeps one sequencer per
// mode drives them: whatever another sequencer left on the driver, a run
// has the CW transmitter on exactly when its own sequence holds a CW line,
// and an ordinary update after another sequencer's load leaves the board as
// a fresh forced update of the same settings does.
#include <gtest/gtest.h>
#include <vrk_board/CwTransmitter.h>
#include <vrk_board/SimulatedBoard.h>
#include <vrk_driver/QelDriverFactory.h>
#include <vrk_seq/CineMemory.h>
#include <vrk_seq/Sequencer.h>
#include <vrk_seq/SequencerCustom.h>

#include <iterator>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "support/BModeHostParameters.h"
#include "support/ModeBoardRig.h"
#include "support/NoSleep.h"
#include "support/SweepConfigurations.h"
#include "support/UpdateSnapshot.h"

namespace {

using modestest::BModeHostParameters;
using modestest::Configuration;
using modestest::ModeBoardRig;
using modestest::ModeOnBoard;
using modestest::NoSleep;
using modestest::UpdateSnapshot;

const Configuration& thirdGeneration() {
    return modestest::kConfigurations[0];
}

const Configuration& secondGeneration() {
    return modestest::kConfigurations[1];
}

bool isCwMode(int mode) {
    return mode == 11 || mode == 16;
}

// The host's settings of a mode: those every mode updates from, with the
// CW triplex acquiring its Doppler line alone, so that both CW modes hold
// a CW line.
void setModeHost(BModeHostParameters& host, const Configuration& configuration, int mode) {
    modestest::setHost(host, configuration, mode);
    if (mode == 16) {
        host.set(4500, 1);  // "Triplex Mode": Doppler only
    }
}

// The board's control register: register 11 on the second generation,
// register 2 of bank 2, sub-register 1 on the third.
bool isControlRegisterWrite(int generation, const vrk::board::BoardAccess& access) {
    if (access.kind != vrk::board::BoardAccess::RegisterWrite) {
        return false;
    }
    return generation == 3 ? access.bank == 2 && access.sub == 1 && access.address == 2
                           : access.address == 11;
}

// Every start of the CW transmitter has had its stop.
void expectTransmitterOff(vrk::board::SimulatedBoard& board) {
    const auto& transmitter = board.area<vrk::board::CwTransmitter>();
    EXPECT_FALSE(transmitter.transmitting()) << "the transmitter runs after the stop";
    EXPECT_GE(transmitter.stops(), transmitter.starts());
}

// The custom sequence the acquisition engine ends: a line of B, after a
// transmit-only line when asked for.
void endCustomSequence(SequencerCustom& custom, bool transmitOnly) {
    ASSERT_TRUE(custom.BeginSequence(true));
    if (transmitOnly) {
        shootInfo shoot = vrk::seq::test::transmitAt(40);
        focusInfo focus = vrk::seq::test::receiveAt(40);
        customSequenceInfo push = vrk::seq::test::lineOptions(0);
        push.extendedTransmit = true;
        push.lineDuration = 100000;
        ASSERT_GE(custom.AddCustomLine(0, &focus, &shoot, push), 0);
    }
    shootInfo shoot = vrk::seq::test::transmitAt(64);
    focusInfo focus = vrk::seq::test::receiveAt(64);
    ASSERT_GT(custom.AddCustomLine(0, &focus, &shoot, vrk::seq::test::lineOptions(19250)), 0);
    ASSERT_GT(custom.EndSequence(), 0);
}

// The custom sequencer beside the rig's, over memories of its own, as the
// acquisition engine makes it; it goes before its memories.
struct CustomOnBoard {
    QelProbe probe = vrk::seq::test::linearProbe();
    CineMemory collection;
    CineMemory cine;
    SequencerCustom custom;

    bool create(QelDriver& driver) {
        return collection.create(1 << 20, driver.getWinDriverHandle()) && cine.create(1 << 20) &&
               custom.Create(&driver, &collection, &cine, &probe) && custom.AddTGC(0.5);
    }
};

// Whether the CW transmitter was on in a run of the sequencer and the stop
// after it: on the third generation the transmitter started; on either a
// write of the control register carried the CW bit, which the driver
// merges into it from a stop of a CW run until the next run starts CW.
bool runWithCw(ModeBoardRig& rig, Sequencer& sequencer) {
    constexpr uint32_t kCwBit = 0x80;
    vrk::board::SimulatedBoard& board = rig.board();
    const int startsBefore = board.area<vrk::board::CwTransmitter>().starts();
    sequencer.SetupForTransfer(true);
    board.clearTrace();
    board.startTrace();
    const bool ran = rig.driver->run(sequencer.GetFirstDMAAddr(), false, false);
    EXPECT_TRUE(ran) << "the board did not start";
    EXPECT_TRUE(rig.driver->stop());
    expectTransmitterOff(board);
    board.stopTrace();
    sequencer.ReleaseTransfer();
    bool on = board.area<vrk::board::CwTransmitter>().starts() != startsBefore;
    for (const vrk::board::BoardAccess& access : board.trace()) {
        on = on || (isControlRegisterWrite(board.generation(), access) && (access.value & kCwBit));
    }
    board.clearTrace();
    return on;
}

// What the CW (or CW triplex) sequencer did before the running mode's
// sequencer was made beside it.
enum class CwBefore { Pulled, LoadedAndRun, Deleted };

struct CwCase {
    const Configuration* configuration;
    int cwMode;
    CwBefore before;
    int mode;
};

void PrintTo(const CwCase& c, std::ostream* out) {
    static const char* const kBefore[] = {"pulled", "loaded and run", "loaded, run and deleted"};
    *out << "mode " << c.mode << " on " << c.configuration->name << " after mode " << c.cwMode
         << " " << kBefore[static_cast<int>(c.before)];
}

class CwTransmitterOnASharedDriver : public ::testing::TestWithParam<CwCase> {
  protected:
    NoSleep noSleep;
    BModeHostParameters cwHost;
    BModeHostParameters host;
};

TEST_P(CwTransmitterOnASharedDriver, IsOnExactlyWhenTheRunningSequenceHoldsACwLine) {
    const CwCase& c = GetParam();
    const bool transmitter = c.configuration->generation == 3;
    setModeHost(cwHost, *c.configuration, c.cwMode);
    ModeBoardRig rig(modestest::rigSetup(*c.configuration), c.cwMode, cwHost);
    ASSERT_TRUE(rig.created);
    ModeOnBoard* cw = &rig.first();
    if (c.before == CwBefore::Pulled) {
        ASSERT_TRUE(cw->sequencer->GetVariables());
    } else {
        // Only a board with a CW transmitter takes the CW sequence.
        testing::internal::CaptureStderr();
        const bool updated = cw->sequencer->UpdateSequencing(true);
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(updated, transmitter);
        if (updated) {
            EXPECT_TRUE(runWithCw(rig, *cw->sequencer));
            // A stop keeps the CW sequence's request: its next run starts
            // the transmitter again.
            EXPECT_TRUE(runWithCw(rig, *cw->sequencer)) << "the CW sequence's second run";
        }
        if (c.before == CwBefore::Deleted) {
            rig.remove(cw);
        }
    }

    setModeHost(host, *c.configuration, c.mode);
    ModeOnBoard* running = rig.another(modestest::rigSetup(*c.configuration).probe, c.mode, host);
    ASSERT_NE(running, nullptr);
    ASSERT_TRUE(running->sequencer->UpdateSequencing(true));
    EXPECT_EQ(runWithCw(rig, *running->sequencer), isCwMode(c.mode));
    EXPECT_EQ(runWithCw(rig, *running->sequencer), isCwMode(c.mode)) << "the second run";
}

// Every mode on both generations (the second has no CW transmitter to
// run), each after one of the CW sequences and what it did, in turn. Under
// a sanitizer, where an update takes most of a second, B on each
// generation after the CW sequence the host saw leak.
std::vector<CwCase> cwCases() {
    if (modestest::kUnderSanitizer) {
        return {{&thirdGeneration(), 11, CwBefore::LoadedAndRun, 0},
                {&secondGeneration(), 11, CwBefore::LoadedAndRun, 0}};
    }
    struct Before {
        int cwMode;
        CwBefore before;
    };
    static constexpr Before kBefores[] = {
        {11, CwBefore::Pulled}, {11, CwBefore::LoadedAndRun}, {11, CwBefore::Deleted},
        {16, CwBefore::Pulled}, {16, CwBefore::LoadedAndRun}, {16, CwBefore::Deleted},
    };
    std::vector<CwCase> cases;
    int turn = 0;
    for (const Configuration* configuration : {&thirdGeneration(), &secondGeneration()}) {
        for (int mode : modestest::kFactoryModes) {
            if (configuration->generation != 3 && isCwMode(mode)) {
                continue;
            }
            const Before& before = kBefores[turn++ % std::size(kBefores)];
            cases.push_back({configuration, before.cwMode, before.before, mode});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryModeAfterACwSequence, CwTransmitterOnASharedDriver,
                         ::testing::ValuesIn(cwCases()));

// A CW sequencer that pulls or goes while another sequencer's sequence is
// on the board leaves that sequence's run as its load set it: the B run
// stays without the transmitter after the CW sequencer's pull, and the CW
// run keeps it when the CW triplex beside it is pulled and deleted.
TEST(CwTransmitterOnASharedDriver, FollowsTheLoadedSequenceWhateverTheOthersPullOrDelete) {
    NoSleep noSleep;
    BModeHostParameters cwHost;
    BModeHostParameters triplexHost;
    BModeHostParameters bHost;
    const modestest::RigSetup setup = modestest::rigSetup(thirdGeneration());
    setModeHost(cwHost, thirdGeneration(), 11);
    setModeHost(triplexHost, thirdGeneration(), 16);
    setModeHost(bHost, thirdGeneration(), 0);
    ModeBoardRig rig(setup, 11, cwHost);
    ASSERT_TRUE(rig.created);
    Sequencer& cw = *rig.first().sequencer;
    ASSERT_TRUE(cw.UpdateSequencing(true));

    ModeOnBoard* triplex = rig.another(setup.probe, 16, triplexHost);
    ASSERT_NE(triplex, nullptr);
    ASSERT_TRUE(triplex->sequencer->GetVariables());
    rig.remove(triplex);
    EXPECT_TRUE(runWithCw(rig, cw)) << "the CW run after the triplex was pulled and deleted";

    ModeOnBoard* b = rig.another(setup.probe, 0, bHost);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->sequencer->UpdateSequencing(true));
    ASSERT_TRUE(cw.GetVariables());
    EXPECT_FALSE(runWithCw(rig, *b->sequencer)) << "the B run after the CW sequencer's pull";
}

// A refused pull of the CW sequencer takes back the CW state it gave on its
// way: the loaded sequence runs as its load set it, with its CW line or
// without one, whatever "PW Live" the refused pull brought.
TEST(CwTransmitterOnASharedDriver, FollowsTheLoadAfterARefusedPull) {
    NoSleep noSleep;
    for (int loadedLive : {0, 1}) {
        SCOPED_TRACE(loadedLive != 0 ? "a CW line loaded" : "no CW line loaded");
        BModeHostParameters cwHost;
        setModeHost(cwHost, thirdGeneration(), 11);
        cwHost.set(1403, loadedLive);  // "PW Live"
        ModeBoardRig rig(modestest::rigSetup(thirdGeneration()), 11, cwHost);
        ASSERT_TRUE(rig.created);
        Sequencer& cw = *rig.first().sequencer;
        ASSERT_TRUE(cw.UpdateSequencing(true));
        cwHost.set(1403, 1 - loadedLive);
        cwHost.set(1407, 0);  // "PW PRP", which the pull refuses
        testing::internal::CaptureStderr();
        EXPECT_FALSE(cw.GetVariables());
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(runWithCw(rig, cw), loadedLive != 0);
    }
}

// What clears the driver's CW flag while a CW run goes on.
enum class FlagCleared {
    // The host's own pull of the CW sequencer with "PW Live" 0.
    HostsPull,
    // The CW sequencer's ordinary update with "PW Live" 0, refused on the
    // running board.
    RefusedUpdate,
    // The CW sequencer's deletion.
    CwSequencerDeleted,
    // The custom sequencer, whose transmit-only line runs, beginning its
    // next sequence.
    CustomSequenceBegun,
};

struct StopCase {
    FlagCleared cleared;
    const char* name;
};

void PrintTo(const StopCase& c, std::ostream* out) {
    *out << c.name;
}

class CwStopOnASharedDriver : public ::testing::TestWithParam<StopCase> {
  protected:
    NoSleep noSleep;
    BModeHostParameters cwHost;
    BModeHostParameters bHost;
};

// The stop ends the transmitter that runs whatever cleared the flag during
// the run, and the B run after it goes without. A refused update changes
// nothing: the CW sequence run again starts the transmitter as its load
// asked; after the host's own pull of "PW Live" 0 it does not.
TEST_P(CwStopOnASharedDriver, EndsTheRunningTransmitterWhateverClearedTheFlag) {
    const FlagCleared cleared = GetParam().cleared;
    const modestest::RigSetup setup = modestest::rigSetup(thirdGeneration());
    setModeHost(cwHost, thirdGeneration(), 11);
    setModeHost(bHost, thirdGeneration(), 0);
    ModeBoardRig rig(setup, 11, cwHost);
    ASSERT_TRUE(rig.created);
    ModeOnBoard& cwMode = rig.first();
    CustomOnBoard customOnBoard;
    SequencerCustom& custom = customOnBoard.custom;
    Sequencer* running = cwMode.sequencer.get();
    if (cleared == FlagCleared::CustomSequenceBegun) {
        ASSERT_TRUE(customOnBoard.create(*rig.driver));
        endCustomSequence(custom, true);
        ASSERT_FALSE(HasFatalFailure());
        running = &custom;
    } else {
        ASSERT_TRUE(running->UpdateSequencing(true));
    }

    vrk::board::SimulatedBoard& board = rig.board();
    const auto& transmitter = board.area<vrk::board::CwTransmitter>();
    running->SetupForTransfer(true);
    ASSERT_TRUE(rig.driver->run(running->GetFirstDMAAddr(), false, false));
    ASSERT_TRUE(transmitter.transmitting());
    cwHost.set(1403, 0);  // "PW Live"
    switch (cleared) {
        case FlagCleared::HostsPull:
            ASSERT_TRUE(running->GetVariables());
            break;
        case FlagCleared::RefusedUpdate:
            testing::internal::CaptureStderr();
            EXPECT_FALSE(running->UpdateSequencing(false));
            EXPECT_EQ(testing::internal::GetCapturedStderr(),
                      "Sequencer::UpdateSequencing() The board is running\n");
            break;
        case FlagCleared::CwSequencerDeleted:
            // The memories stay with the run until its stop.
            cwMode.sequencer.reset();
            running = nullptr;
            break;
        case FlagCleared::CustomSequenceBegun:
            ASSERT_TRUE(custom.BeginSequence(true));
            break;
    }
    ASSERT_TRUE(rig.driver->stop());
    expectTransmitterOff(board);
    EXPECT_EQ(transmitter.starts(), 1);
    if (running != nullptr) {
        running->ReleaseTransfer();
    }
    if (cleared == FlagCleared::HostsPull || cleared == FlagCleared::RefusedUpdate) {
        EXPECT_EQ(runWithCw(rig, *running), cleared == FlagCleared::RefusedUpdate)
            << "the CW sequence's own next run";
    }

    ModeOnBoard* b = rig.another(setup.probe, 0, bHost);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->sequencer->UpdateSequencing(true));
    EXPECT_FALSE(runWithCw(rig, *b->sequencer)) << "the B run after the stop";
}

// Each way; under a sanitizer the CW sequencer's pull and the custom
// sequencer's new sequence.
std::vector<StopCase> stopCases() {
    std::vector<StopCase> cases = {
        {FlagCleared::HostsPull, "the host's pull"},
        {FlagCleared::RefusedUpdate, "a refused update"},
        {FlagCleared::CwSequencerDeleted, "the CW sequencer's deletion"},
        {FlagCleared::CustomSequenceBegun, "a new custom sequence"},
    };
    if (modestest::kUnderSanitizer) {
        return {cases.front(), cases.back()};
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EachWayOfClearingTheFlag, CwStopOnASharedDriver,
                         ::testing::ValuesIn(stopCases()));

// A driver of the rig's board other than the rig's own, as a host makes one
// after shutting the last down.
std::unique_ptr<QelDriver> anotherDriver() {
    std::unique_ptr<QelDriver> driver(QelDriverFactory::newDriver(3));
    driver->setConfiguration(3, 4, 64, 1);
    if (!driver->init(true)) {
        return nullptr;
    }
    driver->disableDriver(false);
    return driver;
}

// What loaded the rig's driver after the CW sequencer, loaded on a driver
// shut down since, was bound to it.
enum class LoadedAfterRebinding { BOnce, BTwice, AnotherCwSequencer };

void PrintTo(LoadedAfterRebinding loaded, std::ostream* out) {
    static const char* const kLoaded[] = {"B loaded once", "B loaded twice",
                                          "another CW sequencer loaded"};
    *out << kLoaded[static_cast<int>(loaded)];
}

class RebindingOnASharedDriver : public ::testing::TestWithParam<LoadedAfterRebinding> {
  protected:
    NoSleep noSleep;
    BModeHostParameters cwHost;
    BModeHostParameters otherHost;
};

// Each driver counts its loads from one: the mark a rebound sequencer kept
// from the driver before names none of the new one's loads. Its pull leaves
// the B run without the transmitter, and its deletion leaves the other CW
// sequencer's run with it.
TEST_P(RebindingOnASharedDriver, HoldsNoMarkOfTheNewDriverBeforeItsOwnLoad) {
    const LoadedAfterRebinding loaded = GetParam();
    const modestest::RigSetup setup = modestest::rigSetup(thirdGeneration());
    setModeHost(cwHost, thirdGeneration(), 11);
    const int otherMode = loaded == LoadedAfterRebinding::AnotherCwSequencer ? 11 : 0;
    setModeHost(otherHost, thirdGeneration(), otherMode);
    ModeBoardRig rig(setup, otherMode, otherHost);
    ASSERT_TRUE(rig.created);
    ASSERT_TRUE(rig.driver->shutdown(true));
    std::unique_ptr<QelDriver> first = anotherDriver();
    ASSERT_NE(first, nullptr);
    CineMemory collection;
    CineMemory cine;
    ModeOnBoard cwOnFirst;
    ASSERT_TRUE(cwOnFirst.create(*first, 11, ModeBoardRig::kMemoryBytes));
    cwHost.install(*cwOnFirst.sequencer);
    ASSERT_TRUE(cwOnFirst.sequencer->UpdateSequencing(true));
    ASSERT_TRUE(first->shutdown(true));

    ASSERT_TRUE(rig.driver->init(true));
    rig.driver->disableDriver(false);
    ASSERT_TRUE(collection.create(ModeBoardRig::kMemoryBytes, rig.driver->getWinDriverHandle()));
    ASSERT_TRUE(cine.create(ModeBoardRig::kMemoryBytes));
    Sequencer& cw = *cwOnFirst.sequencer;
    ASSERT_TRUE(cw.Create(rig.driver.get(), &collection, &cine, &cwOnFirst.probe));
    Sequencer& other = *rig.first().sequencer;
    ASSERT_TRUE(other.UpdateSequencing(true));
    if (loaded == LoadedAfterRebinding::BTwice) {
        ASSERT_TRUE(other.UpdateSequencing(true));
    }
    if (loaded == LoadedAfterRebinding::AnotherCwSequencer) {
        cwOnFirst.sequencer.reset();
        EXPECT_TRUE(runWithCw(rig, other)) << "the other CW run after the rebound one's deletion";
    } else {
        ASSERT_TRUE(cw.GetVariables());
        EXPECT_FALSE(runWithCw(rig, other)) << "the B run after the rebound sequencer's pull";
        ASSERT_TRUE(cw.UpdateSequencing(false));
        EXPECT_TRUE(runWithCw(rig, cw)) << "the rebound sequencer's own run after its update";
    }
}

// Each load; under a sanitizer those whose mark equals the rebound one's.
std::vector<LoadedAfterRebinding> rebindingCases() {
    if (modestest::kUnderSanitizer) {
        return {LoadedAfterRebinding::BOnce, LoadedAfterRebinding::AnotherCwSequencer};
    }
    return {LoadedAfterRebinding::BOnce, LoadedAfterRebinding::BTwice,
            LoadedAfterRebinding::AnotherCwSequencer};
}

INSTANTIATE_TEST_SUITE_P(AfterEachLoad, RebindingOnASharedDriver,
                         ::testing::ValuesIn(rebindingCases()));

// The custom sequencer's sequence, as the acquisition engine ends it on a
// driver a CW sequence ran on: its run has the CW transmitter on only with
// a transmit-only line of its own, and the CW sequencer's ordinary update
// after it loads the CW sequence whole again.
TEST(CustomSequenceOnASharedDriver, RunsTheCwTransmitterOnlyWithItsOwnTransmitOnlyLine) {
    NoSleep noSleep;
    BModeHostParameters cwHost;
    setModeHost(cwHost, thirdGeneration(), 11);
    ModeBoardRig rig(modestest::rigSetup(thirdGeneration()), 11, cwHost);
    ASSERT_TRUE(rig.created);
    Sequencer& cw = *rig.first().sequencer;
    ASSERT_TRUE(cw.UpdateSequencing(true));
    // The board was fresh for this forced update. The main and control
    // registers keep what the runs and stops after it leave.
    UpdateSnapshot forced = rig.snapshot(rig.first());
    forced.unwrittenIsUnknown = true;
    for (const char* runState :
         {"register 1 of bank 0, sub-register 0", "register 2 of bank 2, sub-register 1"}) {
        forced.parts.erase(runState);
    }
    ASSERT_TRUE(runWithCw(rig, cw));

    {
        CustomOnBoard customOnBoard;
        ASSERT_TRUE(customOnBoard.create(*rig.driver));
        SequencerCustom& custom = customOnBoard.custom;
        for (bool transmitOnly : {false, true}) {
            endCustomSequence(custom, transmitOnly);
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_EQ(runWithCw(rig, custom), transmitOnly);
        }
    }

    ASSERT_TRUE(cw.UpdateSequencing(false));
    const UpdateSnapshot ordinary = rig.snapshot(rig.first());
    EXPECT_TRUE(runWithCw(rig, cw));
    const std::string differences = ordinary.differences(forced);
    EXPECT_TRUE(differences.empty()) << "the ordinary update differs from a fresh forced one in\n"
                                     << differences;
}

// What reached the board between sequencer A's forced update and its
// ordinary one.
enum class Between {
    // Sequencer B's forced update.
    OtherLoaded,
    // Sequencer B's update, refused for a sound speed that makes no sample.
    OtherFailed,
    // Sequencer B's ordinary update after the host marked the driver.
    OtherLoadedOnTheHostsMark,
    // A's own ordinary update, refused for a gain curve deeper than its
    // lines, then B's forced one.
    OwnFailedThenOtherLoaded,
};

struct PairCase {
    const Configuration* configuration;
    int modeA;
    int modeB;
    Between between;
};

void PrintTo(const PairCase& c, std::ostream* out) {
    static const char* const kBetween[] = {"loaded", "failed", "loaded on the host's mark",
                                           "loaded after A's own update failed"};
    *out << "mode " << c.modeA << " after mode " << c.modeB << " "
         << kBetween[static_cast<int>(c.between)] << " on " << c.configuration->name;
}

class OrdinaryUpdateOnASharedDriver : public ::testing::TestWithParam<PairCase> {
  protected:
    NoSleep noSleep;
    BModeHostParameters hostA;
    BModeHostParameters hostB;
};

TEST_P(OrdinaryUpdateOnASharedDriver, LoadsWhatAFreshForcedUpdateLoads) {
    const PairCase& c = GetParam();
    const modestest::RigSetup setup = modestest::rigSetup(*c.configuration);
    setModeHost(hostA, *c.configuration, c.modeA);
    setModeHost(hostB, *c.configuration, c.modeB);
    ModeBoardRig rig(setup, c.modeA, hostA);
    ASSERT_TRUE(rig.created);
    ModeOnBoard& a = rig.first();
    ASSERT_TRUE(a.sequencer->UpdateSequencing(true));
    // The board was fresh for this forced update.
    UpdateSnapshot forced = rig.snapshot(a);
    forced.unwrittenIsUnknown = true;

    if (c.between == Between::OwnFailedThenOtherLoaded) {
        const std::vector<unsigned char> depth = hostA.bytes(542);  // "B Gain curve depth"
        hostA.set(542, -1);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(a.sequencer->UpdateSequencing(false));
        testing::internal::GetCapturedStderr();
        hostA.setBytes(542, depth);
    }
    ModeOnBoard* b = rig.another(setup.probe, c.modeB, hostB);
    ASSERT_NE(b, nullptr);
    switch (c.between) {
        case Between::OtherLoaded:
        case Between::OwnFailedThenOtherLoaded:
            ASSERT_TRUE(b->sequencer->UpdateSequencing(true));
            break;
        case Between::OtherFailed:
            hostB.set(8, 0);  // "Sound Velocity"
            testing::internal::CaptureStderr();
            EXPECT_FALSE(b->sequencer->UpdateSequencing(true));
            testing::internal::GetCapturedStderr();
            break;
        case Between::OtherLoadedOnTheHostsMark:
            rig.driver->disableDriver(true);
            ASSERT_TRUE(b->sequencer->UpdateSequencing(false));
            break;
    }

    hostA.install(*a.sequencer);
    ASSERT_TRUE(a.sequencer->UpdateSequencing(false));
    const UpdateSnapshot ordinary = rig.snapshot(a);

    const std::string differences = ordinary.differences(forced);
    EXPECT_TRUE(differences.empty()) << "the ordinary update differs from a fresh forced one in\n"
                                     << differences;
}

// Every mode as A on the third generation, one of each few on the second
// (which takes no CW mode), each after another mode as B and one of the
// ways B reached the driver, in turn. Under a sanitizer B as A on each
// generation, after another sequencer's load and after its own failed
// update.
std::vector<PairCase> pairCases() {
    if (modestest::kUnderSanitizer) {
        return {{&thirdGeneration(), 0, 1, Between::OtherLoaded},
                {&secondGeneration(), 0, 1, Between::OwnFailedThenOtherLoaded}};
    }
    static constexpr Between kBetween[] = {Between::OtherLoaded, Between::OtherFailed,
                                           Between::OtherLoadedOnTheHostsMark,
                                           Between::OwnFailedThenOtherLoaded};
    static const std::set<int> kSecondGenerationModes = {0, 3, 6, 9, 12, 17};
    std::vector<int> modes(std::begin(modestest::kFactoryModes),
                           std::end(modestest::kFactoryModes));
    std::vector<PairCase> cases;
    for (const Configuration* configuration : {&thirdGeneration(), &secondGeneration()}) {
        const bool cw = configuration->generation == 3;
        std::vector<int> onBoard;
        for (int mode : modes) {
            if (cw || !isCwMode(mode)) {
                onBoard.push_back(mode);
            }
        }
        for (size_t i = 0; i < onBoard.size(); ++i) {
            if (!cw && kSecondGenerationModes.count(onBoard[i]) == 0) {
                continue;
            }
            // B is the mode a few places on, so that each A meets a mode of
            // another class.
            const int modeB = onBoard[(i + 1 + i % 5) % onBoard.size()];
            cases.push_back({configuration, onBoard[i], modeB, kBetween[i % std::size(kBetween)]});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(PairsOfModes, OrdinaryUpdateOnASharedDriver,
                         ::testing::ValuesIn(pairCases()));

}  // namespace
