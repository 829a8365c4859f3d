#pragma once

#include <vrk_seq/Sequencer.h>
#include <vrk_utils/VrkTypes.h>

class DataBlock;
class DmaController;

namespace vrk::seq {

// The update bits a new image rectangle raises against the one it replaces:
// a new top or bottom moves the focal zones, the gain and the lines' samples
// (0x209), a new left or right changes the lines and their transmits (0x3).
// A move with the same size changes them as much as a resize.
int rectangleChangeBits(const VRK_RECT& before, const VRK_RECT& after);

// Pulls a display's rectangle (update bits 0) into imageRect, raises the bits
// of its change against the rectangle it replaces, and converts it into the
// line rectangle with the probe's element count (128 without a probe).
void pullActiveRectangle(VariableFetchCallback callback, int variableId, int* updateWord,
                         VRK_RECT& imageRect, VRK_RECT& lineRect, int lineDensity,
                         int probeElements);

// Sizes the data block of a further display from its rectangle, pulled
// through the callback (update bits 0) and converted into lines; with a DMA
// controller the block becomes another B block of the chain. The line size
// follows the sample width: the B lines carry two bytes a sample in 16-bit
// mode, whichever display is active.
void setupDisplayBlock(VariableFetchCallback callback, int variableId, int* updateWord,
                       int lineDensity, int probeElements, bool sixteenBit, DataBlock& block,
                       DmaController* dmaController);

}  // namespace vrk::seq
