#pragma once

#include <qzrestore/QzParameterSets.h>

#include <cstdint>

// The kernel sets and filter ids of a restore, and the option letters of its
// filter names.

// Selects the band record's orientation, pre-enhancement and enhancement
// sets in the convolution library for tiles of the given element type. 20
// for a type other than 0, 1, 2; 25 when the library cannot take the sets,
// 21 for a name it does not know.
int32_t QZ_LoadKernels(const fusebandPars& names, int32_t type);

// The thirteen filter ids of a restore: eight orientation filters, the
// averaging filter, four enhancement filters; signed tiles (type 2) read
// the orientation and enhancement sets as signed. Always 0.
int32_t QZ_GetFilterIds(const fusebandPars& names, int32_t* ids, int32_t type);
// The two W filter ids: 96, 97 for signed tiles, 160, 161 otherwise.
int32_t QZ_GetWFilterIds(int32_t* ids, int32_t type);

// Takes the option masks and the diagnostics letters U, V, W of the
// pre-enhancement name, and with the software convolver that accepted the
// mode request chooses float results for the stages with the default
// convolution mode word; otherwise integer results with mode word 0. The
// restore's switch hold sends the word (ResultFormats.h). Always 0.
int32_t QZ_SetFilterOptions(const fusebandPars& names);
