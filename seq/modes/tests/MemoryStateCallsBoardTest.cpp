// Every public call of the sequencer and its mode classes, as their headers
// declare them, made while the host has left the frame memories in each
// state it can leave them in: bound, made anew, destroyed, or made while
// the board was closed. A call that reaches the memories is refused with a
// line naming it; any other is done on the memories as they now are; no
// call reaches what a memory held before (the sanitizers see to that).
// Each state's calls run in the table's order on a sequencer fresh from a
// forced update, and a good Create and forced update on good memories then
// succeed (and start the next state). The modes: B, Doppler, a colour mode
// (triplex, which carries the colour and triplex calls) and the dual and
// quad modes. The table is checked against the headers: a public call
// added without its row fails. Then, in every mode, the changes no pull
// reports (the memories bound anew, another probe, ...), each followed by
// an ordinary update that must leave what a fresh forced one leaves.
#include <gtest/gtest.h>
#include <vrk_driver/QelDriver.h>
#include <vrk_seq/CineMemory.h>
#include <vrk_seq/Sequencer.h>
#include <vrk_seq/SequencerB.h>
#include <vrk_seq/SequencerBX.h>
#include <vrk_seq/SequencerDoppler.h>
#include <vrk_seq/SequencerTriplex.h>
#include <vrk_test/PrivateDirectory.h>
#include <vrk_utils/DataBlock.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/ModeBoardRig.h"
#include "support/NoSleep.h"
#include "support/PublicMethods.h"
#include "support/SettingsPath.h"
#include "support/SweepConfigurations.h"
#include "support/UpdateSnapshot.h"

namespace modestest {
namespace {

constexpr const char* kStale = "A frame memory was freed or made anew since Create";

// What a call answers: nothing, yes or no; or that the mode's class has no
// such call.
enum class Answer { Nothing, Yes, No, NotThisClass };

Answer answer(bool value) {
    return value ? Answer::Yes : Answer::No;
}

// What the call does with the memories: nothing, uses what Create split of
// them, or binds them.
enum class Use { None, Memories, Binds };

struct Bench {
    ModeBoardRig& rig;
    ModeOnBoard& mode;
    BModeHostParameters& host;
};

// A call of a mode class's own, made where the sequencer is of that class.
template <class Mode>
Answer on(Sequencer& sequencer, const std::function<Answer(Mode&)>& call) {
    Mode* mode = dynamic_cast<Mode*>(&sequencer);
    return mode != nullptr ? call(*mode) : Answer::NotThisClass;
}

Answer nothing(const std::function<void()>& call) {
    call();
    return Answer::Nothing;
}

struct MethodRow {
    const char* name;
    Use use;
    std::function<Answer(Sequencer&, Bench&)> call;
};

// In the order they are made on one sequencer: the calls that rebuild
// after those that read, the one that binds last.
const std::vector<MethodRow>& methodRows() {
    static const std::vector<MethodRow> rows = {
        {"CreateSequencer", Use::None,
         [](Sequencer&, Bench&) {
             return answer(std::unique_ptr<Sequencer>(Sequencer::CreateSequencer(0)) != nullptr);
         }},
        {"GetVariablesToAssign", Use::None,
         [](Sequencer& s, Bench&) {
             std::vector<varAssignments> list;
             return nothing([&] { s.GetVariablesToAssign(list); });
         }},
        {"GetPrfName", Use::None,
         [](Sequencer& s, Bench&) {
             char name[64] = {};
             return answer(s.GetPrfName(name, sizeof name));
         }},
        {"GetPrp", Use::None, [](Sequencer& s, Bench&) { return answer(s.GetPrp() != 0); }},
        {"GetFR", Use::None, [](Sequencer& s, Bench&) { return answer(s.GetFR(false) > 0.0); }},
        {"GetTimerFR", Use::None,
         [](Sequencer& s, Bench&) { return answer(s.GetTimerFR() > 0.0); }},
        {"GetDatablocks", Use::None,
         [](Sequencer& s, Bench&) { return answer(!s.GetDatablocks()->empty()); }},
        {"GetCineBlock", Use::None,
         [](Sequencer& s, Bench&) { return answer(s.GetCineBlock(0) != nullptr); }},
        {"NeedsUpdate", Use::None, [](Sequencer& s, Bench&) { return answer(s.NeedsUpdate()); }},
        {"SetUpdateStatus", Use::None,
         [](Sequencer& s, Bench&) { return nothing([&] { s.SetUpdateStatus(false); }); }},
        {"NeedsPrfAdjustment", Use::None,
         [](Sequencer& s, Bench&) { return answer(s.NeedsPrfAdjustment()); }},
        {"ClearPrfAdjustment", Use::None,
         [](Sequencer& s, Bench&) { return nothing([&] { s.ClearPrfAdjustment(); }); }},
        {"Is16BitMode", Use::None, [](Sequencer& s, Bench&) { return answer(s.Is16BitMode()); }},
        {"getChannelCount", Use::None,
         [](Sequencer& s, Bench&) { return answer(s.getChannelCount() != 0); }},
        {"getPulseCode", Use::None,
         [](Sequencer& s, Bench&) {
             std::string code;
             return answer(s.getPulseCode(0, code));
         }},
        {"getEnvelopeTable", Use::None,
         [](Sequencer& s, Bench&) {
             std::vector<unsigned char> table(1 << 16);
             return answer(s.getEnvelopeTable(table.data()));
         }},
        {"GetUSDistance", Use::None,
         [](Sequencer&, Bench&) {
             return answer(Sequencer::GetUSDistance(0, 100, 20000000, 1540) != 0);
         }},
        {"MotorSettingsFit", Use::None,
         [](Sequencer&, Bench&) { return answer(Sequencer::MotorSettingsFit(16, 8)); }},
        {"ComputeAngle", Use::None,
         [](Sequencer& s, Bench&) {
             return on<SequencerB>(s,
                                   [](SequencerB& b) { return answer(b.ComputeAngle(0, 16, 0)); });
         }},
        {"GetAdjustedDelay", Use::None,
         [](Sequencer& s, Bench&) {
             return on<SequencerB>(
                 s, [](SequencerB& b) { return answer(b.GetAdjustedDelay(0) != 0); });
         }},
        {"GetFilterCompoundIndex", Use::None,
         [](Sequencer&, Bench&) { return answer(SequencerB::GetFilterCompoundIndex(1) != 0); }},
        {"SweepOffset", Use::None,
         [](Sequencer&, Bench&) { return answer(SequencerBX::SweepOffset(0, 3, 2000) != 0); }},
        {"SliceColorGroups", Use::None,
         [](Sequencer&, Bench&) {
             int slices = 0;
             int perSlice = 0;
             int lastSlice = 0;
             return nothing(
                 [&] { SequencerTriplex::SliceColorGroups(4, &slices, &perSlice, &lastSlice); });
         }},
        {"getCollectedFrameCount", Use::Memories,
         [](Sequencer& s, Bench&) { return answer(s.getCollectedFrameCount(0) != 0); }},
        {"SetupForTransfer", Use::Memories,
         [](Sequencer& s, Bench&) { return nothing([&] { s.SetupForTransfer(true); }); }},
        {"GetFirstDMAAddr", Use::Memories,
         [](Sequencer& s, Bench&) { return answer(s.GetFirstDMAAddr() != 0); }},
        {"ReleaseTransfer", Use::Memories,
         [](Sequencer& s, Bench&) { return nothing([&] { s.ReleaseTransfer(); }); }},
        {"EraseMemory", Use::None,
         [](Sequencer& s, Bench&) { return nothing([&] { s.EraseMemory(); }); }},
        {"UpdateDataBlocks", Use::None,
         [](Sequencer& s, Bench&) { return nothing([&] { s.UpdateDataBlocks(); }); }},
        {"SetSyncSignals", Use::None,
         [](Sequencer& s, Bench&) { return nothing([&] { s.SetSyncSignals(0, 0, 0); }); }},
        {"SetLutPath", Use::None,
         [](Sequencer& s, Bench&) { return nothing([&] { s.SetLutPath(""); }); }},
        {"SetFwPath", Use::None,
         [](Sequencer& s, Bench&) {
             return nothing([&] { s.SetFwPath(settingsPath().c_str()); });
         }},
        {"SetVariableFetchCallback", Use::None,
         [](Sequencer& s, Bench& b) { return nothing([&] { b.host.install(s); }); }},
        {"markGeometryDirty", Use::None,
         [](Sequencer& s, Bench&) {
             return on<SequencerDoppler>(
                 s, [](SequencerDoppler& d) { return nothing([&] { d.markGeometryDirty(); }); });
         }},
        {"GetVariables", Use::None, [](Sequencer& s, Bench&) { return answer(s.GetVariables()); }},
        {"Calculate", Use::Memories, [](Sequencer& s, Bench&) { return answer(s.Calculate()); }},
        {"Load", Use::Memories, [](Sequencer& s, Bench&) { return answer(s.Load(true)); }},
        {"UpdateSequencing", Use::Memories,
         [](Sequencer& s, Bench&) { return answer(s.UpdateSequencing(true)); }},
        {"SetCinePercentages", Use::None,
         [](Sequencer& s, Bench&) { return nothing([&] { s.SetCinePercentages(); }); }},
        {"initMotorParams", Use::None,
         [](Sequencer& s, Bench&) { return nothing([&] { s.initMotorParams(0); }); }},
        {"AssignProbe", Use::None,
         [](Sequencer& s, Bench& b) { return nothing([&] { s.AssignProbe(&b.mode.probe); }); }},
        {"Create", Use::Binds,
         [](Sequencer& s, Bench& b) {
             return answer(
                 s.Create(b.rig.driver.get(), &b.mode.collection, &b.mode.cine, &b.mode.probe));
         }},
    };
    return rows;
}

// A state the host can leave the memories in under a bound sequencer, and
// whether the collection memory can then carry a run's frames.
struct MemoryState {
    const char* name;
    void (*leave)(Bench&);
    bool stale;
    bool collectionCarriesFrames;
};

constexpr int kOtherSize = ModeBoardRig::kMemoryBytes / 2;

const MemoryState kStates[] = {
    {"Bound", [](Bench&) {}, false, true},
    {"CollectionMadeAnew",
     [](Bench& b) {
         ASSERT_TRUE(b.mode.collection.create(kOtherSize, b.rig.driver->getWinDriverHandle()));
     },
     true, true},
    {"CollectionDestroyed", [](Bench& b) { b.mode.collection.destroy(); }, true, false},
    {"CineMadeAnew", [](Bench& b) { ASSERT_TRUE(b.mode.cine.create(kOtherSize)); }, true, true},
    {"CineDestroyed", [](Bench& b) { b.mode.cine.destroy(); }, true, true},
    {"CollectionMadeWhileTheBoardWasClosed",
     [](Bench& b) {
         QelDriver& driver = *b.rig.driver;
         ASSERT_TRUE(driver.shutdown(true));
         ASSERT_TRUE(b.mode.collection.create(kOtherSize, driver.getWinDriverHandle()));
         ASSERT_TRUE(driver.init(true));
     },
     true, false},
};

constexpr int kModes[] = {0, 3, 4, 6, 7, 9, 10};

// Small images, so that the forced update after every state stays cheap.
void setSmallHost(BModeHostParameters& host, int mode) {
    setHost(host, kConfigurations[0], mode);
    host.set(508, 16);  // "B Line Density"
    host.set(500, VRK_RECT(0, 0, 127, 256));
    host.set(2001, VRK_RECT(0, 0, 63, 256));
    host.set(4001, VRK_RECT(0, 0, 63, 256));
    host.set(1000, 8);
}

bool refusedWith(const std::string& messages, const std::string& call, const char* reason) {
    for (size_t at = messages.find(call + "("); at != std::string::npos;
         at = messages.find(call + "(", at + 1)) {
        const size_t end = messages.find('\n', at);
        if (messages.substr(at, end - at).find(reason) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Every block's collection area lies in the collection memory as it now is.
void expectBlocksIn(Sequencer& sequencer, const CineMemory& collection) {
    for (DataBlock* block : *sequencer.GetDatablocks()) {
        EXPECT_GE(block->GetBegin(true), collection.getBase());
        EXPECT_LE(block->GetActualEnd(true), collection.getBase() + collection.getSize());
    }
}

// Good memories made anew, and a Create on them.
void bindAnew(Bench& b) {
    QelDriver& driver = *b.rig.driver;
    ASSERT_TRUE(b.mode.collection.create(ModeBoardRig::kMemoryBytes, driver.getWinDriverHandle()));
    ASSERT_TRUE(b.mode.cine.create(ModeBoardRig::kMemoryBytes));
    ASSERT_TRUE(b.mode.sequencer->Create(&driver, &b.mode.collection, &b.mode.cine, &b.mode.probe));
}

class MemoryStateCallsTest : public ::testing::TestWithParam<int> {
  protected:
    int mode() const { return GetParam(); }

    // Good memories, a Create on them and a forced update.
    static void goodUpdate(Bench& b) {
        ASSERT_NO_FATAL_FAILURE(bindAnew(b));
        b.host.install(*b.mode.sequencer);
        testing::internal::CaptureStderr();
        const bool updated = b.mode.sequencer->UpdateSequencing(true);
        const std::string messages = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(updated) << messages;
    }

    static void check(const MemoryState& state, const MethodRow& row, Answer answered,
                      const std::string& messages, Bench& b) {
        const bool refused = (row.use == Use::Memories && state.stale) ||
                             (row.use == Use::Binds && !state.collectionCarriesFrames);
        if (!refused) {
            EXPECT_FALSE(refusedWith(messages, row.name, kStale)) << messages;
            if (row.use == Use::Binds) {
                EXPECT_EQ(answered, Answer::Yes) << messages;
                expectBlocksIn(*b.mode.sequencer, b.mode.collection);
                // Bound again: the memories are the sequencer's once more.
                testing::internal::CaptureStderr();
                b.mode.sequencer->GetFirstDMAAddr();
                EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
            }
            return;
        }
        EXPECT_NE(answered, Answer::Yes) << "a refused call answers as if done";
        const char* reason = row.use == Use::Binds ? "The collection memory" : kStale;
        EXPECT_TRUE(refusedWith(messages, row.name, reason))
            << "refused without its line: " << messages;
    }

    NoSleep noSleep;
    BModeHostParameters host;
};

TEST_P(MemoryStateCallsTest, EachCallIsRefusedWithItsLineOrDoneOnTheMemoriesAsTheyAre) {
    setSmallHost(host, mode());
    ModeBoardRig rig(rigSetup(kConfigurations[0]), mode(), host);
    ASSERT_TRUE(rig.created);
    Bench bench{rig, rig.first(), host};
    ASSERT_NO_FATAL_FAILURE(goodUpdate(bench));
    for (const MemoryState& state : kStates) {
        SCOPED_TRACE(state.name);
        ASSERT_NO_FATAL_FAILURE(state.leave(bench));
        for (const MethodRow& row : methodRows()) {
            SCOPED_TRACE(row.name);
            testing::internal::CaptureStderr();
            const Answer answered = row.call(*bench.mode.sequencer, bench);
            const std::string messages = testing::internal::GetCapturedStderr();
            if (answered != Answer::NotThisClass) {
                check(state, row, answered, messages, bench);
            }
        }
        SCOPED_TRACE("a good Create and forced update afterwards");
        ASSERT_NO_FATAL_FAILURE(goodUpdate(bench));
    }
}

std::string modeName(const ::testing::TestParamInfo<int>& info) {
    return "Mode" + std::to_string(info.param);
}

INSTANTIATE_TEST_SUITE_P(SomeOfEachFamily, MemoryStateCallsTest, ::testing::ValuesIn(kModes),
                         modeName);

// Changes an update's pull cannot report, each made on a sequencer fresh
// from a forced update, the host's settings left as they were: the ordinary
// update that follows answers true, leaves what a fresh sequencer's forced
// update of the same settings leaves over the same memories, and its chain
// runs on the board. Every mode; under a sanitizer, where a forced update
// takes a second, the B and the CW Doppler mode.
struct UnpulledChange {
    const char* name;
    void (*make)(Bench&, const std::string& otherFirmware);
    // What the host also tells the fresh sequencer before its forced update.
    void (*tellFresh)(Sequencer&, const std::string& otherFirmware);
};

const UnpulledChange kUnpulledChanges[] = {
    {"memory made anew, Create again", [](Bench& b, const std::string&) { bindAnew(b); },
     [](Sequencer&, const std::string&) {}},
    // The host's GetVariables took the change: the update's pull finds the
    // value as the sequencer already holds it.
    {"a change pulled by GetVariables",
     [](Bench& b, const std::string&) {
         b.host.set(522, 70);  // "B General gain"
         ASSERT_TRUE(b.mode.sequencer->GetVariables());
     },
     [](Sequencer&, const std::string&) {}},
    {"SetSyncSignals' third setting",
     [](Bench& b, const std::string&) { b.mode.sequencer->SetSyncSignals(0, 0, 1); },
     [](Sequencer& s, const std::string&) { s.SetSyncSignals(0, 0, 1); }},
    // Pulse codes and receive filters are read from the firmware directory.
    {"SetFwPath to a directory of other pulse codes and filters",
     [](Bench& b, const std::string& other) { b.mode.sequencer->SetFwPath(other.c_str()); },
     [](Sequencer& s, const std::string& other) { s.SetFwPath(other.c_str()); }},
    // Another probe record of the same size, whose elements lie closer.
    {"AssignProbe",
     [](Bench& b, const std::string&) {
         b.mode.probe.id += 1;
         b.mode.probe.pitch = 250;
         b.mode.sequencer->AssignProbe(&b.mode.probe);
     },
     [](Sequencer&, const std::string&) {}},
};

// A firmware directory whose pulse codes differ from the settings' and
// which holds no receive filters.
std::string writeOtherFirmware(const vrk::test::PrivateDirectory& directory) {
    std::ifstream in(settingsPath() + "pulses.txt");
    std::ofstream out(directory / "pulses.txt");
    std::string line;
    while (std::getline(in, line)) {
        out << line << line << "\n";
    }
    return directory.text();
}

class UnpulledChangeTest : public ::testing::TestWithParam<int> {
  protected:
    int mode() const { return GetParam(); }

    NoSleep noSleep;
    BModeHostParameters host;
    vrk::test::PrivateDirectory firmware{"unpulled-change"};
};

// Sets the chain up and runs it on the board, then stops and releases it;
// the chain's first descriptor.
int runOnce(ModeBoardRig& rig, Sequencer& sequencer) {
    sequencer.SetupForTransfer(true);
    const int firstDescriptor = sequencer.GetFirstDMAAddr();
    EXPECT_TRUE(rig.driver->run(firstDescriptor, false, false));
    rig.driver->stop();
    sequencer.ReleaseTransfer();
    return firstDescriptor;
}

TEST_P(UnpulledChangeTest, TheOrdinaryUpdateAfterItLoadsWhatAFreshForcedOneLoads) {
    if (kUnderSanitizer && mode() != 0 && mode() != 11) {
        GTEST_SKIP() << "the B and the CW Doppler mode under a sanitizer";
    }
    const std::string otherFirmware = writeOtherFirmware(firmware);
    setSmallHost(host, mode());
    ModeBoardRig rig(rigSetup(kConfigurations[0]), mode(), host);
    ASSERT_TRUE(rig.created);
    Bench bench{rig, rig.first(), host};
    ModeOnBoard& onBoard = rig.first();
    ASSERT_TRUE(onBoard.sequencer->UpdateSequencing(true));
    for (const UnpulledChange& change : kUnpulledChanges) {
        SCOPED_TRACE(change.name);
        ASSERT_NO_FATAL_FAILURE(change.make(bench, otherFirmware));
        testing::internal::CaptureStderr();
        const bool updated = onBoard.sequencer->UpdateSequencing(false);
        const std::string messages = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(updated) << messages;
        EXPECT_NE(runOnce(rig, *onBoard.sequencer), 0);
        const UpdateSnapshot ordinary = rig.snapshot(onBoard);

        // The fresh sequencer is told what the host told this one so far.
        ASSERT_TRUE(onBoard.renew(*rig.driver, mode()));
        host.install(*onBoard.sequencer);
        for (const UnpulledChange* told = kUnpulledChanges; told <= &change; ++told) {
            told->tellFresh(*onBoard.sequencer, otherFirmware);
        }
        ASSERT_TRUE(onBoard.sequencer->UpdateSequencing(true));
        runOnce(rig, *onBoard.sequencer);
        EXPECT_EQ(ordinary.differences(rig.snapshot(onBoard)), "");
    }
}

INSTANTIATE_TEST_SUITE_P(EveryMode, UnpulledChangeTest, ::testing::ValuesIn(kFactoryModes),
                         modeName);

// A collection memory made while the card was closed is plain: bound then,
// when the driver cannot tell, it is refused by the update once the card is
// open, which no frame of it could reach.
TEST(CollectionMadeWhileTheCardIsClosed, IsRefusedByTheUpdateOnceTheCardIsOpen) {
    NoSleep noSleep;
    BModeHostParameters host;
    setSmallHost(host, 0);
    ModeBoardRig rig(rigSetup(kConfigurations[0]), 0, host);
    ASSERT_TRUE(rig.created);
    ModeOnBoard& mode = rig.first();
    QelDriver& driver = *rig.driver;
    ASSERT_TRUE(driver.shutdown(true));
    ASSERT_TRUE(mode.collection.create(kOtherSize, driver.getWinDriverHandle()));
    ASSERT_TRUE(mode.sequencer->Create(&driver, &mode.collection, &mode.cine, &mode.probe));
    ASSERT_TRUE(driver.init(true));
    host.install(*mode.sequencer);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(mode.sequencer->UpdateSequencing(true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Sequencer::Load() The collection memory is not locked for DMA on the open board\n");
}

// The table holds one row for each public call the headers of the
// sequencer and its mode classes declare, and no other: a call added to a
// header without its row fails here.
TEST(MemoryStateCallsTable, HoldsARowForEveryPublicCallOfTheHeaders) {
    const std::filesystem::path seq = VRK_SEQ_SOURCE_DIR;
    std::set<std::string> declared = publicMethods(seq / "core/include/vrk_seq/Sequencer.h");
    int modeHeaders = 0;
    for (const auto& entry : std::filesystem::directory_iterator(seq / "modes/include/vrk_seq")) {
        const std::string file = entry.path().filename().string();
        if (file.rfind("Sequencer", 0) == 0 && entry.path().extension() == ".h") {
            const std::set<std::string> names = publicMethods(entry.path());
            declared.insert(names.begin(), names.end());
            ++modeHeaders;
        }
    }
    EXPECT_GE(modeHeaders, 13);
    std::set<std::string> rows;
    for (const MethodRow& row : methodRows()) {
        EXPECT_TRUE(rows.insert(row.name).second) << "two rows for " << row.name;
    }
    for (const std::string& name : declared) {
        EXPECT_EQ(rows.count(name), 1u) << name << " is declared public and has no row";
    }
    for (const std::string& name : rows) {
        EXPECT_EQ(declared.count(name), 1u) << name << " has a row and is no public call";
    }
}

}  // namespace
}  // namespace modestest
