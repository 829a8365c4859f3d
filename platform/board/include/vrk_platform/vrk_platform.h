#pragma once

// The PCI stand-in and the simulated board behind it.
#include <vrk_platform/BitstreamImage.h>
#include <vrk_platform/BoardAddressMap.h>
#include <vrk_platform/BoardArea.h>
#include <vrk_platform/BoardConfig.h>
#include <vrk_platform/BoardInstall.h>
#include <vrk_platform/BoardState.h>
#include <vrk_platform/BridgeRegisters.h>
#include <vrk_platform/CardDevice.h>
#include <vrk_platform/CwTransmitter.h>
#include <vrk_platform/DataFifo.h>
#include <vrk_platform/DdrPhaseModel.h>
#include <vrk_platform/DmaEngine.h>
#include <vrk_platform/DmaLock.h>
#include <vrk_platform/FpgaConfiguration.h>
#include <vrk_platform/FpgaMemoryPort.h>
#include <vrk_platform/FrameGenerator.h>
#include <vrk_platform/KernelDevice.h>
#include <vrk_platform/MotorMemoryPort.h>
#include <vrk_platform/PlatformExport.h>
#include <vrk_platform/PlxLibrary.h>
#include <vrk_platform/ReceiveInterface.h>
#include <vrk_platform/SimulatedBoard.h>
#include <vrk_platform/TableMemories.h>
#include <vrk_platform/VcaChips.h>
#include <vrk_platform/Watchdog.h>
