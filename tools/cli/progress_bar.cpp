/*
 * Keeps one status line up to date by returning to the start of the row and writing over it.
 * Update decides by the clock whether a redraw is due and formats the text, Draw puts it on the
 * screen, and Finish wipes it, at the latest from the destructor. Draw and Finish depend on the
 * remembered length of the last text and on whether anything was shown.
 */
#include "cli/progress_bar.h"

#include <cstdio>
#include <utility>

#include "zrsp/platform/process.h"

namespace zrsp_tool {

namespace {
constexpr auto kDelayBeforeShowing = std::chrono::milliseconds(500);
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kBarWidth = 30;

// Divides by 1024 until the value fits its unit, stopping at TiB: 500 gives "500 B" and 1536 gives
// "1.5 KiB".
void FormatBytes(char* out, size_t size, double bytes) {
    const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    while (bytes >= 1024 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    std::snprintf(out, size, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
}
}  // namespace

// The delegated constructor enables the bar, and this then narrows it to terminals. While
// disabled, Update returns before setting shown_, so Finish writes nothing either.
ProgressBar::ProgressBar(uint64_t totalBytes) : ProgressBar(totalBytes, stderr, Clock::now) {
    enabled_ = zrsp::platform::StderrIsTerminal();
}

// start_ is read through now_, so now_ must stay declared before it in the class: members are
// initialised in declaration order.
ProgressBar::ProgressBar(uint64_t totalBytes, std::FILE* out,
                         std::function<Clock::time_point()> now)
    : out_(out),
      now_(std::move(now)),
      enabled_(true),
      total_(totalBytes),
      start_(now_()),
      lastDraw_(start_) {}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Update(uint64_t bytesRead) {
    if (!enabled_) return;
    const auto now = now_();
    if (now - start_ < kDelayBeforeShowing || now - lastDraw_ < kRedrawInterval) return;
    lastDraw_ = now;
    shown_ = true;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    char done[32], rate[32], line[160];
    FormatBytes(done, sizeof done, static_cast<double>(bytesRead));
    FormatBytes(rate, sizeof rate, seconds > 0 ? bytesRead / seconds : 0);
    if (total_ > 0) {
        // Capped at 1, so that reading more than the stated total cannot show above 100%. Half the
        // total fills 15 of the 30 places.
        const double share = bytesRead >= total_ ? 1.0 : static_cast<double>(bytesRead) / total_;
        char bar[kBarWidth + 1];
        const int filled = static_cast<int>(share * kBarWidth);
        for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
        bar[kBarWidth] = '\0';
        std::snprintf(line, sizeof line, "[%s] %3.0f%%  %s  %s/s ", bar, share * 100, done, rate);
    } else {
        std::snprintf(line, sizeof line, "%s  %s/s ", done, rate);
    }
    Draw(line);
}

void ProgressBar::Draw(const std::string& text) {
    std::string line = "\r" + text;
    if (text.size() < drawnLength_) line.append(drawnLength_ - text.size(), ' ');
    std::fputs(line.c_str(), out_);
    drawnLength_ = text.size();
    std::fflush(out_);
}

void ProgressBar::Finish() {
    if (!shown_) return;
    // Drawing empty text writes blanks over the old line but leaves the cursor after them, hence
    // the extra carriage return.
    Draw("");
    std::fputc('\r', out_);
    std::fflush(out_);
    shown_ = false;
}

}  // namespace zrsp_tool
