/*
 * Configures a first-generation FPGA from a bitstream file. The file is read whole, the given
 * program bit in the control word is pulsed, and every byte is then shifted in bit-serially. A
 * file that cannot be opened or fully read is reported and the board is not touched.
 */
#include <vrk_driver/QelDriver_v1.h>
#include <vrk_utils/OsUtilities.h>

#include "BitstreamFile.h"

using namespace vrk::driver;

bool QelDriver_v1::loadFirmwareProgram(int programBit, const std::string& path) {
    std::vector<uint8_t> configuration;
    std::string reason;
    switch (readBitstream(path, configuration, &reason)) {
        case BitstreamRead::CannotOpen:
            error("QelDriver::loadFirmwareProgram- Could not open file");
            firmwareFileFault(path, reason);
            return false;
        case BitstreamRead::ShortRead:
            error("QelDriver::loadFirmwareProgram- Failure to read entire file");
            firmwareFileFault(path, reason);
            return false;
        case BitstreamRead::Ok:
            break;
    }
    // The program bit low for a moment clears the FPGA; high again, it takes
    // the configuration shifted in after it.
    writeRegister(0, m_controlWord & ~programBit);
    // 25 ms each for the low and the high phase of the program bit.
    OsUtilities::sleep(25);
    // Kept in m_controlWord, so later writes of the control word leave the program bit high.
    m_controlWord |= programBit;
    writeRegister(0, m_controlWord);
    OsUtilities::sleep(25);
    for (uint8_t byte : configuration) {
        writeSerialFpgaData(byte);
    }
    return true;
}
