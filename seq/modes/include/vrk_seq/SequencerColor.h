#pragma once

#include <vrk_seq/SequencerDoppler.h>
#include <vrk_seq/vrk_seq_export.h>
#include <vrk_utils/VrkTypes.h>

#include <cstdint>
#include <vector>

// Colour flow: a B image and a colour box, a rectangle of colour lines (kind
// 1) each fired "Color Ensemble" times. The lines of a group are fired in
// turn, so that the shots of one line lie "Color PRP" apart while the board
// is never idle. The colour data of a frame go to data block 1, line after
// line and shot after shot. The colour foci are kept in their own cache,
// "focus_col_A.dat" on a 32-channel board, else "focus_col_B.dat".
class VRK_SEQ_EXPORT SequencerColor : public SequencerDoppler {
    // The variable table of this class (defined with the pull).
    struct Variables;

  public:
    explicit SequencerColor(bool cw);
    ~SequencerColor() override;

    void SetCinePercentages() override;
    bool GetVariables() override;
    bool Calculate() override;
    void GetVariablesToAssign(std::vector<varAssignments>& list) override;
    bool GetPrfName(char* name, int size) override;
    int GetPrp() override;

  protected:
    bool SetupDatablocks() override;
    void AddImageSpaces() override;
    void AddLine(int* counter, int line, int kind, int nextLine, int nextKind, int sweep,
                 int seventh) override;
    void CalcSequencingTable() override;
    void CalcExcitations() override;
    void CalcTGCTable() override;
    void CalcFocusTable() override;
    void CalcShootTable() override;
    void SetupSequencing() override;
    bool LoadPower() override;
    int GetTGCLine(int line, int kind, int nextKind, int zone) override;
    void CalcSecondLineTables() override;

    // Steps after the pull that turn the colour box into lines and samples:
    // the shortest colour line and the "Color PRP" minimum, the line
    // rectangle and the samples of a line. False, with a message, for a box
    // or settings no sequence can be built from.
    bool DeriveColorGeometry();

    // Samples of one colour line over the depth of a colour box; -1 when
    // they cannot be counted.
    int ColorSamplesPerLine(const VRK_RECT& rect) const;
    // Colour lines fired in turn within one "Color PRP", at least 1.
    int ColorLinesInTurn() const;
    // Groups of ColorLinesInTurn lines that cover the colour box.
    int ColorGroups() const;
    // Colour lines across the box.
    int ColorBoxLines() const;

    // Sizes block `colorBlock` for the colour data of the box and gives both
    // it and `bBlock` the frame counts the smaller of them holds, at most 4
    // collection frames. Returns those collection frames.
    int SizeColorBlocks(int bBlock, int colorBlock);

    // The colour frame after the B lines: the groups with their dummy lines
    // and ensembles, the last line leading to (exitLine, exitKind). False,
    // with a message, when "Color PRP" makes a line no rayline can hold.
    bool AddColorFrame(int* counter, int exitLine, int exitKind);

    VRK_RECT colorRect;
    VRK_RECT colorLineRect;
    int32_t colorLineDensity = 0;
    int32_t colorSamplingFreq = 0;
    int32_t ensemble = 0;
    int32_t colorPrp = 0;
    int32_t colorSteer = 0;
    int32_t sequenceType = 0;
    int32_t registration1 = 0;
    int32_t registration2 = 0;
    int32_t registration3 = 0;
    int32_t colorGain = 0;
    VRK_CURVE colorTgcAnalog;
    VRK_CURVE colorTgcDigital;
    VRK_CURVE colorTgcLateral;
    int32_t lineDataOffset = 0;
    int32_t minColorLineDuration = 0;
    int32_t colorLineDuration = 0;
    int32_t colorLineTime = 0;
    char colorPulseText[480] = {};
    int32_t colorTxAperture = 0;
    int32_t colorTxFreq = 0;
    int32_t colorPulseLine = 0;
    int32_t colorStartTicks = 0;
    int32_t samplesPerLine = 0;
    bool colorCw = false;
    std::vector<int32_t> colorLateralGains;

    static constexpr int kColorKind = 1;
    // Gain entries: 14 the colour curve, 15 B ending at the colour level, 16
    // colour ending at the B level, 17 colour ending at the Doppler level, 18
    // Doppler ending at the colour level.
    static constexpr int kColorGain = 14;
    static constexpr int kBToColorGain = 15;
    static constexpr int kColorToBGain = 16;
    static constexpr int kColorToDopplerGain = 17;
    static constexpr int kDopplerToColorGain = 18;
    // Collection frames of the colour modes.
    static constexpr int kMaxColorFrames = 4;

  private:
    vrk::FocusCacheFile::Header colorCacheKey() const;
};
