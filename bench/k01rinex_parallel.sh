#!/usr/bin/env bash
# Converting eight K04 files of compressed measurement epochs with
# `k01rinex -j 2` (two at a time) as a ratio to converting them one after
# another (`-j 1`), side by side in one hyperfine run. Each file is
# independent, so on an otherwise idle machine with two cores the ratio
# approaches 0.5.
#
#   bench/k01rinex_parallel.sh [MEGABYTES of each file's epochs as plain records, default 32]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
megabytes=${1:-32}
"$root/scripts/build" release
bin="$root/build/release"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
files=()
for k in 1 2 3 4 5 6 7 8; do
  "$bin/k04meas" --compressed "$work/site$k.k04" "$megabytes"
  files+=("$work/site$k.k04")
done
mkdir "$work/out"
hyperfine -N --warmup 1 --runs 5 --export-json "$work/times.json" \
  -n one-after-another "$bin/k01rinex -j 1 -d $work/out ${files[*]}" \
  -n two-at-a-time "$bin/k01rinex -j 2 -d $work/out ${files[*]}"
python3 - "$work/times.json" <<'PY'
import json, sys
res = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
a, b = res["one-after-another"], res["two-at-a-time"]
print("median -j 1: %.3f s, -j 2: %.3f s" % (a["median"], b["median"]))
print("ratio -j 2 / -j 1 (wall, median): %.2f" % (b["median"] / a["median"]))
print("fastest-run ratio: %.2f" % (b["min"] / a["min"]))
PY
