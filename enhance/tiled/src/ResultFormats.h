#pragma once

#include "CodePathFlags.h"

namespace vrk::qz {

// How the stages read their convolution results and how the convolution
// library gives them, set in one step: 32-bit floats from every group (the
// default mode word) or 32-bit integers from every group (mode word 0, the
// library's modes as it loads). A stage that reads one format where the
// library gives the other makes a wrong image and reports success, and the
// library keeps its modes across Conv_close and so across an engine
// restart: the start-up and every restore's kernel load set both here, and
// nothing sets either alone.
void setResultFormats(QZ_CodePathFlags& flags, bool floatResults);

}  // namespace vrk::qz
