#pragma once

// The PCI stand-in: the kernel-mode driver and the bridge library.
#include <vrk_pci/CardDevice.h>
#include <vrk_pci/DmaLock.h>
#include <vrk_pci/KernelDevice.h>
#include <vrk_pci/PciExport.h>
#include <vrk_pci/PlxLibrary.h>
