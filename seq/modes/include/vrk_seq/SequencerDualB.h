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
    static constexpr char kDualRectName[] = "Dual: BW Image Rect";

    bool SetupDatablocks() override;
    void AddImageSpaces() override;

    // A display's rectangle variable: its id and the name a refusal gives.
    struct DisplayVariable {
        int id;
        const char* name;
    };
    // The rectangle variables of displays 1 and up, in display order.
    virtual std::vector<DisplayVariable> DisplayVariables() const;
    // Pulls which display is live and puts its rectangle in place of the B
    // image's.
    virtual void PullDisplayVariables();
    // The blocks are laid out anew whenever a display's rectangle differs
    // from the one its block was sized with.
    void BeforeUpdate() override;

    int32_t activeDisplay = 0;
    // Display 0's rectangle ("B Image Rect") as last pulled: while another
    // display is live it no longer stands in imageRect, yet block 0 keeps
    // its frames.
    VRK_RECT m_displayZeroRect;

  private:
    // Pulls every display's rectangle, live or not, and refuses one that
    // cannot be taken on the probe.
    bool PullDisplayRectangles();

    // Display 0's rectangle, then those of the display variables, as this
    // update pulled them.
    std::vector<VRK_RECT> m_pulledDisplays;
    // Block k's rectangle as SetupDatablocks last sized it.
    std::vector<VRK_RECT> m_sizedDisplays;
};
