"""Archives of many recordings: zrsp.index() writes the catalogue that
`zrsp index` writes (the same rows, by the same code), on this machine or
spread over a Dask cluster; zrsp.Catalogue reads it."""
from __future__ import annotations

import os
import re
import sqlite3
from concurrent.futures import ThreadPoolExecutor, as_completed
from dataclasses import dataclass
from datetime import datetime
from typing import Any, Dict, Iterable, Iterator, List, Optional, Sequence, Tuple, Union

from . import _zrsp
from ._types import Format, RemuxResult, Segment, utc_datetime, utc_us

PathLike = Union[str, "os.PathLike[str]"]


@dataclass(frozen=True)
class CatalogueStream:
    """A stream of a catalogued recording."""

    index: int
    type: str                    # "video" or "audio"
    codec: str                   # "mpeg4", "pcm_mulaw", ...
    width: Optional[int] = None
    height: Optional[int] = None
    sample_rate: Optional[int] = None
    channels: Optional[int] = None


@dataclass(frozen=True)
class CatalogueRecording:
    """A file of the catalogue: a recording, or one that is not (status)."""

    path: str
    camera: str
    status: str                  # "recording", "not a recording" or "unreadable"
    error: str                   # why, for the other two
    format: Optional[Format]
    size: int
    mtime_ns: int
    sha256: Optional[str]
    start: Optional[datetime]    # UTC: the earliest packet
    end: Optional[datetime]      # UTC: the end of the latest packet
    video_frames: int
    key_frames: int
    audio_frames: int
    gaps: int
    damaged_frames: int
    dropped_frames: int
    lost_blocks: int
    lost_frames: int
    skipped_frames: int
    streams: List[CatalogueStream]
    segments: List[Segment]      # start_time/end_time: seconds from the recording's start


@dataclass(frozen=True)
class KeyFrame:
    time: datetime               # UTC
    offset: int                  # of the frame's first byte in the file


@dataclass(frozen=True)
class IndexResult:
    """What zrsp.index() did."""

    read: int                    # files read
    recordings: int              # of them, recordings
    not_recordings: int
    unchanged: int               # catalogued before and not changed
    removed: int                 # catalogued before and gone


def _have_archive() -> None:
    if not hasattr(_zrsp, "index_file"):
        raise NotImplementedError("this build of zrsp has no catalogue: it was built without SQLite or libcrypto")


def _files(paths: Iterable[PathLike], db: str) -> List[str]:
    found = set()
    for given in paths:
        root = os.path.normpath(os.path.abspath(os.fspath(given)))
        if os.path.isdir(root):
            for folder, _, names in os.walk(root):
                for name in names:
                    path = os.path.join(folder, name)
                    if os.path.isfile(path):
                        found.add(os.path.normpath(path))
        elif os.path.exists(root):
            found.add(root)
        else:
            raise FileNotFoundError(f"cannot read {given}: no such file or folder")
    own = {db, db + "-wal", db + "-shm", db + "-journal"}
    return sorted(p for p in found if p not in own)


def _camera_of(path: str, camera: Optional[str], camera_from: Optional["re.Pattern[str]"]) -> str:
    if camera:
        return camera
    if camera_from is not None:
        match = camera_from.search(path)
        if match and match.groups() and match.group(1) is not None:
            return match.group(1)
    return os.path.basename(os.path.dirname(path))


def _index_one(request: Tuple[str, str, bool]) -> Dict[str, Any]:
    """One file, as a worker reads it: a plain dict, to travel back to the caller."""
    path, camera, hash_ = request
    return _zrsp.index_file(path, camera, hash_)


def index(paths: Union[PathLike, Sequence[PathLike]], db: PathLike, client: Any = None, *,
          camera: Optional[str] = None, camera_from: Optional[str] = None, hash: bool = False,
          jobs: Optional[int] = None) -> IndexResult:
    """Writes the catalogue of the files under `paths` (folders walked, files
    taken) to the SQLite database `db`, as `zrsp index PATH... -o DB` does.

    Without `client` the files are read here, `jobs` at once (default: the
    cores). With a Dask `distributed.Client`, each worker reads its share of
    the files (they must see them under the same paths) and hands back what it
    found; the catalogue is written here, each file in a transaction of its
    own as its result comes. A second run reads only files that changed.
    camera: the camera of every file (default: its folder's name);
    camera_from: a regular expression whose first group, found in the
    absolute path, is the camera. hash: the SHA-256 of each file too.
    """
    _have_archive()
    if camera and camera_from:
        raise ValueError("give camera or camera_from, not both")
    pattern = re.compile(camera_from) if camera_from else None
    if isinstance(paths, (str, os.PathLike)):
        paths = [paths]
    db_path = os.path.normpath(os.path.abspath(os.fspath(db)))
    writer = _zrsp.CatalogueWriter(db_path)
    known = writer.known()
    requests = []
    unchanged = 0
    for path in _files(paths, db_path):
        before = known.get(path)
        if before is not None:
            st = os.stat(path)
            if before[0] == st.st_size and before[1] == st.st_mtime_ns and (before[2] or not hash):
                unchanged += 1
                continue
        requests.append((path, _camera_of(path, camera, pattern), bool(hash)))
    removed = 0
    for path in known:
        if not os.path.exists(path):
            writer.remove(path)
            removed += 1

    counts = {"recording": 0, "other": 0}

    def write(record: Dict[str, Any]) -> None:
        writer.write(record)
        counts["recording" if record["status"] == "recording" else "other"] += 1

    if client is None:
        with ThreadPoolExecutor(max_workers=jobs or os.cpu_count() or 1) as pool:
            for done in as_completed([pool.submit(_index_one, r) for r in requests]):
                write(done.result())
    elif requests:
        from distributed import as_completed as dask_completed
        futures = client.map(_index_one, requests, pure=False)
        for _, record in dask_completed(futures, with_results=True):
            write(record)
    return IndexResult(read=len(requests), recordings=counts["recording"], not_recordings=counts["other"],
                       unchanged=unchanged, removed=removed)


class Catalogue:
    """A catalogue written by `zrsp index` or zrsp.index(), opened for
    reading; a context manager. Queries bind their values as parameters."""

    def __init__(self, path: PathLike) -> None:
        self.path = os.fspath(path)
        if not os.path.isfile(self.path):
            raise FileNotFoundError(f"no catalogue {self.path}")
        uri = "file:" + _uri_path(os.path.abspath(self.path)) + "?mode=ro"
        self._db = sqlite3.connect(uri, uri=True)
        try:
            version = self._db.execute("PRAGMA user_version").fetchone()[0]
            tables = {r[0] for r in self._db.execute("SELECT name FROM sqlite_master WHERE type = 'table'")}
        except sqlite3.DatabaseError as e:
            self._db.close()
            raise ValueError(f"{self.path} is not a catalogue (not an SQLite database)") from e
        # Version 2 added the key frames' audio clock, which only the export
        # plan reads; the queries here read every version up to the tool's.
        if version > _zrsp.CATALOGUE_SCHEMA_VERSION or version == 0 or "recordings" not in tables:
            self._db.close()
            raise ValueError(f"{self.path} is not a catalogue this zrsp reads (schema {version})")

    def close(self) -> None:
        self._db.close()

    def __enter__(self) -> "Catalogue":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    _COLUMNS = ("id, path, camera, status, error, format, size, mtime_ns, sha256, start_utc_us, end_utc_us, "
                "video_frames, key_frames, audio_frames, gaps, damaged_frames, dropped_frames, lost_blocks, "
                "lost_frames, skipped_frames")

    def _recording(self, row: Tuple[Any, ...]) -> CatalogueRecording:
        rid = row[0]
        streams = [CatalogueStream(index=s[0], type=s[1], codec=s[2], width=s[3] if s[1] == "video" else None,
                                   height=s[4] if s[1] == "video" else None,
                                   sample_rate=s[5] if s[1] == "audio" else None,
                                   channels=s[6] if s[1] == "audio" else None)
                   for s in self._db.execute("SELECT stream, kind, codec, width, height, sample_rate, channels "
                                             "FROM streams WHERE recording_id = ? ORDER BY stream", (rid,))]
        start_us = row[9]
        segments = []
        for s in self._db.execute("SELECT segment, start_utc_us, end_utc_us, start_offset, video_frames, "
                                  "audio_frames, gap_before_us FROM segments WHERE recording_id = ? ORDER BY segment",
                                  (rid,)):
            segments.append(Segment(index=s[0],
                                    start_time=(s[1] - start_us) / 1e6 if s[1] is not None and start_us is not None else 0.0,
                                    end_time=(s[2] - start_us) / 1e6 if s[2] is not None and start_us is not None else 0.0,
                                    start=utc_datetime(s[1]), end=utc_datetime(s[2]), start_offset=s[3],
                                    video_frames=s[4], audio_frames=s[5], gap_before=s[6] / 1e6))
        return CatalogueRecording(path=row[1], camera=row[2], status=row[3], error=row[4],
                                  format=Format(row[5]) if row[5] else None, size=row[6], mtime_ns=row[7],
                                  sha256=row[8], start=utc_datetime(row[9]), end=utc_datetime(row[10]),
                                  video_frames=row[11], key_frames=row[12], audio_frames=row[13], gaps=row[14],
                                  damaged_frames=row[15], dropped_frames=row[16], lost_blocks=row[17],
                                  lost_frames=row[18], skipped_frames=row[19], streams=streams, segments=segments)

    def recordings(self) -> List[CatalogueRecording]:
        """Every file catalogued, recordings or not, by path."""
        rows = self._db.execute(f"SELECT {self._COLUMNS} FROM recordings ORDER BY path").fetchall()
        return [self._recording(r) for r in rows]

    def cameras(self) -> List[str]:
        return [r[0] for r in self._db.execute(
            "SELECT DISTINCT camera FROM recordings WHERE status = 'recording' ORDER BY camera")]

    def find(self, at: Optional[datetime] = None, *, start: Optional[datetime] = None,
             end: Optional[datetime] = None, camera: Union[str, Sequence[str], None] = None) -> List[CatalogueRecording]:
        """The recordings that hold the time `at`, or any of [start, end), by
        camera and start, as `zrsp find` lists them."""
        lo, hi = _range(at, start, end)
        cameras = [camera] if isinstance(camera, str) else list(camera or [])
        rows = self._db.execute(f"SELECT {self._COLUMNS} FROM recordings WHERE status = 'recording' "
                                "AND start_utc_us < ? AND end_utc_us > ? ORDER BY camera, start_utc_us, path",
                                (hi, lo)).fetchall()
        return [self._recording(r) for r in rows if not cameras or r[2] in cameras]

    def key_frame(self, recording: Union[str, CatalogueRecording], at: datetime) -> Optional[KeyFrame]:
        """The latest key frame at or before `at` in the recording, from the index."""
        path = recording.path if isinstance(recording, CatalogueRecording) else os.fspath(recording)
        row = self._db.execute("SELECT k.utc_us, k.offset FROM key_frames k JOIN recordings r ON r.id = k.recording_id "
                               "WHERE r.path = ? AND k.utc_us <= ? ORDER BY k.utc_us DESC, k.offset DESC LIMIT 1",
                               (os.path.abspath(path), utc_us(at))).fetchone()
        # A row's time is never NULL: the query compares it.
        return KeyFrame(time=utc_datetime(int(row[0])), offset=row[1]) if row else None

    def export(self, start: datetime, end: datetime, directory: PathLike, *,
               camera: Union[str, Sequence[str], None] = None, format: str = "mkv") -> Dict[str, RemuxResult]:
        """Writes [start, end) of every camera (or those named) as one joined
        file per camera, DIRECTORY/CAMERA.mkv, as `zrsp export` does; each
        recording that begins before `start` is read from its indexed key
        frame on. Returns the remux result by camera."""
        from . import remux
        _have_archive()
        lo, hi = _range(None, start, end)
        cameras = [camera] if isinstance(camera, str) else list(camera or [])
        plan = _zrsp.export_plan(os.path.abspath(self.path), lo, hi, cameras)
        if not plan:
            raise ValueError("the catalogue holds no recording of the range")
        extension = "mkv" if format in ("mkv", "matroska") else format
        os.makedirs(os.fspath(directory), exist_ok=True)
        results = {}
        for name, parts in plan.items():
            out = os.path.join(os.fspath(directory), _zrsp.camera_file_name(name) + "." + extension)
            # The plan's (path, offset, ...) pieces, where each recording is
            # read from: remux takes them beside paths, outside its signature.
            pieces: List[Any] = list(parts)
            results[name] = remux(pieces, out, format=format, from_time=start, to_time=end)
        return results


def _uri_path(path: str) -> str:
    from urllib.parse import quote
    return quote(path)


def _range(at: Optional[datetime], start: Optional[datetime], end: Optional[datetime]) -> Tuple[int, int]:
    if at is not None:
        if start is not None or end is not None:
            raise ValueError("give at, or start and end, not both")
        t = utc_us(at)
        return t, t + 1
    if start is None or end is None:
        raise ValueError("give at, or start and end")
    lo, hi = utc_us(start), utc_us(end)
    if hi <= lo:
        raise ValueError("the range ends before it starts")
    return lo, hi
