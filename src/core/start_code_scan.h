// Finding 32-bit start codes in a byte run without testing every byte through
// a call: vector or word-wide tests pick out the few positions that could
// begin a code, and only those are compared with the codes of the set.
//
// Every search reads bytes inside [begin, end) only, so a chunk that ends
// right before an unmapped page is safe to scan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace zrsp {

// The few codes one parser looks for (a code is four stream bytes, the first
// most significant). Besides the codes it keeps their distinct three-byte
// prefixes, which the candidate tests look for.
class StartCodeSet {
public:
    static constexpr size_t kMaxCodes = 8;

    constexpr StartCodeSet() = default;
    // Empty when given more codes than it holds: such a set finds nothing.
    constexpr StartCodeSet(std::initializer_list<uint32_t> list) {
        for (uint32_t code : list) {
            if (!Add(code)) {
                Clear();
                return;
            }
        }
    }

    // False, and the set unchanged, when the set is already full.
    constexpr bool Add(uint32_t code) {
        if (Contains(code)) return true;
        if (count == kMaxCodes) return false;
        codes[count++] = code;
        const uint32_t prefix = code >> 8;
        bool known = false;
        for (size_t i = 0; i < prefixCount; ++i) known |= prefixes[i] == prefix;
        if (!known) prefixes[prefixCount++] = prefix;
        const uint8_t anchor = static_cast<uint8_t>(code >> 8);
        known = false;
        for (size_t i = 0; i < anchorCount; ++i) known |= anchors[i] == anchor;
        if (!known) anchors[anchorCount++] = anchor;
        return true;
    }
    constexpr void Clear() { count = prefixCount = anchorCount = 0; }

    constexpr bool Contains(uint32_t code) const {
        for (size_t i = 0; i < count; ++i)
            if (codes[i] == code) return true;
        return false;
    }
    constexpr bool Empty() const { return count == 0; }
    size_t Count() const { return count; }
    uint32_t Code(size_t i) const { return codes[i]; }
    size_t PrefixCount() const { return prefixCount; }
    // The top three bytes of some code, in the low 24 bits.
    uint32_t Prefix(size_t i) const { return prefixes[i]; }
    // The distinct third bytes of the codes, the rarest byte of 00 00 01 xx.
    size_t AnchorCount() const { return anchorCount; }
    uint8_t Anchor(size_t i) const { return anchors[i]; }

private:
    uint32_t codes[kMaxCodes] = {};
    uint32_t prefixes[kMaxCodes] = {};
    uint8_t anchors[kMaxCodes] = {};
    uint8_t count = 0;
    uint8_t prefixCount = 0;
    uint8_t anchorCount = 0;
};

enum class ScanMethod {
    kBytewise,  // every position compared: the definition
    kMemchr,    // memchr for the prefix's third byte (one prefix only, else a word search)
    kWord4,     // four positions' third bytes tested at once in a 32-bit word
    kWord8,     // eight in a 64-bit word; both portable
    kSse2,      // 16 positions per vector (x86 processors with SSE2)
    kAvx2,      // 32 positions per vector (x86 processors and systems with AVX2)
};

// True when `method` is compiled in and the processor runs it.
bool ScanMethodAvailable(ScanMethod method);

// The portable method of the machine's word size.
constexpr ScanMethod kWordScanMethod = sizeof(void*) >= 8 ? ScanMethod::kWord8 : ScanMethod::kWord4;

// The fastest method this processor runs, chosen on first use and kept for
// the life of the process.
ScanMethod PreferredScanMethod();

// First p in [begin, end - 4] whose four bytes form a code of `set`, or `end`
// when there is none. Without a method, the preferred one; an unavailable
// method falls back to kWordScanMethod.
const uint8_t* FindCode(const uint8_t* begin, const uint8_t* end, const StartCodeSet& set);
const uint8_t* FindCode(const uint8_t* begin, const uint8_t* end, const StartCodeSet& set,
                        ScanMethod method);

// One scan pass of a shift-register scanner, taken in strides: as long as
// `remaining` > 0, `code` is tested against `set` before the byte at `cursor`
// is shifted into it (`cursor` advanced, `remaining` reduced). True when a
// tested value is in the set; false once `remaining` reaches 0, with the value
// formed by the last byte left untested in `code`. All three come out exactly
// as the byte-at-a-time loop leaves them, whatever the method.
bool AdvanceToCode(const StartCodeSet& set, const uint8_t*& cursor, int32_t& remaining,
                   uint32_t& code);
bool AdvanceToCode(const StartCodeSet& set, const uint8_t*& cursor, int32_t& remaining,
                   uint32_t& code, ScanMethod method);

}  // namespace zrsp
