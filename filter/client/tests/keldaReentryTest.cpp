// The filter client's apply, and a tuv's filter, with each of the engine's
// callbacks calling back into the client: calls that would filter again, or
// change or release the filter being used, are refused with a line saying
// why; a kelda made or destroyed there replaces or removes the shared filter
// for what follows, while the apply in progress ends on its own. The running
// call answers true with the image a plain run gives, or (stopped, or failing
// in a tile, so that its error trace is called) false with the output as it
// was. The error trace of a failing tile comes on that tile's worker thread,
// while the apply's thread waits for the worker: a call from there must not
// wait for the apply either.
#include <gtest/gtest.h>
#include <kelda/kelda.h>
#include <qzrestore/qzrestore.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CallbackHooks.h"
#include "OutputTestImages.h"

namespace {

using kelda_test::patternImage;
using vrk::qz::testing::Hook;

// Small images keep the rows cheap under the sanitizers.
constexpr int kSide = 32;
constexpr std::size_t kPixels = static_cast<std::size_t>(kSide) * kSide;
const std::string kContainer = std::string(KELDA_EXAMPLES_FILTER_DIR) + "/container.txt";
constexpr const char* kFastEnhIdentity = KELDA_EXAMPLES_FILTER_DIR "/fastenh_identity.txt";
constexpr const char* kStatus36Text = "Specified combination of Enhance algorithms not usable";

std::vector<unsigned char> source() {
    std::vector<unsigned char> image(kPixels);
    for (std::size_t i = 0; i < kPixels; ++i) {
        image[i] = static_cast<unsigned char>(30 + (i % kSide) * 2 + ((i / kSide / 8) % 2) * 70);
    }
    return image;
}

std::vector<unsigned char> regionMask() {
    std::vector<unsigned char> mask(kPixels, 0);
    for (int r = 4; r < 20; ++r) {
        std::memset(mask.data() + r * kSide + 2, 1, 20);
    }
    return mask;
}

// The keldas and the tuv of one row: the running call is made through
// first (or filter), second is the kelda made last, which the shared filter
// belongs to.
struct Scene {
    std::unique_ptr<kelda> first;
    std::unique_ptr<kelda> second;
    std::unique_ptr<kelda> made;
    tuv filter;
    std::vector<unsigned char> in = source();
    std::vector<unsigned char> scratch = patternImage();
    std::vector<unsigned char> mask = regionMask();
};

// One call from the callback, what it answers, the line it writes and what
// holds once the running call has returned.
struct Inner {
    const char* name;
    std::function<bool(Scene&)> call;
    bool answer;
    const char* line;
    std::function<void(Scene&)> after;
};

void filtersAsBefore(Scene& s) {
    EXPECT_TRUE(s.first->isInitialized());
    EXPECT_TRUE(s.first->isMasked());
}

void tuvAsBefore(Scene& s) {
    EXPECT_TRUE(s.filter.isInitialized());
    EXPECT_TRUE(s.filter.hasMask());
}

const std::vector<Inner>& keldaCalls() {
    static const std::vector<Inner> calls = {
        {"apply",
         [](Scene& s) {
             return s.first->apply(s.in.data(), s.scratch.data(), kSide, kSide, 0, true);
         },
         false, "kelda::apply(): refused: called from a callback of the enhancement engine",
         filtersAsBefore},
        {"init", [](Scene& s) { return s.first->init(kContainer.c_str()); }, false,
         "kelda::init(): the enhancement object is in use by a running apply", filtersAsBefore},
        {"destroy", [](Scene& s) { return s.first->destroy(); }, false,
         "kelda::destroy(): the enhancement object is in use by a running apply", filtersAsBefore},
        {"setMask", [](Scene& s) { return s.first->setMask(s.mask.data(), kSide, kSide); }, false,
         "kelda::setMask(): the enhancement object is in use by a running apply", filtersAsBefore},
        {"removeMask", [](Scene& s) { return s.first->removeMask(); }, false,
         "kelda::removeMask(): the enhancement object is in use by a running apply",
         filtersAsBefore},
        {"isAvailable", [](Scene&) { return kelda::isAvailable(); }, true, "", filtersAsBefore},
        {"construct a kelda",
         [](Scene& s) {
             s.made = std::make_unique<kelda>();
             return true;
         },
         true, "", [](Scene& s) { EXPECT_FALSE(s.first->isInitialized()) << "a new filter"; }},
        {"delete the kelda made last",
         [](Scene& s) {
             s.second.reset();
             return true;
         },
         true, "",
         [](Scene& s) {
             EXPECT_FALSE(s.first->apply(s.in.data(), s.scratch.data(), kSide, kSide, 0, true))
                 << "no filter";
         }},
    };
    return calls;
}

const std::vector<Inner>& tuvCalls() {
    static const std::vector<Inner> calls = {
        {"filter",
         [](Scene& s) {
             return s.filter.filter(s.in.data(), s.scratch.data(), kSide, kSide, 0, true);
         },
         false, "kelda::apply(): refused: called from a callback of the enhancement engine",
         tuvAsBefore},
        {"init", [](Scene& s) { return s.filter.init(kContainer.c_str()); }, false,
         "kelda::init(): the enhancement object is in use by a running apply", tuvAsBefore},
        {"destroy", [](Scene& s) { return s.filter.destroy(); }, false,
         "kelda::destroy(): the enhancement object is in use by a running apply", tuvAsBefore},
        {"applyMask", [](Scene& s) { return s.filter.applyMask(s.mask.data(), kSide, kSide); },
         false, "kelda::setMask(): the enhancement object is in use by a running apply",
         tuvAsBefore},
        {"removeMask", [](Scene& s) { return s.filter.removeMask(); }, false,
         "kelda::removeMask(): the enhancement object is in use by a running apply", tuvAsBefore},
    };
    return calls;
}

// Runs each inner call from each callback of the running call.
void expectRowsHold(const std::vector<Inner>& calls, bool throughKelda) {
    std::vector<unsigned char> plain = patternImage();
    {
        tuv alone;
        ASSERT_TRUE(alone.init(kContainer.c_str()));
        ASSERT_TRUE(alone.applyMask(regionMask().data(), kSide, kSide));
        ASSERT_TRUE(alone.filter(source().data(), plain.data(), kSide, kSide, 0, true));
        ASSERT_NE(plain, patternImage());
        EXPECT_TRUE(alone.destroy());
    }
    const std::string failing =
        vrk::qz::testing::failingInATile(kFastEnhIdentity, "kelda_failing_in_a_tile.txt");
    for (const Inner& inner : calls) {
        for (const Hook hook : {Hook::Progress, Hook::Format, Hook::Trace, Hook::WorkerTrace}) {
            SCOPED_TRACE(std::string(inner.name) + ", " + vrk::qz::testing::hookName(hook));
            Scene s;
            s.first = std::make_unique<kelda>();
            s.second = std::make_unique<kelda>();
            tuv& used = s.filter;
            const auto run = [&](std::vector<unsigned char>& out) {
                return throughKelda ? s.first->apply(s.in.data(), out.data(), kSide, kSide, 0, true)
                                    : used.filter(s.in.data(), out.data(), kSide, kSide, 0, true);
            };
            const std::string& file = hook == Hook::WorkerTrace ? failing : kContainer;
            if (throughKelda) {
                ASSERT_TRUE(s.first->init(file.c_str()));
                ASSERT_TRUE(s.first->setMask(s.mask.data(), kSide, kSide));
            } else {
                ASSERT_TRUE(used.init(file.c_str()));
                ASSERT_TRUE(used.applyMask(s.mask.data(), kSide, kSide));
            }

            bool answer = false;
            std::vector<unsigned char> out = patternImage();
            bool enhanced = false;
            std::string lines;
            {
                const vrk::qz::testing::ReentryHooks hooks(hook, [&] { answer = inner.call(s); });
                testing::internal::CaptureStderr();
                enhanced = run(out);
                lines = testing::internal::GetCapturedStderr();
                ASSERT_TRUE(hooks.fired());
                EXPECT_EQ(hooks.firedOnAnotherThread(), hook == Hook::WorkerTrace);
            }
            EXPECT_EQ(answer, inner.answer);
            EXPECT_NE(lines.find(inner.line), std::string::npos) << lines;
            // A refusal names its own cause, not the text of the status the
            // engine refuses with.
            EXPECT_EQ(lines.find(kStatus36Text), std::string::npos) << lines;
            if (hook == Hook::Trace || hook == Hook::WorkerTrace) {
                EXPECT_FALSE(enhanced);
                EXPECT_EQ(out, patternImage());
            } else {
                EXPECT_TRUE(enhanced);
                EXPECT_EQ(out, plain);
            }
            inner.after(s);
            if (!throughKelda) {
                EXPECT_TRUE(used.destroy());
            }
        }
    }
}

TEST(keldaReentry, CallsFromTheCallbacksOfApply) {
    expectRowsHold(keldaCalls(), true);
}

TEST(keldaReentry, CallsFromTheCallbacksOfATuvsFilter) {
    expectRowsHold(tuvCalls(), false);
}

}  // namespace
