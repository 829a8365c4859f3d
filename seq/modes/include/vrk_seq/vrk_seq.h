#pragma once

// Everything the sequencer library offers: the core's tables, memories and
// custom sequencer, and the imaging-mode sequencers built on them. It sits
// with the modes, the upper of the two folders, so that no header of the
// core includes one of the modes.
#include <vrk_seq/CineMemory.h>
#include <vrk_seq/DmaController.h>
#include <vrk_seq/DopplerApertureGeometry.h>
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
#include <vrk_seq/SequencerBAndRF.h>
#include <vrk_seq/SequencerBX.h>
#include <vrk_seq/SequencerColor.h>
#include <vrk_seq/SequencerColorRF.h>
#include <vrk_seq/SequencerCustom.h>
#include <vrk_seq/SequencerDoppler.h>
#include <vrk_seq/SequencerDualB.h>
#include <vrk_seq/SequencerDualBX.h>
#include <vrk_seq/SequencerDualColor.h>
#include <vrk_seq/SequencerM.h>
#include <vrk_seq/SequencerQuadB.h>
#include <vrk_seq/SequencerRF.h>
#include <vrk_seq/SequencerTriplex.h>
#include <vrk_seq/Shoot.h>
#include <vrk_seq/ShootTable.h>
#include <vrk_seq/TimeDelays.h>
#include <vrk_seq/customSequenceInfo.h>
#include <vrk_seq/focusInfo.h>
#include <vrk_seq/shootInfo.h>
