// The engine's callbacks are process-wide: a hook written for the client's
// applies is called as well by the engine's own operations that any thread
// runs directly, and the error trace comes from operations that are no run
// at all. A call into the client from any of them neither waits for an
// apply that waits for that operation, nor runs beside another call's work
// in the entry layer, and an apply made there is refused with a line that
// says so.
#include <gtest/gtest.h>
#include <kelda/kelda.h>
#include <qzrestore/qzrestore.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CallbackHooks.h"
#include "Watchdog.h"

namespace {

using vrk::qz::testing::Hook;
using vrk::qz::testing::ReentryHooks;

constexpr int kSide = 40;
constexpr std::size_t kPixels = static_cast<std::size_t>(kSide) * kSide;
const std::string kContainer = std::string(KELDA_EXAMPLES_FILTER_DIR) + "/container.txt";
const std::string kStd = std::string(KELDA_EXAMPLES_FILTER_DIR) + "/std.txt";
constexpr const char* kStatus36Text = "Specified combination of Enhance algorithms not usable";
constexpr const char* kRefusedApply =
    "kelda::apply(): refused: called from a callback of the enhancement engine\n";

std::vector<unsigned char> scene() {
    std::vector<unsigned char> image(kPixels);
    for (std::size_t i = 0; i < kPixels; ++i) {
        image[i] = static_cast<unsigned char>(35 + (i % kSide) * 3 + ((i / kSide / 6) % 2) * 80);
    }
    return image;
}

QZ_StdPar stdSet() {
    QZ_StdPar set{};
    EXPECT_EQ(QZ_ReadParameters(kStd.c_str(), &set), 0);
    return set;
}

// The kelda that the hooks below call; set by each test for its length.
kelda* g_called = nullptr;

int32_t askIsInitialized(int32_t, int32_t) {
    g_called->isInitialized();
    return 0;
}

// One thread restores with the engine directly, its progress callback
// asking the client a question; one reads the parameter file again and
// again; one applies. The apply waits in the engine for the direct restore,
// whose callback's question must not wait for the apply.
TEST(keldaEngineCallbacks, QuestionsFromADirectRunsProgressWaitForNoApply) {
    constexpr int kRounds = 40;
    kelda filter;
    ASSERT_TRUE(filter.init(kContainer.c_str()));
    const std::vector<unsigned char> in = scene();
    std::vector<unsigned char> serial(kPixels);
    ASSERT_TRUE(filter.apply(in.data(), serial.data(), kSide, kSide, 0, true));
    const QZ_StdPar set = stdSet();
    std::vector<unsigned char> restored(kPixels);
    ASSERT_EQ(QZ_ImageRestore2(in.data(), restored.data(), 0, &set, kSide, kSide, 0, 0), 0);

    g_called = &filter;
    QZ_SetupProgressCallback(askIsInitialized);
    std::atomic<int> wrong{0};
    {
        const kelda_test::Watchdog watchdog("direct restores, inits and applies",
                                            std::chrono::seconds(240));
        std::thread restoring([&] {
            std::vector<unsigned char> out(kPixels);
            for (int round = 0; round < kRounds; ++round) {
                if (QZ_ImageRestore2(in.data(), out.data(), 0, &set, kSide, kSide, 0, 0) != 0 ||
                    out != restored) {
                    ++wrong;
                }
            }
        });
        std::thread reading([&] {
            for (int round = 0; round < kRounds; ++round) {
                if (!filter.init(kContainer.c_str())) {
                    ++wrong;
                }
            }
        });
        std::vector<unsigned char> out(kPixels);
        for (int round = 0; round < kRounds; ++round) {
            if (!filter.apply(in.data(), out.data(), kSide, kSide, 0, true) || out != serial) {
                ++wrong;
            }
        }
        restoring.join();
        reading.join();
    }
    QZ_SetupProgressCallback(nullptr);
    g_called = nullptr;
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_TRUE(filter.destroy());
}

// An apply refused by the entry layer says why (the file has no speeds to
// choose by), while another thread's error trace of a failed read (no run)
// calls the client: those calls, which empty the entry layer's failure text
// when they start the engine's check, wait until the apply's line is out.
TEST(keldaEngineCallbacks, ARefusedApplyKeepsItsReasonBesideTracesOfFailedReads) {
    constexpr int kApplies = 4000;
    kelda filter;
    ASSERT_TRUE(filter.init(kContainer.c_str()));
    const std::vector<unsigned char> in = scene();
    std::atomic<bool> applying{true};
    std::atomic<int> traced{0};
    std::string lines;
    {
        const kelda_test::Watchdog watchdog("refused applies beside failed reads",
                                            std::chrono::seconds(240));
        const ReentryHooks hooks(Hook::Trace, [] {});
        QZ_SetupErrorTraceCallback([](const char*, const char*) {
            for (int i = 0; i < 4; ++i) {
                tuv::isAvailable();
            }
        });
        testing::internal::CaptureStderr();
        std::thread reading([&] {
            IEObject* object = nullptr;
            QZ_IEObjectCreate(&object);
            int32_t count = 0;
            while (applying.load()) {
                QZ_IEObjectReadParameterFile(object, "/nonexistent/parameters.txt", &count);
                ++traced;
            }
            QZ_IEObjectDestroy(&object);
        });
        std::vector<unsigned char> out(kPixels);
        for (int round = 0; round < kApplies; ++round) {
            filter.apply(in.data(), out.data(), kSide, kSide, 50, false);
        }
        applying = false;
        reading.join();
        lines = testing::internal::GetCapturedStderr();
    }
    EXPECT_GT(traced.load(), 0);
    int refused = 0;
    int withReason = 0;
    std::istringstream text(lines);
    for (std::string line; std::getline(text, line);) {
        if (line.rfind("kelda::apply(): the image could not be filtered", 0) == 0) {
            ++refused;
            withReason += line.find("Can't use speed parameter for current parameter file") !=
                                  std::string::npos
                              ? 1
                              : 0;
        }
    }
    EXPECT_EQ(refused, kApplies);
    EXPECT_EQ(withReason, kApplies);
    EXPECT_TRUE(filter.destroy());
}

// The call a latitude correction's level function makes, once.
std::function<void()> s_levelCall;

double levelGain(int32_t, int32_t) {
    if (s_levelCall) {
        const std::function<void()> call = std::move(s_levelCall);
        s_levelCall = nullptr;
        call();
    }
    return 1.0;
}

// An apply from a callback of an operation that is no apply of the client's
// (a direct restore's progress, a failed read's trace, a latitude
// correction's level function) is refused with a line naming that cause,
// not the text of the status the engine would refuse it with.
TEST(keldaEngineCallbacks, AnApplyFromAnotherOperationsCallbackNamesItsCause) {
    kelda filter;
    ASSERT_TRUE(filter.init(kContainer.c_str()));
    g_called = &filter;
    const std::vector<unsigned char> in = scene();
    const QZ_StdPar set = stdSet();
    struct Case {
        const char* name;
        Hook hook;
        std::function<void()> operation;
    };
    const Case cases[] = {
        {"a restore's progress", Hook::Progress,
         [&] {
             std::vector<unsigned char> out(kPixels);
             QZ_ImageRestore2(in.data(), out.data(), 0, &set, kSide, kSide, 0, 0);
         }},
        {"a failed read's trace", Hook::Trace,
         [] {
             IEObject* object = nullptr;
             QZ_IEObjectCreate(&object);
             int32_t count = 0;
             QZ_IEObjectReadParameterFile(object, "/nonexistent/parameters.txt", &count);
             QZ_IEObjectDestroy(&object);
         }},
        {"a latitude level function", Hook::Format,
         [&] {
             std::vector<unsigned char> out(kPixels);
             double slope = 0.0;
             double offset = 0.0;
             QZ_LatitudeCorrect(in.data(), kSide, kSide, out.data(), 0, levelGain, levelGain,
                                &slope, &offset);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool answer = true;
        std::string lines;
        std::vector<unsigned char> out(kPixels, 7);
        const auto applyThere = [&] {
            answer = g_called->apply(in.data(), out.data(), kSide, kSide, 0, true);
        };
        {
            const ReentryHooks hooks(c.hook, applyThere);
            s_levelCall = c.hook == Hook::Format ? applyThere : std::function<void()>();
            testing::internal::CaptureStderr();
            c.operation();
            lines = testing::internal::GetCapturedStderr();
            EXPECT_TRUE(c.hook == Hook::Format || hooks.fired());
            s_levelCall = nullptr;
        }
        EXPECT_FALSE(answer);
        EXPECT_EQ(out, std::vector<unsigned char>(kPixels, 7));
        EXPECT_NE(lines.find(kRefusedApply), std::string::npos) << lines;
        EXPECT_EQ(lines.find(kStatus36Text), std::string::npos) << lines;
    }
    g_called = nullptr;
    EXPECT_TRUE(filter.destroy());
}

}  // namespace
