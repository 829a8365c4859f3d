/*
 * Maps numeric codes to fixed descriptions: variable type numbers to a byte size and a display
 * name, and option numbers to a name and the optimisation group that holds them. Each lookup
 * range-checks its number and then indexes a constant table by it. Numbers outside a table give 0,
 * false or OPT_NOT_OPTIMIZED. Names reach callers only through copyName, which writes into a
 * buffer the caller owns. getOptName alone depends on an imaging mode, where it swaps one option's
 * name in two modes.
 */
#include <vrk_utils/VariableUtility.h>

#include <cstring>
#include <iterator>

namespace {

struct VarType {
    const char* name;
    int size;
};

// Indexed by type number, so the order of entries is the numbering: type 2 is "Rectangle" with 16
// bytes.
constexpr VarType kVarTypes[] = {
    {"Integer", 4}, {"String", 256}, {"Rectangle", 16},   {"Color", 4}, {"Date", 12},
    {"Time", 12},   {"Curve", 16},   {"Int Array", 1024}, {"TGC", 32},
};
constexpr int kVarTypeCount = static_cast<int>(std::size(kVarTypes));

// getOptTypeName indexes this by the optType value, so position k names group k.
constexpr const char* kGroupNames[] = {
    "Not Optimized", "B-Freq",       "Color FR", "M Map",    "Color Mode", "Frame Rate",
    "Doppler Map",   "Triplex Mode", "Elasto",   "Brightel", "B Map",      "Channel Count",
};
constexpr int kGroupCount = static_cast<int>(std::size(kGroupNames));

struct Option {
    const char* name;
    optType group;
};

// The option number is the index into this table. Names repeat across groups ("FR Med" is both 5
// and 13), and a group's options need not be adjacent: OPT_COLOR_MODE holds 11, 12 and 26.
constexpr Option kOptions[] = {
    {"Penetration", OPT_B_FREQ},
    {"General", OPT_B_FREQ},
    {"Resolution", OPT_B_FREQ},
    {"Harmonics", OPT_B_FREQ},
    {"Har-Pen", OPT_B_FREQ},
    {"FR Med", OPT_COLOR_FR},
    {"FR High", OPT_COLOR_FR},
    {"FR Max", OPT_COLOR_FR},
    {"Map 1", OPT_M_MAP},
    {"Map 2", OPT_M_MAP},
    {"Map 3", OPT_M_MAP},
    {"Color", OPT_COLOR_MODE},
    {"Power", OPT_COLOR_MODE},
    {"FR Med", OPT_FRAME_RATE},
    {"FR High", OPT_FRAME_RATE},
    {"FR Max", OPT_FRAME_RATE},
    {"Map 1", OPT_DOPPLER_MAP},
    {"Map 2", OPT_DOPPLER_MAP},
    {"Map 3", OPT_DOPPLER_MAP},
    {"Active B/C", OPT_TRIPLEX_MODE},
    {"Active PW", OPT_TRIPLEX_MODE},
    {"Triplex", OPT_TRIPLEX_MODE},
    {"Rgn: All", OPT_ELASTO},
    {"Rgn: Hard", OPT_ELASTO},
    {"Rgn: Med", OPT_ELASTO},
    {"Rgn: Soft", OPT_ELASTO},
    {"TDI", OPT_COLOR_MODE},
    {"Brightel Off", OPT_BRIGHTEL},
    {"Brightel Med", OPT_BRIGHTEL},
    {"Brightel High", OPT_BRIGHTEL},
    {"N/A", OPT_BRIGHTEL},
    {"Map 1", OPT_B_MAP},
    {"Map 2", OPT_B_MAP},
    {"Map 3", OPT_B_MAP},
    {"Map 4", OPT_B_MAP},
    {"Map 5", OPT_B_MAP},
    {"Map 6", OPT_B_MAP},
    {"Map 7", OPT_B_MAP},
    {"Map 8", OPT_B_MAP},
    {"Map 9", OPT_B_MAP},
    {"32 Ch. Rev2", OPT_CHANNEL_COUNT},
    {"32 Ch. Rev3", OPT_CHANNEL_COUNT},
    {"64 Ch. Rev3", OPT_CHANNEL_COUNT},
};
constexpr int kOptionCount = static_cast<int>(std::size(kOptions));
// Any change to the table's length fails to compile until this count is changed too.
static_assert(kOptionCount == 43);

// Option 20 names the spectral line of the triplex group, which is CW in the
// CW Doppler imaging modes.
constexpr int kSpectralTriplexOption = 20;
constexpr int kCwModes[] = {11, 16};

// Fails without writing when the buffer is null or when the name and its terminator do not fit:
// "Color" needs a length of at least 6. On success the terminator is copied as well.
bool copyName(const char* name, char* buffer, unsigned int length) {
    const size_t size = std::strlen(name);
    if (buffer == nullptr || size >= length)
        return false;
    std::memcpy(buffer, name, size + 1);
    return true;
}

}  // namespace

int VariableUtility::getVarSize(int type) {
    return type >= 0 && type < kVarTypeCount ? kVarTypes[type].size : 0;
}

bool VariableUtility::getVarTypeName(int type, char* buffer, unsigned int length) {
    if (type < 0 || type >= kVarTypeCount)
        return false;
    return copyName(kVarTypes[type].name, buffer, length);
}

// Out-of-range option numbers fall back to the not-optimised group rather than failing.
optType VariableUtility::getOptType(int option) {
    return option >= 0 && option < kOptionCount ? kOptions[option].group : OPT_NOT_OPTIMIZED;
}

// Replaces the vector's contents with every option number in the group, in table order, and
// returns how many there are. A group that is not optimised or is out of range yields the single
// option 0 and a count of 1; only a null vector returns 0.
unsigned int VariableUtility::getOptValues(optType group, std::vector<int>* options) {
    if (options == nullptr)
        return 0;
    options->clear();
    if (group > OPT_NOT_OPTIMIZED && group < kGroupCount) {
        for (int option = 0; option < kOptionCount; ++option) {
            if (kOptions[option].group == group)
                options->push_back(option);
        }
    } else {
        options->push_back(0);
    }
    return static_cast<unsigned int>(options->size());
}

// Unlike getOptValues, this accepts OPT_NOT_OPTIMIZED and returns its name.
bool VariableUtility::getOptTypeName(optType group, char* buffer, unsigned int length) {
    if (group < 0 || group >= kGroupCount)
        return false;
    return copyName(kGroupNames[group], buffer, length);
}

bool VariableUtility::getOptName(int option, char* buffer, unsigned int length, int imagingMode) {
    if (option < 0 || option >= kOptionCount)
        return false;
    // The range check comes first, so the swap only reaches option 20, "Active PW", which reads
    // "Active CW" in imaging modes 11 and 16.
    if (option == kSpectralTriplexOption) {
        for (int mode : kCwModes) {
            if (imagingMode == mode)
                return copyName("Active CW", buffer, length);
        }
    }
    return copyName(kOptions[option].name, buffer, length);
}
