#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vrk::bench {

// The console report, coloured only when it goes to a terminal, then for
// each pair of benchmarks how many times faster the first (ours) runs than
// the second (its peer): the peer's median time per iteration over ours,
// elapsed and processor time; above 1, ours is faster. Beside each ratio,
// the spread of both sides' elapsed times over their repetitions (standard
// deviation over mean). The median and the spread come from the
// repetitions' aggregates when the run has them (--benchmark_repetitions),
// from the repetitions themselves otherwise; a single run has no spread.
// Benchmarks are named by their name and arguments, without the
// time-measure suffixes.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter(std::string title, std::vector<std::pair<std::string, std::string>> pairs);

    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

  private:
    // One benchmark's repetitions and the aggregates reported for them.
    struct Repetitions {
        std::vector<double> elapsed;
        std::vector<double> cpu;
        std::map<std::string, std::pair<double, double>> aggregates;  // elapsed, cpu
    };
    struct Summary {
        double elapsed = 0.0;
        double cpu = 0.0;
        double spread = -1.0;  // negative when unknown
    };

    static Summary summarize(const Repetitions& r);

    std::string m_title;
    std::vector<std::pair<std::string, std::string>> m_pairs;
    std::map<std::string, Repetitions> m_runs;
};

// What a peer benchmark is, by its name: the outside library and function
// ("OpenCV bilateralFilter", "zlib, Huffman only"), "floor: memcpy ..." for a
// plain copy that bounds what any conversion can reach, or our own other
// path.
std::string peerDescription(const std::string& peer);

// Colour and tables for a console reporter: colour only when standard output
// is a terminal that shows it, so that a report written to a file or a pipe
// carries no escape codes.
benchmark::ConsoleReporter::OutputOptions consoleOutputOptions();

}  // namespace vrk::bench
