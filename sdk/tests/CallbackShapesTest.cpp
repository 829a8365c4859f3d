// Random frame callbacks against the pace promises, on the test's own clock
// (CallbackLockstep.h): programs of fixed seeds draw the lengths of a
// callback's calls from steady, uneven, spiky, slow, held and restarting
// shapes, and the poll thread announces the board's frames in bursts of 1 to
// 10. Whatever the shape:
// - the frames come in order, each at most once, and whole: no call is queued
//   behind the frames;
// - a callback whose calls last less than a frame on the whole (their mean
//   over the calls of every tenth of a second, reaching back over the short
//   calls before it to a long one) gets every frame of its run, but where a
//   loss is allowed: after a first call longer than 3 frames, and after a
//   call of a tenth of a second or more;
// - a slow callback (every call 1.1 to 3 frames) gets, from its third call
//   on, frames at most 2 older than the newest announced.
#include <gtest/gtest.h>
#include <vrk_utils/FrameNumber.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "CallbackLockstep.h"

namespace vrk::sdk::test {
namespace {

constexpr int kPrograms = 36;
// Rings that hold what the poll thread finds at once (its first look at a
// run copies only frame 0) and what a callback held up works through.
constexpr int kCollectionRing = 64;
constexpr int kCineRing = 1024;
// A tenth of a second and three frames, in ticks.
constexpr int64_t kSpanTicks = 100'000'000 / kTickNanoseconds;
constexpr int kFirstCallTicks = 3 * kPeriod;

enum class Shape { Steady, Uneven, Spiky, Slow, Held, Restarting };
constexpr Shape kShapes[] = {Shape::Steady, Shape::Uneven, Shape::Spiky,
                             Shape::Slow,   Shape::Held,   Shape::Restarting};
const char* const kShapeNames[] = {"steady", "uneven", "spiky", "slow", "held", "restarting"};

struct Program {
    Shape shape = Shape::Steady;
    Behaviour behaviour = Behaviour::Sleeps;
    Lengths lengths;
    int restartAt = 0;
    int restartTicks = 0;
    int last = 300;
};

Program draw(Shape shape, std::mt19937& random) {
    const auto between = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    constexpr int kCalls = 2000;
    Program program;
    program.shape = shape;
    std::vector<int>& listed = program.lengths.listed;
    listed.assign(kCalls, between(1, 9));
    switch (shape) {
        case Shape::Steady:
            // A first call that may be long: one over 3 frames may cost the
            // frames waiting at the second call.
            if (between(0, 1) == 1) {
                listed[0] = between(11, 50);
            }
            break;
        case Shape::Uneven: {
            const int every = between(2, 6);
            const int longTicks = between(11, 60);
            std::fill(listed.begin(), listed.end(), 1);
            for (int call = every; call <= kCalls; call += every) {
                listed[static_cast<size_t>(call - 1)] = longTicks;
            }
            break;
        }
        case Shape::Spiky: {
            const int every = between(15, 40);
            const int shortTicks = between(1, 2);
            const int longTicks = between(8 * kPeriod, 30 * kPeriod);
            for (int call = 1; call <= kCalls; ++call) {
                listed[static_cast<size_t>(call - 1)] = call % every == 0 ? longTicks : shortTicks;
            }
            program.last = 500;
            break;
        }
        case Shape::Slow:
            for (int& ticks : listed) {
                ticks = between(11, 30);
            }
            break;
        case Shape::Held:
            listed[static_cast<size_t>(between(2, 80) - 1)] =
                between(static_cast<int>(kSpanTicks / 5), static_cast<int>(kSpanTicks * 6 / 5));
            program.last = 400;
            break;
        case Shape::Restarting:
            program.behaviour = Behaviour::RestartsFromWithin;
            program.lengths.ticks = listed[0];
            program.restartAt = between(3, 20);
            program.restartTicks =
                between(static_cast<int>(kSpanTicks / 20), static_cast<int>(kSpanTicks * 13 / 10));
            if (between(0, 1) == 1) {
                listed[static_cast<size_t>(between(2, 80) - 1)] = between(200, 900);
            }
            program.last = 400;
            break;
    }
    return program;
}

// Whether a frame may be passed over after this call: the first, when longer
// than 3 frames, or any of a tenth of a second or more.
bool mayCost(const Client::Call& call, bool first) {
    const int64_t ticks = (call.ended - call.began) / kTickNanoseconds;
    return ticks >= kSpanTicks || (first && ticks > kFirstCallTicks);
}

// Whether the calls of a run last less than a frame on the whole: the mean
// length of the calls of every tenth of a second, which reaches back over
// the short calls before it to a long one, at most another tenth of a second;
// the calls after which a loss is allowed left out.
bool keepsUp(const std::vector<const Client::Call*>& calls) {
    const auto ticksOf = [](const Client::Call* call) {
        return (call->ended - call->began) / kTickNanoseconds;
    };
    for (size_t latest = 0; latest < calls.size(); ++latest) {
        const int64_t end = calls[latest]->ended / kTickNanoseconds;
        size_t from = latest;
        while (from > 0 && calls[from - 1]->began / kTickNanoseconds >= end - kSpanTicks) {
            --from;
        }
        while (from > 0 && ticksOf(calls[from - 1]) <= kPeriod &&
               calls[from - 1]->began / kTickNanoseconds >= end - 2 * kSpanTicks) {
            --from;
        }
        int64_t sum = 0;
        int64_t counted = 0;
        for (size_t i = from; i <= latest; ++i) {
            if (!mayCost(*calls[i], i == 0)) {
                sum += ticksOf(calls[i]);
                ++counted;
            }
        }
        if (counted > 0 && sum >= kPeriod * counted) {
            return false;
        }
    }
    return true;
}

TEST(CallbackShapes, EveryShapeGetsWhatItIsPromised) {
    int keptUp = 0;
    for (int seed = 1; seed <= kPrograms; ++seed) {
        std::mt19937 random(static_cast<unsigned>(seed));
        const Shape shape = kShapes[static_cast<size_t>(seed) % std::size(kShapes)];
        const Program program = draw(shape, random);
        SCOPED_TRACE(::testing::Message() << "seed " << seed << ", a "
                                          << kShapeNames[static_cast<int>(shape)] << " callback");
        const auto rig =
            std::make_unique<Rig>(program.behaviour, program.lengths, program.restartAt,
                                  kTickNanoseconds, kCineRing, 0, kCollectionRing);
        rig->client.restartTicks = program.restartTicks;
        ASSERT_TRUE(rig->start());
        std::uniform_int_distribution<int> burst(1, 10);
        int turnAfter = burst(random);
        ASSERT_TRUE(playRun(*rig, program.last, [&](int, int sinceTurn) {
            if (sinceTurn < turnAfter) {
                return false;
            }
            turnAfter = burst(random);
            return true;
        }));
        ASSERT_TRUE(rig->collector.stop());

        std::lock_guard lock(rig->client.mutex);
        std::vector<const Client::Call*> runs[2];
        for (const Client::Call& call : rig->client.calls) {
            EXPECT_TRUE(call.whole) << "frame " << call.number << " whole when handed over";
            EXPECT_TRUE(call.unchanged || call.restarting)
                << "frame " << call.number << " unchanged while held";
            if (!call.restarting) {
                runs[call.run].push_back(&call);
            }
        }
        for (const auto& run : runs) {
            if (run.empty()) {
                continue;
            }
            EXPECT_EQ(run.front()->number, 1);
            for (size_t i = 1; i < run.size(); ++i) {
                ASSERT_LT(run[i - 1]->number, run[i]->number) << "in order, each at most once";
            }
            if (keepsUp(run)) {
                ++keptUp;
                for (size_t i = 1; i < run.size(); ++i) {
                    if (!mayCost(*run[i - 1], i == 1)) {
                        EXPECT_EQ(run[i]->number, run[i - 1]->number + 1)
                            << "call " << i + 1 << " of a callback that keeps up";
                    }
                }
            }
            if (shape == Shape::Slow) {
                for (size_t i = 2; i < run.size(); ++i) {
                    EXPECT_LE(vrk::frameNumberDistance(run[i]->number, run[i]->newest),
                              FrameCollector::kMostFramesBehind)
                        << "call " << i + 1 << " of a slow callback";
                }
            }
        }
    }
    // The programs are drawn so that most callbacks keep up.
    EXPECT_GE(keptUp, kPrograms / 2);
}

}  // namespace
}  // namespace vrk::sdk::test
