/*
 * Checks and pulls display rectangles through the pull context and turns a changed rectangle into
 * update bits. It also lays out one data block per display. setupDisplayBlocks sizes each block
 * from its rectangle in lines, gives every block the smallest frame count any of them fits, and
 * rebuilds the DMA chain with one B block per display.
 */
#include "DisplayRectangles.h"

#include <vrk_seq/DmaController.h>
#include <vrk_utils/DataBlock.h>
#include <vrk_utils/UtilityFunctions.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "LineKindsAndBoardLimits.h"
#include "LineWords.h"
#include "Saturate.h"

namespace vrk::seq {

namespace {

// Whole frames of a block's size in all of one of its areas.
int framesOf(const DataBlock& block, bool area) {
    // Example: 1000 bytes of room with 300-byte frames hold 3 frames; a block with no frame size
    // or no room holds 0, which then caps every block.
    const int64_t frame = block.GetFrameSize(true);
    const int64_t room = block.GetEnd(area) - block.GetBegin(area);
    return frame > 0 && room > 0 ? saturate(room / frame) : 0;
}

}  // namespace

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

const char* rectangleProblem(const VRK_RECT& rect, int64_t elements, double deepestSample,
                             bool live) {
    auto across = [&](int32_t edge) { return edge >= 0 && edge < elements; };
    auto deep = [&](int32_t edge) { return edge >= 0 && edge <= deepestSample; };
    // Edges at or past the element count fail as well as negative ones; the element test comes
    // first, so a rectangle failing both reports the elements.
    if (!across(rect.left) || !across(rect.right) || (live && rect.right < rect.left)) {
        return "beyond the probe's elements";
    }
    if (!deep(rect.top) || !deep(rect.bottom) || (live && rect.bottom < rect.top)) {
        return "beyond the deepest line";
    }
    return nullptr;
}

void pullActiveRectangle(const PullContext& context, int variableId, VRK_RECT& imageRect,
                         VRK_RECT& lineRect, int lineDensity) {
    if (context.callback == nullptr || context.updateWord == nullptr) {
        return;
    }
    // The previous rectangle is kept so the change bits compare old and new; without a callback or
    // update word, imageRect and lineRect stay untouched.
    const VRK_RECT previous = imageRect;
    context.fetch(variableId, &imageRect, sizeof imageRect, 0, 0);
    *context.updateWord |= rectangleChangeBits(previous, imageRect);
    vrk_utils::ConvertRect(imageRect, lineDensity, context.figures.probeElements, lineRect);
}

VRK_RECT pullDisplayRectangle(const PullContext& context, int variableId) {
    VRK_RECT rect;
    context.fetch(variableId, &rect, sizeof rect, 0, 0);
    return rect;
}

bool sameDisplays(const std::vector<VRK_RECT>& sized, const std::vector<VRK_RECT>& pulled) {
    // Two lists match only when they have the same length and every pair has the same four edges.
    return sized.size() == pulled.size() && std::equal(sized.begin(), sized.end(), pulled.begin(),
                                                       [](const VRK_RECT& a, const VRK_RECT& b) {
                                                           return rectangleChangeBits(a, b) == 0;
                                                       });
}

void setupDisplayBlocks(const std::vector<VRK_RECT>& displays, int lineDensity, int probeElements,
                        bool sixteenBit, const std::vector<DataBlock*>& blocks,
                        DmaController* dmaController, int activeDisplay) {
    // Displays without a block and blocks without a display are skipped.
    const size_t count = std::min(displays.size(), blocks.size());
    // Both counts start at the int maximum, so the first block sets them and each later one can
    // only lower them.
    int cineFrames = std::numeric_limits<int>::max();
    int collectionFrames = std::numeric_limits<int>::max();
    for (size_t k = 0; k < count; ++k) {
        DataBlock& block = *blocks[k];
        VRK_RECT lines;
        vrk_utils::ConvertRect(displays[k], lineDensity, probeElements, lines);
        block.SetNumLines(vrk_utils::RectWidth(lines));
        // A rectangle upside down holds no sample: its block holds empty lines.
        const int64_t samples = std::max<int64_t>(int64_t{lines.bottom} - lines.top, 0);
        // Example: top 10 and bottom 5 give 0 samples rather than -5.
        block.SetLineSize(wholeWordBytes(sixteenBit ? 2 * samples : samples));
        cineFrames = std::min(cineFrames, framesOf(block, false));
        collectionFrames = std::min(collectionFrames, framesOf(block, true));
    }
    // With no pairs nothing else is touched: neither the blocks' ends nor the DMA chain.
    if (count == 0) {
        return;
    }
    for (size_t k = 0; k < count; ++k) {
        const int frame = blocks[k]->GetFrameSize(true);
        blocks[k]->SetEOB(cineFrames, collectionFrames, frame, frame);
    }
    if (dmaController != nullptr) {
        // The chain is rebuilt from empty in display order, so chain index k is block k and
        // activeDisplay indexes both.
        dmaController->deleteAll();
        for (size_t k = 0; k < count; ++k) {
            dmaController->addBlock(kBKind, blocks[k]->GetFrameSize(true),
                                    blocks[k]->GetOffset(true));
        }
        // The B lines' transfers go to the active display's block; a display
        // without a block receives nothing.
        dmaController->setSpecificBlockIndex(activeDisplay);
        dmaController->setFrameCount(collectionFrames);
    }
}

}  // namespace vrk::seq
