// WMF records (16-bit coordinates; parameters stored last-first).
#include <algorithm>
#include <cmath>

#include "formats/metafile/metafilecharsets.h"
#include "formats/metafile/metafiledib.h"
#include "formats/metafile/metafileplayer.h"

namespace corvane {

namespace {

constexpr size_t kRecordHeader = 6;   // size in words (4), function (2)
constexpr uint16_t kWmfEof = 0x0000;
constexpr uint16_t kSetWindowOrg = 0x020B, kSetWindowExt = 0x020C;
// Object tables that records may overrun are held to this many entries.
constexpr size_t kMaxWmfObjects = 65535;

// The record's parameter word i.
inline int16_t W(const TIEByteView& r, size_t i) { return r.S16(kRecordHeader + 2 * i); }
inline uint16_t UW(const TIEByteView& r, size_t i) { return r.U16(kRecordHeader + 2 * i); }

// Records the walk of a plain WMF meets to learn its extent.
class TBoundsPainter : public TMetafileNullPainter {
public:
    double X0 = 1e300, Y0 = 1e300, X1 = -1e300, Y1 = -1e300;
    void Add(TMfPoint p) {
        X0 = std::min(X0, p.X);
        Y0 = std::min(Y0, p.Y);
        X1 = std::max(X1, p.X);
        Y1 = std::max(Y1, p.Y);
    }
    void DrawPath(const TMfPath& path, const TMfStyle&, bool, bool) override {
        for (const TMfPoint& p : path.Points) Add(p);
    }
    double DrawText(const TMfText& t, const TMfStyle&) override {
        // Without a font at hand: a cell of the font's height and 0.6 of it per character.
        const double h = std::fabs(t.Height) > 0 ? std::fabs(t.Height) : 12;
        double w = 0;
        if (!t.Advances.empty()) for (double a : t.Advances) w += a;
        else w = 0.6 * h * double(t.Text.size());
        const double top = (t.Align & 24) == 24 ? t.Origin.Y - 0.8 * h : (t.Align & 8) ? t.Origin.Y - h : t.Origin.Y;
        const double left = (t.Align & 6) == 6 ? t.Origin.X - w / 2 : (t.Align & 2) ? t.Origin.X - w : t.Origin.X;
        Add({left, top});
        Add({left + w, top + h});
        return w;
    }
    void DrawImage(const TMfImage&, double, double, double, double, TMfPoint a, TMfPoint b, TMfPoint c, uint32_t,
                   const TMfStyle&) override {
        Add(a);
        Add(b);
        Add(c);
        Add({b.X + c.X - a.X, b.Y + c.Y - a.Y});
    }
    void FillWithRop(const TMfPath& area, uint32_t, const TMfStyle&) override {
        for (const TMfPoint& p : area.Points) Add(p);
    }
};

} // namespace

void TMetafile::ScanPlainWmfWindow() {
    const TIEByteView b(fBytes.data(), fBytes.size());
    bool haveOrg = false, haveExt = false;
    size_t pos = fRecordsStart;
    for (int64_t n = 0; pos + kRecordHeader <= fBytes.size() && n < kDefaultMaxRecords; ++n) {
        const uint64_t size = uint64_t(b.U32(pos)) * 2;
        const uint16_t function = b.U16(pos + 4);
        if (size < kRecordHeader || size > fBytes.size() - pos || function == kWmfEof) break;
        if (function == kSetWindowOrg && !haveOrg) {
            fWindowY = b.S16(pos + 6);
            fWindowX = b.S16(pos + 8);
            haveOrg = true;
        } else if (function == kSetWindowExt && !haveExt) {
            fWindowH = b.S16(pos + 6);
            fWindowW = b.S16(pos + 8);
            haveExt = true;
        }
        pos += size;
    }
    if (haveExt && fWindowW != 0 && fWindowH != 0) return;
    // No window: logical units are pixels, and the picture reaches as far as its records draw.
    fPlainWithoutExtent = true;
    fWindowX = 0;
    fWindowY = 0;
    fWindowW = 1;
    fWindowH = 1;
    TBoundsPainter bounds;
    Play(bounds, 1, 1);
    if (bounds.X1 < bounds.X0) {
        fWindowW = fWindowH = 0;
        return;
    }
    fWindowX = std::min(0.0, std::floor(bounds.X0));
    fWindowY = std::min(0.0, std::floor(bounds.Y0));
    fWindowW = std::ceil(bounds.X1) - fWindowX;
    fWindowH = std::ceil(bounds.Y1) - fWindowY;
}

void TMfPlayer::PlayWmf() {
    size_t pos = fMf.fRecordsStart;
    const size_t size = fBytes.Size();
    int64_t count = 0;
    while (pos + kRecordHeader <= size) {
        const uint64_t bytes = uint64_t(fBytes.U32(pos)) * 2;
        const uint16_t function = fBytes.U16(pos + 4);
        if (bytes < kRecordHeader || bytes > size - pos || ++count > fMaxRecords) {
            if (fStats) fStats->Truncated = true;
            return;
        }
        if (function == kWmfEof) return;
        const TIEByteView r = fBytes.Sub(pos, size_t(bytes));
        Note(function, WmfRecord(function, r));
        pos += size_t(bytes);
    }
}

void TMfPlayer::WmfCreate(TObject object) {
    size_t slot = fFirstUnused;
    if (!fFreed.empty() && fFreed.top() < fFirstUnused) {
        slot = fFreed.top();
        fFreed.pop();
    } else if (slot >= fObjects.size()) {
        // A table the header made too small grows as GDI's own would have held the object.
        if (fObjects.size() >= kMaxWmfObjects) return;
        fObjects.emplace_back();
    }
    if (slot == fFirstUnused) ++fFirstUnused;
    fObjects[slot] = std::move(object);
}

void TMfPlayer::WmfDelete(size_t slot) {
    if (slot >= fObjects.size() || fObjects[slot].Kind == TObject::okNone) return;
    fObjects[slot] = TObject();
    fFreed.push(slot);
}

// Rectangles of a WMF region object: scans of (top, bottom) with left/right pairs.
static std::vector<TMfPlayer::TRect> WmfRegion(const TIEByteView& r) {
    std::vector<TMfPlayer::TRect> rects;
    const size_t base = kRecordHeader;
    const uint16_t scans = r.U16(base + 10);
    size_t at = base + 22;
    for (uint16_t s = 0; s < scans && r.Has(at, 6); ++s) {
        const uint16_t n = r.U16(at);
        const double top = r.S16(at + 2), bottom = r.S16(at + 4);
        at += 6;
        for (uint16_t pair = 0; pair < n / 2; ++pair) {
            if (!r.Has(at, 4)) return rects;
            rects.push_back({double(r.S16(at)), top, double(r.S16(at + 2)), bottom});
            at += 4;
        }
        at += 2;
    }
    return rects;
}

bool TMfPlayer::WmfRecord(uint16_t function, const TIEByteView& r) {
    const size_t params = (r.Size() - kRecordHeader) / 2;
    auto rectAt = [&](size_t i) {   // bottom, right, top, left from word i
        return TRect{double(W(r, i + 3)), double(W(r, i + 2)), double(W(r, i + 1)), double(W(r, i))};
    };
    switch (function) {
    case 0x001E: SaveDC(); return true;
    case 0x0127: RestoreDC(W(r, 0)); return true;
    case 0x0102: fDC.BkOpaque = W(r, 0) == 2; return true;
    case 0x0103: SetMapMode(W(r, 0)); return true;
    case 0x0104: fDC.Rop2 = W(r, 0); return true;
    case 0x0106: fDC.Winding = W(r, 0) == 2; return true;
    case 0x012E: fDC.TextAlign = UW(r, 0); return true;
    case 0x0201: fDC.BkColor = r.U32(6) & 0xFFFFFF; return true;
    case 0x0209: fDC.TextColor = r.U32(6) & 0xFFFFFF; return true;
    case kSetWindowOrg: fDC.WinOrg = {double(W(r, 1)), double(W(r, 0))}; Changed(); return true;
    case kSetWindowExt:
        if (W(r, 0) != 0 && W(r, 1) != 0) fDC.WinExt = {double(W(r, 1)), double(W(r, 0))};
        Changed();
        return true;
    case 0x020F: fDC.WinOrg.X += W(r, 1); fDC.WinOrg.Y += W(r, 0); Changed(); return true;
    case 0x0410:   // ScaleWindowExt: yDenom, yNum, xDenom, xNum
        if (W(r, 0) != 0 && W(r, 2) != 0 && W(r, 1) != 0 && W(r, 3) != 0) {
            fDC.WinExt.X = fDC.WinExt.X * W(r, 3) / W(r, 2);
            fDC.WinExt.Y = fDC.WinExt.Y * W(r, 1) / W(r, 0);
            Changed();
        }
        return true;
    // The player owns the viewport of a WMF: it is the output.
    case 0x020D: case 0x020E: case 0x0211: case 0x0412: return true;
    case 0x0213: LineTo(W(r, 1), W(r, 0)); return true;
    case 0x0214: MoveTo(W(r, 1), W(r, 0)); return true;
    case 0x0324:
    case 0x0325: {
        const size_t n = UW(r, 0);
        if (!r.Has(8, n * 4)) return false;
        const TPointRun pts{r, 8, n, false};
        if (function == 0x0325) Polyline(pts, false);
        else Polygons(pts, nullptr);
        return true;
    }
    case 0x0538: {   // PolyPolygon: polygons, counts[], points[]
        const size_t polys = UW(r, 0);
        if (!r.Has(8, polys * 2)) return false;
        const TCountRun counts{r, 8, polys, false};
        const size_t at = 8 + polys * 2;
        size_t total = 0;
        for (size_t i = 0; i < polys; ++i) total += size_t(counts[i]);
        if (!r.Has(at, total * 4)) return false;
        Polygons(TPointRun{r, at, total, false}, &counts);
        return true;
    }
    case 0x041B: Rectangle(rectAt(0)); return true;
    case 0x0418: Ellipse(rectAt(0)); return true;
    case 0x061C: RoundRect(rectAt(2), W(r, 1), W(r, 0)); return true;
    case 0x0817: case 0x081A: case 0x0830: {
        const TMfPoint end{double(W(r, 1)), double(W(r, 0))}, start{double(W(r, 3)), double(W(r, 2))};
        Arc(rectAt(4), start, end, function == 0x0817 ? akArc : function == 0x081A ? akPie : akChord);
        return true;
    }
    case 0x041F: SetPixel(W(r, 3), W(r, 2), r.U32(6) & 0xFFFFFF); return true;
    case 0x0220: OffsetClip(W(r, 1), W(r, 0)); return true;   // OffsetClipRgn: y, x
    case 0x0415: ClipRect(rectAt(0), TMfClipOp::coDiff); return true;
    case 0x0416: ClipRect(rectAt(0), TMfClipOp::coAnd); return true;
    case 0x012C: {
        const size_t i = UW(r, 0);
        if (i < fObjects.size() && fObjects[i].Kind == TObject::okRegion) Select(fObjects[i]);
        else fPainter.ResetClip();
        return true;
    }
    case 0x012D: {
        const size_t i = UW(r, 0);
        if (i >= fObjects.size()) return false;
        Select(fObjects[i]);
        return true;
    }
    case 0x01F0: WmfDelete(UW(r, 0)); return true;
    case 0x02FA: {   // CreatePenIndirect: style, width (x, y), colour
        TObject o;
        o.Kind = TObject::okPen;
        o.Pen.Style = UW(r, 0);
        o.Pen.Width = std::fabs(double(W(r, 1)));
        o.Pen.Color = r.U32(12) & 0xFFFFFF;
        WmfCreate(std::move(o));
        return true;
    }
    case 0x02FC: {   // CreateBrushIndirect: style, colour, hatch
        TObject o;
        o.Kind = TObject::okBrush;
        o.Brush.Style = UW(r, 0);
        o.Brush.Color = r.U32(8) & 0xFFFFFF;
        o.Brush.Hatch = UW(r, 3);
        // A pattern brush cannot be made from this record: GDI draws it solid.
        if (o.Brush.Style != kBsNull && o.Brush.Style != kBsHatched) o.Brush.Style = kBsSolid;
        WmfCreate(std::move(o));
        return true;
    }
    case 0x02FB: {
        TObject o;
        o.Kind = TObject::okFont;
        TMfFont& f = o.Font;
        f.Height = W(r, 0);
        f.Width = W(r, 1);
        f.Escapement = W(r, 2) % kFullTurnTenths;
        f.Weight = std::clamp<int>(W(r, 4), 0, kMaxFontWeight);
        f.Italic = r.U8(16) != 0;
        f.Underline = r.U8(17) != 0;
        f.StrikeOut = r.U8(18) != 0;
        f.CharSet = r.U8(19);
        f.PitchAndFamily = r.U8(23);
        for (size_t i = 24; i < r.Size() && i < 24 + 32 && r.U8(i) != 0; ++i) {
            const char16_t c = MfCharToUnicode(r.U8(i), 0);
            if (c < 0x80) f.FaceName.push_back(char(c));
            else if (c < 0x800) {
                f.FaceName.push_back(char(0xC0 | (c >> 6)));
                f.FaceName.push_back(char(0x80 | (c & 0x3F)));
            } else {
                f.FaceName.push_back(char(0xE0 | (c >> 12)));
                f.FaceName.push_back(char(0x80 | ((c >> 6) & 0x3F)));
                f.FaceName.push_back(char(0x80 | (c & 0x3F)));
            }
        }
        WmfCreate(std::move(o));
        return true;
    }
    case 0x0142: {   // DIBCreatePatternBrush: style, colour usage, packed DIB
        TObject o;
        o.Kind = TObject::okBrush;
        auto image = std::make_shared<TMfImage>();
        const uint16_t style = UW(r, 0);
        const TIEByteView dib = r.Sub(10, r.Size() - std::min<size_t>(10, r.Size()));
        if (MfDecodePackedDib(dib, style == kBsPattern ? kMfDibRgbColors : UW(r, 1), *image) && TakePattern(*image)) {
            o.Brush.Style = kBsDibPattern;
            o.Brush.Pattern = image;
        } else {
            o.Brush.Color = 0x808080;
        }
        WmfCreate(std::move(o));
        return true;
    }
    case 0x01F9: {   // CreatePatternBrush: a device-dependent Bitmap16; one-bit patterns are read
        TObject o;
        o.Kind = TObject::okBrush;
        o.Brush.Color = 0x808080;
        const int w = W(r, 1), h = W(r, 2), rowBytes = W(r, 3), bits = r.U8(kRecordHeader + 9);
        const size_t at = kRecordHeader + 10 + 18;
        if (bits == 1 && w > 0 && h > 0 && w <= 64 && h <= 64 && rowBytes * 8 >= w &&
            r.Has(at, size_t(rowBytes) * size_t(h))) {
            auto image = std::make_shared<TMfImage>();
            image->Width = w;
            image->Height = h;
            image->Pixels.resize(size_t(w) * size_t(h));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    image->Pixels[size_t(y * w + x)] =
                        (r.U8(at + size_t(y * rowBytes + x / 8)) >> (7 - x % 8)) & 1 ? 0xFFFFFFFFu : 0xFF000000u;
            o.Brush.Style = kBsPattern;
            o.Brush.Pattern = image;
            o.Brush.Monochrome = true;
        }
        WmfCreate(std::move(o));
        return true;
    }
    case 0x00F7: { TObject o; o.Kind = TObject::okPalette; WmfCreate(std::move(o)); return true; }
    case 0x06FF: {
        TObject o;
        o.Kind = TObject::okRegion;
        o.Region = WmfRegion(r);
        WmfCreate(std::move(o));
        return true;
    }
    case 0x0228: {   // FillRegion: region, brush
        const size_t region = UW(r, 0), brush = UW(r, 1);
        if (region >= fObjects.size() || brush >= fObjects.size()) return false;
        if (fObjects[brush].Kind != TObject::okBrush) return false;
        FillRegion(fObjects[region].Region, fObjects[brush].Brush, true);
        return true;
    }
    case 0x012B: {
        const size_t region = UW(r, 0);
        if (region >= fObjects.size()) return false;
        FillRegion(fObjects[region].Region, fDC.Brush, true);
        return true;
    }
    case 0x0521: {   // TextOut: length, string (even length), y, x
        const size_t n = UW(r, 0);
        const size_t after = 8 + ((n + 1) & ~size_t(1));
        if (!r.Has(8, n) || !r.Has(after, 4)) return false;
        WmfText(r, 8, int(n), r.S16(after + 2), r.S16(after), 0, false, {}, 0);
        return true;
    }
    case 0x0A32: {   // ExtTextOut: y, x, count, options, [rectangle], string, [dx]
        const double y = W(r, 0), x = W(r, 1);
        const size_t n = UW(r, 2);
        const uint32_t options = UW(r, 3);
        size_t at = 14;
        TRect box;
        const bool hasRect = (options & (kEtoOpaque | kEtoClipped)) != 0;
        if (hasRect) {
            box = {double(r.S16(14)), double(r.S16(16)), double(r.S16(18)), double(r.S16(20))};
            at += 8;
        }
        if (!r.Has(at, n)) return false;
        const size_t dxAt = at + ((n + 1) & ~size_t(1));
        WmfText(r, at, int(n), x, y, options, hasRect, box, r.Has(dxAt, n * 2) ? dxAt : 0);
        return true;
    }
    case 0x061D: {   // PatBlt: rop, height, width, y, x
        const double h = W(r, 2), w = W(r, 3), y = W(r, 4), x = W(r, 5);
        PatBlt({x, y, x + w, y + h}, r.U32(6));
        return true;
    }
    case 0x0940: case 0x0B41: case 0x0F43: case 0x0D33: case 0x0922: case 0x0B23:
        WmfBitmap(r, function);
        return true;
    default:
        (void)params;
        return false;
    }
}

void TMfPlayer::WmfText(const TIEByteView& r, size_t at, int count, double x, double y, uint32_t options, bool hasRect,
                        TRect rect, size_t dxAt) {
    const uint8_t charset = MfTextCharset(fDC.Font.CharSet, fDC.Font.FaceName);
    const std::u16string text = Decode8(r.Data() + at, size_t(count), charset);
    std::vector<double> dx;
    if (dxAt)
        for (int i = 0; i < count; ++i) dx.push_back(r.S16(dxAt + 2 * size_t(i)));
    Text(x, y, text, dx, false, options, hasRect ? &rect : nullptr);
}

// The block transfers. A record that is only the raster operation and the rectangles has no
// source: its size in words is then the function's high byte plus three.
void TMfPlayer::WmfBitmap(const TIEByteView& r, uint16_t function) {
    const uint32_t rop = r.U32(6);
    const bool noSource = r.Size() / 2 == size_t(function >> 8) + 3u;
    TMfImage image;
    switch (function) {
    case 0x0940:    // DIBBitBlt: rop, ySrc, xSrc, height, width, yDest, xDest, DIB
    case 0x0922: {  // BitBlt (Bitmap16 source)
        if (noSource) {
            const double h = W(r, 5), w = W(r, 6), y = W(r, 7), x = W(r, 8);
            PatBlt({x, y, x + w, y + h}, rop);
            return;
        }
        const double sy = W(r, 2), sx = W(r, 3), h = W(r, 4), w = W(r, 5), y = W(r, 6), x = W(r, 7);
        if (function != 0x0940 || !MfDecodePackedDib(r.Sub(22, r.Size() - std::min<size_t>(22, r.Size())), 0, image))
            return;
        Bitmap(image, sx, sy, w, h, {x, y, x + w, y + h}, rop);
        return;
    }
    case 0x0B41:    // DIBStretchBlt: rop, srcH, srcW, ySrc, xSrc, destH, destW, yDest, xDest, DIB
    case 0x0B23: {
        if (noSource) {
            const double h = W(r, 7), w = W(r, 8), y = W(r, 9), x = W(r, 10);
            PatBlt({x, y, x + w, y + h}, rop);
            return;
        }
        const double sh = W(r, 2), sw = W(r, 3), sy = W(r, 4), sx = W(r, 5);
        const double h = W(r, 6), w = W(r, 7), y = W(r, 8), x = W(r, 9);
        if (function != 0x0B41 || !MfDecodePackedDib(r.Sub(26, r.Size() - std::min<size_t>(26, r.Size())), 0, image))
            return;
        Bitmap(image, sx, sy, sw, sh, {x, y, x + w, y + h}, rop);
        return;
    }
    case 0x0F43: {  // StretchDIBits: rop, usage, srcH, srcW, ySrc, xSrc, destH, destW, yDest, xDest, DIB
        const uint16_t usage = UW(r, 2);
        const double sh = W(r, 3), sw = W(r, 4), sy = W(r, 5), sx = W(r, 6);
        const double h = W(r, 7), w = W(r, 8), y = W(r, 9), x = W(r, 10);
        const TIEByteView dib = r.Sub(28, r.Size() - std::min<size_t>(28, r.Size()));
        if (!MfDecodePackedDib(dib, usage, image)) return;
        // The source origin of a bottom-up DIB is its lower-left corner.
        const double top = dib.S32(8) < 0 || dib.U32(0) == 12 ? sy : image.Height - sy - sh;
        Bitmap(image, sx, dib.S32(8) < 0 ? sy : top, sw, sh, {x, y, x + w, y + h}, rop);
        return;
    }
    case 0x0D33: {  // SetDIBitsToDevice: usage, scans, start, yDib, xDib, height, width, yDest, xDest, DIB
        const uint16_t usage = UW(r, 0);
        const double sy = W(r, 3), sx = W(r, 4), h = W(r, 5), w = W(r, 6), y = W(r, 7), x = W(r, 8);
        if (!MfDecodePackedDib(r.Sub(24, r.Size() - std::min<size_t>(24, r.Size())), usage, image)) return;
        Bitmap(image, sx, image.Height - sy - h, w, h, {x, y, x + w, y + h}, kMfSrcCopy);
        return;
    }
    default: return;
    }
}

} // namespace corvane
