/*
 * Wraps a file in one of two byte sources that share a KeptBytes. The first copies what it reads
 * into the shared buffer, and the second answers reads from that buffer and turns to its file for
 * the rest. Both count positions from 0, so each must be given a file standing at its beginning.
 * The keeping pass has to come first, since the second source takes the buffer as it finds it.
 */
#include "kept_bytes.h"

#include <algorithm>
#include <cstring>

namespace zrsp::remux {

namespace rec = zrsp::recording;

namespace {

class Keeping final : public rec::ByteSource {
public:
    Keeping(std::unique_ptr<rec::ByteSource> file, std::shared_ptr<KeptBytes> kept)
        : file_(std::move(file)), kept_(std::move(kept)) {
        // Bytes left from an earlier pass would break the rule that the buffer is one run from
        // `start`.
        kept_->bytes.clear();
    }

    size_t Read(uint8_t* buffer, size_t size) override {
        const size_t n = file_->Read(buffer, size);
        if (!started_) {
            started_ = true;
            kept_->start = position_;
        }
        std::vector<uint8_t>& bytes = kept_->bytes;
        // Only a read that begins exactly where the buffer ends is kept. With 100 bytes kept from
        // 0, a read at 40 adds nothing, even if it runs past 100.
        if (position_ == kept_->start + bytes.size() && bytes.size() < kept_->limit)
            bytes.insert(bytes.end(), buffer, buffer + std::min(n, kept_->limit - bytes.size()));
        position_ += n;
        return n;
    }
    bool CanSeek() const override { return file_->CanSeek(); }
    void Seek(uint64_t offset) override {
        file_->Seek(offset);
        position_ = offset;
    }
    std::optional<uint64_t> Size() const override { return file_->Size(); }
    const std::string& Name() const override { return file_->Name(); }

private:
    std::unique_ptr<rec::ByteSource> file_;
    std::shared_ptr<KeptBytes> kept_;
    uint64_t position_ = 0;
    bool started_ = false;
};

class Resuming final : public rec::ByteSource {
public:
    Resuming(std::unique_ptr<rec::ByteSource> file, std::shared_ptr<KeptBytes> kept)
        : file_(std::move(file)), kept_(std::move(kept)) {}

    size_t Read(uint8_t* buffer, size_t size) override {
        size_t taken = 0;
        const uint64_t end = kept_->start + kept_->bytes.size();
        if (position_ >= kept_->start && position_ < end) {
            // With bytes 0 to 99 kept, a read of 50 at 80 takes 20 here and 30 from the file,
            // after a seek to 100.
            taken = static_cast<size_t>(std::min<uint64_t>(size, end - position_));
            std::memcpy(buffer, kept_->bytes.data() + (position_ - kept_->start), taken);
            position_ += taken;
            kept_->served += taken;
            if (taken == size) return taken;
        }
        // The rest of the read from the file, as one read of the file would
        // have filled it.
        if (filePosition_ != position_) {
            file_->Seek(position_);
            filePosition_ = position_;
        }
        const size_t n = file_->Read(buffer + taken, size - taken);
        position_ += n;
        filePosition_ += n;
        return taken + n;
    }
    bool CanSeek() const override { return file_->CanSeek(); }
    // The file itself is moved only when a read needs it, so jumps within the kept bytes cost no
    // file access.
    void Seek(uint64_t offset) override { position_ = offset; }
    std::optional<uint64_t> Size() const override { return file_->Size(); }
    const std::string& Name() const override { return file_->Name(); }

private:
    std::unique_ptr<rec::ByteSource> file_;
    std::shared_ptr<KeptBytes> kept_;
    uint64_t position_ = 0, filePosition_ = 0;
};

}  // namespace

std::unique_ptr<rec::ByteSource> KeepingSource(std::unique_ptr<rec::ByteSource> file,
                                               std::shared_ptr<KeptBytes> kept) {
    return std::make_unique<Keeping>(std::move(file), std::move(kept));
}

std::unique_ptr<rec::ByteSource> ResumingSource(std::unique_ptr<rec::ByteSource> file,
                                                std::shared_ptr<KeptBytes> kept) {
    return std::make_unique<Resuming>(std::move(file), std::move(kept));
}

}  // namespace zrsp::remux
