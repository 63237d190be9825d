// What a remux pass reads: one recording, or several joined on the
// recorder's clock (joined_input.h). Both hand out packets on one timeline
// with every stream known before the first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zrsp/recording.h"

namespace zrsp::remux {

class RemuxInput {
public:
    virtual ~RemuxInput() = default;
    virtual const std::string& name() const = 0;
    virtual const std::vector<zrsp::recording::StreamInfo>& streams() const = 0;
    virtual zrsp::recording::ClockSource clockSource() const = 0;
    virtual zrsp::recording::Stats stats() const = 0;
    // What has been read of the segments; none where the input cannot tell.
    virtual std::vector<zrsp::recording::Segment> segments() const { return {}; }
    // As Recording::Next and Recording::Seek.
    virtual bool Next(zrsp::recording::Output* out) = 0;
    virtual int64_t Seek(int64_t timeUs) = 0;
};

class RecordingInput final : public RemuxInput {
public:
    explicit RecordingInput(zrsp::recording::Recording& recording) : recording_(recording) {}
    const std::string& name() const override { return recording_.name(); }
    const std::vector<zrsp::recording::StreamInfo>& streams() const override {
        return recording_.streams();
    }
    zrsp::recording::ClockSource clockSource() const override { return recording_.clockSource(); }
    zrsp::recording::Stats stats() const override { return recording_.stats(); }
    std::vector<zrsp::recording::Segment> segments() const override {
        return recording_.segments();
    }
    bool Next(zrsp::recording::Output* out) override { return recording_.Next(out); }
    int64_t Seek(int64_t timeUs) override { return recording_.Seek(timeUs); }

private:
    zrsp::recording::Recording& recording_;
};

}  // namespace zrsp::remux
