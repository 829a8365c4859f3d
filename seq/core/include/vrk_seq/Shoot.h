#pragma once

#include <vrk_seq/shootInfo.h>
#include <vrk_seq/vrk_seq_export.h>
#include <vrk_utils/QelProbe.h>

#include <cstdint>

// One entry of the shoot table: the pulse code as positive and negative bit
// masks, then for every transmit channel its enable, element and firing
// delay, stored as bit planes. The layout follows the board's transmit
// master firmware (1 to 4), which is one process-wide setting.
class VRK_SEQ_EXPORT Shoot {
  public:
    // Widest continuous-wave aperture, in elements on each side of the
    // centre. Its delays are computed for the whole aperture: no probe comes
    // near it, and a larger value would only make the builder allocate
    // gigabytes.
    static constexpr int kMaxCwAperture = 4096;

    Shoot(const QelProbe* probe, int type);
    Shoot(const Shoot&) = default;
    Shoot& operator=(const Shoot&) = default;
    virtual ~Shoot() = default;

    // Writes a transmit entry of getSize() words at table + offset. The
    // record's aperture may be lowered to what the firmware drives. False,
    // with nothing written, for a record the firmware cannot fire: no probe,
    // an unknown firmware, a negative aperture, a frequency whose period
    // cannot be formed, a pulse code longer than the pulse masks, or delays
    // wider than the entry's delay field (10 bits on firmware 1 and 2, 11 on
    // firmware 3 and 4).
    bool create(int* table, int offset, shootInfo* info);
    // Writes a continuous-wave entry; false as for create, and for an
    // aperture beyond kMaxCwAperture.
    bool createCW(int* table, int offset, shootInfo* info);

    // Why create (createCW when cw is set) would refuse the record before
    // its delays are computed, for the current firmware; null when it would
    // not. Delays too wide for the delay field are found only by create.
    static const char* recordProblem(const shootInfo& info, bool cw);

    // Words per entry for the current firmware: 30, 36, 54 or 78; 0 for an
    // unknown firmware.
    static int getSize();
    static void setTxFirmwareId(int id);

    int getAdjustedDelay() const { return m_adjustedDelay; }
    // Length of the transmit event in 40 MHz ticks.
    int getShootDuration() const { return m_shootDuration; }
    // Delay of the aperture centre in 40 MHz ticks.
    int getTimeTillCenterAperture() const { return m_timeTillCenterAperture; }
    int getShootSize() const { return m_shootSize; }
    // Line kind of the entry: bits 12 to 15 of its key.
    int getType() const { return m_type; }

    static int32_t m_txFirmwareID;

  private:
    const QelProbe* m_probe;
    int32_t m_adjustedDelay = 0;
    int32_t m_shootDuration = 0;
    int32_t m_timeTillCenterAperture = 0;
    int32_t m_shootSize = 0;
    int32_t m_type;
};
