// Every way the entry layer and the filter client refuse to filter an image:
// the caller's output holds what it held before, whether it is an image of
// its own or the input itself.
#include <gtest/gtest.h>
#include <kelda/kelda.h>
#include <qzie/QzieObjects.h>
#include <vrk_test/PrivateDirectory.h>

#include <cstddef>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "OutputTestImages.h"

namespace {

using kelda_test::kBytes;
using kelda_test::kSide;
using kelda_test::patternImage;

// The directory whose std.txt each test copies and alters; the library's example filters live
// there.
const std::string kFilterDir = KELDA_EXAMPLES_FILTER_DIR;

// One refusing call: it reads in and writes out, which may be the same.
struct RefusedCall {
    // Shown in the trace of any failing expectation, so a failure names the case it came from.
    std::string name;
    // Answers true when the call was refused, so each call is adapted to this form whatever its
    // own return convention.
    std::function<bool(const unsigned char* in, unsigned char* out)> refused;
};

// Values stay in 40..199: for example i = 65 gives 40 + 1 + 1 = 42, and the largest is 40 + 63 +
// 96, so no byte wraps and the image differs from patternImage().
std::vector<unsigned char> sourceImage() {
    std::vector<unsigned char> image(kBytes);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<unsigned char>(40 + (i % kSide) + (i / kSide) % 97);
    }
    return image;
}

// Runs each call twice: once writing into a separate buffer holding the pattern, and once in place
// with the source as its own output, where any partial write would change the input.
void expectOutputsKept(const std::vector<RefusedCall>& calls) {
    const std::vector<unsigned char> source = sourceImage();
    for (const RefusedCall& c : calls) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> output = patternImage();
        EXPECT_TRUE(c.refused(source.data(), output.data())) << "out of place";
        EXPECT_EQ(output, patternImage()) << "out of place";
        std::vector<unsigned char> image = source;
        EXPECT_TRUE(c.refused(image.data(), image.data())) << "in place";
        EXPECT_EQ(image, source) << "in place";
    }
}

// A parameter file whose one Std set names an enhancement filter that does
// not exist: it is read, and refused when it is run.
class RefusedCallOutputTest : public ::testing::Test {
  protected:
    // Swaps the std set's enh2 line for one naming a filter that does not exist. The file still
    // reads with one set, so the refusal comes only when the set is run.
    void SetUp() override {
        std::ifstream in(kFilterDir + "/std.txt");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t at = text.find("\nenh2\n");
        // Also stops the fixture when std.txt could not be opened, since the text is then empty.
        ASSERT_NE(at, std::string::npos);
        // Six characters is exactly the length of "\nenh2\n"; the newlines on both sides make it
        // match a whole line only.
        text.replace(at, 6, "\nnosuch\n");
        // The temporary stream is flushed and closed at the end of this statement, before any test
        // reads the file.
        std::ofstream(m_refused) << text;
    }

    vrk::test::PrivateDirectory m_directory{"refused-call"};
    // Declared after m_directory, so the directory already exists when this path is built from it.
    const std::string m_refused = (m_directory / "refused.txt").string();
};

TEST_F(RefusedCallOutputTest, EntryLayerKeepsTheOutput) {
    IEObject* object = nullptr;
    ASSERT_EQ(QZIE_IEObjectCreate(&object), 0);
    int count = 0;
    ASSERT_EQ(QZIE_IEObjectReadParameterFile(object, m_refused.c_str(), &count), 0);
    ASSERT_EQ(count, 1);
    // Twice the image's height, so an image of kSide rows does not match it.
    const std::vector<unsigned char> mask(static_cast<std::size_t>(kSide) * kSide * 2, 1);
    // Passes hgh as the row count and kSide as the width, so each case changes only flags, rows,
    // index and mode.
    const auto enhance = [&](int flags, int hgh, int index, int mode) {
        return [=](const unsigned char* in, unsigned char* out) {
            return QZIE_IEObjectEnhance(object, in, out, flags, hgh, kSide, 0, 0, index, mode) != 0;
        };
    };
    const std::vector<RefusedCall> calls = {
        {"refused entry", enhance(QZIE_DATA_GRAY8, kSide, 0, QZIE_MODE_INDEX)},
        {"refused entry, colour", enhance(QZIE_DATA_RGB24, kSide, 0, QZIE_MODE_INDEX)},
        {"index past the copy entry", enhance(QZIE_DATA_GRAY8, kSide, 2, QZIE_MODE_INDEX)},
        {"speed without a speed table", enhance(QZIE_DATA_GRAY8, kSide, 50, QZIE_MODE_SPEED)},
        {"unknown data type", enhance(5, kSide, 1, QZIE_MODE_INDEX)},
        {"unknown flag, colour", enhance(QZIE_DATA_RGB24 | 0x10, kSide, 1, QZIE_MODE_INDEX)},
        {"no rows", enhance(QZIE_DATA_GRAY8, 0, 1, QZIE_MODE_INDEX)},
        {"null object",
         [](const unsigned char* in, unsigned char* out) {
             return QZIE_IEObjectEnhance(nullptr, in, out, QZIE_DATA_GRAY8, kSide, kSide, 0, 0, 1,
                                         QZIE_MODE_INDEX) != 0;
         }},
        {"image not of the mask's size",
         [&](const unsigned char* in, unsigned char* out) {
             // The mask is made and removed inside each run, so this happens twice per case and no
             // other case runs masked.
             EXPECT_EQ(QZIE_IEObjectCreateMask(object, mask.data(), 2 * kSide, kSide), 0);
             const short status = QZIE_IEObjectEnhance(object, in, out, QZIE_DATA_GRAY8, kSide,
                                                       kSide, 0, 0, 0, QZIE_MODE_INDEX);
             QZIE_IEObjectDestroyMask(object);
             return status != 0;
         }},
    };
    expectOutputsKept(calls);
    // Released only after every case, because each closure holds this pointer.
    EXPECT_EQ(QZIE_IEObjectDestroy(&object), 0);
}

TEST_F(RefusedCallOutputTest, FilterClientKeepsTheOutput) {
    kelda client;
    ASSERT_TRUE(client.init(m_refused.c_str()));
    const std::vector<unsigned char> mask(static_cast<std::size_t>(kSide) * kSide * 2, 1);
    // The client is captured by reference. A kelda copy's destructor resets the process's shared
    // filter, so a captured copy would leave the client with no filter.
    const auto apply = [&](int height, int index, bool useIndex) {
        return [=, &client](const unsigned char* in, unsigned char* out) {
            return !client.apply(in, out, kSide, height, index, useIndex);
        };
    };
    // There are no colour or data-type cases: tuv::filter always passes gray8 data.
    const std::vector<RefusedCall> calls = {
        {"refused entry", apply(kSide, 0, true)},
        {"index past the copy entry", apply(kSide, 2, true)},
        {"speed without a speed table", apply(kSide, 50, false)},
        {"no rows", apply(0, 1, true)},
        {"image not of the mask's size",
         [&](const unsigned char* in, unsigned char* out) {
             // The mask is twice the image's height, as in the entry layer's case.
             EXPECT_TRUE(client.setMask(mask.data(), kSide, 2 * kSide));
             const bool applied = client.apply(in, out, kSide, kSide, 0, true);
             // Removed before returning, so later cases and the in-place run start without a mask.
             client.removeMask();
             return !applied;
         }},
    };
    expectOutputsKept(calls);
}

}  // namespace
