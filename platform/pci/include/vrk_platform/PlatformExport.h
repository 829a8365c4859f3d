#pragma once

// The platform stand-in is built into vrk_driver rather than a library of its
// own; this marks what the driver library exports of it.
#define VRK_PLATFORM_EXPORT __attribute__((visibility("default")))
