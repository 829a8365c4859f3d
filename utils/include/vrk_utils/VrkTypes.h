#pragma once

#include <cstdint>

// Small value types passed by value across the libraries. All fields are
// signed 32-bit; default construction zeroes them.

struct VRK_RECT {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;   // inclusive
    int32_t bottom = 0;  // inclusive

    VRK_RECT() = default;
    VRK_RECT(int32_t l, int32_t t, int32_t r, int32_t b) : left(l), top(t), right(r), bottom(b) {}
};

struct VRK_POINT {
    int32_t x = 0;
    int32_t y = 0;

    VRK_POINT() = default;
    VRK_POINT(int32_t px, int32_t py) : x(px), y(py) {}
    bool operator==(const VRK_POINT& other) const { return x == other.x && y == other.y; }
    bool operator!=(const VRK_POINT& other) const { return !(*this == other); }
};

struct VRK_LINE {
    VRK_POINT start;
    VRK_POINT end;
};

// Three-level curve in percent: the values at the top, the middle and the
// bottom of a depth range, and the middle point's position in percent of the
// range. Two straight segments join the three points.
struct VRK_CURVE {
    int32_t top = 0;
    int32_t middle = 0;
    int32_t bottom = 0;
    int32_t middlePosition = 0;

    VRK_CURVE() = default;
    VRK_CURVE(int32_t t, int32_t m, int32_t b, int32_t pos)
        : top(t), middle(m), bottom(b), middlePosition(pos) {}
};

// Values in percent at eight equally spaced points of a depth range.
struct VRK_GAINCURVE {
    int32_t values[8] = {};
};

struct VRK_DATE {
    int32_t values[3] = {};
};

struct VRK_TIME {
    int32_t values[3] = {};
};

// One named variable of an imaging-mode sequencer: the name the host sees,
// the id it is later fetched with, and its variable type code.
struct varAssignments {
    char name[100] = {};
    int32_t id = 0;
    int32_t type = 0;
};

static_assert(sizeof(VRK_RECT) == 16 && sizeof(VRK_CURVE) == 16 && sizeof(VRK_GAINCURVE) == 32);
static_assert(sizeof(varAssignments) == 108);
