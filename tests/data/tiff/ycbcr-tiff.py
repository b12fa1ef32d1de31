#!/usr/bin/env python3
# Writes an RGB picture (raw 8-bit RGB from ImageMagick) as a YCbCr TIFF with the given
# subsampling, coefficients and ReferenceBlackWhite, uncompressed or Deflate.
#   convert src.tif rgb:- | ycbcr-tiff.py W H h v out.tif [deflate] [coef r g b] [rbw y0 y1 cb0 cb1 cr0 cr1]
import struct, sys, zlib

args = sys.argv[1:]
w, h, sh, sv, out = int(args[0]), int(args[1]), int(args[2]), int(args[3]), args[4]
rest = args[5:]
deflate = 'deflate' in rest
coef = [0.299, 0.587, 0.114]
rbw = [0, 255, 128, 255, 128, 255]
if 'coef' in rest:
    i = rest.index('coef'); coef = [float(x) for x in rest[i + 1:i + 4]]
if 'rbw' in rest:
    i = rest.index('rbw'); rbw = [float(x) for x in rest[i + 1:i + 7]]
rgb = sys.stdin.buffer.read()
px = lambda x, y: rgb[3 * (y * w + x):3 * (y * w + x) + 3]
lr, lg, lb = coef
def ycc(r, g, b):
    y = lr * r + lg * g + lb * b
    cb = (b - y) / (2 - 2 * lb)
    cr = (r - y) / (2 - 2 * lr)
    # codes: Y over [rbw0, rbw1], chroma centred with its range over 127
    yc = rbw[0] + y * (rbw[1] - rbw[0]) / 255
    cbc = rbw[2] + cb * (rbw[3] - rbw[2]) / 127
    crc = rbw[4] + cr * (rbw[5] - rbw[4]) / 127
    return yc, cbc, crc
clamp = lambda v: max(0, min(255, int(round(v))))
data = bytearray()
rows_per_strip = sv * 4
strips = []
for by in range(0, h, sv):
    for bx in range(0, w, sh):
        ys, cbs, crs = [], [], []
        for j in range(sv):
            for i in range(sh):
                x, y = min(bx + i, w - 1), min(by + j, h - 1)
                yc, cbc, crc = ycc(*px(x, y))
                ys.append(clamp(yc)); cbs.append(cbc); crs.append(crc)
        data += bytes(ys) + bytes([clamp(sum(cbs) / len(cbs)), clamp(sum(crs) / len(crs))])
    if (by // sv + 1) % 4 == 0 or by + sv >= h:
        strips.append(bytes(data)); data = bytearray()
if deflate:
    strips = [zlib.compress(s, 9) for s in strips]
blob = bytearray(b'II*\0\0\0\0\0')
offsets = []
for s in strips:
    offsets.append(len(blob)); blob += s
    if len(blob) & 1: blob += b'\0'
def rationals(vals):
    return b''.join(struct.pack('<II', int(round(v * 10000)), 10000) for v in vals)
extra = {}
def put(b):
    global blob
    at = len(blob); blob += b
    if len(blob) & 1: blob += b'\0'
    return at
bps_at = put(struct.pack('<3H', 8, 8, 8))
so_at = put(struct.pack('<%dI' % len(offsets), *offsets))
sc_at = put(struct.pack('<%dI' % len(strips), *[len(s) for s in strips]))
coef_at = put(rationals(coef))
rbw_at = put(rationals(rbw))
tags = [(256, 4, 1, w), (257, 4, 1, h), (258, 3, 3, bps_at), (259, 3, 1, 8 if deflate else 1), (262, 3, 1, 6),
        (273, 4, len(strips), so_at if len(strips) > 1 else offsets[0]), (277, 3, 1, 3), (278, 4, 1, rows_per_strip),
        (279, 4, len(strips), sc_at if len(strips) > 1 else len(strips[0])), (284, 3, 1, 1),
        (529, 5, 3, coef_at), (530, 3, 2, sh | (sv << 16)), (532, 5, 6, rbw_at)]
ifd = len(blob)
blob += struct.pack('<H', len(tags))
for t, ty, n, v in tags:
    if ty == 3 and n == 1: blob += struct.pack('<HHIHH', t, ty, n, v, 0)
    else: blob += struct.pack('<HHII', t, ty, n, v)
blob += b'\0\0\0\0'
blob[4:8] = struct.pack('<I', ifd)
open(out, 'wb').write(blob)
