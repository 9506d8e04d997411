#!/usr/bin/env bash
# wnrepair against cp on a 256 MB DAT file.
#
#   bench/wnrepair_vs_cp.sh [SIZE_BYTES]
#
# Builds the release flavour, generates the file with datgen (records of every
# kind, weeks on both sides of 1800, some junk), then times wnrepair and cp of
# the same file side by side in one hyperfine run and reports wnrepair's
# median wall time as a ratio to cp's, and wnrepair's peak resident memory.
# Targets: at most 1.3 x cp, peak memory below 32 MB.
#
# Both outputs are removed before each run, so both programs create a new
# file, as a first repair does. Over an existing file ext4 starts writing
# the new data back to disk at the close (cp's truncation) or the rename
# (wnrepair), and the times then depend on the disk rather than on the
# programs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
size=${1:-268435456}
"$root/scripts/build" release
bin="$root/build/release"
work="$root/build/bench-data"
mkdir -p "$work"
data="$work/bench.dat"
if [ ! -f "$data" ] || [ "$(stat -c %s "$data")" -lt "$size" ]; then
  "$bin/datgen" --size "$size" --seed 42 --junk 1 "$data"
fi
csv="$work/wnrepair_vs_cp.csv"
hyperfine --style basic --warmup 1 --runs 10 --export-csv "$csv" \
  --prepare "rm -f '$work/copy.dat'" --prepare "rm -f '$work/wn_bench.dat'" \
  -n cp "cp '$data' '$work/copy.dat'" \
  -n wnrepair "'$bin/wnrepair' '$data' > /dev/null 2>&1"
peak=$("$bin/peakrss" "$bin/wnrepair" "$data" 2>&1 >/dev/null | awk '/^peak_rss_kib/ {print $2}')
awk -F, -v peak="$peak" -v bytes="$(stat -c %s "$data")" '
  NR > 1 { median[$1] = $4 }
  END {
    printf "file: %.0f MB\n", bytes / 1048576
    printf "median wall time: cp %.3f s, wnrepair %.3f s\n", median["cp"], median["wnrepair"]
    printf "wnrepair / cp: %.2fx (target <= 1.3x)\n", median["wnrepair"] / median["cp"]
    printf "wnrepair peak memory: %.1f MB (target < 32 MB)\n", peak / 1024
  }' "$csv"
rm -f "$work/copy.dat" "$work/wn_bench.dat"
