#include "DisplayRectangles.h"

#include <vrk_seq/DmaController.h>
#include <vrk_utils/DataBlock.h>
#include <vrk_utils/UtilityFunctions.h>

#include <algorithm>
#include <cstdint>

#include "LineWords.h"

namespace vrk::seq {

int rectangleChangeBits(const VRK_RECT& before, const VRK_RECT& after) {
    int bits = 0;
    if (after.top != before.top || after.bottom != before.bottom) {
        bits |= UPDATE_SEQUENCING | UPDATE_GAIN | UPDATE_FOCUS_DISTANCES;
    }
    if (after.left != before.left || after.right != before.right) {
        bits |= UPDATE_SEQUENCING | UPDATE_SHOOT;
    }
    return bits;
}

void pullActiveRectangle(VariableFetchCallback callback, int variableId, int* updateWord,
                         VRK_RECT& imageRect, VRK_RECT& lineRect, int lineDensity,
                         int probeElements) {
    if (callback == nullptr || updateWord == nullptr) {
        return;
    }
    const VRK_RECT previous = imageRect;
    callback(variableId, &imageRect, sizeof imageRect, updateWord, 0, 0);
    *updateWord |= rectangleChangeBits(previous, imageRect);
    vrk_utils::ConvertRect(imageRect, lineDensity, probeElements, lineRect);
}

void setupDisplayBlock(VariableFetchCallback callback, int variableId, int* updateWord,
                       int lineDensity, int probeElements, bool sixteenBit, DataBlock& block,
                       DmaController* dmaController) {
    VRK_RECT rect;
    if (callback != nullptr) {
        callback(variableId, &rect, sizeof rect, updateWord, 0, 0);
    }
    VRK_RECT lines;
    vrk_utils::ConvertRect(rect, lineDensity, probeElements, lines);
    block.SetNumLines(vrk_utils::RectWidth(lines));
    // A rectangle upside down holds no sample: its block holds empty lines.
    const int64_t samples = std::max<int64_t>(int64_t{lines.bottom} - lines.top, 0);
    block.SetLineSize(wholeWordBytes(sixteenBit ? 2 * samples : samples));
    block.SetEOB();
    if (dmaController != nullptr) {
        dmaController->addBlock(0, block.GetFrameSize(true), block.GetOffset(true));
    }
}

}  // namespace vrk::seq
