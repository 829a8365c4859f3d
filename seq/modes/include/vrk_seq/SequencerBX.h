#pragma once

#include <vrk_seq/FocusCacheFile.h>
#include <vrk_seq/SequencerB.h>
#include <vrk_seq/vrk_seq_export.h>

#include <cstdint>
#include <vector>

// B mode acquired several times per frame, each sweep with the whole image
// steered by its own angle, so that the host can compound the sweeps. Every
// sweep has its own transmits and receive foci (the sweep is the last digit
// of their keys); the foci of a configuration are kept in the BX focus cache
// ("focus_bx_A.dat" on a 32-channel board, else "focus_bx_B.dat"). Each
// sweep fills one frame of the data block.
class VRK_SEQ_EXPORT SequencerBX : public SequencerB {
    // The variable table of this class (defined with the pull).
    struct Variables;

  public:
    // The sweep is one digit of the table keys.
    static constexpr int kMaxSweeps = 16;

    SequencerBX();
    ~SequencerBX() override;

    bool GetVariables() override;
    void GetVariablesToAssign(std::vector<varAssignments>& list) override;

    // The steering added to every line of sweep `sweep` of `sweepCount`:
    // sweeps `sweepAngle` apart, symmetric about 0; an odd count includes 0,
    // an even one skips it (3 sweeps: -a, 0, a; 4 sweeps: -2a, -a, a, 2a).
    static int SweepOffset(int sweep, int sweepCount, int sweepAngle);

  protected:
    void CalcSequencingTable() override;
    void CalcFocusTable() override;
    void CalcShootTable() override;

    // The BX focus cache: an open file positioned at the records of the
    // current settings, or none.
    vrk::FocusCacheFile::File FindFocusTable();

    // A line's steering in sweep `sweep`, within the probe's limit.
    int sweptAngle(int line, int sweep) const;

    int32_t sweepCount = 0;
    int32_t sweepAngle = 0;

  private:
    vrk::FocusCacheFile::Header cacheKey() const;
};
