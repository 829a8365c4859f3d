#pragma once

#include <cstdint>

// The two halves of the engine's start-up and their shutdowns. Each start-up
// returns 0 at once when its half is up.

// Convolver thread, convolution lock and code-path switches. 17 when a
// thread or the lock cannot be created (nothing is left running).
int32_t QZ_InitConvolver();
// Opens the convolution library: 22 when it refuses to open, 23 when it
// refuses to initialise (it is closed again).
int32_t QZ_BoardStartup(int32_t a, int32_t b);

namespace vrk::qz {

// The start-up steps that a refusing system or convolution library can make
// fail.
enum class StartupStep : int32_t { ConvolverThread, LibraryOpen, LibraryInitialize };
// Makes the step fail once, at its next run: lets the start-up's failure
// paths be exercised.
void refuseNextStartupStep(StartupStep step);

void shutDownConvolver();
void shutDownBoard();

// Shape flags of the orientation kernel set that the last kernel-set
// selection loaded; 0 unless the library is the software convolver and
// accepted the mode request.
int32_t orientThreeDirections();
int32_t orientHpSet();
int32_t orientHpThreeDirections();

}  // namespace vrk::qz
