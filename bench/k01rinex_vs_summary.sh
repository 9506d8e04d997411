#!/usr/bin/env bash
# Writing RINEX with `k01rinex` (one read: the survey for the whole-file
# header and the text of the epochs, on a second thread, joined to the header
# at the end, since the file's types are all in its first epochs; the input
# read a block ahead, as k01dump --summary reads it) from a K04
# file of compressed measurement epochs (types 36 to 39; 40 satellites,
# 3 signals, 1 Hz), as a ratio to
# reading the same file with `k01dump --summary`, measured side by side in
# one hyperfine run (wall and CPU medians/means); then the sizes of the plain
# and the Compact RINEX output.
#
#   bench/k01rinex_vs_summary.sh [MEGABYTES of the epochs as plain records, default 256]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
megabytes=${1:-256}
"$root/scripts/build" release
bin="$root/build/release"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin/k04meas" --compressed "$work/epochs.k04" "$megabytes"
ls -l "$work/epochs.k04"
# -N: no shell between; hyperfine discards the programs' standard output.
hyperfine -N --warmup 1 --runs 5 --export-json "$work/times.json" \
  -n k01dump-summary "$bin/k01dump --summary $work/epochs.k04" \
  -n k01rinex "$bin/k01rinex -o /dev/null $work/epochs.k04" \
  -n k01rinex-compact "$bin/k01rinex --compact -o /dev/null $work/epochs.k04"
"$bin/k01rinex" -o "$work/epochs.rnx" "$work/epochs.k04"
"$bin/k01rinex" --compact -o "$work/epochs.crx" "$work/epochs.k04"
python3 - "$work/times.json" "$work/epochs.k04" "$work/epochs.rnx" "$work/epochs.crx" <<'PY'
import json, os, sys
res = json.load(open(sys.argv[1]))["results"]
r = {x["command"]: x["median"] for x in res}
cpu = {x["command"]: x["user"] + x["system"] for x in res}
fastest = {x["command"]: x["min"] for x in res}
print("median k01dump --summary: %.3f s" % r["k01dump-summary"])
print("median k01rinex: %.3f s" % r["k01rinex"])
print("median k01rinex --compact: %.3f s" % r["k01rinex-compact"])
print("ratio k01rinex / k01dump --summary: %.2f" % (r["k01rinex"] / r["k01dump-summary"]))
print("ratio k01rinex --compact / k01dump --summary: %.2f" % (r["k01rinex-compact"] / r["k01dump-summary"]))
print("fastest-run ratios (least disturbed by other load): k01rinex %.2f, --compact %.2f"
      % (fastest["k01rinex"] / fastest["k01dump-summary"], fastest["k01rinex-compact"] / fastest["k01dump-summary"]))
print("CPU (user + system, mean) ratios: k01rinex %.2f, --compact %.2f"
      % (cpu["k01rinex"] / cpu["k01dump-summary"], cpu["k01rinex-compact"] / cpu["k01dump-summary"]))
k04, rnx, crx = (os.path.getsize(p) for p in sys.argv[2:5])
print("sizes: K04 %d, RINEX %d (%.2fx), Compact RINEX %d (%.2fx); plain / compact %.2f"
      % (k04, rnx, rnx / k04, crx, crx / k04, rnx / crx))
PY
