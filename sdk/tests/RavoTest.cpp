/*
 * Tests drive the fixture's ravo handle against a simulated board and check four things: return
 * values, the exact text each call writes to standard error, the frame figures and, at times, the
 * last value written to a board register. Most tests follow the order the library requires: bring
 * the electronics up, select a probe connector and add a gain entry, begin a sequence, add entries
 * and lines, end it, then run imaging or query the figures. A refusal shows up as false, -1 or
 * null, together with a single message line. Many tests then add a valid line and see 2004 bytes,
 * the size of a first line, which shows that nothing refused was kept. Some tests build a private
 * settings folder from the copied firmware files and a hand-written probe file.
 */
#include <vrk_board/BoardState.h>
#include <vrk_board/SimulatedBoard.h>
#include <vrk_test/PrivateDirectory.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>

#include "RavoTestSupport.h"

namespace vrk::sdk::test {
namespace {

TEST_F(RavoTest, InitOfAnUnknownGenerationFailsSilently) {
    std::string printed =
        stderrOf([&] { EXPECT_FALSE(scanner->init(settings().c_str(), 3, 1, 0, 1, 1, 0, 16)); });
    // The check is for an empty capture: unlike every other refusal in this file, this one prints
    // no line.
    EXPECT_EQ(printed, "");
    EXPECT_FALSE(scanner->isInitialized());
    EXPECT_FALSE(scanner->isImaging());
}

// Every operation is tried on a handle that was never initialized. Each case pairs a refusal test
// with the single line it must print.
TEST_F(RavoTest, OperationsBeforeInitAreRefusedWithTheirMessages) {
    struct Case {
        const char* name;
        // The check is written per operation, because the failure value differs: some calls return
        // false, some return -1 and getCineStart returns null.
        std::function<bool(ravo&)> refused;
        const char* message;
    };
    // This buffer is captured by reference in the getProbeName case, so that the call has a real
    // buffer with a real length to fill.
    char name[80];
    const Case cases[] = {
        {"getProbeNumElements", [](ravo& r) { return r.getProbeNumElements() == -1; },
         "getProbeNumElements(): no probe selected\n"},
        {"getProbeCenterFreq", [](ravo& r) { return r.getProbeCenterFreq() == -1; },
         "getProbeCenterFreq(): no probe selected\n"},
        {"beginSequence", [](ravo& r) { return !r.beginSequence(); },
         "beginSequence(): no probe selected\n"},
        {"runImage", [](ravo& r) { return !r.runImage(false); },
         "runImage(): electronics not initialized\n"},
        {"stopImage", [](ravo& r) { return !r.stopImage(); },
         "stopImage(): pipeline is not running\n"},
        {"setSyncSignals", [](ravo& r) { return !r.setSyncSignals(1, 1, 0); },
         "setSyncSignals(): electronics not initialized\n"},
        {"getCineStart", [](ravo& r) { return r.getCineStart() == nullptr; },
         "getCineStart(): no valid data blocks\n"},
        {"enableSyncNotify", [](ravo& r) { return !r.enableSyncNotify(true); },
         "enableSyncNotify(): electronics not initialized\n"},
        {"activateProbeConnector", [](ravo& r) { return !r.activateProbeConnector(0); },
         "activateProbeConnector(): electronics not initialized\n"},
        {"getProbeName", [&](ravo& r) { return !r.getProbeName(0, name, sizeof name); },
         "getProbeName(): electronics not initialized\n"},
        {"getProbeCode", [](ravo& r) { return r.getProbeCode(0) == -1; },
         "getProbeCode(): electronics not initialized\n"},
        {"endSequence", [](ravo& r) { return r.endSequence() == -1; },
         "endSequence(): electronics not initialized\n"},
        {"addTransmit", [](ravo& r) { return !r.addTransmit(transmitFor(0)); },
         "addTransmit(): electronics not initialized\n"},
        {"addReceive", [](ravo& r) { return !r.addReceive(receiveFor(0, kThousandSamples)); },
         "addReceive(): electronics not initialized\n"},
        {"addLine",
         [](ravo& r) {
             return r.addLine(ravoBData, transmitFor(0), receiveFor(0, kThousandSamples)) == -1;
         },
         "addLine(): electronics not initialized\n"},
        {"addTGC", [](ravo& r) { return !r.addTGC(0.5); },
         "addTGC(): electronics not initialized\n"},
        {"loadCompressionTable", [](ravo& r) { return !r.loadCompressionTable(nullptr, 0); },
         "loadCompressionTable(): electronics not initialized\n"},
        {"setPower", [](ravo& r) { return !r.setPower(10, 20, 20); },
         "setPower(): electronics not initialized\n"},
        {"shutdown", [](ravo& r) { return !r.shutdown(); },
         "shutdown(): electronics not initialized\n"},
    };
    // Each call is captured on its own, so every message is compared with its own case, and the
    // case name is added to any failure report.
    for (const Case& c : cases) {
        bool refused = false;
        EXPECT_EQ(stderrOf([&] { refused = c.refused(*scanner); }), c.message) << c.name;
        EXPECT_TRUE(refused) << c.name;
    }
    // Only enabling sync notification is refused. Turning it off succeeds, even before init.
    EXPECT_TRUE(scanner->enableSyncNotify(false));
}

// The README's client, run against a board of the second generation: init
// names the mismatch, and every later call refuses in one line of the
// library's own, each operation once however often the client calls it.
TEST_F(RavoTest, ClientGoingOnAfterAFailedInitReadsOneLineAnOperation) {
    // Changing the simulated board's generation only takes effect after install, so the order of
    // these two lines matters.
    config.generation = 2;
    install();
    const std::string printed = stderrOf([&] {
        EXPECT_FALSE(init());
        EXPECT_FALSE(scanner->activateProbeConnector(0));
        EXPECT_FALSE(scanner->addTGC(0.5));
        EXPECT_FALSE(scanner->beginSequence());
        // addLine is refused 128 times, but the expected output below has exactly one addLine
        // line, so repeated refusals of the same operation print once.
        for (int line = 0; line < 128; ++line) {
            EXPECT_EQ(
                scanner->addLine(ravoBData, transmitFor(line), receiveFor(line, kThousandSamples)),
                -1);
        }
        EXPECT_EQ(scanner->endSequence(), -1);
        EXPECT_FALSE(scanner->runImage(false));
        EXPECT_FALSE(scanner->stopImage());
        EXPECT_EQ(scanner->getCineStart(), nullptr);
    });
    // The order of the lines follows the order of the calls. beginSequence, stopImage and
    // getCineStart print their own reasons, not the electronics message.
    EXPECT_EQ(printed,
              "init(): the board is of generation 2, not 3\n"
              "activateProbeConnector(): electronics not initialized\n"
              "addTGC(): electronics not initialized\n"
              "beginSequence(): no probe selected\n"
              "addLine(): electronics not initialized\n"
              "endSequence(): electronics not initialized\n"
              "runImage(): electronics not initialized\n"
              "stopImage(): pipeline is not running\n"
              "getCineStart(): no valid data blocks\n");
    // init did fail, but the board was still opened to read its generation, which is why the
    // shutdown below succeeds silently.
    EXPECT_FALSE(scanner->isInitialized());
    // The board was opened to be asked; shutdown closes it.
    EXPECT_EQ(stderrOf([&] { EXPECT_TRUE(scanner->shutdown()); }), "");
    // A later attempt with the board's own generation brings it up.
    EXPECT_TRUE(scanner->init(settings().c_str(), 3, 2, 0, 1, 1, 0, 16));
}

// The first shutdown after a successful init is silent and returns true. Each later one returns
// false and prints a line, once per call, not once per handle.
TEST_F(RavoTest, ShutdownWithNothingUpSaysSoOnceACall) {
    ASSERT_TRUE(init());
    EXPECT_EQ(stderrOf([&] { EXPECT_TRUE(scanner->shutdown()); }), "");
    for (int again = 0; again < 2; ++again) {
        EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(scanner->shutdown()); }),
                  "shutdown(): electronics not initialized\n");
    }
    // After shutdown the refusals speak again, and the engine's own end
    // says nothing.
    EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(scanner->addTGC(0.5)); }),
              "addTGC(): electronics not initialized\n");
    // Destroying the last handle after a shutdown prints nothing.
    EXPECT_EQ(stderrOf([&] { scanner.reset(); }), "");
}

// This checks the full life of the system: up, refused a second init, still usable, down, and then
// up again.
TEST_F(RavoTest, InitBringsTheBoardUpOnceAndShutdownTakesItDown) {
    ASSERT_TRUE(init());
    EXPECT_TRUE(scanner->isInitialized());
    EXPECT_FALSE(scanner->isImaging());

    // Refused before anything changes: the settings path stays, so the
    // probe description file is still found.
    EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(scanner->init("/nowhere", 3, 3, 0, 1, 1, 0, 16)); }),
              "init(): module is already initialized\n");
    EXPECT_TRUE(scanner->activateProbeConnector(0));

    EXPECT_TRUE(scanner->shutdown());
    EXPECT_FALSE(scanner->isInitialized());
    // After shutdown the system can be brought up again.
    EXPECT_TRUE(init());
    EXPECT_TRUE(scanner->isInitialized());
}

// The probe goes with the system: after a shutdown and a new init, nothing
// describes or builds on the probe selected before until one is selected.
TEST_F(RavoTest, TheProbeGoesWithTheSystemThatWentDown) {
    ASSERT_TRUE(ready());
    ASSERT_TRUE(scanner->shutdown());
    ASSERT_TRUE(init());
    ASSERT_TRUE(scanner->addTGC(0.5));
    EXPECT_EQ(stderrOf([&] { EXPECT_EQ(scanner->getProbeNumElements(), -1); }),
              "getProbeNumElements(): no probe selected\n");
    EXPECT_EQ(stderrOf([&] { EXPECT_EQ(scanner->getProbeCenterFreq(), -1); }),
              "getProbeCenterFreq(): no probe selected\n");
    EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(scanner->beginSequence()); }),
              "beginSequence(): no probe selected\n");

    // Selecting connector 0 again restores the 128-element figure and lets a four-line sequence be
    // built.
    ASSERT_TRUE(scanner->activateProbeConnector(0));
    EXPECT_EQ(scanner->getProbeNumElements(), 128);
    EXPECT_GT(sequence(4, kThousandSamples), 0);
}

// Sizes of zero, below zero, and 2048 or 4096 MB cannot be made into cine memory. Each one is
// named in the message with its own value.
TEST_F(RavoTest, CineSizesThatDoNotFitAreRefused) {
    for (int megabytes : {0, -1, 2048, 4096}) {
        // The fixture is torn down and set up again for each size, so every failed init starts
        // from a fresh handle and board instead of the state the last attempt left.
        vrk::sdk::test::RavoTest::TearDown();
        vrk::sdk::test::RavoTest::SetUp();
        EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(init(megabytes)); }),
                  "init(): could not create " + std::to_string(megabytes) + " MB cine memory\n");
        EXPECT_FALSE(scanner->isInitialized());
    }
}

// The board is simulated without its kernel device. Only the start of the message is fixed,
// because the reason that follows comes from the failed lookup.
TEST_F(RavoTest, InitWithoutABoardReportsTheElectronics) {
    config.faults.noKernelDevice = true;
    install();
    const std::string printed = stderrOf([&] { EXPECT_FALSE(init()); });
    EXPECT_TRUE(printed.starts_with("init(): could not find ultrasound electronics: ")) << printed;
    // Exactly one newline in the output: the whole failure is reported as a single line.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    EXPECT_FALSE(scanner->isInitialized());
}

// A settings folder that is missing, or lacks a firmware file, is named with
// the file that could not be read and why; the board was opened, so shutdown
// closes it without complaint.
TEST_F(RavoTest, FirmwareMissingFromTheSettingsIsNamedWithTheReason) {
    const vrk::test::PrivateDirectory empty("ravo-empty-settings");
    struct Case {
        std::string settings;
        std::string file;
        const char* reason;
    };
    // The file name printed is always joined onto the settings path given, even when that folder
    // itself is missing.
    const Case cases[] = {
        {empty.text(), (empty / "pci-3-2.bit").string(), "no such file"},
        {(empty / "nowhere").string(), (empty / "nowhere" / "pci-3-2.bit").string(),
         "its folder does not exist"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stderrOf([&] {
                      EXPECT_FALSE(scanner->init(c.settings.c_str(), 3, 3, 0, 1, 1, 0, 16));
                  }),
                  "init(): could not load firmware: PCI firmware load failed (" + c.file + ": " +
                      c.reason + ")\n");
        EXPECT_FALSE(scanner->isInitialized());
        // Each case ends with a silent, successful shutdown, so the second case starts with the
        // board closed.
        EXPECT_EQ(stderrOf([&] { EXPECT_TRUE(scanner->shutdown()); }), "");
    }
}

// Lines, transmit entries and receive entries are all refused until beginSequence has been called.
// Each refusal names the call to make first.
TEST_F(RavoTest, LinesBeforeASequenceIsBegunAreRefusedInOneLine) {
    ASSERT_TRUE(ready());
    EXPECT_EQ(stderrOf([&] {
                  EXPECT_EQ(
                      scanner->addLine(ravoBData, transmitFor(0), receiveFor(0, kThousandSamples)),
                      -1);
              }),
              "addLine(): no sequence begun: call beginSequence() first\n");
    // Entries too: beginSequence would drop them.
    EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(scanner->addTransmit(transmitFor(0))); }),
              "addTransmit(): no sequence begun: call beginSequence() first\n");
    EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(scanner->addReceive(receiveFor(0, kThousandSamples))); }),
              "addReceive(): no sequence begun: call beginSequence() first\n");
    // After the refusals, a normal sequence can still be built, so they left nothing behind.
    EXPECT_GT(sequence(4, kThousandSamples), 0);
    // A new bring-up forgets the sequence begun before.
    ASSERT_TRUE(scanner->shutdown());
    // ready brings the system up again, and the sequence begun before the shutdown no longer
    // counts: addLine is refused as if no sequence had ever been begun.
    ASSERT_TRUE(ready());
    EXPECT_EQ(stderrOf([&] {
                  EXPECT_EQ(
                      scanner->addLine(ravoBData, transmitFor(0), receiveFor(0, kThousandSamples)),
                      -1);
              }),
              "addLine(): no sequence begun: call beginSequence() first\n");
}

// Gain entries may be added after the sequence has begun: a line refers to
// one by its place among the addTGC calls.
TEST_F(RavoTest, GainEntriesAddedAfterBeginSequenceServeLaterLines) {
    ASSERT_TRUE(ready());
    ASSERT_TRUE(scanner->beginSequence());
    // Adding a gain entry after beginSequence is accepted without a message.
    EXPECT_EQ(stderrOf([&] { EXPECT_TRUE(scanner->addTGC(0.8)); }), "");
    ravoReceiveParams receive = receiveFor(0, kThousandSamples);
    receive.tgcIndex = 1;
    EXPECT_GT(scanner->addLine(ravoBData, transmitFor(0), receive), 0);
    // No gain entry has index 2, so the refusal comes from the sequencer. Its message is the only
    // line printed; addLine adds none of its own.
    receive.tgcIndex = 2;
    EXPECT_EQ(
        stderrOf([&] { EXPECT_EQ(scanner->addLine(ravoBData, transmitFor(1), receive), -1); }),
        "SequencerCustom::AddRayline() Invalid TGC selection\n");
}

// Connector 0 reads code 1 and connector 1 reads code 2. Each probe's figures are then taken from
// the probe description that matches that code.
TEST_F(RavoTest, ProbesAreLookedUpByTheCodeOfTheirConnector) {
    ASSERT_TRUE(init());
    EXPECT_EQ(scanner->getProbeCode(0), 1);
    EXPECT_EQ(scanner->getProbeCode(1), 2);

    ASSERT_TRUE(scanner->activateProbeConnector(1));
    EXPECT_EQ(scanner->getProbeNumElements(), 128);
    EXPECT_EQ(scanner->getProbeCenterFreq(), 3500000);

    // Connector 2 holds no probe; the selected one stays.
    EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(scanner->activateProbeConnector(2)); }),
              "activateProbeConnector(): no valid probe plugged into connector 2\n");
    EXPECT_EQ(scanner->getProbeCenterFreq(), 3500000);

    // "linear-128": ten characters need a buffer of eleven.
    char name[16] = {};
    // A length of 10 leaves no room for the terminating null after the ten characters, so the name
    // is refused. A length of 11 is enough.
    EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(scanner->getProbeName(0, name, 10)); }),
              "getProbeName(): buffer length too small for probe name\n");
    EXPECT_TRUE(scanner->getProbeName(0, name, 11));
    EXPECT_STREQ(name, "linear-128");
    // Asking for the name on the empty connector prints activateProbeConnector's message, so
    // naming uses the same lookup as selecting.
    EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(scanner->getProbeName(2, name, sizeof name)); }),
              "activateProbeConnector(): no valid probe plugged into connector 2\n");
    // Naming a probe does not select it.
    EXPECT_EQ(scanner->getProbeCenterFreq(), 3500000);
}

// Two probes are described, and the second has no frequency section. Selecting it must report a
// centre frequency of 0, not the 7500000 left over from the first probe.
TEST_F(RavoTest, ASelectedProbeKeepsNothingOfTheOneBefore) {
    // The board's firmware with a probe file whose second probe gives no
    // frequencies.
    namespace fs = std::filesystem;
    const vrk::test::PrivateDirectory settingsCopy("ravo-probe-settings");
    const fs::path& dir = settingsCopy.path();
    // Only the .bit firmware files are copied. The probe file is then written fresh, so no other
    // settings from the shared folder are carried over.
    for (const fs::directory_entry& entry : fs::directory_iterator(settings())) {
        if (entry.path().extension() == ".bit") {
            fs::copy_file(entry.path(), dir / entry.path().filename());
        }
    }
    std::ofstream(dir / "probes.xml")
        << "<probes>"
           "<probe id='1' name='full' type='1'>"
           "<geom><elements>128</elements><pitch>300</pitch></geom>"
           "<freq><center>7500000</center><bandwidth>70</bandwidth></freq></probe>"
           "<probe id='2' name='bare' type='0'>"
           "<geom><elements>64</elements><pitch>300</pitch></geom></probe>"
           "</probes>";
    // path().c_str() has no trailing separator, and init must still find the files inside the
    // folder.
    ASSERT_TRUE(scanner->init(dir.c_str(), 3, 3, 0, 1, 1, 0, 16));  // no trailing separator

    // Connector 0 reads code 1, which matches probe id 1 ('full'). Connector 1 reads code 2, which
    // matches 'bare'.
    ASSERT_TRUE(scanner->activateProbeConnector(0));
    EXPECT_EQ(scanner->getProbeCenterFreq(), 7500000);
    ASSERT_TRUE(scanner->activateProbeConnector(1));
    EXPECT_EQ(scanner->getProbeNumElements(), 64);
    EXPECT_EQ(scanner->getProbeCenterFreq(), 0);
}

// Each line's byte count is returned. endSequence returns the frame size, and the ring and rate
// figures follow from it.
TEST_F(RavoTest, ASequenceGivesTheFiguresOfItsLines) {
    ASSERT_TRUE(ready());
    ASSERT_TRUE(scanner->beginSequence());
    // 1000 samples of two bytes; the first line also carries the 4-byte tag.
    EXPECT_EQ(scanner->addLine(ravoBData, transmitFor(0), receiveFor(0, kThousandSamples)), 2004);
    for (int line = 1; line < 10; ++line) {
        EXPECT_EQ(
            scanner->addLine(ravoBData, transmitFor(line), receiveFor(line, kThousandSamples)),
            2000);
    }
    // One byte per sample, halved three times: 125 raised to 128.
    ravoReceiveParams decimated = receiveFor(10, kThousandSamples);
    decimated.decimation = 3;
    EXPECT_EQ(scanner->addLine(ravoMData, transmitFor(10), decimated), 128);

    // That is 10 B lines of 2000 bytes, one M line of 128 bytes and the 4-byte tag: 20132 bytes.
    const int frameSize = 10 * 2000 + 128 + 4;
    EXPECT_EQ(scanner->endSequence(), frameSize);
    EXPECT_EQ(scanner->getFrameSize(), frameSize);
    // 16 MB is 16777216 bytes, and divided by 20132 that gives 833 frames after integer division.
    EXPECT_EQ(scanner->getMaxFrameCount(), 16 * 1048576 / frameSize);
    // Every line lasts its 1000 samples plus 378 ticks of 25 ns.
    EXPECT_DOUBLE_EQ(scanner->getFrameRate(), 1e9 / (11 * 1378 * 25.0));
    EXPECT_NE(scanner->getCineStart(), nullptr);
}

// The aperture of 100 is wider than the custom delays the record carries. The line and the
// separate receive entry are still accepted, and the line keeps its normal 2004 bytes.
TEST_F(RavoTest, ReceiveWiderThanItsCustomDelaysIsBuiltFromThemAlone) {
    ASSERT_TRUE(ready());
    ASSERT_TRUE(scanner->beginSequence());
    ravoReceiveParams receive = receiveFor(0, kThousandSamples);
    receive.aperture = 100;
    receive.useCustomDelays = true;
    std::fill(std::begin(receive.customDelays), std::end(receive.customDelays), 40);
    // This is the first line of the sequence, so its 2000 bytes of samples come with the 4-byte
    // tag.
    EXPECT_EQ(scanner->addLine(ravoBData, transmitFor(0), receive), 2004);
    EXPECT_TRUE(scanner->addReceive(receive));
    EXPECT_EQ(scanner->endSequence(), 2004);
}

// An aperture at the top of the int32 range is refused by the focus builder.
TEST_F(RavoTest, ReceiveWiderThanAnyProbeIsRefused) {
    ASSERT_TRUE(ready());
    ASSERT_TRUE(scanner->beginSequence());
    ravoReceiveParams receive = receiveFor(0, kThousandSamples);
    receive.aperture = std::numeric_limits<int32_t>::max();
    receive.useCustomDelays = true;
    // Through addLine, the focus refusal is followed by AddCustomLine's own line. Through
    // addReceive, only the focus line is printed.
    EXPECT_EQ(
        stderrOf([&] { EXPECT_EQ(scanner->addLine(ravoBData, transmitFor(0), receive), -1); }),
        "SequencerCustom::AddFocus() Aperture out of range\n"
        "SequencerCustom::AddCustomLine() Could not create focus entry\n");
    EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(scanner->addReceive(receive)); }),
              "SequencerCustom::AddFocus() Aperture out of range\n");
}

// Ending a sequence that has no lines returns -1 with the sequencer's message. Nothing is loaded,
// so runImage refuses afterwards.
TEST_F(RavoTest, EndSequencePassesTheSequencersRefusalOn) {
    ASSERT_TRUE(ready());
    ASSERT_TRUE(scanner->beginSequence());
    EXPECT_EQ(stderrOf([&] { EXPECT_EQ(scanner->endSequence(), -1); }),
              "SequencerCustom::EndSequence() No raylines added\n");
    EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(scanner->runImage(false)); }),
              "runImage(): no sequence loaded\n");
}

// The collector needs two frames of the cine memory at once (and three of
// the collection memory): a sequence whose frames the memories cannot give
// that room would run without a frame ever arriving.
TEST_F(RavoTest, FramesTooLargeForTheCineMemoryAreRefused) {
    // Only 1 MB of cine memory is asked for, and probe selection and the gain entry are done by
    // hand instead of through ready.
    ASSERT_TRUE(init(1));
    ASSERT_TRUE(scanner->activateProbeConnector(0));
    ASSERT_TRUE(scanner->addTGC(0.5));
    // 40 lines of 15 cm, 7792 samples of two bytes: 623364 bytes a frame.
    EXPECT_EQ(stderrOf([&] { EXPECT_EQ(sequence(40, 150000), -1); }),
              "endSequence(): collection could not be initialized\n");
    EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(scanner->runImage(false)); }),
              "runImage(): no sequence loaded\n");
    // With 20 lines a frame is 20 × 15584 + 4 = 311684 bytes. Two of them fit in 1 MB, so the same
    // depth is accepted.
    EXPECT_EQ(sequence(20, 150000), 311684);
}

// A new handle, and a copy of it, both see the engine that the fixture's handle brought up.
TEST_F(RavoTest, HandlesShareTheOneEngine) {
    ASSERT_TRUE(init());
    {
        ravo second;
        EXPECT_TRUE(second.isInitialized());
        ravo copy(second);
        EXPECT_TRUE(copy.isInitialized());
    }
    // The engine lives on while a handle does.
    EXPECT_TRUE(scanner->isInitialized());
    // Once the fixture's handle, the last one left, is destroyed, a handle made afterwards sees
    // the system down.
    scanner.reset();
    ravo fresh;
    EXPECT_FALSE(fresh.isInitialized());
}

// setSyncSignals sends the tables to the board again, so it needs a loaded sequence.
TEST_F(RavoTest, SyncSignalsReachTheBoardOnlyWhileStopped) {
    ASSERT_TRUE(ready());
    // Before a sequence exists the tables cannot be sent again: there is
    // no frame to chain.
    EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(scanner->setSyncSignals(1, 1, 0)); }),
              "finishDMA(): The frames could not be chained into the collection memory\n"
              "setSyncSignals(): tables could not be loaded\n");
    // Once a four-line sequence exists, the same call succeeds.
    ASSERT_GT(sequence(4, kThousandSamples), 0);
    EXPECT_TRUE(scanner->setSyncSignals(1, 1, 0));

    // Two bits a code in the board's sync control word, the third code
    // highest: a larger code would change its neighbour's.
    const vrk::board::RegisterKey syncControl{0, 1, 7};
    EXPECT_TRUE(scanner->setSyncSignals(1, 2, 3));
    // The codes 1, 2 and 3 sit at bit 0, bit 2 and bit 4: 1 + 8 + 48 = 57.
    EXPECT_EQ(board().state().lastWritten(syncControl), (3u << 4) | (2u << 2) | 1u);
    const struct {
        int input, output, third;
        const char* message;
    } refused[] = {
        {4, 0, 0, "setSyncSignals(): input sync 4 outside 0 to 3\n"},
        {0, 4, 0, "setSyncSignals(): output sync 4 outside 0 to 3\n"},
        {0, 0, 4, "setSyncSignals(): third 4 outside 0 to 3\n"},
        {-1, 0, 0, "setSyncSignals(): input sync -1 outside 0 to 3\n"},
    };
    // For every refused code the register must still hold 57, so a refused call writes nothing.
    for (const auto& c : refused) {
        EXPECT_EQ(
            stderrOf([&] { EXPECT_FALSE(scanner->setSyncSignals(c.input, c.output, c.third)); }),
            c.message);
        EXPECT_EQ(board().state().lastWritten(syncControl), (3u << 4) | (2u << 2) | 1u);
    }
}

// What the board is sent is always a sequence as it was ended: entries and
// lines after endSequence would grow tables whose loaded form was built at
// the end, and a load while a sequence is being described would send half
// of it.
TEST_F(RavoTest, TheBoardIsSentOnlyTheSequenceAsItWasEnded) {
    ASSERT_TRUE(ready());
    const int frameSize = sequence(1, kThousandSamples);
    ASSERT_GT(frameSize, 0);
    const struct {
        const char* name;
        std::function<bool()> refused;
    } afterTheEnd[] = {
        {"addLine",
         [&] {
             return scanner->addLine(ravoBData, transmitFor(1), receiveFor(1, kThousandSamples)) ==
                    -1;
         }},
        {"addTransmit", [&] { return !scanner->addTransmit(transmitFor(1)); }},
        {"addReceive", [&] { return !scanner->addReceive(receiveFor(1, kThousandSamples)); }},
    };
    // Each of the three calls is refused with its own name in the message and the same hint to
    // begin a new sequence.
    for (const auto& c : afterTheEnd) {
        EXPECT_EQ(stderrOf([&] { EXPECT_TRUE(c.refused()); }),
                  std::string(c.name) + "(): the sequence has ended: call beginSequence() first\n");
    }
    // Reloading the sync codes after the end is allowed and silent. The frame size stays at what
    // endSequence reported.
    EXPECT_EQ(stderrOf([&] { EXPECT_TRUE(scanner->setSyncSignals(1, 1, 0)); }), "");
    EXPECT_EQ(scanner->getFrameSize(), frameSize);
    EXPECT_TRUE(scanner->runImage(false));
    EXPECT_TRUE(scanner->stopImage());

    // Half a sequence is not sent, nor are the codes kept for it.
    const vrk::board::RegisterKey syncControl{0, 1, 7};
    ASSERT_TRUE(scanner->beginSequence());
    ASSERT_GT(scanner->addLine(ravoBData, transmitFor(0), receiveFor(0, kThousandSamples)), 0);
    // The half-built sequence has one line, so setSyncSignals is refused until endSequence.
    EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(scanner->setSyncSignals(2, 2, 2)); }),
              "setSyncSignals(): a sequence is being described: call endSequence() first\n");
    EXPECT_GT(scanner->endSequence(), 0);
    EXPECT_EQ(board().state().lastWritten(syncControl), (1u << 2) | 1u);
}

// Each case pushes one value of the receive record past what its line field can hold. The message
// names that field.
TEST_F(RavoTest, ValuesBeyondTheirLineFieldAreRefusedAndWriteNothing) {
    constexpr int kMax = std::numeric_limits<int32_t>::max();
    struct Case {
        const char* what;
        ravoDataFormat format;
        std::function<void(ravoReceiveParams&)> change;
        const char* field;
    };
    const Case cases[] = {
        // 8311 samples of 2 bytes: more line words than the 12 bits hold.
        {"16 cm", ravoBData, [](ravoReceiveParams& r) { r.acquisitionDepth = 160000; },
         "lineWords"},
        {"2 m", ravoMData, [](ravoReceiveParams& r) { r.acquisitionDepth = 2000000; },
         "lineDuration"},
        {"depth near 2^31", ravoBData, [](ravoReceiveParams& r) { r.acquisitionDepth = kMax; },
         "lineDuration"},
        {"duration near 2^31", ravoBData, [](ravoReceiveParams& r) { r.lineDuration = kMax - 99; },
         "lineDuration"},
        {"extra depth near 2^31 at 300 m/s", ravoBData,
         [](ravoReceiveParams& r) {
             r.soundSpeed = 300;
             r.acquisitionDepth = 100;
             r.lineDuration = 1000000;
             r.extraDepth = kMax;
         },
         "lineDuration"},
        {"lateral gain 4096", ravoBData, [](ravoReceiveParams& r) { r.lateralGain = 4096; },
         "lateralTgc"},
        {"lateral gain -1", ravoBData, [](ravoReceiveParams& r) { r.lateralGain = -1; },
         "lateralTgc"},
    };
    ASSERT_TRUE(ready());
    ASSERT_TRUE(scanner->beginSequence());
    for (const Case& c : cases) {
        ravoReceiveParams receive = receiveFor(0, kThousandSamples);
        c.change(receive);
        EXPECT_EQ(stderrOf([&] {
                      EXPECT_EQ(scanner->addLine(c.format, transmitFor(0), receive), -1) << c.what;
                  }),
                  std::string("addLine(): value out of range for the line field ") + c.field + "\n")
            << c.what;
    }
    // Nothing of the refused lines is left: the next line is still the first.
    EXPECT_EQ(scanner->addLine(ravoBData, transmitFor(0), receiveFor(0, kThousandSamples)), 2004);
    EXPECT_EQ(scanner->endSequence(), 2004);
}

// A line's samples are taken at 40 MHz / 2^decimation: the record holds
// that divider up to decimation 6, and B and RF lines carry the decimation
// itself in two bits.
TEST_F(RavoTest, DecimationsWhoseRateTheRecordCannotHoldAreRefused) {
    struct Case {
        ravoDataFormat format;
        int decimation;
        const char* message;  // null: accepted
    };
    const Case cases[] = {
        {ravoMData, 6, nullptr},
        {ravoColorData, 6, nullptr},
        {ravoBData, 3, nullptr},
        {ravoRFData, 3, nullptr},
        {ravoMData, 7, "addLine(): decimation 7 outside 0 to 6 for data format 1\n"},
        {ravoDopplerData, 64, "addLine(): decimation 64 outside 0 to 6 for data format 2\n"},
        {ravoMData, -1, "addLine(): decimation -1 outside 0 to 6 for data format 1\n"},
        {ravoBData, 4, "addLine(): decimation 4 outside 0 to 3 for data format 0\n"},
        {ravoRFData, 4, "addLine(): decimation 4 outside 0 to 3 for data format 4\n"},
    };
    ASSERT_TRUE(ready());
    ASSERT_TRUE(scanner->beginSequence());
    for (const Case& c : cases) {
        ravoReceiveParams receive = receiveFor(0, kThousandSamples);
        receive.decimation = c.decimation;
        // The byte count starts at 0, so a case whose call is never reached cannot pass as a
        // refusal.
        int bytes = 0;
        EXPECT_EQ(stderrOf([&] { bytes = scanner->addLine(c.format, transmitFor(0), receive); }),
                  c.message != nullptr ? c.message : "")
            << c.decimation;
        // A case is refused exactly when it expects a message, and accepted lines return a
        // positive byte count.
        EXPECT_EQ(bytes < 0, c.message != nullptr) << c.decimation;
    }
}

// Sound speeds outside the media a transducer meets (300 to 12000 m/s, as
// the imaging modes take them) are refused where they would build an entry
// or time a line; a reused transmit entry keeps its own.
TEST_F(RavoTest, SoundSpeedsOutsideTheMediaAreRefused) {
    // Every out-of-range speed is tried four ways. Each message starts with the calling operation
    // and names whether the transmit or the receive was at fault.
    ASSERT_TRUE(ready());
    ASSERT_TRUE(scanner->beginSequence());
    // This covers zero, a negative speed, one below 300, one above 12000, and the top of the int32
    // range.
    for (int speed : {0, -1540, 299, 12001, std::numeric_limits<int32_t>::max()}) {
        SCOPED_TRACE(speed);
        const std::string range =
            " sound speed " + std::to_string(speed) + " m/s outside 300 to 12000 m/s\n";
        ravoTransmitParams transmit = transmitFor(0);
        transmit.soundSpeed = speed;
        ravoReceiveParams receive = receiveFor(0, kThousandSamples);
        receive.soundSpeed = speed;
        EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(scanner->addTransmit(transmit)); }),
                  "addTransmit(): transmit" + range);
        EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(scanner->addReceive(receive)); }),
                  "addReceive(): receive" + range);
        EXPECT_EQ(stderrOf([&] {
                      EXPECT_EQ(
                          scanner->addLine(ravoBData, transmit, receiveFor(0, kThousandSamples)),
                          -1);
                  }),
                  "addLine(): transmit" + range);
        EXPECT_EQ(
            stderrOf([&] { EXPECT_EQ(scanner->addLine(ravoBData, transmitFor(0), receive), -1); }),
            "addLine(): receive" + range);
    }
    // Both ends of the range are accepted for each kind of entry.
    for (int speed : {300, 12000}) {
        ravoTransmitParams transmit = transmitFor(0);
        transmit.soundSpeed = speed;
        ravoReceiveParams receive = receiveFor(0, kThousandSamples);
        receive.soundSpeed = speed;
        EXPECT_TRUE(scanner->addTransmit(transmit)) << speed;
        EXPECT_TRUE(scanner->addReceive(receive)) << speed;
    }
    // shootIndex 0 makes the line reuse an entry that already exists. Its speed of 0 is not
    // checked, and the line is accepted at 2004 bytes.
    ravoTransmitParams reused = transmitFor(0);
    reused.shootIndex = 0;
    reused.soundSpeed = 0;
    EXPECT_EQ(scanner->addLine(ravoBData, reused, receiveFor(0, kThousandSamples)), 2004);
    EXPECT_EQ(scanner->endSequence(), 2004);
}

// A motor word holds at most 63 steps; more are refused, not cut.
TEST_F(RavoTest, MotorStepsBeyondAWordAreRefused) {
    ASSERT_TRUE(ready());
    EXPECT_TRUE(scanner->setupMotor(true, 4, 63));
    EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(scanner->setupMotor(true, 4, 64)); }),
              "SequencerCustom::SetupMotor() Invalid motor settings\n");
    EXPECT_TRUE(scanner->setupMotor(false, 0, 0));
}

// Delays at the int32 extremes, and a spread of 2^29 between the first and last delay, are both
// refused as not fitting a focus entry. A spread of 1000 is accepted.
TEST_F(RavoTest, CustomReceiveDelaysNear2To31AreRefused) {
    ASSERT_TRUE(ready());
    ASSERT_TRUE(scanner->beginSequence());
    ravoReceiveParams receive = receiveFor(0, kThousandSamples);
    receive.useCustomDelays = true;
    receive.customDelays[0] = std::numeric_limits<int32_t>::max();
    receive.customDelays[31] = std::numeric_limits<int32_t>::min();
    EXPECT_EQ(
        stderrOf([&] { EXPECT_EQ(scanner->addLine(ravoBData, transmitFor(0), receive), -1); }),
        "SequencerCustom::AddFocus() Receive refused: its delays do not fit a focus entry\n"
        "SequencerCustom::AddCustomLine() Could not create focus entry\n");
    // Without a line to build, addReceive refuses the same record.
    EXPECT_FALSE(scanner->addReceive(receive));
    // Far inside the 32-bit range, but still a start-delay spread that the
    // board's focus FIFO cannot hold.
    receive.customDelays[0] = 1 << 28;
    receive.customDelays[31] = -(1 << 28);
    EXPECT_EQ(
        stderrOf([&] { EXPECT_EQ(scanner->addLine(ravoBData, transmitFor(0), receive), -1); }),
        "SequencerCustom::AddFocus() Receive refused: its delays do not fit a focus entry\n"
        "SequencerCustom::AddCustomLine() Could not create focus entry\n");
    receive.customDelays[0] = 500;
    receive.customDelays[31] = -500;
    EXPECT_EQ(scanner->addLine(ravoBData, transmitFor(0), receive), 2004);
}

// 5 and -1 are cast to the enumeration and refused with their numbers. The RF format, number 4,
// builds a normal first line.
TEST_F(RavoTest, DataFormatsOutsideTheEnumerationAreRefused) {
    ASSERT_TRUE(ready());
    ASSERT_TRUE(scanner->beginSequence());
    for (int format : {5, -1}) {
        EXPECT_EQ(stderrOf([&] {
                      EXPECT_EQ(scanner->addLine(static_cast<ravoDataFormat>(format),
                                                 transmitFor(0), receiveFor(0, kThousandSamples)),
                                -1);
                  }),
                  "addLine(): unknown data format " + std::to_string(format) + "\n");
    }
    EXPECT_EQ(scanner->addLine(ravoRFData, transmitFor(0), receiveFor(0, kThousandSamples)), 2004);
}

// Probe 'odd' on connector 0 is rewritten with each bad geometry, while 'good' on connector 1
// stays selected throughout.
TEST_F(RavoTest, ProbeDescriptionsWithoutAUsableGeometryAreRefused) {
    namespace fs = std::filesystem;
    const vrk::test::PrivateDirectory settingsCopy("ravo-bad-probe-settings");
    const fs::path& dir = settingsCopy.path();
    for (const fs::directory_entry& entry : fs::directory_iterator(settings())) {
        if (entry.path().extension() == ".bit") {
            fs::copy_file(entry.path(), dir / entry.path().filename());
        }
    }
    // The probe file is rewritten before each activation. The changing results below show that
    // activateProbeConnector reads the current file each time.
    auto describe = [&](const std::string& type, const std::string& geometry) {
        std::ofstream(dir / "probes.xml")
            << "<probes><probe id='1' name='odd' type='" << type << "'><geom>" << geometry
            << "</geom></probe><probe id='2' name='good' type='0'><geom><elements>64</elements>"
               "<pitch>300</pitch><radius>40000</radius></geom></probe></probes>";
    };
    // The first description is valid, so init and the selection of connector 1 succeed before any
    // bad cases are tried.
    describe("0", "<elements>64</elements><pitch>300</pitch>");
    ASSERT_TRUE(scanner->init(dir.c_str(), 3, 3, 0, 1, 1, 0, 16));
    ASSERT_TRUE(scanner->activateProbeConnector(1));

    const struct {
        const char* type;
        const char* geometry;
        const char* field;
    } cases[] = {
        {"1", "<elements>0</elements><pitch>300</pitch>", "elements"},
        {"1", "<elements>-1</elements><pitch>300</pitch>", "elements"},
        {"1", "<elements>64</elements><pitch>0</pitch>", "pitch"},
        {"1", "<elements>64</elements><pitch>-300</pitch>", "pitch"},
        {"1", "<elements>64</elements><pitch>2147483647</pitch>", "pitch"},
        {"1", "<elements>64</elements><pitch>10001</pitch>", "pitch"},
        {"0", "<elements>64</elements><pitch>300</pitch><radius>-5</radius>", "radius"},
        {"3", "<elements>64</elements><pitch>300</pitch>", "type"},
        {"-1", "<elements>64</elements><pitch>300</pitch>", "type"},
    };
    // Every case is refused with the bad field's name, and getProbeNumElements still returns the
    // 64 of 'good', so nothing is switched.
    for (const auto& c : cases) {
        describe(c.type, c.geometry);
        EXPECT_EQ(
            stderrOf([&] { EXPECT_FALSE(scanner->activateProbeConnector(0)); }),
            std::string("activateProbeConnector(): probe odd has an invalid ") + c.field + "\n")
            << c.geometry;
        // The probe selected before stays.
        EXPECT_EQ(scanner->getProbeNumElements(), 64);
    }
    // Type 2 with an ordinary geometry is accepted, unlike types 3 and -1.
    describe("2", "<elements>64</elements><pitch>300</pitch>");
    EXPECT_TRUE(scanner->activateProbeConnector(0));
}

// The frame figures are those of the loaded sequence until the next endSequence, even while a new
// sequence is being described.
TEST_F(RavoTest, FrameFiguresDescribeTheRingOfTheSequenceLoadedLast) {
    ASSERT_TRUE(ready());
    const int loaded = sequence(2, kThousandSamples);
    // Two lines of 2000 bytes plus the 4-byte tag make 4004 bytes.
    ASSERT_EQ(loaded, 4004);
    const int count = scanner->getMaxFrameCount();
    unsigned char* const start = scanner->getCineStart();
    ASSERT_TRUE(scanner->beginSequence());
    // A single line of 4000 samples at two bytes, plus the tag, makes 8004 bytes.
    ASSERT_EQ(scanner->addLine(ravoBData, transmitFor(0), receiveFor(0, 4 * kThousandSamples)),
              8004);
    EXPECT_EQ(scanner->getFrameSize(), loaded);
    EXPECT_EQ(scanner->getMaxFrameCount(), count);
    EXPECT_EQ(scanner->getCineStart(), start);

    // Only endSequence replaces the figures: 16777216 / 8004 gives 2096 frames.
    EXPECT_EQ(scanner->endSequence(), 8004);
    EXPECT_EQ(scanner->getFrameSize(), 8004);
    EXPECT_EQ(scanner->getMaxFrameCount(), 16 * 1048576 / 8004);
}

// Each refused record says on standard error what it cannot take (addLine
// adds the line it could not build); nothing of it is left in the sequence.
// A receive's aperture curve reaches at most as deep as the longest line.
TEST_F(RavoTest, RefusedRecordsSayWhy) {
    constexpr int kMax = std::numeric_limits<int32_t>::max();
    const std::string noPeriod =
        "SequencerCustom::AddShoot() Transmit refused: frequency gives no pulse period the "
        "firmware can form (frequency ";
    const std::string unfitFocus =
        "SequencerCustom::AddFocus() Receive refused: its delays do not fit a focus entry\n";
    const std::string deepCurve = "SequencerCustom::AddFocus() Curve depth ";
    const std::string deepest =
        " microns outside 0 to 1261548 microns, the deepest line at 1540 m/s\n";
    const std::string noFocus = "SequencerCustom::AddCustomLine() Could not create focus entry\n";
    // These three wrappers turn a change to the default records into a refusal check for
    // addTransmit, addReceive or addLine.
    const auto transmit = [](std::function<void(ravoTransmitParams&)> change) {
        return [change](ravo& r) {
            ravoTransmitParams t = transmitFor(0);
            change(t);
            return !r.addTransmit(t);
        };
    };
    const auto receive = [](std::function<void(ravoReceiveParams&)> change) {
        return [change](ravo& r) {
            ravoReceiveParams v = receiveFor(0, kThousandSamples);
            change(v);
            return !r.addReceive(v);
        };
    };
    const auto line = [](std::function<void(ravoTransmitParams&, ravoReceiveParams&)> change) {
        return [change](ravo& r) {
            ravoTransmitParams t = transmitFor(0);
            ravoReceiveParams v = receiveFor(0, kThousandSamples);
            change(t, v);
            return r.addLine(ravoBData, t, v) == -1;
        };
    };
    struct Case {
        const char* what;
        std::function<bool(ravo&)> refused;
        std::string message;
    };
    // Each expected message repeats the refused value exactly as the library prints it.
    const Case cases[] = {
        {"no gain curve", [](ravo& r) { return !r.addTGC(nullptr, 100000); },
         "addTGC(): no gain curve given\n"},
        {"no delay file", [](ravo& r) { return !r.setDelayReadBack(nullptr); },
         "setDelayReadBack(): no file name given\n"},
        {"delay file in no directory",
         [](ravo& r) { return !r.setDelayReadBack(const_cast<char*>("/no/such/dir/delays.txt")); },
         "setDelayReadBack(): cannot open /no/such/dir/delays.txt for writing\n"},
        {"transmit at -1 Hz", transmit([](ravoTransmitParams& t) { t.frequency = -1; }),
         noPeriod + "-1 Hz, half aperture 16)\n"},
        {"transmit at 1 Hz", transmit([](ravoTransmitParams& t) { t.frequency = 1; }),
         noPeriod + "1 Hz, half aperture 16)\n"},
        {"transmit at 65536 Hz", transmit([](ravoTransmitParams& t) { t.frequency = 65536; }),
         "SequencerCustom::AddShoot() Transmit refused: pulse code at this frequency longer than "
         "the pulse masks (frequency 65536 Hz, half aperture 16)\n"},
        {"transmit aperture -2", transmit([](ravoTransmitParams& t) { t.aperture = -2; }),
         "SequencerCustom::AddShoot() Transmit refused: aperture below 0 (frequency 5000000 Hz, "
         "half aperture -1)\n"},
        {"line transmit at 1 Hz",
         line([](ravoTransmitParams& t, ravoReceiveParams&) { t.frequency = 1; }),
         noPeriod + "1 Hz, half aperture 16)\n" +
             "SequencerCustom::AddCustomLine() Could not create shoot entry\n"},
        {"receive aperture 1279", receive([](ravoReceiveParams& v) { v.aperture = 1279; }),
         unfitFocus},
        {"receive aperture 1281", receive([](ravoReceiveParams& v) { v.aperture = 1281; }),
         unfitFocus},
        {"line receive aperture 1280",
         line([](ravoTransmitParams&, ravoReceiveParams& v) { v.aperture = 1280; }),
         unfitFocus + noFocus},
        {"receive curve depth near 2^31",
         receive([](ravoReceiveParams& v) { v.curveDepth = kMax; }),
         deepCurve + "2147483647" + deepest},
        {"receive curve depth -1", receive([](ravoReceiveParams& v) { v.curveDepth = -1; }),
         deepCurve + "-1" + deepest},
        {"line curve depth near 2^31",
         line([](ravoTransmitParams&, ravoReceiveParams& v) { v.curveDepth = kMax; }),
         deepCurve + "2147483647" + deepest + noFocus},
    };
    ASSERT_TRUE(ready());
    ASSERT_TRUE(scanner->beginSequence());
    for (const Case& c : cases) {
        bool refused = false;
        EXPECT_EQ(stderrOf([&] { refused = c.refused(*scanner); }), c.message) << c.what;
        EXPECT_TRUE(refused) << c.what;
    }
    // Both ends of the curve depth range, 0 and 1261548 microns, are accepted.
    for (int depth : {0, 1261548}) {
        ravoReceiveParams v = receiveFor(0, kThousandSamples);
        v.curveDepth = depth;
        EXPECT_TRUE(scanner->addReceive(v)) << depth;
    }
    EXPECT_EQ(scanner->addLine(ravoBData, transmitFor(0), receiveFor(0, kThousandSamples)), 2004);
    EXPECT_EQ(scanner->endSequence(), 2004);
}

}  // namespace
}  // namespace vrk::sdk::test
