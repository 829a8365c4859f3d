#pragma once

#include <vrk_pci/PlxLibrary.h>

// The open card: the bridge library's card handle (null until a card is
// opened; its first field is the kernel-driver handle) and the card's slot.
struct BoardHandleRecord {
    vrk::pci::CardHandle* card = nullptr;
    vrk::pci::SlotRecord slot;
};
