#pragma once

#include <vrk_seq/SequencerB.h>
#include <vrk_seq/vrk_seq_export.h>

#include <cstdint>
#include <vector>

// Two B images side by side, one of them live. Each display has its own
// image rectangle and its own data block; the sequencer acquires the active
// display's rectangle into the active display's block, so that the other
// display keeps its last frames. Display 0 is "B Image Rect" in block 0,
// display 1 "Dual: BW Image Rect" in block 1.
class VRK_SEQ_EXPORT SequencerDualB : public SequencerB {
    // The variable table of this class (defined with the pull).
    struct Variables;

  public:
    SequencerDualB();
    ~SequencerDualB() override;

    bool GetVariables() override;
    void GetVariablesToAssign(std::vector<varAssignments>& list) override;

  protected:
    // Display 1's rectangle, "Dual: BW Image Rect".
    static constexpr int kDualRectVariable = 2001;

    bool SetupDatablocks() override;
    void AddImageSpaces() override;

    // Sizes block 0 from display 0's rectangle and block k from the
    // rectangle variable displayVariables[k - 1], all with one frame count,
    // and describes them to the chain.
    bool SetupDisplayBlocks(const std::vector<int>& displayVariables);

    int32_t activeDisplay = 0;
    // Display 0's rectangle ("B Image Rect") as last pulled: while another
    // display is live it no longer stands in imageRect, yet block 0 keeps
    // its frames.
    VRK_RECT m_displayZeroRect;
};
