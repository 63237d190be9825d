// A progress line on stderr for long reads: bytes read, share of the file
// when its size is known, and the rate. Only when stderr is a terminal, and
// only once a read has taken long enough to be worth watching.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace zrsp_tool {

class ProgressBar {
public:
    using Clock = std::chrono::steady_clock;

    explicit ProgressBar(uint64_t totalBytes);
    // Draws on `out` whatever it is, at the times `now` gives (tests).
    ProgressBar(uint64_t totalBytes, std::FILE* out, std::function<Clock::time_point()> now);
    ~ProgressBar();
    void Update(uint64_t bytesRead);
    // The same, with the total where it is known only now (0: not known).
    void Update(uint64_t bytesRead, uint64_t totalBytes) {
        if (totalBytes > 0) total_ = totalBytes;
        Update(bytesRead);
    }
    // Erases the line, so that what follows starts on a clean row.
    void Finish();

private:
    // Rewrites the line in place: blanks cover what a longer line before
    // left, so no character of it stays on the screen.
    void Draw(const std::string& text);

    std::FILE* out_;
    std::function<Clock::time_point()> now_;
    bool enabled_;
    bool shown_ = false;
    size_t drawnLength_ = 0;
    uint64_t total_;
    Clock::time_point start_;
    Clock::time_point lastDraw_;
};

}  // namespace zrsp_tool
