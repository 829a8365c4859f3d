/*
 * Turns the good or bad result at each step into alternating start and end edges, then picks the
 * widest window and works out how far down to move to reach its centre.
 */
#include "PhaseSweep.h"

#include <cstddef>

namespace vrk::driver {

void PhaseSweep::addEdge(int step) {
    if (static_cast<int>(m_edges.size()) < kMaxEdges) {
        m_edges.push_back(step);
    }
}

void PhaseSweep::record(int step, bool good) {
    if (good && !m_inside) {
        m_inside = true;
        addEdge(step);
    } else if (!good && m_inside) {
        m_inside = false;
        // The end edge is the last good step, not the first bad one.
        addEdge(step - 1);
    }
}

bool PhaseSweep::stepsToCentre(int finalStep, int& stepsDown) {
    if (m_edges.empty()) {
        return false;
    }
    // A window still open at the end of the sweep runs to its last step.
    if (m_edges.size() % 2 != 0) {
        m_edges.push_back(finalStep);
    }
    int start = m_edges[0];
    int width = m_edges[1] - m_edges[0];
    for (std::size_t i = 2; i + 1 < m_edges.size(); i += 2) {
        if (m_edges[i + 1] - m_edges[i] > width) {
            start = m_edges[i];
            width = m_edges[i + 1] - m_edges[i];
        }
    }
    if (width < kMinimumWidth) {
        return false;
    }
    // Example: edges {20, 60} with finalStep 101 give width 40 and 61 steps down, landing on step
    // 40.
    stepsDown = finalStep - start - width / 2;
    return true;
}

}  // namespace vrk::driver
