#pragma once

#include <cstdint>

#include "ImageBuffer.h"
#include "TileScheme.h"
#include "WorkerSlots.h"

// The tile worker of the three-stage restore: orientation, pre-enhancement
// and enhancement of the slot's tile into its output buffer, then the slot
// marked finished with the status.
void QZ_EnhanceTile(QZ_WorkerSlot* slot);

// Border modes 0 and 1: the orientation planes of an edge tile repeat the
// image's last column (last tile column) and last row (last tile row) over
// the part of the tile that lies outside the image.
void QZ_ReplicateOrientEdges(const CTileSize& descriptor, QZ_ImageBuffer* planes);
