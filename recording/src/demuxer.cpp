/*
 * Forwards the public Demuxer calls to a Core, which does the work and owns the state; only the
 * choice of the reader's options and a checked stream lookup are done here.
 */
#include "zrsp/demuxer.h"

#include "demuxer_core.h"

namespace zrsp::recording {

namespace {
ReaderOptions ReaderOptionsFor(const Options& options) {
    ReaderOptions reader;
    reader.name = options.name;
    reader.skipLeadingZeros = options.skipLeadingZeros;
    reader.firstChunk = options.firstChunk;
    reader.maxPush = options.maxPush;
    return reader;
}
}  // namespace

Demuxer::Demuxer(Options options) {
    // Copied out before the next line moves options away.
    ReaderOptions reader = ReaderOptionsFor(options);
    core_ = std::make_unique<Core>(std::move(options), std::move(reader));
}

// Defined where Core is a complete type, which deleting it through a unique_ptr needs.
Demuxer::~Demuxer() = default;

void Demuxer::Feed(const uint8_t* data, size_t size) { core_->Feed(data, size); }
void Demuxer::Feed(std::shared_ptr<const uint8_t> chunk, size_t size) {
    core_->Feed(std::move(chunk), size);
}
void Demuxer::Finish() { core_->Finish(); }
bool Demuxer::Next(Output* out) { return core_->Next(out); }
bool Demuxer::finished() const { return core_->finished(); }
Format Demuxer::format() const { return core_->format(); }
const std::vector<StreamInfo>& Demuxer::streams() const { return core_->streams(); }
const StreamInfo& Demuxer::stream(int index) const {
    // at() throws std::out_of_range for an index outside the list; a negative one becomes a huge
    // size_t and throws too.
    return core_->streams().at(static_cast<size_t>(index));
}
const std::vector<Segment>& Demuxer::segments() const { return core_->segments(); }
const Stats& Demuxer::stats() const { return core_->stats(); }
ClockSource Demuxer::clockSource() const { return core_->clockSource(); }
std::optional<int64_t> Demuxer::originUtcUs() const { return core_->originUtcUs(); }

}  // namespace zrsp::recording
