/*
 * Pulls the RF mode's variables, marks RF as running alongside B, and derives the RF sample count;
 * a failed derivation returns refusePulledValues()'s result.
 */
#include <vrk_seq/SequencerBAndRF.h>

#include "NamedVariable.h"

namespace {

constexpr int kBAndRf = 2;

}  // namespace

SequencerBAndRF::SequencerBAndRF() = default;

SequencerBAndRF::~SequencerBAndRF() = default;

bool SequencerBAndRF::GetVariables() {
    const vrk::seq::HeldPull pull = holdPull();
    if (!SequencerRF::GetVariables()) {
        return false;
    }
    rfEnabled = kBAndRf;
    return DeriveRfSamples() || refusePulledValues();
}
