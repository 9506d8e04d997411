"""k01.load_obs gives the dataset that the RINEX reader of the oracles
(georinex) gives for k01rinex's text of the same file, value for value at
the text's resolution, whatever the file stores the epochs as and whichever
k01rinex writes them (the comparison reads whatever header and epochs this
k01rinex writes)."""

from __future__ import annotations

import numpy as np
import pytest
import xarray
import xarray.testing

import k01
from conftest import k01rinex, k01rinex_has

# Three decimals in the text: a value read back is within half a thousandth.
TEXT_RESOLUTION = 0.0005 + 1e-7

EPOCH_FILES = ["multi.k04", "multi.dat", "multi_c.k04", "multi_r35.k04"]
VERSIONS = ["2.11", "3.03"]


@pytest.fixture(scope="module")
def oracle_datasets(fixtures, georinex, tmp_path_factory):
    """georinex's dataset of k01rinex's text, per (file, version), with
    its indicators; read once."""
    d = tmp_path_factory.mktemp("rinex")
    cache = {}

    def get(name, version, *args):
        key = (name, version, args)
        if key not in cache:
            if "--doppler" not in args and k01rinex_has("--no-doppler"):
                args = args + ("--no-doppler",)  # load_obs leaves Doppler out unless asked
            text = k01rinex(fixtures / name, d / f"{name}_{version}{''.join(args)}.rnx", "--rinex", version, *args)
            cache[key] = georinex.load(text, useindicators=True)
        return cache[key]

    return get


def indicator_as_text(v: xarray.DataArray) -> xarray.DataArray:
    """A uint8 digit variable as the text reader has it: blank (0) is NaN."""
    return v.astype(float).where(v != 0)


def compare_with_oracle(ours: xarray.Dataset, theirs: xarray.Dataset):
    names = [n for n in theirs.data_vars if not n.endswith(("lli", "ssi"))]
    assert sorted(names) == sorted(n for n in ours.data_vars if not n.endswith(("lli", "ssi")))
    assert list(ours.sv.values) == list(theirs.sv.values)
    # The reader takes the epoch's seconds through a float and truncates to
    # whole microseconds; the text has tenths of a microsecond.
    assert ours.sizes["time"] == theirs.sizes["time"]
    step = np.abs(ours.time.values - theirs.time.values)
    assert step.max() <= np.timedelta64(1000, "ns")
    theirs = theirs.assign_coords(time=ours.time.values)
    xarray.testing.assert_allclose(ours[names], theirs[names], rtol=0, atol=TEXT_RESOLUTION)
    # The loss-of-lock and signal-strength digits: every one the reader
    # gives (it gives some only for some codes).
    for n in theirs.data_vars:
        if n.endswith(("lli", "ssi")) and not theirs[n].isnull().all():
            xarray.testing.assert_equal(indicator_as_text(ours[n]), theirs[n])
    if "position" in ours.attrs:
        np.testing.assert_allclose(ours.attrs["position"], theirs.attrs["position"], rtol=0, atol=5e-5)
    elif "position" in theirs.attrs:
        # A file without a position: the header says so with zeros.
        assert not np.any(theirs.attrs["position"])
    if np.isfinite(theirs.attrs.get("interval", np.nan)):
        assert ours.attrs["interval"] == pytest.approx(theirs.attrs["interval"])


@pytest.mark.parametrize("version", VERSIONS)
@pytest.mark.parametrize("name", EPOCH_FILES)
def test_load_obs_equals_the_rinex_reader(fixtures, oracle_datasets, name, version):
    theirs = oracle_datasets(name, version)
    ours = k01.load_obs(fixtures / name, version=version)
    assert ours.attrs["version"] == pytest.approx(float(version))
    compare_with_oracle(ours, theirs)
    # Several systems, satellites that come and go.
    systems = {s[0] for s in ours.sv.values}
    assert len(systems) >= (4 if version == "2.11" else 6)
    seen = ours[names_of(ours)[0]].notnull() | False
    for n in names_of(ours):
        seen = seen | ours[n].notnull()
    per_sat = seen.sum("time")
    assert per_sat.min() < ours.sizes["time"] == per_sat.max()


def names_of(ds):
    return [n for n in ds.data_vars if not n.endswith(("lli", "ssi"))]


@pytest.mark.skipif(not k01rinex_has("--doppler"), reason="this k01rinex writes no Doppler observations")
@pytest.mark.parametrize("name", ["multi.k04", "multi_c.k04"])
def test_doppler_equals_the_rinex_reader(fixtures, oracle_datasets, name):
    theirs = oracle_datasets(name, "3.03", "--doppler")
    ours = k01.load_obs(fixtures / name, doppler=True)
    assert any(n.startswith("D") for n in names_of(ours))
    compare_with_oracle(ours, theirs)


def test_doppler_only_when_asked(fixtures):
    without = k01.load_obs(fixtures / "multi.k04")
    with_doppler = k01.load_obs(fixtures / "multi.k04", doppler=True)
    assert not any(n.startswith("D") for n in without.data_vars)
    dopplers = [n for n in with_doppler.data_vars if n.startswith("D") and not n.endswith(("lli", "ssi"))]
    assert dopplers
    xarray.testing.assert_equal(with_doppler.drop_vars([n for n in with_doppler.data_vars if n.startswith("D")]),
                                    without)


@pytest.mark.parametrize("version", VERSIONS)
def test_every_storage_gives_the_same_dataset(fixtures, version):
    """Plain K04 epochs, their DAT twin and their compressed form are the
    same epochs, so the same dataset (attributes apart: the DAT file has a
    position record)."""
    base = k01.load_obs(fixtures / "multi.k04", version=version)
    for name in ("multi.dat", "multi_c.k04"):
        other = k01.load_obs(fixtures / name, version=version)
        xarray.testing.assert_equal(other, base)


def test_layout(fixtures):
    ds = k01.load_obs(fixtures / "multi.dat")
    assert ds.time.dtype == np.dtype("datetime64[ns]")
    assert list(ds.sv.values) == sorted(ds.sv.values)
    assert (np.diff(ds.time.values) > np.timedelta64(0, "ns")).all()
    assert ds["C1C"].dtype == np.float64 and ds["C1C"].dims == ("time", "sv")
    assert ds["L1Clli"].dtype == np.uint8 and ds["L1Cssi"].dtype == np.uint8
    assert "S1Cssi" not in ds
    assert ds.attrs["time_first_obs"] == str(ds.time.values[0])
    assert ds.attrs["time_last_obs"] == str(ds.time.values[-1])
    assert ds.attrs["interval"] == 1.0
    assert ds.attrs["time_system"] == "GPS" and ds.attrs["rinextype"] == "obs"
    assert len(ds.attrs["position"]) == 3
    # GPS week 1896, 10 h of its sixth day: the calendar time without leap seconds.
    assert ds.time.values[0] == np.datetime64("2016-05-13T10:00:00")


def test_repeated_and_earlier_epochs_are_left_out(fixtures):
    dup = k01.load_obs(fixtures / "dup.k04")
    nodup = k01.load_obs(fixtures / "nodup.k04")
    assert dup.attrs["epochs_skipped"] == 2 and nodup.attrs["epochs_skipped"] == 0
    xarray.testing.assert_equal(dup, nodup)


def values_only(ds):
    return ds[names_of(ds)]


def test_selection(fixtures):
    full = k01.load_obs(fixtures / "multi.k04")
    t = full.time.values
    # Systems: exactly their satellites, the other systems' codes all NaN
    # (gone as variables).
    ge = k01.load_obs(fixtures / "multi.k04", systems="GE")
    assert {s[0] for s in ge.sv.values} == {"G", "E"}
    expect = values_only(full).sel(sv=list(ge.sv.values)).dropna("time", how="all")
    expect = expect[[n for n in expect.data_vars if expect[n].notnull().any()]]
    xarray.testing.assert_equal(values_only(ge), expect)
    # A time window, both ends included.
    window = k01.load_obs(fixtures / "multi.k04", start=t[10], end=str(t[20]))
    xarray.testing.assert_equal(values_only(window), values_only(full).isel(time=slice(10, 21)).dropna("sv", how="all"))
    # Decimation: the epochs at whole multiples of 10 s.
    every10 = k01.load_obs(fixtures / "multi.k04", interval=10)
    assert every10.sizes["time"] == 12
    assert every10.attrs["interval"] == 10.0
    xarray.testing.assert_equal(values_only(every10), values_only(full).isel(time=slice(0, None, 10)))


def test_nothing_selected_is_an_empty_dataset(fixtures):
    ds = k01.load_obs(fixtures / "multi.k04", systems="I")
    assert ds.sizes == {"time": 0, "sv": 0}
    assert not ds.data_vars
