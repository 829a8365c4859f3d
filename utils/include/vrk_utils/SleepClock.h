#pragma once

#include <vrk_utils/vrk_utils_export.h>

namespace vrk {

// What OsUtilities::sleep does. The driver waits for relays and power
// sequences for seconds at a time; tests install a function that only records
// the request so that the suite does not spend that time.
using SleepFunction = void (*)(int milliseconds);

// Installs a replacement for OsUtilities::sleep (null restores the real one)
// and returns the one that was installed before.
VRK_UTILS_EXPORT SleepFunction setSleepFunction(SleepFunction function);

}  // namespace vrk
