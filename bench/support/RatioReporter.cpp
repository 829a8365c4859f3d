/*
 * Gathers each benchmark's timings as the library reports them and prints, after the normal
 * console table, one ratio line per (ours, peer) pair. ReportRuns fills m_runs, keyed by function
 * name plus arguments, with the per-repetition times in seconds and the time aggregates; Finalize
 * then reduces each side to a median and a spread with summarize and divides. ReportRuns must
 * therefore have seen both sides of a pair before Finalize runs, or that pair is left out.
 */
#include "RatioReporter.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vrk::bench {

namespace {

// Takes its vector by value so that sorting leaves the caller's data alone; callers pass a
// non-empty vector. Example: {3, 1, 2} gives 2, and {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Standard deviation over mean (sample deviation, as the library's own
// aggregates); negative with fewer than two values.
double spreadOf(const std::vector<double>& values) {
    if (values.size() < 2)
        return -1.0;
    double sum = 0.0;
    for (double v : values) sum += v;
    const double mean = sum / static_cast<double>(values.size());
    double squares = 0.0;
    for (double v : values) squares += (v - mean) * (v - mean);
    // Example: {1, 3} has mean 2 and squares 2, so the deviation is sqrt(2 / 1) ≈ 1.414 and the
    // spread ≈ 0.707.
    const double deviation = std::sqrt(squares / static_cast<double>(values.size() - 1));
    return mean > 0.0 ? deviation / mean : -1.0;
}

// Example: 0.0123 prints as "1.2%"; a negative spread, meaning unknown, prints as "-".
std::string spreadText(double spread) {
    if (spread < 0.0)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * spread);
    return text;
}

}  // namespace

std::string peerDescription(const std::string& peer) {
    struct Known {
        const char* prefix;
        const char* description;
    };
    // By the benchmark's name, as each bench names its peers.
    static const Known known[] = {
        {"memcpy", "floor: memcpy of the bytes"},
        {"Memcpy", "floor: memcpy of the bytes"},
        {"Zlib", "zlib, Huffman only"},
        {"remap", "OpenCV remap"},
        {"filter2D", "OpenCV filter2D"},
        {"pyrDown", "OpenCV pyrDown"},
        {"pyrUp", "OpenCV pyrUp"},
        {"GaussianBlur", "OpenCV GaussianBlur"},
        {"resize", "OpenCV resize"},
        {"bilateral", "OpenCV bilateralFilter"},
        {"nlmeans", "OpenCV fastNlMeansDenoising"},
    };
    // The match is on the prefix, since rfind from position 0 finds only a match at the start, and
    // the first entry that matches wins; "ZlibHuffmanOnlyCompress/speckle" gives "zlib, Huffman
    // only".
    for (const Known& k : known) {
        if (peer.rfind(k.prefix, 0) == 0)
            return k.description;
    }
    return "our own other path";
}

benchmark::ConsoleReporter::OutputOptions consoleOutputOptions() {
    const char* term = std::getenv("TERM");
    // Colour also stays off on a terminal when TERM is unset, empty or "dumb".
    const bool colour = isatty(STDOUT_FILENO) != 0 && term != nullptr && *term != '\0' &&
                        std::strcmp(term, "dumb") != 0;
    return colour ? benchmark::ConsoleReporter::OO_ColorTabular
                  : benchmark::ConsoleReporter::OO_Tabular;
}

RatioReporter::RatioReporter(std::string title,
                             std::vector<std::pair<std::string, std::string>> pairs)
    : ConsoleReporter(consoleOutputOptions()),
      m_title(std::move(title)),
      m_pairs(std::move(pairs)) {}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    // The console table is printed first and unchanged; the rest only records.
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.error_occurred)
            continue;
        std::string name = run.run_name.function_name;
        // Example: "BM_ColdUpdate" with args "lines:64/channels:32" becomes
        // "BM_ColdUpdate/lines:64/channels:32", the form the pair lists use.
        if (!run.run_name.args.empty())
            name += "/" + run.run_name.args;
        // In seconds: the two sides of a pair may report in different units.
        const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
        // Example: 12.5 reported in milliseconds, whose multiplier is 1e3, becomes 0.0125 s.
        const double elapsed = run.GetAdjustedRealTime() / unit;
        const double cpu = run.GetAdjustedCPUTime() / unit;
        Repetitions& r = m_runs[name];
        if (run.run_type == Run::RT_Iteration) {
            r.elapsed.push_back(elapsed);
            r.cpu.push_back(cpu);
        } else if (run.aggregate_unit == benchmark::kTime) {
            r.aggregates[run.aggregate_name] = {elapsed, cpu};
        }
    }
}

// Prefers the library's median aggregate and falls back to the median of the repetitions. The
// spread comes from stddev over mean when both aggregates exist, and from the repetitions
// otherwise. A run with neither keeps elapsed 0, which Finalize skips.
RatioReporter::Summary RatioReporter::summarize(const Repetitions& r) {
    Summary s;
    const auto medianAggregate = r.aggregates.find("median");
    const auto mean = r.aggregates.find("mean");
    const auto deviation = r.aggregates.find("stddev");
    if (medianAggregate != r.aggregates.end()) {
        s.elapsed = medianAggregate->second.first;
        s.cpu = medianAggregate->second.second;
    } else if (!r.elapsed.empty()) {
        s.elapsed = median(r.elapsed);
        s.cpu = median(r.cpu);
    }
    if (mean != r.aggregates.end() && deviation != r.aggregates.end() && mean->second.first > 0.0) {
        s.spread = deviation->second.first / mean->second.first;
    } else {
        s.spread = spreadOf(r.elapsed);
    }
    return s;
}

void RatioReporter::Finalize() {
    ConsoleReporter::Finalize();
    std::printf(
        "\n%s\n"
        "how many times faster ours runs than its peer: the peer's median time over ours\n"
        "(above 1: ours is faster); +-: the spread of each side's elapsed times over its\n"
        "repetitions, standard deviation over mean. A floor is no competitor: it only\n"
        "moves the bytes, and shows how close to that ours comes\n",
        m_title.c_str());
    std::printf("%-40s %-36s %-30s %8s %8s %7s %7s\n", "ours", "peer", "peer is", "elapsed", "cpu",
                "+-ours", "+-peer");
    // Pairs print in the order they were given; a side that never ran is skipped.
    for (const auto& [ours, peer] : m_pairs) {
        const auto a = m_runs.find(ours);
        const auto b = m_runs.find(peer);
        if (a == m_runs.end() || b == m_runs.end())
            continue;
        const Summary us = summarize(a->second);
        const Summary them = summarize(b->second);
        // The negated test also rejects NaN, and it keeps the division below from dividing by
        // zero. Example: a peer at 2 ms over ours at 0.5 ms prints 4.00.
        if (!(us.elapsed > 0.0) || !(us.cpu > 0.0))
            continue;
        std::printf("%-40s %-36s %-30s %8.2f %8.2f %7s %7s\n", ours.c_str(), peer.c_str(),
                    peerDescription(peer).c_str(), them.elapsed / us.elapsed, them.cpu / us.cpu,
                    spreadText(us.spread).c_str(), spreadText(them.spread).c_str());
    }
    // stdout is fully buffered when it goes to a file or a pipe, so the flush pushes the table out
    // now.
    std::fflush(stdout);
}

}  // namespace vrk::bench
