/*
 * Builds the test streams together with the frames a host should receive from them, and compares a
 * received frame with an expected one. Each builder appends blocks to a stream and records the
 * expected values from the same arguments, with a mask of the fields that are defined for that
 * frame. Framed blocks are recorded as soon as they are appended. Elementary-stream frames are
 * first noted as offsets, because each ends where the next begins. Finish comes last in every
 * builder and works out how much of the stream the first chunk must hold.
 */
#include "expected_streams.h"

#include <ctime>
#include <sstream>

#include "mpeg4_frames.h"

namespace zrsp_win {

using namespace zrsp_test;

namespace {

void Append(Bytes* out, std::initializer_list<uint8_t> bytes) {
    out->insert(out->end(), bytes.begin(), bytes.end());
}

// Copies the bytes, so an expected frame stays valid when the stream grows and reallocates. The
// range must lie inside `b`.
Bytes Slice(const Bytes& b, size_t from, size_t length) {
    return Bytes(b.begin() + static_cast<ptrdiff_t>(from),
                 b.begin() + static_cast<ptrdiff_t>(from + length));
}

size_t DetectableEnd(const Bytes& s) {
    // Starting from all ones keeps the window from matching before four bytes are in. Starting
    // from 0, a stream opening with 01 F2 would match after two bytes.
    uint32_t acc = 0xFFFFFFFF;
    for (size_t i = 0; i < s.size(); ++i) {
        // The shift drops the oldest byte, so `acc` holds the last four. For 00 00 01 FD the match
        // comes at i = 3 and the result is 4, the length up to and including the code.
        acc = acc << 8 | s[i];
        if (acc == 0x1F2 || acc == 0x5A525054 || (acc >= 0x1FA && acc <= 0x1FD) || acc == 0x1B6 ||
            acc == 0x1F0)
            return i + 1;
    }
    return s.size();
}

int32_t RateOf(uint8_t code) {
    static const int32_t rates[] = {8000,  4000,  8000,  11025, 16000,
                                    20000, 22050, 32000, 44100, 48000};
    // Codes above 9 fall back to 8000, which the cases use with codes 10 and 255.
    return code <= 9 ? rates[code] : 8000;
}

void SetAudio(ExpectedFrame* e, uint8_t encoding, uint8_t rateCode) {
    e->values.mediaType = ZRSP_MEDIA_AUDIO;
    e->values.encoding = encoding;
    e->values.audioChannels = 1;
    e->values.bitsPerSample = encoding == 7 ? 8 : 16;
    e->values.sampleRate = RateOf(rateCode);
    // Adds to the mask, so the length bits that Framed has set stay in place.
    e->fields |= kMediaType | kEncoding | kAudio;
}

// A framed block appended at `start`: its frame is the whole block, its
// payload the `payloadLength` bytes behind the header.
ExpectedFrame Framed(const Bytes& s, size_t start, size_t headerLength, uint32_t payloadLength) {
    ExpectedFrame e;
    // The distance CompareFrame expects between frameData and payloadData.
    e.headerLength = static_cast<int64_t>(headerLength);
    e.values.frameLength = static_cast<uint32_t>(headerLength + payloadLength);
    e.values.payloadLength = payloadLength;
    e.fields = kFrameLength | kPayloadLength;
    e.frame = Slice(s, start, headerLength + payloadLength);
    e.payload = Slice(s, start + headerLength, payloadLength);
    return e;
}

void Finish(StreamCase* c) { c->detectableEnd = DetectableEnd(c->stream); }

// Formats 4 and 6 -------------------------------------------------------------

void Key4(StreamCase* c, uint32_t code, uint8_t extra, uint8_t rate, uint8_t sequence,
          uint8_t width8, uint8_t height8, const Bytes& payload) {
    // Taken before appending, since the block begins at the old end of the stream.
    const size_t start = c->stream.size();
    // The rate fills the low five bits and the sequence the top three: rate 5 with sequence 7
    // gives 5 + 224 = 229. A rate above 31 would run into the sequence.
    AppendKeyFrame(&c->stream, code, extra, static_cast<uint8_t>(rate | sequence << 5), width8,
                   height8, payload);
    ExpectedFrame e = Framed(c->stream, start, 16, static_cast<uint32_t>(payload.size()));
    e.values.mediaType = ZRSP_MEDIA_VIDEO;
    e.values.frameSubtype = ZRSP_SUBTYPE_KEY;
    e.values.encoding = code == 0x1FD ? 2 : 1;
    e.values.frameRate = rate;
    e.values.sequence = sequence;
    // Sizes are passed in units of 8 pixels, so 44 and 36 mean 352 x 288.
    e.values.width = width8 * 8;
    e.values.height = height8 * 8;
    e.values.extraParam = extra;
    e.fields |= kMediaType | kFrameSubtype | kEncoding | kFrameRate | kSequence | kPictureSize |
                kExtraParam;
    c->frames.push_back(e);
}

void Other4(StreamCase* c, uint32_t code, const Bytes& payload) {
    const size_t start = c->stream.size();
    AppendOtherFrame(&c->stream, code, payload);
    ExpectedFrame e = Framed(c->stream, start, 8, static_cast<uint32_t>(payload.size()));
    e.values.mediaType = ZRSP_MEDIA_VIDEO;
    e.values.frameSubtype = ZRSP_SUBTYPE_OTHER;
    e.values.encoding = code == 0x1FC ? 2 : 1;
    // Rate, sequence, picture size and extra value stay out of the mask, so CompareFrame does not
    // look at them for these frames.
    e.fields |= kMediaType | kFrameSubtype | kEncoding;
    c->frames.push_back(e);
}

// Audio of formats 3, 4 and 6 counts as a key frame (frameSubtype 0).
void Audio4(StreamCase* c, uint8_t encoding, uint8_t rateCode, const Bytes& payload) {
    const size_t start = c->stream.size();
    AppendAudio4(&c->stream, encoding, rateCode, payload);
    ExpectedFrame e = Framed(c->stream, start, 8, static_cast<uint32_t>(payload.size()));
    SetAudio(&e, encoding, rateCode);
    e.values.frameSubtype = ZRSP_SUBTYPE_KEY;
    e.fields |= kFrameSubtype;
    c->frames.push_back(e);
}

// The auxiliary block reaches the host with frameLength 0, its start code at
// frameData and its content as the payload.
void Auxiliary4(StreamCase* c, uint8_t selector, const Bytes& content) {
    const size_t start = c->stream.size();
    AppendAuxiliary(&c->stream, selector, content);
    // Selector 8 goes with a 16-byte header, the other selectors with 8 bytes. The value still
    // counts when the frame is emptied below, as the distance from start code to content.
    const size_t header = selector == 8 ? 16 : 8;
    ExpectedFrame e = Framed(c->stream, start, header, static_cast<uint32_t>(content.size()));
    e.values.frameLength = 0;
    // Must be empty to match the host's copy, which takes frameLength bytes and so none here.
    e.frame.clear();
    e.values.mediaType = 0;
    e.values.frameSubtype = ZRSP_SUBTYPE_OTHER;
    e.values.encoding = 0;
    e.fields |= kMediaType | kFrameSubtype | kEncoding;
    c->frames.push_back(e);
}

// Formats 3 and 1: MPEG-4 visual headers -------------------------------------

void VideoObject(Bytes* out) { AppendCode(out, 0x100); }
void Vop(Bytes* out) { AppendCode(out, 0x1B6); }
void Layer(Bytes* out, std::initializer_list<uint8_t> header) {
    AppendCode(out, 0x120);
    Append(out, header);
}
// Time code h:m:s as the group-of-VOP header carries it.
void GroupOfVop(Bytes* out, int h, int m, int s) {
    AppendCode(out, 0x1B3);
    // Five bits of hour, six of minute, a marker bit and six of second, packed across byte
    // borders. 12:34:56 becomes 100, 94, 0: 12 << 3 | 4, then 2 << 5 | 16 | 14, then 0.
    out->push_back(static_cast<uint8_t>(h << 3 | m >> 3));
    out->push_back(static_cast<uint8_t>((m & 7) << 5 | 1 << 4 | s >> 2));
    out->push_back(static_cast<uint8_t>((s & 3) << 6));
}
void UserData(Bytes* out, uint8_t rate) {
    AppendCode(out, 0x1B2);
    Append(out, {'Z', 'R', 'S', 'P', 'u', 'd', rate});
}

// Layer header of the layout with byte 1 = 200 and byte 2 = 136, carrying the
// time-increment resolution, the fixed increment and the picture size.
void LayerWithRate(Bytes* out, uint32_t resolution, uint32_t increment, uint32_t w, uint32_t h) {
    // Fields are packed high bits first: 16 bits of resolution, 15 of increment, 13 each of width
    // and height, with the bits between them left 0. For 640 x 480 the width is split into 2 and
    // 128, and the height into 7 and 32, the latter shifted to 128. Larger values would lose their
    // top bits to the masks.
    Layer(out,
          {0, 200, 136, static_cast<uint8_t>(resolution >> 9 & 0x7F),
           static_cast<uint8_t>(resolution >> 1),
           static_cast<uint8_t>((resolution & 1) << 7 | (increment >> 10 & 0x1F)),
           static_cast<uint8_t>(increment >> 2),
           static_cast<uint8_t>((increment & 3) << 6 | (w >> 8 & 0x1F)), static_cast<uint8_t>(w),
           static_cast<uint8_t>(h >> 6 & 0x7F), static_cast<uint8_t>((h & 0x3F) << 2)});
}

void Magic3(StreamCase* c, const Bytes& payload, ExpectedFrame fields) {
    const size_t start = c->stream.size();
    AppendMagicVideo(&c->stream, payload);
    ExpectedFrame e = Framed(c->stream, start, 8, static_cast<uint32_t>(payload.size()));
    // The lengths are copied over first, because the assignment of all values further down would
    // otherwise wipe what Framed worked out.
    fields.values.frameLength = e.values.frameLength;
    fields.values.payloadLength = e.values.payloadLength;
    fields.values.mediaType = ZRSP_MEDIA_VIDEO;
    fields.values.encoding = 1;
    e.values = fields.values;
    e.fields |= fields.fields | kMediaType | kEncoding;
    c->frames.push_back(e);
}

// Starts an expectation with only its mask set. The caller must fill in each value the mask names,
// or 0 is expected for it.
ExpectedFrame Fields(uint32_t mask) {
    ExpectedFrame e;
    e.fields = mask;
    return e;
}

}  // namespace

StreamCase Format4Case() {
    // Each call below adds to the stream and to the expected list together, so the order of the
    // calls is the order in which the frames should arrive.
    StreamCase c{"format4", 4, {}, {}, 0};
    Key4(&c, 0x1FD, 7, 5, 7, 44, 36, Filler(100, 1));
    Other4(&c, 0x1FC, Filler(256, 2));
    Audio4(&c, 7, 2, Filler(320, 3));
    Auxiliary4(&c, 8, Filler(20, 4));
    Key4(&c, 0x1FB, 0x83, 25, 2, 80, 60, Filler(70000, 5));  // carried over by most chunkings
    Auxiliary4(&c, 3, Filler(4, 6));
    Other4(&c, 0x1FA, Filler(3000, 7));
    Audio4(&c, 1, 9, Filler(17, 8));
    Audio4(&c, 6, 255, Filler(40, 9));
    // Rate 31 is the most its five bits hold, and 255 the widest one-byte width, which is 2040
    // pixels.
    Key4(&c, 0x1FD, 0, 31, 0, 255, 1, Filler(50, 10));
    Finish(&c);
    return c;
}

StreamCase Format4SampleCase() {
    StreamCase c{"format4_sample", 4, {}, {}, 0};
    const EsCut cut = CutAtVops(LoadSample("cif_bitexact.m4v"));
    uint8_t keys = 0;
    for (const EsFrame& f : cut.frames) {
        if (f.key)
            Key4(&c, 0x1FD, keys, 25, keys & 7, 44, 36, f.bytes), ++keys;
        else
            Other4(&c, 0x1FC, f.bytes);
    }
    Finish(&c);
    return c;
}

StreamCase Format6Case() {
    StreamCase c{"format6", 6, {}, {}, 0};
    Audio4(&c, 7, 0, Filler(16, 1));
    Audio4(&c, 0, 3, Filler(1, 2));
    // With its 8-byte header this frame is 65543 bytes long, more than 16 bits can hold.
    Audio4(&c, 6, 9, Filler(65535, 3));
    Audio4(&c, 8, 10, Filler(300, 4));
    Audio4(&c, 7, 3, Filler(20, 5));
    Finish(&c);
    return c;
}

StreamCase Format3Case() {
    StreamCase c{"format3", 3, {}, {}, 0};
    {
        Bytes p;
        VideoObject(&p);
        Layer(&p, {0x00, 0x04, 0x00, 0x00, 0x00, 0x58, 0x01, 0x20});  // 352 x 288
        // Besides the time, the header group makes this a key frame. The payloads below that open
        // with a VOP code are expected as other frames.
        GroupOfVop(&p, 12, 34, 56);
        UserData(&p, 25);
        Vop(&p);
        AppendBytes(&p, Filler(200, 1));
        ExpectedFrame f = Fields(kFrameSubtype | kPictureSize | kTime | kFrameRate);
        f.values.frameSubtype = ZRSP_SUBTYPE_KEY;
        f.values.width = 352, f.values.height = 288;
        f.values.hour = 12, f.values.minute = 34, f.values.second = 56;
        f.values.frameRate = 25;
        Magic3(&c, p, f);
    }
    {
        Bytes p;
        Vop(&p);
        AppendBytes(&p, Filler(500, 2));
        ExpectedFrame f = Fields(kFrameSubtype);
        f.values.frameSubtype = ZRSP_SUBTYPE_OTHER;
        Magic3(&c, p, f);
    }
    Audio4(&c, 7, 3, Filler(40, 3));
    {
        Bytes p;
        VideoObject(&p);
        Layer(&p, {0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x50, 0x00, 0xF0});  // 640 x 480
        GroupOfVop(&p, 1, 2, 3);
        UserData(&p, 151);  // above the limit: 1
        Vop(&p);
        AppendBytes(&p, Filler(70000, 4));
        ExpectedFrame f = Fields(kFrameSubtype | kPictureSize | kTime | kFrameRate);
        f.values.frameSubtype = ZRSP_SUBTYPE_KEY;
        f.values.width = 640, f.values.height = 480;
        f.values.hour = 1, f.values.minute = 2, f.values.second = 3;
        f.values.frameRate = 1;
        Magic3(&c, p, f);
    }
    {
        // Neither a header group nor a VOP: unusable, payloadLength 0.
        const Bytes p = Filler(30, 5);
        const size_t start = c.stream.size();
        // The empty mask leaves the subtype undefined, which is what makes the key-frame test skip
        // this stream.
        Magic3(&c, p, Fields(0));
        // Only the payload is emptied. frameLength stays 38, the 8-byte header plus 30 bytes, and
        // payloadData is still expected 8 bytes behind frameData.
        c.frames.back().values.payloadLength = 0;
        c.frames.back().payload.clear();
        c.frames.back().frame = Slice(c.stream, start, 38);
    }
    {
        Bytes p;
        VideoObject(&p);
        Layer(&p, {0x00, 0x05, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66});  // unknown layout
        // 150 is still taken as it is, while 151 above yields 1, so the two payloads mark both
        // sides of the limit.
        UserData(&p, 150);
        Vop(&p);
        AppendBytes(&p, Filler(64, 6));
        // There is no time code in this payload, so kTime stays out of the mask. For the unknown
        // layer layout, 352 x 288 is expected.
        ExpectedFrame f = Fields(kFrameSubtype | kPictureSize | kFrameRate);
        f.values.frameSubtype = ZRSP_SUBTYPE_KEY;
        f.values.width = 352, f.values.height = 288;
        f.values.frameRate = 150;
        Magic3(&c, p, f);
    }
    {
        Bytes p;
        Vop(&p);
        AppendBytes(&p, Filler(100, 7));
        ExpectedFrame f = Fields(kFrameSubtype);
        f.values.frameSubtype = ZRSP_SUBTYPE_OTHER;
        Magic3(&c, p, f);
    }
    Finish(&c);
    return c;
}

namespace {

// Elementary-stream frames: each begins at the given offset and runs to the
// next one's; `cut` is where the splitter cuts it (its VOP or audio code).
struct EsPiece {
    // Offsets rather than bytes, because the end of a piece is known only once the next one has
    // been appended.
    size_t begin = 0;
    size_t cut = 0;
    ExpectedFrame fields;
};

// Appends a key frame: header group, VOP and data. `layer` writes the layer
// header; the frame's own fields are left to the caller.
template <typename LayerFn>
EsPiece KeyEs(Bytes* es, LayerFn layer, int h, int m, int s, int userRate, size_t data,
              uint8_t seed) {
    EsPiece p;
    p.begin = es->size();
    VideoObject(es);
    layer(es);
    GroupOfVop(es, h, m, s);
    // A negative rate leaves the user data out, so that the frame rate has to come from the layer
    // header.
    if (userRate >= 0) UserData(es, static_cast<uint8_t>(userRate));
    // Set behind the header group, right in front of the VOP code. For a key frame `cut` is
    // therefore larger than `begin`, while for the other pieces the two are equal.
    p.cut = es->size();
    Vop(es);
    AppendBytes(es, Filler(data, seed));
    p.fields.values.mediaType = ZRSP_MEDIA_VIDEO;
    p.fields.values.frameSubtype = ZRSP_SUBTYPE_KEY;
    p.fields.values.encoding = 1;
    p.fields.fields = kMediaType | kFrameSubtype | kEncoding;
    return p;
}

EsPiece OtherEs(Bytes* es, size_t data, uint8_t seed) {
    EsPiece p;
    p.begin = p.cut = es->size();
    Vop(es);
    AppendBytes(es, Filler(data, seed));
    p.fields.values.mediaType = ZRSP_MEDIA_VIDEO;
    p.fields.values.frameSubtype = ZRSP_SUBTYPE_OTHER;
    p.fields.values.encoding = 1;
    p.fields.fields = kMediaType | kFrameSubtype | kEncoding;
    return p;
}

// Audio inside an elementary stream: encoding and rate code are the two bytes
// behind 00 00 01 F0; the frame is not a key frame.
EsPiece AudioEs(Bytes* es, uint8_t encoding, uint8_t rateCode, size_t data, uint8_t seed) {
    EsPiece p;
    p.begin = p.cut = es->size();
    AppendCode(es, 0x1F0);
    es->push_back(encoding);
    es->push_back(rateCode);
    AppendBytes(es, Filler(data, seed));
    SetAudio(&p.fields, encoding, rateCode);
    p.fields.values.frameSubtype = ZRSP_SUBTYPE_OTHER;
    p.fields.fields |= kFrameSubtype;
    return p;
}

// The frame of piece i ends where piece i + 1 begins; the last piece is still
// open when the stream ends and is never handed out.
ExpectedFrame EsFrameOf(const Bytes& es, const std::vector<EsPiece>& pieces, size_t i) {
    ExpectedFrame e = pieces[i].fields;
    // Needs a piece i + 1, so callers stop one short of the end.
    const size_t length = pieces[i + 1].begin - pieces[i].begin;
    e.values.frameLength = e.values.payloadLength = static_cast<uint32_t>(length);
    e.fields |= kFrameLength | kPayloadLength;
    e.frame = e.payload = Slice(es, pieces[i].begin, length);
    // Frame and payload are the same bytes here, start codes included, so both pointers must be
    // equal.
    e.headerLength = 0;
    return e;
}

}  // namespace

StreamCase Format1Case() {
    StreamCase c{"format1", 1, {}, {}, 0};
    // An alias of the case's stream: the pieces are written straight into it, and their offsets
    // are offsets in the stream.
    Bytes& es = c.stream;
    AppendCode(&es, 0x1B0);  // configuration in front of the first frame belongs to none
    es.push_back(0xF5);
    std::vector<EsPiece> pieces;
    {
        EsPiece p = KeyEs(
            &es,
            [](Bytes* o) {
                Layer(o, {0x00, 0x04, 0x00, 0x00, 0x00, 0x58, 0x01, 0x20});
            },
            12, 34, 56, 25, 300, 1);
        p.fields.values.width = 352, p.fields.values.height = 288;
        p.fields.values.hour = 12, p.fields.values.minute = 34, p.fields.values.second = 56;
        p.fields.values.frameRate = 25;
        p.fields.fields |= kPictureSize | kTime | kFrameRate;
        pieces.push_back(p);
    }
    pieces.push_back(OtherEs(&es, 500, 2));
    pieces.push_back(AudioEs(&es, 7, 2, 30, 3));
    {
        EsPiece p = KeyEs(
            &es, [](Bytes* o) { LayerWithRate(o, 30000, 1001, 640, 480); }, 1, 2, 3, -1, 2000, 4);
        p.fields.values.width = 640, p.fields.values.height = 480;
        p.fields.values.hour = 1, p.fields.values.minute = 2, p.fields.values.second = 3;
        // 30000 / 1001 is 29.97, and the whole part is expected. No user data is written for this
        // frame, so the rate can only come from the layer header.
        p.fields.values.frameRate = 29;
        p.fields.fields |= kPictureSize | kTime | kFrameRate;
        pieces.push_back(p);
    }
    pieces.push_back(OtherEs(&es, 70000, 5));
    pieces.push_back(AudioEs(&es, 0, 9, 20, 6));
    pieces.push_back(OtherEs(&es, 64, 7));  // still open at the end
    // Runs after the last piece is in place, since each frame needs the start of its successor.
    for (size_t i = 0; i + 1 < pieces.size(); ++i) c.frames.push_back(EsFrameOf(es, pieces, i));
    Finish(&c);
    return c;
}

StreamCase Format5Case() {
    StreamCase c{"format5", 5, {}, {}, 0};
    // The elementary stream that the blocks carry, 1024 bytes per block.
    Bytes es;
    std::vector<EsPiece> pieces;
    auto qcif = [](Bytes* o) { Layer(o, {0x00, 0x04, 0x00, 0x00, 0x00, 0x58, 0x01, 0x20}); };
    // The time, rate and size written here differ from what is expected: in this format the block
    // header's values replace them.
    pieces.push_back(KeyEs(&es, qcif, 9, 9, 9, 25, 1200, 1));
    pieces.push_back(OtherEs(&es, 300, 2));
    pieces.push_back(KeyEs(&es, qcif, 9, 9, 9, 25, 1490, 3));
    pieces.push_back(OtherEs(&es, 1500, 4));  // its VOP code straddles two blocks
    pieces.push_back(OtherEs(&es, 522, 5));
    pieces.push_back(KeyEs(&es, qcif, 9, 9, 9, 25, 700, 6));  // header group and VOP in two blocks
    pieces.push_back(OtherEs(&es, 0, 7));                     // open at the end
    // Fills up the last block: 5842 bytes become 6144, which is six blocks. The padding falls
    // behind the piece that stays open, so no expected frame contains it.
    es.resize((es.size() + 1023) / 1024 * 1024, 0x55);
    const size_t blocks = es.size() / 1024;

    struct Audio {
        size_t afterBlock;
        uint8_t encoding, rateCode;
        size_t length;
    };
    // Covers two audio blocks in a row behind block 2, a payload of a single byte, and audio
    // behind the last video block.
    const Audio audios[] = {{0, 7, 2, 40}, {2, 1, 8, 100}, {2, 6, 4, 1}, {blocks - 1, 0, 4, 30}};

    std::vector<BlockHeader> headers(blocks);
    for (size_t b = 0; b < blocks; ++b) {
        // Every block gets values of its own, so a frame filled from a neighbouring block's header
        // would show up.
        headers[b].frameRate = static_cast<uint8_t>(10 + b);
        headers[b].width = static_cast<uint16_t>(16 * (20 + b));
        headers[b].height = static_cast<uint16_t>(16 * (18 + b));
        // Each step is a day less one second, which changes both date and time: 2023-11-14
        // 22:13:20 is followed by 2023-11-15 22:13:19.
        headers[b].timestamp = static_cast<int32_t>(1700000000 + 86399 * b);
        headers[b].sequence = static_cast<uint32_t>(1 + b);
    }
    // A frame is handed out once the code that ends it has been fed: in the
    // block that holds that code's last byte. Key frames carry the fields of
    // the block that holds their own VOP code's last byte.
    auto blockOf = [](size_t cut) { return (cut + 3) / 1024; };
    std::vector<std::vector<ExpectedFrame>> videoAfter(blocks);
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
        ExpectedFrame e = EsFrameOf(es, pieces, i);
        if (e.values.frameSubtype == ZRSP_SUBTYPE_KEY) {
            const BlockHeader& h = headers[blockOf(pieces[i].cut)];
            std::time_t t = h.timestamp;
            // gmtime returns a pointer to storage that the next call may overwrite, so the fields
            // are copied out right away.
            const std::tm* utc = std::gmtime(&t);
            e.values.year = utc->tm_year + 1900, e.values.month = utc->tm_mon + 1;
            e.values.day = utc->tm_mday, e.values.hour = utc->tm_hour;
            e.values.minute = utc->tm_min, e.values.second = utc->tm_sec;
            e.values.frameRate = h.frameRate, e.values.width = h.width, e.values.height = h.height;
            e.fields |= kDate | kTime | kFrameRate | kPictureSize;
        }
        // Goes by the next piece's cut, not its begin. The last key frame begins at 5100 in block
        // 4, but its VOP code is at 5134, so the frame before it comes out with block 5.
        videoAfter[blockOf(pieces[i + 1].cut)].push_back(e);
    }

    for (size_t b = 0; b < blocks; ++b) {
        AppendVideoBlock(&c.stream, headers[b], es.data() + 1024 * b);
        // The frames a block completes are listed before the audio that follows that block, as the
        // parser meets them in this order.
        for (const ExpectedFrame& e : videoAfter[b]) c.frames.push_back(e);
        for (const Audio& a : audios) {
            if (a.afterBlock != b) continue;
            const size_t start = c.stream.size();
            const Bytes payload = Filler(a.length, static_cast<uint8_t>(a.length));
            AppendAudio5(&c.stream, a.encoding, a.rateCode, payload);
            ExpectedFrame e = Framed(c.stream, start, 16, static_cast<uint32_t>(a.length));
            SetAudio(&e, a.encoding, a.rateCode);
            e.values.frameSubtype = ZRSP_SUBTYPE_KEY;
            e.fields |= kFrameSubtype;
            c.frames.push_back(e);
        }
    }
    Finish(&c);
    return c;
}

std::string CompareFrame(const ExpectedFrame& want, const FrameInfo& got, const Bytes& frame,
                         const Bytes& payload) {
    std::ostringstream d;
    // 64-bit parameters hold signed and unsigned 32-bit fields alike, so no value changes in the
    // comparison.
    auto check = [&](uint32_t field, const char* name, int64_t w, int64_t g) {
        // Fields outside the mask are passed over. The others are collected rather than stopping
        // at the first, so one message such as "width 336 (want 352)" can be followed by more. An
        // empty text means that the frames agree.
        if ((want.fields & field) && w != g) d << name << " " << g << " (want " << w << ") ";
    };
    const FrameInfo& w = want.values;
    check(kFrameLength, "frameLength", w.frameLength, got.frameLength);
    check(kPayloadLength, "payloadLength", w.payloadLength, got.payloadLength);
    check(kMediaType, "mediaType", w.mediaType, got.mediaType);
    check(kFrameSubtype, "frameSubtype", w.frameSubtype, got.frameSubtype);
    check(kEncoding, "encoding", w.encoding, got.encoding);
    check(kDate, "year", w.year, got.year);
    check(kDate, "month", w.month, got.month);
    check(kDate, "day", w.day, got.day);
    check(kTime, "hour", w.hour, got.hour);
    check(kTime, "minute", w.minute, got.minute);
    check(kTime, "second", w.second, got.second);
    check(kFrameRate, "frameRate", w.frameRate, got.frameRate);
    check(kPictureSize, "width", w.width, got.width);
    check(kPictureSize, "height", w.height, got.height);
    check(kAudio, "audioChannels", w.audioChannels, got.audioChannels);
    check(kAudio, "bitsPerSample", w.bitsPerSample, got.bitsPerSample);
    check(kAudio, "sampleRate", w.sampleRate, got.sampleRate);
    check(kSequence, "sequence", w.sequence, got.sequence);
    check(kExtraParam, "extraParam", w.extraParam, got.extraParam);
    // Checked for every frame, whatever its mask says.
    if (got.reserved1 != 0 || got.reserved2 != 0) d << "reserved fields not 0 ";
    // Only the distance between the pointers is used. The bytes compared below are the copies
    // taken while the frame was valid.
    const int64_t header = got.payloadData - got.frameData;
    if (!got.frameData || !got.payloadData || header != want.headerLength)
        d << "payloadData - frameData " << header << " (want " << want.headerLength << ") ";
    if (frame != want.frame) d << "frame bytes differ ";
    if (payload != want.payload) d << "payload bytes differ ";
    return d.str();
}

}  // namespace zrsp_win
