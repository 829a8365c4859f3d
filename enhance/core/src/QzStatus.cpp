/*
 * Turns a status code into its message by its position in a table.
 */
#include <qzrestore/QzStatus.h>

#include <array>

namespace {

// A text's position is its code, so inserting or moving one changes the message of every later
// code. 20 gives "Invalid format of image buffer", 30 "Unrecognized parameter file" and 36 the
// algorithm-combination text.
constexpr std::array<const char*, 37> kStatusTexts = {
    "Success (No error)",
    "Memory allocation error",
    "Environment variable not found",
    "Parameter file not found",
    "Error in parameter file",
    "Failed to create parameter file",
    "Failed to write parameter file",
    "Filter file not found",
    "Error in filter file",
    "Did not find normalisation factor for filter",
    "Failed choosing tile size",
    "Tried to increase tile counter to pass the last tile",
    "Invalid buffer size",
    "Invalid parameters to convolution function",
    "Calculation error in orient",
    "Failed creating thread",
    "Failed receiving thread buffer",
    "Failed initializing thread syncronization variables",
    "FInvalid border mode",
    "Rectangles does not intersect",
    "Invalid format of image buffer",
    "Invalid filter specified",
    "Failed opening QAV",
    "Failed initializing QAV",
    "Failed loading image into convolver",
    "Failed loading filter into convolver",
    "Failed convolving image",
    "Failed getting filter information",
    "Problem generating error information from convolver",
    "User aborted",
    "Unrecognized parameter file",
    "Unsupported parameter file",
    "Out of range",
    "Invalid buffer",
    "Bad handle",
    "CPU type not supported for operation",
    "Specified combination of Enhance algorithms not usable",
};

}  // namespace

const char* QZ_ErrorString(int32_t status) {
    // Compared as an unsigned number: negative codes fall outside the table.
    const auto index = static_cast<uint32_t>(status);
    // -1 becomes 4294967295 and, like 37, gets the fallback text.
    if (index >= kStatusTexts.size()) {
        return "Unrecognised error";
    }
    return kStatusTexts[index];
}
