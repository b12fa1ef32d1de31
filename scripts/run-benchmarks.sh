#!/usr/bin/env bash
# Runs every benchmark program of a build (bench/bench_*), then times whole processes on the same
# files side by side: corvane-info against ImageMagick, GraphicsMagick and each format's own tool,
# with the floors (a plain read of the file, a copy of its pixel bytes). Writes bench/RESULTS.md.
# Usage: scripts/run-benchmarks.sh BUILD_DIR [extra Google Benchmark flags...]
# RUNS (default 5) sets the runs per command; the median is reported.
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [benchmark flags...]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
shift
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/bench/RESULTS.md"
runs=${RUNS:-5}
corpus=${CORVANE_CORPUS:-$here/../shared/corpus}
info="$build/tools/corvane-info/corvane-info"
memcpy_floor="$build/bench/floor_memcpy"
peer="$build/bench/peer_decode"
work=/tmp/corvane-bench-files
mkdir -p "$work"

status=0
found=0
programs_md=$(mktemp)
for b in "$build"/bench/bench_*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  found=1
  echo "== $(basename "$b")"
  {
    echo "### $(basename "$b")"
    echo '```'
  } >>"$programs_md"
  if ! "$b" "$@" 2>&1 | tee -a "$programs_md" | grep -v '^\*\*\*WARNING'; then status=1; fi
  echo '```' >>"$programs_md"
done
if [ $found -eq 0 ]; then
  echo "no benchmark programs under $build/bench (configure with -DCORVANE_BENCH=ON)" >&2
  exit 1
fi

# ---- whole processes on the same files -------------------------------------------------------

# Median wall time in milliseconds of a command run $runs times (its output thrown away); empty
# when the command fails.
median_ms() {
  local times=() i t0 t1
  "$@" >/dev/null 2>&1 || return 0
  for ((i = 0; i < runs; i++)); do
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1 || return 0
    t1=$(date +%s%N)
    times+=($(((t1 - t0) / 1000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.2f", a[int((NR+1)/2)]/1000}'
}

have() { command -v "$1" >/dev/null 2>&1; }
IM=convert
[ -x /usr/bin/convert-im6.q16 ] && IM=/usr/bin/convert-im6.q16

# The large files: one 4000 x 3000 picture (shading and grain) in every format ImageMagick writes.
src="$work/source-4000x3000.ppm"
if [ ! -s "$src" ]; then
  $IM -size 4000x3000 gradient:'#204060-#e0c080' -attenuate 0.2 +noise Gaussian "$src"
fi
make_file() { # name, ImageMagick options, output format prefix
  [ -s "$work/$1" ] || $IM "$src" $2 "${3:-}$work/$1" 2>/dev/null || rm -f "$work/$1"
}
make_file large-24.bmp "" BMP3:
make_file large-8.bmp "-colors 256 -type Palette" BMP3:
make_file large-rle8.bmp "-colors 256 -type Palette -compress RLE" BMP3:
make_file large.ppm ""
make_file large.pgm "-colorspace Gray"
make_file large.tga "-compress None"
make_file large-rle.tga "-compress RLE"
make_file large.pcx ""
make_file large.gif "-colors 256"
make_file large.png ""
make_file large.jpg "-quality 92"
make_file large-none.tif "-compress None"
make_file large-lzw.tif "-compress LZW"
make_file large-packbits.tif "-compress RLE"
make_file large.jp2 ""

# A few real files of the corpus, the largest of each kind.
corpus_files=()
if [ -d "$corpus" ]; then
  for kind in bmp gif jpeg png pcx tga pnm tiff jp2 ico; do
    [ -d "$corpus/$kind" ] || continue
    f=$(find "$corpus/$kind" -type f -size +8k -printf '%s %p\n' 2>/dev/null | sort -rn | head -1 | cut -d' ' -f2-)
    [ -n "$f" ] && corpus_files+=("$f")
  done
fi

# The format's own tool, decoding to the same kind of output.
own_tool() {
  case "${1,,}" in
    *.jpg | *.jpeg) have djpeg && echo "djpeg -outfile /dev/null $1" ;;
    *.png) have pngtopnm && echo "pngtopnm $1" ;;
    *.jp2 | *.j2k | *.jpc | *.j2c) have opj_decompress && echo "opj_decompress -i $1 -o $work/opj-out.pgx -quiet" ;;
    *.gif) have giftopnm && echo "giftopnm $1" ;;
    *.tif | *.tiff) have tifftopnm && echo "tifftopnm $1" ;;
    *.bmp) have bmptopnm && echo "bmptopnm $1" ;;
    *.pcx) have pcxtoppm && echo "pcxtoppm $1" ;;
    *.tga) have tgatoppm && echo "tgatoppm $1" ;;
  esac
}

# The format's own library in the same process layout: libtiff and giflib through peer_decode,
# libjpeg-turbo through tjbench (-bgr, its decompression rate turned into milliseconds).
library_ms() { # file, megapixels
  case "${1,,}" in
    *.tif | *.tiff) "$peer" libtiff "$1" 2>/dev/null && echo " (libtiff)" ;;
    *.gif) "$peer" giflib "$1" 2>/dev/null && echo " (giflib)" ;;
    *.jpg | *.jpeg)
      have tjbench || return 0
      local tj="$work/tjbench-input.jpg" rate
      cp "$1" "$tj"
      rate=$(tjbench "$tj" -bgr -quiet -benchtime 1 -warmup 0 2>/dev/null | awk 'NF >= 9 && $1 == "BGR" {print $NF}' | tail -1)
      rm -f "$tj" "$work"/tjbench-input_*
      [ -n "$rate" ] && awk -v m="$2" -v r="$rate" 'BEGIN {if (r > 0) printf "%.2f (tjbench -bgr)\n", m / r * 1000}'
      ;;
  esac
}

table=$(mktemp)
{
  echo "| file | size MP | corvane-info ms | ms/MP | ImageMagick | GraphicsMagick | own tool | ours / fastest peer | cat (read floor) | memcpy floor | ours / cat | ours in process | library in process | ours / library |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
} >"$table"
for f in "$work"/large* "${corpus_files[@]}"; do
  [ -s "$f" ] || continue
  # Only what our decoder reads on this branch: an in-process decode succeeds.
  inproc=$("$peer" ours "$f" 2>/dev/null) || continue
  dims=$(identify -format '%w %h\n' "$f" 2>/dev/null | head -1)
  w=${dims% *}
  h=${dims#* }
  [ -n "$w" ] && [ -n "$h" ] || continue
  mp=$(awk -v w="$w" -v h="$h" 'BEGIN {printf "%.2f", w*h/1e6}')
  ours=$(median_ms "$info" "$f")
  im=$(median_ms $IM "$f[0]" ppm:/dev/null)
  gm=""
  have gm && gm=$(median_ms gm convert "$f[0]" ppm:/dev/null)
  tool=$(own_tool "$f" || true)
  own=""
  [ -n "$tool" ] && own=$(median_ms $tool)
  cat_ms=$(median_ms cat "$f")
  cp_ms=""
  [ -x "$memcpy_floor" ] && cp_ms=$("$memcpy_floor" $((w * h * 3)) 2>/dev/null || true)
  fastest=$(printf '%s\n' $im $gm $own | sort -g | head -1)
  ratio=""
  [ -n "$fastest" ] && [ -n "$ours" ] && ratio=$(awk -v a="$ours" -v b="$fastest" 'BEGIN {printf "%.2f", a/b}')
  per=$(awk -v a="$ours" -v m="$mp" 'BEGIN {if (m > 0) printf "%.2f", a/m}')
  rcat=$(awk -v a="$ours" -v b="$cat_ms" 'BEGIN {if (b > 0) printf "%.1f", a/b}')
  lib=$(library_ms "$f" "$mp" | tr '\n' ' ' || true)
  libv=${lib%% *}
  rlib=""
  [ -n "$libv" ] && rlib=$(awk -v a="$inproc" -v b="$libv" 'BEGIN {if (b > 0) printf "%.2f", a/b}')
  name=${f#"$corpus/"}
  name=${name#"$work/"}
  echo "| $name | $mp | $ours | $per | $im | $gm | ${own:-} ${tool:+(${tool%% *})} | $ratio | $cat_ms | ${cp_ms:-} | $rcat | $inproc | $lib | $rlib |" >>"$table"
  echo "timed $name"
done

{
  echo "# Benchmark results"
  echo
  echo "Made by \`make bench\` (\`scripts/run-benchmarks.sh $(basename "$build")\`) on $(date -u '+%Y-%m-%d %H:%M UTC'),"
  echo "$(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg), $runs runs per command (median)."
  echo
  echo "## Whole processes, same files, same run"
  echo
  echo "Each figure is the wall time of the whole process in milliseconds: \`corvane-info FILE\`,"
  echo "\`convert FILE ppm:/dev/null\`, \`gm convert FILE ppm:/dev/null\` and the format's own tool"
  echo "(djpeg, pngtopnm, opj_decompress, netpbm's readers) to a null output. Floors: \`cat FILE\`"
  echo "(a plain read of the file) and a copy of the picture's bytes (width x height x 3) between two"
  echo "buffers already in memory. Files: 4000 x 3000 pictures made by the script (large-*) and the"
  echo "largest real file of each kind of the corpus; only files our decoder reads are listed."
  echo "In process: the median of repeated decodes of the cached file (\`peer_decode\`: ours through"
  echo "TImageIO, libtiff strip by strip, giflib's DGifSlurp; tjbench -bgr for JPEG)."
  echo "A format whose reader lands gets its rows here by itself; a new bench_<format> program under"
  echo "bench/ is built and run by the same command."
  echo
  cat "$table"
  echo
  echo "## Benchmark programs"
  echo
  cat "$programs_md"
} >"$out"
rm -f "$table" "$programs_md"
echo "wrote $out"
exit $status
