// What the readers over a codec library share: the file in memory under a cap, the pixel cap
// checked from the header before the library allocates, and the rows the library hands over.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "image/ietypes.h"
#include "platform/streams.h"

namespace corvane {

class TIEBitmap;
class TIEMask;

// These libraries read the whole file from memory.
constexpr int64_t kIELibMaxFileBytes = int64_t(1) << 30;
// Pixels a file may claim beyond kIELibFreePixels, per byte it holds: far above what any of these
// codecs packs a real picture into, far below what a forged header claims.
constexpr int64_t kIELibPixelsPerByte = 4096;
constexpr int64_t kIELibFreePixels = int64_t(1) << 24;
// Pixels the frames of an animation may take together (those decoded to reach the one asked for,
// or all the layers counted), above kIELibFreeFramePixels, per byte of the file: a file of many
// large frames that cost next to no bytes (a frame bomb) is refused before they are decoded.
constexpr int64_t kIELibFreeFramePixels = int64_t(1) << 26;
inline int64_t IEFramePixelBudget(int64_t fileBytes) {
    return fileBytes > kIELibFreeFramePixels / kIELibPixelsPerByte ? fileBytes * kIELibPixelsPerByte
                                                                   : kIELibFreeFramePixels;
}

// The stream from its position to its end into bytes; false (the load failed with a reason)
// when it is empty or larger than kIELibMaxFileBytes.
bool IEReadWholeStream(TStream& stream, std::vector<uint8_t>& bytes, TProgressRec& progress);

// ieFailNone when a picture of width x height may be decoded from fileBytes bytes: each side
// 1 to kIEMaxDimension, at most four bytes a pixel within the library's image cap, and no more
// pixels than the bytes can stand for.
TIEFailure IECheckPixelCap(int64_t width, int64_t height, int64_t fileBytes);

// One row of width pixels of channels interleaved 8-bit samples (red first, or blue first when
// bgr) to blue, green, red, and the fourth sample, when there is one, to alpha (when not null).
void IEInterleavedToBGR(const uint8_t* src, int width, int channels, bool bgr, uint8_t* dst, uint8_t* alpha);
// The same for 16-bit samples of the machine's order holding bits significant bits: each to its
// top eight bits, as a 16-bit picture is shown at 8 bits everywhere else.
void IEInterleaved16ToBGR(const uint16_t* src, int width, int channels, int bits, uint8_t* dst, uint8_t* alpha);

// Where row 0 starts and how far (in bytes, negative for rows stored bottom-up) each next row
// lies, when all h rows of rowLen bytes lie in one block; a null start otherwise. A library may
// then write the rows in place.
struct TIERowBlock {
    uint8_t* Row0 = nullptr;
    int64_t Stride = 0;
};
template <class Rows>
TIERowBlock IERowBlockOf(Rows row, int h, int64_t rowLen) {
    uint8_t* first = row(0);
    if (!first || h <= 0) return {};
    if (h == 1) return {first, rowLen};
    uint8_t* last = row(h - 1);
    const int64_t span = int64_t(h - 1) * rowLen;
    if (last == first + span) return {first, rowLen};
    if (last == first - span) return {first, -rowLen};
    return {};
}

// Allocates the picture (24-bit) and, when wanted, an 8-bit mask of its size; false (the load
// failed) when the picture could not be had at that size.
bool IEAllocateTrueColor(TIEBitmap& bitmap, int width, int height, std::unique_ptr<TIEMask>* mask,
                         TProgressRec& progress);

} // namespace corvane
