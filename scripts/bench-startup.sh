#!/usr/bin/env bash
# Whole-process timings of corvane-info against the tools people already use, paired by hyperfine
# (both commands of a row run alternately in one hyperfine call), on 4000 x 3000 pictures made
# here from one ImageMagick plasma. Prints a Markdown table: file, ours, yardstick, medians, ratio,
# target, met or missed; and the peak resident size of corvane-info beside the decoded image.
# Usage: scripts/bench-startup.sh BUILD_DIR [WORK_DIR]   (RUNS, default 30, runs per command)
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR [WORK_DIR]}" && pwd)
work=${2:-$(mktemp -d /tmp/corvane-startup.XXXXXX)}
runs=${RUNS:-30}
here=$(cd "$(dirname "$0")/.." && pwd)
corpus=${CORVANE_CORPUS:-$here/../shared/corpus}
threads=$(nproc)
mkdir -p "$work"
# The program as an install leaves it, a copy: the file the linker wrote starts about 75 us
# slower (more of its start goes to the kernel's page faults), which no installed program sees.
# The copy finds the metafile module in the build tree.
info="$work/corvane-info"
install -m755 "$build/tools/corvane-info/corvane-info" "$info"
cd "$work"

# ---- the files ---------------------------------------------------------------------------------
make_files() {
  [ -f img.ppm ] || convert -size 4000x3000 -seed 7 plasma:fractal -blur 0x1 -depth 8 img.ppm
  [ -f bmp24.bmp ] || convert img.ppm -type TrueColor BMP3:bmp24.bmp
  [ -f bmp8.bmp ] || convert img.ppm -colors 256 -type Palette -compress none BMP3:bmp8.bmp
  [ -f bmp32.bmp ] || convert img.ppm -alpha set -define bmp:format=bmp4 BMP:bmp32.bmp
  [ -f rle8.bmp ] || convert img.ppm +dither -colors 256 -compress RLE BMP3:rle8.bmp
  [ -f tga.tga ] || convert img.ppm -compress none tga.tga
  [ -f tif.tif ] || convert img.ppm -compress none tif.tif
  [ -f base.jpg ] || convert img.ppm -quality 90 base.jpg
  [ -f prog.jpg ] || convert img.ppm -quality 90 -interlace JPEG prog.jpg
  [ -f mp24.jpg ] || convert img.ppm -resize 6000x4000! -quality 90 mp24.jpg
  [ -f img.png ] || convert img.ppm img.png
  [ -f lossless.jp2 ] || opj_compress -i img.ppm -o lossless.jp2 >/dev/null
  [ -f lossy.jp2 ] || opj_compress -i img.ppm -o lossy.jp2 -r 20 >/dev/null
  [ -f small.jpg ] || convert -size 16x16 xc:red small.jpg
}
make_files

# Median seconds of command $2 in the hyperfine JSON file $1.
median() { python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"]; print(r[int(sys.argv[2])]["median"])' "$1" "$2"; }

echo "| file | ours | yardstick | ours (ms) | yardstick (ms) | ratio | target | |"
echo "|---|---|---|---|---|---|---|---|"
# row LABEL TARGET OURS YARDSTICK [YARDSTICK2]: with two yardsticks the faster one counts.
row() {
  local label=$1 target=$2 ours=$3 yard=$4 yard2=${5:-}
  local json
  json=$(mktemp)
  if [ -n "$yard2" ]; then
    hyperfine -N -i -w 3 -r "$runs" --export-json "$json" "$ours" "$yard" "$yard2" >/dev/null 2>&1
  else
    hyperfine -N -i -w 3 -r "$runs" --export-json "$json" "$ours" "$yard" >/dev/null 2>&1
  fi
  local o y y2
  o=$(median "$json" 0)
  y=$(median "$json" 1)
  if [ -n "$yard2" ]; then
    y2=$(median "$json" 2)
    if python3 -c "import sys; sys.exit(0 if $y2 < $y else 1)"; then y=$y2; yard=$yard2; fi
  fi
  rm -f "$json"
  python3 - "$label" "$target" "$o" "$y" "$ours" "$yard" <<'PY'
import sys
label, target, o, y, ours, yard = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), sys.argv[5], sys.argv[6]
ratio = o / y
shown = "corvane-info " + ours.split(" ", 1)[1] if " " in ours else ours.rsplit("/", 1)[-1]
yshown = yard.rsplit("/", 1)[-1] if yard.startswith("/") else yard
print(f"| {label} | `{shown}` | `{yshown}` | {o*1000:.1f} | {y*1000:.1f} | {ratio:.2f} | {target:g} | {'met' if ratio <= target else 'missed'} |")
PY
}

row "16 x 16 JPEG (start-up)" 1.0 "$info small.jpg" "djpeg -outfile /dev/null small.jpg"
for f in bmp24.bmp bmp8.bmp bmp32.bmp img.ppm tga.tga tif.tif; do
  row "$f" 1.5 "$info $f" "cat $f"
done
row "rle8.bmp" 0.25 "$info rle8.bmp" "convert rle8.bmp null:" "gm convert rle8.bmp null:"
row "base.jpg (12 MP baseline)" 1.0 "$info base.jpg" "djpeg -outfile /dev/null base.jpg"
row "prog.jpg (12 MP progressive)" 1.0 "$info prog.jpg" "djpeg -outfile /dev/null prog.jpg"
row "mp24.jpg (24 MP)" 1.0 "$info mp24.jpg" "djpeg -outfile /dev/null mp24.jpg"
row "lossless.jp2" 1.0 "$info lossless.jp2" "opj_decompress -threads $threads -i lossless.jp2 -o $work/out.pgx"
row "lossy.jp2" 1.0 "$info lossy.jp2" "opj_decompress -threads $threads -i lossy.jp2 -o $work/out.pgx"
row "img.png" 1.0 "$info img.png" "pngtopnm img.png"
if [ -d "$corpus" ]; then
  (cd "$corpus" && find . -type f ! -path './oracle/*' ! -path './broken/*' ! -name '*.md' ! -name '*.tsv' ! -name '*.txt' | sort) >"$work/corpus.txt"
  n=$(wc -l <"$work/corpus.txt")
  printf '#!/bin/sh\ncd "%s" && exec "%s" $(cat "%s") >/dev/null 2>&1\n' "$corpus" "$info" "$work/corpus.txt" >ours-corpus.sh
  printf '#!/bin/sh\ncd "%s" && exec identify $(cat "%s") >/dev/null 2>&1\n' "$corpus" "$work/corpus.txt" >identify-corpus.sh
  chmod +x ours-corpus.sh identify-corpus.sh
  row "the corpus, $n files in one call" 1.0 "$work/ours-corpus.sh" "$work/identify-corpus.sh"
fi

echo
echo "| file | peak RSS (MiB) | decoded image (MiB) | over (MiB) | target 16 |"
echo "|---|---|---|---|---|"
for f in bmp24.bmp bmp8.bmp bmp32.bmp img.ppm tga.tga tif.tif rle8.bmp base.jpg prog.jpg mp24.jpg lossless.jp2 img.png; do
  rss=$(/usr/bin/time -f %M "$info" "$f" 2>&1 >/dev/null | tail -1)
  w=$("$info" "$f" | awk -F'\t' '$1=="Width"{print $2}')
  h=$("$info" "$f" | awk -F'\t' '$1=="Height"{print $2}')
  python3 -c "import sys; r=$rss/1024; img=(($w*24+31)//32*4)*$h/1048576; print(f'| $f | {r:.1f} | {img:.1f} | {r-img:.1f} | {\"met\" if r-img<=16 else \"missed\"} |')"
done
