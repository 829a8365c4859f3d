/*
 * Tests the Sequencer base class through TestSequencer, which exposes protected members, adds a
 * chosen number of data blocks, and records power and CW loads in the driver's call list instead
 * of sending them. A RecordingDriver stands in for the board and keeps the name of each table it
 * is sent, so tests can check what Load and UpdateSequencing send and in what order. Other tests
 * cover how Create splits the memories among data blocks, frame counting, pulse codes, apertures,
 * channel masks and variable fetching. Each refusal is checked by its stderr message and by
 * whether it leaves the driver marked for a full reload.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <vrk_seq/CineMemory.h>
#include <vrk_seq/DynamicReceptionFunction.h>
#include <vrk_seq/EnvelopeTable.h>
#include <vrk_seq/HardwareFIRFilter.h>
#include <vrk_seq/Sequencer.h>
#include <vrk_test/PrivateDirectory.h>
#include <vrk_utils/DataBlock.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "SequencerTestSupport.h"

namespace {

using vrk::seq::test::RecordingDriver;

// A sequencer of n image spaces that shows its protected parts and records
// the loads it makes itself.
class TestSequencer : public Sequencer {
  public:
    // blocks is the number of empty DataBlocks that AddImageSpaces adds for Create to split the
    // memories among.
    explicit TestSequencer(int blocks = 1) : m_blocks(blocks) {}

    using Sequencer::ComputeElement;
    using Sequencer::GetAperture;
    using Sequencer::GetChannelsEnableBits;
    using Sequencer::GetMinLineDuration;
    using Sequencer::LoadFilter;
    using Sequencer::LoadVCA;
    using Sequencer::m_envelopeTable;
    using Sequencer::m_filterStatus;
    using Sequencer::m_maxMinusVoltage;
    using Sequencer::m_maxPlusVoltage;
    using Sequencer::m_motorData;
    using Sequencer::m_motorDataCount;
    using Sequencer::m_motorEnabled;
    using Sequencer::m_power;
    using Sequencer::m_rxApertureCurve;
    using Sequencer::m_soundVelocity;
    using Sequencer::m_syncSettings;
    using Sequencer::m_updateFlags;
    using Sequencer::m_vcaSetting;

    // Public entry to the protected LoadPower, so tests reach the override.
    bool loadPower() { return LoadPower(); }

    // Points at the driver's call list in the fixture, so power and CW loads appear in order among
    // the tables the driver records. Null records nothing.
    std::vector<std::string>* calls = nullptr;
    // When set, LoadPower runs the base class and actually sends the supply levels to the driver.
    bool supplyPower = false;

  protected:
    void AddImageSpaces() override {
        Sequencer::AddImageSpaces();
        for (int i = 0; i < m_blocks; ++i) {
            m_dataBlocks.push_back(new DataBlock());
        }
    }
    bool LoadPower() override {
        if (supplyPower) {
            return Sequencer::LoadPower();
        }
        if (calls != nullptr) {
            calls->push_back("power");
        }
        return true;
    }
    // Records the CW load, the last step of a full load, without reaching the board.
    bool LoadCW() override {
        if (calls != nullptr) {
            calls->push_back("cw");
        }
        return true;
    }

  private:
    int m_blocks;
};

TEST(SequencerTest, CreateSplitsTheMemoriesAmongTheDataBlocks) {
    RecordingDriver driver;
    QelProbe probe = vrk::seq::test::linearProbe();
    TestSequencer none;
    // Create fails without a collection memory.
    EXPECT_FALSE(none.Create(&driver, nullptr, nullptr, &probe));

    CineMemory collection;
    ASSERT_TRUE(collection.create(1000));
    TestSequencer sequencer(3);
    ASSERT_TRUE(sequencer.Create(&driver, &collection, nullptr, &probe));
    ASSERT_EQ(sequencer.GetDatablocks()->size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const DataBlock* block = sequencer.GetCineBlock(i);
        // 1000 bytes over three blocks give 328 bytes each, laid end to end from the memory's
        // base.
        EXPECT_EQ(block->GetSize(true), 328);
        EXPECT_EQ(block->GetOffset(true), 328 * i);
        EXPECT_EQ(block->GetBegin(true), collection.getBase() + 328 * i);
        EXPECT_EQ(block->GetActualEnd(true), collection.getBase() + 328 * (i + 1));
        // Without a cine memory, the blocks get no cine share.
        EXPECT_EQ(block->GetBegin(false), nullptr);  // no cine memory
        EXPECT_EQ(block->GetSize(false), 0);
    }
    // Indexes outside 0..2 give nullptr.
    EXPECT_EQ(sequencer.GetCineBlock(3), nullptr);
    EXPECT_EQ(sequencer.GetCineBlock(-1), nullptr);

    CineMemory cine;
    ASSERT_TRUE(cine.create(8001));
    TestSequencer two(2);
    ASSERT_TRUE(two.Create(&driver, &collection, &cine, &probe));
    // 8001 bytes of cine over two blocks give 4000 each, while the same 1000-byte collection gives
    // each block 496.
    EXPECT_EQ(two.GetCineBlock(1)->GetSize(false), 4000);
    EXPECT_EQ(two.GetCineBlock(1)->GetBegin(false), cine.getBase() + 4000);
    EXPECT_EQ(two.GetCineBlock(1)->GetSize(true), 496);
}

class SequencerFixture : public ::testing::Test {
  protected:
    // The call list is shared, so the overrides and the driver keep one ordered record.
    void SetUp() override {
        ASSERT_TRUE(collection.create(64 * 1024));
        ASSERT_TRUE(cine.create(64 * 1024));
        ASSERT_TRUE(sequencer.Create(&driver, &collection, &cine, &probe));
        sequencer.calls = &driver.calls;
    }

    // A second-generation board of 32 channels, unlike the third-generation boards of the custom
    // tests.
    RecordingDriver driver{2, 32};
    QelProbe probe = vrk::seq::test::linearProbe();
    CineMemory collection;
    CineMemory cine;
    TestSequencer sequencer;
};

TEST_F(SequencerFixture, CollectedFramesFollowTheFrameNumbers) {
    DataBlock* block = sequencer.GetCineBlock(0);
    block->SetNumLines(1);
    block->SetLineSize(60);  // frames of 64 bytes
    block->SetEOB();
    const int frames = block->GetNumFitFrames(false);
    // Writes a frame number into the first four bytes of a frame in the block's cine memory.
    auto tag = [&](int frame, uint32_t value) {
        std::memcpy(block->GetBegin(false) + frame * 64, &value, sizeof value);
    };
    // An erased block counts no collected frames.
    block->Erase();
    EXPECT_EQ(sequencer.getCollectedFrameCount(0), 0);
    const uint32_t run[] = {0, 1, 2, 3, 0};
    for (int i = 0; i < 5; ++i) {
        tag(i, run[i]);
    }
    EXPECT_EQ(sequencer.getCollectedFrameCount(0), 3);
    tag(4, 4);
    EXPECT_EQ(sequencer.getCollectedFrameCount(0), 4);
    tag(0, 5);
    EXPECT_EQ(sequencer.getCollectedFrameCount(0), frames - 1);
    // The fixture's sequencer has one block, so indexes 1 and -1 count nothing.
    EXPECT_EQ(sequencer.getCollectedFrameCount(1), 0);
    EXPECT_EQ(sequencer.getCollectedFrameCount(-1), 0);
}

TEST_F(SequencerFixture, PulseCodesComeFromTheFirmwareDirectory) {
    const vrk::test::PrivateDirectory scratch("seq-pulses");
    const std::filesystem::path& dir = scratch.path();
    // The first line ends in CR LF, and the CR is dropped, so code 0 reads "a".
    std::ofstream(dir / "pulses.txt") << "a\r\nb\nc\n";
    sequencer.SetFwPath(scratch.text().c_str());
    std::string code;
    EXPECT_TRUE(sequencer.getPulseCode(2, code));
    EXPECT_EQ(code, "c");
    EXPECT_TRUE(sequencer.getPulseCode(0, code));
    EXPECT_EQ(code, "a");
    // An index past the last line fails and leaves code as it was.
    EXPECT_FALSE(sequencer.getPulseCode(5, code));
    EXPECT_EQ(code, "c");
    sequencer.SetFwPath(dir.string().c_str());  // no separator is added
    EXPECT_FALSE(sequencer.getPulseCode(0, code));
    EXPECT_EQ(code, "0");
}

TEST_F(SequencerFixture, ApertureCurvesAndLineFigures) {
    sequencer.m_rxApertureCurve->CreateLinear(10, 50, 5);  // 10 20 30 40 50
    // A depth of 250 gives 30 from the middle of the curve, and a depth past the curve gives its
    // last value, 50. A nonzero third argument, 25, is returned in place of the curve.
    EXPECT_EQ(sequencer.GetAperture(false, 250, 0), 30u);
    EXPECT_EQ(sequencer.GetAperture(false, 100000, 0), 50u);
    EXPECT_EQ(sequencer.GetAperture(false, 250, 25), 25u);
    EXPECT_EQ(sequencer.GetAperture(true, 250, 0), 0u);  // empty transmit curve

    // The minimum line duration is 378 on the fixture's second-generation board and 978 on a
    // third-generation one.
    EXPECT_EQ(sequencer.GetMinLineDuration(), 378);
    RecordingDriver third(3, 64);
    TestSequencer wide;
    ASSERT_TRUE(wide.Create(&third, &collection, nullptr, &probe));
    EXPECT_EQ(wide.GetMinLineDuration(), 978);

    // 128 elements, 64 lines: line 3 centres on element 6, two sub-lines on 7.
    EXPECT_EQ(sequencer.ComputeElement(3, 64, 1), 60);
    EXPECT_EQ(sequencer.ComputeElement(3, 64, 2), 70);
    EXPECT_EQ(Sequencer::GetUSDistance(100, 200, 40000000, 1540), 1925);
}

// On a 64-channel board an aperture near the array's edge wraps its slots
// round the channels: a channel is disabled exactly when the element it
// carries lies off the array, whichever group its slot belongs to.
TEST(SequencerTest, ChannelMasksDisableExactlyTheChannelsWithoutAnElement) {
    RecordingDriver driver(3, 64);
    QelProbe probe = vrk::seq::test::linearProbe();
    CineMemory collection;
    ASSERT_TRUE(collection.create(64 * 1024));
    TestSequencer sequencer;
    ASSERT_TRUE(sequencer.Create(&driver, &collection, nullptr, &probe));
    // A focus table for the 64-channel board that holds only the MUX selections.
    FocusTable table(&probe, 64, 0);
    for (int centre : {10, 31, 70, 120}) {
        focusInfo info = vrk::seq::test::receiveAt(centre);
        const Focus* focus = table.add(nullptr, &info, FOCUS_MUX_ONLY);
        ASSERT_NE(focus, nullptr);
        // Group 0 gives the bits of channels 0-31 and group 1 those of 32-63, so the joined word
        // is indexed by channel.
        const uint64_t disabled =
            static_cast<uint32_t>(sequencer.GetChannelsEnableBits(focus, 0)) |
            uint64_t{static_cast<uint32_t>(sequencer.GetChannelsEnableBits(focus, 1))} << 32;
        // The 64 channels carry the elements centre - 31 to centre + 32,
        // element e on channel e mod 64.
        for (int element = centre - 31; element <= centre + 32; ++element) {
            // Kept nonnegative for elements below zero: element -3 lands on channel 61.
            const int channel = (element % 64 + 64) % 64;
            const bool offTheArray = element < 0 || element >= probe.elements;
            EXPECT_EQ((disabled >> channel) & 1u, offTheArray ? 1u : 0u)
                << "centre " << centre << ", channel " << channel << ", element " << element;
        }
    }
}

int g_fetchOrder[16];
int g_fetchCount = 0;

// Records each id, writes 1480 for id 8 and 20 + id for the others, copying size bytes, and sets
// the given bits in the update word.
bool fetchVariable(int id, void* destination, int size, int* updateWord, int bits, int) {
    g_fetchOrder[g_fetchCount++] = id;
    const int32_t value = id == 8 ? 1480 : 20 + id;
    std::memcpy(destination, &value, static_cast<size_t>(size));
    *updateWord |= bits;
    return true;
}

TEST_F(SequencerFixture, VariablesArePublishedAndFetchedInIdOrder) {
    // Starts at size 2, so the call must replace the list, leaving exactly nine entries.
    std::vector<varAssignments> list(2);
    sequencer.GetVariablesToAssign(list);
    ASSERT_EQ(list.size(), 9u);
    EXPECT_STREQ(list[0].name, "Power");
    EXPECT_STREQ(list[3].name, "Frame Rate");
    EXPECT_STREQ(list[8].name, "Sound Velocity");
    EXPECT_EQ(list[7].id, 7);

    // Without a fetch callback there is nothing to fetch through.
    EXPECT_FALSE(sequencer.GetVariables());
    EXPECT_FALSE(sequencer.UpdateSequencing(false));

    sequencer.SetVariableFetchCallback(&fetchVariable);
    g_fetchCount = 0;
    sequencer.m_updateFlags = 0;
    ASSERT_TRUE(sequencer.GetVariables());
    // Id 3, Frame Rate, is published but not fetched.
    const int order[] = {0, 1, 2, 4, 5, 6, 7, 8};
    ASSERT_EQ(g_fetchCount, 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(g_fetchOrder[i], order[i]);
    }
    // Power got 20 from id 0, syncSettings[1] got 26 from id 6, and sound velocity got 1480 from
    // id 8.
    EXPECT_EQ(sequencer.m_power, 20);
    EXPECT_EQ(sequencer.m_syncSettings[1], 26);
    EXPECT_EQ(sequencer.m_soundVelocity, 1480);
    // Every fetch set its bits, so all bits of the update word end up set.
    EXPECT_EQ(sequencer.m_updateFlags, -1);
}

TEST_F(SequencerFixture, VcaSettingFollowsTheFilterStatusOnEarlierBoards) {
    // Default settings send 7, and filter status 1 with VCA setting 2 sends 10. A closed board is
    // refused.
    ASSERT_TRUE(sequencer.LoadVCA());
    sequencer.m_filterStatus = 1;
    sequencer.m_vcaSetting = 2;
    ASSERT_TRUE(sequencer.LoadVCA());
    EXPECT_EQ(driver.vcaValues, (std::vector<int>{7, 10}));
    driver.setOpen(false);
    EXPECT_FALSE(sequencer.LoadVCA());
}

TEST_F(SequencerFixture, SupplyLevelsAddThePowerSettingToTheMaximumVoltages) {
    sequencer.supplyPower = true;
    sequencer.m_power = 10;
    sequencer.m_maxPlusVoltage = 13;
    sequencer.m_maxMinusVoltage = 11;
    sequencer.loadPower();
    // The expected levels come from drivers given them directly. The swapped pair must differ,
    // which pins down which level is plus and which is minus.
    RecordingDriver direct(2, 32);
    direct.setPower(8, 6, false, false);
    RecordingDriver other(2, 32);
    other.setPower(6, 8, false, false);
    EXPECT_EQ(driver.powerLevels(), direct.powerLevels());
    EXPECT_NE(driver.powerLevels(), other.powerLevels());
    driver.setOpen(false);
    EXPECT_FALSE(sequencer.loadPower());
}

// Settings whose sum leaves the 32-bit range load the highest and lowest
// levels instead of wrapping round to the opposite end.
TEST_F(SequencerFixture, PowerSumsBeyondThe32BitRangeSaturate) {
    sequencer.supplyPower = true;
    sequencer.m_power = std::numeric_limits<int32_t>::max();
    sequencer.m_maxPlusVoltage = 100;
    sequencer.m_maxMinusVoltage = std::numeric_limits<int32_t>::min();
    sequencer.loadPower();
    RecordingDriver direct(2, 32);
    // INT32_MAX + 100 loads as INT32_MAX rather than wrapping round negative.
    direct.setPower(std::numeric_limits<int32_t>::max(), -16, false, false);
    EXPECT_EQ(driver.powerLevels(), direct.powerLevels());
}

TEST_F(SequencerFixture, FiltersAreSentInTheBanksInterleavedLayout) {
    // Sixteen manual taps, from 100 to 115.
    HardwareFIRFilter filter(2, 8, 127, 255);
    int taps[16];
    for (int i = 0; i < 16; ++i) {
        taps[i] = 100 + i;
    }
    filter.AddManualTaps(0, 16, taps);
    ASSERT_TRUE(sequencer.LoadFilter(1, &filter));
    ASSERT_EQ(driver.filterWords.size(), 32u);
    // Word 2j holds tap j and word 2j+1 tap (j + 8) % 16: j = 0 gives 100 and 108, and j = 8 gives
    // 108 and 100.
    for (int j = 0; j < 16; ++j) {
        EXPECT_EQ(driver.filterWords[2 * j], taps[j]) << j;
        EXPECT_EQ(driver.filterWords[2 * j + 1], taps[(j + 8) % 16]) << j;
    }
    // A null filter is refused.
    EXPECT_FALSE(sequencer.LoadFilter(1, nullptr));
}

TEST_F(SequencerFixture, LoadSendsOnlyWhatTheUpdateWordNames) {
    sequencer.m_updateFlags = 0;
    // An empty update word sends nothing and still succeeds.
    EXPECT_TRUE(sequencer.Load(false));
    EXPECT_TRUE(driver.calls.empty());

    sequencer.m_updateFlags = UPDATE_SECOND_LINE;
    // UPDATE_SECOND_LINE sends the shoot table and then the focus table, and the word is cleared
    // afterwards.
    ASSERT_TRUE(sequencer.Load(false));
    EXPECT_EQ(driver.calls, (std::vector<std::string>{"shoot", "focus"}));
    EXPECT_EQ(sequencer.m_updateFlags, 0);

    driver.calls.clear();
    sequencer.m_updateFlags = UPDATE_FIR | UPDATE_VCA | UPDATE_POWER;
    ASSERT_TRUE(sequencer.Load(false));
    EXPECT_EQ(driver.calls,
              (std::vector<std::string>{"power", "vca", "filter1", "filter2", "filter64"}));
}

TEST_F(SequencerFixture, AFullLoadSendsEveryTableInItsFixedOrder) {
    // A linear envelope table and four motor words give the envelope and motor loads something to
    // send.
    sequencer.m_envelopeTable->createLinear();
    sequencer.m_motorEnabled = 1;
    sequencer.m_motorDataCount = 4;
    ASSERT_TRUE(sequencer.Load(true));
    EXPECT_EQ(driver.calls,
              (std::vector<std::string>{"power", "vca", "shoot", "focus", "filter1", "filter2",
                                        "filter64", "envelope", "rayline", "motor", "cw"}));
    // force sends every table whatever the update word holds, then clears the word.
    EXPECT_EQ(sequencer.m_updateFlags, 0);
}

// Succeeds without changing any variable or setting any update bit.
bool fetchNothing(int, void*, int, int*, int, int) {
    return true;
}

TEST_F(SequencerFixture, AnUpdateAfterAFailedOneReloadsEverything) {
    sequencer.SetVariableFetchCallback(&fetchNothing);
    // The first update after Create loads everything; the next, with
    // nothing changed, nothing.
    ASSERT_TRUE(sequencer.UpdateSequencing(false));
    EXPECT_EQ(driver.calls.front(), "power");
    driver.calls.clear();
    ASSERT_TRUE(sequencer.UpdateSequencing(false));
    EXPECT_TRUE(driver.calls.empty());

    // A refused rayline load fails the forced update and marks the driver disabled.
    driver.raylineResult = false;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(sequencer.UpdateSequencing(true));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(driver.isDisabled());

    driver.raylineResult = true;
    driver.calls.clear();
    // The next update, with nothing fetched, reloads everything from power to cw and clears the
    // disabled mark.
    ASSERT_TRUE(sequencer.UpdateSequencing(false));
    EXPECT_EQ(driver.calls.front(), "power");
    EXPECT_EQ(driver.calls.back(), "cw");
    EXPECT_FALSE(driver.isDisabled());
}

TEST_F(SequencerFixture, LoadRefusesAClosedOrRunningBoardOrNoProbe) {
    // Each refusal comes before any table is sent, and the update word is kept for a later load.
    sequencer.m_updateFlags = UPDATE_SHOOT;
    driver.setRunning(true);
    EXPECT_FALSE(sequencer.Load(false));
    driver.setRunning(false);
    driver.setOpen(false);
    EXPECT_FALSE(sequencer.Load(true));
    driver.setOpen(true);
    sequencer.AssignProbe(nullptr);
    EXPECT_FALSE(sequencer.Load(false));
    EXPECT_TRUE(driver.calls.empty());
    EXPECT_EQ(sequencer.m_updateFlags, UPDATE_SHOOT);
}

TEST_F(SequencerFixture, AFailedRaylineLoadKeepsTheWordAndSkipsTheMotor) {
    sequencer.m_motorEnabled = 1;
    sequencer.m_motorDataCount = 2;
    sequencer.m_updateFlags = UPDATE_SEQUENCING;
    // The failed rayline load stops the sequence before the motor words, and the word is kept so
    // the retry sends both.
    driver.raylineResult = false;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(sequencer.Load(false));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "loadRaylineInfoTable(): Out of Memory\n");
    EXPECT_EQ(driver.calls, (std::vector<std::string>{"rayline"}));
    EXPECT_EQ(sequencer.m_updateFlags, UPDATE_SEQUENCING);

    driver.raylineResult = true;
    driver.calls.clear();
    ASSERT_TRUE(sequencer.Load(false));
    EXPECT_EQ(driver.calls, (std::vector<std::string>{"rayline", "motor"}));
    EXPECT_EQ(driver.motorWords.size(), 2u);
}

// One refused-update case: a label, a step that breaks a freshly created sequencer, and the exact
// stderr message expected.
struct LoadRefusal {
    const char* what;
    void (*arrange)(RecordingDriver&, TestSequencer&, CineMemory&);
    const char* message;
    // Whether the refusal marks the driver for a full reload; one refused
    // before anything changed leaves it as it was.
    bool disables = true;
};

TEST_F(SequencerFixture, EveryRefusedUpdateSaysWhy) {
    // Of these cases, only the running board is refused before anything changes, so only it leaves
    // the driver enabled.
    const LoadRefusal refusals[] = {
        {"running board",
         [](RecordingDriver& d, TestSequencer&, CineMemory&) { d.setRunning(true); },
         "Sequencer::UpdateSequencing() The board is running\n", false},
        {"closed board", [](RecordingDriver& d, TestSequencer&, CineMemory&) { d.setOpen(false); },
         "Sequencer::Load() The board is not open\n"},
        {"no probe",
         [](RecordingDriver&, TestSequencer& s, CineMemory&) { s.AssignProbe(nullptr); },
         "Sequencer::Load() No probe assigned\n"},
        {"motor steps refused",
         [](RecordingDriver& d, TestSequencer& s, CineMemory&) {
             d.motorResult = false;
             s.m_motorEnabled = 1;
         },
         "loadMotorData(): The board refuses the motor steps\n"},
        {"collection memory made anew",
         [](RecordingDriver&, TestSequencer&, CineMemory& c) { ASSERT_TRUE(c.create(64 * 1024)); },
         "Sequencer::UpdateSequencing() A frame memory was freed or made anew since Create\n"},
        {"no fetch callback",
         [](RecordingDriver&, TestSequencer& s, CineMemory&) {
             s.SetVariableFetchCallback(nullptr);
         },
         "Sequencer::GetVariables() No fetch callback\n"},
    };
    for (const LoadRefusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        // Each case gets its own driver, memory and sequencer, so one case's broken state cannot
        // reach the next.
        RecordingDriver board{2, 32};
        CineMemory memory;
        ASSERT_TRUE(memory.create(64 * 1024));
        TestSequencer refused;
        ASSERT_TRUE(refused.Create(&board, &memory, nullptr, &probe));
        refused.SetVariableFetchCallback(&fetchNothing);
        refusal.arrange(board, refused, memory);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(refused.UpdateSequencing(true));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), refusal.message);
        EXPECT_EQ(board.isDisabled(), refusal.disables);
    }
    // Without Create there is no driver, and UpdateSequencing says so.
    TestSequencer unbound;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(unbound.UpdateSequencing(true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Sequencer::UpdateSequencing() No driver\n");
}

// The sequencer the callback deletes; it is reset to null after the delete.
Sequencer* g_doomed = nullptr;

// Deletes the very sequencer whose fetch is running.
bool destroyOnFetch(int, void*, int, int*, int, int) {
    delete g_doomed;
    g_doomed = nullptr;
    return true;
}

// A pull the host started itself has no update to return false to: the
// process ends before the destroyed sequencer is used.
TEST(SequencerDeathTest, DestroyedFromItsOwnCallbackOutsideAnUpdate) {
    // EXPECT_DEATH runs the block in a child process, which must end with output containing
    // "destroyed from its own fetch callback".
    EXPECT_DEATH(
        {
            g_doomed = new TestSequencer();
            g_doomed->SetVariableFetchCallback(&destroyOnFetch);
            g_doomed->GetVariables();
        },
        "destroyed from its own fetch callback");
}

}  // namespace
