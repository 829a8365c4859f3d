// Random programs of 2 to 4 threads, each from a fixed seed: the threads
// make kelda, tuv, entry-layer and direct engine calls (restores, latitude
// corrections, reads that fail, enhancements that fail in a tile), and every
// callback of the engine (progress, parameter-format hook, error trace on
// the calling and on a tile worker's thread, latitude level functions)
// makes random kelda and tuv calls. After each step: an image made is the
// one a single-threaded replay made, a refused call left its output as it
// was, an apply from a callback was refused. A hang ends the program with
// its seed (the watchdog).
#include <gtest/gtest.h>
#include <kelda/kelda.h>
#include <qzie/qzie.h>
#include <qzrestore/qzrestore.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "CallbackHooks.h"
#include "Watchdog.h"

namespace {

constexpr int kSide = 32;
constexpr std::size_t kPixels = static_cast<std::size_t>(kSide) * kSide;
// container.txt holds three entries; index 3 copies the image.
constexpr int kEntries = 4;
constexpr int kSteps = 14;
const std::string kContainer = std::string(KELDA_EXAMPLES_FILTER_DIR) + "/container.txt";
const std::string kStd = std::string(KELDA_EXAMPLES_FILTER_DIR) + "/std.txt";
constexpr const char* kFastEnhIdentity = KELDA_EXAMPLES_FILTER_DIR "/fastenh_identity.txt";
constexpr double kGain = 1.3;
constexpr double kExponent = 0.9;

using Image = std::vector<unsigned char>;

Image scene() {
    Image image(kPixels);
    for (std::size_t i = 0; i < kPixels; ++i) {
        image[i] = static_cast<unsigned char>(30 + (i % kSide) * 4 + ((i / kSide / 5) % 2) * 70);
    }
    return image;
}

Image regionMask() {
    Image mask(kPixels, 0);
    for (std::size_t i = kPixels / 4; i < kPixels * 3 / 4; ++i) {
        mask[i] = 1;
    }
    return mask;
}

// What a single thread makes with no callback calling in.
struct Replay {
    std::array<Image, kEntries> plain;
    std::array<Image, kEntries> masked;
    Image restored = Image(kPixels);
    Image corrected = Image(kPixels);
    QZ_StdPar set{};
};

double gain(int32_t, int32_t);
double exponent(int32_t, int32_t);

int32_t correct(const Image& in, Image& out) {
    double slope = 0.0;
    double offset = 0.0;
    return QZ_LatitudeCorrect(in.data(), kSide, kSide, out.data(), 0, gain, exponent, &slope,
                              &offset);
}

Replay replay(const Image& in) {
    Replay r;
    EXPECT_EQ(QZ_ReadParameters(kStd.c_str(), &r.set), 0);
    tuv filter;
    EXPECT_TRUE(filter.init(kContainer.c_str()));
    for (int i = 0; i < kEntries; ++i) {
        r.plain[i] = Image(kPixels);
        EXPECT_TRUE(filter.filter(in.data(), r.plain[i].data(), kSide, kSide, i, true));
    }
    EXPECT_TRUE(filter.applyMask(regionMask().data(), kSide, kSide));
    for (int i = 0; i < kEntries; ++i) {
        r.masked[i] = Image(kPixels);
        EXPECT_TRUE(filter.filter(in.data(), r.masked[i].data(), kSide, kSide, i, true));
    }
    EXPECT_TRUE(filter.destroy());
    EXPECT_EQ(QZ_ImageRestore2(in.data(), r.restored.data(), 0, &r.set, kSide, kSide, 0, 0), 0);
    EXPECT_EQ(correct(in, r.corrected), 0);
    return r;
}

// The program's shared things: what its threads and its callbacks call.
struct Program {
    kelda* shared = nullptr;
    const Image* in = nullptr;
    const Image* mask = nullptr;
    std::atomic<int> wrong{0};
    std::atomic<int> calledIn{0};
    std::mutex noteLock;
    std::string firstWrong;

    void fault(const std::string& what) {
        if (wrong++ == 0) {
            const std::lock_guard<std::mutex> hold(noteLock);
            firstWrong = what;
        }
    }
};

Program* g_program = nullptr;

// A random call into the client from one of the engine's callbacks. The
// callback's own random numbers: it runs on whatever thread the engine
// calls it on.
void callIn(const char* from) {
    thread_local std::minstd_rand random(
        static_cast<unsigned>(std::hash<std::thread::id>{}(std::this_thread::get_id())));
    Program& p = *g_program;
    ++p.calledIn;
    switch (random() % 6) {
        case 0:
            p.shared->isInitialized();
            p.shared->isMasked();
            break;
        case 1:
            tuv::isAvailable();
            break;
        case 2: {
            Image out(kPixels, 5);
            if (p.shared->apply(p.in->data(), out.data(), kSide, kSide, 0, true) ||
                out != Image(kPixels, 5)) {
                p.fault(std::string("an apply from a callback ran: ") + from);
            }
            break;
        }
        case 3:
            p.shared->removeMask();
            break;
        case 4:
            p.shared->setMask(p.mask->data(), kSide, kSide);
            break;
        default: {
            tuv own;
            own.isValid();
            own.removeMask();
            break;
        }
    }
}

int32_t progress(int32_t, int32_t) {
    callIn("progress");
    return 0;
}

int32_t format(int32_t) {
    callIn("format hook");
    return 0;
}

void trace(const char*, const char*) {
    callIn("trace");
}

double gain(int32_t, int32_t) {
    if (g_program != nullptr) {
        callIn("level gain");
    }
    return kGain;
}

double exponent(int32_t, int32_t) {
    if (g_program != nullptr) {
        callIn("level exponent");
    }
    return kExponent;
}

// One thread's steps.
void runThread(Program& p, const Replay& r, const std::string& failing, unsigned seed) {
    std::mt19937 random(seed);
    const Image& in = *p.in;
    for (int step = 0; step < kSteps; ++step) {
        const std::string where =
            "step " + std::to_string(step) + " of thread seed " + std::to_string(seed) + ": ";
        switch (random() % 8) {
            case 0: {
                const int index = static_cast<int>(random() % kEntries);
                Image out(kPixels, 9);
                if (p.shared->apply(in.data(), out.data(), kSide, kSide, index, true)) {
                    if (out != r.plain[index] && out != r.masked[index]) {
                        p.fault(where + "apply made another image");
                    }
                } else if (out != Image(kPixels, 9)) {
                    p.fault(where + "a failed apply wrote its output");
                }
                break;
            }
            case 1:
                if (!p.shared->init(kContainer.c_str())) {
                    p.fault(where + "init failed");
                }
                break;
            case 2:
                if (random() % 2 == 0) {
                    p.shared->setMask(p.mask->data(), kSide, kSide);
                } else {
                    p.shared->removeMask();
                }
                break;
            case 3: {
                tuv own;
                const int index = static_cast<int>(random() % kEntries);
                Image out(kPixels);
                if (!own.init(kContainer.c_str()) ||
                    !own.filter(in.data(), out.data(), kSide, kSide, index, true) ||
                    out != r.plain[index] || !own.destroy()) {
                    p.fault(where + "a tuv of its own did not filter as alone");
                }
                break;
            }
            case 4: {
                Image out(kPixels);
                if (QZ_ImageRestore2(in.data(), out.data(), 0, &r.set, kSide, kSide, 0, 0) != 0 ||
                    out != r.restored) {
                    p.fault(where + "a direct restore did not restore as alone");
                }
                break;
            }
            case 5: {
                Image out(kPixels);
                if (correct(in, out) != 0 || out != r.corrected) {
                    p.fault(where + "a latitude correction did not correct as alone");
                }
                break;
            }
            case 6: {
                // A failed read through the entry layer's forwarding, traced
                // on this thread.
                IEObject* object = nullptr;
                int count = 0;
                if (QZ_IEObjectCreate(&object) != 0 ||
                    QZIE_IEObjectReadParameterFile(object, "/nonexistent/parameters.txt", &count) ==
                        0 ||
                    QZIE_IEObjectDestroy(&object) != 0) {
                    p.fault(where + "a failed read did not fail alone");
                }
                break;
            }
            default: {
                // A set failing in a tile: its trace comes from a worker.
                IEObject* object = nullptr;
                int32_t count = 0;
                Image out(kPixels, 3);
                QZ_IEObjectCreate(&object);
                QZ_IEObjectReadParameterFile(object, failing.c_str(), &count);
                if (QZ_IEObjectEnhance(object, in.data(), out.data(), 0, kSide, kSide, 0, 0, 0,
                                       0) == 0) {
                    p.fault(where + "a set failing in a tile succeeded");
                }
                QZ_IEObjectDestroy(&object);
                break;
            }
        }
    }
}

// Six programs follow, each with its own kelda made and initialized from the container, so no
// program's mask or state carries into the next; the expected images come once from replay(), made
// before any callback is installed.
TEST(keldaRandomPrograms, CallsFromEveryCallbackBesideEveryKindOfCall) {
    const Image in = scene();
    const Image mask = regionMask();
    const Replay r = replay(in);
    const std::string failing =
        vrk::qz::testing::failingInATile(kFastEnhIdentity, "random_failing_in_a_tile.txt");
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("program seed " + std::to_string(seed));
        Program p;
        kelda shared;
        ASSERT_TRUE(shared.init(kContainer.c_str()));
        p.shared = &shared;
        p.in = &in;
        p.mask = &mask;
        std::mt19937 random(seed);
        // random() % 3 is 0 to 2, so a program runs 2 to 4 threads; this is the first draw from
        // the program's generator, and the per-thread seeds follow it.
        const int threads = 2 + static_cast<int>(random() % 3);
        {
            const kelda_test::Watchdog watchdog("random program of seed " + std::to_string(seed) +
                                                    ", " + std::to_string(threads) + " threads",
                                                std::chrono::seconds(240));
            // The program is published before any callback is set and withdrawn only after all
            // three are cleared. progress, format and trace do not check g_program for null, so a
            // callback must never fire while it is unset.
            g_program = &p;
            QZ_SetupProgressCallback(progress);
            QZ_SetupPFTCallback(format);
            QZ_SetupErrorTraceCallback(trace);
            // Refused applies and failed reads print lines of their own. The captured text is
            // discarded at the end: the checks rely on the outputs and the fault count, not on the
            // lines.
            testing::internal::CaptureStderr();
            std::vector<std::thread> running;
            for (int t = 0; t < threads; ++t) {
                // Each thread's seed is drawn in order from the program's generator. A given
                // program seed therefore fixes every thread's choice of steps, though not the
                // order in which the threads interleave.
                running.emplace_back(runThread, std::ref(p), std::cref(r), std::cref(failing),
                                     static_cast<unsigned>(random()));
            }
            for (std::thread& thread : running) {
                thread.join();
            }
            testing::internal::GetCapturedStderr();
            QZ_SetupProgressCallback(nullptr);
            QZ_SetupPFTCallback(nullptr);
            QZ_SetupErrorTraceCallback(nullptr);
            g_program = nullptr;
        }
        // firstWrong names only the first fault, with its step and thread seed; the count reports
        // how many faults there were in all.
        EXPECT_EQ(p.wrong.load(), 0) << p.firstWrong;
        // This checks that the engine actually called back into the client at least once during
        // the program, so the test did exercise calls from callbacks.
        EXPECT_GT(p.calledIn.load(), 0);
    }
}

}  // namespace
