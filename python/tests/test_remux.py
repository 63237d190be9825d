"""zrsp.remux(): the code of `zrsp remux`, checked with ffprobe."""
import io
import json
import re
import subprocess
import sys
from datetime import datetime, timedelta, timezone

import pytest

import zrsp
from conftest import SAMPLES, TOOL, pack, run, tool_error


def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_packets", "-show_streams", "-of", "json", str(path)],
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def times(probed, kind):
    return [round(float(p["pts_time"]), 3) for p in probed["packets"] if p["codec_type"] == kind]


@pytest.mark.parametrize("name", sorted(p.name for p in SAMPLES.glob("*.bin")))
def test_packet_times_in_the_output_are_the_recordings(name, tmp_path):
    path = SAMPLES / name
    result = zrsp.remux(path, tmp_path / "out.mkv")
    probed = probe(tmp_path / "out.mkv")
    with zrsp.open(path) as rec:
        for kind in ("video", "audio"):
            ours = [round(p.time - result.start, 3) for p in rec.packets(video=kind == "video", audio=kind == "audio")]
            assert times(probed, kind) == ours
    assert [(t.kind, t.codec) for t in result.tracks] == [(s["codec_type"], s["codec_name"]) for s in probed["streams"]]
    # The tool writes the same packets.
    run(TOOL, "remux", path, tmp_path / "tool.mkv")
    tool = probe(tmp_path / "tool.mkv")
    assert [(p["pts_time"], p["size"], p["flags"]) for p in tool["packets"]] == \
        [(p["pts_time"], p["size"], p["flags"]) for p in probed["packets"]]


def test_file_objects_a_range_and_mp4(tmp_path):
    source = (SAMPLES / "format5_cif_bf2_mulaw.bin").open("rb")
    out = io.BytesIO()
    start = datetime(2024, 3, 1, 8, 30, 2, tzinfo=timezone.utc)
    result = zrsp.remux(source, out, format="mp4", from_time=start, to_time=start + timedelta(seconds=2),
                        clock_track=True)
    assert not source.closed
    (tmp_path / "out.mp4").write_bytes(out.getvalue())
    probed = probe(tmp_path / "out.mp4")
    assert sorted(s["codec_name"] for s in probed["streams"]) == ["aac", "mov_text", "mpeg4"]
    assert any("AAC" in note for note in result.notes)
    assert 1.5 <= result.duration <= 3.5 and result.start <= 2.0
    assert result.created is not None and result.created.tzinfo is not None

    video_only = zrsp.remux(SAMPLES / "format4_d1_mulaw.bin", tmp_path / "v.mov", audio=False, from_time=2.0,
                            to_time=timedelta(seconds=4))
    assert [t.kind for t in video_only.tracks] == ["video"]
    assert [s["codec_type"] for s in probe(tmp_path / "v.mov")["streams"]] == ["video"]


def test_errors(tmp_path):
    missing = tmp_path / "missing.bin"
    with pytest.raises(FileNotFoundError) as raised:
        zrsp.remux(missing, tmp_path / "out.mkv")
    assert str(raised.value) == tool_error("remux", missing, tmp_path / "out.mkv")
    with pytest.raises(ValueError, match="cannot tell the format"):
        zrsp.remux(SAMPLES / "format4_d1_mulaw.bin", tmp_path / "out.avi")
    with pytest.raises(ValueError, match="expected mkv, mov or mp4"):
        zrsp.remux(SAMPLES / "format4_d1_mulaw.bin", io.BytesIO(), format="avi")
    copy = tmp_path / "copy.mkv"
    copy.write_bytes((SAMPLES / "format4_d1_mulaw.bin").read_bytes())
    with pytest.raises(ValueError, match="is the input file"):
        zrsp.remux(copy, copy)
    noise = tmp_path / "noise.bin"
    noise.write_bytes(b"\x07" * 10000)
    with pytest.raises(zrsp.FormatError):
        zrsp.remux(noise, tmp_path / "never.mkv")
    assert not (tmp_path / "never.mkv").exists()

    class Full(io.RawIOBase):
        def writable(self):
            return True

        def write(self, data):
            raise OSError(28, "No space left on device")

    with pytest.raises(OSError, match="No space left"):
        zrsp.remux(SAMPLES / "format4_d1_mulaw.bin", Full())


def test_a_list_of_recordings_is_joined_on_their_clock(tmp_path):
    parts = []
    for name, start in (("late.bin", "2024-03-01T08:10:00Z"), ("early.bin", "2024-03-01T08:00:00Z")):
        parts.append(pack(tmp_path / name, ["--format", "5", "--video", "cif_bitexact.m4v", "--audio",
                                            "audio_sine440_mulaw.raw", "--audio-encoding", "7",
                                            "--audio-rate-code", "2", "--start", start]))
    result = zrsp.remux(parts, tmp_path / "joined.mkv")
    probed = probe(tmp_path / "joined.mkv")
    video = times(probed, "video")
    counts = []
    for part in parts:
        with zrsp.open(part) as rec:
            counts.append(sum(1 for _ in rec.packets(audio=False)))
    assert len(video) == sum(counts)
    # The earlier recording first, the pause of ten minutes less its length kept.
    assert video == sorted(video) and video[0] == 0.0
    assert max(b - a for a, b in zip(video, video[1:])) > 590
    assert result.gaps == 1
    closed = zrsp.remux([str(p) for p in parts], tmp_path / "closed.mkv", gaps="close")
    assert closed.duration < 30 < result.duration
    with pytest.raises(TypeError):
        zrsp.remux([parts[0], 42], tmp_path / "bad.mkv")
    # A list of one is that recording, also of a format without a date; of two such, there is no order.
    single = zrsp.remux([SAMPLES / "format4_d1_mulaw.bin"], tmp_path / "one.mkv")
    assert single.tracks[0].packets == zrsp.remux(SAMPLES / "format4_d1_mulaw.bin", tmp_path / "plain.mkv").tracks[0].packets
    with pytest.raises(ValueError, match="carries no date"):
        zrsp.remux([SAMPLES / "format4_d1_mulaw.bin", SAMPLES / "format1_cif_mulaw.bin"], tmp_path / "two.mkv")


def decoded_frames(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_entries", "stream=codec_name,nb_read_frames",
                          "-of", "json", str(path)], check=True, capture_output=True, text=True).stdout
    return {s["codec_name"]: int(s["nb_read_frames"]) for s in json.loads(out)["streams"]}


def test_h264_with_a_burned_clock_is_what_the_tool_writes(tmp_path):
    path = SAMPLES / "format5_cif_bf2_mulaw.bin"
    result = zrsp.remux(path, tmp_path / "share.mp4", h264=True, burn_clock=True, tz="+01:00", crf=30)
    video = next(t for t in result.tracks if t.kind == "video")
    audio = next(t for t in result.tracks if t.kind == "audio")
    assert (video.codec, video.source_codec, video.undecodable) == ("h264", "mpeg4", 0)
    assert audio.codec == "aac"
    with zrsp.open(path) as rec:
        pictures = sum(1 for p in rec.packets(audio=False) if not p.flags & zrsp.PacketFlags.PLACEHOLDER)
    frames = decoded_frames(tmp_path / "share.mp4")
    assert frames["h264"] == pictures and frames["aac"] > 0
    # The tool's output from the same options, picture for picture: the same
    # times, and pictures alike to within what libx264's threads vary by
    # (it does not promise the same bits from run to run on few cores; a
    # clock drawn differently costs far more than 40 dB in its picture).
    run(TOOL, "remux", "--h264", "--burn-clock", "--tz", "+01:00", "--crf", "30", path, tmp_path / "tool.mp4")

    def times(mp4):
        lines = subprocess.run(["ffmpeg", "-v", "error", "-i", mp4, "-map", "0:v", "-f", "framemd5", "-"],
                               check=True, capture_output=True, text=True).stdout.splitlines()
        return [l.rsplit(",", 1)[0] for l in lines if not l.startswith("#")]

    assert times(tmp_path / "share.mp4") == times(tmp_path / "tool.mp4")
    psnr = subprocess.run(["ffmpeg", "-v", "info", "-i", tmp_path / "share.mp4", "-i", tmp_path / "tool.mp4",
                           "-lavfi", "[0:v][1:v]psnr", "-f", "null", "-"],
                          check=True, capture_output=True, text=True).stderr
    worst = re.search(r"PSNR .* min:(\S+)", psnr).group(1)
    assert worst == "inf" or float(worst) >= 40, psnr


@pytest.mark.parametrize("kwargs, error", [
    ({"burn_clock": True}, ValueError),
    ({"crf": 20}, ValueError),
    ({"h264": True, "burn_clock": True, "tz": "Europe/Berlin"}, ValueError),
    ({"h264": True, "tz": "+02:00"}, ValueError),
    ({"h264": True, "crf": 52}, ValueError),
    ({"h264": True, "preset": "quick"}, ValueError),
])
def test_h264_options_that_do_not_fit(kwargs, error, tmp_path):
    with pytest.raises(error):
        zrsp.remux(SAMPLES / "format4_d1_mulaw.bin", tmp_path / "x.mp4", **kwargs)
    assert not (tmp_path / "x.mp4").exists()


@pytest.mark.parametrize("fmt", ["4", "5"])
def test_a_recording_cut_inside_a_frame(fmt, tmp_path):
    whole = pack(tmp_path / "whole.bin", ["--format", fmt, "--video", "cif_bitexact.m4v"])
    cut = tmp_path / "cut.bin"
    cut.write_bytes(whole.read_bytes()[:30000])
    with zrsp.open(cut) as rec:
        packets = list(rec.packets())
        truncated = rec.stats.truncated
    assert packets[-1].flags & zrsp.PacketFlags.PARTIAL
    assert not any(p.flags & zrsp.PacketFlags.PARTIAL for p in packets[:-1])
    assert isinstance(truncated, zrsp.Truncation)
    assert truncated.media == "video" and truncated.held_bytes == len(packets[-1].data)
    assert (truncated.expected_bytes is None) == (fmt == "5")
    left_out = zrsp.remux(cut, tmp_path / "out.mkv")
    kept = zrsp.remux(cut, tmp_path / "kept.mkv", keep_partial=True)
    assert any("ends inside a frame" in note for note in left_out.notes)
    assert kept.tracks[0].packets == left_out.tracks[0].packets + 1


def test_a_manifest_as_zrsp_remux_writes_it(tmp_path):
    import hashlib
    source = SAMPLES / "format5_cif_bf2_mulaw.bin"
    # A name JSON must escape, and one beyond ASCII, which is written as it is.
    out, manifest = tmp_path / 'out "\u00e9".mkv', tmp_path / "out.json"
    result = zrsp.remux(source, out, from_time=1.0, manifest=manifest)
    m = json.loads(manifest.read_text(encoding="utf-8"))
    assert m["schema"] == "zrsp-remux-manifest/1"
    for key, path in (("input", source), ("output", out)):
        assert m[key]["sha256"] == hashlib.sha256(path.read_bytes()).hexdigest()
        assert m[key]["size"] == path.stat().st_size
    assert m["output"]["container"] == "matroska"
    assert m["cut"]["asked"]["from"] == "1.0" and m["cut"]["made"]["start"] == result.start
    with zrsp.open(source) as rec:
        assert [s["videoFrames"] for s in m["segments"]] == [s.video_frames for s in rec.segments]
        assert m["gaps"] == len(rec.gaps)
    assert m["tool"] == {"name": "zrsp (Python)", "version": zrsp.__version__, "commandLine": sys.argv}
    # The tool writes the same record of the same export, byte for byte, but
    # for who wrote it and the output's name.
    run(TOOL, "remux", "--from", "1.0", "--manifest", tmp_path / "tool.json", source, tmp_path / "tool.mkv")
    tool_text = (tmp_path / "tool.json").read_text(encoding="utf-8").split("\n")
    python_text = manifest.read_text(encoding="utf-8").split("\n")
    assert tool_text[2].startswith('  "tool": {"name": "zrsp", ') and python_text[2].startswith('  "tool": ')
    tool_text[2] = python_text[2]
    names = [json.dumps(str(name), ensure_ascii=False) for name in (tmp_path / "tool.mkv", out)]
    assert names[1].endswith('out \\"\u00e9\\".mkv"')
    assert "\n".join(tool_text).replace(*names) == manifest.read_text(encoding="utf-8")
    # A record never replaces the recording or the output, by any name.
    recording = tmp_path / "recording.bin"
    recording.write_bytes(source.read_bytes())
    for target in (recording, tmp_path / ".." / tmp_path.name / out.name):
        with pytest.raises(ValueError, match="which the record would replace"):
            zrsp.remux(recording, out, manifest=target)
    assert recording.read_bytes() == source.read_bytes()
    # The container is what was written, not what the name suggests.
    for name, fmt in (("named.m4v", "mp4"), ("named.bin", "mov")):
        zrsp.remux(source, tmp_path / name, format=fmt, manifest=tmp_path / (name + ".json"))
        written = json.loads((tmp_path / (name + ".json")).read_text())["output"]["container"]
        assert written == {"mp4": "mp4", "mov": "mov"}[fmt]
    tool = json.loads((tmp_path / "tool.json").read_text())
    for key in ("segments", "gaps", "losses"):
        assert tool[key] == m[key], key
    assert tool["input"]["sha256"] == m["input"]["sha256"] and tool["cut"]["made"] == m["cut"]["made"]
    with pytest.raises(ValueError):
        zrsp.remux(source, io.BytesIO(), manifest=tmp_path / "x.json")
