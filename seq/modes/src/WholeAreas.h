#pragma once

#include <vrk_utils/DataBlock.h>

namespace vrk::seq {

// Gives a block both its areas back whole, as the memory split laid them
// out: a layout that sizes no frames of the block must not keep the frames
// an earlier layout trimmed it to.
inline void restoreWholeAreas(DataBlock& block) {
    for (const bool area : {true, false}) {
        block.Init(area, block.GetSize(area), block.GetOffset(area), block.GetBegin(area),
                   block.GetEnd(area), block.GetEnd(area));
    }
}

}  // namespace vrk::seq
