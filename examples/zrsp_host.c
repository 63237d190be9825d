#include "zrsp_host.h"

#include <string.h>

int zrsp_host_detect(const uint8_t* chunk, size_t size) {
    /* The codes are read in order up to the first known one that ends
     * beyond byte 4096, that one included. */
    uint32_t code = 0xFFFFFFFFu;
    int magic = 0, video = 0, picture = 0, audio = 0;
    size_t k;
    for (k = 1; k <= size; ++k) {
        int known = 1;
        code = code << 8 | chunk[k - 1];
        if (code == 0x000001F2u) return 5;
        if (code == 0x5A525054u) /* "ZRPT" */
            magic = 1;
        else if (code >= 0x000001FAu && code <= 0x000001FDu)
            video = 1;
        else if (code == 0x000001B6u)
            picture = 1;
        else if (code == 0x000001F0u)
            audio = 1;
        else
            known = 0;
        if (known && k > 4096) break;
    }
    return magic ? 3 : video ? 4 : picture ? 1 : audio ? 6 : 0;
}

/* Whether the first VOP in these bytes is intra-coded (vop_coding_type 0). */
static int intra_vop(const uint8_t* p, uint32_t n) {
    uint32_t i;
    for (i = 0; i + 4 < n; ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && p[i + 3] == 0xB6)
            return (p[i + 4] >> 6) == 0;
    return 0;
}

/* The configuration headers a format 3 key frame may begin with, besides
 * the two the library reads (00 00 01 00 and 00 00 01 B6). */
static int header_code(uint8_t c) {
    return c == 0xB0 || c == 0xB5 || c == 0xB3 || c == 0xB2 || (c >= 0x01 && c <= 0x2F);
}

int zrsp_host_frame(int format, const FrameInfo* f, ZrspHostFrame* out) {
    memset(out, 0, sizeof *out);
    if (!f->frameData || (f->mediaType != ZRSP_MEDIA_VIDEO && f->mediaType != ZRSP_MEDIA_AUDIO))
        return 0;
    out->media = f->mediaType;
    if (format == 1 && f->mediaType == ZRSP_MEDIA_AUDIO) {
        /* Start code, encoding, rate, a little-endian length, the samples,
         * then the video's bytes up to the next frame. */
        uint32_t n = f->frameLength >= 8 ? (uint32_t)(f->frameData[6] | f->frameData[7] << 8) : 0;
        if (f->frameLength < 8) return 0;
        if (n > f->frameLength - 8) n = f->frameLength - 8;
        out->data = f->frameData + 8;
        out->size = n;
        out->video_after = f->frameData + 8 + n;
        out->video_after_size = f->frameLength - 8 - n;
        return 1;
    }
    if (f->payloadLength > 0) {
        out->data = f->payloadData;
        out->size = f->payloadLength;
    } else if ((format == 1 || format == 5) && f->mediaType == ZRSP_MEDIA_VIDEO &&
               f->frameLength > 0) {
        /* Cut before the library met a header group it knows: whole. */
        out->data = f->frameData;
        out->size = f->frameLength;
    } else if (format == 3 && f->mediaType == ZRSP_MEDIA_VIDEO && f->frameLength > 12 &&
               f->frameData[8] == 0 && f->frameData[9] == 0 && f->frameData[10] == 1 &&
               header_code(f->frameData[11])) {
        /* A key frame beginning with headers the library does not read. */
        out->data = f->frameData + 8;
        out->size = f->frameLength - 8;
    } else {
        return 0; /* damaged: its length did not lead to the next frame */
    }
    if (out->media == ZRSP_MEDIA_VIDEO) {
        /* The library flags a key frame under formats 1 and 5 only where its
         * header group lies within 44 bytes of the VOP; the picture's own
         * coding type tells the others. */
        out->key = f->payloadLength > 0 && f->frameSubtype == ZRSP_SUBTYPE_KEY;
        if (format == 1 || format == 5 || f->payloadLength == 0)
            out->key |= intra_vop(out->data, out->size);
    }
    return 1;
}

void zrsp_host_input_init(ZrspHostInput* end, int format) {
    memset(end, 0, sizeof *end);
    end->format = format;
    end->code = 0xFFFFFFFFu;
    end->lead_code = 0xFFFFFFFFu;
}

static uint32_t le16(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }

static void gather_lead(ZrspHostInput* e, const uint8_t* p, size_t n) {
    size_t k;
    for (k = 0; k < n && e->lead_state == 0; ++k) {
        e->lead_code = e->lead_code << 8 | p[k];
        if (e->lead_size == sizeof e->lead) {
            e->lead_state = 2;
        } else {
            e->lead[e->lead_size++] = p[k];
            /* The first cut: a VOP, or under format 1 an audio block. */
            if (e->lead_code == 0x000001B6u || (e->format == 1 && e->lead_code == 0x000001F0u)) {
                e->lead_size -= 4; /* the start code is the frame's */
                e->lead_state = 1;
            }
        }
    }
}

size_t zrsp_host_input_lead(const ZrspHostInput* e, const FrameInfo* first, const uint8_t** lead) {
    size_t n = e->lead_size, k, from = 0;
    if (e->lead_state != 1) return 0;
    /* Zero bytes a recorder pads with lie before the first start code. */
    while (from + 2 < n && e->lead[from] == 0 && e->lead[from + 1] == 0 && e->lead[from + 2] == 0)
        ++from;
    *lead = e->lead + from;
    n -= from;
    /* A frame that begins with its header group (00 00 01 00) holds the
     * bytes from there on. */
    if (first->frameLength >= 4 && first->frameData[0] == 0 && first->frameData[1] == 0 &&
        first->frameData[2] == 1 && first->frameData[3] == 0)
        for (k = n; k >= 4; --k)
            if ((*lead)[k - 4] == 0 && (*lead)[k - 3] == 0 && (*lead)[k - 2] == 1 &&
                (*lead)[k - 1] == 0)
                return k - 4;
    return n;
}

void zrsp_host_input_observe(ZrspHostInput* e, const uint8_t* data, size_t size) {
    size_t i = 0;
    if (e->format == 1 && e->lead_state == 0) gather_lead(e, data, size);
    if (e->format != 5) return;
    while (i < size) {
        if (e->state == 0) {
            e->code = e->code << 8 | data[i++];
            if (e->code == 0x000001F2u || e->code == 0x000001F0u) {
                e->video = e->code == 0x000001F2u;
                e->state = 1;
                e->filled = 0;
            }
        } else if (e->state == 1) {
            size_t take = 12 - e->filled;
            if (take > size - i) take = size - i;
            memcpy(e->header + e->filled, data + i, take);
            e->filled += (uint32_t)take;
            i += take;
            if (e->filled == 12) {
                if (e->video) {
                    memcpy(e->last, e->header, 12);
                    e->have_last = 1;
                }
                e->left = e->video ? 1024 : le16(e->header + 2);
                e->state = e->left > 0 ? 2 : 0;
                e->code = 0xFFFFFFFFu;
            }
        } else {
            size_t take = e->left < size - i ? e->left : size - i;
            if (e->video && e->lead_state == 0) gather_lead(e, data + i, take);
            e->left -= (uint32_t)take;
            i += take;
            if (e->left == 0) e->state = 0;
        }
    }
}

/* A VOP start code and filler, from byte `from` of that sequence on: ends
 * the frame in progress, opens one that nothing ends. */
static size_t closing_payload(uint8_t* out, size_t from, size_t length) {
    static const uint8_t vop[4] = {0x00, 0x00, 0x01, 0xB6};
    size_t k;
    for (k = 0; k < length; ++k) out[k] = from + k < 4 ? vop[from + k] : 0xFF;
    return length;
}

size_t zrsp_host_input_end(const ZrspHostInput* e, uint8_t out[ZRSP_HOST_END_MAX],
                           int* fills_audio) {
    static const uint8_t framed[8] = {0x00, 0x00, 0x01, 0xF0, 0x00, 0x00, 0xE8, 0x03};
    uint8_t header[12];
    uint32_t next = 1;
    size_t n = 0, closing_start = 0;
    *fills_audio = 0;
    if (e->format == 1) {
        /* A start code completed by a call's last byte is acted on in the next. */
        static const uint8_t vop[5] = {0x00, 0x00, 0x01, 0xB6, 0xFF};
        memcpy(out, vop, sizeof vop);
        return sizeof vop;
    }
    if (e->format != 5) {
        /* Only a last frame shorter than 20 bytes can be held: the start of
         * an audio frame that never completes brings it out. */
        memcpy(out, framed, sizeof framed);
        memset(out + sizeof framed, 0xFF, 12);
        return sizeof framed + 12;
    }
    /* The closing block continues the numbering: the last block's header,
     * its number plus one (0 after all bits set). */
    memset(header, 0, sizeof header);
    if (e->have_last) {
        memcpy(header, e->last, 12);
        next = (uint32_t)header[8] | (uint32_t)header[9] << 8 | (uint32_t)header[10] << 16 |
               (uint32_t)header[11] << 24;
        next += 1u;
    }
    header[8] = (uint8_t)next;
    header[9] = (uint8_t)(next >> 8);
    header[10] = (uint8_t)(next >> 16);
    header[11] = (uint8_t)(next >> 24);

    if (e->state == 1 && e->video) {
        /* A block cut inside its header: completed as the closing block. */
        memcpy(out, header + e->filled, 12 - e->filled);
        n = 12 - e->filled;
        return n + closing_payload(out + n, 0, 1024);
    }
    if (e->state == 1) {
        /* An audio header cut short: completed with zeros and a length. */
        uint8_t audio[12];
        uint32_t length;
        memset(audio, 0, sizeof audio);
        memcpy(audio, e->header, e->filled);
        if (e->filled <= 2) audio[2] = 1, audio[3] = 0;
        length = le16(audio + 2);
        if (length == 0) audio[3] = 1, length = 256; /* 0 would count as damaged */
        memcpy(out, audio + e->filled, 12 - e->filled);
        n = 12 - e->filled;
        memset(out + n, 0, length);
        n += length;
        *fills_audio = 1;
    } else if (e->state == 2 && e->video) {
        /* A block cut inside its payload: its remainder ends the last frame.
         * A start code is acted on once a byte follows it, so where the
         * remainder cannot hold one more byte the closing block goes on with
         * the code. */
        if (e->left > 4) return closing_payload(out, 0, e->left);
        closing_start = e->left;
        n = closing_payload(out, 0, e->left);
    } else if (e->state == 2) {
        memset(out, 0, e->left);
        n = e->left;
        *fills_audio = 1;
    }
    out[n++] = 0x00;
    out[n++] = 0x00;
    out[n++] = 0x01;
    out[n++] = 0xF2;
    memcpy(out + n, header, 12);
    n += 12;
    return n + closing_payload(out + n, closing_start, 1024);
}
