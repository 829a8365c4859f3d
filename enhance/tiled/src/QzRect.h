#pragma once

#include <cstdint>

// An inclusive rectangle: top row, left column, bottom row, right column.
struct QZ_Rect {
    int32_t y1;
    int32_t x1;
    int32_t y2;
    int32_t x2;
};
static_assert(sizeof(QZ_Rect) == 16);

// The common part of a and b into out; 19 (out unchanged) when they do not
// meet.
int32_t QZ_Intersect(const QZ_Rect& a, const QZ_Rect& b, QZ_Rect& out);

inline bool operator==(const QZ_Rect& a, const QZ_Rect& b) {
    return a.y1 == b.y1 && a.x1 == b.x1 && a.y2 == b.y2 && a.x2 == b.x2;
}
