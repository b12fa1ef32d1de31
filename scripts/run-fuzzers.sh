#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a few seconds, seeded with the sample corpus.
set -euo pipefail
build=$1
seconds=${2:-20}
corpus="$(cd "$(dirname "$0")/.." && pwd)/../shared/corpus"
status=0
for f in "$build"/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  work=$(mktemp -d)
  seeds=()
  [ -d "$corpus" ] && seeds+=("$corpus")
  echo "== $name (${seconds}s)"
  if ! "$f" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=262144 \
       -print_final_stats=0 "$work" "${seeds[@]}" > "$work.log" 2>&1; then
    tail -n 60 "$work.log"
    status=1
  else
    grep -E '^Done|DONE' "$work.log" | tail -n 1 || true
  fi
  rm -rf "$work" "$work.log"
done
exit $status
