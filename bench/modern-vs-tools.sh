#!/usr/bin/env bash
# Whole corvane-info against the format's own decoder on 12-megapixel WebP, HEIC, AVIF and JPEG XL
# files, with hyperfine; the tools write the least they can (dwebp: no output; heif-convert: raw
# Y4M, which skips the conversion to RGB our reader makes, and PNG, which adds its compression;
# djxl: PPM) to a scratch folder.   bench/modern-vs-tools.sh BUILD
set -euo pipefail
build=$(cd "$1" && pwd)
info="$build/tools/corvane-info/corvane-info"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# A 4000 x 3000 photograph-like picture: a small real photograph enlarged, with some noise.
src=$(dirname "$0")/../../shared/corpus/jpeg/exif-samples/nikon-e950.jpg
convert "$src" -resize 4000x3000! -attenuate 0.3 +noise Gaussian -depth 8 "$tmp/big.png"
cwebp -quiet -q 85 "$tmp/big.png" -o "$tmp/big.webp"
heif-enc -q 85 "$tmp/big.png" -o "$tmp/big.heic" >/dev/null
heif-enc -A -q 85 "$tmp/big.png" -o "$tmp/big.avif" >/dev/null
cjxl -d 1 "$tmp/big.png" "$tmp/big.jxl" --quiet 2>/dev/null
run() {
  hyperfine -N -w 2 -r "${RUNS:-10}" --export-markdown "$tmp/$1.md" "$info $tmp/$2" "$3" >/dev/null
  sed -n '3,4p' "$tmp/$1.md"
}
echo "| Command | Mean [ms] | Min [ms] | Max [ms] | Relative |"
echo "|:---|---:|---:|---:|---:|"
run webp big.webp "dwebp $tmp/big.webp"
run webpmt big.webp "dwebp -mt $tmp/big.webp"
run heic big.heic "heif-convert $tmp/big.heic $tmp/out.y4m"
run heicpng big.heic "heif-convert $tmp/big.heic $tmp/out.png"
run avif big.avif "heif-convert $tmp/big.avif $tmp/out2.y4m"
run jxl big.jxl "djxl $tmp/big.jxl $tmp/out.ppm --quiet"
