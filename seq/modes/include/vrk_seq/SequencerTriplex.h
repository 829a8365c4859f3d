#pragma once

#include <vrk_seq/SequencerColor.h>
#include <vrk_seq/vrk_seq_export.h>

#include <cstdint>
#include <vector>

// B image, colour box and spectral Doppler line in one sequencer. "Triplex
// Mode" chooses what is acquired: 0 colour flow (B and colour), 1 the Doppler
// line alone, 2 the live triplex frame, in which bursts of Doppler lines cut
// the B image and the colour box into slices, so that the Doppler line keeps
// its pulse repetition period across the whole frame. Blocks: 0 B, 1 Doppler,
// 2 colour.
class VRK_SEQ_EXPORT SequencerTriplex : public SequencerColor {
    // The variable table of this class (defined with the pull).
    struct Variables;

  public:
    explicit SequencerTriplex(bool cw);
    ~SequencerTriplex() override;

    void SetCinePercentages() override;
    bool GetVariables() override;
    void GetVariablesToAssign(std::vector<varAssignments>& list) override;
    bool GetPrfName(char* name, int size) override;
    int GetPrp() override;

    // Cuts `groups` colour groups into slices between Doppler bursts: the
    // number of bursts inside the colour part (at most 3), the groups of
    // each full slice and of the last one.
    static void SliceColorGroups(int groups, int* slices, int* perSlice, int* lastSlice);

  protected:
    bool SetupDatablocks() override;
    void AddImageSpaces() override;
    void CalcSequencingTable() override;
    bool LoadPower() override;
    void CalcDopplerTiming() override;
    bool CwLineSequenced() const override;

    int32_t triplexMode = 0;
    bool eraseOnLive = false;
    int32_t colorSlices = 0;
    int32_t bSlicesMinusOne = 0;

  private:
    // Doppler lines of one burst: the line repetition period's share of the
    // Doppler periods, and the line without samples that opens the burst.
    int64_t DopplerLinesPerBurst() const;
    bool buildLiveTable(int* counter);
    // A burst of Doppler lines that makes up for `interruption` ticks
    // without a Doppler line and leads to (exitLine, exitKind).
    void addBurst(int* counter, int64_t interruption, int exitLine, int exitKind);
};
