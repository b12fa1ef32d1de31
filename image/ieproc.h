// The image-processing routines the readers call: mirroring and rotation of a TIEBitmap.
#pragma once

#include "image/iebitmap.h"

namespace corvane {

enum TFlipDir : uint8_t { fdHorizontal = 0, fdVertical = 1 };

// Mirrors the image (and its alpha plane) in place: left-right or top-bottom.
void _FlipEx(TIEBitmap& bitmap, TFlipDir dir);

// Rotates by angle degrees, positive counter-clockwise. Multiples of 90 are exact (width and
// height swap for 90 and 270); other angles use the nearest source pixel, with black where the
// rotated image does not reach. The alpha plane turns with the image (uncovered: transparent).
void _RotateEx(TIEBitmap& bitmap, double angle);

// Turns an image stored in TIFF/EXIF orientation 2 to 8 the right way up (1 and other values
// leave it as it is): 2 mirrors left-right, 3 turns half round, 4 mirrors top-bottom, 5 is the
// transpose, 6 a clockwise quarter turn, 7 the transverse, 8 a counter-clockwise quarter turn.
void IEAdjustOrientation(TIEBitmap& bitmap, int orientation);

} // namespace corvane
