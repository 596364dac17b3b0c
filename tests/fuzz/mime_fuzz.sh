#!/usr/bin/env bash
# Builds the MIME fuzz targets with clang++-14 and libFuzzer (a build of its
# own: g++ cannot build -fsanitize=fuzzer) and runs each for a while.
#
#   tests/fuzz/mime_fuzz.sh [seconds per target]   (default 10)
#
# Crashes are left in the work folder (printed at the end); add each as a
# regression case to the mime tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-10}
work=${TOVIX_FUZZ_DIR:-$root/build-fuzz/mime}
mkdir -p "$work/gen" "$work/obj"
cxx=${CXX_FUZZ:-clang++-14}

node "$root/maillib/tools/gen_charset_tables.mjs" "$root/maillib/tools/node_modules/text-encoding" \
  "$work/gen/mime_charset_tables.inc"
/usr/bin/python3 "$root/maillib/tools/gen_html_entities.py" "$work/gen/mime_entity_table.inc"

flags=(-std=c++2b -O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
  -I"$root/maillib/include" -I"$root/maillib/src" -I"$root/core/include" -I"$work/gen" $(pkg-config --cflags icu-uc))
objs=()
pids=()
for src in "$root"/maillib/src/mime/*.cpp "$root"/core/src/utf8.cpp; do
  obj="$work/obj/$(basename "$src" .cpp).o"
  "$cxx" "${flags[@]}" -c "$src" -o "$obj" &
  pids+=($!)
  objs+=("$obj")
done
for pid in "${pids[@]}"; do wait "$pid"; done
status=0
for target in "$root"/tests/fuzz/fuzz_mime_*.cpp; do
  name=$(basename "$target" .cpp)
  "$cxx" "${flags[@]}" -fsanitize=fuzzer "$target" "${objs[@]}" $(pkg-config --libs icu-uc) -o "$work/$name"
  mkdir -p "$work/corpus-$name"
  if [ "$name" = fuzz_mime_parser ]; then cp -n "$root"/tests/data/mail/*.eml "$work/corpus-$name/" 2>/dev/null || true; fi
  echo "== $name for ${seconds}s"
  (cd "$work" && "./$name" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    "corpus-$name" >"$name.log" 2>&1) || { status=1; echo "$name failed: see $work/$name.log"; tail -30 "$work/$name.log"; }
done
exit $status
