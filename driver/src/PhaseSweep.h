#pragma once

#include <vector>

namespace vrk::driver {

// The search for a good clock phase: the phase is stepped up through its
// range while test patterns are checked at each step, the edges of the
// windows in which they came back intact are recorded, and the phase is then
// moved down to the centre of the widest window.
class PhaseSweep {
  public:
    static constexpr int kMaxEdges = 64;
    // The sweep checks steps 0 to kLastStep.
    static constexpr int kLastStep = 101;
    static constexpr int kMinimumWidth = 10;

    // The result of the check at one step, in ascending order of steps.
    void record(int step, bool good);

    // After the last step: how many steps to move down from finalStep to
    // reach the centre of the widest window (the first of equally wide
    // ones). False when no window was seen or the widest is too narrow.
    bool stepsToCentre(int finalStep, int& stepsDown);

    const std::vector<int>& edges() const { return m_edges; }

  private:
    void addEdge(int step);

    bool m_inside = false;
    // Start and end steps alternating. A read-back that flips between good
    // and bad at almost every step could make more edges than the list
    // holds; the windows beyond it are not considered.
    std::vector<int> m_edges;
};

}  // namespace vrk::driver
