#!/usr/bin/env bash
# Reading a K04 file of zlib blocks holding type-27 measurement epochs with
# `k01dump --summary`, as a ratio to zlib `uncompress` of the same block
# payloads alone (zpayloads), measured side by side in one hyperfine run.
#
#   bench/k04_meas_summary.sh [MEGABYTES of record bytes, default 256]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
megabytes=${1:-256}
"$root/scripts/build" release
bin="$root/build/release"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin/k04meas" "$work/epochs.k04" "$megabytes"
ls -l "$work/epochs.k04"
hyperfine --warmup 1 --runs 5 --export-json "$work/times.json" \
  -n zlib-uncompress "$bin/zpayloads $work/epochs.k04" \
  -n k01dump-summary "$bin/k01dump --summary $work/epochs.k04 > /dev/null"
python3 - "$work/times.json" <<'PY'
import json, sys
r = {x["command"]: x["median"] for x in json.load(open(sys.argv[1]))["results"]}
print("median zlib uncompress: %.3f s" % r["zlib-uncompress"])
print("median k01dump --summary: %.3f s" % r["k01dump-summary"])
print("ratio k01dump --summary / uncompress: %.2f" % (r["k01dump-summary"] / r["zlib-uncompress"]))
PY
