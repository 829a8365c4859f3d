#pragma once

#include <vrk_seq/focusInfo.h>
#include <vrk_seq/vrk_seq_export.h>
#include <vrk_utils/QelProbe.h>

#include <cstdint>
#include <cstdio>

// One receive focus entry: which element every receive channel carries
// (MUX settings), and the rows the board steps through while the echoes
// come in. Rows 0 to 9 are the header with every channel's start delay;
// each later row holds, per channel, a delay bit (1: the delay holds, 0: it
// grows by one 160 MHz tick) and a weight bit (1: the weight steps up).
// Bit b of a row belongs to hardware channel b (word b / 32).
//
// An entry is also one record of the focus cache files (writeData,
// create(FILE*)).
class VRK_SEQ_EXPORT Focus {
  public:
    static constexpr int kChannels = 128;
    // Widest aperture, in elements on each side of the centre, that an entry
    // accepts. No probe comes near it; a larger value would only make the
    // builder allocate and walk gigabytes.
    static constexpr int kMaxAperture = 4096;
    // Largest magnitude of a custom receive delay that an entry accepts.
    static constexpr int kMaxCustomDelay = 1 << 28;
    static constexpr int kRows = 512;
    static constexpr int kWordsPerRow = 4;
    // Bytes of one record in a focus cache file.
    static constexpr int kRecordBytes = 17940;

    Focus(const QelProbe* probe, int type, int receiveSpeedType);
    Focus(const Focus&) = default;
    Focus& operator=(const Focus&) = default;
    virtual ~Focus() = default;

    // Builders; false, leaving the entry as it was, for a record they cannot
    // build from (no probe, a channel count outside 1 to 128).
    // Focused entry: aperture growing over depth along the record's aperture
    // curve (a fixed aperture without one), delays following the depth; a
    // custom delay beyond kMaxCustomDelay is refused, and so is an entry
    // whose start delays spread wider than the board's focus FIFO and
    // start-delay header hold (some 2000 ticks of 160 MHz).
    bool create(focusInfo* info);
    // MUX settings, and the CW delays written to the record's custom delays.
    bool createCW(focusInfo* info);
    // Fixed entry without focusing: every channel on from the start.
    bool createNoFocus(focusInfo* info);
    // MUX settings only.
    bool createMUXOnly(focusInfo* info);

    // Reads one record at the file's position. False, leaving the entry as
    // it was, for a null file, a short record, or one that is not a focus
    // record or whose load FIFO value the board cannot hold.
    bool create(FILE* file);
    // Writes one record: kRecordBytes, or 0 for a null file or a failed write.
    int writeData(FILE* file) const;

    int getSize() const { return m_focusSize; }
    // Rows of the entry: 10 header rows plus the depth steps, at most kRows.
    int getFocusSize() const { return m_focusSize; }
    // Start-delay spread in 40 MHz ticks plus 2.
    int getLoadFifoValue() const { return m_loadFifoValue; }
    // Start delay of the aperture centre in 40 MHz ticks.
    int getTimeTillCenterAperture() const { return m_timeTillCenterAperture; }
    // Line kind of the entry: bits 12 to 15 of its key.
    int getType() const { return m_type; }

    // Per receive channel index: hardware channel, MUX bank, element.
    const int* getMuxId() const { return m_muxId; }
    const int* getMuxSelection() const { return m_muxSelection; }
    const int* getElementId() const { return m_elementId; }
    // kRows x kWordsPerRow words each.
    const int* getDelayData() const { return m_delayData; }
    const int* getWeightData() const { return m_weightData; }

  private:
    friend class FocusTestPeer;

    void initializeDataStructure();
    // Target weights of a half aperture n for an aperture of a elements per side.
    void calcApertureWeights(int* weights, int halfAperture, int aperture);
    // Next weight of the 0, 4, 6, 7, 8 ramp.
    int increaseWeight(int weight);
    // Sets the bit of a channel index (at its MUX id) in one row.
    void setDataStructure(int* bits, int channelIndex, int row);
    // Sets the bits of the channels whose text character is '1' in one row.
    void setDataStructure(int row, const char* delayBits, const char* weightBits, int channels);
    // A Blackman weighting of the central 2 min(n, a) entries, quantised to the weight steps.
    void calcApertureWeights2(int* weights, int halfAperture, int aperture);

    int32_t m_timeTillCenterAperture = 0;
    int32_t m_focusSize = 0;
    int32_t m_loadFifoValue = 0;
    int32_t m_muxId[kChannels] = {};
    int32_t m_muxSelection[kChannels] = {};
    int32_t m_elementId[kChannels] = {};
    int32_t m_delayData[kRows * kWordsPerRow] = {};
    int32_t m_weightData[kRows * kWordsPerRow] = {};
    const QelProbe* m_probe;
    int32_t m_type;
    int32_t m_receiveSpeedType;
};
