#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace vrk::sdk {

// The pace of a frame callback in one run of the collector: how long its
// calls last against the frames' period, which decides whether the frames
// waiting for it are handed over in turn or passed over for the newest.
//
// - A call counts only in the run it began in: one that restarted the
//   collector from within (and waited for the memories' erasure) is none of
//   the new run's calls.
// - The pace is the mean length of the calls: over the run's calls, and once
//   the run has lasted kSpan, over the calls of the last kSpan (those that
//   began within kSpan before the latest ended, and the latest; a long call
//   that followed another within kSpan, while it ended within kSpan before
//   the latest ended), the span reaching back over the short calls just
//   before it to the long call before them (at most another kSpan), a call
//   held up counting as a short one there. Their lengths are kept, each
//   counting while it lies within the span. Reaching back to a long call,
//   the span holds whole stretches of short calls, each with the long call
//   that ends it: a callback whose every 40th call is long is judged by what
//   they cost together however the span falls, while one that slows down is
//   judged by its new pace within the span.
// - A call longer than a frame ("long") with no other long call within kSpan
//   of it, measured between the calls, was held up (the thread has just
//   woken, the client touches its buffers for the first time, the system ran
//   something else). Long calls that follow one another closer than that are
//   the callback's pace, however long each is: back-to-back calls of 60 ms
//   are. A long call counts for no longer than the long call within kSpan
//   before it, if any. With none, one shorter than kSpan is set aside, and
//   counts only once another long call comes within kSpan after it, then for
//   no longer than that one; one of kSpan or more counts at once, whole, and
//   for no longer than such a later one from then on. So a call held up for
//   long next to one a little longer than a frame, before it or after it,
//   counts as that one.
// - At the second call only the first has been made, and a first call is
//   often held up: the frames are kept unless it lasted more than
//   kFirstCallFrames frames, or kSpan. From the third call on the mean
//   decides.
class CallPace {
  public:
    static constexpr int64_t kSpanNanoseconds = 100'000'000;
    static constexpr double kFirstCallFrames = 3.0;

    // A new run, none of whose calls has been made.
    void begin(uint32_t run);
    // A call of `run` that began at `began` and lasted `length`, in
    // nanoseconds, against frames of `period` nanoseconds (0: not known yet,
    // and the call is taken for a short one). A call of another run is left
    // out.
    void note(uint32_t run, int64_t began, int64_t length, double period);
    // Whether the calls so far last longer than a frame of `period` on the
    // whole, as the next call is about to be made; never while the period is
    // not known.
    bool behind(double period) const;
    // How long the next call may last, judged by the recent ones: the
    // longest of the calls within kSpan before the latest ended, and the
    // latest, held-up ones included (0 before the first).
    int64_t recentLength() const;

  private:
    // A call as it counts: `length` is what it counts for (capped by a
    // long call next to it: `capped`), `afterLong` that a long call came
    // within kSpan before it.
    struct Call {
        int64_t began = 0;
        int64_t length = 0;
        int64_t ended = 0;
        bool isLong = false;
        bool aside = false;
        bool capped = false;
        bool afterLong = false;
    };
    // The latest long call of the run: its index, when it ended, how long it
    // lasted, and whether no long call came within kSpan before it (index
    // -1: none yet).
    struct LongCall {
        int64_t index = -1;
        int64_t ended = 0;
        int64_t length = 0;
        bool lone = false;
    };
    // A call's index and length, for the longest within the span.
    struct Length {
        int64_t index = 0;
        int64_t length = 0;
    };

    // The calls from `index` on, counted from the run's first (0).
    Call& at(int64_t index) { return m_calls[static_cast<size_t>(index - m_firstKept)]; }
    void moveOn(int64_t end);
    void leaveMean(const Call& call);
    void count(int64_t length);
    void capLatestLong(int64_t length);

    uint32_t m_run = 0;
    int64_t m_firstLength = 0;
    // The calls kept (within two spans of the latest), the index of the
    // oldest of them, where the mean begins, where the span within kSpan
    // begins, and the long call latest before that (-1: none kept).
    std::deque<Call> m_calls;
    int64_t m_made = 0;
    int64_t m_firstKept = 0;
    int64_t m_meanFrom = 0;
    int64_t m_spanFrom = 0;
    int64_t m_longBeforeSpan = -1;
    LongCall m_latestLong;
    // The calls of the span whose length no later call's reaches, oldest
    // (and longest) first.
    std::deque<Length> m_longest;
    // The lengths that count in the mean, and how many.
    int64_t m_meanLength = 0;
    int64_t m_meanCalls = 0;
};

}  // namespace vrk::sdk
