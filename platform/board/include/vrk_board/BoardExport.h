#pragma once

// The simulated board is built into vrk_driver rather than a library of its
// own; this marks what the driver library exports of it to the tests.
#define VRK_BOARD_EXPORT __attribute__((visibility("default")))
