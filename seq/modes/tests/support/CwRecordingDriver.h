#pragma once

#include <algorithm>
#include <utility>
#include <vector>

#include "TableRecordingDriver.h"

namespace modestest {

// A recording driver that also keeps what the CW loads carried.
class CwRecordingDriver : public TableRecordingDriver {
  public:
    bool loadVCA4CW(double* values, double step, int* maxPerLevel) override {
        cwValues.assign(values, values + 32);
        cwStep = step;
        cwMaxPerLevel = maxPerLevel;
        return true;
    }
    void programCwParams(double frequency, int a, int b, int c) override {
        cwParams.push_back({frequency, a, b, c});
    }

    struct CwParams {
        double frequency;
        int readFrequency;
        int accumulated;
        int gain;
    };
    std::vector<double> cwValues;
    double cwStep = 0.0;
    int* cwMaxPerLevel = reinterpret_cast<int*>(1);
    std::vector<CwParams> cwParams;

    void closeBoard() { m_open = false; }
    // The supply levels setPower chooses for these two values.
    std::pair<int, int> levelsFor(int positive, int negative) const {
        const int divisor = getPowerVersion() == 3 ? 2 : 1;
        return {std::clamp(positive / divisor, 0, 15), 15 - std::clamp(negative / divisor, 0, 15)};
    }
};

}  // namespace modestest
