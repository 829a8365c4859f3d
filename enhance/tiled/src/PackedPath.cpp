/*
 * One function-local atomic flag, zero until a restore sets it.
 */
#include "PackedPath.h"

namespace vrk::qz {

std::atomic<int32_t>& packedPath() {
    static std::atomic<int32_t> flag{0};
    return flag;
}

}  // namespace vrk::qz
