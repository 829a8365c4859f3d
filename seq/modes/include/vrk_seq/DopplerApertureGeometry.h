#pragma once

#include <vrk_seq/vrk_seq_export.h>

#include <cstdint>
#include <vector>

// The two element groups of continuous-wave Doppler, one transmitting without
// pause and one receiving, and where each of them sees the focal point: for
// every aperture centre the distance and the angle to the focus. Pure
// geometry over the probe's element row; the CW sequencer owns one.
class VRK_SEQ_EXPORT DopplerApertureGeometry {
  public:
    // One aperture: kind 1 transmit, 0 receive, -1 none; centre element;
    // half aperture in elements; distance (microns) and angle (millidegrees)
    // from the centre element to the focal point; frequency in Hz.
    struct Record {
        int32_t kind;
        int32_t center;
        int32_t halfAperture;
        int32_t distance;
        int32_t angle;
        int32_t frequency;
    };

    enum : int32_t { kReceive = 0, kTransmit = 1, kNone = -1 };

    DopplerApertureGeometry();
    virtual ~DopplerApertureGeometry();

    // Empties the record list and sets every figure back to its start value.
    void reset();
    void setGeometry(int elements, int lineDensity, int pitch, int focusDistance, double angleMdeg);
    void addRecord(const Record& record);
    // A copy of record i; a record of kind -1 when there is none.
    Record getRecord(int i) const;
    int recordCount() const { return static_cast<int>(records.size()); }

    // Distance in microns and angle in millidegrees from the middle of
    // element e to the focal point.
    int distanceTo(int element) const;
    int angleTo(int element) const;
    // Fills in distance and angle of every record.
    void computeRecords();
    // The B line over element e.
    int lineOf(int element) const;
    // Moves the apertures apart in the order they were added, so that no
    // element belongs to two of them: a group that is not wholly below those
    // before it starts at the first element they left free. False, with that
    // group and those after it left where they were, when the move would
    // carry it past the probe's last element. Half apertures stay as they are.
    bool separateApertures();

    int32_t txCenter = 0;
    int32_t rxCenter = 0;

  private:
    std::vector<Record> records;
    int32_t focalDistance = 0;
    double angleRad = 0.0;
    double angleMdeg = 0.0;
    int32_t elementCount = 0;
    double pitch = 0.0;
    double arrayWidth = 0.0;
    double centerIndex = 0.0;
    double halfWidth = 0.0;
    int32_t geometryLineDensity = 1;
};
