#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vrk::bench {

// The console report, then for each pair of benchmarks how many times faster
// the first (ours) runs than the second (its peer): the peer's time per
// iteration over ours, elapsed and processor time. Each takes its fastest
// repetition: on a shared machine the others carry the waits for a
// processor. Benchmarks are named by their name and arguments, without the
// time-measure suffixes.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter(std::string title, std::vector<std::pair<std::string, std::string>> pairs)
        : m_title(std::move(title)), m_pairs(std::move(pairs)) {}

    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

  private:
    struct Times {
        double elapsed = 0.0;
        double cpu = 0.0;
    };

    std::string m_title;
    std::vector<std::pair<std::string, std::string>> m_pairs;
    std::map<std::string, Times> m_fastest;
};

}  // namespace vrk::bench
