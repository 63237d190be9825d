"""Shared fixtures: the bundled samples, streams packed with the zrsp tool,
and what the tool and a C++ host (zrsp_reference_dump) make of them.

ZRSP_TOOL and ZRSP_REFERENCE_DUMP name the two programs (scripts/test-python.sh
sets them); by default they are looked for in build/release.
"""
import json
import os
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
SAMPLES = ROOT / "samples"
DATA = ROOT / "tests" / "data"
TOOL = Path(os.environ.get("ZRSP_TOOL", ROOT / "build" / "release" / "tools" / "zrsp"))
REFERENCE = Path(os.environ.get("ZRSP_REFERENCE_DUMP",
                                ROOT / "build" / "release" / "tests" / "python" / "zrsp_reference_dump"))

SAMPLE_FILES = sorted(p.name for p in SAMPLES.glob("*.bin"))

# Streams the samples do not cover: other encoders under each framing, 16-bit
# audio, video without audio. Arguments of `zrsp pack`.
PACKED = {
    "f1_d1_s16le": ["--format", "1", "--video", "d1_bitexact.m4v", "--audio", "audio_sine440_s16le.raw",
                    "--audio-encoding", "1", "--audio-rate-code", "2"],
    "f1_xvid_video_only": ["--format", "1", "--video", "xvid_cif_bf2.m4v"],
    "f3_cif_mulaw": ["--format", "3", "--video", "cif_bitexact.m4v", "--audio", "audio_sine440_mulaw.raw",
                     "--audio-encoding", "7", "--audio-rate-code", "2"],
    "f4_xvid_s16le": ["--format", "4", "--video", "xvid_cif_bf2.m4v", "--audio", "audio_sine440_s16le.raw",
                      "--audio-encoding", "1", "--audio-rate-code", "2"],
    "f5_cif_s16le": ["--format", "5", "--video", "cif_userdata.m4v", "--audio", "audio_sine440_s16le.raw",
                     "--audio-encoding", "1", "--audio-rate-code", "2", "--start", "2023-11-05T23:59:58Z"],
    # Across 2038-01-19T03:14:07 (the blocks' seconds are unsigned), the block
    # numbers wrapping to 0 on the way.
    "f5_across_2038": ["--format", "5", "--video", "cif_userdata.m4v", "--audio", "audio_sine440_mulaw.raw",
                       "--audio-encoding", "7", "--audio-rate-code", "2", "--start", "2038-01-19T03:14:05Z",
                       "--first-block", "4294967246"],
    "f6_audio_only": ["--format", "6", "--audio", "audio_sine440_mulaw.raw", "--audio-encoding", "7",
                      "--audio-rate-code", "2"],
}


def run(*args, check=True):
    return subprocess.run([str(a) for a in args], check=check, capture_output=True, text=True)


def pack(out, args):
    resolved = [str(DATA / a) if a.endswith((".m4v", ".raw")) else a for a in args]
    run(TOOL, "pack", *resolved, out)
    return out


@pytest.fixture(scope="session")
def packed_dir(tmp_path_factory):
    folder = tmp_path_factory.mktemp("packed")
    for name, args in PACKED.items():
        pack(folder / f"{name}.bin", args)
    # Two recordings of one recorder an hour apart, joined with consecutive
    # block numbers: a gap.
    blocks = -(-(DATA / "cif_bf2_userdata.m4v").stat().st_size // 1024)
    first = pack(folder / "gap_first.part", ["--format", "5", "--video", "cif_bf2_userdata.m4v", "--audio",
                                             "audio_sine440_mulaw.raw", "--audio-encoding", "7",
                                             "--audio-rate-code", "2", "--start", "2024-03-01T08:30:00Z"])
    second = pack(folder / "gap_second.part", ["--format", "5", "--video", "cif_userdata.m4v", "--audio",
                                               "audio_sine440_mulaw.raw", "--audio-encoding", "7",
                                               "--audio-rate-code", "2", "--start", "2024-03-01T09:30:00Z",
                                               "--first-block", str(blocks + 1)])
    (folder / "gap.bin").write_bytes(first.read_bytes() + second.read_bytes())
    return folder


ALL_STREAMS = [f"samples/{n}" for n in SAMPLE_FILES] + [f"packed/{n}.bin" for n in PACKED] + ["packed/gap.bin"]


@pytest.fixture(params=ALL_STREAMS)
def stream_path(request, packed_dir):
    where, name = request.param.split("/")
    return (SAMPLES if where == "samples" else packed_dir) / name


def reference(*args):
    """The JSON lines zrsp_reference_dump prints."""
    return [json.loads(line) for line in run(REFERENCE, *args).stdout.splitlines()]


def tool_info(path):
    return json.loads(run(TOOL, "info", "--json", path).stdout)


def tool_error(*args):
    """The one-line message the tool prints on failure, without its 'zrsp: '."""
    result = run(TOOL, *args, check=False)
    assert result.returncode != 0
    line = result.stderr.strip().splitlines()[-1]
    assert line.startswith("zrsp: ")
    return line[len("zrsp: "):]
