#pragma once

#include <vrk_seq/Sequencer.h>
#include <vrk_seq/customSequenceInfo.h>
#include <vrk_seq/focusInfo.h>
#include <vrk_seq/shootInfo.h>
#include <vrk_seq/vrk_seq_export.h>
#include <vrk_utils/VrkTypes.h>

#include <cstdint>

// The sequencer behind the acquisition library: it takes the client's lines
// one by one (a transmit, a receive and the line's options each), writes one
// rayline record per line, sizes the frame, describes it to the DMA
// controller, and at the end of the sequence completes and loads every
// table. It also carries the TGC entries, the compression table, the
// transmit power, the motor set-up and the delay read-back dump. A sequence
// is described to the collection memory Create bound: BeginSequence,
// AddCustomLine and EndSequence refuse with a message (false or -1) while
// a memory has been freed or made anew since, as the base class's calls
// that reach the memories do.
class VRK_SEQ_EXPORT SequencerCustom : public Sequencer {
  public:
    SequencerCustom();
    ~SequencerCustom() override;
    void initMotorParams(int frame) override;

    // Starts a sequence; tagged frames begin with a 4-byte frame tag. Needs
    // at least one TGC entry.
    bool BeginSequence(bool tag);
    // Adds one line of the given type (0 to 3); the line's bytes (plus the
    // tag on the first line of a tagged frame that carries bytes), or -1
    // when the line is refused. Only an accepted transmit-only line turns
    // the CW transmitter on for the sequence.
    int AddCustomLine(int lineType, focusInfo* focus, shootInfo* shoot, customSequenceInfo options);
    // The name of the first rayline field that a value of the line would not
    // fit, or null when all fit. Asked before AddCustomLine, so that a line
    // that cannot be described is refused before anything of it is written.
    const char* UnfitLineField(int lineType, const customSequenceInfo& options) const;
    // The largest decimation a line of the type can have (the smallest is
    // 0): the board samples a line at 40 MHz / 2^decimation, and the
    // record's fields must hold that divider and, for line type 0, the
    // decimation itself.
    int MaxDecimation(int lineType) const;
    // Completes and loads the sequence; the frame size in bytes, or -1.
    // Once it has completed the tables (also when loading them then fails)
    // the sequence has ended: its tables stay as they were ended, and
    // transmits, receives and lines are refused until the next
    // BeginSequence.
    int EndSequence();
    bool SequenceEnded() const { return m_description == Description::Ended; }
    // Sends the tables of the sequence as it was ended; refused while a
    // sequence is being described, which would send half of one.
    bool Load(bool force) override;

    bool AddShoot(shootInfo* shoot, bool extended);
    bool AddFocus(focusInfo* focus, int curveDepth, bool useCurve);

    void ClearTGCs();
    // A flat TGC entry: the analog gain level is gain x 3000, truncated
    // (1.0 gives 3000, 0.5 1500), held to the level's range 0 to 4095.
    bool AddTGC(double gain);
    // A TGC entry from a three-level curve over depth microns.
    bool AddTGC(VRK_CURVE curve, int depth);
    bool LoadCompressionTable(char* data, int length);
    bool SetPower(int power, int maxPlusVoltage, int maxMinusVoltage);

    // While open, every shoot and focus built writes its element delays to
    // the file; the end of a sequence closes it.
    bool SetDelayReadBack(char* path);
    void CloseDelayReadBack();

    // Motor stepping with the sequence. Frames per volume beyond the motor
    // word buffer, and steps per frame that are none or more than a motor
    // word holds, are refused (false) and leave the motor off.
    bool SetupMotor(bool enable, int framesPerVolume, int stepsPerFrame);

    // Bytes of a frame, with its tag.
    int GetFrameSize() const;
    // Frames of the sequence that fit in the cine area.
    int GetFrameCount() const;

  protected:
    // One data block for the whole sequence.
    void AddImageSpaces() override;
    // A transmit-only line of the sequence, once accepted, is its CW line.
    bool CwLineSequenced() const override { return m_cwLine; }

  private:
    // False, with the call's message, once the sequence has ended.
    bool refusedAfterTheEnd(const char* call) const;
    int AddRayline(int lineType, int line, bool tagFirst, customSequenceInfo options);
    // Ticks of 25 ns for a depth in microns, plus the minimum line time.
    int GetLineDuration(int depth, int soundSpeed, bool addMinimum) const;
    int GetLineSize(int lineType, int depth, int decimation, int soundSpeed) const;
    // The timing a line's options ask for, in 64 bits: AddRayline writes it,
    // UnfitLineField checks it against the record's fields first.
    struct LineTiming {
        int64_t acquisition = 0;  // ticks of the acquisition depth, minimum included
        int64_t extra = 0;        // ticks of the extra depth
        int64_t custom = 0;       // the client's own line duration in ticks, 0 for none
        int64_t duration = 0;     // the line's whole duration in ticks
        int64_t lineBytes = 0;    // bytes the line adds to the frame
    };
    LineTiming lineTiming(int lineType, const customSequenceInfo& options) const;
    void SetupFilters();
    int setupMotor();
    // The 64-channel MUX layout, of the wide record, rather than the
    // 32-channel one.
    bool wideMux() const;
    void writeNextLineMux(int line, const int* channels, const int* selections, int maskLow,
                          int maskHigh);

    int32_t m_frameSize = 0;
    int32_t m_frameCount = 0;
    int32_t m_lineCount = 0;
    bool m_frameTag = false;
    bool m_cwLine = false;
    enum class Description { None, Begun, Ended };
    Description m_description = Description::None;
    int32_t m_motorFramesPerVolume = 0;
    int32_t m_motorStepsPerFrame = 0;
};
