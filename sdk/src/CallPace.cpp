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
    while (m_spanFrom < m_made && at(m_spanFrom).began < end - kSpanNanoseconds) {
        if (at(m_spanFrom).isLong) {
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
    if (m_aside < m_meanFrom) {
        // It left the mean while set aside: it was held up.
        m_aside = -1;
    }
}

void CallPace::note(uint32_t run, int64_t began, int64_t length, double period) {
    if (run != m_run) {
        return;
    }
    if (m_made == 0) {
        m_firstLength = length;
    }
    moveOn(began + length);
    Call call{began, length, period > 0.0 && static_cast<double>(length) > period, false};
    if (call.isLong) {
        // Measured between the calls: back-to-back long calls are within
        // it however long each is.
        const bool neighbour =
            m_latestLong.index >= 0 && began - m_latestLong.ended <= kSpanNanoseconds;
        if (neighbour && m_aside >= 0) {
            // The one set aside was not held up alone: it counts, for no
            // longer than this one.
            Call& aside = at(m_aside);
            aside.aside = false;
            aside.length = std::min(aside.length, length);
            count(aside.length);
            m_aside = -1;
        }
        if (length < kSpanNanoseconds) {
            if (neighbour) {
                call.length = std::min(length, m_latestLong.length);
            } else {
                call.aside = true;
                m_aside = m_made;
            }
        }
        m_latestLong = {m_made, began + length, length};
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
