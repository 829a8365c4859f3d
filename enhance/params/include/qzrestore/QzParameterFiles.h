#pragma once

#include <qzrestore/QzParameterSets.h>
#include <qzrestore/qzrestore_export.h>

#include <cstdint>

// Parameter sets as text blocks: an optional "ID: %x" line, then the set's
// values one per line in a fixed order per kind. Numbers are read and
// written in the C locale whatever the process locale is. The stored format
// gives every real number six decimals (printf's "%f"), floats and doubles
// alike: a set reads back with each real number rounded to six decimals and
// then to the field's type, so 0.350000024 is written "0.350000" and reads
// back as 0.349999994 (the float nearest 0.35), and a magnitude below
// 0.0000005 reads back as 0. Integers, names, counts and IDs read back as
// they were. The object parameter files (QzEnhancementObjects.h) hold the
// same blocks.
extern "C" {

// Reads one block from the start of text. On success *set is a new heap
// block of the kind's size (release it with free) and *id the set's ID.
// 4 for a malformed block, 30 for an ID whose variant bits its kind does not
// accept, 1 when memory runs out.
QZRESTORE_EXPORT int32_t QZ_ReadParametersU(char* text, int32_t* id, void** set);
// Formats the set of kind id & 0xF as a block; *text is a new heap text
// (release it with free). 4 for an ID the reader refuses (a kind without
// sets, or variant bits the kind does not take), for a block longer than
// 65,535 characters, and for a set whose text the reader would refuse or
// read into other fields: a name that is empty, holds white space or fills
// its 16 bytes, a number that is not finite, a level or band count above
// what the record holds, or first level-table entries other than 0 in a set
// without levels. A real number with more than six decimals is no reason to
// refuse: it is written rounded (above).
QZRESTORE_EXPORT int32_t QZ_WriteParametersU(int32_t id, const void* set, char** text);

// Single-kind files: one block of one kind. A reader fills the caller's
// record only when the file holds a set of its kind (20 otherwise); a
// writer takes the ID from the set where the kind has several, and refuses
// with 4, before any file is touched, an ID that is not one of its kind.
// A null path is refused with 3 by a reader and 5 by a writer.
QZRESTORE_EXPORT int32_t QZ_ReadParameters(const char* path, QZ_StdPar* set);
QZRESTORE_EXPORT int32_t QZ_WriteParameters(const char* path, const QZ_StdPar* set);
QZRESTORE_EXPORT int32_t QZ_ReadParametersW(const char* path, QZ_WPar* set);
QZRESTORE_EXPORT int32_t QZ_WriteParametersW(const char* path, const QZ_WPar* set);
QZRESTORE_EXPORT int32_t QZ_ReadParametersWEnh(const char* path, QZ_WEnhPar* set);
QZRESTORE_EXPORT int32_t QZ_WriteParametersWEnh(const char* path, const QZ_WEnhPar* set);
QZRESTORE_EXPORT int32_t QZ_ReadParametersDBEnh(const char* path, QZ_DBEnhPar* set);
QZRESTORE_EXPORT int32_t QZ_WriteParametersDBEnh(const char* path, const QZ_DBEnhPar* set);
QZRESTORE_EXPORT int32_t QZ_ReadParametersLCEnh(const char* path, QZ_LCEnhPar* set);
QZRESTORE_EXPORT int32_t QZ_WriteParametersLCEnh(const char* path, const QZ_LCEnhPar* set);
QZRESTORE_EXPORT int32_t QZ_ReadParametersMBEnh(const char* path, QZ_MBEnhPar* set);
QZRESTORE_EXPORT int32_t QZ_WriteParametersMBEnh(const char* path, const QZ_MBEnhPar* set);
QZRESTORE_EXPORT int32_t QZ_ReadParametersFUSE(const char* path, QZ_FUSEPar* set);
QZRESTORE_EXPORT int32_t QZ_WriteParametersFUSE(const char* path, const QZ_FUSEPar* set);
QZRESTORE_EXPORT int32_t QZ_ReadParametersFastEnh(const char* path, fusebandPars* set);
QZRESTORE_EXPORT int32_t QZ_WriteParametersFastEnh(const char* path, const fusebandPars* set);

// The "Bin" pair: the 124 bytes of a Std set as they lie in memory.
QZRESTORE_EXPORT int32_t QZ_ReadParametersBin(const char* path, QZ_StdPar* set);
QZRESTORE_EXPORT int32_t QZ_WriteParametersBin(const char* path, const QZ_StdPar* set);

}  // extern "C"
