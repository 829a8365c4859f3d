#pragma once

// Everything the sequencer library offers.
#include <vrk_seq/DynamicReceptionFunction.h>
#include <vrk_seq/EnvelopeTable.h>
#include <vrk_seq/FilterCompoundTable.h>
#include <vrk_seq/GainTable.h>
#include <vrk_seq/HardwareFIRFilter.h>
#include <vrk_seq/RaylineParameterSet.h>
#include <vrk_seq/TimeDelays.h>
