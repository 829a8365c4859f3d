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
    EXPECT_EQ(printed, "");
    EXPECT_FALSE(scanner->isInitialized());
    EXPECT_FALSE(scanner->isImaging());
}

TEST_F(RavoTest, OperationsBeforeInitAreRefusedWithTheirMessages) {
    struct Case {
        const char* name;
        std::function<bool(ravo&)> refused;
        const char* message;
    };
    char name[80];
    const Case cases[] = {
        {"getProbeNumElements", [](ravo& r) { return r.getProbeNumElements() == -1; },
         "getProbeNumElements(): no probe selected\n"},
        {"getProbeCenterFreq", [](ravo& r) { return r.getProbeCenterFreq() == -1; },
         "getProbeCenterFreq(): no probe selected\n"},
        {"beginSequence", [](ravo& r) { return !r.beginSequence(); },
         "beginSequence(): no probe selected\n"},
        {"runImage", [](ravo& r) { return !r.runImage(false); },
         "runImage(): no sequence loaded\n"},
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
         "SequencerCustom::EndSequence() No raylines added\n"},
        {"shutdown", [](ravo& r) { return !r.shutdown(); }, ""},
    };
    for (const Case& c : cases) {
        bool refused = false;
        EXPECT_EQ(stderrOf([&] { refused = c.refused(*scanner); }), c.message) << c.name;
        EXPECT_TRUE(refused) << c.name;
    }
    EXPECT_TRUE(scanner->enableSyncNotify(false));
}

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

TEST_F(RavoTest, CineSizesThatDoNotFitAreRefused) {
    for (int megabytes : {0, -1, 2048, 4096}) {
        vrk::sdk::test::RavoTest::TearDown();
        vrk::sdk::test::RavoTest::SetUp();
        EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(init(megabytes)); }),
                  "init(): could not create " + std::to_string(megabytes) + " MB cine memory\n");
        EXPECT_FALSE(scanner->isInitialized());
    }
}

TEST_F(RavoTest, InitWithoutABoardReportsTheElectronics) {
    config.faults.noKernelDevice = true;
    install();
    EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(init()); }),
              "init(): could not find ultrasound electronics\n");
    EXPECT_FALSE(scanner->isInitialized());
}

TEST_F(RavoTest, FirmwareMissingFromTheSettingsIsReported) {
    const std::string empty = ::testing::TempDir();
    EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(scanner->init(empty.c_str(), 3, 3, 0, 1, 1, 0, 16)); }),
              "init(): could not load firmware\n");
    EXPECT_FALSE(scanner->isInitialized());
}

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

    // "L14-5/38": eight characters need a buffer of nine.
    char name[16] = {};
    EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(scanner->getProbeName(0, name, 8)); }),
              "getProbeName(): buffer length too small for probe name\n");
    EXPECT_TRUE(scanner->getProbeName(0, name, 9));
    EXPECT_STREQ(name, "L14-5/38");
    EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(scanner->getProbeName(2, name, sizeof name)); }),
              "activateProbeConnector(): no valid probe plugged into connector 2\n");
    // Naming a probe does not select it.
    EXPECT_EQ(scanner->getProbeCenterFreq(), 3500000);
}

TEST_F(RavoTest, ASelectedProbeKeepsNothingOfTheOneBefore) {
    // The board's firmware with a probe file whose second probe gives no
    // frequencies.
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(::testing::TempDir()) / "ravo-probe-settings";
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const fs::directory_entry& entry : fs::directory_iterator(settings())) {
        if (entry.path().extension() == ".bit") {
            fs::copy_file(entry.path(), dir / entry.path().filename());
        }
    }
    std::ofstream(dir / "probes.xml")
        << "<probes>"
           "<probe id='1' name='full' type='1'><geom><elements>128</elements></geom>"
           "<freq><center>7500000</center><bandwidth>70</bandwidth></freq></probe>"
           "<probe id='2' name='bare' type='0'><geom><elements>64</elements></geom></probe>"
           "</probes>";
    ASSERT_TRUE(scanner->init(dir.c_str(), 3, 3, 0, 1, 1, 0, 16));  // no trailing separator

    ASSERT_TRUE(scanner->activateProbeConnector(0));
    EXPECT_EQ(scanner->getProbeCenterFreq(), 7500000);
    ASSERT_TRUE(scanner->activateProbeConnector(1));
    EXPECT_EQ(scanner->getProbeNumElements(), 64);
    EXPECT_EQ(scanner->getProbeCenterFreq(), 0);
    fs::remove_all(dir);
}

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

    const int frameSize = 10 * 2000 + 128 + 4;
    EXPECT_EQ(scanner->endSequence(), frameSize);
    EXPECT_EQ(scanner->getFrameSize(), frameSize);
    EXPECT_EQ(scanner->getMaxFrameCount(), 16 * 1048576 / frameSize);
    // Every line lasts its 1000 samples plus 378 ticks of 25 ns.
    EXPECT_DOUBLE_EQ(scanner->getFrameRate(), 1e9 / (11 * 1378 * 25.0));
    EXPECT_NE(scanner->getCineStart(), nullptr);
}

TEST_F(RavoTest, ReceiveWiderThanItsCustomDelaysIsBuiltFromThemAlone) {
    ASSERT_TRUE(ready());
    ASSERT_TRUE(scanner->beginSequence());
    ravoReceiveParams receive = receiveFor(0, kThousandSamples);
    receive.aperture = 100;
    receive.useCustomDelays = true;
    std::fill(std::begin(receive.customDelays), std::end(receive.customDelays), 40);
    EXPECT_EQ(scanner->addLine(ravoBData, transmitFor(0), receive), 2004);
    EXPECT_TRUE(scanner->addReceive(receive));
    EXPECT_EQ(scanner->endSequence(), 2004);
}

TEST_F(RavoTest, ReceiveWiderThanAnyProbeIsRefused) {
    ASSERT_TRUE(ready());
    ASSERT_TRUE(scanner->beginSequence());
    ravoReceiveParams receive = receiveFor(0, kThousandSamples);
    receive.aperture = std::numeric_limits<int32_t>::max();
    receive.useCustomDelays = true;
    EXPECT_EQ(
        stderrOf([&] { EXPECT_EQ(scanner->addLine(ravoBData, transmitFor(0), receive), -1); }),
        "SequencerCustom::AddFocus() Aperture out of range\n"
        "SequencerCustom::AddCustomLine() Could not create focus entry\n");
    EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(scanner->addReceive(receive)); }),
              "SequencerCustom::AddFocus() Aperture out of range\n");
}

TEST_F(RavoTest, EndSequencePassesTheSequencersRefusalOn) {
    ASSERT_TRUE(ready());
    ASSERT_TRUE(scanner->beginSequence());
    EXPECT_EQ(stderrOf([&] { EXPECT_EQ(scanner->endSequence(), -1); }),
              "SequencerCustom::EndSequence() No raylines added\n");
    EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(scanner->runImage(false)); }),
              "runImage(): no sequence loaded\n");
}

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
    scanner.reset();
    ravo fresh;
    EXPECT_FALSE(fresh.isInitialized());
}

TEST_F(RavoTest, SyncSignalsReachTheBoardOnlyWhileStopped) {
    ASSERT_TRUE(ready());
    // Before a sequence exists the tables cannot be sent again.
    EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(scanner->setSyncSignals(1, 1, 0)); }),
              "setSyncSignals(): tables could not be loaded\n");
    ASSERT_GT(sequence(4, kThousandSamples), 0);
    EXPECT_TRUE(scanner->setSyncSignals(1, 1, 0));
}

}  // namespace
}  // namespace vrk::sdk::test
