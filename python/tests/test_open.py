"""k01.open gives, read call for read call, what k01dump --struct shows; a
damaged, random, missing or unreadable file and bad arguments give what the
API promises."""

from __future__ import annotations

import math
import random

import numpy as np
import pytest

import k01
from conftest import k01dump_lines, program, run


def plain(v):
    """A value as k01dump's JSON writes it: NumPy arrays as lists, bytes as
    hex, non-finite numbers as None."""
    if isinstance(v, dict):
        return {k: plain(x) for k, x in v.items()}
    if isinstance(v, np.ndarray):
        return [plain(x) for x in v.tolist()]
    if isinstance(v, list):
        return [plain(x) for x in v]
    if isinstance(v, bytes):
        return v.hex()
    if isinstance(v, float) and not math.isfinite(v):
        return None
    return v


def same(a, b) -> bool:
    """Equal, floats within float32 precision (k01dump prints floats with
    nine digits)."""
    if isinstance(a, dict) and isinstance(b, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, float) or isinstance(b, float):
        return a is not None and b is not None and math.isclose(a, b, rel_tol=1e-7, abs_tol=1e-300)
    return a == b


def data_bytes(rec: k01.Record):
    if rec.data is None:
        return None
    return rec.data.tobytes() if isinstance(rec.data, np.void) else rec.data


def check_against_k01dump(path, kind=None, **options):
    args = [a for name, value in options.items() for a in ("--option", f"{name}={value}")]
    if kind:
        args += ["--kind", kind]
    lines = k01dump_lines(path, *args)
    with k01.open(path, kind=kind, **options) as f:
        recs = list(f)
    assert len(recs) == len(lines)
    for i, (rec, line) in enumerate(zip(recs, lines)):
        where = f"{path} call {i}"
        assert (rec.pos, rec.type, rec.length, rec.status) == (line["pos"], line["type"], line["len"], line["status"]), where
        assert rec.header.hex() == line["hdr"], where
        if "week" in line:
            assert rec.week == line["week"], where
        elif rec.type not in (27, 29):
            assert rec.week is None, where
        if "weekNum" in line:
            assert rec.week == line["weekNum"], where
            assert same(plain(float(rec.data["receiveTime"])), line["receiveTime"]), where
            assert int(rec.data["numSvs"]) == line["numSvs"], where
        if "subtype" in line:
            assert (rec.subtype, rec.subsubtype) == (line["subtype"], line["subsubtype"]), where
            assert same(plain(rec.sub), line.get("sub")), where
        expect = bytes.fromhex(line["struct"]) if "struct" in line else None
        assert data_bytes(rec) == expect, where
    return recs


@pytest.fixture(scope="module")
def more_files(tmp_path_factory):
    """Files of every record kind: a DAT file with junk and a cut last
    record, and the K0x twins (DAT, K00 stream, K04 block file) of one record
    of every type the K0x decoders deliver."""
    d = tmp_path_factory.mktemp("kinds")
    run(program("datgen"), "--records", 400, "--seed", 7, "--junk", 5, "--truncate", d / "every.dat")
    run(program("k0x_twins"), d / "twins", 3)
    return d


FIXTURE_FILES = [
    ("multi.k04", {}),
    ("multi.dat", {}),
    ("multi_c.k04", {}),
    ("multi_r35.k04", {}),
    ("multi_r35.k04", {"convertRec35Sub9": 0}),
    ("positions.dat", {}),
    ("positions.k04", {}),
    ("positions.k04", {"convertRec35Sub2": 0}),
    ("subs.k04", {}),
    ("dup.k04", {"dopplerControl": 1}),
]


@pytest.mark.parametrize("name,options", FIXTURE_FILES)
def test_open_gives_what_k01dump_shows(fixtures, name, options):
    recs = check_against_k01dump(fixtures / name, **options)
    assert any(r.ok for r in recs)


@pytest.mark.parametrize("name", ["every.dat", "twins.dat", "twins.k00", "twins.k04"])
def test_open_gives_what_k01dump_shows_for_every_record_kind(more_files, name):
    recs = check_against_k01dump(more_files / name)
    assert len({r.type for r in recs if r.ok}) > 5


def test_structured_records(fixtures):
    """Epochs and positions come as NumPy structured scalars whose members
    read as the structures' members."""
    with k01.open(fixtures / "multi.dat") as f:
        recs = [r for r in f if r.ok]
    pos = next(r for r in recs if r.type == 29)
    assert pos.data.dtype == k01.POSITION_DTYPE and pos.data.dtype.itemsize == len(pos.data.tobytes())
    assert (int(pos.data["week"]), float(pos.data["latPos"])) == (2100, 0.5)
    epoch = next(r for r in recs if r.type == 27)
    assert epoch.data.dtype == k01.EPOCH_DTYPE
    n = int(epoch.data["numSvs"])
    assert n > 5
    assert set(epoch.data["sv"]["rt_sattype"][:n]) >= {0, 2, 3}
    assert epoch.data["sv"]["meas"]["range"][0][0] > 2e7


def cut(src, dst, fraction):
    b = src.read_bytes()
    dst.write_bytes(b[: int(len(b) * fraction)])
    return dst


@pytest.mark.parametrize("name,fraction", [("multi.k04", 0.5), ("multi.dat", 0.37), ("multi_r35.k04", 0.61),
                                           ("multi_c.k04", 0.8)])
def test_truncated_file_reads_to_where_it_stops(fixtures, tmp_path, name, fraction):
    path = cut(fixtures / name, tmp_path / name, fraction)
    recs = check_against_k01dump(path)
    # load_obs reads the same epochs (a file of one block cut in two has none).
    epochs = [r for r in recs if r.ok and r.type == 27]
    assert len(epochs) < 120
    assert k01.load_obs(path).sizes["time"] == len(epochs)


@pytest.mark.parametrize("suffix", [".dat", ".k00", ".k01", ".k02", ".k04"])
def test_random_file(tmp_path, suffix):
    path = tmp_path / ("random" + suffix)
    path.write_bytes(random.Random(suffix).randbytes(200_000))
    recs = check_against_k01dump(path)
    assert all(isinstance(r, k01.Record) for r in recs)
    assert k01.load_positions(path).shape[0] == sum(1 for r in recs if r.ok and r.type == 29)
    obs = k01.load_obs(path)
    assert obs.sizes["time"] <= sum(1 for r in recs if r.ok and r.type == 27)
    assert k01.load_sub(path, 12).shape[0] == sum(1 for r in recs if r.ok and r.type == 35 and r.subtype == 12)


def test_empty_file(tmp_path):
    path = tmp_path / "empty.k04"
    path.write_bytes(b"")
    assert [r.status for r in k01.open(path)] == [r["status"] for r in k01dump_lines(path)]
    obs = k01.load_obs(path)
    assert obs.sizes == {"time": 0, "sv": 0} and not obs.data_vars


def test_missing_and_unreadable_files(tmp_path):
    missing = tmp_path / "missing.k04"
    for call in (k01.open, k01.load_obs, k01.load_positions, lambda p: k01.load_sub(p, 12)):
        with pytest.raises(FileNotFoundError):
            call(missing)
        with pytest.raises(IsADirectoryError):
            call(tmp_path)
    locked = tmp_path / "locked.k04"
    locked.write_bytes(b"\0" * 64)
    locked.chmod(0)
    try:
        readable = open(locked, "rb")
        readable.close()
    except PermissionError:
        with pytest.raises(PermissionError):
            k01.open(locked)


@pytest.mark.parametrize("call,message", [
    (lambda p: k01.open(p, noSuchOption=1), "unknown option"),
    (lambda p: k01.open(p, dopplerControl=256), "0 to 255"),
    (lambda p: k01.open(p, dopplerControl=-1), "0 to 255"),
    (lambda p: k01.open(p, dopplerControl="3"), "0 to 255"),
    (lambda p: k01.open(p, kind="k03"), "unknown kind"),
    (lambda p: k01.open(p, kind="rinex"), "unknown kind"),
    (lambda p: k01.load_obs(p, version="3.99"), "not written"),
    (lambda p: k01.load_obs(p, version="three"), "not a version"),
    (lambda p: k01.load_obs(p, systems="g"), "system letters"),
    (lambda p: k01.load_obs(p, interval=0), "positive"),
    (lambda p: k01.load_obs(p, noSuchOption=1), "unknown option"),
    (lambda p: k01.load_sub(p, 77), "no decoder"),
    (lambda p: k01.load_sub(p, -1), "non-negative"),
    (lambda p: k01.load_positions(p, kind="x"), "unknown kind"),
])
def test_bad_arguments_raise_value_error(fixtures, call, message):
    with pytest.raises(ValueError, match=message):
        call(fixtures / "multi.k04")


def test_kind_from_the_name(fixtures, tmp_path):
    other = tmp_path / "multi.bin"
    other.write_bytes((fixtures / "multi.k04").read_bytes())
    with pytest.raises(ValueError, match="cannot tell the kind"):
        k01.open(other)
    a = [(r.type, r.length, r.status) for r in k01.open(other, kind="k04")]
    b = [(r.type, r.length, r.status) for r in k01.open(fixtures / "multi.k04")]
    assert a == b


def test_one_record_at_a_time_and_close(fixtures):
    f = k01.open(fixtures / "multi.k04")
    first = next(f)
    second = next(f)
    assert first.ok and second.ok
    assert first.data["receiveTime"] < second.data["receiveTime"]  # items keep their own copy
    f.close()
    assert f.closed
    assert list(f) == []
    with k01.open(fixtures / "multi.k04") as g:
        pass
    assert g.closed


def test_status_text():
    assert k01.Record(0, 0, 0, 1, b"\0" * 4, None, None, None, None, None).status_text == k01._k01.status_text(1)
    assert issubclass(k01.Error, Exception)
