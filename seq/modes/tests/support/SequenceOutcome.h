#pragma once

#include <vrk_seq/Sequencer.h>
#include <vrk_utils/DataBlock.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "TableRecordingDriver.h"

namespace modestest {

// What a client and the board are left with after an update, beyond the
// tables: the frame rates, the bytes of whole frames each data block's areas
// hold, and the motor as the last load left it.
struct SequenceOutcome {
    double rates[3] = {};
    std::vector<int64_t> blockBytes;
    bool motorRunning = false;
    std::vector<int32_t> motorWords;

    SequenceOutcome(Sequencer& sequencer, const TableRecordingDriver& driver)
        : rates{sequencer.GetFR(false), sequencer.GetFR(true), sequencer.GetTimerFR()},
          motorRunning(driver.motorRunning()),
          motorWords(driver.motorWords) {
        for (const DataBlock* block : *sequencer.GetDatablocks()) {
            for (const bool area : {true, false}) {
                blockBytes.push_back(block->GetActualEnd(area) - block->GetBegin(area));
            }
        }
    }

    bool operator==(const SequenceOutcome& other) const {
        return rates[0] == other.rates[0] && rates[1] == other.rates[1] &&
               rates[2] == other.rates[2] && blockBytes == other.blockBytes &&
               motorRunning == other.motorRunning && motorWords == other.motorWords;
    }
};

inline std::ostream& operator<<(std::ostream& out, const SequenceOutcome& outcome) {
    out << "rates " << outcome.rates[0] << " " << outcome.rates[1] << " " << outcome.rates[2]
        << ", block bytes";
    for (const int64_t bytes : outcome.blockBytes) {
        out << " " << bytes;
    }
    return out << ", motor " << (outcome.motorRunning ? "running" : "standing") << " with "
               << outcome.motorWords.size() << " words";
}

}  // namespace modestest
