// The focus cache holds the foci of updates the board took: an update
// refused after its foci were computed, by a later step of the update or by
// the board, leaves every cache file as it was, and the next accepted update
// of the same settings writes the entries.
#include <gtest/gtest.h>
#include <vrk_seq/CineMemory.h>
#include <vrk_seq/Sequencer.h>
#include <vrk_utils/QelProbe.h>
#include <vrk_utils/VrkTypes.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "support/BModeHostParameters.h"
#include "support/EveryModeHostParameters.h"
#include "support/ScratchDirectory.h"
#include "support/SettingsPath.h"
#include "support/TableRecordingDriver.h"

namespace {

// Every file of the folder with its bytes.
std::map<std::string, std::string> folderContents(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

// One mode from the factory on a recording driver, fed by the every-mode
// settings, its foci cached in a folder of its own.
class FocusCacheUpdate {
  public:
    FocusCacheUpdate(int mode, const QelProbe& probe) : m_probe(probe), m_tables("cache-update") {
        modestest::setEveryMode(host, mode);
        EXPECT_TRUE(m_collection.create(8 << 20));
        EXPECT_TRUE(m_cine.create(8 << 20));
        m_sequencer.reset(Sequencer::CreateSequencer(mode));
        EXPECT_NE(m_sequencer, nullptr);
        if (m_sequencer != nullptr) {
            EXPECT_TRUE(m_sequencer->Create(&driver, &m_collection, &m_cine, &m_probe));
            m_sequencer->SetFwPath(modestest::settingsPath().c_str());
            m_sequencer->SetLutPath(m_tables.text().c_str());
            host.install(*m_sequencer);
        }
    }

    // A forced update and what it wrote to the standard error stream.
    std::pair<bool, std::string> update() {
        testing::internal::CaptureStderr();
        const bool updated = m_sequencer != nullptr && m_sequencer->UpdateSequencing(true);
        return {updated, testing::internal::GetCapturedStderr()};
    }

    std::map<std::string, std::string> cache() const { return folderContents(m_tables.path()); }

    modestest::TableRecordingDriver driver{3, 64, 3};
    modestest::BModeHostParameters host;

  private:
    QelProbe m_probe;
    modestest::ScratchDirectory m_tables;
    CineMemory m_collection;
    CineMemory m_cine;
    std::unique_ptr<Sequencer> m_sequencer;
};

// One mode of each kind of cached foci: B, colour (with the B foci before
// its own) and BX.
constexpr int kCachingModes[] = {0, 2, 8};
// Modes whose frame steps the motor, one of each way of counting the
// lines the motor waits for: B lines, colour lines, B and RF lines.
constexpr int kSteppingModes[] = {0, 2, 12};

TEST(FocusCacheUpdateTest, ARefusedUpdateLeavesTheCacheAsItWas) {
    for (int mode : kCachingModes) {
        SCOPED_TRACE(::testing::Message() << "mode " << mode);
        FocusCacheUpdate run(mode, vrk::seq::test::linearProbe());
        run.driver.raylineResult = false;
        const auto [refused, message] = run.update();
        EXPECT_FALSE(refused);
        EXPECT_TRUE(run.cache().empty());
        run.driver.raylineResult = true;
        const auto [accepted, none] = run.update();
        EXPECT_TRUE(accepted) << none;
        const auto written = run.cache();
        EXPECT_FALSE(written.empty());
        for (const auto& [name, bytes] : written) {
            EXPECT_FALSE(bytes.empty()) << name;
        }
    }
}

// A motor whose steps ask more of every line than its duration field holds
// refuses the update by the setting's name, after the foci were computed.
TEST(FocusCacheUpdateTest, MotorStepsBeyondTheLineDurationAreRefusedAndCacheNothing) {
    QelProbe probe = vrk::seq::test::linearProbe();
    probe.motorTbp = 400000;
    for (int mode : kSteppingModes) {
        SCOPED_TRACE(::testing::Message() << "mode " << mode);
        FocusCacheUpdate run(mode, probe);
        run.host.set(556, 1);
        run.host.set(555, 8);
        run.host.set(550, 63);
        const auto [refused, message] = run.update();
        EXPECT_FALSE(refused);
        EXPECT_NE(message.find("Motor Steps per Frame"), std::string::npos) << message;
        EXPECT_TRUE(run.cache().empty());
    }
}

}  // namespace
