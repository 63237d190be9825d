"""The value types of a recording: formats, flags, streams, segments, gaps, counts."""
from __future__ import annotations

import enum
from dataclasses import dataclass
from datetime import datetime, timedelta, timezone
from fractions import Fraction
from typing import Any, List, Mapping, Optional, overload

from . import _zrsp

_EPOCH = datetime(1970, 1, 1, tzinfo=timezone.utc)


@overload
def utc_datetime(utc_us: int) -> datetime: ...
@overload
def utc_datetime(utc_us: Optional[int]) -> Optional[datetime]: ...


def utc_datetime(utc_us: Optional[int]) -> Optional[datetime]:
    """Microseconds since 1970 (UTC) as a timezone-aware datetime."""
    return None if utc_us is None else _EPOCH + timedelta(microseconds=utc_us)


def utc_us(when: datetime) -> int:
    """A datetime as microseconds since 1970 (UTC); a naive datetime is taken as UTC."""
    if when.tzinfo is None:
        when = when.replace(tzinfo=timezone.utc)
    delta = when - _EPOCH
    return (delta.days * 86400 + delta.seconds) * 1_000_000 + delta.microseconds


class Format(enum.IntEnum):
    """The framings the library knows, with its format ids."""

    ELEMENTARY = 1    #: bare MPEG-4 visual elementary stream with audio blocks
    MAGIC = 3         #: "ZRPT" framed
    START_CODE = 4    #: start-code framed, with video
    TIMED_BLOCKS = 5  #: timestamped 1024-byte video blocks, with the recorder's UTC clock
    AUDIO_ONLY = 6    #: start-code framed, only audio seen by detection

    @property
    def description(self) -> str:
        """The name the zrsp tool shows, e.g. "magic-framed stream"."""
        return _zrsp.format_name(int(self))


class PacketFlags(enum.IntFlag):
    """Packet.flags, with the values the recording layer gives them."""

    KEY = int(_zrsp.PacketFlag.KEY)                      #: a key frame (every audio packet is one)
    DISCONTINUITY = int(_zrsp.PacketFlag.DISCONTINUITY)  #: time jumps before it: the first packet after a gap
    RECOVERED = int(_zrsp.PacketFlag.RECOVERED)          #: marked unusable by the library, but its bytes are whole
    DROPPED = int(_zrsp.PacketFlag.DROPPED)              #: bytes of its stream were lost right before it
    PLACEHOLDER = int(_zrsp.PacketFlag.PLACEHOLDER)      #: a VOP without a picture (vop_coded 0)
    PARTIAL = int(_zrsp.PacketFlag.PARTIAL)              #: the recording ends inside this frame: it holds what the input has


def _fraction(pair: Any) -> Fraction:
    num, den = pair
    return Fraction(num, den) if den else Fraction(0)


@dataclass(frozen=True)
class Stream:
    """A video or audio stream of a recording.

    Video streams have width, height, frame_rate (frames per second, 0 when
    unknown), pixel_aspect, reorders (B-frames: decode order differs from
    display order) and codec_data (the MPEG-4 visual headers up to the first
    VOP, what decoders and muxers call extradata). Audio streams have
    sample_rate, channels, bits_per_sample and codec ("pcm_mulaw",
    "pcm_alaw", "pcm_u8" or "pcm_s16le"; for 8-bit samples told from the
    samples unless given to zrsp.open). Fields of the other kind are None.
    """

    index: int
    type: str                  # "video" or "audio"
    codec: str                 # "mpeg4", "pcm_mulaw", ...
    time_base: Fraction        # seconds per tick of the packets' pts, dts, duration
    start_offset: Optional[int]  # in the input, of its first packet
    encoding: int              # the library's encoding code
    width: Optional[int] = None
    height: Optional[int] = None
    frame_rate: Optional[Fraction] = None
    pixel_aspect: Optional[Fraction] = None
    reorders: Optional[bool] = None
    codec_data: Optional[bytes] = None
    profile: Optional[int] = None  # video_object_type_indication: 1 Simple, 17 Advanced Simple, ...
    stated_width: Optional[int] = None       # what the library's records state
    stated_height: Optional[int] = None
    stated_frame_rate: Optional[int] = None
    sample_rate: Optional[int] = None
    channels: Optional[int] = None
    bits_per_sample: Optional[int] = None
    codec_decision: Optional[str] = None     # "stated", "guessed" or "given"
    codec_confidence: Optional[float] = None  # of a guess, 0 to 1

    @classmethod
    def _from(cls, d: Mapping[str, Any]) -> "Stream":
        common = dict(index=d["index"], type=d["type"], codec=d["codec"], time_base=_fraction(d["time_base"]),
                      start_offset=d["start_offset"], encoding=d["encoding"])
        if d["type"] == "video":
            stated = d["stated"]
            return cls(**common, width=d["width"], height=d["height"], frame_rate=_fraction(d["frame_rate"]),
                       pixel_aspect=_fraction(d["pixel_aspect"]), reorders=d["reorders"],
                       codec_data=d["codec_data"], profile=d["profile"], stated_width=stated[0],
                       stated_height=stated[1], stated_frame_rate=stated[2])
        return cls(**common, sample_rate=d["sample_rate"], channels=d["channels"],
                   bits_per_sample=d["bits_per_sample"], codec_decision=d["codec_decision"],
                   codec_confidence=d["codec_confidence"])


@dataclass(frozen=True)
class Segment:
    """A continuous stretch of a recording.

    start_time and end_time are positions on the timeline in seconds (end:
    the end of the last frame); start and end the wall clock (UTC datetimes)
    where the recording has one, else None. gap_before is the wall-clock
    jump in seconds from the segment before (0 for the first).
    """

    index: int
    start_time: float
    end_time: float
    start: Optional[datetime]
    end: Optional[datetime]
    start_offset: Optional[int]
    video_frames: int
    audio_frames: int
    gap_before: float

    @property
    def duration(self) -> float:
        return self.end_time - self.start_time

    @classmethod
    def _from(cls, d: Mapping[str, Any], wall_clock: bool) -> "Segment":
        return cls(index=d["index"], start_time=d["start_us"] / 1e6, end_time=d["end_us"] / 1e6,
                   start=utc_datetime(d["start_utc_us"]) if wall_clock else None,
                   end=utc_datetime(d["end_utc_us"]) if wall_clock else None,
                   start_offset=d["start_offset"], video_frames=d["video_frames"],
                   audio_frames=d["audio_frames"], gap_before=d["gap_before_us"] / 1e6)


@dataclass(frozen=True)
class Gap:
    """A jump of the clock between two segments: from the end of segment
    `after` to the start of segment `after + 1`.

    duration is the jump of the recorder's clock in seconds, from the last
    picture before to the first after, beyond one frame interval (negative:
    the clock went back), as `zrsp info` shows it. start and end are the
    segments' ends either side on the wall clock (None without one), which
    audio running on past the last picture may stretch; start_time and
    end_time the same on the timeline.
    """

    after: int
    duration: float
    start: Optional[datetime]
    end: Optional[datetime]
    start_time: float
    end_time: float


@dataclass(frozen=True)
class Truncation:
    """The frame a recording ends inside (Stats.truncated)."""

    media: str                     # "video" or "audio"
    offset: Optional[int]          # where the frame begins in the input
    held_bytes: int                # what the input holds of it
    expected_bytes: Optional[int]  # what its header states, where one does


@dataclass(frozen=True)
class Stats:
    """Counts over what has been read (the whole recording once scanned)."""

    bytes_read: int
    skipped_bytes: int
    leading_zeros: int
    bytes_in_frames: int
    bytes_in_no_frame: int
    video_key_frames: int
    video_other_frames: int
    audio_frames: int
    auxiliary_blocks: int
    damaged_frames: int
    damaged_bytes: int
    recovered_frames: int
    dropped_frames: int
    dropped_bytes: int
    lost_blocks: int
    lost_frames: int
    lost_bytes: int
    skipped_frames: int
    audio_bytes: int
    gaps: int
    max_drift_us: int
    audio_drift_us: int          # the audio's sample clock beyond what its place tells; -1 unmeasured
    audio_reanchors: int         # times the audio was anchored anew for it
    trailing_padding_bytes: int  # padding behind the last VOP, left out of the last frame
    video_in_audio_only_at: Optional[int]
    truncated: Optional[Truncation] = None  # the recording ends inside a frame

    def __post_init__(self) -> None:
        if isinstance(self.truncated, dict):
            object.__setattr__(self, "truncated", Truncation(**self.truncated))


@dataclass(frozen=True)
class RemuxTrack:
    """A track zrsp.remux() wrote."""

    stream: Optional[int]        # the recording's stream; None for the clock track
    kind: str                    # "video", "audio" or "subtitle"
    codec: str                   # as ffmpeg names it: "mpeg4", "h264", "pcm_mulaw", "aac", "subrip", "mov_text"
    source_codec: Optional[str]  # what the recording holds, where it was transcoded
    packets: int
    samples: int                 # audio: samples per channel, silence included
    silence_samples: int         # audio: silence put into gaps
    trimmed_samples: int         # audio: left out where packets overlapped
    placeholders: int            # video: empty VOPs left out (MP4, MOV, H.264)
    undecodable: int = 0         # video re-encoded (h264=True): frames that did not decode, left out


@dataclass(frozen=True)
class RemuxResult:
    """What zrsp.remux() wrote: its tracks, where on the recording's timeline
    it begins (seconds), its duration, the gaps in it, the recording layer's
    counts and notes for the user (transcoding, streams left out, ...)."""

    tracks: List[RemuxTrack]
    created: Optional[datetime]  # the creation_time written
    start: float
    duration: float
    gaps: int
    scanned: bool                # the recording was read twice
    notes: List[str]
    stats: Stats
    bytes_read: int = 0          # from the input(s) over every pass, a start offset not counted

    @classmethod
    def _from(cls, d: Mapping[str, Any]) -> "RemuxResult":
        return cls(tracks=[RemuxTrack(**t) for t in d["tracks"]], created=utc_datetime(d["creation_utc_us"]),
                   start=d["start_us"] / 1e6, duration=d["duration_us"] / 1e6, gaps=d["gaps"],
                   scanned=d["scanned"], notes=list(d["notes"]), stats=Stats(**d["stats"]),
                   bytes_read=d["bytes_read"])
