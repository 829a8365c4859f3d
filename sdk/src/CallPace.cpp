#include "CallPace.h"

#include <algorithm>

namespace vrk::sdk {

void CallPace::begin(uint32_t run) {
    *this = CallPace();
    m_run = run;
}

void CallPace::leaveMean(const Call& call) {
    if (!call.aside) {
        m_meanLength -= call.length;
        --m_meanCalls;
    }
}

void CallPace::count(int64_t length) {
    m_meanLength += length;
    ++m_meanCalls;
}

// Moves the spans on to a call ending at `end`, before it is added.
void CallPace::moveOn(int64_t end) {
    while (m_spanFrom < m_made) {
        const Call& leaving = at(m_spanFrom);
        if ((leaving.afterLong && leaving.isLong ? leaving.ended : leaving.began) >=
            end - kSpanNanoseconds) {
            break;
        }
        // A call held up is no end of a stretch of short calls.
        if (leaving.isLong && !leaving.aside && !leaving.capped) {
            m_longBeforeSpan = m_spanFrom;
        }
        ++m_spanFrom;
    }
    while (!m_longest.empty() && m_longest.front().index < m_spanFrom) {
        m_longest.pop_front();
    }
    // The mean reaches back over the short calls before the span, to the
    // long call before them, within two spans.
    int64_t from = std::max(m_meanFrom, m_longBeforeSpan + 1);
    while (from < m_spanFrom && at(from).began < end - 2 * kSpanNanoseconds) {
        ++from;
    }
    for (; m_meanFrom < from; ++m_meanFrom) {
        leaveMean(at(m_meanFrom));
    }
    while (m_firstKept < m_meanFrom) {
        m_calls.pop_front();
        ++m_firstKept;
    }
    if (m_longBeforeSpan < m_firstKept) {
        m_longBeforeSpan = -1;
    }
}

// A long call came within kSpan after the latest long one, which had none
// before it: that one counts, for no longer than this one, while it is in
// the mean.
void CallPace::capLatestLong(int64_t length) {
    if (!m_latestLong.lone || m_latestLong.index < m_meanFrom) {
        return;
    }
    Call& latest = at(m_latestLong.index);
    const int64_t capped = std::min(m_latestLong.length, length);
    if (latest.aside) {
        latest.aside = false;
        count(capped);
    } else {
        m_meanLength -= latest.length - capped;
    }
    latest.length = capped;
    latest.capped = capped < m_latestLong.length;
    m_latestLong.lone = false;
}

void CallPace::note(uint32_t run, int64_t began, int64_t length, double period) {
    if (run != m_run) {
        return;
    }
    if (m_made == 0) {
        m_firstLength = length;
    }
    moveOn(began + length);
    Call call{began, length, began + length, period > 0.0 && static_cast<double>(length) > period};
    if (call.isLong) {
        // Measured between the calls: back-to-back long calls are within
        // it however long each is.
        call.afterLong = m_latestLong.index >= 0 && began - m_latestLong.ended <= kSpanNanoseconds;
        if (call.afterLong) {
            capLatestLong(length);
            call.length = std::min(length, m_latestLong.length);
            call.capped = call.length < length;
        } else {
            call.aside = length < kSpanNanoseconds;
        }
        m_latestLong = {m_made, began + length, length, !call.afterLong};
    }
    if (!call.aside) {
        count(call.length);
    }
    while (!m_longest.empty() && m_longest.back().length <= length) {
        m_longest.pop_back();
    }
    m_longest.push_back({m_made, length});
    m_calls.push_back(call);
    ++m_made;
}

bool CallPace::behind(double period) const {
    if (period <= 0.0 || m_made == 0) {
        return false;
    }
    if (m_made == 1) {
        return static_cast<double>(m_firstLength) > kFirstCallFrames * period ||
               m_firstLength >= kSpanNanoseconds;
    }
    return m_meanCalls > 0 &&
           static_cast<double>(m_meanLength) > period * static_cast<double>(m_meanCalls);
}

int64_t CallPace::recentLength() const {
    return m_longest.empty() ? 0 : m_longest.front().length;
}

}  // namespace vrk::sdk
