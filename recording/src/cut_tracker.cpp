/*
 * Searches the scanned bytes for cut codes and queues a note of each, which Match later takes off
 * the front. Scan first completes codes begun in the kept tail, then searches the new piece, tops
 * up the fingerprints and renews the tail. Pieces must come in stream order, since position_
 * simply grows by their sizes. Stream positions run on across blocks while input offsets may jump,
 * so a cut carries both.
 */
#include "cut_tracker.h"

#include <algorithm>
#include <cstring>

namespace zrsp::recording {

std::optional<uint64_t> CutPoint::OffsetOf(uint64_t p) const {
    // Without blocks the distance back is the same in stream and input: a cut at position 100 and
    // offset 1100 puts position 90 at 1090.
    if (!block)
        return p <= position ? std::optional<uint64_t>(offset - (position - p)) : std::nullopt;
    if (p >= block->position) return block->payloadOffset + (p - block->position);
    if (previousBlock && p >= previousBlock->position)
        return previousBlock->payloadOffset + (p - previousBlock->position);
    return std::nullopt;
}

std::optional<uint64_t> CutPoint::BlockOf(uint64_t p) const {
    if (!block) return std::nullopt;
    if (p >= block->position) return block->blockOffset;
    if (previousBlock && p >= previousBlock->position) return previousBlock->blockOffset;
    return std::nullopt;
}

void CutTracker::StartRun() {
    // Waiting cuts and position_ stay, so frames from before this point can still be matched.
    tailSize_ = 0;
    capturing_ = true;
    leading_.clear();
}

void CutTracker::AddCut(uint64_t position, uint8_t code, uint64_t offset, const BlockPlace* block,
                        size_t codeBytesHeld) {
    CutPoint cut;
    cut.position = position;
    cut.code = code;
    cut.offset = offset;
    if (block) cut.block = *block;
    cut.previousBlock = previousBlock_;
    if (capturing_) {
        // What lies in front of the code, the code's own first bytes excepted.
        leading_.resize(leading_.size() - std::min(leading_.size(), codeBytesHeld));
        cut.leading = std::move(leading_);
        cut.runStart = true;
        leading_.clear();
        capturing_ = false;
    }
    pending_.push_back(std::move(cut));
    ++filling_;
    if (pending_.size() > kPendingLimit) pending_.pop_front();
    filling_ = std::min(filling_, pending_.size());
}

void CutTracker::AppendLeading(const uint8_t* data, size_t size) {
    leading_.insert(leading_.end(), data, data + size);
    // The three bytes over the limit make room for the start of a code split between pieces, which
    // AddCut trims off again.
    if (leading_.size() > kLeadingLimit + 3)
        leading_.erase(leading_.begin(), leading_.end() - static_cast<long>(kLeadingLimit + 3));
}

void CutTracker::Fill(const uint8_t* data, size_t size, uint64_t start) {
    // Bytes behind the start codes of the cuts still waiting for them.
    for (size_t k = pending_.size() - filling_; k < pending_.size(); ++k) {
        CutPoint& cut = pending_[k];
        // A cut at 100 with 5 bytes held wants 109; in a piece starting at 106 that means skipping
        // 3.
        const uint64_t from = cut.position + 4 + cut.fingerprintLength;  // next byte wanted
        if (from < start) continue;
        const size_t skip = static_cast<size_t>(from - start);
        if (skip >= size) continue;
        const size_t take = std::min(CutPoint::kFingerprint - cut.fingerprintLength, size - skip);
        std::memcpy(cut.fingerprint + cut.fingerprintLength, data + skip, take);
        cut.fingerprintLength = static_cast<uint8_t>(cut.fingerprintLength + take);
    }
    // Older cuts lie earlier in the stream and fill up first, so counting stops at the first
    // incomplete one.
    while (filling_ > 0 &&
           pending_[pending_.size() - filling_].fingerprintLength == CutPoint::kFingerprint)
        --filling_;
}

void CutTracker::Scan(const uint8_t* data, size_t size, uint64_t offset, const BlockPlace* block) {
    if (size == 0) return;
    // Several pieces may come from one block; only a new position makes the current block the
    // previous one.
    if (block && (!block_ || block_->position != block->position)) {
        previousBlock_ = block_;
        block_ = *block;
    }
    const BlockPlace* place = block ? &*block_ : nullptr;
    const uint64_t start = position_;

    // Codes that begin in the bytes of earlier pieces.
    for (size_t t = 0; t < tailSize_; ++t) {
        const size_t inTail = tailSize_ - t;  // bytes of the code in the tail
        // Too few bytes to finish the code: the renewed tail keeps its start for the next piece.
        if (inTail + size < 4) continue;
        uint8_t code[4];
        for (size_t i = 0; i < 4; ++i) code[i] = i < inTail ? tail_[t + i] : data[i - inTail];
        if (code[0] == 0 && code[1] == 0 && code[2] == 1 && IsCut(code[3]))
            AddCut(start - inTail, code[3], tailOffset_[t], place, inTail);
    }
    // Codes within this piece.
    size_t i = 0;
    while (size >= 4 && i + 4 <= size) {
        // Looks for the code's third byte and stops one short of the end, so that data[at + 3]
        // exists; a code cut off there is left to the tail.
        const void* one = std::memchr(data + i + 2, 0x01, size - 1 - (i + 2));
        if (one == nullptr) break;
        const size_t at = static_cast<size_t>(static_cast<const uint8_t*>(one) - data) - 2;
        if (data[at] == 0 && data[at + 1] == 0 && IsCut(data[at + 3])) {
            // Must come before AddCut, which hands leading_ over and ends the capture.
            if (capturing_) AppendLeading(data, at);
            AddCut(start + at, data[at + 3], offset + at, place, 0);
            i = at + 4;
        } else {
            i = at + 1;
        }
    }
    if (capturing_) AppendLeading(data, size);
    Fill(data, size, start);
    position_ += size;

    // Keep the last three bytes for the next piece.
    uint8_t newTail[3];
    uint64_t newOffset[3];
    size_t n = 0;
    // A full tail and a one-byte piece keep two old bytes and the new one. Each has its own
    // offset, as the tail may span two blocks.
    const size_t fromData = std::min<size_t>(3, size);
    const size_t fromTail = std::min(tailSize_, 3 - fromData);
    for (size_t t = tailSize_ - fromTail; t < tailSize_; ++t, ++n) {
        newTail[n] = tail_[t];
        newOffset[n] = tailOffset_[t];
    }
    for (size_t d = size - fromData; d < size; ++d, ++n) {
        newTail[n] = data[d];
        newOffset[n] = offset + d;
    }
    std::memcpy(tail_, newTail, n);
    std::memcpy(tailOffset_, newOffset, n * sizeof(uint64_t));
    tailSize_ = n;
}

bool CutTracker::Match(uint8_t code, const uint8_t* behindCode, size_t available, CutPoint* cut,
                       std::vector<CutPoint>* skipped) {
    const size_t look = std::min(pending_.size(), kLookAhead);
    for (size_t k = 0; k < look; ++k) {
        const CutPoint& c = pending_[k];
        if (c.code != code) continue;
        // Either side may hold fewer bytes than a full fingerprint, so only the shared length is
        // compared; at zero the code alone decides.
        const size_t n = std::min<size_t>({available, c.fingerprintLength, CutPoint::kFingerprint});
        if (std::memcmp(c.fingerprint, behindCode, n) != 0) continue;
        for (size_t s = 0; s < k; ++s) skipped->push_back(std::move(pending_[s]));
        *cut = std::move(pending_[k]);
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(k + 1));
        // The cuts removed may include some still being filled.
        filling_ = std::min(filling_, pending_.size());
        return true;
    }
    return false;
}

std::optional<uint64_t> CutTracker::NextCutPosition() const {
    if (pending_.empty()) return std::nullopt;
    return pending_.front().position;
}

}  // namespace zrsp::recording
