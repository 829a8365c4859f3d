#pragma once

#include <cstdint>

// What the restart test and its helper program (RestartImages.cpp) share:
// the image size and the entries of the engine that the helper runs.
namespace vrk::filter::testing {

constexpr int16_t kRestartHgh = 48;
constexpr int16_t kRestartWid = 96;

// Every entry that runs the W stage, and a Std restore.
constexpr const char* kRestartEntries[] = {"QZ_WRestore",      "QZ_WRestore2", "WEnh",
                                           "QZ_MBEnhancement", "kelda",        "QZ_ImageRestore2"};

}  // namespace vrk::filter::testing
