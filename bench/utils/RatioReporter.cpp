/*
 * Records each iteration run's bytes_per_second under its name, and after the console table prints
 * our throughput over the peer's for each pair; a pair with a missing side or a zero peer rate is
 * skipped. Example: 400 MB/s over 100 MB/s prints 4.00x.
 */
#include "RatioReporter.h"

#include <cstdio>

namespace vrk::bench {

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        const auto rate = run.counters.find("bytes_per_second");
        if (rate != run.counters.end() && run.run_type == Run::RT_Iteration) {
            // With repetitions, each one overwrites the last, so the last repetition's rate is
            // kept.
            m_bytesPerSecond[run.benchmark_name()] = rate->second.value;
        }
    }
}

void RatioReporter::Finalize() {
    ConsoleReporter::Finalize();
    std::printf("\n%-44s %-44s %10s\n", "ours", "peer", "ours/peer");
    for (const auto& [ours, peer] : m_pairs) {
        const auto a = m_bytesPerSecond.find(ours);
        const auto b = m_bytesPerSecond.find(peer);
        if (a == m_bytesPerSecond.end() || b == m_bytesPerSecond.end() || b->second == 0)
            continue;
        std::printf("%-44s %-44s %9.2fx\n", ours.c_str(), peer.c_str(), a->second / b->second);
    }
}

}  // namespace vrk::bench
