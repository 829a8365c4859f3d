#pragma once

#include <qzrestore/QzParameterSets.h>

#include <cstdint>

#include "WorkerSlots.h"

// The W driver behind QZ_WRestore and QZ_WRestore2: operation 1 is the W
// filter; flag 0x100 selects the fixed value range.
int32_t QZ_ImageRestoreU(const void* src, void* dst, int32_t type, const QZ_WPar* wPar, int32_t hgh,
                         int32_t wid, int32_t borderMode, int32_t operation, int32_t flags);

// The W tile worker: the W stage of the slot's tile, then the slot marked
// finished with the status.
void QZ_WTile(QZ_WorkerSlot* slot);
