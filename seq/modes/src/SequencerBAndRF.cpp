#include <vrk_seq/SequencerBAndRF.h>

namespace {

constexpr int kBAndRf = 2;

}  // namespace

SequencerBAndRF::SequencerBAndRF() = default;

SequencerBAndRF::~SequencerBAndRF() = default;

bool SequencerBAndRF::GetVariables() {
    if (!SequencerRF::GetVariables()) {
        return false;
    }
    rfEnabled = kBAndRf;
    return DeriveRfSamples();
}
