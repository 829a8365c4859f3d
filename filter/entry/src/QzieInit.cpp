#include <qzie/QzieObjects.h>
#include <qzrestore/QzEngine.h>

#include <cstdint>

#include "LastMessage.h"

namespace {

// Set once the engine has started; unguarded, like the rest of the layer.
bool g_engineStarted = false;

}  // namespace

short QZIE_Init() {
    QZIE_SetLastMessage(nullptr);
    if (g_engineStarted) {
        return 0;
    }
    const int32_t status = QZ_ImageRestoreDLLInit();
    if (status != 0) {
        // The convolution library keeps the reason; the next call tries again.
        int32_t code = 0;
        const char* text = nullptr;
        QZ_BoardErrorInfo(0, &code, &text);
        vrk::qzie::setLastMessagef("QZ_BoardStartup failed (%s idx=%d %d)",
                                   text != nullptr ? text : "", code >> 8, code & 0xff);
        return static_cast<short>(status);
    }
    g_engineStarted = true;
    return 0;
}
