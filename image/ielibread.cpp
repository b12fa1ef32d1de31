/*
 * Helpers for readers that decode from memory: they load the file's bytes, judge the header's
 * dimensions, allocate the bitmap and convert rows to blue, green, red. Failures are reported
 * through the progress record or a returned code, and the row converters check nothing.
 */
#include "image/ielibread.h"

#include <algorithm>

#include "image/iebitmap.h"
#include "platform/iebytes.h"
#include "image/iereadkit.h"

namespace corvane {

bool IEReadWholeStream(TStream& stream, std::vector<uint8_t>& bytes, TProgressRec& progress) {
    const int64_t size = stream.GetSize() - stream.GetPosition();
    if (size <= 0) {
        progress.Fail(ieFailEmpty);
        return false;
    }
    if (size > kIELibMaxFileBytes) {
        progress.Fail(ieFailTooLarge);
        return false;
    }
    bytes.resize(static_cast<size_t>(size));
    const int64_t got = IEReadPadded(stream, bytes.data(), size);
    // A short read is no failure: the vector shrinks to what arrived and the load is only marked
    // truncated.
    if (got < size) {
        bytes.resize(static_cast<size_t>(got));
        progress.MarkTruncated();
    }
    return true;
}

// The sides are limited before they are multiplied, so the later steps work on a product that
// cannot overflow.
TIEFailure IECheckPixelCap(int64_t width, int64_t height, int64_t fileBytes) {
    if (width <= 0 || height <= 0) return ieFailCorrupt;
    if (width > kIEMaxDimension || height > kIEMaxDimension) return ieFailTooLarge;
    const int64_t pixels = width * height; // both at most 2^20: no overflow
    if (gIEMaxImageBytes > 0 && pixels * 4 > gIEMaxImageBytes) return ieFailTooLarge;
    // A file of 5000 bytes backs 20,480,000 pixels: 5000 x 4000 passes, 5000 x 5000 is refused as
    // corrupt. Up to kIELibFreePixels the file's size does not matter.
    const auto backed = IECheckedMul(std::max<int64_t>(fileBytes, 0), kIELibPixelsPerByte);
    if (pixels > kIELibFreePixels && (!backed || pixels > *backed)) return ieFailCorrupt;
    return ieFailNone;
}

// Needs at least three channels. Two common layouts go to dedicated converters; the loop handles
// the rest, and alpha is written only for exactly four channels.
void IEInterleavedToBGR(const uint8_t* src, int width, int channels, bool bgr, uint8_t* dst, uint8_t* alpha) {
    if (channels == 3 && !bgr) {
        IERGBToBGR(src, width, dst);
        return;
    }
    if (channels == 4 && bgr && !alpha) {
        IEBGRXToBGR(src, width, dst);
        return;
    }
    const int r = bgr ? 2 : 0, b = bgr ? 0 : 2;
    for (int x = 0; x < width; ++x, src += channels, dst += 3) {
        dst[0] = src[b];
        dst[1] = src[1];
        dst[2] = src[r];
        if (alpha && channels == 4) alpha[x] = src[3];
    }
}

void IEInterleaved16ToBGR(const uint16_t* src, int width, int channels, int bits, uint8_t* dst, uint8_t* alpha) {
    // Drops the low bits: with 12 significant bits the shift is 4, and 4095 becomes 255.
    const int shift = std::clamp(bits, 8, 16) - 8;
    for (int x = 0; x < width; ++x, src += channels, dst += 3) {
        dst[0] = static_cast<uint8_t>(src[2] >> shift);
        dst[1] = static_cast<uint8_t>(src[1] >> shift);
        dst[2] = static_cast<uint8_t>(src[0] >> shift);
        if (alpha && channels == 4) alpha[x] = static_cast<uint8_t>(src[3] >> shift);
    }
}

bool IEAllocateTrueColor(TIEBitmap& bitmap, int width, int height, std::unique_ptr<TIEMask>* mask,
                         TProgressRec& progress) {
    bitmap.Allocate(width, height, ie24RGB);
    // Allocation is judged by the size the bitmap ends up with.
    if (bitmap.GetWidth() != width || bitmap.GetHeight() != height) {
        progress.Fail(ieFailTooLarge);
        return false;
    }
    // A null mask means none is wanted; a pointer to an empty one gets a new mask, and an existing
    // object is reused. The mask starts filled with 255.
    if (mask) {
        if (!*mask) *mask = std::make_unique<TIEMask>();
        (*mask)->AllocateBits(width, height, 8);
        (*mask)->Fill(255);
    }
    return true;
}

} // namespace corvane
