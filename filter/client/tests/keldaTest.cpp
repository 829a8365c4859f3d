#include <dlfcn.h>
#include <gtest/gtest.h>
#include <kelda/kelda.h>
#include <qzie/QzieObjects.h>
#include <vrk_test/PrivateDirectory.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

// Enhancement objects alive in the entry layer, counted on their way between
// the filter client and the layer: the calls of the client reach these
// definitions, which forward to the layer's own.
int g_liveObjects = 0;

template <typename Function>
Function entryLayerFunction(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

extern "C" short QZIE_IEObjectCreate(IEObject** handle) {
    static const auto create = entryLayerFunction<short (*)(IEObject**)>("QZIE_IEObjectCreate");
    const short status = create(handle);
    g_liveObjects += status == 0 ? 1 : 0;
    return status;
}

extern "C" short QZIE_IEObjectDestroy(IEObject** handle) {
    static const auto destroy = entryLayerFunction<short (*)(IEObject**)>("QZIE_IEObjectDestroy");
    const short status = destroy(handle);
    g_liveObjects -= status == 0 ? 1 : 0;
    return status;
}

namespace {

const std::string kContainer = std::string(KELDA_EXAMPLES_FILTER_DIR) + "/container.txt";
constexpr int kWidth = 128;
constexpr int kHeight = 96;
// Entries of container.txt: Std, W, FastEnh; index 3 is the copy.
constexpr int kStdEntry = 0;
constexpr int kCopyEntry = 3;

std::vector<unsigned char> scene(int width, int height) {
    std::vector<unsigned char> image(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image[static_cast<std::size_t>(y) * width + x] =
                static_cast<unsigned char>(50 + ((x / 8 + y / 12) % 2) * 100 + (x * 5 + y) % 13);
        }
    }
    return image;
}

// A mask of the image's size marking its middle.
std::vector<unsigned char> middleMask(int width, int height) {
    std::vector<unsigned char> mask(static_cast<std::size_t>(width) * height, 0);
    for (int y = height / 4; y < 3 * height / 4; ++y) {
        for (int x = width / 4; x < 3 * width / 4; ++x) {
            mask[static_cast<std::size_t>(y) * width + x] = 1;
        }
    }
    return mask;
}

TEST(kelda, ApplyBeforeInitFails) {
    kelda filter;
    const std::vector<unsigned char> in = scene(kWidth, kHeight);
    std::vector<unsigned char> out(in.size(), 0);
    EXPECT_FALSE(filter.isInitialized());
    EXPECT_FALSE(filter.apply(in.data(), out.data(), kWidth, kHeight, kCopyEntry, true));
    EXPECT_EQ(out, std::vector<unsigned char>(in.size(), 0));
}

TEST(kelda, MissingFileLeavesAnObjectThatOnlyCopies) {
    kelda filter;
    EXPECT_FALSE(filter.init("/nonexistent/parameters.txt"));
    EXPECT_FALSE(filter.isInitialized());
    const std::vector<unsigned char> in = scene(kWidth, kHeight);
    std::vector<unsigned char> out(in.size(), 0);
    EXPECT_TRUE(filter.apply(in.data(), out.data(), kWidth, kHeight, 0, true));
    EXPECT_EQ(out, in);
    EXPECT_FALSE(filter.apply(in.data(), out.data(), kWidth, kHeight, 50, false));
    EXPECT_TRUE(filter.destroy());
}

// Each failure is one line on standard error naming the operation and why:
// the file and the entry layer's text for its status, or the missing object.
TEST(kelda, FailuresSayWhyInOneLine) {
    kelda filter;
    const std::vector<unsigned char> in = scene(kWidth, kHeight);
    std::vector<unsigned char> out(in.size(), 0);
    // The first bytes of a PNG image.
    const vrk::test::PrivateDirectory folder("kelda-failures");
    const std::string notText = (folder / "kelda-not-text.png").string();
    std::ofstream(notText, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    struct Case {
        std::function<bool()> call;
        std::string line;
    };
    const Case cases[] = {
        {[&] { return filter.apply(in.data(), out.data(), kWidth, kHeight, 0, true); },
         "kelda::apply(): no enhancement object: call init first\n"},
        {[&] { return filter.init("/nonexistent/parameters.txt"); },
         "kelda::init(): cannot read parameter file \"/nonexistent/parameters.txt\": Parameter "
         "file not found\n"},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(c.call());
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
    }
    // The object made by the failed init only copies; a speed needs a
    // parameter file with a speed table, and the entry layer says so.
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(filter.apply(in.data(), out.data(), kWidth, kHeight, 50, false));
    const std::string refused = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(refused.starts_with("kelda::apply(): the image could not be filtered: "))
        << refused;
    EXPECT_EQ(std::count(refused.begin(), refused.end(), '\n'), 1) << refused;
    // A file of another kind is named with what was expected, in one line
    // of the engine's and kelda's own, never echoed.
    ASSERT_TRUE(filter.destroy());
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(filter.init(notText.c_str()));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "QZ_IEObjectReadParameterFile(): \"" + notText +
                  "\" is not a parameter file: expected text with \"ID:\" lines, found binary "
                  "data\nkelda::init(): cannot read parameter file \"" +
                  notText + "\": Unrecognized parameter file\n");
    // A text file of another kind: its first line is shown, not the file.
    ASSERT_TRUE(filter.destroy());
    const std::string xml = std::string(KELDA_EXAMPLES_FILTER_DIR) + "/../settings/probes.xml";
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(filter.init(xml.c_str()));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "QZ_ReadParametersU() failed at block 0 of \"" + xml +
                  "\": expected the fields of a parameter set, found '<?xml version=\"1.0\" "
                  "encoding=\"UTF-8\"?>'\nkelda::init(): cannot read parameter file \"" +
                  xml + "\": Error in parameter file\n");
    EXPECT_TRUE(filter.destroy());
}

// The entry layer's reason for one refusal is not repeated under a later
// refusal it has nothing to say about.
TEST(kelda, AFailureIsNotExplainedByAnEarlierOne) {
    kelda filter;
    ASSERT_TRUE(filter.init(kContainer.c_str()));
    const std::vector<unsigned char> in = scene(kWidth, kHeight);
    std::vector<unsigned char> out(in.size(), 0);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(filter.apply(in.data(), out.data(), kWidth, kHeight, 50, false));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "kelda::apply(): the image could not be filtered: Unrecognized parameter file. Can't "
              "use speed parameter for current parameter file.\n");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(filter.apply(in.data(), out.data(), kWidth, kHeight, kCopyEntry + 1, true));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "kelda::apply(): the image could not be filtered: Out of range\n");
    EXPECT_TRUE(filter.destroy());
}

TEST(kelda, EnhancesByIndexAndInPlace) {
    kelda filter;
    ASSERT_TRUE(filter.init(kContainer.c_str()));
    EXPECT_TRUE(filter.isInitialized());
    const std::vector<unsigned char> in = scene(kWidth, kHeight);
    std::vector<unsigned char> out(in.size(), 0);
    ASSERT_TRUE(filter.apply(in.data(), out.data(), kWidth, kHeight, kStdEntry, true));
    EXPECT_NE(out, in);
    std::vector<unsigned char> inPlace = in;
    ASSERT_TRUE(filter.apply(inPlace.data(), inPlace.data(), kWidth, kHeight, kStdEntry, true));
    EXPECT_EQ(inPlace, out);
    std::vector<unsigned char> copy(in.size(), 0);
    EXPECT_TRUE(filter.apply(in.data(), copy.data(), kWidth, kHeight, kCopyEntry, true));
    EXPECT_EQ(copy, in);
    EXPECT_FALSE(filter.apply(in.data(), copy.data(), kWidth, kHeight, kCopyEntry + 1, true));
    EXPECT_TRUE(filter.destroy());
}

TEST(kelda, MissingImagesAreRefused) {
    kelda filter;
    ASSERT_TRUE(filter.init(kContainer.c_str()));
    const std::vector<unsigned char> in = scene(kWidth, kHeight);
    std::vector<unsigned char> out(in.size(), 0);
    for (int entry : {kStdEntry, kCopyEntry}) {
        EXPECT_FALSE(filter.apply(nullptr, out.data(), kWidth, kHeight, entry, true)) << entry;
        EXPECT_FALSE(filter.apply(in.data(), nullptr, kWidth, kHeight, entry, true)) << entry;
    }
    EXPECT_EQ(out, std::vector<unsigned char>(in.size(), 0));
    EXPECT_TRUE(filter.destroy());
}

TEST(kelda, ImageSizesOutsideTheEnginesRangeAreRefused) {
    kelda filter;
    ASSERT_TRUE(filter.init(kContainer.c_str()));
    const std::vector<unsigned char> in(64, 9);
    std::vector<unsigned char> out(in.size(), 0);
    EXPECT_FALSE(filter.apply(in.data(), out.data(), 0, 8, kCopyEntry, true));
    EXPECT_FALSE(filter.apply(in.data(), out.data(), 8, -8, kCopyEntry, true));
    EXPECT_FALSE(filter.apply(in.data(), out.data(), 65536 + 8, 1, kCopyEntry, true));
    EXPECT_EQ(out, std::vector<unsigned char>(in.size(), 0));
    EXPECT_TRUE(filter.destroy());
}

TEST(kelda, Masks) {
    kelda filter;
    const std::vector<unsigned char> mask = middleMask(kWidth, kHeight);
    EXPECT_FALSE(filter.setMask(mask.data(), kWidth, kHeight));
    EXPECT_FALSE(filter.isMasked());
    ASSERT_TRUE(filter.init(kContainer.c_str()));
    EXPECT_FALSE(filter.removeMask());

    EXPECT_FALSE(filter.setMask(mask.data(), 0, kHeight));
    EXPECT_FALSE(filter.setMask(mask.data(), kWidth, 32768));
    EXPECT_FALSE(filter.isMasked());

    EXPECT_TRUE(filter.setMask(mask.data(), kWidth, kHeight));
    EXPECT_TRUE(filter.isMasked());
    EXPECT_TRUE(filter.setMask(mask.data(), kWidth, kHeight));
    EXPECT_TRUE(filter.isMasked());

    // Outside the mask the image stays as it was; inside, further from the
    // box's edge than the filters reach, it is the mask's box enhanced on
    // its own.
    const std::vector<unsigned char> in = scene(kWidth, kHeight);
    std::vector<unsigned char> out(in.size(), 0);
    ASSERT_TRUE(filter.apply(in.data(), out.data(), kWidth, kHeight, kStdEntry, true));
    EXPECT_NE(out, in);

    EXPECT_TRUE(filter.removeMask());
    const int top = kHeight / 4;
    const int left = kWidth / 4;
    const int boxHeight = kHeight / 2;
    const int boxWidth = kWidth / 2;
    std::vector<unsigned char> box(static_cast<std::size_t>(boxWidth) * boxHeight);
    for (int y = 0; y < boxHeight; ++y) {
        for (int x = 0; x < boxWidth; ++x) {
            box[static_cast<std::size_t>(y) * boxWidth + x] =
                in[static_cast<std::size_t>(top + y) * kWidth + left + x];
        }
    }
    std::vector<unsigned char> boxOut(box.size(), 0);
    ASSERT_TRUE(filter.apply(box.data(), boxOut.data(), boxWidth, boxHeight, kStdEntry, true));
    constexpr int kEdge = 16;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * kWidth + x;
            const int by = y - top;
            const int bx = x - left;
            if (mask[i] == 0) {
                ASSERT_EQ(out[i], in[i]) << y << "," << x;
            } else if (by >= kEdge && by < boxHeight - kEdge && bx >= kEdge &&
                       bx < boxWidth - kEdge) {
                ASSERT_EQ(out[i], boxOut[static_cast<std::size_t>(by) * boxWidth + bx])
                    << y << "," << x;
            }
        }
    }

    EXPECT_FALSE(filter.isMasked());
    EXPECT_FALSE(filter.removeMask());

    // A null mask sets none, and says so: no mask is claimed that would not
    // apply.
    ASSERT_TRUE(filter.setMask(mask.data(), kWidth, kHeight));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(filter.setMask(nullptr, kWidth, kHeight));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "kelda::setMask(): cannot set the region mask: Invalid buffer\n");
    EXPECT_FALSE(filter.isMasked());
    EXPECT_TRUE(filter.destroy());
}

TEST(kelda, AMaskGoesWithItsObject) {
    kelda filter;
    const std::vector<unsigned char> mask = middleMask(kWidth, kHeight);
    const std::vector<unsigned char> in = scene(kWidth, kHeight);
    ASSERT_TRUE(filter.init(kContainer.c_str()));
    std::vector<unsigned char> whole(in.size(), 0);
    ASSERT_TRUE(filter.apply(in.data(), whole.data(), kWidth, kHeight, kStdEntry, true));
    ASSERT_TRUE(filter.setMask(mask.data(), kWidth, kHeight));
    ASSERT_TRUE(filter.destroy());
    EXPECT_FALSE(filter.isMasked());
    EXPECT_FALSE(filter.removeMask());

    // The new object has no mask: the whole image is enhanced, as said.
    ASSERT_TRUE(filter.init(kContainer.c_str()));
    EXPECT_FALSE(filter.isMasked());
    std::vector<unsigned char> out(in.size(), 0);
    ASSERT_TRUE(filter.apply(in.data(), out.data(), kWidth, kHeight, kStdEntry, true));
    EXPECT_EQ(out, whole);
    EXPECT_TRUE(filter.setMask(mask.data(), kWidth, kHeight));
    EXPECT_TRUE(filter.isMasked());
    EXPECT_TRUE(filter.removeMask());
    EXPECT_TRUE(filter.destroy());
}

TEST(kelda, MaskOfAnotherSizeThanTheImage) {
    kelda filter;
    ASSERT_TRUE(filter.init(kContainer.c_str()));
    // A mask larger than the image, whose region lies partly outside it.
    const std::vector<unsigned char> mask = middleMask(2 * kWidth, 2 * kHeight);
    ASSERT_TRUE(filter.setMask(mask.data(), 2 * kWidth, 2 * kHeight));
    const std::vector<unsigned char> in = scene(kWidth, kHeight);
    std::vector<unsigned char> out(in.size(), 0);
    // The mask's region would be cut from outside the image: refused, and
    // out is left as it was (the sanitizer build holds that nothing outside
    // the two images is touched).
    EXPECT_FALSE(filter.apply(in.data(), out.data(), kWidth, kHeight, kStdEntry, true));
    EXPECT_EQ(out, std::vector<unsigned char>(in.size(), 0));
    // The copy entry reads no region: it copies.
    EXPECT_TRUE(filter.apply(in.data(), out.data(), kWidth, kHeight, kCopyEntry, true));
    EXPECT_EQ(out, in);
    EXPECT_TRUE(filter.destroy());
}

// A program that loads parameter files again and again keeps one object.
TEST(kelda, InitAgainReleasesTheEarlierObject) {
    const int before = g_liveObjects;
    {
        kelda filter;
        for (const char* path : {kContainer.c_str(), "/nonexistent/parameters.txt",
                                 kContainer.c_str(), kContainer.c_str()}) {
            filter.init(path);
            EXPECT_EQ(g_liveObjects, before + 1) << path;
        }
        const std::vector<unsigned char> in = scene(kWidth, kHeight);
        std::vector<unsigned char> out(in.size(), 0);
        EXPECT_TRUE(filter.apply(in.data(), out.data(), kWidth, kHeight, kStdEntry, true));
        EXPECT_TRUE(filter.destroy());
        EXPECT_EQ(g_liveObjects, before);
        EXPECT_TRUE(filter.init(kContainer.c_str()));
    }
    EXPECT_EQ(g_liveObjects, before);
}

TEST(kelda, DestroyTwice) {
    kelda filter;
    ASSERT_TRUE(filter.init(kContainer.c_str()));
    EXPECT_TRUE(filter.destroy());
    EXPECT_FALSE(filter.isInitialized());
    EXPECT_FALSE(filter.destroy());
    const std::vector<unsigned char> in = scene(kWidth, kHeight);
    std::vector<unsigned char> out(in.size(), 0);
    EXPECT_FALSE(filter.apply(in.data(), out.data(), kWidth, kHeight, kCopyEntry, true));
}

TEST(kelda, ObjectsShareTheNewestFilter) {
    kelda first;
    ASSERT_TRUE(first.init(kContainer.c_str()));
    // The second replaces (and releases) the first one's filter.
    kelda second;
    EXPECT_FALSE(first.isInitialized());
    ASSERT_TRUE(second.init(kContainer.c_str()));
    EXPECT_TRUE(first.isInitialized());
    const std::vector<unsigned char> in = scene(kWidth, kHeight);
    std::vector<unsigned char> out(in.size(), 0);
    EXPECT_TRUE(first.apply(in.data(), out.data(), kWidth, kHeight, kCopyEntry, true));
    EXPECT_EQ(out, in);

    {
        kelda gone(second);
        gone = first;
    }
    // The copy's destruction took the shared filter with it.
    EXPECT_FALSE(first.isInitialized());
    EXPECT_FALSE(second.init(kContainer.c_str()));
    EXPECT_FALSE(first.apply(in.data(), out.data(), kWidth, kHeight, kCopyEntry, true));
    EXPECT_FALSE(first.destroy());
    EXPECT_FALSE(first.removeMask());
    EXPECT_FALSE(first.isMasked());
    EXPECT_TRUE(kelda::isAvailable());

    kelda third;
    EXPECT_TRUE(first.init(kContainer.c_str()));
    EXPECT_TRUE(third.isInitialized());
    EXPECT_TRUE(first.destroy());
}

TEST(tuv, CopiesShareOneEnhancementObject) {
    tuv filter;
    EXPECT_FALSE(filter.isValid());
    ASSERT_TRUE(filter.init(kContainer.c_str()));
    tuv copy(filter);
    EXPECT_TRUE(copy.isValid());
    EXPECT_TRUE(copy.isInitialized());
    EXPECT_TRUE(copy.destroy());
    EXPECT_FALSE(copy.isValid());
    // The object is gone for the original too.
    EXPECT_FALSE(filter.destroy());
    const std::vector<unsigned char> in = scene(kWidth, kHeight);
    std::vector<unsigned char> out(in.size(), 0);
    EXPECT_FALSE(filter.filter(in.data(), out.data(), kWidth, kHeight, kCopyEntry, true));
}

TEST(tuv, InitAgainStartsWithoutAMaskAndReleasesTheEarlierObject) {
    tuv filter;
    ASSERT_TRUE(filter.init(kContainer.c_str()));
    const std::vector<unsigned char> mask = middleMask(kWidth, kHeight);
    ASSERT_TRUE(filter.applyMask(mask.data(), kWidth, kHeight));
    // The second init releases the first object, which a copy still names.
    tuv first(filter);
    ASSERT_TRUE(filter.init(kContainer.c_str()));
    EXPECT_FALSE(filter.hasMask());
    const std::vector<unsigned char> in = scene(kWidth, kHeight);
    std::vector<unsigned char> out(in.size(), 0);
    EXPECT_FALSE(first.filter(in.data(), out.data(), kWidth, kHeight, kCopyEntry, true));
    EXPECT_FALSE(first.destroy());
    EXPECT_TRUE(filter.filter(in.data(), out.data(), kWidth, kHeight, kCopyEntry, true));
    EXPECT_TRUE(filter.destroy());
}

TEST(tuv, IsAvailable) {
    EXPECT_TRUE(tuv::isAvailable());
}

}  // namespace
