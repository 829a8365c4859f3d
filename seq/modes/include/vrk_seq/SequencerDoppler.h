#pragma once

#include <vrk_seq/DopplerApertureGeometry.h>
#include <vrk_seq/SequencerM.h>
#include <vrk_seq/vrk_seq_export.h>

#include <cstdint>
#include <memory>
#include <vector>

// Spectral Doppler. Pulsed wave (PW): the M line becomes a Doppler line
// (kind 3) fired at the pulse repetition period "PW PRP", alone or
// interleaved with the B image; its sample volume goes to data block 1.
// Continuous wave (CW): one element group transmits without pause while
// another receives; the board demodulates, the host reads the sample stream.
// The constructor's flag chooses CW and never changes.
class VRK_SEQ_EXPORT SequencerDoppler : public SequencerM {
    // The variable table of this class (defined with the pull).
    struct Variables;

  public:
    explicit SequencerDoppler(bool cw);
    ~SequencerDoppler() override;

    bool GetVariables() override;
    bool Calculate() override;
    void GetVariablesToAssign(std::vector<varAssignments>& list) override;
    bool GetPrfName(char* name, int size) override;
    int GetPrp() override;

    // The CW geometry is worked out again before the next CW entries.
    void markGeometryDirty() { geometryDirty = true; }

  protected:
    bool SetupDatablocks() override;
    void AddLine(int* counter, int line, int kind, int nextLine, int nextKind, int sweep,
                 int seventh) override;
    void CalcSequencingTable() override;
    void CalcExcitations() override;
    void CalcTGCTable() override;
    void SetupSequencing() override;
    bool LoadCW() override;
    bool LoadPower() override;
    int GetTGCLine(int line, int kind, int nextKind, int zone) override;
    void AddSecondLineShoot() override;
    void AddSecondLineFocus() override;
    bool IsSingleRaylineKind(int kind) const override;
    // A CW update works the geometry out again first, and with it the
    // second line and the sequence.
    void BeforeUpdate() override;
    // The Doppler timing comes first; it may leave the sequence as it is.
    bool BeforeSequencing() override;

    // Line timing of the Doppler line against the pulse repetition period.
    virtual void CalcDopplerTiming();

    // The Doppler line's base time from its own transmit and receive
    // entries: dopplerLineTime and lineTimeMargin. False without them.
    bool MeasureDopplerLine();
    // svStartTicks and dopplerSlot: where the sample volume starts and where
    // the Doppler line's acquisition ends, on the line time measured last.
    void PlaceDopplerSlot();
    // prpTicks from "PW PRP", which is lengthened to whole microseconds (and
    // the adjustment noted) when it is shorter than `needed` ticks. Returns
    // the period in ticks before it is narrowed to prpTicks.
    int64_t FitPeriodTo(int64_t needed);
    // The Doppler line's own entries; false when either is missing.
    bool FindDopplerEntries(const Shoot** shoot, int* shootAddress, const Focus** focus,
                            int* focusAddress) const;
    // The line the Doppler entries are keyed by.
    int DopplerKeyLine() const;
    // Ticks between the end of one Doppler line and the next B line.
    int DopplerGap() const;
    // Sampled Doppler lines in each burst of the burst table: "M LRP" /
    // "PW PRP" times the interrupt ratio, at least one.
    int64_t SampledLinesPerBurst() const;
    // Only with a CW line may the CW transmitter run and its receive phases
    // be loaded.
    bool CwLineSequenced() const override;
    // In CW mode, ties the driver's CW-running flag to the sequence's CW
    // line, and asks for the CW tables when there is one.
    void FollowCwLine(int* updateWord);

    int32_t prp = 0;
    int32_t pwLive = 0;
    int32_t pwGainCurveDepth = 0;
    int32_t pwGain = 0;
    VRK_CURVE tgcAnalog;
    VRK_CURVE tgcDigital;
    int32_t maxVoltage1 = 0;
    int32_t maxVoltage2 = 0;
    int32_t maxVoltage3 = 0;
    int32_t pwFreq = 0;
    int32_t numPulses = 0;
    int32_t pulseCodeLine = 0;
    int32_t aptCutoff = 0;
    char pulseText[480] = {};
    int32_t dopplerLineDuration = 0;
    int32_t prpTicks = 0;
    int32_t dopplerLineTime = 0;
    int32_t lineTimeMargin = 0;
    int32_t svStartTicks = 0;
    int32_t dopplerSlot = 0;
    int32_t bLinesPerPeriod = 0;
    int32_t interruptRatio = 0;
    int32_t gapCount = 0;
    int32_t svSamples = 0;
    bool cwMode = false;
    std::unique_ptr<DopplerApertureGeometry> apertureGeometry;
    // The line the Doppler transmit entry was stored under, so that the next
    // one replaces it; -1 before the first.
    int32_t dopplerShootLine = -1;

    int32_t cwTxCenter = 0;
    int32_t cwTxMaxAperture = 0;
    int32_t cwRxCenter = 0;
    int32_t cwRxMaxAperture = 0;
    int32_t cwMaxPlusVoltage = 0;
    int32_t cwMaxMinusVoltage = 0;
    int32_t cwFocusDistance = 0;
    double cwLineAngle = 0.0;
    int32_t cwFDistMin = 0;
    int32_t cwFDistMax = 0;
    bool geometryDirty = false;
    int32_t cwRxDelays[32] = {};
    int32_t cwReadFreq = 0;
    int32_t cwAccumSamples = 0;
    int32_t cwGainAD = 0;
    int32_t cwAngle = 0;
    // False when the last geometry update found no receive group clear of
    // the transmit group: no CW entries are built then.
    bool aperturesSeparated = true;

    // setPower tries in CW mode before the power load fails.
    static constexpr int kCwPowerTries = 3;

  private:
    void updateGeometry();
    // The table builders; false when the settings make no sequence.
    bool buildDopplerOnlyTable(int* counter);
    bool buildInterleavedTable(int* counter);
    bool buildBurstTable(int* counter);
    bool buildCwTable(int* counter);
    // A Doppler line of `duration` ticks; periods longer than a line's
    // duration field are split into the Doppler line and blank lines of
    // nearly equal length that end toward (nextLine, nextKind).
    bool addDopplerPeriod(int* counter, int line, int nextLine, int nextKind, int noSample,
                          int64_t duration);
    // Blank lines that spend `duration` ticks, each within the field.
    void addBlankTime(int* counter, int line, int nextLine, int nextKind, int64_t duration);
    void addDopplerRayline(int* counter, int line, int nextKind, int noSample);
    void addCwRayline(int* counter, int nextLine, int nextKind, int noSample);
    void addCwShoot();
    void addCwFocus();
};
