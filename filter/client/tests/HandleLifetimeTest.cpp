// A filter whose enhancement object is gone refuses, with one line, every
// call made through it: a tuv copy of a released object reaches none of the
// objects made after it, and a kelda whose shared filter went with another
// kelda touches no image.
#include <gtest/gtest.h>
#include <kelda/kelda.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace {

const std::string kContainer = std::string(KELDA_EXAMPLES_FILTER_DIR) + "/container.txt";
constexpr int kWidth = 48;
constexpr int kHeight = 32;
// Entry 0 of container.txt is its Std set.
constexpr int kStdEntry = 0;
// New filters made after the release; the allocator gives a freed block
// back at once, so the first of them takes the old object's place.
constexpr std::size_t kNewFilters = 4;

std::vector<unsigned char> scene() {
    std::vector<unsigned char> image(static_cast<std::size_t>(kWidth) * kHeight);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<unsigned char>(40 + (i * 37) % 170);
    }
    return image;
}

struct Call {
    const char* name;
    std::function<bool()> call;
    // The start of the one line the refusal writes.
    std::string line;
};

// Each call answers false with one line starting as given and leaves out as
// it was.
void expectRefused(const std::vector<Call>& calls, const std::vector<unsigned char>& out) {
    const std::vector<unsigned char> kept = out;
    for (const Call& c : calls) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(c.call());
        const std::string written = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(written.starts_with(c.line)) << written;
        EXPECT_EQ(written.find('\n'), written.size() - 1) << written;
        EXPECT_EQ(out, kept);
    }
}

// The original releases the object the copy shares by its destroy, or by
// an init that makes it a new one.
class HandleLifetimeOfACopy : public ::testing::TestWithParam<bool> {};

TEST_P(HandleLifetimeOfACopy, ATuvCopyOfAReleasedObjectReachesNoNewerFilter) {
    const bool releasedByInit = GetParam();
    const std::vector<unsigned char> in = scene();
    std::vector<unsigned char> expected(in.size(), 0);
    tuv original;
    ASSERT_TRUE(original.init(kContainer.c_str()));
    ASSERT_TRUE(original.filter(in.data(), expected.data(), kWidth, kHeight, kStdEntry, true));
    tuv copy(original);
    ASSERT_TRUE(releasedByInit ? original.init(kContainer.c_str()) : original.destroy());
    std::vector<tuv> fresh(kNewFilters);
    for (tuv& filter : fresh) {
        ASSERT_TRUE(filter.init(kContainer.c_str()));
    }

    std::vector<unsigned char> out(in.size(), 5);
    const std::vector<unsigned char> mask(in.size(), 1);
    expectRefused(
        {
            {"filter",
             [&] { return copy.filter(in.data(), out.data(), kWidth, kHeight, kStdEntry, true); },
             "kelda::apply(): the image could not be filtered: Bad handle"},
            {"applyMask", [&] { return copy.applyMask(mask.data(), kWidth, kHeight); },
             "kelda::setMask(): cannot set the region mask: Bad handle"},
            {"destroy", [&] { return copy.destroy(); },
             "kelda::destroy(): no enhancement object to release: Bad handle"},
        },
        out);
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        SCOPED_TRACE(i);
        std::vector<unsigned char> filtered(in.size(), 0);
        EXPECT_FALSE(fresh[i].hasMask());
        EXPECT_TRUE(fresh[i].filter(in.data(), filtered.data(), kWidth, kHeight, kStdEntry, true));
        EXPECT_EQ(filtered, expected);
        EXPECT_TRUE(fresh[i].destroy());
    }
    if (releasedByInit) {
        EXPECT_TRUE(original.destroy());
    }
}

INSTANTIATE_TEST_SUITE_P(ReleasedBy, HandleLifetimeOfACopy, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Init") : std::string("Destroy");
                         });

TEST(HandleLifetime, AKeldaWhoseSharedFilterWentWithAnotherRefusesWithALine) {
    const std::vector<unsigned char> in = scene();
    std::vector<unsigned char> out(in.size(), 5);
    const std::vector<unsigned char> mask(in.size(), 1);
    kelda filter;
    ASSERT_TRUE(filter.init(kContainer.c_str()));
    { const kelda copy(filter); }
    const std::string gone = ": no filter: the kelda that made it was destroyed";
    expectRefused(
        {
            {"apply",
             [&] { return filter.apply(in.data(), out.data(), kWidth, kHeight, kStdEntry, true); },
             "kelda::apply()" + gone},
            {"init", [&] { return filter.init(kContainer.c_str()); }, "kelda::init()" + gone},
            {"setMask", [&] { return filter.setMask(mask.data(), kWidth, kHeight); },
             "kelda::setMask()" + gone},
            {"removeMask", [&] { return filter.removeMask(); }, "kelda::removeMask()" + gone},
            {"destroy", [&] { return filter.destroy(); }, "kelda::destroy()" + gone},
        },
        out);
}

}  // namespace
