#!/usr/bin/env bash
# Installs the built library into a temporary prefix, then builds the example
# program out of tree against that copy, once through the CMake package and
# once through pkg-config, and runs both on the shipped sample.
#   tests/install_consumer.sh BUILD_DIR EXAMPLES_DIR CXX
set -euo pipefail
build=$1 examples=$2 cxx=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" > "$work/install.log"

# The public headers stand alone: nothing outside include/k01 is installed.
test -f "$prefix/include/k01/k01.h"
if grep -rhoE '#include "[^"]*/' "$prefix/include/k01"; then
  echo "an installed header includes a path outside include/k01" >&2
  exit 1
fi
soname=$(objdump -p "$prefix"/lib*/libk01.so | awk '$1 == "SONAME" {print $2}')
test -n "$soname" && test -e "$(dirname "$(ls "$prefix"/lib*/libk01.so)")/$soname"
echo "SONAME $soname"

# The README shows the example program as it stands in examples/.
readme=$examples/../README.md
# (its first C++ block; later sections show fragments of their own)
if ! diff <(awk '/^```cpp$/ {f = 1; next} f && /^```$/ {exit} f' "$readme") \
          <(sed -n '/^#include <cstdint>$/,$p' "$examples/read_records.cpp"); then
  echo "README.md shows another program than examples/read_records.cpp" >&2
  exit 1
fi

sample=$examples/rollover.dat
# Records the library delivers from the sample, as k01dump counts them.
expected=$("$build/k01dump" "$sample" | grep '"status": 0' | grep -vc '"len": 0,')

check() { # the program's output: one line per record, then the count
  local out=$1
  grep -q "^type  26  week [0-9]" "$out"
  tail -n 1 "$out" | grep -q " records$"
  test "$(tail -n 1 "$out")" = "$expected records"
}

# 1. CMake package (the shared library k01::k01).
cmake -S "$examples" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" \
      -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" -DCMAKE_CXX_COMPILER_LAUNCHER= > "$work/cmake.log"
cmake --build "$work/cmake" > "$work/cmake-build.log"
"$work/cmake/read_records" "$sample" > "$work/out-cmake.txt"
check "$work/out-cmake.txt"

# 2. pkg-config, at the oldest language standard the headers support.
export PKG_CONFIG_PATH=$(dirname "$(ls -d "$prefix"/lib*/pkgconfig/k01.pc)")
"$cxx" -std=c++17 -Wall -Wextra -Werror -o "$work/read_records_pc" "$examples/read_records.cpp" \
       $(pkg-config --cflags --libs k01)
libdir=$(pkg-config --variable=libdir k01)
LD_LIBRARY_PATH=$libdir "$work/read_records_pc" "$sample" > "$work/out-pc.txt"
check "$work/out-pc.txt"
cmp "$work/out-cmake.txt" "$work/out-pc.txt"

# 3. pkg-config, static: the private dependencies are listed.
"$cxx" -std=c++17 -o "$work/read_records_static" "$examples/read_records.cpp" $(pkg-config --cflags k01) \
       "$libdir/libk01.a" $(pkg-config --static --libs-only-l k01 | sed 's/-lk01 //')
"$work/read_records_static" "$sample" > "$work/out-static.txt"
cmp "$work/out-cmake.txt" "$work/out-static.txt"

echo "install and consumer builds: OK ($(tail -n 1 "$work/out-cmake.txt"))"
