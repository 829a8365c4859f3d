#include <vrk_driver/QelDriver.h>

bool QelDriver::loadFirmware(bool pci, bool txVariant, bool rxVariant, bool continueOnError) {
    const auto guard = lockDriver();
    bool pciLoaded = false;
    if (pci) {
        pciLoaded = loadPci();
        if (!pciLoaded) {
            error("PCI firmware load failed");
        }
    }
    if (pciLoaded || continueOnError) {
        if (loadMainModule(txVariant, continueOnError, rxVariant)) {
            enableInterrupt();
            enableFootswitch();
            return true;
        }
    }
    if (continueOnError) {
        enableInterrupt();
        enableFootswitch();
    }
    return false;
}
