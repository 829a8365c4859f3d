#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vrk::bench {

// The console report, followed by the throughput of each of our benchmarks
// as a multiple of its peer's.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Pairs of (ours, peer) benchmark names.
    explicit RatioReporter(std::vector<std::pair<std::string, std::string>> pairs)
        : m_pairs(std::move(pairs)) {}

    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

  private:
    std::vector<std::pair<std::string, std::string>> m_pairs;
    std::map<std::string, double> m_bytesPerSecond;
};

}  // namespace vrk::bench
