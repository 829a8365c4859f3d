#pragma once

#include <qzqavconv/qzqavconv_export.h>

#include <cstdint>

// The kernel slot table and the name queries of the kernel catalogue.
extern "C" {

// Loads count (coefficients, side) pairs into consecutive slots of the
// 32-slot table. kind 0: first is the slot number; kind 1: first is a kernel
// id offset and the slot is first >> 1. check must be 10. The table keeps the
// pointers only: the caller keeps the kernels alive while they may be used.
// -1 for a wrong check, kind or a range outside the table; 0 otherwise.
QZQAVCONV_EXPORT int32_t Conv_kernels_load(int32_t first, int32_t kind,
                                           const int16_t* const* kernels, const int32_t* sides,
                                           int32_t count, int32_t check);

// The three name queries may be asked from any threads at once, also while
// another thread's kernel set-up or convolution runs.
//
// Half-width of the named set (text from a ':' on is ignored, case is not),
// -32768 for an unknown name. Keywords: "PMA_OFF", "PMA_CONV", "PMA_PMK" set
// the integer-path modes and give 0; "CONV_TILES" gives the tile step of the
// modes as the keywords last set them. The modes are switches (ConvControl.h):
// a convolution takes them once, as it starts, and a run that holds them
// (SwitchHold.h: the engine's restore, which sets the modes it wants with its
// hold) works with the same ones from its start to its end; so a keyword given
// while a convolution or a restore runs holds from the next one on. The modes
// hold until a keyword changes them, across Conv_close too.
QZQAVCONV_EXPORT int32_t QZ_GetOverlap(const char* name);
// Scale of filter index of a named enhancement set; 2^-23 for other names.
QZQAVCONV_EXPORT double QZ_GetFiltScale(const char* name, uint16_t index, int32_t unused);
// Noise factor of a named set; -32768.0 for an unknown name.
QZQAVCONV_EXPORT double QZ_GetNF(const char* name, uint16_t index, int32_t unused);

}  // extern "C"
