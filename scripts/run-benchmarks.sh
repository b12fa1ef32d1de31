#!/usr/bin/env bash
# Runs every benchmark program of a build, one after the other, and prints their tables.
# Usage: scripts/run-benchmarks.sh BUILD_DIR [extra Google Benchmark flags...]
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [benchmark flags...]" >&2
  exit 2
fi
build=$1
shift
status=0
found=0
for b in "$build"/bench/bench_*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  found=1
  echo "== $(basename "$b")"
  "$b" "$@" || status=1
done
if [ $found -eq 0 ]; then
  echo "no benchmark programs under $build/bench (configure with -DCORVANE_BENCH=ON)" >&2
  exit 1
fi
exit $status
