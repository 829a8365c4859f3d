#pragma once

#include <vrk_seq/DmaController.h>
#include <vrk_seq/Sequencer.h>
#include <vrk_utils/DataBlock.h>

#include <cstdint>
#include <string>

#include "ModeBoardRig.h"

namespace modestest {

// Why the frame the board makes of its rayline table does not fit the DMA
// chain the sequencer built for it, or empty when it does: the board pours
// each frame through the chain's pieces, one round of them for each image
// a frame holds (the sweeps of a BX frame), so a frame of a few bytes more
// or fewer than whole rounds shifts every later frame in its blocks. A block
// holding more lines than the probe has at its line density would hold
// lines from elements the probe does not have.
inline std::string frameDisagreement(ModeBoardRig& rig, Sequencer& sequencer, int lineDensity) {
    const DmaController* dma = rig.first().collection.getDmaController();
    if (dma == nullptr) {
        return "builds no DMA chain";
    }
    int64_t chainBytes = 0;
    for (const dmaPreTransfer* piece : dma->getPreTransfers()) {
        chainBytes += piece->size;
    }
    const auto boardBytes = static_cast<int64_t>(rig.framePlan().frameBytes());
    if (chainBytes < 1 || boardBytes < 1 || boardBytes % chainBytes != 0) {
        return "makes frames of " + std::to_string(boardBytes) + " bytes on the board and of " +
               std::to_string(chainBytes) + " in the DMA chain";
    }
    const DataBlock* images =
        sequencer.GetDatablocks()->empty() ? nullptr : sequencer.GetDatablocks()->front();
    if (images != nullptr && images->GetNumLines() > lineDensity) {
        return "puts " + std::to_string(images->GetNumLines()) + " lines in the image block at " +
               std::to_string(lineDensity) + " lines across the probe";
    }
    return "";
}

}  // namespace modestest
