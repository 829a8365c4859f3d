/*
 * Hands every caller one process-wide set of diagnostic switches, built on first use.
 */
#include "FilterOptionSwitches.h"

namespace vrk::qz {

FilterOptionSwitches& filterOptionSwitches() {
    static FilterOptionSwitches switches;
    return switches;
}

}  // namespace vrk::qz
