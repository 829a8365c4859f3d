/*
 * Splits a parameter block's text into white-space-separated tokens and converts each one as a
 * whole, refusing a token with anything left over or out of range. Each read starts where the
 * previous one ended, at the shared position m_position, so fields must be read in the block's
 * order. A returned view points into m_text. readLevelLine reads a whole line split by semicolons
 * and reports how many of its leading fields were read.
 */
#include "BlockScanner.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace vrk::qz {

namespace {

// The same six characters as isspace in the C locale, tested directly, so the process locale has
// no effect.
bool isSpace(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Whole-token conversions; the token is copied so the C library finds its
// terminator.
bool parseInt(std::string_view token, int32_t& value) {
    if (token.empty()) {
        return false;
    }
    const std::string text(token);
    char* end = nullptr;
    // errno is cleared so that an ERANGE left over from an earlier call is not mistaken for an
    // overflow of this token.
    errno = 0;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    // "12abc" stops at 'a' and is refused; "2147483648" parses as a long long but is above the
    // int32_t range and is refused.
    if (end != text.c_str() + text.size() || errno == ERANGE ||
        parsed < std::numeric_limits<int32_t>::min() ||
        parsed > std::numeric_limits<int32_t>::max()) {
        return false;
    }
    value = static_cast<int32_t>(parsed);
    return true;
}

template <typename Real>
bool parseReal(std::string_view token, Real& value) {
    if (token.empty()) {
        return false;
    }
    const std::string text(token);
    char* end = nullptr;
    Real parsed;
    if constexpr (std::is_same_v<Real, float>) {
        // A float field is converted once from the text by strtof, with no rounding through a
        // double first.
        parsed = std::strtof(text.c_str(), &end);
    } else {
        parsed = std::strtod(text.c_str(), &end);
    }
    // nan, inf and numbers beyond the field's range (1e999) are no setting
    // of any parameter; passed on they end as NaN in the stages' arithmetic.
    if (end != text.c_str() + text.size() || !std::isfinite(parsed)) {
        return false;
    }
    value = parsed;
    return true;
}

}  // namespace

std::string_view BlockScanner::nextToken() {
    while (m_position < m_text.size() && isSpace(m_text[m_position])) {
        ++m_position;
    }
    const size_t start = m_position;
    while (m_position < m_text.size() && !isSpace(m_text[m_position])) {
        ++m_position;
    }
    // At the end of the text the view is empty, and every conversion refuses an empty token.
    return m_text.substr(start, m_position - start);
}

std::string_view BlockScanner::nextLine() {
    // Blank lines are passed over, since '\n' counts as white space; a trailing '\r' stays in the
    // line for the caller to trim.
    while (m_position < m_text.size() && isSpace(m_text[m_position])) {
        ++m_position;
    }
    const size_t start = m_position;
    while (m_position < m_text.size() && m_text[m_position] != '\n') {
        ++m_position;
    }
    return m_text.substr(start, m_position - start);
}

bool BlockScanner::readInt(int32_t& value) {
    return parseInt(nextToken(), value);
}

bool BlockScanner::readFloat(float& value) {
    return parseReal(nextToken(), value);
}

bool BlockScanner::readDouble(double& value) {
    return parseReal(nextToken(), value);
}

bool BlockScanner::readName(char (&field)[16]) {
    const std::string_view token = nextToken();
    // A name needs room for its terminator, so "orient1" (7 bytes) fits, while any token of 16 or
    // more characters is refused.
    if (token.empty() || token.size() >= sizeof field) {
        return false;
    }
    // Every byte past the terminator is zeroed, so a name read back has zeros where the set in
    // memory may have held anything.
    std::memset(field, 0, sizeof field);
    std::memcpy(field, token.data(), token.size());
    return true;
}

void BlockScanner::readLevelLine(int32_t& number, float& gain, float& power, int& count) {
    std::string_view line = nextLine();
    // count is the number of leading fields read: "2; 1.5; 0.8" gives 3, "2; 1.5" gives 2, "2"
    // gives 1 and "x; 1.5" gives 0; fields past count are left untouched.
    count = 0;
    const size_t first = line.find(';');
    if (!parseInt(trimmed(line.substr(0, first)), number)) {
        return;
    }
    ++count;
    if (first == std::string_view::npos) {
        return;
    }
    line.remove_prefix(first + 1);
    const size_t second = line.find(';');
    if (!parseReal(trimmed(line.substr(0, second)), gain)) {
        return;
    }
    ++count;
    if (second == std::string_view::npos) {
        return;
    }
    // Everything after the second ';' must be one real, so "0.8; 1" is refused and count stays 2.
    if (parseReal(trimmed(line.substr(second + 1)), power)) {
        ++count;
    }
}

}  // namespace vrk::qz
