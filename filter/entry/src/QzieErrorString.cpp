/*
 * Turns a status into text: the layer's own codes from a table, 0..37 from the engine, any other
 * code as "Unknown error N", with the last failure appended on request and the whole cut to the
 * buffer.
 */
#include <qzie/QzieStatus.h>
#include <qzrestore/QzStatus.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "LastMessage.h"

namespace {

struct OwnText {
    short code;
    const char* text;
};

constexpr std::array<OwnText, 7> kOwnTexts{{
    {QZIE_PREPROCESS_AVERAGE_FAILED, "Preprocess average filter failed"},
    {QZIE_ILLEGAL_ROI, "Illegal region of interest"},
    {QZIE_INCOMPATIBLE_HW, "Incompatible Korvane HW"},
    {QZIE_HW_OPEN_FAILED, "Failed to open Korvane HW"},
    {QZIE_ILLEGAL_FLAGS, "Illegal flags"},
    {QZIE_IMAGE_LUT_FAILED, "ImageLUT failed"},
    {QZIE_ADAPTIVE_LUT_FAILED, "AdaptiveLUT failed"},
}};

// The engine's texts run to 37, its text for an unrecognised code.
constexpr short kLastEngineText = 37;

std::string statusText(short code) {
    for (const OwnText& own : kOwnTexts) {
        if (own.code == code) {
            return own.text;
        }
    }
    // Negative codes and those between 38 and 256, or 261, fall through to the generic text: 300
    // gives "Unknown error 300".
    if (code >= 0 && code <= kLastEngineText) {
        return QZ_ErrorString(code);
    }
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "Unknown error %d", code);
    return text.data();
}

}  // namespace

char* QZIE_ErrorString(int code, char* buffer, std::size_t size, int append) {
    if (size == 0) {
        return buffer;
    }
    // The code is narrowed to short first, so 65536 + 262 gives the text of 262.
    std::string text = statusText(static_cast<short>(code));
    const char* last = QZIE_LastMessage();
    if (append != 0 && last[0] != '\0') {
        text += ". ";
        text += last;
        text += ".";
    }
    // At most size - 1 characters are copied, leaving room for the zero.
    const std::size_t length = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return buffer;
}

char* QZIE_ErrorString(int code, char* buffer, int append) {
    return QZIE_ErrorString(code, buffer, QZIE_ERROR_STRING_SIZE, append);
}
