#pragma once

#include <qzrestore/QzParameterSets.h>

#include <cstdint>

#include "FilterPlan.h"

// Filter names and algorithm keywords of a band record. Each of the six name
// fields is NAME or NAME:LETTERS within its 16 bytes; every character after
// the first ':' sets bit ((character - 'A') mod 32) of the field's option
// word. Fields are never read past their 16 bytes, terminated or not.

// The option word of one field (a 16-byte name field); nothing is computed
// when word is null.
void QZ_OptionBits(const char* field, int32_t* word);

// Stage 1, 2, 3 (orientation, pre-enhancement, enhancement): the option
// words of the stage's filter and algorithm fields, ORed, and masked. Stage
// 0 gives 0.
int32_t QZ_StageOptions(const fusebandPars& band, int32_t stage, int32_t mask);

// 1 when a stage carries a letter it does not allow (orientation none;
// pre-enhancement B, C, S, U, V, W; enhancement M, N), else 0.
int32_t QZ_CheckBandOptions(const fusebandPars& band);

// 1 when the orientation keyword is "STDTRQ" (case and options aside).
int32_t QZ_OriAlgoIsSTDTRQ(const fusebandPars& band);

// Letter V on the pre-enhancement stage switches the tile-scheme dump on.
// Returns 1 when the orientation keyword is not "STDTRQ", else 0.
int32_t QZ_PreOptionSwitches(const fusebandPars& band);
// Switches the tile-scheme dump off.
void QZ_ClearPreOptionSwitches();

// The per-tile decode of the band record into the plan: names, option words
// and algorithm codes, and the orientation planes the enhancement needs. 30
// for a keyword a stage does not accept (or NPH with an orientation mode),
// 36 for a combination that cannot run, 20 for the orientation-output
// enhancement keywords; failText tells the failure where it has a text.
int32_t QZ_DecodeBandPars(const fusebandPars& band, QZ_FilterPlan& plan);

namespace vrk::qz {
// The tile-scheme dump, switched by the pre-enhancement letter V.
bool tileSchemeDump();
}  // namespace vrk::qz
