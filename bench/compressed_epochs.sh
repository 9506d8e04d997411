#!/usr/bin/env bash
# Reading a K04 file of compressed measurement epochs (40 satellites, 3
# signals, 1 Hz, a key epoch every 60 epochs) through k01_read_record, as a
# ratio to reading the K04 file of the same epochs as plain type-27 records,
# both measured side by side in one Google Benchmark run (CPU time, medians
# of the repetitions); and the two files' sizes.
#
#   bench/compressed_epochs.sh [REPETITIONS, default 7]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
reps=${1:-7}
"$root/scripts/build" bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$root/build/bench/compressed_epochs_bench" --benchmark_repetitions="$reps" \
  --benchmark_report_aggregates_only=true --benchmark_out="$work/out.json" --benchmark_out_format=json
python3 - "$work/out.json" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
med = {r["run_name"]: r for r in runs if r.get("aggregate_name") == "median"}
c = med["BM_ReadCompressedEpochsK04"]
p = med["BM_ReadPlainEpochsK04"]
print("median CPU time, compressed epochs: %.3f ms per file" % c["cpu_time"])
print("median CPU time, plain epochs:      %.3f ms per file" % p["cpu_time"])
print("ratio compressed / plain: %.2f" % (c["cpu_time"] / p["cpu_time"]))
print("file size compressed / plain: %d / %d bytes = %.2f" % (c["file_bytes"], p["file_bytes"], c["file_bytes"] / p["file_bytes"]))
PY
