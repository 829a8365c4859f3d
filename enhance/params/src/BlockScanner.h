#pragma once

#include <cstdint>
#include <string_view>

namespace vrk::qz {

// Reads the values of a parameter text block one at a time. A value is a run
// of characters other than white space and must be read whole: a letter
// where a number stands, a number that does not fit its field or a name too
// long for its 16-byte field is refused (false), never cut or written past
// the field; so are real numbers that are not finite (nan, inf, 1e999). Numbers are read in the C
// locale; the caller holds it.
class BlockScanner {
  public:
    explicit BlockScanner(std::string_view text) : m_text(text) {}

    bool readInt(int32_t& value);
    bool readFloat(float& value);
    bool readDouble(double& value);
    // A name of at most 15 characters; the field is filled with NULs behind.
    bool readName(char (&field)[16]);
    // The next line, "number;gain;power"; count receives how many of the
    // three values were read (all three only when the line is whole).
    void readLevelLine(int32_t& number, float& gain, float& power, int& count);

  private:
    std::string_view nextToken();
    std::string_view nextLine();

    std::string_view m_text;
    size_t m_position = 0;
};

}  // namespace vrk::qz
