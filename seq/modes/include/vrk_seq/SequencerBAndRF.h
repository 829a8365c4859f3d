#pragma once

#include <vrk_seq/SequencerRF.h>
#include <vrk_seq/vrk_seq_export.h>

// RF capture that always acquires both: every frame holds all B lines and
// then all RF lines, whatever the host answers for "RF Enabled".
class VRK_SEQ_EXPORT SequencerBAndRF : public SequencerRF {
  public:
    SequencerBAndRF();
    ~SequencerBAndRF() override;

    bool GetVariables() override;
};
