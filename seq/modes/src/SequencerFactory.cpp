#include <vrk_seq/Sequencer.h>
#include <vrk_seq/SequencerB.h>

#include <new>

Sequencer* Sequencer::CreateSequencer(int mode) {
    switch (mode) {
        case 0:
        case 5:
        case 15:
            return new (std::nothrow) SequencerB();
        default:
            // The other imaging modes have no sequencer yet.
            return nullptr;
    }
}
