/*
 * Finds a compiled kernel set by exact, case-sensitive name with a linear scan; a null name or no
 * match gives null.
 */
#include "KernelCatalogue.h"

#include <cstring>

namespace vrk::conv {

const ConvKernelSet* findKernelSet(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    for (int32_t i = 0; i < kConvKernelSetCount; ++i) {
        if (std::strcmp(kConvKernelSets[i].name, name) == 0) {
            return &kConvKernelSets[i];
        }
    }
    return nullptr;
}

}  // namespace vrk::conv
