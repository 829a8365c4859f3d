#pragma once

#include <vrk_seq/vrk_seq_export.h>
#include <vrk_utils/QelProbe.h>

#include <cstdio>
#include <vector>

// Focusing delays of one aperture: for every element the time by which its
// signal is shifted so that all elements meet at one point at a given
// distance and steering angle in front of the aperture centre. Linear,
// convex and phased geometries. Delays are in ticks of osr x 40 MHz.
//
// Element positions are in tenths of an element with the probe's pin offset
// already added, distances in microns, angles in millidegrees, sound speed in
// metres per second. Entry k of a half aperture n belongs to element
// floor(centre / 10) - n + 1 + k.
class VRK_SEQ_EXPORT TimeDelays {
  public:
    explicit TimeDelays(const QelProbe* probe);
    TimeDelays(const TimeDelays&) = delete;
    TimeDelays& operator=(const TimeDelays&) = delete;
    virtual ~TimeDelays();

    // Builds the table for the probe's geometry. The z = min(zeroPairs, n)
    // elements on each side of the centre get delay 0; custom delays (2n
    // values) replace the whole table. 1 on success; 0 without a probe or
    // for a half aperture below 1.
    int create(int centre, int distance, int angle, int halfAperture, int soundSpeed, int osr,
               const int* customDelays, int zeroPairs);
    // The table by the phased-array formula whatever the probe type; no
    // custom delays, no zeroing, nothing written to the read-back dump.
    int createTx(int centre, int distance, int angle, int halfAperture, int soundSpeed, int osr);
    int createRx(int centre, int distance, int angle, int halfAperture, int soundSpeed, int osr);

    // The 2n delays; null without a table.
    const int* getDelays() const;
    // Smallest delay minus 1 and largest plus 1.
    int getMinDelay() const { return m_minDelay; }
    int getMaxDelay() const { return m_maxDelay; }
    // Size of the table in bytes.
    int getTableSize() const { return getTableSize(m_halfAperture); }
    static int getTableSize(int halfAperture);
    // Delay of the aperture centre above the minimum delay.
    int getTimeTillCenterAperture() const;
    // Subtracts v from every entry; the bounding delays stay.
    void zeroBase(int v);
    // Subtracts v from every entry and from both bounding delays.
    void offsetDelays(int v);
    // Frees the table; the half aperture stays.
    void release();

    // The delay read-back dump: while set, every create writes the delays it
    // computed here. Opened and closed by the custom sequencer.
    static FILE* m_tdFileStorage;

  private:
    friend class TimeDelaysTestPeer;

    // Allocates 2n zeroed entries and stores n; false when n < 1 or the
    // memory cannot be had.
    bool allocate(int halfAperture);
    void calculateBoundingDelays();
    void writeDump(int centre, int distance, int angle, int osr) const;

    void estimateTimeDelays_LinearArray(int centre, int distance, int angle, int halfAperture,
                                        int osr, int soundSpeed);
    void estimateTimeDelays_ConvexArray(int centre, int distance, int angle, int halfAperture,
                                        int osr, int soundSpeed);
    // Relative to the first element of the aperture, to the nearest tick.
    void estimateTimeDelays_PhasedArray1(int centre, int distance, int angle, int halfAperture,
                                         int osr, int soundSpeed);
    // Approximations kept beside the exact phased formula: a parabolic fit,
    // a second-order expansion, and pure steering (mirrored and plain).
    void estimateTimeDelays_PhasedArray2(int centre, int distance, int angle, int halfAperture,
                                         int osr, int soundSpeed);
    void estimateTimeDelays_PhasedArray3(int centre, int distance, int angle, int halfAperture,
                                         int osr, int soundSpeed);
    void estimateTimeDelays_PhasedArray4(int centre, int distance, int angle, int halfAperture,
                                         int osr, int soundSpeed);
    void estimateTimeDelays_PhasedArray5(int centre, int distance, int angle, int halfAperture,
                                         int osr, int soundSpeed);

    std::vector<int> m_delays;
    int m_maxDelay = 0;
    int m_minDelay = 0;
    int m_halfAperture = 0;
    const QelProbe* m_probe = nullptr;
};
