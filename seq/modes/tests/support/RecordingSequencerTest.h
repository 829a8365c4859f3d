#pragma once

#include <gtest/gtest.h>
#include <vrk_board/FrameGenerator.h>
#include <vrk_seq/CineMemory.h>
#include <vrk_seq/Sequencer.h>
#include <vrk_utils/QelProbe.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "../../../core/tests/SequencerTestSupport.h"
#include "BModeHostParameters.h"
#include "SettingsPath.h"
#include "TableRecordingDriver.h"

namespace modestest {

// Sequencers bound to a recording driver and fed by a host's parameters.
// SetUp of the test creates the driver and the memories and sets the
// host's values.
class RecordingSequencerTest : public ::testing::Test {
  protected:
    template <class T>
    std::unique_ptr<T> make() {
        auto sequencer = std::make_unique<T>();
        EXPECT_TRUE(sequencer->Create(driver.get(), &collection, &cine, &probe));
        sequencer->SetFwPath(settingsPath().c_str());
        host.install(*sequencer);
        return sequencer;
    }

    // One update as a host makes it; the driver's record starts afresh.
    bool update(Sequencer& sequencer, bool force = false) {
        driver->calls.clear();
        host.pulls.clear();
        return sequencer.UpdateSequencing(force);
    }

    // The frame the loaded rayline table makes the board run.
    vrk::board::FramePlan loadedPlan() const {
        const std::vector<uint32_t> words(driver->raylineWords.begin(), driver->raylineWords.end());
        return vrk::board::FrameGenerator::readPlan(driver->getUSModuleVersion(), words);
    }

    QelProbe probe = vrk::seq::test::linearProbe();
    CineMemory collection;
    CineMemory cine;
    std::unique_ptr<TableRecordingDriver> driver;
    BModeHostParameters host;
};

}  // namespace modestest
