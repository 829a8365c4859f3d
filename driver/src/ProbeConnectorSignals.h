#pragma once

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

}  // namespace vrk::driver
