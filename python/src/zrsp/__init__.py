"""Read recordings of the ZrStreamParser stream formats from Python.

    import zrsp

    with zrsp.open("recording.bin") as rec:
        print(rec.format, rec.streams, rec.segments, rec.gaps)
        for packet in rec.packets(audio=False, keyframes_only=True):
            print(packet.time, packet.datetime, len(packet.data))

zrsp.open() reads a recording through the same recording layer as the zrsp
command-line tool: streams with their codec data, packets in decode order
with pts/dts, timeline and wall-clock times, segments and the gaps between
them. zrsp.Parser is the library's C interface for push-style use. Errors
raise zrsp.FormatError (not a recording of a known format, or empty) and
OSError (files), with the tool's messages. Parsing runs with the GIL
released: recordings opened separately can be read on separate threads.
"""
from __future__ import annotations

import io
import os
import re
from importlib import metadata
import builtins
from datetime import datetime, timedelta
from typing import Any, BinaryIO, Dict, Iterator, List, Optional, Sequence, Tuple, Union, cast

from . import _zrsp
from ._types import (Format, Gap, PacketFlags, RemuxResult, RemuxTrack, Segment, Stats, Stream, Truncation,
                     utc_datetime, utc_us)
from ._zrsp import FormatError, Frame, Packet, PacketIterator, PacketView, Parser
from ._archive import Catalogue, CatalogueRecording, CatalogueStream, IndexResult, KeyFrame, index

__all__ = [
    "open", "Recording", "Parser", "Frame", "Packet", "PacketView", "PacketIterator", "Format", "PacketFlags",
    "Stream", "Segment", "Gap", "Stats", "Truncation", "FormatError", "remux", "RemuxResult", "RemuxTrack",
    "index", "Catalogue", "CatalogueRecording", "CatalogueStream", "KeyFrame", "IndexResult",
]

try:
    __version__ = metadata.version("zrsp")
except metadata.PackageNotFoundError:  # imported from a build tree
    __version__ = "unknown"

PathLike = Union[str, "os.PathLike[str]"]
TimeArg = Union[float, int, timedelta, datetime, None]


class Recording:
    """A recording opened with zrsp.open(); a context manager.

    Iterating it yields its packets (rec.packets() with every stream).
    streams, segments, gaps, duration and stats are complete from the start
    when the input can seek (the recording is read through once, first);
    for a pipe, or while packets() is under way, they tell what was read so
    far.
    """

    def __init__(self, native: _zrsp.NativeRecording) -> None:
        self._native = native
        self._format = Format(native.format)

    # What the recording is.

    @property
    def name(self) -> str:
        """The path, or the file object's name."""
        return self._native.summary()["name"]

    @property
    def format(self) -> Format:
        return self._format

    @property
    def streams(self) -> List[Stream]:
        self._native.scan_if_possible()
        return [Stream._from(d) for d in self._native.streams()]

    @property
    def segments(self) -> List[Segment]:
        self._native.scan_if_possible()
        wall_clock = self._native.summary()["clock"] != "none"
        return [Segment._from(d, wall_clock) for d in self._native.segments()]

    @property
    def gaps(self) -> List[Gap]:
        """The jumps of the clock between segments, in order."""
        segments = self.segments
        return [Gap(after=before.index, duration=after.gap_before, start=before.end, end=after.start,
                    start_time=before.end_time, end_time=after.start_time)
                for before, after in zip(segments, segments[1:])]

    @property
    def duration(self) -> Optional[float]:
        """Seconds from the timeline's start to the end of the last segment."""
        self._native.scan_if_possible()
        segments = self._native.segments()
        return segments[-1]["end_us"] / 1e6 if segments else None

    @property
    def stats(self) -> Stats:
        self._native.scan_if_possible()
        return Stats(**self._native.stats())

    @property
    def clock(self) -> str:
        """Where the wall clock comes from: "recorder" (format 5's blocks),
        "time-code" (format 3's group of VOP time codes), "caller" (start= of
        zrsp.open) or "none"."""
        self._native.scan_if_possible()
        return self._native.summary()["clock"]

    @property
    def origin(self) -> Optional[datetime]:
        """The wall-clock time of timeline position 0, where there is a clock."""
        self._native.scan_if_possible()
        summary = self._native.summary()
        return utc_datetime(summary["origin_utc_us"]) if summary["clock"] != "none" else None

    @property
    def seekable(self) -> bool:
        return self._native.summary()["seekable"]

    def scan(self) -> None:
        """Reads the whole recording now (needs a seekable input) and starts over."""
        self._native.scan()

    def time_at(self, when: datetime) -> Optional[float]:
        """The timeline position (seconds) of a wall-clock time: inside the
        segment holding it, else the start of the next one; None after the end."""
        self._native.scan_if_possible()
        at = self._native.timeline_at(utc_us(when))
        return None if at is None else at / 1e6

    # Packets.

    def packets(self, video: bool = True, audio: bool = True, keyframes_only: bool = False,
                start: TimeArg = None, end: TimeArg = None, copy: bool = True) -> Iterator[Packet]:
        """Packets in decode order, from the start (or from `start`) to the end
        (or to `end`).

        start: the key frame at or before this time comes first (so that a
        decoder can begin there), with the audio from its time. end: packets
        decoded from this time on are left out (with B-frames the last frame
        may show a little after it). Either is seconds on the timeline (a
        float, like Packet.time), a timedelta, or a datetime on the wall
        clock (naive: UTC). keyframes_only: only packets flagged key (video
        key frames; every audio packet is one).

        copy=False hands out the bytes without copying them: Packet.data and
        Packet.view() then work only until the next packet (BufferError after
        that). A new packets() call (or a for loop over the recording) starts
        over and ends the iterator before it.
        """
        start_us = self._timeline_us(start)
        end_us = self._timeline_us(end)
        if start is not None and start_us is None:
            return iter(())  # after the end of the recording
        return self._native.packets(video=video, audio=audio, keyframes_only=keyframes_only,
                                    start_us=start_us, end_us=end_us, copy=copy)

    def __iter__(self) -> Iterator[Packet]:
        return self.packets()

    def thumbnail(self, time: TimeArg = 0.0, width: int = 160) -> Optional[bytes]:
        """The key frame at or before `time` (the first one for an earlier
        time) as a JPEG picture `width` pixels wide (16 to 4096; as high as
        the picture's shape makes it), as `zrsp report` shows them; None
        when that key frame does not decode. time: as for packets(). Needs a
        seekable input; only that key frame is decoded. The reading position
        moves: a packets() under way ends."""
        at = self._timeline_us(time)
        if at is None:
            raise ValueError(f"{time!r} is after the end of the recording")
        return self._native.thumbnail(time_us=at, width=width)

    def _timeline_us(self, when: TimeArg) -> Optional[int]:
        if when is None:
            return None
        if isinstance(when, datetime):
            self._native.scan_if_possible()
            return self._native.timeline_at(utc_us(when))
        if isinstance(when, timedelta):
            return when // timedelta(microseconds=1)
        return round(float(when) * 1_000_000)

    # Life.

    def close(self) -> None:
        """Closes the input (a file object passed in stays open: it is the caller's)."""
        self._native.close()

    @property
    def closed(self) -> bool:
        return self._native.closed

    def __enter__(self) -> "Recording":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        if self.closed:
            return "<zrsp.Recording closed>"
        return f"<zrsp.Recording {self.name!r} format {int(self._format)} ({self._format.description})>"


def _clock_us(start: Union[datetime, float, None]) -> Optional[int]:
    if isinstance(start, datetime):
        return utc_us(start)
    if start is None:
        return None
    if isinstance(start, (int, float)):
        return round(start * 1_000_000)
    raise TypeError(f"start must be a datetime or seconds since 1970, not {type(start).__name__}")


def _source(source: Union[PathLike, BinaryIO], what: str) -> Union[str, BinaryIO]:
    if isinstance(source, (str, os.PathLike)):
        path = os.fspath(source)
        # The tool reads "-" as standard input; here it is a file's name
        # (sys.stdin.buffer is the file object for that).
        return "./-" if path == "-" else path
    if isinstance(source, (bytes, bytearray, memoryview)):
        raise TypeError(f"zrsp.{what}() takes a path or a file object; for bytes in memory pass io.BytesIO(data)")
    if isinstance(source, io.TextIOBase):
        raise TypeError(f"zrsp.{what}() needs a file opened in binary mode")
    return source


def open(source: Union[PathLike, BinaryIO], *, start: Union[datetime, float, None] = None, gaps: str = "keep",
         gap_threshold: Optional[float] = None, audio_codec: Optional[str] = None, skip: int = 0) -> Recording:
    """Opens a recording: a path, or a file object opened in binary mode.

    start: the wall-clock time of the first frame for formats without a
    clock of their own (1, 4, 6 and 3 without time codes), a datetime (naive:
    UTC) or seconds since 1970; for format 3 with time codes its date.
    gaps: "keep" (pts keep the real time across a pause) or "close" (the
    timeline skips gaps; only Packet.datetime keeps the real time).
    gap_threshold: seconds of a clock jump that make a gap (default: ten
    frame intervals, at least 0.2 s). audio_codec: for 8-bit audio, "mulaw",
    "alaw" or "u8" instead of telling it from the samples. skip: bytes to
    leave out at the start.

    Raises FormatError when the input holds no known format (or is empty)
    and OSError (FileNotFoundError, IsADirectoryError, ...) when it cannot
    be read. Offsets of a file object count from where it stood.
    """
    if gaps not in ("keep", "close"):
        raise ValueError(f"gaps must be 'keep' or 'close', not {gaps!r}")
    threshold_us = 0 if gap_threshold is None else round(gap_threshold * 1_000_000)
    options: Dict[str, Any] = dict(start_utc_us=_clock_us(start), close_gaps=gaps == "close",
                                   gap_threshold_us=threshold_us, audio_codec=audio_codec, skip=skip)
    source = _source(source, "open")
    if isinstance(source, str):
        native = _zrsp.open_path(source, **options)
    else:
        native = _zrsp.open_file(source, **options)
    try:
        return Recording(native)
    except BaseException:
        native.close()
        raise


def remux(source: Union[PathLike, BinaryIO, Sequence[PathLike]], destination: Union[PathLike, BinaryIO], *,
          format: Optional[str] = None, audio: bool = True, audio_codec: Optional[str] = None,
          clock_track: bool = False, from_time: TimeArg = None, to_time: TimeArg = None, gaps: str = "keep",
          start: Union[datetime, float, None] = None, skip: int = 0, keep_partial: bool = False, h264: bool = False,
          crf: Optional[int] = None, preset: Optional[str] = None, burn_clock: bool = False,
          tz: str = "UTC", manifest: Optional[PathLike] = None) -> RemuxResult:
    """Writes a recording as Matroska, MOV or MP4, with the code of `zrsp remux`.

    source: a path or a binary file object, or a list of paths: one
    camera's recordings, joined on the recorder's clock in time order as
    `zrsp remux IN1 IN2 ... OUT` joins them; destination: a path (written
    whole or not at all: it appears under its name only when complete) or a
    binary file object opened for writing (a pipe gets fragmented MP4/MOV).
    format: "mkv", "mov" or "mp4"; by default from the destination's
    extension, Matroska for a file object. audio=False: video only.
    audio_codec: 8-bit audio is "mulaw", "alaw" or "u8". clock_track: a
    subtitle track showing the recorder's date and time. from_time/to_time:
    from the key frame at or before from_time, to before to_time; a datetime
    on the wall clock (naive: UTC), or seconds (a float or timedelta) from
    the recording's start. gaps: "keep" or "close". start: the wall-clock
    time of the first frame for formats without a clock of their own, as for
    zrsp.open(). skip: bytes to leave out at the start. keep_partial: write
    a frame the recording ends inside (left out by default, with a note).

    h264=True: shareable, as `zrsp remux --h264`: the video decoded and
    encoded as H.264 (libx264; crf 0 to 51, default 23; preset "ultrafast"
    to "veryslow", default "veryfast"), audio as AAC, MP4 with its index in
    front; frames that do not decode are counted (RemuxTrack.undecodable).
    burn_clock=True: the recorder's date and time drawn on every picture, in
    `tz`: "UTC" or a fixed offset ("+01:00", "-05:30").

    manifest: a path for the JSON record `zrsp remux --manifest` writes
    (schema "zrsp-remux-manifest/1": the input's size and SHA-256, the
    output's, the segments, gaps, losses and the cut asked and made), for one
    recording read from a path and written to a path.

    Returns what was written (RemuxResult). Raises as zrsp.open() does, and
    OSError when the destination cannot be written.
    """
    if manifest is not None:
        if not (isinstance(source, (str, os.PathLike)) and isinstance(destination, (str, os.PathLike))):
            raise ValueError("manifest tells of one recording read from a path and written to a path")
        # Checked before anything is written: the record replaces whatever
        # file its name leads to, and the recording must never be one.
        for other, what in ((source, "recording"), (destination, "output")):
            if _same_file(manifest, other):
                raise ValueError(f"manifest: {os.fspath(manifest)} is the {what}, which the record would replace")
    if gaps not in ("keep", "close"):
        raise ValueError(f"gaps must be 'keep' or 'close', not {gaps!r}")
    if not hasattr(_zrsp, "remux"):
        raise NotImplementedError("this build of zrsp has no remux: it was built without libavformat")
    if (burn_clock or crf is not None or preset is not None) and not h264:
        raise ValueError("burn_clock, crf and preset need h264=True")
    offset_s, zone = _fixed_zone(tz)
    if zone != "UTC" and not burn_clock:
        raise ValueError("tz needs burn_clock=True")
    range_us = {}
    for name, when in (("from", from_time), ("to", to_time)):
        if isinstance(when, datetime):
            range_us[f"{name}_utc_us"] = utc_us(when)
        elif isinstance(when, timedelta):
            range_us[f"{name}_us"] = when // timedelta(microseconds=1)
        elif when is not None:
            range_us[f"{name}_us"] = round(float(when) * 1_000_000)
    pieces: Union[str, BinaryIO, List[Union[str, Tuple[Any, ...]]]]
    if isinstance(source, (list, tuple)):
        # Paths, or (path, offset) pairs: where to start reading each (a key frame's, from a catalogue).
        pieces = [(os.fspath(p[0]),) + tuple(p[1:]) if isinstance(p, tuple) else os.fspath(p) for p in source]
        if not all(isinstance(p if isinstance(p, str) else p[0], str) for p in pieces):
            raise TypeError("zrsp.remux() joins recordings given by path (str or os.PathLike)")
    else:
        # Any other sequence goes on as a file object, which the remux refuses.
        pieces = _source(cast("Union[PathLike, BinaryIO]", source), "remux")
    result = _zrsp.remux(pieces, _source(destination, "remux"), format=format, audio=audio,
                         clock_track=clock_track, from_utc_us=range_us.get("from_utc_us"),
                         to_utc_us=range_us.get("to_utc_us"), from_us=range_us.get("from_us"),
                         to_us=range_us.get("to_us"), start_utc_us=_clock_us(start), close_gaps=gaps == "close",
                         audio_codec=audio_codec, skip=skip, keep_partial=keep_partial, h264=h264, crf=crf,
                         preset=preset, burn_clock=burn_clock, clock_offset_s=offset_s, clock_zone=zone)
    if manifest is not None:
        assert isinstance(pieces, str) and isinstance(destination, (str, os.PathLike))  # checked above
        _write_manifest(os.fspath(manifest), pieces, os.fspath(destination), result,
                        {"from": from_time, "to": to_time})
    return RemuxResult._from(result)


def _same_file(a: PathLike, b: PathLike) -> bool:
    """Whether two names lead to one file: by its identity where both exist, else by the resolved name."""
    try:
        return os.path.samefile(a, b)
    except OSError:
        return os.path.realpath(a) == os.path.realpath(b)


def _write_manifest(path: str, source: str, destination: str, result: dict, asked: dict) -> None:
    """The record of zrsp remux --manifest, for zrsp.remux(manifest=...), by the tool's writer."""
    import hashlib
    import sys

    def file_facts(name: str) -> "tuple[bytes, int, str]":
        digest, size = hashlib.sha256(), 0
        with builtins.open(name, "rb") as f:
            for block in iter(lambda: f.read(1 << 16), b""):
                digest.update(block)
                size += len(block)
        return os.fsencode(name), size, digest.hexdigest()

    def asked_text(value: TimeArg) -> Optional[str]:
        if value is None:
            return None
        if isinstance(value, datetime):
            return value.isoformat()
        if isinstance(value, timedelta):
            return str(value.total_seconds())
        return str(value)

    # The command line as the system gave it (names need not be UTF-8).
    command_line = [os.fsencode(arg) for arg in sys.argv]
    text = result["manifest"]("zrsp (Python)", __version__, command_line, file_facts(source),
                              file_facts(destination), asked_text(asked["from"]), asked_text(asked["to"]))
    partial = path + ".partial"
    with builtins.open(partial, "wb") as f:
        f.write(text)
    os.replace(partial, path)


def _fixed_zone(tz: str) -> "tuple[int, str]":
    """"UTC", "+01:00", "-0530", "+01" as (seconds east of UTC, name shown)."""
    if tz in ("UTC", "utc", "Z", "z"):
        return 0, "UTC"
    match = re.fullmatch(r"([+-])(\d{2})(?::?(\d{2}))?", tz) if isinstance(tz, str) else None
    if not match or int(match.group(2)) > 14 or int(match.group(3) or 0) > 59 or \
            (int(match.group(2)) == 14 and int(match.group(3) or 0) > 0):
        raise ValueError(f"tz: expected 'UTC' or an offset from it ('+01:00', '-05:30'), not {tz!r}")
    hours, minutes = int(match.group(2)), int(match.group(3) or 0)
    offset = (hours * 3600 + minutes * 60) * (-1 if match.group(1) == "-" else 1)
    if offset == 0:
        return 0, "UTC"
    return offset, f"{match.group(1)}{hours:02d}:{minutes:02d}"
