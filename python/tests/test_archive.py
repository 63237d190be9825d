"""zrsp.index() and zrsp.Catalogue: the catalogue of an archive, written
here, by a Dask cluster of two workers and by `zrsp index`, row for row the
same; the queries and the export against the tool's."""
import json
import os
import sqlite3
import subprocess
import sys
from datetime import datetime, timezone

import pytest

import zrsp
from conftest import DATA, ROOT, TOOL, run

sys.path.insert(0, str(ROOT / "tests" / "archive"))
import archive_fixture  # noqa: E402

pytestmark = pytest.mark.skipif(not hasattr(zrsp._zrsp, "index_file"), reason="built without SQLite")

UTC = timezone.utc


@pytest.fixture(scope="module")
def archive(tmp_path_factory):
    root = tmp_path_factory.mktemp("archive") / "archive"
    files = archive_fixture.make_archive(str(TOOL), str(DATA), str(root))
    return root, files


def rows(db):
    """Every table's rows, recordings by path instead of by id."""
    con = sqlite3.connect(db)
    paths = dict(con.execute("SELECT id, path FROM recordings"))
    out = {"recordings": sorted(r[1:] for r in con.execute("SELECT * FROM recordings"))}
    for table in ("streams", "segments", "key_frames"):
        out[table] = sorted((paths[r[0]],) + tuple(r[1:]) for r in con.execute(f"SELECT * FROM {table}"))
    out["schema"] = sorted(r for r in con.execute("SELECT type, name, sql FROM sqlite_master"))
    out["version"] = con.execute("PRAGMA user_version").fetchone()[0]
    con.close()
    return out


def test_one_process_a_dask_cluster_and_the_tool_write_the_same_rows(archive, tmp_path):
    distributed = pytest.importorskip("distributed")
    root, _ = archive
    here = zrsp.index(root, tmp_path / "here.db", hash=True)
    assert here.read == 8 and here.recordings == 7 and here.not_recordings == 1
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster:
        with distributed.Client(cluster) as client:
            spread = zrsp.index([root], tmp_path / "cluster.db", client=client, hash=True)
            # Both workers took a share.
            assert len(client.scheduler_info()["workers"]) == 2
    assert spread == here
    run(TOOL, "index", root, "-o", tmp_path / "tool.db", "--hash")
    expected = rows(tmp_path / "tool.db")
    assert len(expected["key_frames"]) > 20
    assert rows(tmp_path / "here.db") == expected
    assert rows(tmp_path / "cluster.db") == expected


def test_a_second_run_reads_what_changed(archive, tmp_path):
    root, files = archive
    copy = tmp_path / "copy"
    subprocess.run(["cp", "-a", str(root), str(copy)], check=True)
    db = tmp_path / "a.db"
    first = zrsp.index(copy, db)
    again = zrsp.index(copy, db)
    assert (again.read, again.unchanged) == (0, first.read)
    changed = copy / os.path.relpath(files["cam1_e"], root)
    with open(changed, "ab") as f:
        f.write(b"\0" * 8)
    os.remove(copy / os.path.relpath(files["text"], root))
    third = zrsp.index(copy, db, camera="front")
    assert (third.read, third.removed) == (1, 1)
    with zrsp.Catalogue(db) as catalogue:
        cameras = {r.path: r.camera for r in catalogue.recordings()}
    assert cameras[str(changed)] == "front" and len(cameras) == first.read - 1


def test_a_catalogue_is_read_up_to_the_schema_this_zrsp_writes(archive, tmp_path):
    # Every version up to the writer's is read (the queries need nothing a
    # later version added); a newer one, which this zrsp cannot know, is
    # refused before any query.
    root, _ = archive
    db = tmp_path / "v.db"
    zrsp.index(root, db)
    newest = zrsp._zrsp.CATALOGUE_SCHEMA_VERSION
    assert newest >= 2
    for version, read in ((1, True), (newest, True), (newest + 1, False)):
        con = sqlite3.connect(db)
        con.execute(f"PRAGMA user_version = {version}")
        con.close()
        if read:
            with zrsp.Catalogue(db) as catalogue:
                assert catalogue.recordings(), version
        else:
            with pytest.raises(ValueError, match=f"schema {version}"):
                zrsp.Catalogue(db)


def test_catalogue_queries_give_the_package_types_and_match_zrsp_find(archive, tmp_path):
    root, files = archive
    db = tmp_path / "q.db"
    zrsp.index(root, db, camera_from=r"/(cam[0-9])/")
    at = datetime(2024, 3, 1, 8, 0, 5, tzinfo=UTC)
    with zrsp.Catalogue(db) as catalogue:
        found = catalogue.find(at)
        tool = json.loads(run(TOOL, "find", db, "--at", "2024-03-01T08:00:05Z", "--json").stdout)
        assert [r.path for r in found] == [t["path"] for t in tool]
        assert {r.camera for r in found} == {"cam1", "cam2"}
        for r in found:
            assert isinstance(r.format, zrsp.Format) and r.format == zrsp.Format(5)
            assert r.start <= at < r.end
            assert all(isinstance(s, zrsp.Segment) for s in r.segments)
            info = json.loads(run(TOOL, "info", "--json", r.path).stdout)
            assert r.video_frames == info["videoKeyFrames"] + info["videoOtherFrames"]
        assert [r.camera for r in catalogue.find(at, camera="cam2")] == ["cam2"]
        others = [r for r in catalogue.recordings() if r.status != "recording"]
        assert [os.path.basename(r.path) for r in others] == ["notes.txt"] and others[0].error
        key = catalogue.key_frame(files["cam1_e"], datetime(2024, 3, 1, 8, 10, 1, tzinfo=UTC))
        assert key is not None and key.time <= datetime(2024, 3, 1, 8, 10, 1, tzinfo=UTC) and key.offset > 0
        with pytest.raises(ValueError):
            catalogue.find(start=at, end=at)

        out = tmp_path / "out"
        out.mkdir()
        results = catalogue.export(datetime(2024, 3, 1, 8, 0, 1, tzinfo=UTC), datetime(2024, 3, 1, 8, 0, 6, tzinfo=UTC),
                                   out, camera=["cam1", "cam2"])
        assert sorted(results) == ["cam1", "cam2"] and sorted(os.listdir(out)) == ["cam1.mkv", "cam2.mkv"]
        assert all(r.tracks[0].kind == "video" and r.tracks[0].packets > 0 for r in results.values())
        # A folder not made yet is made, as zrsp export makes it.
        fresh = tmp_path / "exports" / "day"
        catalogue.export(datetime(2024, 3, 1, 8, 0, 1, tzinfo=UTC), datetime(2024, 3, 1, 8, 0, 6, tzinfo=UTC),
                         fresh, camera="cam2")
        assert os.listdir(fresh) == ["cam2.mkv"]
    with pytest.raises(FileNotFoundError):
        zrsp.Catalogue(tmp_path / "missing.db")


def test_an_export_reads_from_the_indexed_key_frame(tmp_path):
    folder = tmp_path / "long" / "cam3"
    folder.mkdir(parents=True)
    video = tmp_path / "30s.m4v"
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25", "-t", "30",
                    "-c:v", "mpeg4", "-g", "25", "-f", "m4v", str(video)], check=True)
    long = archive_fixture.pack(str(TOOL), str(DATA), str(folder / "0820.bin"), "2024-03-01T08:20:00Z",
                                video=str(video), audio_bytes=30 * 8000, scratch=str(tmp_path))
    db = tmp_path / "long.db"
    zrsp.index(folder, db)
    out = tmp_path / "out"
    out.mkdir()
    with zrsp.Catalogue(db) as catalogue:
        results = catalogue.export(datetime(2024, 3, 1, 8, 20, 10, tzinfo=UTC),
                                   datetime(2024, 3, 1, 8, 20, 11, tzinfo=UTC), out)
    video = results["cam3"].tracks[0]
    assert video.kind == "video" and 25 <= video.packets <= 25 + 25
    # Read twice (to learn the streams, to write), each time from the key frame to a little past the end.
    assert results["cam3"].bytes_read < os.path.getsize(long) / 2
    (tmp_path / "bad.db").write_bytes(b"not a database at all" * 100)
    with pytest.raises(ValueError):
        zrsp.Catalogue(tmp_path / "bad.db")
