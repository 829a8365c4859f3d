#pragma once

#include <vrk_seq/SequencerDualB.h>
#include <vrk_seq/vrk_seq_export.h>

#include <vector>

// Four B images, one of them live: the dual displays, then display 2
// ("Quad1: BW Image Rect", block 2) and display 3 ("Quad2: BW Image Rect",
// block 3).
class VRK_SEQ_EXPORT SequencerQuadB : public SequencerDualB {
    // The variable table of this class (defined with the pull).
    struct Variables;

  public:
    SequencerQuadB();
    ~SequencerQuadB() override;

    void GetVariablesToAssign(std::vector<varAssignments>& list) override;

  protected:
    std::vector<DisplayVariable> DisplayVariables() const override;
    void PullDisplayVariables() override;
    void AddImageSpaces() override;
};
