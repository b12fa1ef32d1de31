#!/usr/bin/env bash
# Prints, for each fixture of modern_formats_test.cpp, the SHA-1 of its first picture as the
# format's own decoder gives it: 8-bit blue, green, red rows, alpha dropped, deeper samples cut to
# their top byte. These are the digests the test's table holds.
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# BGR bytes of a binary PPM (8-bit, as dwebp writes it), or of any picture ImageMagick reads taken
# as 16-bit big-endian samples and cut to the top byte of each.
bgr_sha1() {
  if [[ "$1" == *.ppm ]]; then cat "$1"; else convert "$1" -alpha off -depth 16 -endian MSB ppm:-; fi |
    python3 -c '
import sys, hashlib
d = sys.stdin.buffer.read()
if not d.startswith(b"P6"): sys.exit("no picture")
fields, pos = [], 2
while len(fields) < 3:
    while d[pos:pos + 1].isspace(): pos += 1
    end = pos
    while not d[end:end + 1].isspace(): end += 1
    fields.append(int(d[pos:end])); pos = end
pos += 1
w, h, maxval = fields
px = d[pos:]
if maxval > 255: px = px[0::2]
out = bytearray(len(px))
out[0::3], out[1::3], out[2::3] = px[2::3], px[1::3], px[0::3]
print(hashlib.sha1(bytes(out)).hexdigest())'
}
decode() {
  local f=$1 out=$tmp/out
  case "$f" in
    *.webp)
      if webpmux -info "$f" | grep -q animation; then
        webpmux -get frame 1 "$f" -o "$tmp/frame.webp" >/dev/null; dwebp -quiet "$tmp/frame.webp" -ppm -o "$out.ppm"
      else
        dwebp -quiet "$f" -ppm -o "$out.ppm"
      fi
      echo "$out.ppm" ;;
    *.heic | *.avif) heif-convert "$f" "$out.png" >/dev/null; echo "$out.png" ;;
    # djxl 0.7 writes float pictures to PNG only when told the depth.
    *.jxl) djxl "$f" "$out.png" --quiet >/dev/null 2>&1 || djxl "$f" "$out.png" --bits_per_sample=16 --quiet >/dev/null 2>&1
           echo "$out.png" ;;
  esac
}
for f in "$@"; do
  echo "$f $(bgr_sha1 "$(decode "$f")")"
  if [[ "$f" == *.avif ]]; then avifdec "$f" "$tmp/avif.png" >/dev/null; echo "$f avifdec $(bgr_sha1 "$tmp/avif.png")"; fi
done
# Every page of the files of several pictures: ImageMagick's -coalesce of a WebP animation (libwebp
# composes the frames the same way), djxl's frame files, heif-convert's file per top-level image.
pages() {
  local f=$1
  case "$f" in
    *.webp) convert "$f" -coalesce "$tmp/page.png"; ls "$tmp"/page*.png | sort -V ;;
    *.jxl) djxl "$f" "$tmp/page.ppm" >/dev/null 2>&1
           for p in $(ls "$tmp"/page-*.ppm | sort -V); do convert "$p" -depth 8 "$p.png"; echo "$p.png"; done ;;
    *.heic | *.avif) heif-convert "$f" "$tmp/page.png" >/dev/null; ls "$tmp"/page-*.png | sort -V ;;
  esac
}
for f in ${PAGES:-}; do
  rm -f "$tmp"/page*
  n=0
  for p in $(pages "$f"); do echo "$f page $n $(bgr_sha1 "$p")"; n=$((n + 1)); done
done
