#pragma once

// The PCI stand-in is built into vrk_driver rather than a library of its own;
// this marks what the driver library exports of it (to the cine memory and
// the tests).
#define VRK_PCI_EXPORT __attribute__((visibility("default")))
