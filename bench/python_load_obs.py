#!/usr/bin/python3
"""k01.load_obs against the two baselines of the Python package, side by
side in one run:

1. the path a Python user takes without the package: k01rinex writes the
   RINEX text, then the RINEX reader kept beside the project (georinex)
   loads it; on one hour of 1 Hz compressed epochs (40 satellites, 3
   signals) in a K04 file (k0x_compressed_twins ... realistic 3600);
2. k01dump --summary, the library's fastest full read, on a K04 file of
   compressed epochs holding 256 MB of plain epoch records
   (k04meas --compressed, as bench/k01rinex_vs_summary.sh).

Usage: bench/python_load_obs.py [--no-georinex] [BUILD_DIR [MEGABYTES [RUNS]]]
(--no-georinex measures the second comparison alone.)
BUILD_DIR is a build with -DK01_PYTHON=ON (default build/python; scripts/test
builds the package into build/release-tests); K01_ORACLES_DIR moves the oracles (default ../shared/oracles).
Prints each time (median of RUNS, default 5; the georinex path once, it
takes minutes) and the ratios.
"""

from __future__ import annotations

import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
NO_GEORINEX = "--no-georinex" in sys.argv
if NO_GEORINEX:
    sys.argv.remove("--no-georinex")
BUILD = Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else ROOT / "build" / "python"
MEGABYTES = sys.argv[2] if len(sys.argv) > 2 else "256"
RUNS = int(sys.argv[3]) if len(sys.argv) > 3 else 5
ORACLES = Path(os.environ.get("K01_ORACLES_DIR", ROOT.parent / "shared" / "oracles"))

sys.path.insert(0, str(BUILD / "python"))
sys.path.insert(0, str(ORACLES / "georinex" / "src"))
import k01  # noqa: E402


def timed(fn) -> float:
    t = time.perf_counter()
    fn()
    return time.perf_counter() - t


def median_of(fn, runs=RUNS) -> float:
    fn()  # warm-up: the file in the page cache, the libraries loaded
    return statistics.median(timed(fn) for _ in range(runs))


def run(*args):
    subprocess.run([str(a) for a in args], check=True, stdout=subprocess.DEVNULL)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        hour = tmp / "hour"
        run(BUILD / "k0x_compressed_twins", hour, "realistic", 3600)
        hour_k04 = hour.with_suffix(".k04")
        big = tmp / "big.k04"
        run(BUILD / "k04meas", "--compressed", big, MEGABYTES)

        # 1. load_obs against k01rinex + georinex, one hour of 1 Hz epochs.
        ours = median_of(lambda: k01.load_obs(hour_k04))
        ds = k01.load_obs(hour_k04)
        rnx = tmp / "hour.rnx"

        def oracle_path():
            import georinex

            run(BUILD / "k01rinex", "-o", rnx, hour_k04)
            return georinex.load(rnx)

        theirs = float("nan") if NO_GEORINEX else timed(oracle_path)
        print(f"hour of 1 Hz epochs: {ds.sizes['time']} epochs, {ds.sizes['sv']} satellites, "
              f"{len([n for n in ds.data_vars if not n.endswith(('lli', 'ssi'))])} codes", flush=True)
        print(f"  k01.load_obs                 {ours:9.3f} s (median of {RUNS})")
        print(f"  k01rinex + georinex.load     {theirs:9.3f} s (once)")
        print(f"  ratio (path without k01 / load_obs): {theirs / ours:.1f}  (target at least 20)", flush=True)

        # 2. load_obs against k01dump --summary on the large file,
        # interleaved so that both see the same machine.
        dump = [BUILD / "k01dump", "--summary", big]
        t_dump, t_load = [], []
        run(*dump)
        k01.load_obs(big)
        for _ in range(RUNS):
            t_dump.append(timed(lambda: run(*dump)))
            t_load.append(timed(lambda: k01.load_obs(big)))
        big_ds = k01.load_obs(big)
        nbytes = sum(v.nbytes for v in big_ds.data_vars.values())
        print(f"{MEGABYTES} MB of epochs ({big.stat().st_size} bytes compressed): {big_ds.sizes['time']} epochs, "
              f"dataset {nbytes / 2**20:.0f} MiB")
        print(f"  k01dump --summary            {statistics.median(t_dump):9.3f} s (median of {RUNS})")
        print(f"  k01.load_obs                 {statistics.median(t_load):9.3f} s (median of {RUNS})")
        print(f"  ratio (load_obs / k01dump --summary): {statistics.median(t_load) / statistics.median(t_dump):.2f}"
              "  (target at most 3)")


if __name__ == "__main__":
    main()
