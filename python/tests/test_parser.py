"""zrsp.Parser against the C interface driven by a C++ host, chunk by chunk."""
import os
import zlib

import pytest

import zrsp
from conftest import SAMPLES, reference, tool_info

FIELDS = ["frameLength", "payloadLength", "mediaType", "frameSubtype", "encoding", "year", "month", "day", "hour",
          "minute", "second", "reserved1", "frameRate", "width", "height", "reserved2", "audioChannels",
          "bitsPerSample", "sampleRate", "sequence", "extraParam"]


def frame_fields(frame, chunk):
    d = {name: getattr(frame, name) for name in FIELDS}
    d.update(kind="frame", chunk=chunk, frameCrc=zlib.crc32(frame.frameData), payloadCrc=zlib.crc32(frame.payloadData))
    assert len(frame.frameData) == frame.frameLength and len(frame.payloadData) == frame.payloadLength
    return d


@pytest.mark.parametrize("chunk", [4096, 65536, 1500])
@pytest.mark.parametrize("key", [False, True], ids=["all", "key"])
def test_feed_hands_out_the_frames_of_each_chunk(stream_path, chunk, key):
    data = stream_path.read_bytes()
    parser = zrsp.Parser(keyframes_only=key)
    got = []
    for index, at in enumerate(range(0, len(data), chunk)):
        got += [frame_fields(f, index) for f in parser.feed(data[at:at + chunk])]
    assert got == reference("frames", stream_path, chunk, *(["--key"] if key else []))
    assert parser.format == int(zrsp.open(stream_path).format)
    if key:
        assert all(f["frameSubtype"] == 0 for f in got)


@pytest.mark.parametrize("name", sorted(p.name for p in SAMPLES.glob("*.bin")))
def test_close_hands_out_the_last_frames(name):
    path = SAMPLES / name
    info = tool_info(path)
    data = path.read_bytes()
    parser = zrsp.Parser()
    frames = parser.feed(memoryview(data))  # any bytes-like; large chunks go in 64 KiB pieces
    last = parser.close()
    assert parser.closed and parser.close() == []
    frames += last
    video = [f for f in frames if f.mediaType == 1 and f.frameLength > 0]
    audio = [f for f in frames if f.mediaType == 2 and f.payloadLength > 0]
    assert len(video) == info["videoKeyFrames"] + info["videoOtherFrames"]
    assert len(audio) == info["audioFrames"]
    assert sum(f.key for f in video) == info["videoKeyFrames"]
    if info["formatId"] in (1, 5):
        assert last  # the frame the library held back
    with pytest.raises(ValueError, match="after close"):
        parser.feed(b"\0" * 16)


def test_the_first_chunk_must_hold_a_format():
    parser = zrsp.Parser()
    with pytest.raises(zrsp.FormatError, match="no known stream format"):
        parser.feed(os.urandom(4096))
    assert parser.format == 0
    # As with the C interface, the next chunk is looked at anew.
    data = (SAMPLES / "format4_d1_mulaw.bin").read_bytes()
    assert len(parser.feed(data[:65536])) > 0 and parser.format == 4
    assert parser.feed(b"") == []
    with pytest.raises(BufferError):
        parser.feed(memoryview(data)[::2])
    with pytest.raises(TypeError):
        parser.feed("text")


def test_context_manager_and_repr():
    with zrsp.Parser() as parser:
        frame = parser.feed((SAMPLES / "format3_xvid_s16le.bin").read_bytes()[:20000])[0]
    assert parser.closed
    assert "mediaType" in repr(frame)
