// Every public entry of the engine that calls back, with each of its
// callbacks (progress, parameter-format hook, error trace) calling back into
// the engine: on the object being enhanced, on another object and on the
// engine itself. Each inner call answers as QzCallbacks.h says, and the
// running call goes on as if it had not been made: 0 with the image a plain
// run gives, or (stopped, so that its error trace is called) 29 with the
// output as it was. Then two enhancements from two threads, and two threads
// writing scrambled files.
#include <gtest/gtest.h>
#include <qzrestore/qzrestore.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "CallbackHooks.h"
#include "ObjectTestSupport.h"
#include "SampleSets.h"

namespace {

using vrk::qz::testing::Hook;
using vrk::qz::testing::kFilterDir;
using vrk::qz::testing::traces;

// Small images keep the table cheap under the sanitizers.
constexpr int16_t kSide = 32;
constexpr int32_t kInUse = 36;
constexpr const char* kObjectInUse = "Object in use by a running operation";
constexpr const char* kRunRefused = "Refused: called from a callback of a running operation";

// What the objects and images of one row are.
struct Scene {
    IEObject* object = nullptr;
    IEObject* other = nullptr;
    const vrk::qz::testing::SampleSets* sets = nullptr;
    std::string file;
    std::vector<uint8_t> source;
    std::vector<uint8_t> scratch;
};

// One call a callback makes, and what it answers while the running call
// uses the object it names, and while it does not.
struct InnerCall {
    const char* name;
    std::function<int32_t(Scene&)> call;
    int32_t whileUsed;
    int32_t otherwise;
};

int32_t addMany(Scene& s) {
    // Enough to move the entries to a larger array.
    for (int i = 0; i < 30; ++i) {
        if (const int32_t status = QZ_IEObjectAddParameter(s.object, 1, &s.sets->std);
            status != 0) {
            return status;
        }
    }
    return 0;
}

const std::vector<InnerCall>& innerCalls() {
    static const std::vector<InnerCall> calls = {
        {"create and destroy another object",
         [](Scene&) {
             IEObject* made = nullptr;
             const int32_t status = QZ_IEObjectCreate(&made);
             return status != 0 ? status : QZ_IEObjectDestroy(&made);
         },
         0, 0},
        {"add parameters", addMany, kInUse, 0},
        {"set a parameter",
         [](Scene& s) { return QZ_IEObjectSetParameter(s.object, 0, 1, &s.sets->std); }, kInUse, 0},
        {"set the resolution",
         [](Scene& s) { return QZ_IEObjectSetImageResolution(s.object, 0.5); }, kInUse, 0},
        {"create a mask",
         [](Scene& s) {
             return QZ_IEObjectCreateMask(s.object, s.sets->mask.data(), kSide, kSide);
         },
         kInUse, 0},
        {"destroy the mask", [](Scene& s) { return QZ_IEObjectDestroyMask(s.object); }, kInUse, 0},
        {"write the parameter file",
         [](Scene& s) { return QZ_IEObjectWriteParameterFile(s.object, s.file.c_str()); }, 0, 0},
        {"read a parameter file",
         [](Scene& s) {
             int32_t count = 0;
             return QZ_IEObjectReadParameterFile(s.object, (kFilterDir + "/std.txt").c_str(),
                                                 &count);
         },
         kInUse, 0},
        {"sort the parameters",
         [](Scene& s) {
             float rate = 0.0f;
             return QZ_IEObjectSortParameters(s.object, s.source.data(), 0, kSide, kSide, 0, 0,
                                              0.0f, 1, 0, &rate);
         },
         kInUse, kInUse},
        {"enhance with the object",
         [](Scene& s) {
             return QZ_IEObjectEnhance(s.object, s.source.data(), s.scratch.data(), 0, kSide, kSide,
                                       0, 0, 0, 0);
         },
         kInUse, kInUse},
        {"enhance with another object",
         [](Scene& s) {
             return QZ_IEObjectEnhance(s.other, s.source.data(), s.scratch.data(), 0, kSide, kSide,
                                       0, 0, 0, 0);
         },
         kInUse, kInUse},
        {"enhance with a set",
         [](Scene& s) {
             return QZ_ImageEnhancement2(s.source.data(), s.scratch.data(), 0, kSide, kSide,
                                         const_cast<QZ_WEnhPar*>(&s.sets->wFirst), 2, 0.0);
         },
         kInUse, kInUse},
        {"exit the engine", [](Scene&) { return QZ_ImageRestoreDLLExit(); }, kInUse, kInUse},
        {"destroy the object", [](Scene& s) { return QZ_IEObjectDestroy(&s.object); }, kInUse, 0},
    };
    return calls;
}

// The answers of the inner calls made from the row's callback, and
// whether each refusal was traced.
struct Answers {
    std::vector<int32_t> statuses;
    std::vector<bool> traced;
};

Answers makeInnerCalls(Scene& scene) {
    Answers answers;
    for (const InnerCall& inner : innerCalls()) {
        const size_t before = traces().size();
        answers.statuses.push_back(inner.call(scene));
        bool traced = false;
        for (size_t t = before; t < traces().size(); ++t) {
            traced =
                traced || traces()[t].second == kObjectInUse || traces()[t].second == kRunRefused;
        }
        answers.traced.push_back(traced);
    }
    return answers;
}

double levelGain(int32_t, int32_t) {
    return 0.9;
}

// A running call: whether it enhances with the scene's object and whether
// it consults the parameter-format hook.
struct OuterCall {
    std::string name;
    std::function<int32_t(Scene&, void* dst)> call;
    bool usesObject;
    bool consultsFormatHook;
};

class CallbackReentryTest : public vrk::qz::testing::ObjectTest {
  protected:
    void SetUp() override {
        ObjectTest::SetUp();
        ASSERT_EQ(QZ_ImageRestoreDLLInit(), 0);
        m_scene.sets = &m_sets;
        m_scene.file = path("written.txt");
        m_scene.source = vrk::qz::testing::sourceImage(kSide);
        m_scene.scratch = vrk::qz::testing::patternImage(kSide);
    }
    void TearDown() override {
        QZ_IEObjectDestroy(&m_scene.object);
        QZ_IEObjectDestroy(&m_scene.other);
        ObjectTest::TearDown();
    }

    // The object with one entry of each kind (Std, WEnh, W, DBEnh, LCEnh,
    // MBEnh, FUSE, FastEnh), masked or not, and another with a Std entry.
    void makeObjects(bool masked) {
        QZ_IEObjectDestroy(&m_scene.object);
        QZ_IEObjectDestroy(&m_scene.other);
        ASSERT_EQ(QZ_IEObjectCreate(&m_scene.object), 0);
        ASSERT_EQ(QZ_IEObjectCreate(&m_scene.other), 0);
        const std::pair<int32_t, const void*> entries[] = {
            {1, &m_sets.std}, {2, &m_sets.wFirst}, {3, &m_sets.w},    {4, &m_sets.db},
            {5, &m_sets.lc},  {6, &m_sets.mb},     {7, &m_sets.fuse}, {8, &m_sets.band}};
        for (const auto& [id, set] : entries) {
            ASSERT_EQ(QZ_IEObjectAddParameter(m_scene.object, id, set), 0);
        }
        ASSERT_EQ(QZ_IEObjectAddParameter(m_scene.other, 1, &m_sets.std), 0);
        if (masked) {
            ASSERT_EQ(QZ_IEObjectCreateMask(m_scene.object, m_sets.mask.data(), kSide, kSide), 0);
        }
    }

    std::vector<OuterCall> outerCalls() {
        static const char* const kKinds[] = {"Std",   "WEnh",  "W",    "DBEnh",
                                             "LCEnh", "MBEnh", "FUSE", "FastEnh"};
        std::vector<OuterCall> calls;
        const auto entry = [&calls](const std::string& name, int32_t index) {
            calls.push_back({name,
                             [index](Scene& s, void* dst) {
                                 return QZ_IEObjectEnhance(s.object, s.source.data(), dst, 0, kSide,
                                                           kSide, 0, 0, 0, index);
                             },
                             true, true});
        };
        for (int32_t index = 0; index < 8; ++index) {
            entry(std::string("object entry ") + kKinds[index], index);
        }
        for (int32_t index : {0, 6}) {
            entry(std::string("masked object entry ") + kKinds[index], index);
        }
        calls.push_back({"enhancement of an LCEnh set",
                         [](Scene& s, void* dst) {
                             return QZ_ImageEnhancement2(s.source.data(), dst, 0, kSide, kSide,
                                                         const_cast<QZ_LCEnhPar*>(&s.sets->lc), 5,
                                                         0.0);
                         },
                         false, true});
        calls.push_back({"two-band restoration",
                         [](Scene& s, void* dst) {
                             return QZ_ImageRestoreDB2(s.source.data(), dst, 0, &s.sets->db, kSide,
                                                       kSide, 3);
                         },
                         false, false});
        calls.push_back({"FUSE restoration",
                         [](Scene& s, void* dst) {
                             return QZ_ImageRestoreFUSE(s.source.data(), dst, 0, &s.sets->fuse,
                                                        kSide, kSide, 0, 0, 3, nullptr, nullptr,
                                                        nullptr, nullptr, nullptr);
                         },
                         false, false});
        calls.push_back({"latitude correction",
                         [](Scene& s, void* dst) {
                             double slope = 0.0;
                             double offset = 0.0;
                             return QZ_LatitudeCorrectU(s.source.data(), kSide, kSide, dst, 0,
                                                        levelGain, levelGain, &slope, &offset, 0);
                         },
                         false, false});
        calls.push_back({"multi-band enhancement",
                         [](Scene& s, void* dst) {
                             return QZ_MBEnhancement(s.source.data(), 0, kSide, kSide,
                                                     s.sets->mb.resolution,
                                                     const_cast<QZ_MBEnhPar*>(&s.sets->mb), dst);
                         },
                         false, false});
        return calls;
    }

    vrk::qz::testing::SampleSets m_sets{kSide};
    Scene m_scene;
};

TEST_F(CallbackReentryTest, CallsFromEveryCallbackAnswerAndLeaveTheRunWhole) {
    for (const OuterCall& outer : outerCalls()) {
        SCOPED_TRACE(outer.name);
        const bool masked = outer.name.rfind("masked", 0) == 0;
        makeObjects(masked);
        std::vector<uint8_t> plain = vrk::qz::testing::patternImage(kSide);
        ASSERT_EQ(outer.call(m_scene, plain.data()), 0);
        ASSERT_NE(plain, vrk::qz::testing::patternImage(kSide)) << "the run writes nothing";
        for (const Hook hook : {Hook::Progress, Hook::Format, Hook::Trace}) {
            if (hook == Hook::Format && !outer.consultsFormatHook) {
                continue;
            }
            SCOPED_TRACE(vrk::qz::testing::hookName(hook));
            makeObjects(masked);
            Answers answers;
            std::vector<uint8_t> output = vrk::qz::testing::patternImage(kSide);
            int32_t status = -1;
            {
                const vrk::qz::testing::ReentryHooks hooks(
                    hook, [&] { answers = makeInnerCalls(m_scene); },
                    vrk::qz::testing::recordTrace);
                status = outer.call(m_scene, output.data());
                ASSERT_TRUE(hooks.fired());
            }
            if (hook == Hook::Trace) {
                EXPECT_EQ(status, 29);
                EXPECT_EQ(output, vrk::qz::testing::patternImage(kSide));
            } else {
                EXPECT_EQ(status, 0);
                EXPECT_EQ(output, plain);
            }
            for (size_t i = 0; i < innerCalls().size(); ++i) {
                const InnerCall& inner = innerCalls()[i];
                const int32_t expected = outer.usesObject ? inner.whileUsed : inner.otherwise;
                EXPECT_EQ(answers.statuses[i], expected) << inner.name;
                // A report made inside the trace callback is not handed to
                // it again.
                EXPECT_EQ(answers.traced[i], expected != 0 && hook != Hook::Trace) << inner.name;
            }
            if (outer.usesObject) {
                int32_t count = 0;
                EXPECT_EQ(QZ_IEObjectGetParameterCount(m_scene.object, &count), 0);
                EXPECT_EQ(count, 8) << "the entries are as they were";
            }
        }
    }
}

// The questions that only read an object, asked from the progress callback
// of an enhancement with it and of a sort of it: the enhancement only reads
// the object and lets them answer, the sort reorders it and refuses them.
TEST_F(CallbackReentryTest, ReadsOfTheObjectAnswerAnEnhancementButNotASort) {
    struct Read {
        const char* name;
        std::function<int32_t(Scene&)> call;
        int32_t whileEnhanced;
    };
    const Read reads[] = {
        {"entry count",
         [](Scene& s) {
             int32_t count = 0;
             return QZ_IEObjectGetParameterCount(s.object, &count);
         },
         0},
        {"entry",
         [](Scene& s) {
             int32_t id = 0;
             void* set = nullptr;
             return QZ_IEObjectGetParameter(s.object, 0, &id, &set);
         },
         0},
        // Answered, not refused: no sort has made the speed table yet.
        {"speed to index",
         [](Scene& s) {
             int32_t index = -1;
             return QZ_IEObjectSpeedToIndex(s.object, 50, &index);
         },
         30},
        {"write the parameter file",
         [](Scene& s) { return QZ_IEObjectWriteParameterFile(s.object, s.file.c_str()); }, 0},
    };
    const std::function<int32_t(Scene&)> runs[] = {
        [](Scene& s) {
            return QZ_IEObjectEnhance(s.object, s.source.data(), s.scratch.data(), 0, kSide, kSide,
                                      0, 0, 0, 0);
        },
        [](Scene& s) {
            float rate = 0.0f;
            return QZ_IEObjectSortParameters(s.object, s.source.data(), 0, kSide, kSide, 0, 0, 0.0f,
                                             1, -1, &rate);
        },
    };
    for (const bool sorting : {false, true}) {
        SCOPED_TRACE(sorting ? "sort" : "enhancement");
        makeObjects(false);
        std::vector<int32_t> answers;
        {
            const vrk::qz::testing::ReentryHooks hooks(Hook::Progress, [&] {
                for (const Read& read : reads) {
                    answers.push_back(read.call(m_scene));
                }
            });
            EXPECT_EQ(runs[sorting ? 1 : 0](m_scene), 0);
            ASSERT_TRUE(hooks.fired());
        }
        for (size_t i = 0; i < std::size(reads); ++i) {
            EXPECT_EQ(answers[i], sorting ? kInUse : reads[i].whileEnhanced) << reads[i].name;
        }
    }
}

// Two threads enhancing at once, with a progress callback installed: the
// two-pass mapper of one run must not stand over the other's.
TEST_F(CallbackReentryTest, EnhancementsFromTwoThreadsTakeTurns) {
    const std::vector<uint8_t> source = vrk::qz::testing::sourceImage(kSide);
    std::vector<uint8_t> plain(source.size());
    ASSERT_EQ(
        QZ_ImageEnhancement2(source.data(), plain.data(), 0, kSide, kSide, &m_sets.wFirst, 2, 0.0),
        0);
    QZ_SetupProgressCallback([](int32_t, int32_t) { return 0; });
    std::vector<uint8_t> results[2];
    int32_t statuses[2] = {-1, -1};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            results[t].assign(source.size(), 0);
            statuses[t] = QZ_ImageEnhancement2(source.data(), results[t].data(), 0, kSide, kSide,
                                               &m_sets.wFirst, 2, 0.0);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(statuses[t], 0) << t;
        EXPECT_EQ(results[t], plain) << t;
    }
}

// Two threads writing scrambled files of their own objects: each file reads
// back as the object it was written from.
TEST_F(CallbackReentryTest, ScrambledFilesFromTwoThreads) {
    constexpr int kWrites = 20;
    IEObject* objects[2] = {};
    for (int t = 0; t < 2; ++t) {
        ASSERT_EQ(QZ_IEObjectCreate(&objects[t]), 0);
        for (int e = 0; e <= t; ++e) {
            ASSERT_EQ(QZ_IEObjectAddParameter(objects[t], 1, &m_sets.std), 0);
        }
    }
    const std::string files[2] = {path("first.txt"), path("second.txt")};
    int32_t failures[2] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            for (int w = 0; w < kWrites; ++w) {
                failures[t] += QZ_IEObjectWriteParameterFile(objects[t], files[t].c_str()) != 0;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(failures[t], 0) << t;
        IEObject* read = nullptr;
        ASSERT_EQ(QZ_IEObjectCreate(&read), 0);
        int32_t count = 0;
        EXPECT_EQ(QZ_IEObjectReadParameterFile(read, files[t].c_str(), &count), 0) << t;
        EXPECT_EQ(count, t + 1) << t;
        QZ_IEObjectDestroy(&read);
        QZ_IEObjectDestroy(&objects[t]);
    }
}

}  // namespace
