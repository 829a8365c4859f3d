/*
 * Checks how the driver loads FPGA bitstreams onto a simulated board whose FPGAs start
 * unconfigured. Each case copies chosen test-data files into a private settings directory through
 * FirmwareDir, opens a driver of one generation on it, and calls loadFirmware or
 * loadFirmwareProgram. The checks cover the FpgaConfiguration area, the transmit master's firmware
 * id, the driver's last error text and the board's access trace. Because the directory holds only
 * the listed files, a load that succeeds also proves which file names the driver chose.
 * shiftedBytes rebuilds the bytes clocked into the configuration port from the trace, so where
 * header handling starts shifting can be compared byte for byte.
 */
#include <vrk_test/PrivateDirectory.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "BoardRunSupport.h"

using namespace vrk::test;
using vrk::board::BoardAccess;
using vrk::board::DdrPhaseModel;
using vrk::board::FpgaConfiguration;
namespace fs = std::filesystem;

namespace {

const fs::path kFirmware = fs::path(VRK_DRIVER_TEST_DATA) / "firmware";

// A settings directory holding exactly the given bitstream files: a name
// mapped to the file of the test data it is a copy of (by default the file
// of that name).
class FirmwareDir {
  public:
    // The map keys are unique, so no file is copied twice; a name paired with another source gets
    // that file's contents under its own name.
    explicit FirmwareDir(const std::map<std::string, std::string>& files) {
        for (const auto& [name, source] : files) {
            fs::copy_file(kFirmware / (source.empty() ? name : source), m_dir / name);
        }
    }
    // The same directory text is given as both settings paths in open.
    std::string settings() const { return m_dir.text(); }
    fs::path file(const std::string& name) const { return m_dir / name; }

  private:
    PrivateDirectory m_dir{"vrk-firmware"};
};

// An empty source means each name is copied from the test-data file of the same name; repeated
// names collapse into one entry.
std::map<std::string, std::string> files(std::initializer_list<const char*> names) {
    std::map<std::string, std::string> result;
    for (const char* name : names) {
        result[name] = "";
    }
    return result;
}

class FirmwareLoadingTest : public SimulatedBoardTest {
  protected:
    void SetUp() override {
        // The flag is set before the base SetUp, so the very first install already has
        // unconfigured FPGAs and every later install() keeps that.
        config.fpgasConfigured = false;
        SimulatedBoardTest::SetUp();
    }

    template <typename Driver>
    void open(Driver& driver, const FirmwareDir& dir, int pciVersion = 2, int ddr = 1) {
        driver.setSettingsPaths(dir.settings().c_str(), dir.settings().c_str());
        driver.setConfiguration(pciVersion, driver.getUSModuleVersion() == 3 ? 4 : 3, 64, ddr);
        ASSERT_TRUE(driver.init(true));
    }

    FpgaConfiguration& fpgas() { return board().area<FpgaConfiguration>(); }

    void expectAllConfigured() {
        for (int fpga = 0; fpga < FpgaConfiguration::FpgaCount; ++fpga) {
            EXPECT_TRUE(fpgas().configured(static_cast<FpgaConfiguration::Fpga>(fpga))) << fpga;
        }
    }

    // The bytes shifted into the configuration port, most significant bit first.
    std::vector<uint8_t> shiftedBytes() {
        std::vector<uint8_t> bytes;
        int bits = 0;
        uint8_t byte = 0;
        // Only writes to space address 0x1000000 count; each carries one bit in bit 0, shifted in
        // most significant first. Bits 1,0,1,1,0,0,1,0 give 0xB2, and a trailing partial byte is
        // dropped.
        for (const BoardAccess& access : board().trace()) {
            if (access.kind == BoardAccess::SpaceWrite && access.address == 0x1000000) {
                byte = static_cast<uint8_t>(byte << 1 | (access.value & 1));
                if (++bits == 8) {
                    bytes.push_back(byte);
                    bits = 0;
                }
            }
        }
        return bytes;
    }
};

TEST_F(FirmwareLoadingTest, SecondGenerationPicksItsFilesByVersionDdrAndVariant) {
    struct Case {
        int pciVersion;
        int ddr;
        bool txVariant;
        bool rxVariant;
        std::initializer_list<const char*> names;
        int firmwareId;
    };
    // Each case lists exactly the set the driver must pick. PCI version 2 with DDR 0 needs pci-2-1
    // and prepro-2-1, while DDR 1 with both variants switches to pci-2-2, dl-2-3 and the -2-2
    // transmit files. The expected id matches the digit of the chosen transmit master file.
    const Case cases[] = {
        {2,
         0,
         false,
         false,
         {"pci-2-1.bit", "txmaster-2-3.bit", "txslave-2-3.bit", "dl-2-1.bit", "prepro-2-1.bit"},
         3},
        {2,
         1,
         true,
         true,
         {"pci-2-2.bit", "txmaster-2-2.bit", "txslave-2-2.bit", "dl-2-3.bit", "prepro-2-2.bit"},
         2},
        {3,
         0,
         false,
         false,
         {"pci-2-3.bit", "txmaster-2-3.bit", "txslave-2-3.bit", "dl-2-1.bit", "prepro-2-3.bit"},
         3},
    };
    for (const Case& c : cases) {
        // The trace value combines both inputs; for example, version 2 with DDR 1 shows as 21.
        SCOPED_TRACE(c.pciVersion * 10 + c.ddr);
        config.generation = 2;
        // Reinstalling gives each case a fresh, unconfigured board of the second generation.
        install();
        FirmwareDir dir(files(c.names));
        QelDriver_v2 driver;
        open(driver, dir, c.pciVersion, c.ddr);
        EXPECT_TRUE(driver.loadFirmware(true, c.txVariant, c.rxVariant, false))
            << driver.getLastError();
        expectAllConfigured();
        EXPECT_EQ(driver.getTxMasterFirmwareID(), c.firmwareId);
        // PCI interface version 3 aligns the DDR clock of memory 0.
        EXPECT_EQ(board().area<DdrPhaseModel>().stepsMoved(0) > 0, c.pciVersion == 3);
        // Interrupts are enabled once the firmware is in.
        EXPECT_NE(board().localConfig(0x68) & 0x800, 0u);
    }
}

TEST_F(FirmwareLoadingTest, ThirdGenerationLoadsTheFirstSetWhoseTransmitMasterPasses) {
    struct Case {
        int pciVersion;
        bool rxVariant;
        std::map<std::string, std::string> files;
        int firmwareId;
    };
    // The third case's set 1 has a transmit master copied from the slave image. Its set-2 master
    // is then used, with dl-3-4 and prepro-3-2, and the id becomes 4.
    const Case cases[] = {
        {2, false,
         files({"pci-3-1.bit", "txmaster-3-1.bit", "txslave-3-1.bit", "dl-3-1.bit",
                "prepro-3-1.bit"}),
         3},
        {3, true,
         files({"pci-3-2.bit", "txmaster-3-1.bit", "txslave-3-1.bit", "dl-3-2.bit",
                "prepro-3-1.bit"}),
         3},
        // Set 1's transmit master is an image for another FPGA: its test
        // fails, and the rest comes from set 2.
        {2,
         false,
         {{"pci-3-1.bit", ""},
          {"txmaster-3-1.bit", "txslave-3-1.bit"},
          {"txmaster-3-2.bit", ""},
          {"txslave-3-1.bit", ""},
          {"dl-3-4.bit", ""},
          {"prepro-3-2.bit", ""}},
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firmwareId * 10 + c.pciVersion);
        // The configuration is left at generation 3 here.
        install();
        FirmwareDir dir(c.files);
        QelDriver_v3 driver;
        open(driver, dir, c.pciVersion);
        EXPECT_TRUE(driver.loadFirmware(true, false, c.rxVariant, false)) << driver.getLastError();
        expectAllConfigured();
        EXPECT_EQ(driver.getTxMasterFirmwareID(), c.firmwareId);
    }
}

TEST_F(FirmwareLoadingTest, EachFailureEndsTheLoadWithItsMessage) {
    struct Case {
        int generation;
        const char* missing;
        const char* message;
    };
    const Case cases[] = {
        {2, "pci-2-2.bit", "PCI firmware load failed"},
        {2, "txmaster-2-3.bit", "Tx Master firmware load failed"},
        {2, "txslave-2-3.bit", "Tx Slave firmware load failed"},
        {2, "dl-2-1.bit", "Rx firmware load failed"},
        {2, "prepro-2-2.bit", "Prepro firmware load failed"},
        {3, "pci-3-1.bit", "PCI firmware load failed"},
        {3, "txmaster-3-1.bit", "Tx Master firmware load failed"},
        {3, "txslave-3-1.bit", "Tx Slave firmware load failed"},
        {3, "dl-3-1.bit", "Rx firmware load failed"},
        {3, "prepro-3-1.bit", "Prepro firmware load failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        config.generation = c.generation;
        install();
        // The full sets match what open's defaults (PCI version 2, DDR 1) select; for generation 2
        // that means pci-2-2 and prepro-2-2, as in the second case of the version test.
        auto names = c.generation == 2 ? files({"pci-2-2.bit", "txmaster-2-3.bit",
                                                "txslave-2-3.bit", "dl-2-1.bit", "prepro-2-2.bit"})
                                       : files({"pci-3-1.bit", "txmaster-3-1.bit",
                                                "txslave-3-1.bit", "dl-3-1.bit", "prepro-3-1.bit"});
        names.erase(c.missing);
        FirmwareDir dir(names);
        // The factory gives the driver of the case's generation behind the common interface.
        std::unique_ptr<QelDriver> driver(QelDriverFactory::newDriver(c.generation));
        open(*driver, dir);
        EXPECT_FALSE(driver->loadFirmware(true, false, false, false));
        // The step's message, then the file that could not be read and why.
        EXPECT_EQ(driver->getLastError(),
                  std::string(c.message) + " (" + dir.file(c.missing).string() + ": no such file)");
        // What was begun is ended: nothing selected, the external bus off.
        EXPECT_EQ(board().selectWord(), 0xFFFFFFFFu);
        EXPECT_EQ(board().mainRegister() & 0x08, 0u);
    }
}

TEST_F(FirmwareLoadingTest, AFileTooShortIsNamedWithTheReason) {
    // A generation-3 board looks for pci-3-1.bit first, which here holds the short broken file.
    FirmwareDir dir(std::map<std::string, std::string>{{"pci-3-1.bit", "broken/short.bit"}});
    std::unique_ptr<QelDriver> driver(QelDriverFactory::newDriver(3));
    open(*driver, dir);
    EXPECT_FALSE(driver->loadFirmware(true, false, false, false));
    EXPECT_EQ(driver->getLastError(), "PCI firmware load failed (" +
                                          dir.file("pci-3-1.bit").string() +
                                          ": shorter than a bitstream header)");
}

TEST_F(FirmwareLoadingTest, ThirdGenerationBoardFailuresHaveTheirMessages) {
    // Both PCI images are present so that either PCI version in the cases finds its file and only
    // the injected fault can fail the load.
    const auto names = files({"pci-3-1.bit", "pci-3-2.bit", "txmaster-3-1.bit", "txslave-3-1.bit",
                              "dl-3-1.bit", "prepro-3-1.bit"});
    struct Case {
        void (*fault)(vrk::board::BoardConfig&);
        int pciVersion;
        const char* message;
    };
    const Case cases[] = {
        {[](vrk::board::BoardConfig& c) { c.faults.dcmNeverLocks = true; }, 2,
         "Could not lock DCM"},
        {[](vrk::board::BoardConfig& c) { c.faults.receiveAlignmentFails = true; }, 2,
         "Phase alignment failed"},
        {[](vrk::board::BoardConfig& c) { c.ddrWindows[1].clear(); }, 3,
         "DDR Phase alignment failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Resetting to the default configuration also clears fpgasConfigured, so it is cleared
        // again before the fault is applied.
        config = vrk::board::BoardConfig{};
        config.fpgasConfigured = false;
        c.fault(config);
        install();
        FirmwareDir dir(names);
        QelDriver_v3 driver;
        open(driver, dir, c.pciVersion);
        EXPECT_FALSE(driver.loadFirmware(true, false, false, false));
        EXPECT_EQ(driver.getLastError(), c.message);
    }

    // The receive FPGA given another FPGA's image stays empty.
    auto broken = names;
    // The receive FPGA's file name now holds the preprocessing image, which the FPGA does not
    // accept.
    broken["dl-3-1.bit"] = "prepro-3-1.bit";
    install();
    FirmwareDir dir(broken);
    QelDriver_v3 driver;
    open(driver, dir);
    EXPECT_FALSE(driver.loadFirmware(true, false, false, false));
    EXPECT_EQ(driver.getLastError(), "Receive not loaded");
}

TEST_F(FirmwareLoadingTest, ContinueOnErrorGoesOnPastEveryFailure) {
    config.generation = 2;
    install();
    // Only the PCI and receive images are missing, yet continuing past errors still reports
    // success and configures the rest.
    FirmwareDir dir(files({"txmaster-2-3.bit", "txslave-2-3.bit", "prepro-2-2.bit"}));
    QelDriver_v2 driver;
    open(driver, dir);
    EXPECT_TRUE(driver.loadFirmware(true, false, false, true));
    EXPECT_TRUE(fpgas().configured(FpgaConfiguration::Prepro));
    EXPECT_TRUE(fpgas().configured(FpgaConfiguration::TxSlave));
    EXPECT_FALSE(fpgas().configured(FpgaConfiguration::Receive));
    EXPECT_FALSE(fpgas().configured(FpgaConfiguration::Pci));
    // Without the PCI interface and without continuing, nothing is loaded;
    // continuing, the main module is.
    install();
    QelDriver_v2 other;
    open(other, dir);
    // The trace shows that without the PCI interface and without continuing, the load stops before
    // any board access.
    board().startTrace();
    EXPECT_FALSE(other.loadFirmware(false, false, false, false));
    EXPECT_TRUE(board().trace().empty());
    board().stopTrace();
    // Continuing on the same board loads the main module, so the transmit master is configured
    // while PCI stays empty.
    EXPECT_TRUE(other.loadFirmware(false, false, false, true));
    EXPECT_TRUE(fpgas().configured(FpgaConfiguration::TxMaster));
    EXPECT_FALSE(fpgas().configured(FpgaConfiguration::Pci));
}

TEST_F(FirmwareLoadingTest, ClosedBoardIsRefused) {
    // No init is called, so the driver never opens the board even though one is installed.
    FirmwareDir dir(files({"pci-3-1.bit"}));
    RunExposed<QelDriver_v3> driver;
    driver.setSettingsPaths(dir.settings().c_str(), "");
    EXPECT_FALSE(driver.loadPci());
    EXPECT_EQ(driver.getLastError(), "QelDriver::LoadPCI - Hardware not open");
    EXPECT_FALSE(driver.loadFirmware(true, false, false, false));
    // The step's message stands alone here; a file reason is added only when a file could not be
    // read.
    EXPECT_EQ(driver.getLastError(), "PCI firmware load failed");
}

TEST_F(FirmwareLoadingTest, HeaderLengthDecidesWhereShiftingStarts) {
    config.generation = 2;
    install();
    FirmwareDir dir({});
    RunExposed<QelDriver_v2> driver;
    open(driver, dir);
    // Byte 15 of the file decides the start: with these two values, shifting begins at byte 51 or
    // at byte 71.
    for (int lengthByte : {0xF6, 0x0A}) {
        std::vector<uint8_t> bytes(100);
        for (size_t i = 0; i < bytes.size(); ++i) {
            // i × 7 + 1 makes nearby bytes distinct, so a start off by even one byte changes the
            // shifted sequence.
            bytes[i] = static_cast<uint8_t>(i * 7 + 1);
        }
        bytes[15] = static_cast<uint8_t>(lengthByte);
        const auto path = dir.file("header.bit");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), 100);
        board().clearTrace();
        board().startTrace();
        ASSERT_TRUE(driver.loadFirmwareProgram(16, path.string()));
        board().stopTrace();
        const size_t start = lengthByte == 0xF6 ? 51 : 71;
        EXPECT_EQ(shiftedBytes(), std::vector<uint8_t>(bytes.begin() + start, bytes.end()));
    }
    // The program bits of the second generation add up in register 0.
    EXPECT_EQ(driver.controlWord(), 16);
    // A file with only a header is still accepted.
    ASSERT_TRUE(driver.loadFirmwareProgram(4, (kFirmware / "broken" / "header-only.bit").string()));
    EXPECT_EQ(driver.controlWord(), 20);
    EXPECT_EQ(board().controlWord(), 20u);
}

TEST_F(FirmwareLoadingTest, UnreadableFilesAreRefusedWithTheirMessages) {
    FirmwareDir dir({});
    RunExposed<QelDriver_v3> driver;
    open(driver, dir);
    const fs::path broken = kFirmware / "broken";
    struct Case {
        fs::path path;
        const char* message;
    };
    // A missing file and a directory both fail to open, while a short file and one whose header
    // runs past its end fail while reading.
    const Case cases[] = {
        {broken / "missing.bit", "QelDriver::loadFirmwareProgram- Could not open file"},
        {broken, "QelDriver::loadFirmwareProgram- Could not open file"},
        {broken / "short.bit", "QelDriver::loadFirmwareProgram- Failure to read entire file"},
        {broken / "header-past-end.bit",
         "QelDriver::loadFirmwareProgram- Failure to read entire file"},
    };
    board().startTrace();
    for (const Case& c : cases) {
        EXPECT_FALSE(driver.loadFirmwareProgram(1, c.path.string())) << c.path;
        EXPECT_EQ(driver.getLastError(), c.message) << c.path;
    }
    // An empty trace shows every refusal happens before the board is touched.
    EXPECT_TRUE(board().trace().empty());
}

TEST_F(FirmwareLoadingTest, FpgaWithAnIncompleteImageReadsAllOnes) {
    config.generation = 2;
    install();
    FirmwareDir dir({});
    RunExposed<QelDriver_v2> driver;
    open(driver, dir);
    // The truncated image is shifted without error, but the FPGA stays unconfigured and its
    // register reads 0xFF, so the PCI register test fails.
    ASSERT_TRUE(
        driver.loadFirmwareProgram(1, (kFirmware / "broken" / "truncated-pci-2.bit").string()));
    EXPECT_FALSE(fpgas().configured(FpgaConfiguration::Pci));
    EXPECT_EQ(driver.readFpgaRegister(1), 0xFF);
    EXPECT_FALSE(driver.testComponent(pciRegisters));

    ASSERT_TRUE(driver.loadFirmwareProgram(1, (kFirmware / "pci-2-1.bit").string()));
    EXPECT_TRUE(fpgas().configured(FpgaConfiguration::Pci));
    EXPECT_TRUE(driver.testComponent(pciRegisters));
    // A third generation's program bits are all high, the chosen one pulsed low.
    useGeneration(3);
    RunExposed<QelDriver_v3> third;
    open(third, dir);
    ASSERT_TRUE(third.loadFirmwareProgram(4, (kFirmware / "txmaster-3-2.bit").string()));
    // All program bits read high again after bit 4 is pulsed, giving 255.
    EXPECT_EQ(third.controlWord(), 255);
    EXPECT_TRUE(fpgas().configured(FpgaConfiguration::TxMaster));
    EXPECT_EQ(fpgas().firmwareId(FpgaConfiguration::TxMaster), 4);
}

}  // namespace
