#!/bin/sh
# Remakes the JPEG 2000 fixtures of j2k_test.cpp from raw planar samples with OpenJPEG's
# opj_compress (openjpeg-tools 2.5, lossless by default). Run in this folder.
set -e
tmp=$(mktemp -d)
# 4 x 3 RGB, planes red, green, blue: red 10 i, green 200 - 10 i, blue 37 i mod 256 (i = 0..11).
python3 -c "import sys; sys.stdout.buffer.write(bytes([10*i for i in range(12)] + [200-10*i for i in range(12)] + [(37*i)%256 for i in range(12)]))" > $tmp/rgb.raw
opj_compress -i $tmp/rgb.raw -o rgb.jp2 -F 4,3,3,8,u -n 1
opj_compress -i $tmp/rgb.raw -o rgb.j2k -F 4,3,3,8,u -n 1
# 4 x 1 gray of 12 bits (big-endian words): 0, 2048, 4095, 1000.
python3 -c "import sys, struct; sys.stdout.buffer.write(struct.pack('>4H', 0, 2048, 4095, 1000))" > $tmp/gray12.raw
opj_compress -i $tmp/gray12.raw -o gray12.j2k -F 4,1,1,12,u -n 1
# 8 x 2 gray of 1 bit: 1 0 1 1 0 0 0 1 / 0 1 0 0 1 1 1 0.
python3 -c "import sys; sys.stdout.buffer.write(bytes([1,0,1,1,0,0,0,1, 0,1,0,0,1,1,1,0]))" > $tmp/bits1.raw
opj_compress -i $tmp/bits1.raw -o bits1.j2k -F 8,2,1,1,u -n 1
# 8 x 8 sYCC with 4 x 4 chroma (subsampled by 2 both ways; opj_compress names such data sYCC):
# all 128, and Y 128, Cb 128 + 8 i (i = 0..15 in row order), Cr 128.
python3 -c "import sys; sys.stdout.buffer.write(bytes([128]*96))" > $tmp/ycc128.raw
opj_compress -i $tmp/ycc128.raw -o ycc128.jp2 -F 8,8,3,8,u@1x1:2x2:2x2 -n 2
python3 -c "import sys; sys.stdout.buffer.write(bytes([128]*64 + [128+8*i for i in range(16)] + [128]*16))" > $tmp/ycc420.raw
opj_compress -i $tmp/ycc420.raw -o ycc420.jp2 -F 8,8,3,8,u@1x1:2x2:2x2 -n 2
# 300 x 257 RGB, enough rows for the conversion's bands: red (x + y) mod 256, green 2 x mod 256,
# blue y mod 256.
python3 -c "import sys; w, h = 300, 257; sys.stdout.buffer.write(bytes([(x + y) % 256 for y in range(h) for x in range(w)] + [(2 * x) % 256 for y in range(h) for x in range(w)] + [y % 256 for y in range(h) for x in range(w)]))" > $tmp/bands.raw
opj_compress -i $tmp/bands.raw -o bands.jp2 -F 300,257,3,8,u
rm -r $tmp
