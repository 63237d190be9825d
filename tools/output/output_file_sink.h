// The remux library's output as one of the tool's output files: remux,
// export and any later command that writes a container share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "output/output_file.h"
#include "zrsp/remux.h"

namespace zrsp_tool {

class OutputFileSink : public zrsp::remux::OutputSink {
public:
    explicit OutputFileSink(OutputFile& file) : file_(file) {}
    void Write(const uint8_t* data, size_t size) override { file_.Write(data, size); }
    bool CanSeek() const override { return file_.CanSeek(); }
    void Seek(uint64_t offset) override { file_.Seek(offset); }
    bool CanRestart() const override { return file_.CanSeek(); }
    void Restart() override { file_.Truncate(); }
    std::string ReadablePath() const override { return file_.TemporaryPath(); }
    void Flush() override { file_.Flush(); }

private:
    OutputFile& file_;
};

}  // namespace zrsp_tool
