#include "formats/ietgafil.h"

#include "image/iebytes.h"

namespace corvane {

namespace {
constexpr int kTgaHeaderSize = 18;
constexpr int kTgaImageTypeOffset = 2;
constexpr int kTgaPixelDepthOffset = 16;

bool IsTgaImageType(uint8_t t) { return t == 1 || t == 2 || t == 3 || t == 9 || t == 10 || t == 11; }
bool IsTgaPixelDepth(uint8_t d) { return d == 1 || d == 4 || d == 8 || d == 16 || d == 24 || d == 32; }

// "P2".."P6" followed by a blank, a comment or a line end opens a portable-pixmap header, whose
// bytes can pass for a Targa header.
bool LooksLikePortablePixmap(const uint8_t* h) {
    return h[0] == 'P' && h[1] >= '2' && h[1] <= '6' && (h[2] == ' ' || h[2] == '#' || h[2] == '\n');
}
} // namespace

bool TryTGA(TStream& stream) {
    const int64_t start = stream.GetPosition();
    uint8_t h[kTgaHeaderSize];
    IEReadPadded(stream, h, kTgaHeaderSize);
    stream.SetPosition(start);
    return IsTgaImageType(h[kTgaImageTypeOffset]) && IsTgaPixelDepth(h[kTgaPixelDepthOffset]) &&
           !LooksLikePortablePixmap(h);
}

// No Targa decoder yet: report the file as unread.
void ReadTGAStream(TStream&, TIEBitmap&, TIOParamsVals&, TProgressRec& progress, bool,
                   std::unique_ptr<TIEMask>&, bool) {
    progress.Abort();
}

} // namespace corvane
