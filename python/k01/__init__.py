"""Read K01 library files (DAT, K00, K01, K02, K04) straight into Python.

The reading is done by the K01 library in C++; this package hands its
results over as NumPy arrays, pandas frames and xarray datasets:

- :func:`open` iterates over the records of any file, one at a time.
- :func:`load_obs` loads every measurement epoch as an ``xarray.Dataset``
  laid out as RINEX readers lay out the RINEX text of the same file.
- :func:`load_positions` loads the position records as a ``pandas.DataFrame``.
- :func:`load_sub` loads the Record 35 sub-records of one subtype as a
  ``pandas.DataFrame``.

Example::

    import k01
    obs = k01.load_obs("run1.k04", systems="GE")
    print(obs["C1C"].sel(sv="G05"))
    with k01.open("run1.dat") as f:
        for rec in f:
            if rec.ok and rec.type == 27:
                print(rec.week, rec.data["receiveTime"])
"""

from __future__ import annotations

import builtins
import os
import typing as T

import numpy as np

from . import _k01

__all__ = ["Error", "Record", "File", "open", "load_obs", "load_positions", "load_sub", "OPTIONS", "KINDS"]

#: Raised for a failure inside the library (a reader or writer that cannot
#: be made, an epoch that cannot be converted). Files that cannot be opened
#: raise OSError, bad arguments ValueError.
Error = _k01.Error

#: The file kinds by name.
KINDS = {"dat": 0, "k00": 1, "k01": 2, "k02": 3, "k04": 5}

#: The names of the expansion options that ``open`` and the loaders take as
#: keyword arguments (each a value from 0 to 255).
OPTIONS = tuple(_k01.option_names())

#: NumPy dtypes of the decoded measurement epoch (type 27) and position
#: record (type 29).
EPOCH_DTYPE = _k01.epoch_dtype
POSITION_DTYPE = _k01.position_dtype

_STRUCTURED = {27: EPOCH_DTYPE, 29: POSITION_DTYPE}
_GPS_EPOCH = np.datetime64("1980-01-06T00:00:00", "ns")


def _kind(path: str, kind) -> int:
    """The library's file-type code for ``kind`` (None: from the name)."""
    if kind is None:
        code = _k01.kind_of_name(path)
        if code < 0:
            raise ValueError(f"cannot tell the kind of {path!r} from its name; give kind= (one of {', '.join(KINDS)})")
        return code
    if isinstance(kind, str) and kind.lower() in KINDS:
        return KINDS[kind.lower()]
    raise ValueError(f"unknown kind {kind!r} (one of {', '.join(KINDS)})")


def _options(options: dict) -> list[tuple[str, int]]:
    """The expansion options as (name, value) pairs, checked."""
    out = []
    for name, value in options.items():
        if name not in OPTIONS:
            raise ValueError(f"unknown option {name!r} (options: {', '.join(OPTIONS)})")
        if isinstance(value, bool):
            value = int(value)
        if not isinstance(value, (int, np.integer)) or not 0 <= value <= 255:
            raise ValueError(f"option {name} takes an integer from 0 to 255, not {value!r}")
        out.append((name, int(value)))
    return out


def _path(path) -> str:
    """The file's path as a string; a missing file or a directory raises OSError."""
    path = os.fspath(path)
    if isinstance(path, bytes):
        path = os.fsdecode(path)
    if os.path.isdir(path):
        raise IsADirectoryError(21, "Is a directory", path)
    if not os.path.exists(path):
        raise FileNotFoundError(2, "No such file or directory", path)
    return path


class Record:
    """One read call of a file, as ``k01dump`` shows it.

    Attributes:
        pos: input offset after the call.
        type: record type (the DAT header's type byte, or the type a K0x
            reader delivered; 65535 for a K0x type without a decoder).
        length: the record's DAT length, 0 when nothing was delivered.
        status: the library's status code (0 success); see ``status_text``.
        header: the current four-byte record header (bytes).
        week: the GPS week where the record has one, else None.
        subtype: the header's subtype byte, or for Record 35 the
            sub-record's subtype; None where the record has none.
        subsubtype: Record 35's sub-subtype (0 schema, 1 key, other delta).
        data: the decoded structure: a NumPy structured scalar for the
            measurement epoch (type 27, ``EPOCH_DTYPE``) and the position
            record (type 29, ``POSITION_DTYPE``), else its bytes over the
            structure's whole capacity; None for Record 35 and failed reads.
        sub: for Record 35 of a decoded subtype, the sub-record's plain
            structure as a dict ("version" first, then the schema fields).
    """

    __slots__ = ("pos", "type", "length", "status", "header", "week", "subtype", "subsubtype", "data", "sub")

    def __init__(self, pos, type, length, status, header, week, subtype, subsubtype, data, sub):
        self.pos, self.type, self.length, self.status = pos, type, length, status
        self.header, self.week, self.subtype, self.subsubtype = header, week, subtype, subsubtype
        dtype = _STRUCTURED.get(type)
        self.data = np.frombuffer(data, dtype=dtype)[0] if data is not None and dtype is not None else data
        self.sub = sub

    @property
    def ok(self) -> bool:
        """True when the call delivered a record (status 0, length above 0)."""
        return self.status == 0 and self.length > 0

    @property
    def status_text(self) -> str:
        """The library's text of the status code."""
        return _k01.status_text(self.status)

    def __repr__(self) -> str:
        parts = [f"pos={self.pos}", f"type={self.type}", f"length={self.length}", f"status={self.status}"]
        if self.subtype is not None:
            parts.append(f"subtype={self.subtype}")
        if self.week is not None:
            parts.append(f"week={self.week}")
        return "Record(" + ", ".join(parts) + ")"


class File:
    """An open file, read one record at a time (see :func:`open`).

    Iterating gives a :class:`Record` per read call of the library; only the
    current record is held. Use it in a ``with`` block, or call
    :meth:`close`, to release the file at once.
    """

    def __init__(self, path, kind=None, **options):
        path = _path(path)
        self.path = path
        self.kind = _kind(path, kind)
        self._reader = _k01.Reader(path, self.kind, _options(options))

    def __iter__(self):
        return self

    def __next__(self) -> Record:
        if self._reader.closed:
            raise StopIteration
        item = self._reader.next()
        if item is None:
            self._reader.close()
            raise StopIteration
        return Record(*item)

    def close(self) -> None:
        """Releases the file and the library's reader."""
        self._reader.close()

    @property
    def closed(self) -> bool:
        """Whether the file was released."""
        return self._reader.closed

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


def open(path, kind=None, **options) -> File:
    """Opens a file of any kind for reading record by record.

    Args:
        path: the file.
        kind: "dat", "k00", "k01", "k02" or "k04"; None takes it from the
            name's extension, as ``k01dump`` does.
        **options: expansion options by name (see ``OPTIONS``), for example
            ``convertRec35Sub9=False``; each an integer from 0 to 255.

    Returns:
        A :class:`File`: a context manager and an iterator of :class:`Record`,
        one per read call. A read that fails is an item with its status
        (``rec.ok`` is False), not an exception.

    Raises:
        OSError: the file cannot be opened (FileNotFoundError,
            IsADirectoryError, PermissionError).
        ValueError: an unknown kind or option, or a value out of range.
        k01.Error: the library's reader cannot be made.
    """
    return File(path, kind, **options)


def _gps_ns(t) -> int:
    """A time (datetime, numpy.datetime64, pandas.Timestamp or ISO text) in
    GPS time as nanoseconds since 1970."""
    return int(np.datetime64(t, "ns").astype(np.int64))


def _version(version) -> int:
    text = str(version)
    try:
        major, minor = text.split(".")
        code = int(major) * 100 + int(minor.ljust(2, "0")[:2])
    except ValueError:
        raise ValueError(f"RINEX version {version!r} is not a version such as '3.03'") from None
    return code


def load_obs(path, *, systems=None, start=None, end=None, interval=None, doppler=False, version="3.03", kind=None,
             **options):
    """Loads every measurement epoch of a file as an ``xarray.Dataset``.

    The epochs (plain, compressed or Record 35, of any file kind) go through
    the library's RINEX observation writer, so the dataset holds exactly
    what ``k01rinex --rinex VERSION`` writes for the file, in the layout a
    RINEX reader (georinex's ``load``) gives for that text: dimensions
    ``time`` (GPS time, increasing) and ``sv`` (satellite names such as
    "G05", sorted), one float64 variable per observation code of the version
    ("C1C", "L1C", "S1C", ... or "C1", "L1", ... for 2.x) with NaN where a
    satellite has no value. Epochs later in the file but not later in time
    than the one before are left out, as in the text, and so are epochs of
    damaged files whose time datetime64[ns] cannot hold (both counted in the
    attribute ``epochs_skipped``).

    Extra variables: ``<code>lli`` (loss-of-lock digit) and ``<code>ssi``
    (signal-strength digit) for every code but the signal-strength codes,
    uint8 with 0 where the digit is blank. Attributes: ``version``,
    ``interval`` (the most common spacing of the epochs, s), ``rinextype``,
    ``time_system``, ``filename``, ``time_first_obs`` and ``time_last_obs``
    (ISO text), ``position`` (ECEF x, y, z in m, from the first usable
    position record, when there is one), ``epochs_skipped`` and
    ``not_representable`` (the writer's report of observations the version
    cannot name, empty when none).

    Args:
        path: the file.
        systems: RINEX system letters to keep, e.g. "GE" (None: all).
        start, end: keep epochs from ``start`` to ``end`` inclusive (GPS
            time: datetime, numpy.datetime64, pandas.Timestamp or ISO text).
        interval: keep only epochs whose time is a whole multiple of this
            many seconds.
        doppler: add the Doppler observations ("D1C", ...).
        version: the RINEX version whose codes are used ("2.11", "3.03", ...).
        kind: the file kind, as for :func:`open`.
        **options: expansion options, as for :func:`open`.

    Raises:
        OSError, ValueError, k01.Error: as :func:`open`; ValueError also for
        a version the library does not write.
    """
    import xarray

    path = _path(path)
    code = _kind(path, kind)
    if systems is None:
        systems = ""
    elif not isinstance(systems, str) or not all("A" <= c <= "Z" for c in systems):
        raise ValueError(f"systems are RINEX system letters such as 'GRE', not {systems!r}")
    lo = _gps_ns(start) if start is not None else -(2**63)
    hi = _gps_ns(end) if end is not None else 2**63 - 1
    step_ms = 0
    if interval is not None:
        step_ms = int(round(float(interval) * 1000))
        if step_ms <= 0:
            raise ValueError(f"interval must be a positive number of seconds, not {interval!r}")
    vcode = _version(version)
    a = _k01.load_obs_arrays(path, code, _options(options), vcode, bool(doppler), systems, lo, hi, step_ms)

    times = a["time"].view("datetime64[ns]")
    sv = np.array(a["sv"], dtype="<U3")
    data = {}
    for i, name in enumerate(a["codes"]):
        data[name] = (("time", "sv"), a["values"][i].T)
    for i, name in enumerate(a["codes"]):
        if name[0] != "S":
            data[name + "lli"] = (("time", "sv"), a["lli"][i].T)
            data[name + "ssi"] = (("time", "sv"), a["ssi"][i].T)
    attrs = {
        "version": vcode / 100,
        "interval": _common_interval(times),
        "rinextype": "obs",
        "time_system": "GPS",
        "filename": os.path.basename(path),
        "epochs_skipped": int(a["skipped"]),
        "not_representable": a["report"],
    }
    if times.size:
        attrs["time_first_obs"] = str(times[0])
        attrs["time_last_obs"] = str(times[-1])
    if a["position"] is not None:
        attrs["position"] = list(a["position"])
    return xarray.Dataset(data, coords={"time": times, "sv": sv}, attrs=attrs)


def _common_interval(times: np.ndarray) -> float:
    """The most common spacing of the epochs in seconds (NaN for fewer than two)."""
    if times.size < 2:
        return float("nan")
    steps, counts = np.unique(np.diff(times).astype(np.int64), return_counts=True)
    return float(steps[np.argmax(counts)]) / 1e9


def _gps_index(week: np.ndarray, ms: np.ndarray):
    import pandas

    ns = week.astype(np.int64) * (604800 * 10**9) + np.round(ms.astype(np.float64) * 1e6).astype(np.int64)
    return pandas.DatetimeIndex(_GPS_EPOCH + ns.astype("timedelta64[ns]"), name="time")


def load_positions(path, *, kind=None, **options):
    """Loads the position records of a file as a ``pandas.DataFrame``.

    Every type-29 record, and every Record 35 subtype-2 sub-record (which the
    reader converts into a type-29 record while ``convertRec35Sub2`` is on,
    the default), is one row, indexed by its GPS time. The columns are the
    record's fields by name (``week``, ``time`` in ms of the week,
    ``latPos``, ``lonPos``, ``hgtPos``, the velocities, clock terms, dilutions
    of precision, sigmas, ``fixType`` ...), plus ``svs``: the satellite list
    as an array of (svId, rt_sattype, flags) per row.

    Args and errors as :func:`open`.
    """
    import pandas

    path = _path(path)
    raw = _k01.positions(path, _kind(path, kind), _options(options))
    recs = np.frombuffer(raw, dtype=POSITION_DTYPE)
    columns = {}
    for name in POSITION_DTYPE.names:
        field = POSITION_DTYPE.fields[name][0]
        if name in ("clock", "sv", "spare0", "spare1"):
            continue
        if field.shape:
            columns[name] = list(recs[name].copy())
        else:
            columns[name] = recs[name].copy()
    columns["svs"] = [r["sv"][: r["numSvEntries"]].copy() for r in recs]
    return pandas.DataFrame(columns, index=_gps_index(recs["week"], recs["time"]))


def _flatten(prefix: str, value, row: dict) -> None:
    """Nested records become dotted columns; everything else one column."""
    if isinstance(value, dict):
        for k, v in value.items():
            _flatten(f"{prefix}.{k}" if prefix else k, v, row)
    else:
        row[prefix] = value


def load_sub(path, subtype: int, *, kind=None, **options):
    """Loads the Record 35 sub-records of one subtype as a ``pandas.DataFrame``.

    One row per key or delta sub-record, in file order: ``subsubtype``
    (1 key, other delta), ``version`` (the writer's schema version), then the
    schema's fields; fields of nested records as dotted columns
    (``hdr.week``), arrays as one column holding an array (NumPy for numbers,
    a list of dicts for records), bytes as bytes. The conversions of
    subtypes 2, 9 and 19 into types 29 and 27 are switched off here, so
    those subtypes are loaded too.

    Args:
        path: the file.
        subtype: the Record 35 subtype (inertial 3, odometer 12, barometer
            14, ...); ValueError for a subtype without a decoder.
        kind, **options: as for :func:`open`.
    """
    import pandas

    path = _path(path)
    opts = {"convertRec35Sub2": 0, "convertRec35Sub9": 0, "convertRec35Sub19": 0}
    opts.update(options)
    if isinstance(subtype, bool) or not isinstance(subtype, (int, np.integer)) or subtype < 0:
        raise ValueError(f"subtype must be a non-negative integer, not {subtype!r}")
    rows = []
    for subsubtype, sub in _k01.subrecords(path, _kind(path, kind), _options(opts), int(subtype)):
        row = {"subsubtype": subsubtype}
        _flatten("", sub, row)
        rows.append(row)
    return pandas.DataFrame(rows)
