#include <qzie/QzieObjects.h>
#include <qzrestore/QzEngine.h>

#include <cstdint>

#include "LastMessage.h"

short QZIE_Init() {
    QZIE_SetLastMessage(nullptr);
    // The engine's own start-up answers at once while the engine runs and
    // starts it again after QZ_ImageRestoreDLLExit: a mark of this layer's
    // would outlive such an exit, and the start-up would then come at the
    // first restore, under whatever switches were set meanwhile.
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
    return 0;
}
