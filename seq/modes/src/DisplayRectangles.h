#pragma once

#include <vrk_seq/Sequencer.h>
#include <vrk_utils/VrkTypes.h>

#include <cstdint>
#include <vector>

#include "NamedVariable.h"

class DataBlock;
class DmaController;

namespace vrk::seq {

// The update bits a new image rectangle raises against the one it replaces:
// a new top or bottom moves the focal zones, the gain and the lines' samples
// (0x209), a new left or right changes the lines and their transmits (0x3).
// A move with the same size changes them as much as a resize.
int rectangleChangeBits(const VRK_RECT& before, const VRK_RECT& after);

// Why a display's rectangle cannot be taken, or null: left and right lie
// on the probe's elements (0 to one short of their count), top and bottom between the
// surface and the deepest sample a line reaches. The live display's edges
// also come in order; those of a display that is not live only size its
// block, where edges in reverse make empty lines.
const char* rectangleProblem(const VRK_RECT& rect, int64_t elements, double deepestSample,
                             bool live);

// Pulls a display's rectangle (update bits 0) into imageRect, raises the bits
// of its change against the rectangle it replaces, and converts it into the
// line rectangle with the probe's element count (128 without a probe).
void pullActiveRectangle(const PullContext& context, int variableId, VRK_RECT& imageRect,
                         VRK_RECT& lineRect, int lineDensity);

// A further display's rectangle, pulled through the pull's callback (update
// bits 0); an empty rectangle when there is no callback.
VRK_RECT pullDisplayRectangle(const PullContext& context, int variableId);

// Whether blocks laid out for one list of display rectangles keep their
// geometry with the other: a display that is not live is pulled without
// update bits, and one that is live may take the size of another, so the
// blocks are laid out anew whenever a display's rectangle differs from the
// one its block was sized with.
bool sameDisplays(const std::vector<VRK_RECT>& sized, const std::vector<VRK_RECT>& pulled);

// The data blocks of a mode with several displays: block k holds display k's
// rectangle (an image rectangle, converted into lines with the probe's
// element count), whichever display is live, so that a block keeps the
// geometry of the frames it keeps. The line size follows the sample width:
// the B lines carry two bytes a sample in 16-bit mode, whichever display is
// active. Every block holds the same number of frames, the fewest any of
// them fits, and the DMA chain runs that many: whichever block receives the
// frames, they stay inside it and its ring turns with the chain's. With a
// DMA controller every block becomes a B block of the chain and the active
// display's receives the B lines.
void setupDisplayBlocks(const std::vector<VRK_RECT>& displays, int lineDensity, int probeElements,
                        bool sixteenBit, const std::vector<DataBlock*>& blocks,
                        DmaController* dmaController, int activeDisplay);

}  // namespace vrk::seq
