#pragma once

#include <vrk_utils/OsUtilities.h>

namespace vrk::driver {

// The connectors' code word holds 5 bits per connector: connector 0 in bits
// 10 to 14, connector 1 in bits 0 to 4, connector 2 in bits 5 to 9. A
// connector that does not exist reads 31, as an empty one does.
inline int connectorCode(int codeWord, int connector) {
    switch (connector) {
        case 0:
            return (codeWord >> 10) & 31;
        case 1:
            return codeWord & 31;
        case 2:
            return (codeWord >> 5) & 31;
        default:
            return 31;
    }
}

// The relay command that drives select line 1 to 3 to a level; 0 for any
// other line.
inline int relayCommand(int line, int level) {
    switch (line) {
        case 1:
            return level == 0 ? 6 : 5;
        case 2:
            return level == 0 ? 4 : 3;
        case 3:
            return level == 0 ? 2 : 1;
        default:
            return 0;
    }
}

// Relays settle for half a second after they switch.
inline constexpr int kRelaySettleMs = 500;

// Bit of the connectors' register that clocks a relay command in.
inline constexpr int kRelayStrobe = 0x80;

// A relay command is strobed into the connectors' register armed (A), fired
// (B, bit 6 set), and after the relay settled disarmed again. write(value)
// writes the connectors' register.
template <typename Write>
void strobeRelayCommand(Write write, int line, int level) {
    const int code = relayCommand(line, level);
    const int armed = code << 3;
    const int fired = (code | 8) << 3;
    const auto strobe = [&write](int value) {
        write(value);
        write(value | kRelayStrobe);
        write(value);
    };
    strobe(armed);
    strobe(fired);
    OsUtilities::sleep(kRelaySettleMs);
    strobe(armed);
}

// Loads the connectors' 15-bit code word, then shifts it out one bit per
// clock, most significant first. write(value) and read() reach the
// connectors' register.
template <typename Write, typename Read>
int shiftOutCodeWord(Write write, Read read) {
    for (const int value : {2, 6, 2, 1}) {
        write(value);
    }
    int codeWord = 0;
    for (int bit = 0; bit < 15; ++bit) {
        write(5);
        write(1);
        codeWord = codeWord << 1 | (read() & 1);
    }
    return codeWord;
}

}  // namespace vrk::driver
