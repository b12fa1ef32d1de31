#!/usr/bin/env python3
"""Writes asstored.tsv: for every PNG of the sample corpus, the SHA-1 of its first frame as 8-bit
blue, green, red rows, decoded by ImageMagick `convert` from a copy without the colour-space
chunks (gAMA, cHRM, sRGB, iCCP, sBIT), 16-bit samples reduced to their high byte, alpha dropped.
That is the picture the reader gives: samples as stored.

Usage: tests/data/png/make-asstored.py ../shared/corpus > tests/data/png/asstored.tsv
"""
import hashlib, os, struct, subprocess, sys, tempfile

COLOUR_SPACE = {b'gAMA', b'cHRM', b'sRGB', b'iCCP', b'sBIT'}

def strip(data):
    out, i, depth = data[:8], 8, 8
    while i + 8 <= len(data):
        n, = struct.unpack('>I', data[i:i + 4])
        kind = data[i + 4:i + 8]
        if kind == b'IHDR':
            depth = data[i + 16]
        if kind not in COLOUR_SPACE:
            out += data[i:i + 12 + n]
        i += 12 + n
    return out, depth

corpus = sys.argv[1]
print('relpath\tsha1_bgr8_asstored')
for folder in ('png',):
    for root, _, files in sorted(os.walk(os.path.join(corpus, folder))):
        for name in sorted(files):
            path = os.path.join(root, name)
            rel = os.path.relpath(path, corpus)
            data, depth = strip(open(path, 'rb').read())
            with tempfile.NamedTemporaryFile(suffix='.png') as t:
                t.write(data)
                t.flush()
                if depth == 16:
                    raw = subprocess.run(['convert', t.name + '[0]', '-background', 'black', '-alpha', 'off',
                                          '-depth', '16', '-endian', 'MSB', 'bgr:-'], capture_output=True).stdout
                    raw = raw[0::2]
                else:
                    raw = subprocess.run(['convert', t.name + '[0]', '-background', 'black', '-alpha', 'off',
                                          '-depth', '8', 'bgr:-'], capture_output=True).stdout
            print(f'{rel}\t{hashlib.sha1(raw).hexdigest()}')
