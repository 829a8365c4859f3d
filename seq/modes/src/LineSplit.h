#pragma once

#include <cstdint>

#include "Saturate.h"

namespace vrk::seq {

// A duration cut into the fewest lines a line's duration field can hold,
// all of nearly the same length and adding up to it exactly: the first
// lines take the ticks left over, one each.
class LineSplit {
  public:
    LineSplit(int64_t duration, int64_t maxLineTicks)
        : m_lines((duration + maxLineTicks - 1) / maxLineTicks),
          m_base(m_lines > 0 ? duration / m_lines : 0),
          m_longer(m_lines > 0 ? duration % m_lines : 0) {}

    int64_t lines() const { return m_lines; }
    int32_t length(int64_t line) const { return saturate(m_base + (line < m_longer ? 1 : 0)); }

  private:
    int64_t m_lines;
    int64_t m_base;
    int64_t m_longer;
};

}  // namespace vrk::seq
