/*
 * Keeps the counters of finished benchmark runs by name and turns them into comparison tables
 * afterwards. ReportRuns() files each run as figures or as an error and passes the batch on to the
 * console reporter. PrintSummary() then looks the figures up by names such as "parse/f1/64KiB",
 * which must match the names registered in main(). A missing figure reads as 0, and most sections
 * take that to mean "not run" and leave the row out.
 */
#include "results_table.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace zrsp_bench {

ResultsTable::ResultsTable()
    : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

void ResultsTable::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        if (run.error_occurred) {
            // The function name is the registered name without the suffixes the library appends,
            // such as the iteration or thread count, so lookups need not know how a benchmark was
            // configured.
            errors_[run.run_name.function_name] = run.error_message;
            continue;
        }
        // With repetitions, the single runs and the other aggregates are passed over and the
        // median alone is kept. Without them there is no aggregate, so the one iteration run
        // counts.
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
        if (!median && !single) continue;
        auto& f = figures_[run.run_name.function_name];
        // The rates set through SetBytesProcessed and SetItemsProcessed arrive here as the
        // counters "bytes_per_second" and "items_per_second".
        for (const auto& c : run.counters) f[c.first] = c.second.value;
    }
    ConsoleReporter::ReportRuns(runs);
}

// Returns 0 for an unknown benchmark or counter, so callers must test for that before dividing by
// the result.
double ResultsTable::Get(const std::string& name, const std::string& counter) const {
    auto it = figures_.find(name);
    if (it == figures_.end()) return 0;
    auto c = it->second.find(counter);
    return c == it->second.end() ? 0 : c->second;
}

namespace {
const char* Verdict(double ratio, double goal) {
    return ratio <= 0 ? "-" : ratio >= goal ? "met" : "NOT met";
}
std::string Ratio(double a, double b) {
    if (a <= 0 || b <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", a / b);
    return text;
}
}  // namespace

void ResultsTable::PrintSummary(const std::map<std::string, size_t>& streamSizes, size_t esSize,
                                const std::vector<int>& threadCounts) const {
    const char* chunks[] = {"4KiB", "64KiB", "512KiB", "1MiB"};
    // Sections of benchmarks that did not run are left out.
    const auto ran = [&](const std::string& prefix) {
        // A match at position 0 means the name starts with the prefix. The parameter is generic
        // because the two maps hold different value types.
        const auto isIt = [&](const auto& entry) { return entry.first.rfind(prefix, 0) == 0; };
        return std::any_of(figures_.begin(), figures_.end(), isIt) ||
               std::any_of(errors_.begin(), errors_.end(), isIt);
    };
    if (ran("parse/")) {
        std::printf("\nThroughput against the baselines over the same bytes in the same chunks\n");
        std::printf(
            "(x memcpy, x memchr: ratio of bytes per second; x ffmpeg: ratio of pass "
            "times over the same elementary stream)\n\n");
        std::printf("%-8s %-6s %12s %10s %10s %10s\n", "format", "chunk", "MB/s", "x memcpy",
                    "x memchr", "x ffmpeg");
    }
    for (const char* format : {"f1", "f3", "f4", "f5", "f6", "f3-d1", "f4-d1"}) {
        const auto size = streamSizes.find(format);
        if (size == streamSizes.end()) continue;
        for (const char* chunk : chunks) {
            const std::string key = std::string(format) + "/" + chunk;
            const double parse = Get("parse/" + key, "bytes_per_second");
            if (parse <= 0) {
                // A benchmark that failed gets a row with its message; one that was not run gets
                // none.
                const auto error = errors_.find("parse/" + key);
                if (error != errors_.end())
                    std::printf("%-8s %-6s %12s  %s\n", format, chunk, "-", error->second.c_str());
                continue;
            }
            const double memcpyRate = Get("memcpy/" + key, "bytes_per_second");
            const double memchrRate = Get("memchr/" + key, "bytes_per_second");
            // This name has no format part: the parser runs over the elementary stream alone, so
            // one figure per chunk size serves several rows.
            const double ffmpeg = Get(std::string("ffmpeg/") + chunk, "bytes_per_second");
            // Pass times: the framed stream against ffmpeg over the stream it carries.
            const double passTime = static_cast<double>(size->second) / parse;
            // Times are compared because the two streams differ in length. If 80 MB parse at 2000
            // MB/s (0.04 s) and ffmpeg takes 64 MB at 400 MB/s (0.16 s), the ratio is 4, where the
            // plain rates would give 5.
            const double ffmpegTime = ffmpeg > 0 ? static_cast<double>(esSize) / ffmpeg : 0;
            // f1 is the elementary stream itself and f5 is that stream in 1024-byte blocks. The
            // other formats leave the column blank.
            const bool carriesEs = std::string(format) == "f1" || std::string(format) == "f5";
            std::printf("%-8s %-6s %12.0f %10s %10s %10s\n", format, chunk, parse / 1e6,
                        Ratio(parse, memcpyRate).c_str(), Ratio(parse, memchrRate).c_str(),
                        carriesEs ? Ratio(ffmpegTime, passTime).c_str() : "");
        }
    }

    // Gives 0.0 when a figure it needs is missing, which the goal loop skips. Each return has to
    // be a double, since the lambda's return type is deduced from them.
    auto ratioOf = [&](const std::string& format, const std::string& base) {
        const double parse = Get("parse/" + format + "/64KiB", "bytes_per_second");
        if (base == "ffmpeg") {
            const double ffmpeg = Get("ffmpeg/64KiB", "bytes_per_second");
            const auto size = streamSizes.find(format);
            if (parse <= 0 || ffmpeg <= 0 || size == streamSizes.end()) return 0.0;
            return (static_cast<double>(esSize) / ffmpeg) /
                   (static_cast<double>(size->second) / parse);
        }
        const double b = Get(base + "/" + format + "/64KiB", "bytes_per_second");
        return parse > 0 && b > 0 ? parse / b : 0.0;
    };
    bool goalHeading = false;
    const struct {
        const char* format;
        const char* base;
        double goal;
    } goals[] = {{"f1", "ffmpeg", 4},      {"f1", "memchr", 1},     {"f3", "memcpy", 1.5},
                 {"f4", "memcpy", 1.5},    {"f6", "memcpy", 1.5},   {"f5", "ffmpeg", 3},
                 {"f3-d1", "memcpy", 1.5}, {"f4-d1", "memcpy", 1.5}};
    for (const auto& g : goals) {
        const double r = ratioOf(g.format, g.base);
        if (r <= 0) continue;  // not run
        // The heading waits for the first row that has figures, so a filtered run prints no empty
        // section.
        if (!goalHeading) {
            std::printf("\nGoals at 64 KiB chunks\n");
            goalHeading = true;
        }
        // The verdict uses the unrounded ratio: 1.496 against a goal of 1.5 prints as 1.50 but is
        // not met.
        std::printf("  %-5s >= %.1f x %-7s %8.2f  %s\n", g.format, g.goal, g.base, r,
                    Verdict(r, g.goal));
    }

    // What the memory system leaves to any parser of these formats.
    bool walkHeading = false;
    for (const char* format : {"f3", "f4", "f6", "f3-d1", "f4-d1"}) {
        const std::string f = format;
        const double memcpyRate = Get("memcpy/" + f + "/64KiB", "bytes_per_second");
        const double parse = Get("parse/" + f + "/64KiB", "bytes_per_second");
        const char* walks[] = {"chase/", "chase-ahead/", "chase-parts4/", "chase-parts8/"};
        double rates[4];
        double best = 0;
        for (int i = 0; i < 4; ++i) {
            rates[i] = Get(walks[i] + f, "bytes_per_second");
            // A walk that was not run stays at 0 and cannot become the best; the format is skipped
            // only if all four are missing.
            best = rates[i] > best ? rates[i] : best;
        }
        if (best <= 0) continue;
        if (!walkHeading) {
            std::printf(
                "\nHeaders walked by their lengths and nothing else, from main memory "
                "(MB/s): what memory leaves to an in-place parser\n");
            std::printf("%-8s %10s %10s %10s %10s %10s %14s\n", "format", "one walk", "read ahead",
                        "4 parts", "8 parts", "x memcpy", "parse x best");
            walkHeading = true;
        }
        // The last column is the share of the fastest walk that parsing reaches: 6000 MB/s against
        // 8000 gives 0.75.
        std::printf("%-8s %10.0f %10.0f %10.0f %10.0f %10s %14s\n", format, rates[0] / 1e6,
                    rates[1] / 1e6, rates[2] / 1e6, rates[3] / 1e6, Ratio(best, memcpyRate).c_str(),
                    Ratio(parse, best).c_str());
    }

    const double fps = Get("frames/f4-small/64KiB", "items_per_second");
    if (fps > 0)
        std::printf("\nSmall frames (32-byte payloads, format 4): %.1f million frames/s\n",
                    fps / 1e6);

    if (ran("allocations/"))
        std::printf("\nAllocations per frame in steady operation (must be 0)\n");
    for (const char* format : {"f1", "f3", "f4", "f5", "f6", "f3-d1", "f4-d1"}) {
        // Looked up directly because 0 is the wanted result here and Get() could not tell it from
        // a missing run. Allocations() reports -1 when no frame came out, which prints as FAIL.
        auto it = figures_.find(std::string("allocations/") + format);
        if (it == figures_.end()) continue;
        const double perFrame = Get(it->first, "allocs_per_frame");
        std::printf("  %-5s %g  %s\n", format, perFrame, perFrame == 0 ? "ok" : "FAIL");
    }

    for (const char* format : {"f1", "f4", "f5"}) {
        // The one-thread rate is the base for every efficiency below, so without it the format is
        // skipped.
        const double one = Get(std::string("threads/") + format + "/1", "bytes_per_second");
        if (one <= 0) continue;
        // Adding 1 to the pointer skips the leading "f", so "f4" prints as 4.
        std::printf(
            "\nScaling, format %s, one handle per thread over the first 4 MiB, 64 KiB "
            "chunks (goal: >= 0.80)\n",
            format + 1);
        for (int n : threadCounts) {
            const double total =
                Get(std::string("threads/") + format + "/" + std::to_string(n), "bytes_per_second");
            if (total <= 0) continue;
            // The rate covers all threads together: 7200 MB/s from 4 threads against 2000 from one
            // gives 7200 / (4 * 2000) = 0.90.
            std::printf("  %2d threads %10.0f MB/s  efficiency %.2f\n", n, total / 1e6,
                        total / (n * one));
        }
    }
}

}  // namespace zrsp_bench
