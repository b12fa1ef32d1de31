#include "view/qtbitmap.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "image/iebits1.h"
#include "image/iepixelstore.h"

namespace corvane {

namespace {

// Ordered dithering to black and white, the same 8 x 8 Bayer matrix the library uses when it
// converts images of its own.
constexpr uint8_t kBayer8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},    {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},   {63, 31, 55, 23, 61, 29, 53, 21},
};

int GrayOf(TRGB c) { return (21 * c.r + 71 * c.g + 8 * c.b) / 100; }

TRGB PixelOf(const QImage& image, const std::array<TRGB, 256>& palette, int bits, int x, int y) {
    const uint8_t* row = image.constScanLine(y);
    switch (bits) {
    case 1: return IEGetBit1(row, x) ? TRGB{255, 255, 255} : TRGB{};
    case 8: return palette[row[x]];
    default: return TRGB{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
    }
}

} // namespace

TIEQtBitmap::TIEQtBitmap() {
    for (int i = 0; i < 256; ++i) fPalette[i] = TRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
}

QImage::Format TIEQtBitmap::FormatOf(int bits) {
    switch (bits) {
    case 1: return QImage::Format_Mono;
    case 8: return QImage::Format_Indexed8;
    default: return QImage::Format_BGR888;
    }
}

void TIEQtBitmap::ApplyColorTable(QImage& image) const {
    if (fBitCount == 1) {
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    } else if (fBitCount == 8) {
        QList<QRgb> table(256);
        for (int i = 0; i < 256; ++i) table[i] = qRgb(fPalette[i].r, fPalette[i].g, fPalette[i].b);
        image.setColorTable(table);
    }
}

QImage TIEQtBitmap::MakeImage(int width, int height, int bits) const {
    if (width <= 0 || height <= 0) return QImage();
    // The pixels come from the library's block store (zeroed; large ones on huge pages and
    // given back with one munmap); the image frees them when its last copy goes.
    struct TBlock {
        uint8_t* Bits;
        size_t Size;
    };
    const int64_t rowLen = IERowLen(width, bits);
    const int64_t size = rowLen * height;
    uint8_t* bitsPtr = rowLen > 0 && rowLen <= INT_MAX ? IEAllocPixelBlock(static_cast<size_t>(size)) : nullptr;
    QImage image;
    if (bitsPtr) {
        auto* block = new TBlock{bitsPtr, static_cast<size_t>(size)};
        image = QImage(
            bitsPtr, width, height, static_cast<qsizetype>(rowLen), FormatOf(bits),
            [](void* info) {
                auto* b = static_cast<TBlock*>(info);
                IEFreePixelBlock(b->Bits, b->Size);
                delete b;
            },
            block);
        if (image.isNull()) {
            IEFreePixelBlock(bitsPtr, static_cast<size_t>(size));
            delete block;
        }
    }
    // QImage reports a failed or oversized allocation as a null image; a reader must never
    // receive row pointers into nothing.
    if (image.isNull())
        throw EIEOutOfMemory("Out of memory: cannot allocate an image of " + std::to_string(width) + " x " +
                             std::to_string(height) + " pixels");
    return image;
}

int TIEQtBitmap::GetRowLen() const {
    if (fImage.isNull()) return static_cast<int>(IERowLen(fWidth, fBitCount));
    return static_cast<int>(fImage.bytesPerLine());
}

void TIEQtBitmap::SetBitCount(int bits) {
    bits = bits <= 1 ? 1 : bits <= 8 ? 8 : 24;
    if (bits == 8) {
        // A fresh 8-bit raster is gray until a reader writes its palette.
        for (int i = 0; i < 256; ++i) fPalette[i] = TRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
    }
    if (bits == fBitCount) {
        if (bits == 8 && !fImage.isNull()) ApplyColorTable(fImage);
        return;
    }
    const int oldBits = fBitCount;
    QImage next = MakeImage(fWidth, fHeight, bits);
    // Keep the picture where it means something: expansion to 24 bits and dithering to 1 bit.
    // Going to 8 bits has no palette to go with it yet, so the content starts black.
    if (!next.isNull()) {
        if (bits == 8) {
            next.fill(0);
        } else {
            for (int y = 0; y < fHeight; ++y) {
                uint8_t* dst = next.scanLine(y);
                if (bits == 24) {
                    for (int x = 0; x < fWidth; ++x) {
                        const TRGB c = PixelOf(fImage, fPalette, oldBits, x, y);
                        dst[3 * x] = c.b;
                        dst[3 * x + 1] = c.g;
                        dst[3 * x + 2] = c.r;
                    }
                } else {
                    std::memset(dst, 0, static_cast<size_t>(next.bytesPerLine()));
                    for (int x = 0; x < fWidth; ++x) {
                        const int gray = GrayOf(PixelOf(fImage, fPalette, oldBits, x, y));
                        if (gray / 4 > kBayer8[y & 7][x & 7]) IESetBit1(dst, x, true);
                    }
                }
            }
        }
    }
    fBitCount = bits;
    ApplyColorTable(next);
    fImage = std::move(next);
}

void TIEQtBitmap::SetSize(int width, int height) {
    ++fSizeRequests;
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == fWidth && height == fHeight) return;
    QImage next = MakeImage(width, height, fBitCount);
    if (!next.isNull()) {
        ApplyColorTable(next);
        const int rows = std::min(height, fImage.isNull() ? 0 : fHeight);
        const size_t keep =
            fImage.isNull() ? 0 : static_cast<size_t>(std::min(next.bytesPerLine(), fImage.bytesPerLine()));
        for (int y = 0; y < rows; ++y) std::memcpy(next.scanLine(y), fImage.constScanLine(y), keep);
    }
    fWidth = width;
    fHeight = height;
    fImage = std::move(next);
}

uint8_t* TIEQtBitmap::GetScanLine(int row) {
    if (fImage.isNull() || row < 0 || row >= fHeight) return nullptr;
    return fImage.scanLine(row);
}

void TIEQtBitmap::SetPaletteEntry(int index, TRGB color) {
    if (index < 0 || index > 255) return;
    fPalette[index] = color;
    if (fBitCount == 8 && !fImage.isNull()) fImage.setColor(index, qRgb(color.r, color.g, color.b));
}

TRGB TIEQtBitmap::GetPaletteEntry(int index) const {
    if (index < 0 || index > 255) return TRGB{};
    if (fBitCount == 1) return index == 1 ? TRGB{255, 255, 255} : TRGB{};
    return fPalette[index];
}

std::unique_ptr<TIEPlatformBitmap> IECreateQtPlatformBitmap() { return std::make_unique<TIEQtBitmap>(); }

} // namespace corvane
