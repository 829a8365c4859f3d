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

// Moves the spans on to a call ending at `end`, before it is added.
void CallPace::moveOn(int64_t end) {
    while (m_spanFrom < m_made && at(m_spanFrom).began < end - kSpanNanoseconds) {
        const Call& leaving = at(m_spanFrom);
        if (leaving.isLong) {
            --m_longInSpan;
            m_longBeforeSpan = m_spanFrom;
        }
        if (m_aside == m_spanFrom) {
            // No other long call came within the span: it was held up.
            m_aside = -1;
        }
        ++m_spanFrom;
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

void CallPace::note(uint32_t run, int64_t began, int64_t length, double period) {
    if (run != m_run) {
        return;
    }
    if (m_made == 0) {
        m_firstLength = length;
    }
    moveOn(began + length);
    Call call{began, length, period > 0.0 && static_cast<double>(length) > period, false};
    if (call.isLong && length < kSpanNanoseconds) {
        if (m_longInSpan == 0) {
            call.aside = true;
            m_aside = m_made;
        } else if (m_aside >= 0) {
            // Long calls that come together are the callback's pace: the
            // one set aside counts, for no longer than this one.
            Call& aside = at(m_aside);
            aside.aside = false;
            aside.length = std::min(aside.length, length);
            m_meanLength += aside.length;
            ++m_meanCalls;
            m_aside = -1;
        }
    }
    if (!call.aside) {
        m_meanLength += call.length;
        ++m_meanCalls;
    }
    m_longInSpan += call.isLong ? 1 : 0;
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

}  // namespace vrk::sdk
