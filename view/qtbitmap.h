// The view's raster: a platform bitmap kept in a QImage, so readers write straight into the
// pixels the preview paints from.
#pragma once

#include <array>
#include <cstdint>

#include <QImage>

#include "image/iebitmap.h"

namespace corvane {

// 1 bit: Format_Mono (leftmost pixel in the high bit, set = white); 8 bits: Format_Indexed8
// with 256 colour-table entries; 24 bits: Format_BGR888 (blue, green, red in memory). QImage
// pads every row to 4 bytes, which is the row length the library expects.
//
// The QImage is never handed out by value: a shared copy would make the next GetScanLine
// detach and move the pixels away from the row pointers the library keeps.
class TIEQtBitmap : public TIEPlatformBitmap {
public:
    TIEQtBitmap();
    ~TIEQtBitmap() override = default;
    TIEQtBitmap(const TIEQtBitmap&) = delete;
    TIEQtBitmap& operator=(const TIEQtBitmap&) = delete;

    int GetWidth() const override { return fWidth; }
    int GetHeight() const override { return fHeight; }
    int GetBitCount() const override { return fBitCount; }
    int GetRowLen() const override;
    void SetBitCount(int bits) override;
    void SetSize(int width, int height) override;
    uint8_t* GetScanLine(int row) override;
    void SetPaletteEntry(int index, TRGB color) override;
    TRGB GetPaletteEntry(int index) const override;

    // Read-only access for painting; empty (null) while the size is 0 in either direction.
    const QImage& GetImage() const { return fImage; }
    // How often the raster was given a size, the same one included: an image allocates its
    // raster this way, so an unchanged count means no image was set up in between.
    uint64_t SizeRequests() const { return fSizeRequests; }

private:
    static QImage::Format FormatOf(int bits);
    QImage MakeImage(int width, int height, int bits) const;
    void ApplyColorTable(QImage& image) const;

    QImage fImage;
    int fWidth = 0;
    int fHeight = 0;
    int fBitCount = 24;
    uint64_t fSizeRequests = 0;
    std::array<TRGB, 256> fPalette{};
};

std::unique_ptr<TIEPlatformBitmap> IECreateQtPlatformBitmap();

} // namespace corvane
