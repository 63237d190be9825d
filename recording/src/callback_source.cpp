/*
 * Lets functions supplied by the caller serve as a ByteSource: each request is passed on to the
 * matching function. In reading and seeking, an Error goes through unchanged, while other standard
 * exceptions become input errors that carry the source's name. The read function is required; seek
 * and size may be left empty.
 */
#include <exception>

#include "zrsp/byte_source.h"
#include "zrsp/recording_types.h"

namespace zrsp::recording {

void ByteSource::Seek(uint64_t) {
    throw Error(ErrorKind::kInput, Name() + " cannot seek: it is not a file");
}

namespace {
class Callbacks final : public ByteSource {
public:
    Callbacks(SourceCallbacks callbacks, std::string name)
        : callbacks_(std::move(callbacks)), name_(std::move(name)) {
        // Tests and names the members, as the parameters have already been moved from.
        if (!callbacks_.read)
            throw Error(ErrorKind::kUsage, name_ + ": a callback source needs a read function");
    }

    size_t Read(uint8_t* buffer, size_t size) override {
        size_t n;
        try {
            n = callbacks_.read(buffer, size);
        } catch (const Error&) {
            throw;
        } catch (const std::exception& e) {
            throw Error(ErrorKind::kInput, "cannot read " + name_ + ": " + e.what());
        }
        // A count larger than the buffer would send whoever uses it past the buffer's end.
        if (n > size)
            throw Error(ErrorKind::kInput,
                        "cannot read " + name_ + ": more bytes returned than asked for");
        return n;
    }
    bool CanSeek() const override { return static_cast<bool>(callbacks_.seek); }
    void Seek(uint64_t offset) override {
        // The base version throws, so an empty function is never called below.
        if (!callbacks_.seek) ByteSource::Seek(offset);
        try {
            callbacks_.seek(offset);
        } catch (const Error&) {
            throw;
        } catch (const std::exception& e) {
            throw Error(ErrorKind::kInput, "cannot seek " + name_ + ": " + e.what());
        }
    }
    std::optional<uint64_t> Size() const override {
        // An empty size function means the size is unknown.
        return callbacks_.size ? callbacks_.size() : std::nullopt;
    }
    const std::string& Name() const override { return name_; }

private:
    SourceCallbacks callbacks_;
    std::string name_;
};
}  // namespace

std::unique_ptr<ByteSource> CallbackSource(SourceCallbacks callbacks, std::string name) {
    return std::make_unique<Callbacks>(std::move(callbacks), std::move(name));
}

}  // namespace zrsp::recording
