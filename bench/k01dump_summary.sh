#!/usr/bin/env bash
# Benchmark: `k01dump --summary` over a 256 MB generated DAT file, against
# `cat FILE > /dev/null` on the same file, side by side in one hyperfine run.
# Prints both medians and their ratio.
#
#   bench/k01dump_summary.sh [SIZE_BYTES] [WORK_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
size=${1:-268435456}
work=${2:-$root/build/bench-data}
"$root/scripts/deps" >&2
# An optimised build of the two programs needed. GCC 12 at -O3 reports a
# false array-bounds warning inside std::vector::insert in a test generator,
# which must not stop a benchmark build.
bin="$root/build/bench-k01dump"
cmake -S "$root" -B "$bin" -DCMAKE_BUILD_TYPE=Release -DK01_BUILD_TESTS=OFF \
  -DCMAKE_CXX_FLAGS=-Wno-error=array-bounds >&2
cmake --build "$bin" -j "$(nproc)" --target k01dump datgen >&2
mkdir -p "$work"
file="$work/k01dump_bench_$size.dat"
if [ ! -s "$file" ]; then
  "$bin/datgen" --size "$size" --seed 1 --junk 1 "$file"
fi
json="$work/k01dump_summary.json"
hyperfine --warmup 2 --runs 10 --export-json "$json" \
  -n cat "cat '$file' > /dev/null" \
  -n k01dump "'$bin/k01dump' --summary '$file' > /dev/null"
cat_median=$(jq '.results[] | select(.command=="cat") | .median' "$json")
dump_median=$(jq '.results[] | select(.command=="k01dump") | .median' "$json")
echo "file: $file ($(stat -c %s "$file") bytes)"
echo "median cat: ${cat_median}s, median k01dump --summary: ${dump_median}s"
echo "ratio k01dump --summary / cat: $(echo "$dump_median / $cat_median" | bc -l | xargs printf '%.1f')"
