#pragma once

#include "CodePathFlags.h"

namespace vrk::qz {

// How the stages read their convolution results and how the convolution
// library gives them: 32-bit floats from every group (the default mode
// word) or 32-bit integers from every group (mode word 0, the library's
// modes as it loads). A stage that reads one format where the library
// gives the other makes a wrong image and reports success, and the library
// keeps its modes across Conv_close and so across an engine restart, and
// takes a client's mode word from any thread at any time.
//
// A restore chooses the formats (chooseResultFormats) and tells the library
// the chosen mode word with its switch hold (SwitchHold.h), which sets and
// holds it in one step: a word another thread writes meanwhile takes effect
// after the restore. The start-up, which holds no switches, sets both at
// once (setResultFormats). Nothing else sets either.
void chooseResultFormats(QZ_CodePathFlags& flags, bool floatResults);
void setResultFormats(QZ_CodePathFlags& flags, bool floatResults);

}  // namespace vrk::qz
