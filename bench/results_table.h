// Collects the figures of a run while the console shows them as usual, and
// prints at the end what the figures mean together: each format against the
// baselines over the same bytes, frames per second, allocations, scaling.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace zrsp_bench {

class ResultsTable : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so that logs stay plain text.
    ResultsTable();
    void ReportRuns(const std::vector<Run>& runs) override;
    // The summary, once every benchmark has run.
    void PrintSummary(const std::map<std::string, size_t>& streamSizes, size_t esSize,
                      const std::vector<int>& threadCounts) const;

private:
    // Per benchmark name: its counters, the median where repeated.
    std::map<std::string, std::map<std::string, double>> figures_;
    std::map<std::string, std::string> errors_;
    double Get(const std::string& name, const std::string& counter) const;
};

}  // namespace zrsp_bench
