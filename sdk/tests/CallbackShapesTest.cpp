// Random frame callbacks against the pace promises, on the test's own clock
// (CallbackLockstep.h): programs of fixed seeds draw the lengths of a
// callback's calls from steady, uneven, spiky, slow, held and restarting
// shapes, and the poll thread announces the board's frames in bursts of 1 to
// 10 (within 30 ms). Whatever the shape:
// - the frames come in order, each at most once, and whole: no call is queued
//   behind the frames;
// - a callback whose calls last less than a frame on the whole (their mean
//   over the calls of every tenth of a second, reaching back over the short
//   calls before it to a long one) gets every frame of its run, but where a
//   loss is allowed: after a first call longer than 3 frames, and after a
//   call of a tenth of a second or more;
// - a slow callback (every call 1.1 to 3 frames, or of one length in absolute
//   time over a frame) gets, from its third call on, frames at most 2 older
//   than the newest announced;
// - no frame handed over is overwritten during its call, unless the call
//   lasts longer than the one before it (the collector cannot know) or
//   nearly as long as the cine ring's frames take to acquire.
// The first programs run at 1,000 frames a second; the others draw the frame
// period log-uniformly from 0.1 to 50 ms, and calls of absolute lengths from
// 10 us to 300 ms as well as in frames, so that their shapes cross every
// constant of the rule.
#include <gtest/gtest.h>
#include <vrk_utils/FrameNumber.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "CallbackLockstep.h"

namespace vrk::sdk::test {
namespace {

// Programs at 1,000 frames a second, programs at frame periods drawn, and
// callbacks that restart the run from within at frame periods drawn.
constexpr int kProgramsAtOneRate = 36;
constexpr int kProgramsAtDrawnRates = 24;
constexpr int kRestartingAtDrawnRates = 6;
// Rings that hold what the poll thread finds at once (its first look at a
// run copies only frame 0) and what a callback held up works through: at
// least kCineRing frames, and three times the frames of the longest call.
constexpr int kCollectionRing = 64;
constexpr int kCineRing = 1024;
constexpr int kFirstCallTicks = 3 * kPeriod;
// The frames a call may last, short of the cine ring's, before the ring comes
// round to the newest frames during it.
constexpr int kRingMargin = FrameCollector::kMostFramesBehind + 4;

enum class Shape { Steady, Uneven, Spiky, Slow, Held, Restarting, SlowInTime, SpikyInTime };
constexpr Shape kShapes[] = {Shape::Steady, Shape::Uneven, Shape::Spiky,
                             Shape::Slow,   Shape::Held,   Shape::Restarting};
// At drawn frame periods; the restarting callbacks follow these programs.
constexpr Shape kShapesAtDrawnRates[] = {Shape::Steady,     Shape::Uneven, Shape::Spiky,
                                         Shape::Slow,       Shape::Held,   Shape::SlowInTime,
                                         Shape::SpikyInTime};
const char* const kShapeNames[] = {"steady", "uneven",     "spiky",        "slow",
                                   "held",   "restarting", "slow in time", "spiky in time"};

struct Program {
    Shape shape = Shape::Steady;
    Behaviour behaviour = Behaviour::Sleeps;
    Lengths lengths;
    int restartAt = 0;
    int restartTicks = 0;
    int last = 300;
    int64_t tickNanoseconds = kTickNanoseconds;
    int cineRing = kCineRing;

    // A tenth of a second, in ticks.
    int64_t spanTicks() const { return 100'000'000 / tickNanoseconds; }
};

// A length drawn log-uniformly from 10 us to 300 ms, in ticks of `tick`
// nanoseconds.
int ticksInTime(std::mt19937& random, int64_t tick) {
    const double nanoseconds =
        std::exp(std::uniform_real_distribution<double>(std::log(1e4), std::log(3e8))(random));
    return static_cast<int>(std::lround(nanoseconds / static_cast<double>(tick)));
}

// `rates`: draws the frame period too, and may draw the shapes in time.
Program draw(Shape shape, std::mt19937& random, bool rates) {
    const auto between = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    constexpr int kCalls = 2000;
    Program program;
    program.shape = shape;
    if (rates) {
        const double periodNanoseconds =
            std::exp(std::uniform_real_distribution<double>(std::log(1e5), std::log(5e7))(random));
        program.tickNanoseconds = std::llround(periodNanoseconds / kPeriod);
    }
    const auto spanTicks = static_cast<int>(program.spanTicks());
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
                between(spanTicks / 5, spanTicks * 6 / 5);
            program.last = 400;
            break;
        case Shape::Restarting:
            program.behaviour = Behaviour::RestartsFromWithin;
            program.lengths.ticks = listed[0];
            program.restartAt = between(3, 20);
            program.restartTicks = between(spanTicks / 20, spanTicks * 13 / 10);
            if (between(0, 1) == 1) {
                listed[static_cast<size_t>(between(2, 80) - 1)] = between(200, 900);
            }
            program.last = 400;
            break;
        case Shape::SlowInTime: {
            // One length, each call up to a tenth longer.
            const int ticks = ticksInTime(random, program.tickNanoseconds);
            for (int& length : listed) {
                length = ticks + between(0, ticks / 10);
            }
            break;
        }
        case Shape::SpikyInTime: {
            const int every = between(2, 20);
            const int longTicks = ticksInTime(random, program.tickNanoseconds);
            const int shortTicks = between(0, 3);
            for (int call = 1; call <= kCalls; ++call) {
                listed[static_cast<size_t>(call - 1)] = call % every == 0 ? longTicks : shortTicks;
            }
            break;
        }
    }
    const int longest = std::max({*std::max_element(listed.begin(), listed.end()),
                                  program.restartTicks, program.lengths.ticks});
    program.cineRing = std::max(kCineRing, 3 * longest / kPeriod + 64);
    return program;
}

int64_t ticksOf(const Client::Call& call, const Program& program) {
    return (call.ended - call.began) / program.tickNanoseconds;
}

// Whether a frame may be passed over after this call: the first, when longer
// than 3 frames, or any of a tenth of a second or more.
bool mayCost(const Client::Call& call, bool first, const Program& program) {
    const int64_t ticks = ticksOf(call, program);
    return ticks >= program.spanTicks() || (first && ticks > kFirstCallTicks);
}

// Whether the calls of a run last less than a frame on the whole: the mean
// length of the calls of every tenth of a second, which reaches back over
// the short calls before it to a long one, at most another tenth of a second;
// the calls after which a loss is allowed left out.
bool keepsUp(const std::vector<const Client::Call*>& calls, const Program& program) {
    const int64_t tick = program.tickNanoseconds;
    const int64_t span = program.spanTicks();
    for (size_t latest = 0; latest < calls.size(); ++latest) {
        const int64_t end = calls[latest]->ended / tick;
        size_t from = latest;
        // A long call counts while it ended within the span.
        while (from > 0 && (calls[from - 1]->began / tick >= end - span ||
                            (ticksOf(*calls[from - 1], program) > kPeriod &&
                             calls[from - 1]->ended / tick >= end - span))) {
            --from;
        }
        while (from > 0 && ticksOf(*calls[from - 1], program) <= kPeriod &&
               calls[from - 1]->began / tick >= end - 2 * span) {
            --from;
        }
        int64_t sum = 0;
        int64_t counted = 0;
        for (size_t i = from; i <= latest; ++i) {
            if (!mayCost(*calls[i], i == 0, program)) {
                sum += ticksOf(*calls[i], program);
                ++counted;
            }
        }
        if (counted > 0 && sum >= kPeriod * counted) {
            return false;
        }
    }
    return true;
}

// Whether the frame of `call` may have changed during it: the call lasted
// longer than the one before it (`previous`, null for a run's first), which
// the collector judges its next call by, or nearly as long as the cine
// ring's frames take to acquire.
bool mayBeOverwritten(const Client::Call& call, const Client::Call* previous,
                      const Program& program) {
    const int64_t ticks = ticksOf(call, program);
    return previous == nullptr || ticks > ticksOf(*previous, program) ||
           ticks >= static_cast<int64_t>(program.cineRing - kRingMargin) * kPeriod;
}

// Whether every call of a run lasts longer than a frame, by a twentieth.
bool allSlow(const std::vector<const Client::Call*>& run, const Program& program) {
    return std::all_of(run.begin(), run.end(), [&](const Client::Call* call) {
        return ticksOf(*call, program) * 20 > 21 * kPeriod;
    });
}

// The shape of the program of `seed`.
Shape shapeOf(int seed) {
    const auto index = static_cast<size_t>(seed);
    if (seed <= kProgramsAtOneRate) {
        return kShapes[index % std::size(kShapes)];
    }
    if (seed <= kProgramsAtOneRate + kProgramsAtDrawnRates) {
        return kShapesAtDrawnRates[index % std::size(kShapesAtDrawnRates)];
    }
    return Shape::Restarting;
}

TEST(CallbackShapes, EveryShapeGetsWhatItIsPromised) {
    int keptUp = 0;
    constexpr int kPrograms = kProgramsAtOneRate + kProgramsAtDrawnRates + kRestartingAtDrawnRates;
    for (int seed = 1; seed <= kPrograms; ++seed) {
        std::mt19937 random(static_cast<unsigned>(seed));
        const bool rates = seed > kProgramsAtOneRate;
        const Shape shape = shapeOf(seed);
        const Program program = draw(shape, random, rates);
        SCOPED_TRACE(::testing::Message()
                     << "seed " << seed << ", a " << kShapeNames[static_cast<int>(shape)]
                     << " callback, a frame every " << program.tickNanoseconds * kPeriod / 1000
                     << " us");
        const auto rig =
            std::make_unique<Rig>(program.behaviour, program.lengths, program.restartAt,
                                  program.tickNanoseconds, program.cineRing, 0, kCollectionRing);
        rig->client.restartTicks = program.restartTicks;
        ASSERT_TRUE(rig->start());
        // Bursts of up to 10 frames, within 30 ms: a poll thread held up
        // longer than a slow callback's calls would make each call the first
        // after a wait, and the callback no longer slow.
        const auto longestBurst = static_cast<int>(
            std::clamp<int64_t>(30'000'000 / (program.tickNanoseconds * kPeriod), 1, 10));
        std::uniform_int_distribution<int> burst(1, longestBurst);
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
            if (!call.restarting) {
                runs[call.run].push_back(&call);
            }
        }
        for (const auto& run : runs) {
            if (run.empty()) {
                continue;
            }
            EXPECT_EQ(run.front()->number, 1);
            for (size_t i = 0; i < run.size(); ++i) {
                EXPECT_TRUE(run[i]->unchanged ||
                            mayBeOverwritten(*run[i], i > 0 ? run[i - 1] : nullptr, program))
                    << "call " << i + 1 << ", frame " << run[i]->number << " unchanged while held";
                if (i > 0) {
                    ASSERT_LT(run[i - 1]->number, run[i]->number) << "in order, each at most once";
                }
            }
            if (keepsUp(run, program)) {
                ++keptUp;
                for (size_t i = 1; i < run.size(); ++i) {
                    if (!mayCost(*run[i - 1], i == 1, program)) {
                        EXPECT_EQ(run[i]->number, run[i - 1]->number + 1)
                            << "call " << i + 1 << " of a callback that keeps up";
                    }
                }
            }
            if (shape == Shape::Slow || (shape == Shape::SlowInTime && allSlow(run, program))) {
                for (size_t i = 2; i < run.size(); ++i) {
                    EXPECT_LE(vrk::frameNumberDistance(run[i]->number, run[i]->newest),
                              FrameCollector::kMostFramesBehind)
                        << "call " << i + 1 << " of a slow callback";
                }
            }
        }
    }
    // The programs are drawn so that most callbacks keep up.
    EXPECT_GE(keptUp, kPrograms / 3);
}

}  // namespace
}  // namespace vrk::sdk::test
