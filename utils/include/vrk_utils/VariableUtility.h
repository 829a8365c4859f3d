#pragma once

#include <vrk_utils/vrk_utils_export.h>

#include <cstdint>
#include <vector>

// Groups of the scan-optimisation options a host application shows.
enum optType : int32_t {
    OPT_NOT_OPTIMIZED = 0,
    OPT_B_FREQ = 1,
    OPT_COLOR_FR = 2,
    OPT_M_MAP = 3,
    OPT_COLOR_MODE = 4,
    OPT_FRAME_RATE = 5,
    OPT_DOPPLER_MAP = 6,
    OPT_TRIPLEX_MODE = 7,
    OPT_ELASTO = 8,
    OPT_BRIGHTEL = 9,
    OPT_B_MAP = 10,
    OPT_CHANNEL_COUNT = 11,
};

// Names and sizes of the variable types of the named-variable interface
// (the type field of varAssignments), and the catalogue of scan-optimisation
// options. The name functions copy a name with its NUL into the buffer and
// return true; they return false, leaving the buffer alone, for an unknown
// code or a name that does not fit.
class VRK_UTILS_EXPORT VariableUtility {
  public:
    VariableUtility& operator=(const VariableUtility&) { return *this; }

    // Bytes of one value of the type; 0 for a code outside 0 to 8.
    static int getVarSize(int type);
    static bool getVarTypeName(int type, char* buffer, unsigned int length);

    // Group of an option; OPT_NOT_OPTIMIZED for a number outside 0 to 42.
    static optType getOptType(int option);
    // Replaces the vector's content with the options of the group in
    // increasing order (the single value 0 for group 0 and unknown groups)
    // and returns their count; a null vector gives 0.
    static unsigned int getOptValues(optType group, std::vector<int>* options);
    static bool getOptTypeName(optType group, char* buffer, unsigned int length);
    // The imaging mode only chooses the name of option 20 (PW or CW).
    static bool getOptName(int option, char* buffer, unsigned int length, int imagingMode);
};
