#pragma once

#include <vrk_seq/SequencerColor.h>
#include <vrk_seq/vrk_seq_export.h>

#include <cstdint>
#include <vector>

// Colour flow whose B part is acquired as raw RF lines (kind 4) over the
// whole image depth, at a decimation of its own ("RF Decim"); the colour box
// is SequencerColor's.
class VRK_SEQ_EXPORT SequencerColorRF : public SequencerColor {
    // The variable table of this class (defined with the pull).
    struct Variables;

  public:
    SequencerColorRF();
    ~SequencerColorRF() override;

    void SetCinePercentages() override;
    bool GetVariables() override;
    void GetVariablesToAssign(std::vector<varAssignments>& list) override;

  protected:
    bool SetupDatablocks() override;
    void AddLine(int* counter, int line, int kind, int nextLine, int nextKind, int sweep,
                 int seventh) override;
    void CalcSequencingTable() override;

    int32_t rfSamples = 0;
    int32_t rfDecim = 0;
};
