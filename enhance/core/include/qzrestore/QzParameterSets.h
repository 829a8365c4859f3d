#pragma once

#include <cstddef>
#include <cstdint>

// The parameter sets that configure every enhancement. Each kind has a fixed
// layout: sets cross the engine's interfaces by pointer, are copied by the
// byte size of their kind and one kind is stored byte for byte in a file, so
// field order, widths and offsets below are binding.
//
// A parameter ID names a set: its kind is ID & 0xF, the other bits are the
// kind's variants. Name fields hold NUL-terminated text of at most 15
// characters, optionally NAME:LETTERS.

// Kind 1, Std: the classic three-stage set. ID 1.
struct QZ_StdPar {
    int32_t head[4];
    char oriFilter[16];
    int32_t oriMode;
    float oriPar[3];
    char preFilter[16];
    float prePar[2];
    char enhFilter[16];
    float enhPar[8];
    float tailPar;
};

// Kind 3, W: the W filter set. ID 3.
struct QZ_WPar {
    char wFilter[16];
    float wPar[6];
};

// Kind 2, WEnh: a W pass and a Std pass in a row. ID 2 runs W first, 0x102
// Std first.
struct QZ_WEnhPar {
    int32_t id;
    QZ_WPar w;
    QZ_StdPar std;
};

// Kind 4, DBEnh: the two-band set. ID 4 plus any of 0x4000, 0x8000 (a 12321
// low pass first; across rows with 0x8000).
struct QZ_DBEnhPar {
    int32_t id;
    QZ_StdPar lowBand;
    QZ_StdPar detailBand;
    int32_t smoothSize;
    int32_t scale;
    float gain;
    int32_t flags;
    int32_t globalScale;
};

// Kind 5, LCEnh: a two-band pass, then the latitude correction. ID 5 plus
// any of 0x200, 0x4000, 0x8000. Entries at and beyond levels are not
// meaningful, except that with levels 0 or less every band runs with entry
// 0 of both tables; a file then holds no level lines and reads back 0 there,
// so the writers refuse such a set unless both entries are 0.
struct QZ_LCEnhPar {
    QZ_DBEnhPar dbEnh;
    int32_t levels;
    float levelGain[1000];
    float levelPower[1000];
};

// One band of a multi-band set. Mode 1 W filter, 2 Std filter, 3 W then
// Std; any other mode passes the band unchanged.
struct QZ_MBEnhBand {
    int32_t mode;
    double amp;
    double sigmaFactor;
    double limit;
    QZ_WPar w;
    QZ_StdPar std;
};

// Kind 6, MBEnh: the multi-band set. ID 6, or 0x106 (every band filtered
// with restore flag 0x100). At most 20 bands.
struct QZ_MBEnhPar {
    int32_t id;
    double resolution;
    int32_t bandCount;
    QZ_MBEnhBand bands[20];
};

// Kind 8, FastEnh, and each band of a FUSE set: the band record of the tiled
// driver, with an algorithm keyword per stage. ID 8.
struct fusebandPars {
    char oriFilter[16];
    char oriAlgo[16];
    int32_t oriMode;
    float oriPar[5];
    char preFilter[16];
    char preAlgo[16];
    float prePar[3];
    char enhFilter[16];
    char enhAlgo[16];
    float enhPar[9];
    int32_t head[4];
    float tailPar;
};

// Kind 7, FUSE: two bands merged inside a region mask. ID 7.
struct QZ_FUSEPar {
    int32_t id;
    int32_t flags;
    int32_t spare;
    float speed;
    float reduceSigma;
    float downSamplFactor;
    float expandS;
    float expandT;
    float gain;
    fusebandPars bandA;
    fusebandPars bandB;
};

static_assert(sizeof(QZ_StdPar) == 124);
static_assert(offsetof(QZ_StdPar, oriFilter) == 16);
static_assert(offsetof(QZ_StdPar, oriMode) == 32);
static_assert(offsetof(QZ_StdPar, oriPar) == 36);
static_assert(offsetof(QZ_StdPar, preFilter) == 48);
static_assert(offsetof(QZ_StdPar, prePar) == 64);
static_assert(offsetof(QZ_StdPar, enhFilter) == 72);
static_assert(offsetof(QZ_StdPar, enhPar) == 88);
static_assert(offsetof(QZ_StdPar, tailPar) == 120);

static_assert(sizeof(QZ_WPar) == 40);
static_assert(offsetof(QZ_WPar, wPar) == 16);

static_assert(sizeof(QZ_WEnhPar) == 168);
static_assert(offsetof(QZ_WEnhPar, w) == 4);
static_assert(offsetof(QZ_WEnhPar, std) == 44);

static_assert(sizeof(QZ_DBEnhPar) == 272);
static_assert(offsetof(QZ_DBEnhPar, lowBand) == 4);
static_assert(offsetof(QZ_DBEnhPar, detailBand) == 128);
static_assert(offsetof(QZ_DBEnhPar, smoothSize) == 252);
static_assert(offsetof(QZ_DBEnhPar, scale) == 256);
static_assert(offsetof(QZ_DBEnhPar, gain) == 260);
static_assert(offsetof(QZ_DBEnhPar, flags) == 264);
static_assert(offsetof(QZ_DBEnhPar, globalScale) == 268);

static_assert(sizeof(QZ_LCEnhPar) == 8276);
static_assert(offsetof(QZ_LCEnhPar, levels) == 272);
static_assert(offsetof(QZ_LCEnhPar, levelGain) == 276);
static_assert(offsetof(QZ_LCEnhPar, levelPower) == 4276);

static_assert(sizeof(QZ_MBEnhBand) == 200);
static_assert(offsetof(QZ_MBEnhBand, amp) == 8);
static_assert(offsetof(QZ_MBEnhBand, sigmaFactor) == 16);
static_assert(offsetof(QZ_MBEnhBand, limit) == 24);
static_assert(offsetof(QZ_MBEnhBand, w) == 32);
static_assert(offsetof(QZ_MBEnhBand, std) == 72);

static_assert(sizeof(QZ_MBEnhPar) == 4024);
static_assert(offsetof(QZ_MBEnhPar, resolution) == 8);
static_assert(offsetof(QZ_MBEnhPar, bandCount) == 16);
static_assert(offsetof(QZ_MBEnhPar, bands) == 24);

static_assert(sizeof(fusebandPars) == 188);
static_assert(offsetof(fusebandPars, oriAlgo) == 16);
static_assert(offsetof(fusebandPars, oriMode) == 32);
static_assert(offsetof(fusebandPars, oriPar) == 36);
static_assert(offsetof(fusebandPars, preFilter) == 56);
static_assert(offsetof(fusebandPars, preAlgo) == 72);
static_assert(offsetof(fusebandPars, prePar) == 88);
static_assert(offsetof(fusebandPars, enhFilter) == 100);
static_assert(offsetof(fusebandPars, enhAlgo) == 116);
static_assert(offsetof(fusebandPars, enhPar) == 132);
static_assert(offsetof(fusebandPars, head) == 168);
static_assert(offsetof(fusebandPars, tailPar) == 184);

static_assert(sizeof(QZ_FUSEPar) == 412);
static_assert(offsetof(QZ_FUSEPar, speed) == 12);
static_assert(offsetof(QZ_FUSEPar, gain) == 32);
static_assert(offsetof(QZ_FUSEPar, bandA) == 36);
static_assert(offsetof(QZ_FUSEPar, bandB) == 224);
