/*
 * Checks readProbeDescription, which finds a probe by id in an XML file and fills a QelProbe from
 * that probe's entry. The tests cover which fields an entry sets and which it leaves as they were,
 * and how numbers are converted: truncation toward zero, saturation, and keeping only the low 8
 * bits of the pin offset. They also check that each failure returns false, prints nothing and
 * leaves the record byte for byte unchanged. markedRecord supplies the starting record where the
 * tests need to see untouched fields, and all inputs are files under RAVO_TEST_DATA.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "ProbeDescriptionFile.h"

using vrk::sdk::readProbeDescription;

namespace {

// RAVO_TEST_DATA is joined to the file name as adjacent string literals, so it has to expand to a
// literal directory path.
const char* const kProbes = RAVO_TEST_DATA "probes.xml";

// A record whose every field holds a recognisable value, to see which ones a
// read leaves alone.
QelProbe markedRecord() {
    QelProbe probe;
    // Filling every byte, padding included, lets a whole-record memcmp detect any write at all,
    // not just changes to named fields.
    std::memset(&probe, 0x5A, sizeof probe);
    std::strcpy(probe.name, "previous");
    return probe;
}

TEST(ProbeDescriptionFile, ReadsEveryFigureOfAProbe) {
    QelProbe probe{};
    ASSERT_TRUE(readProbeDescription(7, kProbes, &probe));
    EXPECT_STREQ(probe.name, "L7");
    EXPECT_EQ(probe.id, 7);
    EXPECT_EQ(probe.type, PROBE_LINEAR);
    EXPECT_EQ(probe.elements, 128);
    EXPECT_EQ(probe.pitch, 300);
    EXPECT_EQ(probe.radius, 0);
    EXPECT_EQ(probe.apexOffset, 12) << "fractions are truncated toward zero";
    // 300 is 0x12C, and its low byte 0x2C is 44.
    EXPECT_EQ(probe.pinOffset, 44) << "only the low 8 bits of 300 are kept";
    EXPECT_EQ(probe.centerFrequency, 5000000);
    EXPECT_EQ(probe.bandwidth, 70) << "leading space skipped, trailing text ignored";
    EXPECT_EQ(probe.minLineDuration, 50);
    EXPECT_EQ(probe.maxFocusDistance, 120000);
    EXPECT_EQ(probe.maxSteerAngle, 30000);
    EXPECT_EQ(probe.minFocusDistDoppler, 5000);
    EXPECT_EQ(probe.motorFov, 60000);
    EXPECT_EQ(probe.motorRadius, 25000);
    EXPECT_EQ(probe.motorSteps, 512);
    EXPECT_EQ(probe.motorHome, 256);
    EXPECT_EQ(probe.motorTbp, 8);
}

TEST(ProbeDescriptionFile, FieldsTheEntryDoesNotGiveKeepTheirValues) {
    const QelProbe before = markedRecord();
    QelProbe probe = before;
    ASSERT_TRUE(readProbeDescription(3, kProbes, &probe));

    EXPECT_STREQ(probe.name, "P3") << "a probe nested deeper in the document is found";
    EXPECT_EQ(probe.id, 3);
    EXPECT_EQ(probe.type, PROBE_PHASED);
    EXPECT_EQ(probe.elements, 64) << "an element under an unknown parent is not read";
    EXPECT_EQ(probe.pitch, 200) << "an empty element is skipped";
    EXPECT_EQ(probe.apexOffset, 0) << "-0.5 truncates to 0";
    EXPECT_EQ(probe.pinOffset, 255);
    EXPECT_EQ(probe.centerFrequency, 3000000) << "a later element overwrites an earlier one";

    // No motor element, no limits and no bandwidth: those stay as they were.
    EXPECT_EQ(probe.radius, before.radius);
    // These fields still hold the 0x5A pattern, since probe 3's entry gives no value for them.
    EXPECT_EQ(probe.bandwidth, before.bandwidth);
    EXPECT_EQ(probe.minLineDuration, before.minLineDuration);
    EXPECT_EQ(probe.maxFocusDistance, before.maxFocusDistance);
    EXPECT_EQ(probe.motorFov, before.motorFov);
    EXPECT_EQ(probe.motorSteps, before.motorSteps);
    EXPECT_EQ(probe.motorTbp, before.motorTbp);
    EXPECT_EQ(probe.muxBankCount, before.muxBankCount);
    EXPECT_EQ(probe.txChannelCount, before.txChannelCount);
}

// Reading into a zeroed record and then assigning it replaces every field. Reading over the
// previous record would instead keep probe 7's motor, bandwidth and limit values wherever probe 3
// is silent.
TEST(ProbeDescriptionFile, ClearedRecordTakesNothingFromAnEarlierProbe) {
    // How a probe is selected: each lookup starts from a cleared record, so
    // nothing of the probe read before it survives.
    QelProbe selected{};
    ASSERT_TRUE(readProbeDescription(7, kProbes, &selected));
    QelProbe next{};
    ASSERT_TRUE(readProbeDescription(3, kProbes, &next));
    selected = next;
    EXPECT_EQ(selected.motorSteps, 0);
    EXPECT_EQ(selected.bandwidth, 0);
    EXPECT_EQ(selected.maxFocusDistance, 0);
}

TEST(ProbeDescriptionFile, FirstOfTwoProbesWithOneIdIsUsed) {
    QelProbe probe{};
    // These are the same values the first test reads, which shows that the earlier of the two
    // entries with id 7 is the one used.
    ASSERT_TRUE(readProbeDescription(7, kProbes, &probe));
    EXPECT_STREQ(probe.name, "L7");
    EXPECT_EQ(probe.elements, 128);
}

TEST(ProbeDescriptionFile, NumbersAreReadLikeTheDecimalConversions) {
    QelProbe probe = markedRecord();
    ASSERT_TRUE(readProbeDescription(12, kProbes, &probe));
    EXPECT_STREQ(probe.name, "previous") << "no name attribute keeps the name";
    EXPECT_EQ(probe.type, 0) << "\"x\" is no number";
    EXPECT_EQ(probe.elements, 0);
    EXPECT_EQ(probe.pitch, 1) << "reading stops at the exponent";
    // Out-of-range values clamp to the int32_t limits instead of wrapping, positive to max and
    // negative to min.
    EXPECT_EQ(probe.radius, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(probe.maxSteerAngle, std::numeric_limits<int32_t>::min());
}

TEST(ProbeDescriptionFile, LongNameIsCutAndHugeFractionSaturates) {
    QelProbe probe{};
    ASSERT_TRUE(readProbeDescription(20, kProbes, &probe));
    // The name is cut to sizeof name - 1 characters (79), which leaves room for the terminator.
    EXPECT_EQ(std::strlen(probe.name), sizeof probe.name - 1);
    EXPECT_EQ(
        std::string(probe.name),
        std::string("A name of more than seventy-nine characters, so that the record has to cut "
                    "it short")
            .substr(0, 79));
    EXPECT_EQ(probe.apexOffset, std::numeric_limits<int32_t>::max());
}

TEST(ProbeDescriptionFile, FailuresLeaveTheRecordUntouched) {
    struct Case {
        int id;
        const char* path;
    };
    const Case cases[] = {
        {99, kProbes},                           // no such probe
        {7, RAVO_TEST_DATA "no-such-file.xml"},  // missing file
        {7, RAVO_TEST_DATA "malformed.xml"},     // not well-formed
        {7, RAVO_TEST_DATA},                     // a directory
        {7, nullptr},
    };
    for (const Case& c : cases) {
        const QelProbe before = markedRecord();
        QelProbe probe = before;
        // Stderr is captured to show that a failure is silent; the caller prints its own message.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(readProbeDescription(c.id, c.path, &probe)) << (c.path ? c.path : "null");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "")
            << "the caller prints its own message";
        EXPECT_EQ(std::memcmp(&probe, &before, sizeof probe), 0);
    }
    // A null record pointer is refused as well.
    EXPECT_FALSE(readProbeDescription(7, kProbes, nullptr));
}

// Motor steps reach the driver's homing, which counts its moves from them:
// an entry whose sweep no motor memory can hold (0x10000 words of at most 63
// steps) is no valid probe, and the caller says so.
TEST(ProbeDescriptionFile, MotorStepsTheMotorCannotUseRefuseTheEntry) {
    struct Case {
        int id;
        bool usable;
        int32_t steps;
    };
    // Probe 30 carries exactly 0x10000 × 63 = 4128768 steps, the most one motor memory holds, and
    // is accepted. For refused entries the steps value is never compared.
    const Case cases[] = {
        {30, true, 4128768}, {31, false, 0},  {32, false, 0}, {33, false, 0},
        {34, false, 0},      {35, true, 400}, {36, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const QelProbe before = markedRecord();
        QelProbe probe = before;
        testing::internal::CaptureStderr();
        EXPECT_EQ(readProbeDescription(c.id, kProbes, &probe), c.usable);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        if (c.usable) {
            EXPECT_EQ(probe.motorSteps, c.steps);
        } else {
            EXPECT_EQ(std::memcmp(&probe, &before, sizeof probe), 0);
        }
    }
}

TEST(ProbeDescriptionFile, ExternalEntitiesAreNotLoaded) {
    QelProbe probe{};
    ASSERT_TRUE(readProbeDescription(5, RAVO_TEST_DATA "entities.xml", &probe));
    EXPECT_EQ(probe.pitch, 410);
    // pitch 410 shows the rest of the entry is still read, while the element that only the
    // external entity would supply stays 0.
    EXPECT_EQ(probe.elements, 0) << "the entity's file must not be read";
}

}  // namespace
