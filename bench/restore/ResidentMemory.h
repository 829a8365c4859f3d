#pragma once

#include <qzrestore/QzParameterSets.h>

namespace vrk::bench {

// Prints the process's resident memory around a sequence of Std restores:
// a 3000 x 2300 image, then a 64 x 64 one, then the destruction of the last
// enhancement object. The tile buffers kept for the next image must shrink
// with the smaller image and be gone after the destruction.
void reportResidentMemory(const QZ_StdPar& std);

}  // namespace vrk::bench
