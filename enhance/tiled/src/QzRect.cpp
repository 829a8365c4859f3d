/*
 * Intersects two inclusive rectangles by taking the larger top and left edges and the smaller
 * bottom and right edges of the pair.
 */
#include "QzRect.h"

#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzStatus.h>

#include <algorithm>

int32_t QZ_Intersect(const QZ_Rect& a, const QZ_Rect& b, QZ_Rect& out) {
    const QZ_Rect common{std::max(a.y1, b.y1), std::max(a.x1, b.x1), std::min(a.y2, b.y2),
                         std::min(a.x2, b.x2)};
    // Rectangles that share only an edge still meet: {0,0,5,5} and {5,5,9,9} give {5,5,5,5}. A gap
    // makes a bottom fall above a top, and out keeps what it held.
    if (common.y2 < common.y1 || common.x2 < common.x1) {
        QZ_LogMessage("QZ_Intersect",
                      "Rectangles {y1=%d,x1=%d,y2=%d,x2=%d} and {y1=%d,x1=%d,x2=%d,x2=%d} does "
                      "not intersect",
                      a.y1, a.x1, a.y2, a.x2, b.y1, b.x1, b.y2, b.x2);
        return vrk::qz::kNoIntersection;
    }
    out = common;
    return vrk::qz::kSuccess;
}
