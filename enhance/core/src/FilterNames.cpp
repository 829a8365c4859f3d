/*
 * Reads the six 16-byte name fields of a band record, each a name optionally followed by ':' and
 * option letters, into option bit words, upper-cased names and per-stage algorithm codes.
 * QZ_DecodeBandPars fills a QZ_FilterPlan from them. It refuses a keyword a stage does not take,
 * and an enhancement that needs more orientation planes than the orientation algorithm delivers.
 * QZ_CheckBandOptions logs and refuses the first option letter a stage does not take.
 * Pre-enhancement letters also switch on process-wide diagnostics that decoding never switches
 * off.
 */
#include "FilterNames.h"

#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzStatus.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cstring>

#include "FilterOptionSwitches.h"

namespace {

// Every field is read within these 16 bytes, so a field with no NUL is never read past its end.
constexpr size_t kFieldBytes = 16;
constexpr int32_t kNotAccepted = -1;

// Stage columns of the keyword table.
enum Stage { kOrientation = 0, kPreEnhancement = 1, kEnhancement = 2 };

struct Keyword {
    const char* name;
    std::array<int32_t, 3> codes;  // per stage; kNotAccepted where refused
};

constexpr int32_t x = kNotAccepted;
// Names are matched whole after upper-casing, so "STD" does not match "STDPOL"; NPH, for example,
// gives 4 as an orientation and is refused in the later stages.
constexpr std::array<Keyword, 19> kKeywords = {{
    {"STDPOL", {0, 0, 0}}, {"STDTRQ", {0, 0, 0}}, {"STD", {1, 1, 1}},      {"NOP", {2, 2, 2}},
    {"NAG", {3, 3, 3}},    {"NPH", {4, x, x}},    {"STDPOL_R", {9, x, 9}}, {"STDPOL_Z", {9, x, 9}},
    {"NHP", {x, x, 5}},    {"LP", {x, x, 5}},     {"NEF", {x, x, 6}},      {"LP1", {x, x, 7}},
    {"NAGLP1", {x, x, 8}}, {"HP", {x, x, 10}},    {"HP1", {x, x, 11}},     {"HP2", {x, x, 12}},
    {"ORIRE", {x, x, 13}}, {"ORIIM", {x, x, 14}}, {"ORIMAG", {x, x, 15}},
}};

// Bit of a letter's option: 'A' bit 0, ..., 'Z' bit 25.
constexpr int32_t optionBit(char letter) {
    // The & 31 keeps the shift under 32 for any character: 'b' is 33 past 'A' and lands on bit 1
    // like 'B', and '0' lands on bit 15.
    return 1 << ((letter - 'A') & 31);
}

// Set by QZ_PreOptionSwitches when the pre-enhancement stage carries 'V', and cleared only by
// QZ_ClearPreOptionSwitches.
std::atomic<bool> g_tileSchemeDump{false};

// The field's text before its first ':', upper-cased, within its 16 bytes;
// out always ends in a NUL.
void plainName(const char* field, char (&out)[kFieldBytes]) {
    const size_t length = strnlen(field, kFieldBytes);
    size_t i = 0;
    // Stopping at 15 characters leaves room for the NUL that the memset below supplies;
    // "orient7:b" gives "ORIENT7".
    for (; i < length && i < kFieldBytes - 1 && field[i] != ':'; ++i) {
        out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(field[i])));
    }
    std::memset(out + i, 0, kFieldBytes - i);
}

int32_t optionWord(const char* field) {
    int32_t word = 0;
    QZ_OptionBits(field, &word);
    return word;
}

// Algorithm code of an upper-cased keyword for a stage.
int32_t algorithmCode(const char* keyword, Stage stage) {
    // A name missing from the table gives kNotAccepted just as a refused column does, so callers
    // cannot tell the two apart.
    for (const Keyword& entry : kKeywords) {
        if (std::strcmp(entry.name, keyword) == 0) {
            return entry.codes[stage];
        }
    }
    return kNotAccepted;
}

// Orientation planes an enhancement code needs; -1 when it cannot run.
int32_t planesNeeded(int32_t enhCode) {
    // Codes 13 to 15 (ORIRE, ORIIM, ORIMAG) give -1, which the decode turns into
    // kInvalidImageFormat; codes not listed, such as 5 or 10, need no planes.
    switch (enhCode) {
        case 0:
        case 1:
        case 7:
        case 9:
            return 3;
        case 3:
        case 6:
        case 8:
            return 1;
        case 13:
        case 14:
        case 15:
            return -1;
        default:
            return 0;
    }
}

bool orientationIsStdtrq(const fusebandPars& band) {
    char name[kFieldBytes];
    plainName(band.oriAlgo, name);
    return std::strcmp(name, "STDTRQ") == 0;
}

}  // namespace

void QZ_OptionBits(const char* field, int32_t* word) {
    if (word == nullptr) {
        return;
    }
    *word = 0;
    const size_t length = strnlen(field, kFieldBytes);
    const char* colon = static_cast<const char*>(std::memchr(field, ':', length));
    if (colon == nullptr) {
        return;
    }
    for (const char* c = colon + 1; c < field + length; ++c) {
        *word |= optionBit(*c);
    }
}

// Stages are numbered 1 to 3 here, not as the Stage columns; each merges its filter's and
// algorithm's letters before the mask, and any other stage gives 0.
int32_t QZ_StageOptions(const fusebandPars& band, int32_t stage, int32_t mask) {
    switch (stage) {
        case 1:
            return (optionWord(band.oriFilter) | optionWord(band.oriAlgo)) & mask;
        case 2:
            return (optionWord(band.preFilter) | optionWord(band.preAlgo)) & mask;
        case 3:
            return (optionWord(band.enhFilter) | optionWord(band.enhAlgo)) & mask;
        default:
            return 0;
    }
}

// Returns 1 at the first refused letter and 0 when every letter is allowed; the orientation fields
// allow none.
int32_t QZ_CheckBandOptions(const fusebandPars& band) {
    constexpr int32_t kPreAllowed = optionBit('B') | optionBit('C') | optionBit('S') |
                                    optionBit('U') | optionBit('V') | optionBit('W');
    constexpr int32_t kEnhAllowed = optionBit('M') | optionBit('N');
    struct Field {
        const char* text;
        int32_t allowed;
    };
    const Field fields[6] = {{band.oriFilter, 0},           {band.oriAlgo, 0},
                             {band.preFilter, kPreAllowed}, {band.preAlgo, kPreAllowed},
                             {band.enhFilter, kEnhAllowed}, {band.enhAlgo, kEnhAllowed}};
    // The first letter a stage does not take is named with its field: the
    // refusal alone would not tell which of six names to mend.
    for (const Field& field : fields) {
        const size_t length = strnlen(field.text, kFieldBytes);
        const char* colon = static_cast<const char*>(std::memchr(field.text, ':', length));
        for (const char* c = colon == nullptr ? field.text + length : colon + 1;
             c < field.text + length; ++c) {
            if ((optionBit(*c) & ~field.allowed) != 0) {
                const auto letter = static_cast<unsigned char>(*c);
                // The precision bounds the printed field to its length, and a letter that is not
                // printable is shown as '?'.
                QZ_LogMessage("QZ_ImageRestore", "Option letter '%c' not allowed in \"%.*s\"",
                              std::isprint(letter) != 0 ? *c : '?', static_cast<int>(length),
                              field.text);
                return 1;
            }
        }
    }
    return 0;
}

int32_t QZ_OriAlgoIsSTDTRQ(const fusebandPars& band) {
    return orientationIsStdtrq(band) ? 1 : 0;
}

// Returns 0 when the orientation algorithm is STDTRQ and 1 otherwise; the flag is only ever set
// here, never cleared.
int32_t QZ_PreOptionSwitches(const fusebandPars& band) {
    if (QZ_StageOptions(band, 2, optionBit('V')) != 0) {
        g_tileSchemeDump = true;
    }
    return orientationIsStdtrq(band) ? 0 : 1;
}

void QZ_ClearPreOptionSwitches() {
    g_tileSchemeDump = false;
}

int32_t QZ_DecodeBandPars(const fusebandPars& band, QZ_FilterPlan& plan) {
    plan.failText = "";
    // Order matters: indexes 0, 2 and 4 hold filter names, while 1, 3 and 5 hold the algorithm
    // names looked up below.
    const char* const fields[6] = {band.oriFilter, band.oriAlgo,   band.preFilter,
                                   band.preAlgo,   band.enhFilter, band.enhAlgo};
    for (int i = 0; i < 6; ++i) {
        plan.options[i] = optionWord(fields[i]);
        plainName(fields[i], plan.names[i]);
    }

    const int32_t oriCode = algorithmCode(plan.names[1], kOrientation);
    // Each refusal returns at once, so the codes of later stages keep whatever the plan held.
    if (oriCode == kNotAccepted) {
        plan.failText = "Illegal Orient algorithm ";
        return vrk::qz::kUnrecognizedParameterFile;
    }
    plan.oriCode = oriCode;
    const int32_t preCode = algorithmCode(plan.names[3], kPreEnhancement);
    if (preCode == kNotAccepted) {
        plan.failText = "Illegal Prenhance algoritm ";
        return vrk::qz::kUnrecognizedParameterFile;
    }
    plan.preCode = preCode;
    const int32_t enhCode = algorithmCode(plan.names[5], kEnhancement);
    if (enhCode == kNotAccepted) {
        plan.failText = "Illegal Enhance algorithm ";
        return vrk::qz::kUnrecognizedParameterFile;
    }
    plan.enhCode = enhCode;

    plan.oriLevel = 3;
    int32_t delivered = 3;
    // delivered counts the planes the orientation algorithm supplies: 3 unless NOP gives 0 or NAG
    // gives 1.
    switch (plan.oriCode) {
        case 0:
            // STDPOL and STDTRQ (code 0) become 9 when the enhancement is not code 0: stdtrq with
            // hp1 ends with oriCode 9.
            if (plan.enhCode != 0) {
                plan.oriCode = 9;
            }
            break;
        case 1:
            // hpSet and hpThreeDirections are read from the plan, so the caller sets them before
            // decoding.
            if (plan.hpSet != 0 || plan.hpThreeDirections != 0) {
                plan.failText = "Only NAG or NPH Ori-algo allowed for hpori filters";
                return vrk::qz::kUnusableAlgorithmCombination;
            }
            break;
        case 2:
            delivered = 0;
            break;
        case 3:
            delivered = 1;
            break;
        case 4:
            if (band.oriMode != 0) {
                plan.failText = "algO: Ori mode != 0";
                return vrk::qz::kUnrecognizedParameterFile;
            }
            break;
        default:
            break;
    }

    const int32_t needed = planesNeeded(plan.enhCode);
    if (needed < 0) {
        return vrk::qz::kInvalidImageFormat;
    }
    // Stored before the comparison, so a refused plan still holds the need. nag with nef needs 1
    // plane and gets 1, so it is accepted; nop with std needs 3 and gets 0, giving
    // kUnusableAlgorithmCombination.
    plan.oriLevel = needed;
    if (needed > delivered) {
        return vrk::qz::kUnusableAlgorithmCombination;
    }

    // M and N are taken from the enhancement algorithm field only, not from its filter.
    const int32_t enhKeywordOptions = plan.options[5];
    plan.enhOptM = (enhKeywordOptions & optionBit('M')) != 0 ? 1 : 0;
    plan.enhOptN = (enhKeywordOptions & optionBit('N')) != 0 ? 1 : 0;

    // Workers of one restore decode the same record: they only ever switch
    // these on, all to the same values.
    const int32_t preKeywordOptions = plan.options[3];
    vrk::qz::FilterOptionSwitches& switches = vrk::qz::filterOptionSwitches();
    if ((preKeywordOptions & optionBit('U')) != 0) {
        switches.verbose = 1;
    }
    if ((preKeywordOptions & optionBit('V')) != 0) {
        switches.bufferDump = 1;
    }
    if ((preKeywordOptions & optionBit('W')) != 0) {
        switches.printOptions = 1;
    }
    return vrk::qz::kSuccess;
}

namespace vrk::qz {

bool tileSchemeDump() {
    return g_tileSchemeDump.load();
}

}  // namespace vrk::qz
