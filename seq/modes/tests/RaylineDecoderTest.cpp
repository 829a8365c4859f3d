/*
 * Checks that RaylineDecoder reads back rayline records written through RaylineParameterSet, on
 * the wide record (module version 3) and the narrow one (version 2). Fields are read by enum and
 * by name, along with the stored line duration, signed limits, MLA masks, mux selections and
 * channel masks. The last test drives a SequencerCustom into a TableRecordingDriver and decodes
 * the rayline words that Load handed it. It also checks the shoot, focus, envelope and filter data
 * the driver kept.
 */
#include <gtest/gtest.h>
#include <vrk_seq/CineMemory.h>
#include <vrk_seq/FocusTable.h>
#include <vrk_seq/RaylineParameterSet.h>
#include <vrk_seq/SequencerCustom.h>
#include <vrk_seq/ShootTable.h>

#include <memory>
#include <vector>

#include "support/ProbeFixtures.h"
#include "support/RaylineDecoder.h"
#include "support/TableRecordingDriver.h"

using modestest::RaylineDecoder;

namespace {

// One record layout for the parameterised cases: moduleVersion 3 makes the decoder treat the
// record as wide, and part1Bits sets how wide part 1 is.
struct Format {
    int moduleVersion;
    int part1Bits;
};

// Parts start at 0, 24 and 24 + part1Bits, and the table is part1Bits + 56 long, so part 2 spans
// the last 32 of those units.
std::unique_ptr<RaylineParameterSet> makeTable(const Format& format) {
    auto table = std::make_unique<RaylineParameterSet>(format.moduleVersion);
    table->create(format.part1Bits + 56);
    table->setPartOffsets(0, 24, 24 + format.part1Bits);
    return table;
}

// A value that fills the field's width with a pattern unique to the field.
int patternFor(int field, int width) {
    // A width of 31 or more gets a 31-bit mask, so the result stays a non-negative int and 1u is
    // never shifted by 32; a width of 12 gives 0xFFF.
    const uint32_t mask = width >= 31 ? 0x7FFFFFFFu : (uint32_t{1} << width) - 1;
    // The product wraps modulo 2^32 in uint32_t before the XOR and the mask.
    return static_cast<int>((0x5A5A5A5Au ^ static_cast<uint32_t>(field * 2654435761u)) & mask);
}

class RaylineDecoderTest : public ::testing::TestWithParam<Format> {};

}  // namespace

// Every named field written by the table reads back by name, on both record
// formats; a field the narrow record lacks reads 0.
TEST_P(RaylineDecoderTest, NamedFieldsReadBackAsWritten) {
    const Format format = GetParam();
    auto table = makeTable(format);
    // The same test must pass on both layouts.
    const bool wide = format.moduleVersion == 3;
    // The wide record's MLA masks run into the next shoot address, which the
    // sequencers write after them; they are read back on their own below.
    for (int f = 0; f <= mlaMaskB; ++f) {
        if (f == nextShootAddress || f == mlaMaskA || f == mlaMaskB) {
            continue;
        }
        const auto field = static_cast<raylineParam>(f);
        const RaylineDecoder::Place place = RaylineDecoder::place(field, wide);
        ASSERT_TRUE(table->setRaylineParameter(2, place.part, field, patternFor(f, place.width)))
            << RaylineDecoder::nameOf(field);
    }
    // Written last and on its own, 18 bits wide on the wide record and 17 on the narrow one.
    ASSERT_TRUE(table->setRaylineParameter(2, 2, nextShootAddress,
                                           patternFor(nextShootAddress, wide ? 18 : 17)));

    const RaylineDecoder decoder(*table);
    ASSERT_EQ(decoder.lineCount(), 3);
    EXPECT_EQ(decoder.wide(), wide);
    for (int f = 0; f <= mlaMaskB; ++f) {
        const auto field = static_cast<raylineParam>(f);
        const RaylineDecoder::Place place = RaylineDecoder::place(field, wide);
        if (f == mlaMaskA || f == mlaMaskB) {
            continue;
        }
        // The named setter stores the line duration less 4.
        const int expected = place.width == 0    ? 0
                             : f == lineDuration ? patternFor(f, place.width) - 4
                                                 : patternFor(f, place.width);
        EXPECT_EQ(decoder.field(2, RaylineDecoder::nameOf(field)), static_cast<uint32_t>(expected))
            << RaylineDecoder::nameOf(field);
        EXPECT_EQ(decoder.field(1, field), 0u) << RaylineDecoder::nameOf(field);
    }
    EXPECT_EQ(decoder.record(2).size(), wide ? 65u : 58u);
    // An unknown name throws rather than reading 0.
    EXPECT_THROW(decoder.field(0, "noSuchField"), std::out_of_range);
}

INSTANTIATE_TEST_SUITE_P(BothFormats, RaylineDecoderTest,
                         ::testing::Values(Format{3, 976}, Format{2, 520}));

TEST(RaylineDecoderFields, DurationSignedLimitsAndMlaMasks) {
    auto table = makeTable({3, 976});
    ASSERT_TRUE(table->setRaylineParameter(0, 0, lineDuration, 1000));
    ASSERT_TRUE(table->setRaylineParameter(0, 1, outputMin, -2048));
    ASSERT_TRUE(table->setRaylineParameter(0, 1, outputMax, 2047));
    ASSERT_TRUE(table->setRaylineParameter(0, 1, mlaMaskA, 12));
    ASSERT_TRUE(table->setRaylineParameter(0, 1, mlaMaskB, 3));
    const RaylineDecoder decoder(*table);
    // The raw field keeps 1000 - 4 = 996, and lineDurationTicks adds the 4 back.
    EXPECT_EQ(decoder.field(0, lineDuration), 996u);
    EXPECT_EQ(decoder.lineDurationTicks(0), 1000);
    // -2048 is stored as its low 16 bits, 0xF800, and signedField sign-extends them back.
    EXPECT_EQ(decoder.field(0, outputMin), 0xF800u);
    EXPECT_EQ(decoder.signedField(0, outputMin), -2048);
    EXPECT_EQ(decoder.signedField(0, outputMax), 2047);
    EXPECT_EQ(decoder.field(0, mlaMaskA), 12u);
    EXPECT_EQ(decoder.field(0, mlaMaskB), 3u);
}

TEST(RaylineDecoderFields, MuxSelectionsAndMasks) {
    auto wide = makeTable({3, 976});
    std::vector<int> channels(64);
    std::vector<int> selections(64);
    for (int i = 0; i < 64; ++i) {
        // Channels are listed in reverse order, so channel c sits at index 63 - c with selection
        // (63 - c) % 4; channel 0 sits at index 63 and gets selection 3.
        channels[i] = 63 - i;
        selections[i] = i % 4;
    }
    // The second mask is passed as an int through a cast, and it must read back as the same 32-bit
    // pattern.
    wide->setRaylineSelMux64(0, channels.data(), selections.data(), 0x12345678,
                             static_cast<int>(0x9ABCDEF0u), 302, 462, 64);
    const RaylineDecoder decoder64(*wide);
    for (int c = 0; c < 64; ++c) {
        EXPECT_EQ(decoder64.muxSelection64(0, c), (63 - c) % 4) << c;
    }
    EXPECT_EQ(decoder64.channelMask64(0, 0), 0x12345678u);
    EXPECT_EQ(decoder64.channelMask64(0, 1), 0x9ABCDEF0u);

    // A 32-channel focus giving channel 5 selection 3 and every other channel 0.
    auto narrow = makeTable({2, 520});
    std::vector<int> ids(32);
    std::vector<int> selection(32, 0);
    for (int i = 0; i < 32; ++i) {
        ids[i] = i;
    }
    selection[5] = 3;
    narrow->setRaylineSelMux(0, ids.data(), selection.data(), 0x0F0F00FF, 299, 390, 32);
    const RaylineDecoder decoder32(*narrow);
    for (int c = 0; c < 32; ++c) {
        EXPECT_EQ(decoder32.muxSelection32(0, c), c == 5 ? 3 : 0) << c;
    }
    EXPECT_EQ(decoder32.bits(0, 1, 315, 8), 0x02u);
    EXPECT_EQ(decoder32.bits(0, 1, 323, 8), 0x02u);
    EXPECT_EQ(decoder32.channelMask32(0), 0x0F0F00FFu);
}

// The recording driver keeps what a sequencer's Load hands it, and the
// decoder reads the loaded records: a custom sequence of two lines, the last
// one marked as the end of the sequence.
TEST(TableRecordingDriverTest, KeepsTheLoadedTables) {
    modestest::TableRecordingDriver driver(3, 64);
    EXPECT_TRUE(driver.supportsMla());
    EXPECT_TRUE(driver.supports64Channel());
    QelProbe probe = modestest::linearProbe();
    CineMemory collection;
    ASSERT_TRUE(collection.create(1 << 20));
    SequencerCustom sequencer;
    ASSERT_TRUE(sequencer.Create(&driver, &collection, nullptr, &probe));
    ASSERT_TRUE(sequencer.AddTGC(0.5));
    ASSERT_TRUE(sequencer.BeginSequence(true));
    for (int element : {40, 80}) {
        shootInfo shoot = vrk::seq::test::transmitAt(element);
        focusInfo focus = vrk::seq::test::receiveAt(element);
        sequencer.AddCustomLine(0, &focus, &shoot, vrk::seq::test::lineOptions(19250));
    }
    sequencer.EndSequence();
    // Clearing the record here means the counts below see only this Load.
    driver.clearRecord();
    ASSERT_TRUE(sequencer.Load(true));

    EXPECT_EQ(driver.loadCount("rayline"), 1);
    const RaylineDecoder decoder(driver.raylineWords, driver.raylineArgs.first);
    ASSERT_EQ(decoder.lineCount(), 2);
    EXPECT_TRUE(decoder.wide());
    EXPECT_EQ(decoder.field(0, "lineControl"), 0u);
    EXPECT_EQ(decoder.field(1, "lineControl"), 3u);
    EXPECT_EQ(decoder.field(1, "fixed18"), 16u);
    EXPECT_FALSE(driver.shootTable.empty());
    // The kept shoot table matches the word count the driver recorded.
    EXPECT_EQ(static_cast<int>(driver.shootTable.size()), driver.shootWords);
    ASSERT_GT(driver.focusRows, 0);
    for (const std::vector<int32_t>& table : driver.focusTables) {
        // Each focus table has exactly focusRows entries.
        EXPECT_EQ(static_cast<int>(table.size()), driver.focusRows);
    }
    EXPECT_EQ(driver.envelope.size(), 16384u);
    EXPECT_EQ(driver.filters.count(1), 1u);
}
