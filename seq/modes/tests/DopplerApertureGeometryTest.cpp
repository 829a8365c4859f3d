/*
 * Checks DopplerApertureGeometry against doppler_aperture_reference.txt for the distance and angle
 * from the focal point to an element. Further tests cover the distances and angles computeRecords
 * gives each record's centre, separateApertures moving the receive group clear of the transmit
 * group, the mapping of elements to lines, and lookups of records that do not exist. A record must
 * be added with addRecord before computeRecords or separateApertures can act on it.
 */
#include <gtest/gtest.h>
#include <vrk_seq/DopplerApertureGeometry.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/ReferenceTables.h"

namespace {

using Record = DopplerApertureGeometry::Record;

// Both helpers give a group the same frequency and leave the other two numeric fields at 0. Only
// kind, centre and half-aperture differ between cases.
Record transmit(int center, int half) {
    return Record{DopplerApertureGeometry::kTransmit, center, half, 0, 0, 5000000};
}

Record receive(int center, int half) {
    return Record{DopplerApertureGeometry::kReceive, center, half, 0, 0, 5000000};
}

// Each line of the reference file holds seven integers: element count, pitch, focus, steering
// angle, element, expected distance and expected angle. The line count is fixed at 128. A blank or
// short line fails the assert and ends the test.
TEST(DopplerApertureGeometryTest, DistancesAndAnglesMatchTheReference) {
    std::ifstream file(modestest::testDataPath("doppler_aperture_reference.txt"));
    ASSERT_TRUE(file.is_open());
    std::string text;
    int cases = 0;
    while (std::getline(file, text)) {
        std::istringstream line(text);
        int elements = 0, pitch = 0, focus = 0, angle = 0, element = 0, distance = 0, angleTo = 0;
        ASSERT_TRUE(line >> elements >> pitch >> focus >> angle >> element >> distance >> angleTo);
        SCOPED_TRACE(text);
        DopplerApertureGeometry geometry;
        geometry.setGeometry(elements, 128, pitch, focus, angle);
        EXPECT_EQ(geometry.distanceTo(element), distance);
        EXPECT_EQ(geometry.angleTo(element), angleTo);
        ++cases;
    }
    EXPECT_EQ(cases, 18);
}

// computeRecords fills each record's distance and angle from its centre. Centre 11, left of the
// probe's middle, gets a negative angle, and centre 47 gets a positive one.
TEST(DopplerApertureGeometryTest, RecordsGetTheDistanceAndAngleOfTheirCentres) {
    DopplerApertureGeometry geometry;
    geometry.setGeometry(64, 64, 300, 30000, 0.0);
    geometry.addRecord(transmit(11, 12));
    geometry.addRecord(receive(47, 16));
    geometry.computeRecords();
    EXPECT_EQ(geometry.getRecord(0).distance, 30594);
    EXPECT_EQ(geometry.getRecord(0).angle, -11309);
    EXPECT_EQ(geometry.getRecord(1).distance, 30381);
    EXPECT_EQ(geometry.getRecord(1).angle, 9090);
    // The focal point on the element itself has no direction, not NaN.
    geometry.setGeometry(2, 2, 0, 0, 0.0);
    EXPECT_EQ(geometry.distanceTo(0), 0);
    EXPECT_EQ(geometry.angleTo(0), 0);
}

TEST(DopplerApertureGeometryTest, SeparatedAperturesShareNoElement) {
    struct Case {
        const char* name;
        int txCenter, txHalf, rxCenter, rxHalf;
        bool separated;
        int txCenterAfter, rxCenterAfter;
    };
    // A group spans centre - half + 1 to centre + half on a 64-element probe.
    const Case cases[] = {
        // Transmit 0..23 and receive 32..63 lie apart already.
        {"defaults", 11, 12, 47, 16, true, 11, 47},
        // Receive 5..36 reaches into transmit 0..23: it starts at 24, 24..55.
        {"receive inside transmit", 11, 12, 20, 16, true, 11, 39},
        // Receive 23..54 shares only transmit's last element: 24..55.
        {"receive on transmit's last element", 11, 12, 38, 16, true, 11, 39},
        // Receive 25..56 after transmit 8..31 ends on the probe's last element.
        {"receive up to the last element", 19, 12, 40, 16, true, 19, 47},
        // Receive -3..28 lies wholly below transmit 29..52.
        {"receive below transmit", 40, 12, 12, 16, true, 40, 12},
        // Transmit 20..43 leaves 44..63, too few for 32 receive elements.
        {"no room after transmit", 31, 12, 40, 16, false, 31, 40},
        // Transmit 52..75 already runs past the probe; receive has no room.
        {"transmit at the end", 63, 12, 47, 16, false, 63, 47},
    };
    // separateApertures moves only the receive centre and never changes either half-aperture. When
    // it answers false, both centres stay where they were. When it answers true, the groups must
    // not overlap and the receive group must end at or before element 63.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DopplerApertureGeometry geometry;
        geometry.setGeometry(64, 64, 300, 30000, 0.0);
        geometry.addRecord(transmit(c.txCenter, c.txHalf));
        geometry.addRecord(receive(c.rxCenter, c.rxHalf));
        EXPECT_EQ(geometry.separateApertures(), c.separated);
        const Record tx = geometry.getRecord(0);
        const Record rx = geometry.getRecord(1);
        EXPECT_EQ(tx.center, c.txCenterAfter);
        EXPECT_EQ(rx.center, c.rxCenterAfter);
        EXPECT_EQ(tx.halfAperture, c.txHalf);
        EXPECT_EQ(rx.halfAperture, c.rxHalf);
        if (c.separated) {
            const bool receiveBelow = rx.center + rx.halfAperture < tx.center - tx.halfAperture + 1;
            const bool receiveAbove = rx.center - rx.halfAperture + 1 > tx.center + tx.halfAperture;
            EXPECT_TRUE(receiveBelow || receiveAbove);
            EXPECT_LE(rx.center + rx.halfAperture, 63);
        }
    }
}

TEST(DopplerApertureGeometryTest, LinesOverTheCentresAndMissingRecords) {
    DopplerApertureGeometry geometry;
    // Before any geometry there is one line and no element.
    EXPECT_EQ(geometry.lineOf(11), 0);
    geometry.setGeometry(64, 128, 300, 30000, 0.0);
    EXPECT_EQ(geometry.lineOf(11), 22);
    EXPECT_EQ(geometry.lineOf(47), 94);
    geometry.setGeometry(128, 96, 300, 30000, 0.0);
    EXPECT_EQ(geometry.lineOf(47), 35);  // 35.25 truncated

    // An index past the last record, or a negative one, returns a kNone record with zero fields
    // rather than failing.
    const Record none = geometry.getRecord(0);
    EXPECT_EQ(none.kind, DopplerApertureGeometry::kNone);
    EXPECT_EQ(none.center, 0);
    EXPECT_EQ(none.halfAperture, 0);
    EXPECT_EQ(none.frequency, 0);
    geometry.addRecord(transmit(3, 4));
    EXPECT_EQ(geometry.getRecord(0).center, 3);
    EXPECT_EQ(geometry.getRecord(1).kind, DopplerApertureGeometry::kNone);
    EXPECT_EQ(geometry.getRecord(-1).kind, DopplerApertureGeometry::kNone);

    // reset clears both the records and the geometry, so lineOf falls back to 0.
    geometry.reset();
    EXPECT_EQ(geometry.recordCount(), 0);
    EXPECT_EQ(geometry.lineOf(40), 0);  // no elements: no line to find
}

}  // namespace
