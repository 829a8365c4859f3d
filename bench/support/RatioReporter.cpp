#include "RatioReporter.h"

#include <algorithm>
#include <cstdio>

namespace vrk::bench {

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.run_type != Run::RT_Iteration || run.error_occurred) {
            continue;
        }
        std::string name = run.run_name.function_name;
        if (!run.run_name.args.empty()) {
            name += "/" + run.run_name.args;
        }
        const Times now{run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
        const auto [entry, added] = m_fastest.try_emplace(name, now);
        if (!added) {
            entry->second.elapsed = std::min(entry->second.elapsed, now.elapsed);
            entry->second.cpu = std::min(entry->second.cpu, now.cpu);
        }
    }
}

void RatioReporter::Finalize() {
    ConsoleReporter::Finalize();
    std::printf("\n%s\nhow many times faster the first runs (peer time / our time)\n",
                m_title.c_str());
    std::printf("%-44s %-44s %9s %9s\n", "ours", "peer", "elapsed", "cpu");
    for (const auto& [ours, peer] : m_pairs) {
        const auto a = m_fastest.find(ours);
        const auto b = m_fastest.find(peer);
        if (a == m_fastest.end() || b == m_fastest.end() || !(a->second.elapsed > 0.0) ||
            !(a->second.cpu > 0.0)) {
            continue;
        }
        std::printf("%-44s %-44s %9.2f %9.2f\n", ours.c_str(), peer.c_str(),
                    b->second.elapsed / a->second.elapsed, b->second.cpu / a->second.cpu);
    }
}

}  // namespace vrk::bench
