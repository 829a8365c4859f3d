#pragma once

#include <cstdint>

// What the restart tests and their helper program (RestartImages.cpp)
// share: the image size and the entries of the engine that the helper runs.
namespace vrk::filter::testing {

constexpr int16_t kRestartHgh = 48;
constexpr int16_t kRestartWid = 96;

// Every entry that runs the W stage, a Std restore on the plain and on the
// packed path, WEnh and multi-band sets with Std passes, and the Std
// entries of the entry layer and of the client.
constexpr const char* kRestartEntries[] = {
    "QZ_WRestore",     "QZ_WRestore2", "WEnh",      "QZ_MBEnhancement", "stdFirstWEnh",
    "stdBandsMb",      "kelda",        "kelda_std", "QZ_ImageRestore2", "packedStd",
    "entryLayerPacked"};

// The entries that the entry layer starts the engine for.
constexpr const char* kEntryLayerEntries[] = {"kelda", "kelda_std", "entryLayerPacked"};

// The client's output modes that the helper's "client-modes" way writes,
// in its order: integer and float results through code 21, tiled output
// for every group through code 27.
constexpr int32_t kClientModeSettings = 3;

}  // namespace vrk::filter::testing
