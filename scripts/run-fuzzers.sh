#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a while, each seeded with the sample files of its
# own format, and keeps every input that finds a fault.
#
#   run-fuzzers.sh BUILD [SECONDS]
#
# Environment: FUZZ_JOBS targets run side by side (default 4); FUZZ_TARGETS limits the run to the
# targets named (blank-separated, e.g. "fuzz_bmp fuzz_jpeg"); FUZZ_CORPUS is the sample folder
# (default ../shared/corpus beside the project); FUZZ_FINDINGS is where found inputs are kept
# (default BUILD/fuzz-findings).
#
# A single input that runs over 2 s is a hang, one allocation or a resident size over 2 GiB is
# out of memory; crashes, leaks and sanitizer reports end a target at once. Exit status 1 when any
# target found something.
set -uo pipefail

build=$(cd "$1" && pwd)
seconds=${2:-60}
root="$(cd "$(dirname "$0")/.." && pwd)"
corpus=${FUZZ_CORPUS:-$root/../shared/corpus}
findings=${FUZZ_FINDINGS:-$build/fuzz-findings}
jobs=${FUZZ_JOBS:-4}
mkdir -p "$findings"
# What the system libraries keep for good is no leak of ours.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/fuzz/lsan.supp:print_suppressions=0}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The sample folders of a target: format folders of the sample corpus (each with its broken/
# twin) and of tests/data. A target whose format is not known here gets the whole corpus.
folders_of() {
  case "$1" in
    fuzz_detect) echo "ALL" ;;
    fuzz_bmp) echo "bmp" ;;
    fuzz_jpeg | fuzz_markers | fuzz_iptc) echo "jpeg" ;;
    fuzz_exif) echo "jpeg tiff" ;;
    fuzz_tiff* | fuzz_tif* | fuzz_ccitt* | fuzz_fax* | fuzz_lzw*) echo "tiff" ;;
    fuzz_gif*) echo "gif" ;;
    fuzz_png*) echo "png" ;;
    fuzz_pcx*) echo "pcx" ;;
    fuzz_tga* | fuzz_targa*) echo "tga" ;;
    fuzz_j2k* | fuzz_jp2* | fuzz_j2000* | fuzz_jpeg2000*) echo "jp2" ;;
    fuzz_ico*) echo "ico cur" ;;
    fuzz_cur*) echo "cur ico" ;;
    fuzz_icocur*) echo "ico cur" ;;
    fuzz_pxm* | fuzz_pnm* | fuzz_pixmap*) echo "pnm" ;;
    fuzz_wmf*) echo "wmf" ;;
    fuzz_emf*) echo "emf" ;;
    fuzz_metafile*) echo "wmf emf" ;;
    fuzz_video* | fuzz_avi*) echo "avi" ;;
    fuzz_webp*) echo "webp" ;;
    fuzz_heif* | fuzz_avif*) echo "heif" ;;
    fuzz_jxl*) echo "jxl" ;;
    *)
      local f=${1#fuzz_}
      if [ -d "$corpus/$f" ]; then echo "$f"; else echo "ALL"; fi
      ;;
  esac
}

# Copies the seeds of one target into its working corpus: libFuzzer writes into the first folder
# it is given, and the sample corpus and the project's files are never to be written.
seed() {
  local name=$1 work=$2 n=0 f
  local dirs=()
  for fmt in $(folders_of "$name"); do
    if [ "$fmt" = "ALL" ]; then
      dirs+=("$corpus" "$root/tests/data")
    else
      dirs+=("$corpus/$fmt" "$corpus/broken/$fmt" "$root/tests/data/$fmt")
    fi
  done
  dirs+=("$root/fuzz/seeds/$name" "$root/tests/data/regress/$name" "$root/tests/data/regress/${name#fuzz_}")
  # The saved lists' own seeds lie loose in fuzz/seeds.
  case "$name" in
    fuzz_markers) dirs+=("$root/fuzz/seeds/markers-list.bin") ;;
    fuzz_iptc) dirs+=("$root/fuzz/seeds/iptc-app13.bin") ;;
  esac
  for d in "${dirs[@]}"; do
    [ -e "$d" ] || continue
    while IFS= read -r -d '' f; do
      n=$((n + 1))
      cp "$f" "$work/seed-$n-$(basename "$f")"
    # Inputs kept because they are slow under the sanitizers are replayed, not fuzzed from: at the
    # fuzzer's time limit they would end the run before it starts.
    done < <(find "$d" -path '*/oracle' -prune -o -type f ! -name README ! -name '*.md' ! -name '*slow*' -print0)
  done
  echo "$n"
}

run_one() {
  local exe=$1 name work log status
  name=$(basename "$exe")
  work="$scratch/$name"
  log="$scratch/$name.log"
  mkdir -p "$work"
  local seeds
  seeds=$(seed "$name" "$work")
  ls "$findings" | grep "^$name-" | sort > "$scratch/$name.before"
  local began=$SECONDS
  "$exe" -max_total_time="$seconds" -timeout=2 -rss_limit_mb=2048 -malloc_limit_mb=2048 \
    -max_len=262144 -print_final_stats=1 -artifact_prefix="$findings/$name-" "$work" > "$log" 2>&1
  status=$?
  local took=$((SECONDS - began))
  local execs
  execs=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}')
  if [ $status -ne 0 ]; then
    {
      echo "== $name: FAULT (exit $status after ${took}s, $seeds seeds)"
      grep -E 'ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|runtime error|SUMMARY' "$log" | head -n 5
      tail -n 40 "$log"
      for f in $(ls "$findings" | grep "^$name-" | sort | comm -13 "$scratch/$name.before" -); do
        echo "-- kept $findings/$f ($(stat -c %s "$findings/$f") bytes):"
        od -A x -t x1z -v "$findings/$f" | head -n 16
      done
    } > "$scratch/$name.report"
    return 1
  fi
  echo "== $name: clean (${took}s, $seeds seeds, ${execs:-?} runs)" > "$scratch/$name.report"
  return 0
}

targets=()
for f in "$build"/fuzz/fuzz_*; do
  [ -x "$f" ] && [ -f "$f" ] || continue
  name=$(basename "$f")
  if [ -n "${FUZZ_TARGETS:-}" ] && [[ " $FUZZ_TARGETS " != *" $name "* ]]; then continue; fi
  targets+=("$f")
done
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets in $build/fuzz" >&2; exit 1; }

echo "fuzzing ${#targets[@]} targets, ${seconds}s each, $jobs at a time; findings go to $findings"
status=0
pids=()
names=()
wait_one() {
  # Waits for the oldest target still running and prints its report.
  local pid=${pids[0]} name=${names[0]}
  wait "$pid" || status=1
  cat "$scratch/$name.report"
  pids=("${pids[@]:1}")
  names=("${names[@]:1}")
}
for exe in "${targets[@]}"; do
  while [ ${#pids[@]} -ge "$jobs" ]; do wait_one; done
  run_one "$exe" &
  pids+=($!)
  names+=("$(basename "$exe")")
done
while [ ${#pids[@]} -gt 0 ]; do wait_one; done
if [ $status -ne 0 ]; then
  echo "fuzzing found faults; the inputs are kept in $findings (copy each to tests/data/regress/<target>/)"
fi
exit $status
