#pragma once

#include <vrk_seq/SequencerB.h>
#include <vrk_seq/vrk_seq_export.h>

#include <cstdint>
#include <vector>

// B mode that also acquires the raw RF samples of its lines: one RF line per
// B line position, fired with the B line's entries, 16 bits per sample at the
// 40 MHz clock reduced by "RF Decimation", into a data block of its own
// (block 1). "RF Enabled" chooses: 0 B lines only, 1 RF lines only, 2 all B
// lines and then all RF lines in every frame.
class VRK_SEQ_EXPORT SequencerRF : public SequencerB {
    // The variable table of this class (defined with the pull).
    struct Variables;

  public:
    SequencerRF();
    ~SequencerRF() override;

    void SetCinePercentages() override;
    bool GetVariables() override;
    void GetVariablesToAssign(std::vector<varAssignments>& list) override;

  protected:
    bool SetupDatablocks() override;
    void AddImageSpaces() override;
    void AddLine(int* counter, int line, int kind, int nextLine, int nextKind, int sweep,
                 int seventh) override;
    void CalcSequencingTable() override;

    // The RF samples of a line; refuses what no RF line can be built from.
    // Runs after every pull.
    bool DeriveRfSamples();

    int32_t rfEnabled = 0;
    int32_t rfSamples = 0;
};
