#include <vrk_driver/QelDriver.h>

bool QelDriver::loadFirmware(bool pci, bool txVariant, bool rxVariant, bool continueOnError) {
    const auto guard = lockDriver();
    m_firmwareFileFault.clear();
    const bool loaded = loadFirmwareSteps(pci, txVariant, rxVariant, continueOnError);
    // "PCI firmware load failed" alone does not say that a file was missing
    // or unreadable, nor which: the file and why follow the step's message.
    if (!loaded && !m_firmwareFileFault.empty()) {
        m_lastError += " (" + m_firmwareFileFault + ")";
    }
    return loaded;
}

bool QelDriver::loadFirmwareSteps(bool pci, bool txVariant, bool rxVariant, bool continueOnError) {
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
