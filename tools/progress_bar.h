// A progress line on stderr for long reads: bytes read, share of the file
// when its size is known, and the rate. Only when stderr is a terminal, and
// only once a read has taken long enough to be worth watching.
#pragma once

#include <chrono>
#include <cstdint>

namespace zrsp_tool {

class ProgressBar {
public:
    explicit ProgressBar(uint64_t totalBytes);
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
    using Clock = std::chrono::steady_clock;
    bool enabled_;
    bool shown_ = false;
    uint64_t total_;
    Clock::time_point start_;
    Clock::time_point lastDraw_;
};

}  // namespace zrsp_tool
