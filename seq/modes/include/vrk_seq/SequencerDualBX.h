#pragma once

#include <vrk_seq/SequencerBX.h>
#include <vrk_seq/vrk_seq_export.h>

#include <cstdint>
#include <vector>

// BX mode with a second display: while display 1 is active its rectangle
// ("Dual: BW Image Rect") is acquired into data block 1 and block 0 keeps
// its last frames.
class VRK_SEQ_EXPORT SequencerDualBX : public SequencerBX {
    // The variable table of this class (defined with the pull).
    struct Variables;

  public:
    SequencerDualBX();
    ~SequencerDualBX() override;

    bool GetVariables() override;
    void GetVariablesToAssign(std::vector<varAssignments>& list) override;

  protected:
    bool SetupDatablocks() override;
    void AddImageSpaces() override;
    // The blocks are laid out anew whenever a display's rectangle differs
    // from the one its block was sized with.
    void BeforeUpdate() override;

    int32_t activeDisplay = 0;
    // Display 0's rectangle ("B Image Rect") as last pulled: while display 1
    // is live it no longer stands in imageRect, yet block 0 keeps its frames.
    VRK_RECT m_displayZeroRect;
    // Display 1's rectangle ("Dual: BW Image Rect") as last pulled.
    VRK_RECT m_displayOneRect;

  private:
    // Display 0's and display 1's rectangles as SetupDatablocks last sized
    // their blocks.
    std::vector<VRK_RECT> m_sizedDisplays;
};
