#include "ResultFormats.h"

#include <qzqavconv/ConvControl.h>

namespace vrk::qz {

void chooseResultFormats(QZ_CodePathFlags& flags, bool floatResults) {
    flags.setStageSwitches(floatResults ? 1 : 0);
    flags.modeWord =
        floatResults ? QZ_CodePathFlags::kDefaultModeWord : QZ_CodePathFlags::kIntegerModeWord;
}

void setResultFormats(QZ_CodePathFlags& flags, bool floatResults) {
    chooseResultFormats(flags, floatResults);
    // Straight to the library: start-up also runs inside a run, under the
    // start-up lock, where claiming the run would take the two locks in the
    // other order.
    Conv_err_info(21, &flags.modeWord, nullptr);
}

}  // namespace vrk::qz
