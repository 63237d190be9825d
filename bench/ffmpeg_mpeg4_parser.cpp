/*
 * Feeds an elementary stream to libavcodec's parser chunk by chunk and counts the frames it puts
 * out, without decoding them.
 */
#include "ffmpeg_mpeg4_parser.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zrsp_bench {

uint64_t FfmpegPass(const std::vector<uint8_t>& es, size_t chunk) {
    AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_MPEG4);
    AVCodecContext* context = avcodec_alloc_context3(nullptr);
    uint64_t frames = 0;
    if (parser && context) {
        for (size_t offset = 0; offset < es.size(); offset += chunk) {
            const uint8_t* data = es.data() + offset;
            int left = static_cast<int>(es.size() - offset < chunk ? es.size() - offset : chunk);
            // One call may consume only part of the chunk, so the rest is offered again until
            // nothing is left.
            while (left > 0) {
                uint8_t* out = nullptr;
                int outSize = 0;
                const int used = av_parser_parse2(parser, context, &out, &outSize, data, left,
                                                  AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
                // On an error, or when a call neither consumes nor returns anything, the rest of
                // the chunk is given up; without this the loop would not end.
                if (used < 0 || (used == 0 && outSize == 0)) break;
                data += used;
                left -= used;
                if (outSize > 0) ++frames;
            }
        }
    }
    avcodec_free_context(&context);
    if (parser) av_parser_close(parser);
    return frames;
}

}  // namespace zrsp_bench
