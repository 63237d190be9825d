/*
 * Assembles test streams in memory: the frame appenders write a code or marker, then the header
 * fields, then the payload, at the end of the caller's buffer. They share a few helpers for
 * little-endian numbers and start codes. Stated lengths are taken from the payload passed in, so
 * calls made in sequence give a continuous stream. Recorded samples come from a folder fixed at
 * compile time.
 */
#include "stream_builder.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#ifndef ZRSP_TEST_DATA_DIR
#error "ZRSP_TEST_DATA_DIR must name the folder of the sample files"
#endif

namespace zrsp_test {

// Bits above the low 16 are dropped, so a 65536-byte payload would be stated as 0.
void AppendLe16(Bytes* out, uint32_t v) {
    out->push_back(static_cast<uint8_t>(v));
    out->push_back(static_cast<uint8_t>(v >> 8));
}

// Low half first: 0x12345678 becomes 78 56 34 12.
void AppendLe32(Bytes* out, uint32_t v) {
    AppendLe16(out, v & 0xFFFF);
    AppendLe16(out, v >> 16);
}

void AppendBytes(Bytes* out, const Bytes& bytes) {
    out->insert(out->end(), bytes.begin(), bytes.end());
}

// Most significant byte first, unlike the numbers: 0x1F0 becomes 00 00 01 F0.
void AppendCode(Bytes* out, uint32_t code) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out->push_back(static_cast<uint8_t>(code >> shift));
}

Bytes Concat(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& p : parts) AppendBytes(&out, p);
    return out;
}

// Repeatable: the same seed and length give the same bytes. The remainder is 0 to 252, so the
// values run from 0x02 to 0xFE.
Bytes Filler(size_t length, uint8_t seed) {
    Bytes out(length);
    uint32_t x = seed;
    for (size_t i = 0; i < length; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = static_cast<uint8_t>(0x02 + (x >> 16) % 0xFD);  // never 0x00 or 0x01
    }
    return out;
}

// The header is 12 bytes long, with the payload length in its last four.
void AppendKeyFrame(Bytes* out, uint32_t code, uint8_t extra, uint8_t rateAndSequence,
                    uint8_t width8, uint8_t height8, const Bytes& payload) {
    AppendCode(out, code);
    out->push_back(extra);
    out->push_back(rateAndSequence);
    out->push_back(width8);
    out->push_back(height8);
    AppendLe32(out, 0);
    AppendLe32(out, static_cast<uint32_t>(payload.size()));
    AppendBytes(out, payload);
}

void AppendOtherFrame(Bytes* out, uint32_t code, const Bytes& payload) {
    AppendCode(out, code);
    AppendLe32(out, static_cast<uint32_t>(payload.size()));
    AppendBytes(out, payload);
}

// The 4-byte header has 16 bits for the length, which limits the payload to 65535 bytes.
void AppendAudio4(Bytes* out, uint8_t encoding, uint8_t rateCode, const Bytes& payload) {
    AppendCode(out, 0x1F0);
    out->push_back(encoding);
    out->push_back(rateCode);
    AppendLe16(out, static_cast<uint32_t>(payload.size()));
    AppendBytes(out, payload);
}

void AppendAuxiliary(Bytes* out, uint8_t selector, const Bytes& content) {
    AppendCode(out, 0x1F1);
    out->push_back(selector);
    out->push_back(0);
    out->push_back(0);
    out->push_back(0);
    // Only selector 8 gets the longer header with a length. For the others nothing written states
    // the size of `content`.
    if (selector == 8) {
        AppendLe32(out, 0);
        AppendLe32(out, static_cast<uint32_t>(content.size()));
    }
    AppendBytes(out, content);
}

void AppendMagicVideo(Bytes* out, const Bytes& payload) {
    out->insert(out->end(), {'Z', 'R', 'P', 'T'});
    AppendLe32(out, static_cast<uint32_t>(payload.size()));
    AppendBytes(out, payload);
}

void AppendMagicAudio(Bytes* out, uint8_t encoding, uint8_t rateCode, const Bytes& payload) {
    AppendAudio4(out, encoding, rateCode, payload);
}

// Reads 1024 bytes from the pointer, which the caller must provide in full.
void AppendVideoBlock(Bytes* out, const BlockHeader& h, const uint8_t* payload1024) {
    AppendCode(out, 0x1F2);
    out->push_back(0);
    // Five bits remain for the rate: 25 is stored as 0xC8, and values above 31 lose their top
    // bits.
    out->push_back(static_cast<uint8_t>(h.frameRate << 3));
    // Sizes count in units of 16: 352x288 gives 22 << 3 | 18 << 9 = 0x24B0. A width above 1008
    // would spill into the height bits.
    const uint32_t p = static_cast<uint32_t>((h.width / 16) << 3 | (h.height / 16) << 9);
    AppendLe16(out, p);
    AppendLe32(out, h.timestamp);
    AppendLe32(out, h.sequence);
    out->insert(out->end(), payload1024, payload1024 + 1024);
}

// Eight zero bytes after the length bring the header to 12 bytes.
void AppendAudio5(Bytes* out, uint8_t encoding, uint8_t rateCode, const Bytes& payload) {
    AppendCode(out, 0x1F0);
    out->push_back(encoding);
    out->push_back(rateCode);
    AppendLe16(out, static_cast<uint32_t>(payload.size()));
    AppendLe32(out, 0);
    AppendLe32(out, 0);
    AppendBytes(out, payload);
}

std::string SamplePath(const std::string& name) {
    return std::string(ZRSP_TEST_DATA_DIR) + "/" + name;
}

Bytes LoadSample(const std::string& name) {
    std::ifstream in(SamplePath(name), std::ios::binary);
    // Aborting keeps a test from running on an empty stream when the sample cannot be opened.
    if (!in) {
        std::fprintf(stderr, "cannot read sample %s\n", SamplePath(name).c_str());
        std::abort();
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace zrsp_test
