/*
 * Fills a filter object with its first filter id and appends further ids up to the 32 slots of its
 * array.
 */
#include "FilterObject.h"

#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzStatus.h>

#include <iterator>

void QZ_FilterObjectInit(QZ_FilterObject& object, QZ_ImageBuffer* tile, int32_t firstId) {
    object = QZ_FilterObject{};
    object.tile = tile;
    object.count = 1;
    object.ids[0] = firstId;
}

int32_t QZ_FilterObjectAdd(QZ_FilterObject& object, int32_t id) {
    // A negative count is rejected too, so the write below always stays inside ids.
    if (object.count < 0 || object.count >= static_cast<int32_t>(std::size(object.ids))) {
        QZ_LogMessage("QZ_FilterObjectAdd", "Too many filters in filter object");
        return vrk::qz::kInvalidFilter;
    }
    object.ids[object.count] = id;
    ++object.count;
    return vrk::qz::kSuccess;
}
