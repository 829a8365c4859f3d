/*
 * Maps an imaging-mode number to a newly allocated sequencer of the matching class. Several
 * numbers share one class, and a few classes are built twice, with a false or true flag, under
 * different numbers. Allocation uses nothrow new, so an out-of-memory failure returns null just as
 * an unknown mode does.
 */
#include <vrk_seq/Sequencer.h>
#include <vrk_seq/SequencerB.h>
#include <vrk_seq/SequencerBAndRF.h>
#include <vrk_seq/SequencerBX.h>
#include <vrk_seq/SequencerColor.h>
#include <vrk_seq/SequencerColorRF.h>
#include <vrk_seq/SequencerDoppler.h>
#include <vrk_seq/SequencerDualB.h>
#include <vrk_seq/SequencerDualBX.h>
#include <vrk_seq/SequencerDualColor.h>
#include <vrk_seq/SequencerM.h>
#include <vrk_seq/SequencerQuadB.h>
#include <vrk_seq/SequencerRF.h>
#include <vrk_seq/SequencerTriplex.h>

#include <new>

// The caller owns the returned sequencer and must check for null before using it.
Sequencer* Sequencer::CreateSequencer(int mode) {
    switch (mode) {
        // Modes 0, 5 and 15 all get the same plain B sequencer.
        case 0:
        case 5:
        case 15:
            return new (std::nothrow) SequencerB();
        case 1:
            return new (std::nothrow) SequencerM();
        case 2:
        case 13:
            return new (std::nothrow) SequencerColor(false);
        case 3:
            return new (std::nothrow) SequencerDoppler(false);
        case 4:
            return new (std::nothrow) SequencerTriplex(false);
        case 6:
            return new (std::nothrow) SequencerDualB();
        case 7:
            return new (std::nothrow) SequencerQuadB();
        case 8:
            return new (std::nothrow) SequencerBX();
        case 9:
            return new (std::nothrow) SequencerDualColor();
        case 10:
            return new (std::nothrow) SequencerDualBX();
        case 11:
            // Modes 11 and 16 build the Doppler and Triplex classes of modes 3 and 4, but with the
            // flag set to true instead of false.
            return new (std::nothrow) SequencerDoppler(true);
        case 12:
            return new (std::nothrow) SequencerRF();
        case 16:
            return new (std::nothrow) SequencerTriplex(true);
        case 17:
            return new (std::nothrow) SequencerColorRF();
        case 18:
            return new (std::nothrow) SequencerBAndRF();
        default:
            // Mode 14 and every number outside 0 to 18 name no imaging mode.
            return nullptr;
    }
}
