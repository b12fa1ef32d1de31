#!/usr/bin/env bash
# Makes the WebP, HEIF/AVIF and JPEG XL fixtures of modern_formats_test.cpp with the formats' own
# encoders, from small pictures ImageMagick draws. Run from this folder; the files are committed.
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# 64 x 48 pictures: colour gradients, one with a transparent corner, one at 16 bits, one gray.
convert -size 64x48 gradient:red-blue \( -size 64x48 gradient:yellow-black -rotate 90 -resize 64x48! \) \
        -compose multiply -composite -depth 8 "$tmp/rgb.png"
convert "$tmp/rgb.png" \( -size 64x48 radial-gradient:white-black \) -alpha off -compose copy_opacity -composite \
        -depth 8 "$tmp/rgba.png"
convert -size 64x48 gradient:'#102030'-'#f0e0d0' \( -size 48x64 gradient:red-green -rotate 90 \) \
        -compose screen -composite -depth 16 "$tmp/rgb16.png"
convert -size 64x48 gradient:white-black -colorspace gray -depth 8 "$tmp/gray.png"
# A JPEG with EXIF tags, for the EXIF rows and JPEG XL's JPEG reconstruction.
convert "$tmp/rgb.png" -quality 90 "$tmp/photo.jpg"
exiftool -q -overwrite_original -Make=Corvane -Model="Test Camera" -XResolution=300 -YResolution=300 \
         -ResolutionUnit=inches -DateTimeOriginal="2024:05:06 07:08:09" "$tmp/photo.jpg"
# Animation frames.
for i in 0 1 2; do convert "$tmp/rgb.png" -roll +$((i * 8))+0 "$tmp/frame$i.png"; done

cwebp -quiet -q 80 "$tmp/rgb.png" -o webp/lossy.webp
cwebp -quiet -lossless "$tmp/rgb.png" -o webp/lossless.webp
cwebp -quiet -q 80 -alpha_q 100 "$tmp/rgba.png" -o webp/lossy-alpha.webp
cwebp -quiet -lossless "$tmp/rgba.png" -o webp/lossless-alpha.webp
cwebp -quiet -q 80 -metadata exif "$tmp/photo.jpg" -o webp/exif.webp
img2webp -loop 3 -lossless "$tmp/frame0.png" -d 100 -lossy "$tmp/frame1.png" "$tmp/frame2.png" -o webp/animated.webp
# The widest row WebP allows (ImageMagick's size policy refuses it: the row is written here).
python3 -c 'import sys; w=16383; sys.stdout.buffer.write(b"P6\n%d 1\n255\n" % w + bytes(v for x in range(w) for v in (x % 256, 255 - x % 256, 128)))' > "$tmp/wide.ppm"
cwebp -quiet -q 50 "$tmp/wide.ppm" -o webp/wide-16383x1.webp

heif-enc -q 80 "$tmp/rgb.png" -o heif/rgb8.heic
heif-enc -q 80 "$tmp/rgba.png" -o heif/rgba8.heic
heif-enc -b 10 -q 80 "$tmp/rgb16.png" -o heif/rgb10.heic
heif-enc -q 80 "$tmp/photo.jpg" -o heif/exif.heic
heif-enc -A -q 80 "$tmp/rgb.png" -o heif/rgb8.avif
# libaom of Debian 12 stops on an assertion for 10-bit 4:2:0 and 4:4:4 through heif-enc: 4:2:2 here.
heif-enc -A -b 10 -p chroma=422 -q 80 "$tmp/rgb16.png" -o heif/rgb10.avif
avifenc --min 20 --max 30 -s 8 "$tmp/rgba.png" heif/avifenc-rgba.avif >/dev/null
avifenc --min 20 --max 30 -s 8 -d 12 "$tmp/rgb16.png" heif/avifenc-rgb12.avif >/dev/null

cjxl -d 0 "$tmp/rgb.png" jxl/lossless.jxl --quiet
cjxl -d 1 "$tmp/rgb.png" jxl/lossy.jxl --quiet
cjxl -d 0 "$tmp/rgba.png" jxl/alpha.jxl --quiet
cjxl -d 0 "$tmp/rgb16.png" jxl/rgb16.jxl --quiet
cjxl -d 0 "$tmp/gray.png" jxl/gray.jxl --quiet
# 32-bit float samples (a PFM, bottom row first), kept as floats.
python3 -c 'import struct, sys; w, h = 64, 48; sys.stdout.buffer.write(b"PF\n%d %d\n-1.0\n" % (w, h) + b"".join(struct.pack("<3f", x / 63, y / 47, (x + y) / 110) for y in range(h) for x in range(w)))' > "$tmp/float.pfm"
cjxl -d 0 "$tmp/float.pfm" jxl/float.jxl --quiet
cjxl "$tmp/photo.jpg" jxl/from-jpeg.jxl --quiet
convert -delay 10 "$tmp/frame0.png" "$tmp/frame1.png" "$tmp/frame2.png" -loop 0 "$tmp/anim.gif"
cjxl -d 0 "$tmp/anim.gif" jxl/animated.jxl --quiet
# 300 black frames of 1024 x 1024 shown one after another: 314 million pixels in 17 KB.
python3 - > "$tmp/bomb.png" <<'PY'
import struct, sys, zlib
w = h = 1024; n = 300
def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
raw = zlib.compress(b"".join(b"\0" + bytes(w * 3) for _ in range(h)), 9)
out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) + chunk(b"acTL", struct.pack(">II", n, 0))
seq = 0
for i in range(n):
    out += chunk(b"fcTL", struct.pack(">IIIIIHHBB", seq, w, h, 0, 0, 1, 100, 0, 0)); seq += 1
    if i == 0: out += chunk(b"IDAT", raw)
    else: out += chunk(b"fdAT", struct.pack(">I", seq) + raw); seq += 1
sys.stdout.buffer.write(out + chunk(b"IEND", b""))
PY
cjxl -d 0 -e 1 "$tmp/bomb.png" jxl/frame-bomb.jxl --quiet
# Two top-level images (the first the primary), and files carrying a colour profile and XMP.
convert -size 64x48 gradient:red-blue -depth 8 "$tmp/a.png"
convert -size 40x30 gradient:green-yellow -depth 8 "$tmp/b.png"
heif-enc -q 80 "$tmp/a.png" "$tmp/b.png" -o heif/two-images.heic
cwebp -quiet -q 80 -metadata icc icc/p3.png -o webp/icc-xmp.webp
heif-enc -q 80 icc/p3.png -o heif/icc-xmp.heic
# Lossless keeps the Adobe RGB profile as ICC (a lossy code stream may store it as numbers).
cjxl -d 0 icc/adobergb.png jxl/icc-xmp.jxl --quiet
for f in webp/icc-xmp.webp heif/icc-xmp.heic jxl/icc-xmp.jxl; do
  # -m: exiftool wraps a bare JPEG XL code stream in the box container to write its xml box.
  exiftool -m -q -overwrite_original -XMP-dc:Title="Harbour at dusk" -XMP:Rating=4 -XMP-dc:Subject="boats, sea" \
           -XMP-dc:Creator="Ann Example" "$f"
done
