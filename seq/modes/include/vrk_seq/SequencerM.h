#pragma once

#include <vrk_seq/SequencerB.h>
#include <vrk_seq/vrk_seq_export.h>

#include <cstdint>
#include <vector>

// B image together with one M line: a receive line at a fixed lateral
// position fired again and again at the line repetition period ("M LRP"),
// its sample volume stored line after line in data block 1. "M Mode" 0
// interleaves the M line with the B lines, 1 fires the M line alone.
class VRK_SEQ_EXPORT SequencerM : public SequencerB {
    // The variable table of this class (defined with the pull).
    struct Variables;

  public:
    SequencerM();
    ~SequencerM() override;

    bool GetVariables() override;
    bool Calculate() override;
    void GetVariablesToAssign(std::vector<varAssignments>& list) override;
    void AssignProbe(QelProbe* probe) override;

  protected:
    bool SetupDatablocks() override;
    void AddImageSpaces() override;
    void AddLine(int* counter, int line, int kind, int nextLine, int nextKind, int sweep,
                 int seventh) override;
    void CalcSequencingTable() override;
    void CalcFocusTable() override;
    void CalcShootTable() override;
    bool IsSingleRaylineKind(int kind) const override;
    void UpdateSecondLineTables() override;
    // This family uses the same envelope on every board.
    void UpdateEnvelopeTable() override;

    // One period of the interleaved sequence is the second line followed by
    // period - 1 B lines; the second line lasts `remainder` ticks. In M-only
    // mode period is 0 and remainder the M line's duration.
    virtual void GetLineInterleave(int* period, int* remainder);
    virtual void CalcSecondLineTables();
    // Replace the second line's transmit and receive entries.
    virtual void AddSecondLineShoot();
    virtual void AddSecondLineFocus();
    // The second line's transmit or receive entry is the table's last and is
    // replaced at each update: found under the key it was stored with (line
    // -1: none was), it is dropped. A table rebuilt since holds no such key.
    void DropSecondLineShoot(int line, int kind);
    void DropSecondLineFocus(int line, int kind);

    // The M line's B-line index.
    int mLine() const;
    // The line repetition period in ticks.
    int64_t lrpTicks() const;
    // Ticks of one B line: every zone and transmission.
    int64_t bLineTicks() const;

    int32_t svSize = 0;
    int32_t svStart = 0;
    int32_t mMode = 0;
    int32_t mOnlyLineDuration = 0;
    int32_t svSizeSamples = 0;
    int32_t svStartSamples = 0;
    int32_t horizontalLinePos = 0;
    int32_t lrp = 0;
    int32_t steerAngle = 0;

  private:
    void buildInterleavedTable(int* counter);
    void buildMOnlyTable(int* counter);
    void closeSequence(int counter);

    // The lines the second-line entries were built for, so that the next
    // build replaces exactly them; -1 before the first.
    int32_t m_secondShootLine = -1;
    int32_t m_secondFocusLine = -1;
};
