// zrspdemux: a recording in, its video and audio out (video_0, audio_0).
//
// Push mode (chunks as they come, from a pipe or the network): the recording
// layer's Demuxer is fed each buffer. Pads are made once the streams are
// known: when video and audio were both seen, or two seconds of the
// recording passed, or the input ended; then no-more-pads.
//
// Pull mode (a seekable source that upstream lets us read): the recording is
// scanned once to its end first, so that all streams, the duration and the
// key frames to seek to are known before the first buffer.
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

#define ZRSP_TYPE_DEMUX (zrsp_demux_get_type())
G_DECLARE_FINAL_TYPE(ZrspDemux, zrsp_demux, ZRSP, DEMUX, GstElement)

G_END_DECLS
