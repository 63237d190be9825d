"""zrsp.open(): streams, packets, segments and gaps against what a C++ host
of the recording layer and the zrsp tool find in the same streams."""
import gc
import io
import os
import subprocess
import zlib
from datetime import datetime, timedelta, timezone
from fractions import Fraction

import pytest

import zrsp
from conftest import SAMPLES, reference, tool_info


def packet_fields(p):
    return dict(stream=p.stream, key=p.key, pts=p.pts, dts=p.dts, duration=p.duration, timeUs=p.time_us,
                utcUs=p.utc_us, offset=p.offset, flags=p.flags, segment=p.segment, size=len(p.data),
                crc=zlib.crc32(p.data))


def test_packets_streams_and_segments_equal_the_recording_layer(stream_path):
    expected = reference("packets", stream_path)
    with zrsp.open(stream_path) as rec:
        streams = rec.streams
        packets = [packet_fields(p) for p in rec]
        segments = rec.segments
        wall_clock = rec.clock != "none"
    assert [dict(index=s.index, type=s.type, timeBase=[s.time_base.numerator, s.time_base.denominator],
                 codec=s.codec, codecDataCrc=zlib.crc32(s.codec_data or b""),
                 codecDataSize=len(s.codec_data or b"")) for s in streams] == \
        [{k: v for k, v in e.items() if k != "kind"} for e in expected if e["kind"] == "stream"]
    assert packets == [{k: v for k, v in e.items() if k != "kind"} for e in expected if e["kind"] == "packet"]
    assert [dict(index=g.index, startUs=round(g.start_time * 1e6), endUs=round(g.end_time * 1e6),
                 videoFrames=g.video_frames, audioFrames=g.audio_frames, gapBeforeUs=round(g.gap_before * 1e6))
            for g in segments] == \
        [{k: e[k] for k in ("index", "startUs", "endUs", "videoFrames", "audioFrames", "gapBeforeUs")}
         for e in expected if e["kind"] == "segment"]
    for g, e in zip(segments, [e for e in expected if e["kind"] == "segment"]):
        if wall_clock:
            assert zrsp.utc_us(g.start) == e["startUtcUs"] and zrsp.utc_us(g.end) == e["endUtcUs"]
        else:
            assert g.start is None and g.end is None


def test_summary_equals_zrsp_info(stream_path):
    info = tool_info(stream_path)
    with zrsp.open(stream_path) as rec:
        assert int(rec.format) == info["formatId"]
        assert rec.format.description == info["format"]
        stats = rec.stats
        assert (stats.video_key_frames, stats.video_other_frames, stats.audio_frames, stats.damaged_frames,
                stats.recovered_frames, stats.bytes_read, stats.bytes_in_no_frame) == \
            (info["videoKeyFrames"], info["videoOtherFrames"], info["audioFrames"], info["damagedFrames"],
             info["recoveredFrames"], info["bytesRead"], info["bytesInNoFrame"])
        def utc_text(when):
            return None if when is None else when.strftime("%Y-%m-%dT%H:%M:%S.") + f"{when.microsecond // 1000:03d}Z"

        assert [dict(index=g.index, start=round(g.start_time, 6), end=round(g.end_time, 6),
                     gapBefore=round(g.gap_before, 6), startUtc=utc_text(g.start), endUtc=utc_text(g.end),
                     videoFrames=g.video_frames, audioFrames=g.audio_frames, startOffset=g.start_offset)
                for g in rec.segments] == info["segments"]
        assert len(rec.gaps) == info["gaps"] == stats.gaps
        video = [s for s in rec.streams if s.type == "video"]
        if info["width"] is None:
            assert video == []
        else:
            assert (video[0].width, video[0].height) == (info["width"], info["height"])
            assert round(float(video[0].frame_rate), 3) == float(info["frameRate"])
            assert video[0].codec_data[:3] == b"\x00\x00\x01"
        audio = [s for s in rec.streams if s.type == "audio"]
        assert [(s.codec, s.sample_rate, s.bits_per_sample, s.channels, s.encoding) for s in audio] == \
            [(a["codec"], a["sampleRate"], a["bitsPerSample"], a["audioChannels"], a["encoding"])
             for a in info["audio"]]
        # The packets' own counts agree.
        packets = list(rec)
        assert sum(p.type == "video" and p.key for p in packets) == info["videoKeyFrames"]
        assert sum(len(p.data) for p in packets if p.type == "audio") == sum(a["payloadBytes"] for a in info["audio"])


class OneWayFile(io.RawIOBase):
    """A pipe-like reader: no seeking, short reads."""

    def __init__(self, data):
        self._data, self._at = data, 0

    def readable(self):
        return True

    def readinto(self, buffer):
        n = min(len(buffer), 1000, len(self._data) - self._at)
        buffer[:n] = self._data[self._at:self._at + n]
        self._at += n
        return n


class ReadOnlyFile:
    """An object with read() alone."""

    def __init__(self, data):
        self._file = io.BytesIO(data)

    def read(self, size):
        return self._file.read(size)


@pytest.mark.parametrize("make", [lambda path: path.open("rb"), lambda path: io.BytesIO(path.read_bytes()),
                                  lambda path: OneWayFile(path.read_bytes()), lambda path: ReadOnlyFile(path.read_bytes())],
                         ids=["file", "bytesio", "pipe", "read-only"])
def test_file_objects_give_the_packets_of_the_path(make):
    path = SAMPLES / "format5_cif_bf2_mulaw.bin"
    with zrsp.open(path) as rec:
        expected = [packet_fields(p) for p in rec]
    source = make(path)
    with zrsp.open(source) as rec:
        got = [packet_fields(p) for p in rec]
        assert len(rec.streams) == 2  # known at the end, scanned or not
    assert got == expected
    assert not getattr(source, "closed", False)  # the caller's to close


def test_a_file_object_that_cannot_seek_is_read_once():
    with zrsp.open(OneWayFile((SAMPLES / "format4_d1_mulaw.bin").read_bytes())) as rec:
        assert not rec.seekable
        assert rec.streams == [] and rec.segments == []  # nothing read yet, and no scan
        assert len(list(rec)) == 325
        assert [s.type for s in rec.streams] == ["audio", "video"] and len(rec.segments) == 1
        with pytest.raises(OSError, match="not a seekable file"):
            list(rec)
        with pytest.raises(OSError, match="not a seekable file"):
            rec.scan()


def test_offsets_of_a_file_object_count_from_where_it_stood():
    data = (SAMPLES / "format4_d1_mulaw.bin").read_bytes()
    source = io.BytesIO(b"\xff" * 100 + data)
    source.seek(100)
    with zrsp.open(source) as rec, zrsp.open(io.BytesIO(data)) as plain:
        assert [packet_fields(p) for p in rec] == [packet_fields(p) for p in plain]


def test_filters_and_times():
    with zrsp.open(SAMPLES / "format3_xvid_s16le.bin") as rec:
        everything = list(rec)
        video = [p for p in everything if p.type == "video"]
        keys = [p for p in video if p.key]
        assert [p.pts for p in rec.packets(audio=False)] == [p.pts for p in video]
        assert all(p.type == "audio" for p in rec.packets(video=False))
        assert [p.pts for p in rec.packets(audio=False, keyframes_only=True)] == [p.pts for p in keys]

        # From the key frame at or before the start, to what is decoded before the end.
        start, end = 3.3, 6.1
        window = list(rec.packets(start=start, end=end))
        first_key = max((k for k in keys if k.time <= start), key=lambda k: k.time)
        assert window[0].type == "video" and window[0].key and window[0].pts == first_key.pts
        time_base = rec.streams[window[0].stream].time_base
        for p in window:
            decode = p.time - float((p.pts - p.dts) * time_base) if p.type == "video" else p.time
            assert decode < end + 1e-9
        assert [p.pts for p in window if p.type == "video"] == \
            [p.pts for p in video if first_key.dts <= p.dts and p.time - float((p.pts - p.dts) * time_base) < end]
        assert min(p.time for p in window if p.type == "audio") >= first_key.time
        assert max(p.time for p in window if p.type == "audio") == max(
            p.time for p in everything if p.type == "audio" and p.time < end)
        # Read through, the key frame begins with the headers that ended the
        # frame before it; read from the key frame on, with its own.
        moved = len(first_key.data) - len(window[0].data)
        assert moved >= 0 and first_key.data[moved:] == window[0].data
        assert moved == 0 or first_key.data[:3] == b"\0\0\1"
        assert list(rec.packets(start=timedelta(seconds=start), end=end))[0].pts == first_key.pts
        # Past the end: the last key frame and what follows it.
        assert next(iter(rec.packets(start=100.0))).pts == keys[-1].pts


@pytest.mark.parametrize("name", ["format1_cif_mulaw.bin", "format4_d1_mulaw.bin", "format6_cif_mulaw.bin"])
def test_a_start_keeps_every_audio_packet_from_its_key_frame(name):
    # The recorder writes the sound of a moment in front of its picture: the
    # audio packet at the key frame's own time lies before it in the file.
    with zrsp.open(SAMPLES / name) as rec:
        everything = list(rec)
        keys = [p.time for p in everything if p.type == "video" and p.key]
        key = keys[-2]
        for start, expected in ((key, key), (key - 1e-6, keys[-3]), (key + 1e-6, key)):
            window = list(rec.packets(start=start))
            # That audio comes first, as in the file.
            first_video = next(p for p in window if p.type == "video")
            assert first_video.key and first_video.time == expected
            got = [(p.pts, bytes(p.data)) for p in window if p.type == "audio"]
            want = [(p.pts, bytes(p.data)) for p in everything if p.type == "audio" and p.time >= expected]
            assert any(p.type == "audio" and p.time == expected for p in everything)
            assert got == want


def test_a_new_iteration_starts_over_and_ends_the_one_before():
    with zrsp.open(SAMPLES / "format1_cif_mulaw.bin") as rec:
        first = rec.packets()
        head = [next(first).pts for _ in range(5)]
        again = rec.packets()
        assert [next(again).pts for _ in range(5)] == head
        with pytest.raises(ValueError, match="started over"):
            next(first)


def test_gap_stream_segments_and_gaps(packed_dir):
    path = packed_dir / "gap.bin"
    expected = [e for e in reference("packets", path) if e["kind"] == "segment"]
    with zrsp.open(path) as rec:
        assert rec.clock == "recorder"
        segments, gaps = rec.segments, rec.gaps
        assert len(segments) == 2 and len(gaps) == 1
        assert segments[0].start == datetime(2024, 3, 1, 8, 30, tzinfo=timezone.utc)
        assert segments[1].start.utcoffset() == timedelta(0)
        gap = gaps[0]
        assert (gap.after, gap.start, gap.end) == (0, segments[0].end, segments[1].start)
        assert gap.duration == pytest.approx(expected[1]["gapBeforeUs"] / 1e6)
        assert gap.duration > 3500
        packets = list(rec)
        resumed = next(p for p in packets if p.segment == 1 and p.type == "video")
        assert resumed.flags & zrsp.PacketFlags.DISCONTINUITY
        assert all(p.datetime == datetime(1970, 1, 1, tzinfo=timezone.utc) + timedelta(microseconds=p.utc_us)
                   for p in packets)
        assert rec.time_at(segments[1].start + timedelta(seconds=1)) == pytest.approx(segments[1].start_time + 1)
        later = list(rec.packets(start=segments[1].start, audio=False))
        assert later[0].segment == 1 and later[0].key and later[0].time == segments[1].start_time
        assert later[-1].pts == [p for p in packets if p.type == "video"][-1].pts

    with zrsp.open(path, gaps="close") as rec:
        closed = rec.segments
        assert closed[1].start_time < segments[1].start_time - 3500
        assert closed[1].start == segments[1].start


def test_a_recording_across_2038_is_one_segment(packed_dir):
    path = packed_dir / "f5_across_2038.bin"
    start = datetime(2038, 1, 19, 3, 14, 5, tzinfo=timezone.utc)
    info = tool_info(path)
    with zrsp.open(path) as rec:
        assert rec.clock == "recorder"
        assert len(rec.segments) == 1 and rec.gaps == []
        assert rec.segments[0].start == start
        packets = list(rec)
        video = [p for p in packets if p.type == "video"]
        assert len(video) == info["videoKeyFrames"] + info["videoOtherFrames"] == 100
        assert info["lostBlocks"] == info["lostFrames"] == 0
        assert all(p.datetime == start + timedelta(microseconds=p.time_us) for p in packets)
        assert video[-1].datetime > datetime(2038, 1, 19, 3, 14, 8, tzinfo=timezone.utc)

    # The C interface's own fields: each key frame dated by its block, on
    # both sides of the top bit; the last frame too, behind wrapped numbers.
    parser = zrsp.Parser()
    frames = parser.feed(path.read_bytes()) + parser.close()
    keys = [f for f in frames if f.mediaType == 1 and f.key]
    dates = [datetime(f.year, f.month, f.day, f.hour, f.minute, f.second, tzinfo=timezone.utc) for f in keys]
    assert dates == sorted(dates) and dates[0] == start and dates[-1] >= start + timedelta(seconds=3)
    assert len([f for f in frames if f.mediaType == 1]) == 100


def test_start_time_for_a_format_without_a_clock():
    start = datetime(2025, 6, 1, 12, 0, tzinfo=timezone.utc)
    with zrsp.open(SAMPLES / "format4_d1_mulaw.bin", start=start) as rec:
        assert rec.clock == "caller" and rec.origin == start
        p = [p for p in rec if p.type == "video"][10]
        assert p.datetime == start + timedelta(microseconds=p.time_us)
        assert rec.segments[0].start == start
    with zrsp.open(SAMPLES / "format4_d1_mulaw.bin") as rec:
        assert rec.clock == "none" and rec.origin is None
        assert all(p.datetime is None and p.utc_us is None for p in rec)


def test_audio_codec_override_and_packet_details():
    with zrsp.open(SAMPLES / "format1_cif_mulaw.bin", audio_codec="alaw") as rec:
        audio = next(s for s in rec.streams if s.type == "audio")
        assert (audio.codec, audio.codec_decision) == ("pcm_alaw", "given")
        p = next(p for p in rec if p.type == "video")
        assert p.time_base == rec.streams[p.stream].time_base == Fraction(1, 25)
        assert p.time == p.time_us / 1e6 and p.size == len(p) == len(p.data)
        assert bytes(p.view()) == p.data
        assert "video key" in repr(p)
    with pytest.raises(ValueError, match="unknown audio codec"):
        zrsp.open(SAMPLES / "format1_cif_mulaw.bin", audio_codec="mp3")
    with pytest.raises(ValueError, match="gaps"):
        zrsp.open(SAMPLES / "format1_cif_mulaw.bin", gaps="shrink")


def jpeg_size(data, tmp_path):
    (tmp_path / "t.jpg").write_bytes(data)
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height", "-of", "csv=p=0",
                          str(tmp_path / "t.jpg")], check=True, capture_output=True, text=True).stdout.strip()
    return out


def test_thumbnails_are_jpegs_of_the_key_frame_at_or_before_the_time(tmp_path):
    path = SAMPLES / "format5_cif_bf2_mulaw.bin"  # a moving picture: every key frame differs
    with zrsp.open(path) as rec:
        keys = [p.time for p in rec.packets(audio=False, keyframes_only=True)]
        assert len(keys) >= 3
        first, second = rec.thumbnail(keys[1]), rec.thumbnail(keys[2])
        assert first[:2] == b"\xff\xd8" and first != second
        # Between two key frames: the earlier one's picture.
        assert rec.thumbnail((keys[1] + keys[2]) / 2) == first
        assert rec.thumbnail(-5) == rec.thumbnail(0)
        assert jpeg_size(first, tmp_path) == "mjpeg,160,130"  # 352x288 with 12:11 pixels
        assert jpeg_size(rec.thumbnail(keys[1], width=320), tmp_path).startswith("mjpeg,320,")
        with pytest.raises(ValueError):
            rec.thumbnail(0, width=8)
        # Reading starts over after a thumbnail, as after a scan.
        with zrsp.open(path) as scanned:
            scanned.scan()
            assert [(p.offset, p.time) for p in rec.packets()] == [(p.offset, p.time) for p in scanned.packets()]


def test_a_thumbnail_of_a_key_frame_that_does_not_decode_is_none(tmp_path):
    data = bytearray((SAMPLES / "format4_d1_mulaw.bin").read_bytes())
    with zrsp.open(SAMPLES / "format4_d1_mulaw.bin") as rec:
        key = next(p for p in rec.packets(audio=False, keyframes_only=True))
    data[key.offset + 3000:key.offset + 5000] = b"\xff" * 2000
    (tmp_path / "bad.bin").write_bytes(data)
    with zrsp.open(tmp_path / "bad.bin") as rec:
        assert rec.thumbnail(key.time) is None
        later = [p.time for p in rec.packets(audio=False, keyframes_only=True)][1]
        assert rec.thumbnail(later)[:2] == b"\xff\xd8"


def test_thumbnails_need_an_input_that_can_seek():
    read, write = os.pipe()
    with os.fdopen(write, "wb") as w:
        w.write((SAMPLES / "format4_d1_mulaw.bin").read_bytes()[:60000])
    with os.fdopen(read, "rb") as r, zrsp.open(r) as rec:
        with pytest.raises(OSError):
            rec.thumbnail(0)


@pytest.mark.parametrize("copy", [True, False], ids=["copies", "views"])
def test_an_iterator_alone_keeps_its_recording(copy):
    path = SAMPLES / "format3_xvid_s16le.bin"
    with zrsp.open(path) as rec:
        expected = [(p.stream, p.pts, p.data) for p in rec]
    packets = zrsp.open(path).packets(copy=copy)  # nothing else holds the recording
    gc.collect()
    assert [(p.stream, p.pts, bytes(p.view())) for p in packets] == expected


def test_the_package_flags_are_the_layers():
    layer = {name: int(value) for name, value in zrsp._zrsp.PacketFlag.__members__.items()}
    assert {flag.name: flag.value for flag in zrsp.PacketFlags} == layer
