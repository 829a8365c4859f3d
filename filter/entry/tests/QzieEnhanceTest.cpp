/*
 * Drives QZIE_IEObjectEnhance and its neighbours against the example parameter files: refused
 * flags, sizes, buffers and modes, the copy entry, clipping, colour through its gray plane,
 * in-place filtering, and failures that must leave every image untouched. Most tests use a fixture
 * object holding container.txt; the failure tests build their own objects from a file with a
 * misspelt filter name or from a two-band set made in code, and the last reads a file with no
 * entries.
 */
#include <gtest/gtest.h>
#include <qzie/qzie.h>
#include <qzrestore/QzEnhancementObjects.h>
#include <qzrestore/QzParameterFiles.h>
#include <qzrestore/QzParameterSets.h>
#include <unistd.h>
#include <vrk_test/PrivateDirectory.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ColourGray.h"
#include "LastMessage.h"

namespace {

// Directory holding container.txt and std.txt.
const std::string kFilterDir = QZIE_EXAMPLES_FILTER_DIR;
constexpr int kHgh = 96;
constexpr int kWid = 128;
// Entries of container.txt: Std, W, FastEnh; index 3 is the copy.
constexpr int kStdEntry = 0;
// Equal to the entry count of container.txt, which is what makes it the copy entry.
constexpr int kCopyEntry = 3;

// A gray scene with edges in several directions and a little texture, so
// that an enhancement changes it.
std::vector<unsigned char> grayScene(int hgh, int wid) {
    std::vector<unsigned char> image(static_cast<std::size_t>(hgh) * wid);
    for (int y = 0; y < hgh; ++y) {
        for (int x = 0; x < wid; ++x) {
            // Checkerboard cells of 9 x 13 at 60 or 150 plus a texture term 0..10; the disc adds
            // 60, so values stay in 60..220.
            int v = 60 + ((x / 9 + y / 13) % 2) * 90 + ((x * 7 + y * 3) % 11);
            // A disc of radius 20 around the centre.
            if ((x - wid / 2) * (x - wid / 2) + (y - hgh / 2) * (y - hgh / 2) < 400) {
                v += 60;
            }
            image[static_cast<std::size_t>(y) * wid + x] = static_cast<unsigned char>(v);
        }
    }
    return image;
}

// A colour scene whose pixels differ in hue; its gray plane is grayScene's
// shape.
std::vector<unsigned char> colourScene(int hgh, int wid) {
    const std::vector<unsigned char> gray = grayScene(hgh, wid);
    std::vector<unsigned char> colour(gray.size() * 3);
    for (std::size_t i = 0; i < gray.size(); ++i) {
        colour[3 * i] = static_cast<unsigned char>(std::min(gray[i] + 30, 255));
        colour[3 * i + 1] = gray[i];
        // Red and blue sit 30 above and below green and never clamp, gray values being 60..220.
        // The rounded mean is green plus (i % 5 + 1) / 3, so the gray plane is grayScene's value
        // or one more.
        colour[3 * i + 2] = static_cast<unsigned char>(std::max(gray[i] - 30 + int(i % 5), 0));
    }
    return colour;
}

class QzieEnhance : public ::testing::Test {
  protected:
    void SetUp() override {
        // Creating runs QZIE_Init as well, so each test starts with an empty failure text.
        ASSERT_EQ(QZIE_IEObjectCreate(&m_object), 0);
        int count = 0;
        ASSERT_EQ(QZIE_IEObjectReadParameterFile(m_object, (kFilterDir + "/container.txt").c_str(),
                                                 &count),
                  0);
        // Three entries, so index 3 is the copy entry.
        ASSERT_EQ(count, 3);
    }
    void TearDown() override { QZIE_IEObjectDestroy(&m_object); }

    short enhance(const unsigned char* in, unsigned char* out, int flags, int hgh, int wid,
                  int index, int mode) {
        // min 0 and max 0 clip nothing, since min >= max.
        return QZIE_IEObjectEnhance(m_object, in, out, flags, hgh, wid, 0, 0, index, mode);
    }

    std::string errorText(short status) {
        std::array<char, QZIE_ERROR_STRING_SIZE> buffer{};
        // Appending is on, so the text carries the last failure recorded.
        return QZIE_ErrorString(status, buffer.data(), 1);
    }

    IEObject* m_object = nullptr;
};

TEST_F(QzieEnhance, RefusedFlagsLeaveTheirReason) {
    const std::vector<unsigned char> in = grayScene(kHgh, kWid);
    std::vector<unsigned char> out(in.size(), 0);
    // 0x14 holds the valid gray type 4 in its low bits, so the data-type check passes and the
    // extra bit 0x10 is refused, the message naming the whole flags value.
    EXPECT_EQ(enhance(in.data(), out.data(), 0x14, kHgh, kWid, kStdEntry, QZIE_MODE_INDEX), 262);
    EXPECT_EQ(errorText(262), "Illegal flags. Unknown flags 0x14 .");
    // 0x3 is no data type and is refused before the other bits are looked at; the message format
    // ends in a space, hence " .".
    EXPECT_EQ(enhance(in.data(), out.data(), 0x3, kHgh, kWid, kStdEntry, QZIE_MODE_INDEX), 262);
    EXPECT_EQ(errorText(262), "Illegal flags. Unknown data type flags 0x3 .");
    // Neither refusal wrote to out.
    EXPECT_EQ(out, std::vector<unsigned char>(in.size(), 0));
}

TEST_F(QzieEnhance, SizesOutsideTheEnginesRangeAreRefused) {
    // Sizes the engine would read as other sizes once cut to 16 bits.
    const std::array<std::array<int, 2>, 6> sizes{
        {{0, 16}, {16, 0}, {-1, 16}, {32768, 1}, {1, 65536 + 16}, {16, 40000}}};
    // Big enough for a 16 x 16 colour image; the refused sizes never reach the buffers.
    const std::vector<unsigned char> in(16 * 16 * 3, 1);
    std::vector<unsigned char> out(in.size(), 0);
    for (const auto& [hgh, wid] : sizes) {
        for (int flags : {QZIE_DATA_GRAY8, QZIE_DATA_RGB24}) {
            EXPECT_EQ(enhance(in.data(), out.data(), flags, hgh, wid, kCopyEntry, QZIE_MODE_INDEX),
                      12)
                << hgh << "x" << wid;
        }
        // The mask call applies the same size check.
        EXPECT_EQ(QZIE_IEObjectCreateMask(m_object, in.data(), hgh, wid), 12) << hgh << "x" << wid;
    }
    EXPECT_EQ(out, std::vector<unsigned char>(in.size(), 0));
}

// Without a mask image no mask is set, with or without one set before:
// the call is refused rather than answering 0 for a mask that does not
// apply.
TEST_F(QzieEnhance, ANullMaskIsRefused) {
    // 33 with no mask set and again once one is, each time leaving the object's mask as it was.
    EXPECT_EQ(QZIE_IEObjectCreateMask(m_object, nullptr, kHgh, kWid), 33);
    const std::vector<unsigned char> mask(static_cast<size_t>(kHgh) * kWid, 1);
    ASSERT_EQ(QZIE_IEObjectCreateMask(m_object, mask.data(), kHgh, kWid), 0);
    EXPECT_EQ(QZIE_IEObjectCreateMask(m_object, nullptr, kHgh, kWid), 33);
}

TEST_F(QzieEnhance, ModesOtherThanIndexAndSpeedLeaveOutAlone) {
    for (int flags : {QZIE_DATA_GRAY8, QZIE_DATA_RGB24}) {
        // Three bytes per pixel, so one buffer suits both data types.
        const std::vector<unsigned char> in(kHgh * kWid * 3, 77);
        std::vector<unsigned char> out(in.size(), 5);
        // Mode 3 is neither QZIE_MODE_SPEED (1) nor QZIE_MODE_INDEX (2), so the call returns 0
        // before touching out.
        EXPECT_EQ(enhance(in.data(), out.data(), flags, kHgh, kWid, kStdEntry, 3), 0);
        EXPECT_EQ(out, std::vector<unsigned char>(in.size(), 5));
    }
}

TEST_F(QzieEnhance, SpeedNeedsASpeedTable) {
    const std::vector<unsigned char> in = grayScene(kHgh, kWid);
    std::vector<unsigned char> out(in.size(), 0);
    // The sets of container.txt are not FUSE sets: the file has no speeds.
    EXPECT_EQ(enhance(in.data(), out.data(), QZIE_DATA_GRAY8, kHgh, kWid, 50, QZIE_MODE_SPEED), 30);
    EXPECT_EQ(std::string(QZIE_LastMessage()),
              "Can't use speed parameter for current parameter file");
    // A null object is refused by the engine with 34, the status a destroyed handle also gets.
    EXPECT_EQ(QZIE_IEObjectEnhance(nullptr, in.data(), out.data(), QZIE_DATA_GRAY8, kHgh, kWid, 0,
                                   0, 50, QZIE_MODE_SPEED),
              34);
}

TEST_F(QzieEnhance, InitEmptiesTheLastFailure) {
    QZIE_SetLastMessage("earlier");
    // Init succeeds while the engine already runs, and still empties the text.
    EXPECT_EQ(QZIE_Init(), 0);
    EXPECT_EQ(std::string(QZIE_LastMessage()), "");
}

TEST_F(QzieEnhance, CopyEntryCopies) {
    for (int flags : {QZIE_DATA_GRAY8, QZIE_DATA_RGB24}) {
        const std::vector<unsigned char> in =
            flags == QZIE_DATA_GRAY8 ? grayScene(kHgh, kWid) : colourScene(kHgh, kWid);
        std::vector<unsigned char> out(in.size(), 0);
        // Index 3 equals the entry count; for colour the gray plane comes back unchanged, so each
        // byte takes a change of 0.
        EXPECT_EQ(enhance(in.data(), out.data(), flags, kHgh, kWid, kCopyEntry, QZIE_MODE_INDEX),
                  0);
        EXPECT_EQ(out, in) << flags;
    }
}

// Bounds hold a gray image's enhanced result; the copy entry copies, and a
// colour image takes its gray plane's change, so neither is held to them.
TEST_F(QzieEnhance, OnlyAGrayImagesEnhancementIsClipped) {
    constexpr int kMin = 100;
    constexpr int kMax = 150;
    struct Case {
        int flags;
        int entry;
        bool clipped;
    };
    for (const Case& c :
         {Case{QZIE_DATA_GRAY8, kStdEntry, true}, Case{QZIE_DATA_GRAY8, kCopyEntry, false},
          Case{QZIE_DATA_RGB24, kStdEntry, false}, Case{QZIE_DATA_RGB24, kCopyEntry, false}}) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " entry " << c.entry);
        const std::vector<unsigned char> in =
            c.flags == QZIE_DATA_GRAY8 ? grayScene(kHgh, kWid) : colourScene(kHgh, kWid);
        std::vector<unsigned char> out(in.size(), 0);
        ASSERT_EQ(QZIE_IEObjectEnhance(m_object, in.data(), out.data(), c.flags, kHgh, kWid, kMin,
                                       kMax, c.entry, QZIE_MODE_INDEX),
                  0);
        const auto [lowest, highest] = std::minmax_element(out.begin(), out.end());
        // Only the gray Std case lands inside [100, 150]: copied grayScene bytes start at 60, and
        // colourScene's red and blue sit 30 away from green.
        EXPECT_EQ(*lowest >= kMin && *highest <= kMax, c.clipped);
        if (c.entry == kCopyEntry) {
            EXPECT_EQ(out, in);
        }
    }
}

// The clip acts on a colour image's gray plane: each byte takes the
// clipped change of its pixel's gray value, so a pixel whose three bytes
// are equal is the clipped gray result, inside [min, max].
TEST_F(QzieEnhance, AColourImageIsClippedThroughItsGrayPlane) {
    constexpr int kMin = 100;
    constexpr int kMax = 120;
    const std::vector<unsigned char> gray = grayScene(kHgh, kWid);
    std::vector<unsigned char> equalBytes;
    for (const unsigned char value : gray) {
        equalBytes.insert(equalBytes.end(), 3, value);
    }
    std::vector<unsigned char> grayOut(gray.size(), 0);
    std::vector<unsigned char> colourOut(equalBytes.size(), 0);
    ASSERT_EQ(QZIE_IEObjectEnhance(m_object, gray.data(), grayOut.data(), QZIE_DATA_GRAY8, kHgh,
                                   kWid, kMin, kMax, kStdEntry, QZIE_MODE_INDEX),
              0);
    ASSERT_EQ(QZIE_IEObjectEnhance(m_object, equalBytes.data(), colourOut.data(), QZIE_DATA_RGB24,
                                   kHgh, kWid, kMin, kMax, kStdEntry, QZIE_MODE_INDEX),
              0);
    const auto [lowest, highest] = std::minmax_element(grayOut.begin(), grayOut.end());
    EXPECT_TRUE(*lowest >= kMin && *highest <= kMax);
    for (size_t i = 0; i < gray.size(); ++i) {
        // Each byte is v plus grayOut - v, clamped, which is grayOut itself.
        ASSERT_EQ(colourOut[3 * i], grayOut[i]) << i;
        ASSERT_EQ(colourOut[3 * i + 1], grayOut[i]) << i;
        ASSERT_EQ(colourOut[3 * i + 2], grayOut[i]) << i;
    }
}

TEST_F(QzieEnhance, MissingImagesAreRefused) {
    const std::vector<unsigned char> in = colourScene(kHgh, kWid);
    std::vector<unsigned char> out(in.size(), 0);
    for (int flags : {QZIE_DATA_GRAY8, QZIE_DATA_RGB24}) {
        for (int entry : {kStdEntry, kCopyEntry}) {
            SCOPED_TRACE(testing::Message() << "flags " << flags << " entry " << entry);
            // A missing image of either side is checked right after the data type, so nothing is
            // written, whatever the entry or data type.
            EXPECT_EQ(enhance(nullptr, out.data(), flags, kHgh, kWid, entry, QZIE_MODE_INDEX), 33);
            EXPECT_EQ(enhance(in.data(), nullptr, flags, kHgh, kWid, entry, QZIE_MODE_INDEX), 33);
        }
    }
    EXPECT_EQ(out, std::vector<unsigned char>(in.size(), 0));
}

TEST_F(QzieEnhance, InPlaceGivesTheSameImageAsApart) {
    const std::vector<unsigned char> in = grayScene(kHgh, kWid);
    std::vector<unsigned char> apart(in.size(), 0);
    ASSERT_EQ(
        enhance(in.data(), apart.data(), QZIE_DATA_GRAY8, kHgh, kWid, kStdEntry, QZIE_MODE_INDEX),
        0);
    // The Std entry must change the scene, or the comparison below would prove nothing.
    ASSERT_NE(apart, in);
    std::vector<unsigned char> inPlace = in;
    // in and out are one buffer: the layer enhances from a copy into its output plane and copies
    // the result back.
    ASSERT_EQ(enhance(inPlace.data(), inPlace.data(), QZIE_DATA_GRAY8, kHgh, kWid, kStdEntry,
                      QZIE_MODE_INDEX),
              0);
    EXPECT_EQ(inPlace, apart);

    const std::vector<unsigned char> colour = colourScene(kHgh, kWid);
    std::vector<unsigned char> colourApart(colour.size(), 0);
    ASSERT_EQ(enhance(colour.data(), colourApart.data(), QZIE_DATA_RGB24, kHgh, kWid, kStdEntry,
                      QZIE_MODE_INDEX),
              0);
    std::vector<unsigned char> colourInPlace = colour;
    // Colour in place goes through the gray planes anyway, and the colour step reads each byte
    // before writing it.
    ASSERT_EQ(enhance(colourInPlace.data(), colourInPlace.data(), QZIE_DATA_RGB24, kHgh, kWid,
                      kStdEntry, QZIE_MODE_INDEX),
              0);
    EXPECT_EQ(colourInPlace, colourApart);
}

TEST_F(QzieEnhance, ColourEnhancesItsGrayPlaneAndKeepsItsColour) {
    const std::vector<unsigned char> colour = colourScene(kHgh, kWid);
    std::vector<unsigned char> grayIn(static_cast<std::size_t>(kHgh) * kWid);
    // The expected result is built by hand: the gray plane, its Std enhancement, then the gray
    // change added to each byte.
    QZIE_RGBToGray(colour.data(), grayIn.data(), kWid, kHgh);
    std::vector<unsigned char> grayOut(grayIn.size(), 0);
    ASSERT_EQ(enhance(grayIn.data(), grayOut.data(), QZIE_DATA_GRAY8, kHgh, kWid, kStdEntry,
                      QZIE_MODE_INDEX),
              0);

    std::vector<unsigned char> out(colour.size(), 0);
    ASSERT_EQ(
        enhance(colour.data(), out.data(), QZIE_DATA_RGB24, kHgh, kWid, kStdEntry, QZIE_MODE_INDEX),
        0);
    std::vector<unsigned char> expected(colour.size(), 0);
    QZIE_AddGrayDifference(grayIn.data(), grayOut.data(), colour.data(), expected.data(), kWid,
                           kHgh);
    EXPECT_EQ(out, expected);

    // Where nothing is clamped every byte of a pixel moves by the same
    // amount: the differences between the colour bytes stay.
    std::size_t unclamped = 0;
    for (std::size_t i = 0; i < grayIn.size(); ++i) {
        const int d = grayOut[i] - grayIn[i];
        bool clamped = false;
        for (std::size_t c = 3 * i; c < 3 * i + 3; ++c) {
            // A pixel counts as clamped if any of its bytes would leave 0..255 after the change.
            clamped = clamped || colour[c] + d < 0 || colour[c] + d > 255;
        }
        if (!clamped) {
            ++unclamped;
            EXPECT_EQ(out[3 * i + 1] - out[3 * i], colour[3 * i + 1] - colour[3 * i]) << i;
            EXPECT_EQ(out[3 * i + 2] - out[3 * i], colour[3 * i + 2] - colour[3 * i]) << i;
        }
    }
    // More than half the pixels must be unclamped, so the check above covers most of the image.
    EXPECT_GT(unclamped, grayIn.size() / 2);
}

TEST_F(QzieEnhance, ColourPlanesFollowTheImageSize) {
    // A smaller image after a larger one, then the larger again: the planes
    // are remade each time and no earlier content shows through.
    for (const auto& [hgh, wid] : {std::array<int, 2>{kHgh, kWid}, {17, 23}, {kHgh, kWid}}) {
        const std::vector<unsigned char> colour = colourScene(hgh, wid);
        std::vector<unsigned char> out(colour.size(), 0);
        ASSERT_EQ(enhance(colour.data(), out.data(), QZIE_DATA_RGB24, hgh, wid, kCopyEntry,
                          QZIE_MODE_INDEX),
                  0);
        // The copy entry would show any byte left over from an earlier plane.
        EXPECT_EQ(out, colour) << hgh << "x" << wid;
    }
}

TEST_F(QzieEnhance, AFailedEnhancementLeavesTheImagesAsTheyWere) {
    // A Std set whose orientation filter name is mistyped: the file reads,
    // the enhancement refuses the name.
    const vrk::test::PrivateDirectory scratch("qzie-misnamed");
    const std::filesystem::path misnamed = scratch / "misnamed.txt";
    {
        std::ifstream std(kFilterDir + "/std.txt");
        std::string text((std::istreambuf_iterator<char>(std)), std::istreambuf_iterator<char>());
        const std::size_t name = text.find("orient1");
        ASSERT_NE(name, std::string::npos);
        // "orient1" becomes "orientl", seven characters for seven, so the file still reads.
        text.replace(name, 7, "orientl");
        std::ofstream(misnamed) << text;
    }
    IEObject* misnamedObject = nullptr;
    ASSERT_EQ(QZIE_IEObjectCreate(&misnamedObject), 0);
    int count = 0;
    ASSERT_EQ(QZIE_IEObjectReadParameterFile(misnamedObject, misnamed.string().c_str(), &count), 0);
    // std.txt holds a single set.
    ASSERT_EQ(count, 1);

    struct Case {
        const char* what;
        IEObject* object;
        int entry;
        short status;
    };
    // Index 4 is past the copy entry of container.txt and gives 32; the misspelt name gives 27.
    const std::array<Case, 2> cases{{{"index past the copy", m_object, kCopyEntry + 1, 32},
                                     {"misnamed filter", misnamedObject, 0, 27}}};
    // Gray images as well as colour ones: the engine writes nothing on
    // these refusals, and neither does the colour conversion around it.
    for (int flags : {QZIE_DATA_GRAY8, QZIE_DATA_RGB24}) {
        const std::vector<unsigned char> image =
            flags == QZIE_DATA_GRAY8 ? grayScene(kHgh, kWid) : colourScene(kHgh, kWid);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", flags " << flags);
            // In place: a gray result is copied back from the output plane only on success, and a
            // colour image takes its gray change only then.
            std::vector<unsigned char> inPlace = image;
            EXPECT_EQ(QZIE_IEObjectEnhance(c.object, inPlace.data(), inPlace.data(), flags, kHgh,
                                           kWid, 0, 0, c.entry, QZIE_MODE_INDEX),
                      c.status);
            EXPECT_EQ(inPlace, image);

            // Apart: out is prefilled with 5 and must still hold only 5s.
            std::vector<unsigned char> apart(image.size(), 5);
            EXPECT_EQ(QZIE_IEObjectEnhance(c.object, image.data(), apart.data(), flags, kHgh, kWid,
                                           0, 0, c.entry, QZIE_MODE_INDEX),
                      c.status);
            EXPECT_EQ(apart, std::vector<unsigned char>(image.size(), 5));
        }
    }
    EXPECT_EQ(QZIE_IEObjectDestroy(&misnamedObject), 0);
}

TEST_F(QzieEnhance, AGrayImageFilteredInPlaceSurvivesAFailure) {
    // A two-band set that works on the image shrunk to half its size, built
    // in the output, and then fails on its low band's unknown filter name.
    QZ_StdPar std{};
    ASSERT_EQ(QZ_ReadParameters((kFilterDir + "/std.txt").c_str(), &std), 0);
    QZ_DBEnhPar twoBand{};
    twoBand.id = 4;
    twoBand.lowBand = std;
    // Only the low band's filter name is misspelt; the detail band keeps std.txt's set.
    std::strcpy(twoBand.lowBand.oriFilter, "orientl");
    twoBand.detailBand = std;
    twoBand.smoothSize = 2;
    twoBand.scale = 50;
    twoBand.gain = 1.0f;
    twoBand.globalScale = 50;
    IEObject* object = nullptr;
    ASSERT_EQ(QZIE_IEObjectCreate(&object), 0);
    // The set is added through the engine's own call, which this layer does not wrap.
    ASSERT_EQ(QZ_IEObjectAddParameter(object, twoBand.id, &twoBand), 0);

    const std::vector<unsigned char> image = grayScene(kHgh, kWid);
    std::vector<unsigned char> inPlace = image;
    EXPECT_EQ(QZIE_IEObjectEnhance(object, inPlace.data(), inPlace.data(), QZIE_DATA_GRAY8, kHgh,
                                   kWid, 0, 0, 0, QZIE_MODE_INDEX),
              27);
    // Whatever the engine wrote before failing went to the output plane, which is not copied back
    // on a failure.
    EXPECT_EQ(inPlace, image);
    EXPECT_EQ(QZIE_IEObjectDestroy(&object), 0);
}

TEST(QzieEmptyFile, EverySpeedOfAnEmptyFileCopies) {
    const vrk::test::PrivateDirectory scratch("qzie-empty");
    const std::filesystem::path file = scratch / "empty.txt";
    // A file with nothing but "ID: 0", which reads as 0 entries.
    std::ofstream(file) << "ID: 0\n";
    IEObject* object = nullptr;
    ASSERT_EQ(QZIE_IEObjectCreate(&object), 0);
    // -1, so the test sees that the read wrote the count.
    int count = -1;
    const short read = QZIE_IEObjectReadParameterFile(object, file.string().c_str(), &count);
    // Removed before the asserts, which return early on failure.
    std::filesystem::remove(file);
    ASSERT_EQ(read, 0);
    ASSERT_EQ(count, 0);
    const std::vector<unsigned char> in = grayScene(kHgh, kWid);
    // With no entries index 0 is the copy entry, and each speed tried, 0 and 101 included, gives a
    // copy.
    for (int speed : {0, 50, 101}) {
        std::vector<unsigned char> out(in.size(), 0);
        EXPECT_EQ(QZIE_IEObjectEnhance(object, in.data(), out.data(), QZIE_DATA_GRAY8, kHgh, kWid,
                                       0, 0, speed, QZIE_MODE_SPEED),
                  0);
        EXPECT_EQ(out, in) << speed;
    }
    EXPECT_EQ(QZIE_IEObjectDestroy(&object), 0);
    // A destroyed handle is refused with 34 on any later call, destroy included.
    EXPECT_EQ(QZIE_IEObjectDestroy(&object), 34);
}

}  // namespace
