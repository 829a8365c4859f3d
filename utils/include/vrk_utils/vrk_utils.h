#pragma once

// Everything the shared utilities library offers.
#include <vrk_utils/ByteOrder.h>
#include <vrk_utils/CpuIdentification.h>
#include <vrk_utils/DataBlock.h>
#include <vrk_utils/HiResTimer.h>
#include <vrk_utils/HuffmanCompression.h>
#include <vrk_utils/MemoryBlock.h>
#include <vrk_utils/NumericGuards.h>
#include <vrk_utils/OsUtilities.h>
#include <vrk_utils/QelProbe.h>
#include <vrk_utils/RLEEncoder.h>
#include <vrk_utils/SleepClock.h>
#include <vrk_utils/UtilityFunctions.h>
#include <vrk_utils/VariableUtility.h>
#include <vrk_utils/VrkTypes.h>
