#pragma once

#include <vrk_seq/SequencerColor.h>
#include <vrk_seq/vrk_seq_export.h>
#include <vrk_utils/VrkTypes.h>

#include <cstdint>
#include <vector>

// Two side-by-side colour images, each with its B part and its colour box
// (blocks 0 and 1 the first image, 2 and 3 the second). "Active Display"
// says which image is live: the tables and the frame rate follow it, its
// blocks receive the data, and the other image's blocks keep the geometry
// of their own image.
class VRK_SEQ_EXPORT SequencerDualColor : public SequencerColor {
    // The variable table of this class (defined with the pull).
    struct Variables;

  public:
    SequencerDualColor();
    ~SequencerDualColor() override;

    void SetCinePercentages() override;
    bool GetVariables() override;
    void GetVariablesToAssign(std::vector<varAssignments>& list) override;

  protected:
    bool SetupDatablocks() override;
    void AddImageSpaces() override;

    int32_t activeDisplay = 0;

  private:
    // False, with the refusal, when a rectangle of the second image cannot
    // be taken on the probe.
    bool SecondImageFits() const;

    // The first image's rectangles as the host gave them, kept while the
    // second image is live.
    VRK_RECT m_firstImageRect;
    VRK_RECT m_firstColorRect;
    // The second image's rectangles as the host gave them, pulled while the
    // first image is live.
    VRK_RECT m_secondImageRect;
    VRK_RECT m_secondColorRect;
};
