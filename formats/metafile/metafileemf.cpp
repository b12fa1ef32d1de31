// EMF records (32-bit records, offsets from the record's start).
#include <algorithm>
#include <cmath>
#include <limits>

#include "formats/metafile/metafilecharsets.h"
#include "formats/metafile/metafiledib.h"
#include "formats/metafile/metafileplayer.h"

namespace corvane {

namespace {

constexpr uint32_t kEmrEof = 14;
constexpr uint32_t kStockObject = 0x80000000u;
constexpr uint32_t kEtoNoRect = 0x100, kEtoSmallChars = 0x200;
constexpr uint32_t kAcSrcAlpha = 1;

// A LOGFONT size whose magnitude an int holds: -2^31 has none.
int FontUnits(int32_t v) { return std::max(v, -std::numeric_limits<int32_t>::max()); }

TMfPlayer::TRect RectL(const TIEByteView& r, size_t at) {
    return {double(r.S32(at)), double(r.S32(at + 4)), double(r.S32(at + 8)), double(r.S32(at + 12))};
}

TMfMatrix XForm(const TIEByteView& r, size_t at) {
    TMfMatrix m{r.F32(at), r.F32(at + 4), r.F32(at + 8), r.F32(at + 12), r.F32(at + 16), r.F32(at + 20)};
    const double v[6] = {m.M11, m.M12, m.M21, m.M22, m.Dx, m.Dy};
    for (double x : v)
        if (!std::isfinite(x)) return TMfMatrix();
    return m;
}

// count points of 8 (POINTL) or 4 (POINTS) bytes at at; false when they do not fit.
bool ReadPoints(const TIEByteView& r, size_t at, uint64_t count, bool small, std::vector<TMfPoint>& pts) {
    const uint64_t bytes = count * (small ? 4 : 8);
    if (count > r.Size() || !r.Has(at, size_t(bytes))) return false;
    pts.resize(size_t(count));
    for (size_t i = 0; i < pts.size(); ++i) {
        pts[i] = small ? TMfPoint{double(r.S16(at + 4 * i)), double(r.S16(at + 4 * i + 2))}
                       : TMfPoint{double(r.S32(at + 8 * i)), double(r.S32(at + 8 * i + 4))};
    }
    return true;
}

std::string Utf8(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        if (c < 0x80) out.push_back(char(c));
        else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// The rectangles of RGNDATA (header of 32 bytes, then RECTLs); device units.
std::vector<TMfPlayer::TRect> RegionRects(const TIEByteView& r, size_t at, uint64_t bytes) {
    std::vector<TMfPlayer::TRect> rects;
    if (bytes < 32 || !r.Has(at, size_t(bytes))) return rects;
    const uint64_t n = std::min<uint64_t>(r.U32(at + 8), (bytes - 32) / 16);
    for (uint64_t i = 0; i < n; ++i) rects.push_back(RectL(r, at + 32 + size_t(i) * 16));
    return rects;
}

} // namespace

void TMfPlayer::PlayEmf() {
    size_t pos = fMf.fRecordsStart;
    const size_t size = fBytes.Size();
    int64_t count = 0;
    while (pos + 8 <= size) {
        const uint32_t type = fBytes.U32(pos), bytes = fBytes.U32(pos + 4);
        if (bytes < 8 || bytes > size - pos || ++count > fMaxRecords) {
            if (fStats) fStats->Truncated = true;
            return;
        }
        if (type == kEmrEof) return;
        const TIEByteView r = fBytes.Sub(pos, bytes);
        Note(type, EmfRecord(type, r));
        pos += bytes;
    }
}

void TMfPlayer::EmfPlaceObject(uint32_t index, TObject object) {
    // Index 0 is the metafile itself.
    if (index == 0 || index >= fObjects.size()) return;
    fObjects[index] = std::move(object);
}

void TMfPlayer::EmfSelect(uint32_t index) {
    if (index & kStockObject) {
        SelectStock(index);
        return;
    }
    if (index < fObjects.size()) Select(fObjects[index]);
}

bool TMfPlayer::EmfRecord(uint32_t type, const TIEByteView& r) {
    const auto u = [&](size_t at) { return r.U32(at); };
    const auto s = [&](size_t at) { return double(r.S32(at)); };
    switch (type) {
    case 2: case 3: case 4: case 5: case 6: case 7: case 8:
    case 85: case 86: case 87: case 88: case 89: case 90: case 91: case 56: case 92:
        EmfPoly(type, r);
        return true;
    case 9: if (s(8) != 0 && s(12) != 0) fDC.WinExt = {s(8), s(12)}; Changed(); return true;
    case 10: fDC.WinOrg = {s(8), s(12)}; Changed(); return true;
    case 11: if (s(8) != 0 && s(12) != 0) fDC.VpExt = {s(8), s(12)}; Changed(); return true;
    case 12: fDC.VpOrg = {s(8), s(12)}; Changed(); return true;
    case 15: SetPixel(s(8), s(12), u(16) & 0xFFFFFF); return true;
    case 17: SetMapMode(int(u(8))); return true;
    case 18: fDC.BkOpaque = u(8) == 2; return true;
    case 19: fDC.Winding = u(8) == 2; return true;
    case 20: fDC.Rop2 = int(u(8)); return true;
    case 22: fDC.TextAlign = u(8); return true;
    case 24: fDC.TextColor = u(8) & 0xFFFFFF; return true;
    case 25: fDC.BkColor = u(8) & 0xFFFFFF; return true;
    case 27: MoveTo(s(8), s(12)); return true;
    case 26: OffsetClip(s(8), s(12)); return true;
    case 29: ClipRect(RectL(r, 8), TMfClipOp::coDiff); return true;
    case 30: ClipRect(RectL(r, 8), TMfClipOp::coAnd); return true;
    case 31: case 32: {   // Scale viewport / window extents: xNum, xDenom, yNum, yDenom
        if (s(12) == 0 || s(20) == 0) return true;
        TMfPoint& ext = type == 31 ? fDC.VpExt : fDC.WinExt;
        const TMfPoint scaled{ext.X * s(8) / s(12), ext.Y * s(16) / s(20)};
        if (scaled.X != 0 && scaled.Y != 0) ext = scaled;
        Changed();
        return true;
    }
    case 33: SaveDC(); return true;
    case 34: RestoreDC(r.S32(8)); return true;
    case 35: SetWorld(XForm(r, 8)); return true;
    case 36: {
        const TMfMatrix m = XForm(r, 8);
        switch (u(32)) {
        case 1: SetWorld(TMfMatrix()); break;
        case 2: SetWorld(m.Then(fDC.World)); break;   // MWT_LEFTMULTIPLY
        case 3: SetWorld(fDC.World.Then(m)); break;   // MWT_RIGHTMULTIPLY
        case 4: SetWorld(m); break;
        default: return false;
        }
        return true;
    }
    case 37: EmfSelect(u(8)); return true;
    case 38: {   // CreatePen: index, style, width (x, y), colour
        TObject o;
        o.Kind = TObject::okPen;
        o.Pen.Style = int(u(12));
        o.Pen.Width = std::fabs(s(16));
        o.Pen.Color = u(24) & 0xFFFFFF;
        EmfPlaceObject(u(8), std::move(o));
        return true;
    }
    case 95: {   // ExtCreatePen: index, bitmap offsets, style, width, brush style, colour, hatch, dashes
        TObject o;
        o.Kind = TObject::okPen;
        const uint32_t style = u(28);
        o.Pen.Style = int(style & 0xFFFF);
        // A cosmetic pen is one pixel wide whatever its width says.
        o.Pen.Width = (style & kPsGeometric) ? double(u(32)) : 0;
        o.Pen.Color = u(40) & 0xFFFFFF;
        const uint32_t brushStyle = u(36);
        if (brushStyle == kBsNull) o.Pen.Style = (o.Pen.Style & ~kPsStyleMask) | kPsNull;
        // A geometric pen may draw with a hatch or a pattern of its own.
        if (brushStyle == kBsHatched) {
            auto brush = std::make_shared<TMfBrush>();
            brush->Style = kBsHatched;
            brush->Color = o.Pen.Color;
            brush->Hatch = int(u(44));
            o.Pen.Brush = brush;
        } else if (brushStyle == kBsPattern || brushStyle == kBsDibPattern || brushStyle == kBsDibPatternPt) {
            auto image = std::make_shared<TMfImage>();
            if (MfDecodeDib(r.Sub(u(12), u(16)), r.Sub(u(20), u(24)), u(44), *image) && TakePattern(*image)) {
                auto brush = std::make_shared<TMfBrush>();
                brush->Style = kBsDibPattern;
                brush->Pattern = image;
                o.Pen.Brush = brush;
            }
        }
        const uint64_t dashes = u(48);
        if ((style & kPsStyleMask) == kPsUserStyle && dashes <= 16 && r.Has(52, size_t(dashes) * 4))
            for (size_t i = 0; i < dashes; ++i) o.Pen.Dashes.push_back(r.U32(52 + 4 * i));
        EmfPlaceObject(u(8), std::move(o));
        return true;
    }
    case 39: {
        TObject o;
        o.Kind = TObject::okBrush;
        o.Brush.Style = int(u(12));
        o.Brush.Color = u(16) & 0xFFFFFF;
        o.Brush.Hatch = int(u(20));
        if (o.Brush.Style != kBsNull && o.Brush.Style != kBsHatched) o.Brush.Style = kBsSolid;
        EmfPlaceObject(u(8), std::move(o));
        return true;
    }
    case 93: case 94: {   // CreateMonoBrush, CreateDIBPatternBrushPt: index, usage, bitmap offsets
        TObject o;
        o.Kind = TObject::okBrush;
        auto image = std::make_shared<TMfImage>();
        const TIEByteView header = r.Sub(u(16), u(20)), bits = r.Sub(u(24), u(28));
        if (MfDecodeDib(header, bits, u(12), *image) && TakePattern(*image)) {
            o.Brush.Style = kBsDibPattern;
            o.Brush.Pattern = image;
            // A one-bit pattern of CreateMonoBrush takes the text and background colours.
            o.Brush.Monochrome = type == 93 && MfDibBitCount(header) == 1;
        } else {
            o.Brush.Color = 0x808080;
        }
        EmfPlaceObject(u(8), std::move(o));
        return true;
    }
    case 82: {   // ExtCreateFontIndirectW: index, LOGFONTW
        TObject o;
        o.Kind = TObject::okFont;
        TMfFont& f = o.Font;
        f.Height = FontUnits(r.S32(12));
        f.Width = FontUnits(r.S32(16));
        f.Escapement = r.S32(20) % kFullTurnTenths;
        f.Weight = std::clamp<int>(r.S32(28), 0, kMaxFontWeight);
        f.Italic = r.U8(32) != 0;
        f.Underline = r.U8(33) != 0;
        f.StrikeOut = r.U8(34) != 0;
        f.CharSet = r.U8(35);
        f.PitchAndFamily = r.U8(39);
        std::u16string face;
        for (size_t i = 0; i < 32 && r.Has(40 + 2 * i, 2) && r.U16(40 + 2 * i) != 0; ++i) face.push_back(r.U16(40 + 2 * i));
        f.FaceName = Utf8(face);
        EmfPlaceObject(u(8), std::move(o));
        return true;
    }
    case 49: { TObject o; o.Kind = TObject::okPalette; EmfPlaceObject(u(8), std::move(o)); return true; }
    case 40: if (u(8) < fObjects.size() && u(8) != 0) fObjects[u(8)] = TObject(); return true;
    case 41: AngleArc({s(8), s(12)}, double(u(16)), r.F32(20), r.F32(24)); return true;
    case 42: Ellipse(RectL(r, 8)); return true;
    case 43: Rectangle(RectL(r, 8)); return true;
    case 44: RoundRect(RectL(r, 8), s(24), s(28)); return true;
    case 45: case 46: case 47: case 55: {
        const TArcKind kind = type == 45 ? akArc : type == 46 ? akChord : type == 47 ? akPie : akArcTo;
        Arc(RectL(r, 8), {s(24), s(28)}, {s(32), s(36)}, kind);
        return true;
    }
    case 54: LineTo(s(8), s(12)); return true;
    case 57: fDC.ClockwiseArcs = u(8) == 2; return true;
    case 59: BeginPath(); return true;
    case 60: EndPath(); return true;
    case 61: if (fInPath) fPath.Close(); return true;
    case 62: DrawRecordedPath(true, false); return true;
    case 63: DrawRecordedPath(true, true); return true;
    case 64: DrawRecordedPath(false, true); return true;
    case 65: case 66: return true;   // flattening and widening change nothing drawn here
    case 67: {
        const uint32_t mode = u(8);
        if (mode < 1 || mode > 5) return false;
        ClipPath(TMfClipOp(mode));
        return true;
    }
    case 68: fInPath = false; fPath.Clear(); return true;
    // Comments, EMF+ records among them: the plain records after them draw the same picture.
    case 70: return true;
    case 71: {   // FillRgn: bounds, size, brush index, region
        const uint32_t brush = u(28);
        TMfBrush b;
        if (brush & kStockObject) {
            const TDC saved = fDC;
            SelectStock(brush);
            b = fDC.Brush;
            fDC = saved;
        } else if (brush < fObjects.size() && fObjects[brush].Kind == TObject::okBrush) {
            b = fObjects[brush].Brush;
        } else {
            return false;
        }
        FillRegion(RegionRects(r, 32, u(24)), b, false);
        return true;
    }
    case 74: FillRegion(RegionRects(r, 28, u(24)), fDC.Brush, false); return true;
    case 72: {   // FrameRgn: bounds, size, brush index, stroke width and height, region
        const uint32_t brush = u(28);
        if (brush >= fObjects.size() || fObjects[brush].Kind != TObject::okBrush) return false;
        const double w = std::fabs(s(32)), h = std::fabs(s(36));
        std::vector<TRect> strips;
        for (const TRect& q : RegionRects(r, 40, u(24))) {
            strips.push_back({q.L, q.T, q.R, q.T + h});
            strips.push_back({q.L, q.B - h, q.R, q.B});
            strips.push_back({q.L, q.T, q.L + w, q.B});
            strips.push_back({q.R - w, q.T, q.R, q.B});
        }
        FillRegion(strips, fObjects[brush].Brush, false);
        return true;
    }
    case 73: {   // InvertRgn: bounds, size, region
        TMfPath area;
        const TMfMatrix& m = DeviceToOutput();
        for (const TRect& q : RegionRects(r, 28, u(24))) {
            area.MoveTo(Clamp(m.Map({q.L, q.T})));
            area.LineTo(Clamp(m.Map({q.R, q.T})));
            area.LineTo(Clamp(m.Map({q.R, q.B})));
            area.LineTo(Clamp(m.Map({q.L, q.B})));
            area.Close();
        }
        fPainter.FillWithRop(area, kMfDstInvert, Style());
        return true;
    }
    case 75: {   // ExtSelectClipRgn: size, mode, region (device units)
        const uint32_t mode = u(12);
        if (mode < 1 || mode > 5) return false;
        ClipDeviceRects(RegionRects(r, 16, u(8)), TMfClipOp(mode));
        return true;
    }
    case 83: EmfText(r, false); return true;
    case 84: EmfText(r, true); return true;
    case 108: EmfSmallText(r); return true;
    case 76: case 77: case 80: case 81: case 114: case 116:
        EmfBitmap(type, r);
        return true;
    case 118: {   // GradientFill: bounds, vertices, meshes, mode, TRIVERTEX[], meshes
        const uint64_t nv = u(24), nm = u(28), mode = u(32);
        if (nv > r.Size() / 16 || !r.Has(36, size_t(nv) * 16)) return false;
        auto vertex = [&](uint64_t i, TMfPoint& p, double c[3]) {
            const size_t at = 36 + size_t(i) * 16;
            p = {s(at), s(at + 4)};
            for (int k = 0; k < 3; ++k) c[k] = r.U16(at + 8 + 2 * size_t(k)) / 256.0;
        };
        const size_t meshAt = 36 + size_t(nv) * 16;
        const size_t meshSize = mode == 2 ? 12 : 8;
        if (nm > r.Size() / meshSize || !r.Has(meshAt, size_t(nm) * meshSize)) return false;
        for (uint64_t m = 0; m < nm; ++m) {
            const size_t at = meshAt + size_t(m) * meshSize;
            if (mode == 2) {
                TMfPoint p[3];
                double c[3][3], avg[3] = {0, 0, 0};
                bool ok = true;
                for (int k = 0; k < 3; ++k) {
                    const uint32_t i = u(at + 4 * size_t(k));
                    if (i >= nv) { ok = false; break; }
                    vertex(i, p[k], c[k]);
                    for (int j = 0; j < 3; ++j) avg[j] += c[k][j] / 3;
                }
                if (!ok) continue;
                TMfPath tri;
                tri.MoveTo(Map(p[0].X, p[0].Y));
                tri.LineTo(Map(p[1].X, p[1].Y));
                tri.LineTo(Map(p[2].X, p[2].Y));
                tri.Close();
                TMfStyle st = Style();
                st.Brush = TMfBrush{};
                st.Brush.Color = uint32_t(avg[0]) | (uint32_t(avg[1]) << 8) | (uint32_t(avg[2]) << 16);
                fPainter.DrawPath(tri, st, true, false);
                continue;
            }
            const uint32_t i0 = u(at), i1 = u(at + 4);
            if (i0 >= nv || i1 >= nv) continue;
            TMfPoint a, b;
            double ca[3], cb[3];
            vertex(i0, a, ca);
            vertex(i1, b, cb);
            // Strips of one colour each stand in for the smooth ramp.
            constexpr int kStrips = 64;
            for (int k = 0; k < kStrips; ++k) {
                const double f0 = double(k) / kStrips, f1 = double(k + 1) / kStrips, fm = (f0 + f1) / 2;
                TRect strip = mode == 0 ? TRect{a.X + (b.X - a.X) * f0, a.Y, a.X + (b.X - a.X) * f1, b.Y}
                                        : TRect{a.X, a.Y + (b.Y - a.Y) * f0, b.X, a.Y + (b.Y - a.Y) * f1};
                uint32_t color = 0;
                for (int j = 0; j < 3; ++j)
                    color |= uint32_t(std::clamp(ca[j] + (cb[j] - ca[j]) * fm, 0.0, 255.0)) << (8 * j);
                TMfPath area = RectPath(strip);
                TMfStyle st = Style();
                st.Brush = TMfBrush{};
                st.Brush.Color = color;
                fPainter.DrawPath(area, st, true, false);
            }
        }
        return true;
    }
    // State that changes nothing this player draws.
    case 13: case 16: case 21: case 23: case 28: case 48: case 50: case 51: case 52: case 58: case 98:
    case 115:
        return true;
    default: return false;
    }
}

void TMfPlayer::EmfPoly(uint32_t type, const TIEByteView& r) {
    const bool small = type >= 85;
    const size_t pointSize = small ? 4 : 8;
    if (type == 7 || type == 8 || type == 90 || type == 91) {   // bounds, polygons, points, counts[], points[]
        const uint64_t polys = r.U32(24), total = r.U32(28);
        if (polys > r.Size() / 4 || !r.Has(32, size_t(polys) * 4)) return;
        const size_t at = 32 + size_t(polys) * 4;
        if (total > r.Size() / pointSize || !r.Has(at, size_t(total) * pointSize)) return;
        const TPointRun pts{r, at, size_t(total), !small};
        const TCountRun counts{r, 32, size_t(polys), true};
        uint64_t used = 0;
        for (size_t i = 0; i < counts.Count; ++i) {
            if (counts[i] > total - used) return;
            used += counts[i];
        }
        if (type == 8 || type == 91) {
            Polygons(pts, &counts);
            return;
        }
        used = 0;
        for (size_t i = 0; i < counts.Count; ++i) {
            Polyline(pts.Part(size_t(used), size_t(counts[i])), false);
            used += counts[i];
        }
        return;
    }
    const uint64_t count = r.U32(24);
    if (count > r.Size() / pointSize || !r.Has(28, size_t(count) * pointSize)) return;
    const TPointRun run{r, 28, size_t(count), !small};
    switch (type) {
    case 3: case 86: Polygons(run, nullptr); return;
    case 4: case 87: Polyline(run, false); return;
    case 6: case 89: Polyline(run, true); return;
    default: break;
    }
    std::vector<TMfPoint> pts;
    if (!ReadPoints(r, 28, count, small, pts)) return;
    switch (type) {
    case 2: case 85: PolyBezier(pts, false); break;
    case 5: case 88: PolyBezier(pts, true); break;
    case 56: case 92: {
        const size_t kinds = 28 + pts.size() * pointSize;
        if (!r.Has(kinds, pts.size())) return;
        PolyDraw(pts, std::vector<uint8_t>(r.Data() + kinds, r.Data() + kinds + pts.size()));
        break;
    }
    default: break;
    }
}

// ExtTextOutA/W: bounds, graphics mode, scales, then EMRTEXT: reference, count, string offset,
// options, rectangle, advances offset.
void TMfPlayer::EmfText(const TIEByteView& r, bool wide) {
    const double x = r.S32(36), y = r.S32(40);
    const uint64_t n = r.U32(44);
    const uint32_t offString = r.U32(48), options = r.U32(52), offDx = r.U32(72);
    const TRect box = RectL(r, 56);
    const bool hasRect = !(options & kEtoNoRect) && (options & (kEtoOpaque | kEtoClipped));
    if (n > r.Size()) return;
    std::u16string text;
    if (!r.Has(offString, size_t(n) * (wide ? 2 : 1))) return;
    if (wide) {
        for (size_t i = 0; i < n; ++i) text.push_back(r.U16(offString + 2 * i));
    } else {
        text = Decode8(r.Data() + offString, size_t(n), MfTextCharset(fDC.Font.CharSet, fDC.Font.FaceName));
    }
    // Glyph indices name glyphs of the writer's font, which is not here.
    if (options & kEtoGlyphIndex) text.clear();
    const bool pdy = (options & kEtoPdy) != 0;
    std::vector<double> dx;
    const uint64_t dxCount = n * (pdy ? 2 : 1);
    if (offDx != 0 && r.Has(offDx, size_t(dxCount) * 4))
        for (size_t i = 0; i < dxCount; ++i) dx.push_back(r.S32(offDx + 4 * i));
    Text(x, y, text, dx, pdy, options, hasRect ? &box : nullptr);
}

// SmallTextOut: x, y, count, options, graphics mode, scales, [clip rectangle], characters.
void TMfPlayer::EmfSmallText(const TIEByteView& r) {
    const double x = r.S32(8), y = r.S32(12);
    const uint64_t n = r.U32(16);
    const uint32_t options = r.U32(20);
    size_t at = 36;
    TRect box;
    const bool hasRect = !(options & kEtoNoRect);
    if (hasRect) {
        box = RectL(r, 36);
        at += 16;
    }
    const bool small = (options & kEtoSmallChars) != 0;
    if (n > r.Size() || !r.Has(at, size_t(n) * (small ? 1 : 2))) return;
    std::u16string text;
    if (small) text = Decode8(r.Data() + at, size_t(n), MfTextCharset(fDC.Font.CharSet, fDC.Font.FaceName));
    else for (size_t i = 0; i < n; ++i) text.push_back(r.U16(at + 2 * i));
    if (options & kEtoGlyphIndex) text.clear();
    Text(x, y, text, {}, false, options, hasRect && (options & (kEtoOpaque | kEtoClipped)) ? &box : nullptr);
}

void TMfPlayer::EmfBitmap(uint32_t type, const TIEByteView& r) {
    TMfImage image;
    const auto s = [&](size_t at) { return double(r.S32(at)); };
    if (type == 81 || type == 80) {   // StretchDIBits / SetDIBitsToDevice
        const double xd = s(24), yd = s(28), xs = s(32), ys = s(36), ws = s(40), hs = s(44);
        const TIEByteView header = r.Sub(r.U32(48), r.U32(52)), bits = r.Sub(r.U32(56), r.U32(60));
        const uint32_t usage = r.U32(64);
        const uint32_t rop = type == 81 ? r.U32(68) : kMfSrcCopy;
        const double wd = type == 81 ? s(72) : ws, hd = type == 81 ? s(76) : hs;
        if (!MfDecodeDib(header, bits, usage, image)) return;
        // The source origin of a bottom-up DIB is its lower-left corner.
        const bool topDown = header.U32(0) >= 40 && header.S32(8) < 0;
        Bitmap(image, xs, topDown ? ys : image.Height - ys - hs, ws, hs, {xd, yd, xd + wd, yd + hd}, rop);
        return;
    }
    // BitBlt, StretchBlt, AlphaBlend, TransparentBlt: bounds, destination, rop, source origin,
    // source transform, background, usage, bitmap offsets, [source size]
    const double xd = s(24), yd = s(28), wd = s(32), hd = s(36);
    uint32_t rop = r.U32(40);
    const double xs = s(44), ys = s(48);
    const uint32_t usage = r.U32(80), offBmi = r.U32(84), cbBmi = r.U32(88), offBits = r.U32(92), cbBits = r.U32(96);
    const TRect dest{xd, yd, xd + wd, yd + hd};
    if (cbBmi == 0) {
        if (type == 76 || type == 77) PatBlt(dest, rop);
        return;
    }
    if (!MfDecodeDib(r.Sub(offBmi, cbBmi), r.Sub(offBits, cbBits), usage, image)) return;
    const double ws = type == 76 ? wd : s(100), hs = type == 76 ? hd : s(104);
    if (type == 114) {
        // BLENDFUNCTION: operation, flags, constant alpha, alpha format.
        const uint32_t constant = (rop >> 16) & 0xFF;
        if (((rop >> 24) & kAcSrcAlpha) && MfDibBitCount(r.Sub(offBmi, cbBmi)) == 32) image.HasAlpha = true;
        rop = kMfAlphaBlendFlag | constant;
    } else if (type == 116) {
        // The colour that stays transparent, as a COLORREF.
        const uint32_t key = rop & 0xFFFFFF;
        const uint32_t argbKey = 0xFF000000u | ((key & 0xFF) << 16) | (key & 0xFF00) | ((key >> 16) & 0xFF);
        for (uint32_t& p : image.Pixels) p = (p | 0xFF000000u) == argbKey ? 0 : (p | 0xFF000000u);
        image.HasAlpha = true;
        rop = kMfAlphaBlendFlag | 0xFF;
    }
    Bitmap(image, xs, ys, ws, hs, dest, rop);
}

} // namespace corvane
