"""k01.load_positions and k01.load_sub give the values the generators
encoded (tests/gen/pyfixtures_main.cpp lists them in expected.json)."""

from __future__ import annotations

import numpy as np
import pandas
import pytest

import k01

# Scaled integers of the sub-record forms: latitude 2^-40 rad, longitude
# 2^-39 rad, height 2^-12 m, velocities 2^-21 m/s, dilutions 2^-4; the DAT
# form stores doubles and single-precision floats.
TOLERANCE = {"latPos": 2.0**-40, "lonPos": 2.0**-39, "hgtPos": 2.0**-12, "latVel": 2.0**-21, "lonVel": 2.0**-21,
             "hgtVel": 2.0**-21, "hdop": 2.0**-4, "vdop": 2.0**-4}


@pytest.mark.parametrize("name", ["positions.dat", "positions.k04"])
def test_load_positions(fixtures, expected, name):
    df = k01.load_positions(fixtures / name)
    want = expected["positions"]
    assert len(df) == len(want)
    assert isinstance(df.index, pandas.DatetimeIndex) and df.index.name == "time"
    assert df.index.is_monotonic_increasing
    for (t, row), w in zip(df.iterrows(), want):
        gps = np.datetime64("1980-01-06") + np.timedelta64(w["week"] * 7, "D") + np.timedelta64(w["time"], "ms")
        assert t == pandas.Timestamp(gps)
        for field, value in w.items():
            assert row[field] == pytest.approx(value, abs=TOLERANCE.get(field, 0) + 1e-6 * abs(value)), field
    assert all(isinstance(v, np.ndarray) for v in df["svs"])


def test_load_positions_of_a_file_without_any(fixtures):
    df = k01.load_positions(fixtures / "subs.k04")
    assert len(df) == 0 and "latPos" in df.columns


def test_load_sub_scalars(fixtures, expected):
    df = k01.load_sub(fixtures / "subs.k04", 12)
    want = pandas.DataFrame(expected["sub12"])
    assert list(df.columns) == ["subsubtype", "version", "gps_week", "gps_msecs", "zupt_info"]
    assert (df["subsubtype"] == 1).all()
    pandas.testing.assert_frame_equal(df[want.columns], want, check_dtype=False)


def test_load_sub_nested_arrays(fixtures, expected):
    df = k01.load_sub(fixtures / "subs.k04", 3)
    want = expected["sub3"]
    assert len(df) == len(want)
    for (_, row), w in zip(df.iterrows(), want):
        assert (row["gps_week"], row["ID"], row["flags"]) == (w["gps_week"], w["ID"], w["flags"])
        data = row["data"]
        assert [d["gps_secs"] for d in data] == [d["gps_secs"] for d in w["data"]]
        assert [d["meas"].tolist() for d in data] == [d["meas"] for d in w["data"]]


def test_load_sub_of_subtypes_the_reader_converts(fixtures, expected):
    """Subtype 2 is converted into type 29 while reading by default;
    load_sub switches the conversion off and gives the sub-records."""
    df = k01.load_sub(fixtures / "positions.k04", 2)
    assert len(df) == len(expected["positions"])
    assert list(df["hdr.week"]) == [p["week"] for p in expected["positions"]]
    assert [p[0]["latPos"] for p in df["pos"]] == pytest.approx([p["latPos"] for p in expected["positions"]],
                                                                abs=2.0**-40)
    measurements = k01.load_sub(fixtures / "multi_r35.k04", 9)
    assert len(measurements) == 120
    assert {sv["rt_sattype"] for sv in measurements["sv"][0]} == {0, 1, 2, 3, 4, 10}


def test_open_gives_the_same_sub_records(fixtures):
    subs = [r.sub for r in k01.open(fixtures / "subs.k04") if r.ok and r.subtype == 12]
    df = k01.load_sub(fixtures / "subs.k04", 12)
    assert [s["gps_msecs"] for s in subs] == list(df["gps_msecs"])
