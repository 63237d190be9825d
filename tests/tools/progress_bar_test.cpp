// The progress line as a terminal shows it: each redraw replaces the line
// before entirely, also when it is shorter.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/progress_bar.h"

namespace {

using zrsp_tool::ProgressBar;
using Clock = ProgressBar::Clock;

// What a terminal's line shows after the bytes written so far: a carriage
// return goes back to its start, other characters overwrite.
std::string Screen(const std::string& written) {
    std::string line;
    size_t column = 0;
    for (char c : written) {
        if (c == '\r') {
            column = 0;
            continue;
        }
        if (column < line.size())
            line[column] = c;
        else
            line.push_back(c);
        ++column;
    }
    return line.substr(0, line.find_last_not_of(' ') + 1);
}

// The text of the last redraw, without the blanks around it.
std::string LastDrawn(const std::string& written) {
    std::string last = written.substr(written.rfind('\r') + 1);
    return last.substr(0, last.find_last_not_of(' ') + 1);
}

struct Terminal {
    char* data = nullptr;
    size_t size = 0;
    std::FILE* file = open_memstream(&data, &size);
    ~Terminal() {
        std::fclose(file);
        std::free(data);
    }
    std::string Written() {
        std::fflush(file);
        return std::string(data, size);
    }
};

TEST(ProgressBar, AShorterLineLeavesNothingOfTheLongerOne) {
    constexpr double kMiB = 1024.0 * 1024.0;
    // Reading from a pipe (no total), then from a file: the rate falls from
    // "999.8 MiB/s" to "1.0 GiB/s", two characters fewer.
    for (const uint64_t total : {uint64_t{0}, uint64_t{8} << 30}) {
        SCOPED_TRACE(total ? "size known" : "from a pipe");
        Terminal terminal;
        const Clock::time_point start{};
        Clock::time_point now = start;
        {
            ProgressBar bar(total, terminal.file, [&] { return now; });
            const auto readFor = [&](double seconds, double bytesPerSecond) {
                now = start + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(seconds));
                bar.Update(static_cast<uint64_t>(seconds * bytesPerSecond));
            };
            readFor(1.0, 999.8 * kMiB);
            const std::string first = LastDrawn(terminal.Written());
            EXPECT_NE(first.find("999.8 MiB/s"), std::string::npos) << first;
            EXPECT_EQ(Screen(terminal.Written()), first);

            readFor(1.5, 1024.0 * kMiB);
            const std::string second = LastDrawn(terminal.Written());
            EXPECT_NE(second.find("1.5 GiB  1.0 GiB/s"), std::string::npos) << second;
            EXPECT_LT(second.size(), first.size());
            EXPECT_EQ(Screen(terminal.Written()), second);

            bar.Finish();
            EXPECT_EQ(Screen(terminal.Written()), "") << "the line is not cleared at the end";
        }
    }
}

TEST(ProgressBar, ShowsNothingForAShortRead) {
    Terminal terminal;
    Clock::time_point now{};
    {
        ProgressBar bar(1000, terminal.file, [&] { return now; });
        now += std::chrono::milliseconds(400);
        bar.Update(500);
    }
    EXPECT_EQ(terminal.Written(), "");
}

}  // namespace
