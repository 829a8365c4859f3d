#pragma once

#include <vrk_seq/FocusCacheFile.h>
#include <vrk_seq/Sequencer.h>
#include <vrk_seq/vrk_seq_export.h>
#include <vrk_utils/VrkTypes.h>

#include <cstdint>
#include <memory>
#include <vector>

// The sequencer of the B (brightness) imaging mode and the base of every
// other imaging mode. A host feeds it about a hundred named variables
// (geometry, focal zones, excitations, receive filters, gain, envelope
// compression, motor); on every update it rebuilds only the tables whose
// inputs changed and writes the B sequence: per line, per focal zone and per
// transmission one rayline.
class VRK_SEQ_EXPORT SequencerB : public Sequencer {
  public:
    SequencerB();
    ~SequencerB() override;

    bool GetVariables() override;
    // Rebuilds what the update word names; false when the sequence it had
    // to write holds no rayline (no probe, an empty image, no focal zone).
    bool Calculate() override;
    void GetVariablesToAssign(std::vector<varAssignments>& list) override;
    void initMotorParams(int frame) override;

    // Steering of a line in millidegrees, within the probe's limit.
    int ComputeAngle(int line, int lineCount, int deviation) const;
    // The tempo delay curve read at the absolute steering angle.
    int GetAdjustedDelay(int angle) const;
    // The filter-compound set of a line kind.
    static int GetFilterCompoundIndex(int kind);

  protected:
    bool SetupDatablocks() override;
    void AddImageSpaces() override;
    void AddLine(int* counter, int line, int kind, int nextLine, int nextKind, int sweep,
                 int seventh) override;
    void CalcSequencingTable() override;
    void CalcExcitations() override;
    void CalcEnvelopeTable() override;
    void CalcReceiveFIRsTable() override;
    void CalcTGCTable() override;
    void CalcFilterCompoundTable() override;
    void CalcFocusTable() override;
    void CalcShootTable() override;
    void SetupSequencing() override;

    // Calculate's update pipeline: the table steps in their fixed order, each
    // under its update bit, then the check that the sequence holds a
    // rayline, reported under `caller`. A mode adds or changes steps through
    // the hooks below.
    bool RunUpdatePipeline(const char* caller);
    // Before any step, while the update word is still the host's.
    virtual void BeforeUpdate();
    // Under UPDATE_SECOND_LINE, after the transmit tables: the second line's
    // entries of the modes that have one.
    virtual void UpdateSecondLineTables();
    // Under UPDATE_ENVELOPE: B mode takes the 64-channel board's own form.
    virtual void UpdateEnvelopeTable();
    // Under UPDATE_SEQUENCING, before the sequence is set up; false when it
    // is not to be rebuilt after all.
    virtual bool BeforeSequencing();

    virtual void CalcFocusDistances();
    virtual int GetTGCLine(int line, int kind, int nextKind, int zone);
    virtual int GetTempoBeforeShoot(int line, int shootTimeTill, int focusTimeTill,
                                    int transmission, int sweep);

    // Line kinds fired once per position: no focal zones, no repeated
    // transmissions. Blank lines, and the second lines of derived modes.
    virtual bool IsSingleRaylineKind(int kind) const;

    void CalcApertureTables();
    void CalcEnvelopeTable_Zelmar();
    // Whether the last envelope computation made a table. A shape that
    // refuses its settings leaves zeros, a black image: the update fails.
    bool envelopeComputed = true;
    bool LimitFR(int maxFrameRate, int* counter);
    int setupMotor(int width);
    // The end of a frame's sequence on its last rayline: the end mark, the
    // first line's transmit address and its MUX selection.
    void MarkSequenceEnd(int last);
    // The closing steps of a frame's sequence of `counter` raylines: the
    // unlimited frame rate, the frame-rate ceiling, the end mark, the frame
    // rates and the motor over `motorWidth` lines. Sets m_sequencedRaylines.
    void CloseSequence(int* counter, int motorWidth);

    // One raw RF line at a B line position, fired with the B line's zone-0
    // entries and received over the whole image depth: `rfSamples` 16-bit
    // samples at the 40 MHz clock reduced by `decimation`, transferred with
    // the line to the kind-4 block.
    void AddRfLine(int* counter, int line, int nextKind, int sweep, int rfSamples, int decimation);
    // RF samples of a line over the image rectangle's depth, raised to an
    // even count so that the line is whole 32-bit words; -1 for a
    // decimation the rayline field cannot hold or a sampling frequency
    // below 1 kHz.
    static int RfSampleCount(const VRK_RECT& rect, int samplingFrequency, int decimation);
    static constexpr int kMaxRfDecimation = 3;
    // Bytes of one B line over a rectangle's depth at the current sample
    // width, in whole 32-bit words as the board sends it.
    int LineBytes(const VRK_RECT& rect) const;

    // The B focus cache: an open file positioned at the records of the
    // current settings, or none.
    vrk::FocusCacheFile::File FindFocusTable();
    // Keeps the foci just computed, from `firstFocus` to the table's end, for
    // an entry under `key` in the cache of `kind`. The entry is written once
    // the board has taken the update: settings that a later step refuses
    // would leave an entry that no accepted update ever reads.
    void CacheFociOnceLoaded(vrk::FocusCacheFile::Kind kind, const vrk::FocusCacheFile::Header& key,
                             unsigned int firstFocus = 0);
    // The table was rebuilt from its first focus: what was kept for the
    // cache no longer stands in it.
    void ForgetFociToCache();
    bool Load(bool force) override;

    // Refuses values that no table can be built from (divisions by zero,
    // counts beyond the buffers); runs once after every pull.
    bool ValidateVariables() const;
    // Why a display's rectangle, in samples of the sampling frequency,
    // cannot be taken on this probe, or null; a display that is not live
    // only sizes its block.
    const char* ImageRectProblem(const VRK_RECT& rect, int samplingFrequency, bool live) const;

    int32_t mlaCount = 1;
    VRK_RECT imageRect;
    int32_t samplingFreq = 0;
    int32_t lineDensity = 0;
    int32_t deviation = 0;
    int32_t extensionAngle = 0;
    int32_t maxFrameRate = 0;
    VRK_RECT lineRect;
    int32_t sweepExtensionAngle = 0;
    int32_t totalAngle = 0;
    int32_t focusDepth = 0;
    int32_t focusSpan = 0;
    int32_t focusCount = 0;
    int32_t txFreq = 0;
    int32_t excitationStyles[5] = {};
    int32_t pulseCount = 0;
    int32_t excitationFrequencies[5] = {};
    char excitationPulseCodes[5][96] = {};
    int32_t identicalLines = 0;
    int32_t differentFocalFrequency = 0;
    int32_t focalFrequencies[5] = {};
    int32_t envelopeNoise = 0;
    int32_t envelopeSaturation = 0;
    int32_t envelopeZeroLevel = 0;
    int32_t compoundLevels[9] = {};
    int32_t envelopeGamma = 0;
    int32_t hilbertSustain = 0;
    int32_t hilbertPhase = 0;
    int32_t dynamicRange = 0;
    int32_t addDb = 0;
    int32_t compoundBeforeCompression = 0;
    std::unique_ptr<int32_t[]> lutParams;  // shape, min index, max index, param1 to param4
    int32_t rxFirType = 0;
    int32_t filterDepthA = 0;
    int32_t filterDepthB = 0;
    int32_t rxFilterIds[3] = {};
    int32_t rxFilterShifts[3] = {};
    int32_t rxFiltersOverlap = 0;
    int32_t envelopeAmplifications[3] = {};
    int32_t generalGain = 0;
    int32_t generalGainOffset = 0;
    VRK_CURVE analogTgc;
    VRK_CURVE digitalTgc;
    VRK_CURVE lateralTgc;
    VRK_GAINCURVE userTgc;
    int32_t gainCurveDepth = 0;
    int32_t gainVOffset = 0;
    VRK_CURVE txApertureCurve;
    VRK_CURVE rxApertureCurve;
    int32_t maxTxAperture = 0;
    int32_t maxRxAperture = 0;
    int32_t txCurveDepth = 0;
    int32_t rxCurveDepth = 0;
    VRK_CURVE tempoDelayCurve;
    int32_t tempoDelayZero = 0;
    int32_t tempoDelayZeroExt = 0;
    int32_t tempoDelayCurveMax = 0;
    int32_t nearFocusEnable = 0;
    int32_t nearFocusDepth = 0;
    int32_t nearFocusFreq = 0;
    int32_t nearFocusGainOffset = 0;
    std::vector<int32_t> focusDepths;
    std::vector<int32_t> zoneLineDurations;
    std::vector<int32_t> zoneSamples;
    std::vector<int32_t> zoneStartTicks;
    std::vector<int32_t> lateralGains;
    int32_t lineTime = 0;
    int32_t motorStepsPerFrame = 0;
    int32_t pivotOut = 0;
    int32_t pivotIn = 0;
    int32_t minDataVal = 0;
    int32_t motorFramesPerVolume = 0;

    // Gain table entries: one per focal zone.
    static constexpr int kMaxFocalZones = 10;

    // Whether the last SetupSequencing laid out the data blocks and the DMA
    // chain: a sequence whose frames no block describes is not loaded.
    bool m_blocksReady = true;

    // The rayline count of the last sequencing step; 0 when it wrote none.
    // A mode that writes its own sequence sets it for Calculate's check.
    int32_t m_sequencedRaylines = 0;

    // A line of `bytes` in the 32-bit words its rayline counts. A line
    // longer than the rayline's field can count is remembered and the
    // sequence refused: the board would send none of it while the line's
    // transfer waits for all of it.
    int LineWordsOf(int bytes);
    // The longest line a rayline counts, in bytes: its field's words.
    int MaxLineBytes() const;
    // Bytes of the longest line of the last sequencing step that its
    // rayline could not count; 0 when every line fitted.
    int32_t m_lineBeyondWords = 0;
    // The line duration the motor asked of every rayline in the last
    // sequencing step when its duration field cannot hold it; 0 otherwise.
    int32_t m_motorBeyondLineTicks = 0;

  private:
    // The variable table of this class (defined with the pull).
    struct Variables;

    // The B cache key of the current settings; needs the probe.
    vrk::FocusCacheFile::Header BCacheKey() const;

    struct FociToCache {
        vrk::FocusCacheFile::Kind kind;
        vrk::FocusCacheFile::Header key;
        unsigned int firstFocus;
        unsigned int endFocus;
    };
    std::vector<FociToCache> m_fociToCache;
};
