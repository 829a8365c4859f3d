#pragma once

#include <vrk_driver/QelDriver.h>
#include <vrk_seq/CineMemory.h>
#include <vrk_seq/Sequencer.h>
#include <vrk_utils/DataBlock.h>
#include <vrk_utils/QelProbe.h>

#include <cstring>
#include <memory>

#include "../../core/tests/SequencerTestSupport.h"
#include "../../core/tests/SimulatedBoardTest.h"
#include "SettingsPath.h"

namespace modestest {

// A mode's sequencer as a host binds it to the simulated board: the
// factory's sequencer over a collection memory locked for DMA and a cine
// memory of 16 MB each, with the linear test probe and the example
// settings' tables. The sequencer goes first, before the memories it uses.
struct ModeOnBoard {
    QelProbe probe = vrk::seq::test::linearProbe();
    CineMemory collection;
    CineMemory cine;
    std::unique_ptr<Sequencer> sequencer;

    // False when a memory or the sequencer cannot be made.
    bool create(QelDriver& driver, int mode, int memoryBytes = 16 << 20) {
        if (!collection.create(memoryBytes, driver.getWinDriverHandle()) ||
            !cine.create(memoryBytes)) {
            return false;
        }
        return renew(driver, mode);
    }

    // A new sequencer of the mode over the same memories, as a host makes
    // one; false when it cannot be made.
    bool renew(QelDriver& driver, int mode) {
        sequencer.reset(Sequencer::CreateSequencer(mode));
        if (sequencer == nullptr || !sequencer->Create(&driver, &collection, &cine, &probe)) {
            return false;
        }
        sequencer->SetFwPath(settingsPath().c_str());
        return true;
    }

    // Fills every block's collection frames so that bytes no frame reached
    // stand out.
    void markUntouched() const {
        for (DataBlock* block : *sequencer->GetDatablocks()) {
            std::memset(block->GetBegin(true), vrk::seq::test::kUntouched,
                        static_cast<size_t>(block->GetActualEnd(true) - block->GetBegin(true)));
        }
    }
};

}  // namespace modestest
