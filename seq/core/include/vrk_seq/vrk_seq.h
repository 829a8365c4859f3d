#pragma once

// Everything the sequencer library offers.
#include <vrk_seq/CineMemory.h>
#include <vrk_seq/DmaController.h>
#include <vrk_seq/DynamicReceptionFunction.h>
#include <vrk_seq/EnvelopeTable.h>
#include <vrk_seq/FilterCompoundTable.h>
#include <vrk_seq/Focus.h>
#include <vrk_seq/FocusTable.h>
#include <vrk_seq/GainTable.h>
#include <vrk_seq/HardwareFIRFilter.h>
#include <vrk_seq/PhysicalAddressList.h>
#include <vrk_seq/RaylineParameterSet.h>
#include <vrk_seq/Sequencer.h>
#include <vrk_seq/SequencerB.h>
#include <vrk_seq/SequencerBX.h>
#include <vrk_seq/SequencerCustom.h>
#include <vrk_seq/SequencerDualB.h>
#include <vrk_seq/SequencerDualBX.h>
#include <vrk_seq/SequencerQuadB.h>
#include <vrk_seq/Shoot.h>
#include <vrk_seq/ShootTable.h>
#include <vrk_seq/TimeDelays.h>
#include <vrk_seq/customSequenceInfo.h>
#include <vrk_seq/focusInfo.h>
#include <vrk_seq/shootInfo.h>
