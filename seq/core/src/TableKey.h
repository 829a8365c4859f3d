#pragma once

// The key under which the focus and shoot tables file their entries.
namespace vrk::seq {

// a << 16 | b << 12 | c << 8 | d << 4 | e: a the line, b the line kind.
inline unsigned int tableKey(int a, int b, int c, int d, int e) {
    return static_cast<unsigned int>(a) << 16 | static_cast<unsigned int>(b) << 12 |
           static_cast<unsigned int>(c) << 8 | static_cast<unsigned int>(d) << 4 |
           static_cast<unsigned int>(e);
}

}  // namespace vrk::seq
