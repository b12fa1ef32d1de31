// EMF records (32-bit records, offsets from the record's start).
#include <algorithm>
#include <cmath>
#include <limits>

#include "formats/metafile/metafilecharsets.h"
#include "formats/metafile/metafiledib.h"
#include "formats/metafile/metafileplayer.h"
#include "formats/metafile/metafilerecords.h"

namespace corvane {

namespace {

// The top bit of an object handle marks a stock object; without it the handle is an index into
// fObjects.
constexpr uint32_t kStockObject = 0x80000000u;
constexpr uint32_t kEtoNoRect = 0x100, kEtoSmallChars = 0x200;
constexpr uint32_t kAcSrcAlpha = 1;
enum : uint32_t { kMwtIdentity = 1, kMwtLeftMultiply = 2, kMwtRightMultiply = 3, kMwtSet = 4 };
enum : uint32_t { kGradientFillRectH = 0, kGradientFillTriangle = 2 };

// A LOGFONT size whose magnitude an int holds: -2^31 has none.
int FontUnits(int32_t v) { return std::max(v, -std::numeric_limits<int32_t>::max()); }

// A double holds every 32-bit integer exactly, so handlers can add, subtract and negate record
// fields without integer overflow.
double S(const TIEByteView& r, size_t at) { return double(r.S32(at)); }

// The corners are taken in stored order, so left may exceed right; nothing is sorted here.
TMfPlayer::TRect RectL(const TIEByteView& r, size_t at) {
    return {double(r.S32(at)), double(r.S32(at + 4)), double(r.S32(at + 8)), double(r.S32(at + 12))};
}

TMfMatrix XForm(const TIEByteView& r, size_t at) {
    TMfMatrix m{r.F32(at), r.F32(at + 4), r.F32(at + 8), r.F32(at + 12), r.F32(at + 16), r.F32(at + 20)};
    const double v[6] = {m.M11, m.M12, m.M21, m.M22, m.Dx, m.Dy};
    // One NaN or infinity would spread to every point mapped afterwards, so such a matrix is
    // replaced by the identity.
    for (double x : v)
        if (!std::isfinite(x)) return TMfMatrix();
    return m;
}

// count points of 8 (POINTL) or 4 (POINTS) bytes at at; false when they do not fit.
bool ReadPoints(const TIEByteView& r, size_t at, uint64_t count, bool small, std::vector<TMfPoint>& pts) {
    const uint64_t bytes = count * (small ? 4 : 8);
    // The claimed count is checked against the record before the resize, so a huge count in a
    // short record allocates nothing.
    if (count > r.Size() || !r.Has(at, size_t(bytes))) return false;
    pts.resize(size_t(count));
    for (size_t i = 0; i < pts.size(); ++i) {
        pts[i] = small ? TMfPoint{double(r.S16(at + 4 * i)), double(r.S16(at + 4 * i + 2))}
                       : TMfPoint{double(r.S32(at + 8 * i)), double(r.S32(at + 8 * i + 4))};
    }
    return true;
}

// The rectangles of RGNDATA (header of 32 bytes, then RECTLs); device units.
std::vector<TMfPlayer::TRect> RegionRects(const TIEByteView& r, size_t at, uint64_t bytes) {
    std::vector<TMfPlayer::TRect> rects;
    if (bytes < 32 || !r.Has(at, size_t(bytes))) return rects;
    // The stored count is limited to what the data can hold: 64 bytes leave room for (64 - 32) /
    // 16 = 2 rectangles, whatever the header claims.
    const uint64_t n = std::min<uint64_t>(r.U32(at + 8), (bytes - 32) / 16);
    for (uint64_t i = 0; i < n; ++i) rects.push_back(RectL(r, at + 32 + size_t(i) * 16));
    return rects;
}

// A TRIVERTEX of GradientFill: a point and 16-bit red, green and blue.
struct TVertex {
    TMfPoint P;
    double C[3];
};
constexpr size_t kVerticesAt = 36, kVertexSize = 16;

// The caller must have checked i against the vertex count. Dividing the 16-bit channels by 256
// puts them on a scale from 0 to just under 256, so 0xFF00 becomes 255.
TVertex Vertex(const TIEByteView& r, uint64_t i) {
    const size_t at = kVerticesAt + size_t(i) * kVertexSize;
    TVertex v{{S(r, at), S(r, at + 4)}, {}};
    for (int k = 0; k < 3; ++k) v.C[k] = r.U16(at + 8 + 2 * size_t(k)) / 256.0;
    return v;
}

} // namespace

// Walks the records from the first one after the headers until EMR_EOF, fewer than 8 bytes remain
// or a check fails. Each record goes to EmfRecord, and its verdict goes to Note together with the
// type.
void TMfPlayer::PlayEmf() {
    size_t pos = fMf.fRecordsStart;
    const size_t size = fBytes.Size();
    int64_t count = 0;
    while (pos + 8 <= size) {
        const uint32_t type = fBytes.U32(pos), bytes = fBytes.U32(pos + 4);
        // A length below 8 could not cover the record's own type and size, and 0 would keep the
        // walk in place. The subtraction cannot wrap, because the loop condition holds pos + 8
        // within size. The counter rises only for records whose length passed.
        if (bytes < 8 || bytes > size - pos || ++count > fMaxRecords) {
            if (fStats) fStats->Truncated = true;
            return;
        }
        if (type == EMR_EOF) return;
        // Handlers get a view of this record alone, so the offsets they use count from its type
        // field.
        const TIEByteView r = fBytes.Sub(pos, bytes);
        Note(type, EmfRecord(type, r));
        pos += bytes;
    }
}

bool TMfPlayer::EmfRecord(uint32_t type, const TIEByteView& r) {
    // The handler of each record type by its number in kPlays: a table of member pointers per
    // record would be relocated at every start of the position-independent program.
    enum TPlay : uint8_t {
        plPoly,
        plMapping,
        plNoDrawing,
        plShape,
        plState,
        plClip,
        plTransform,
        plObject,
        plPathRecord,
        plFillRgn,
        plFrameRgn,
        plInvertRgn,
        plBlt,
        plDibBits,
        plCreateFont,
        plText,
        plCreatePatternBrush,
        plExtCreatePen,
        plSmallText,
        plGradientFill,
        plCount
    };
    // The order must match TPlay entry for entry. The assertion below compares only the number of
    // entries, so two swapped handlers would still compile and play each other's records.
    static constexpr bool (TMfPlayer::*kPlays[])(uint32_t type, const TIEByteView& r) = {
        &TMfPlayer::EmfPoly,
        &TMfPlayer::EmfMapping,
        &TMfPlayer::EmfNoDrawing,
        &TMfPlayer::EmfShape,
        &TMfPlayer::EmfState,
        &TMfPlayer::EmfClip,
        &TMfPlayer::EmfTransform,
        &TMfPlayer::EmfObject,
        &TMfPlayer::EmfPathRecord,
        &TMfPlayer::EmfFillRgn,
        &TMfPlayer::EmfFrameRgn,
        &TMfPlayer::EmfInvertRgn,
        &TMfPlayer::EmfBlt,
        &TMfPlayer::EmfDibBits,
        &TMfPlayer::EmfCreateFont,
        &TMfPlayer::EmfText,
        &TMfPlayer::EmfCreatePatternBrush,
        &TMfPlayer::EmfExtCreatePen,
        &TMfPlayer::EmfSmallText,
        &TMfPlayer::EmfGradientFill,
    };
    static_assert(std::size(kPlays) == plCount);
    struct TEntry {
        uint32_t Type;
        TPlay Play;
    };
    // A new record type needs a row here and a case in its handler. In handlers such as EmfState
    // or EmfShape, a type without a case falls to the default and is reported as not handled.
    static constexpr TEntry kRecords[] = {
        {EMR_POLYBEZIER, plPoly},
        {EMR_POLYGON, plPoly},
        {EMR_POLYLINE, plPoly},
        {EMR_POLYBEZIERTO, plPoly},
        {EMR_POLYLINETO, plPoly},
        {EMR_POLYPOLYLINE, plPoly},
        {EMR_POLYPOLYGON, plPoly},
        {EMR_SETWINDOWEXTEX, plMapping},
        {EMR_SETWINDOWORGEX, plMapping},
        {EMR_SETVIEWPORTEXTEX, plMapping},
        {EMR_SETVIEWPORTORGEX, plMapping},
        {EMR_SETBRUSHORGEX, plNoDrawing},
        {EMR_SETPIXELV, plShape},
        {EMR_SETMAPPERFLAGS, plNoDrawing},
        {EMR_SETMAPMODE, plMapping},
        {EMR_SETBKMODE, plState},
        {EMR_SETPOLYFILLMODE, plState},
        {EMR_SETROP2, plState},
        {EMR_SETSTRETCHBLTMODE, plNoDrawing},
        {EMR_SETTEXTALIGN, plState},
        {EMR_SETCOLORADJUSTMENT, plNoDrawing},
        {EMR_SETTEXTCOLOR, plState},
        {EMR_SETBKCOLOR, plState},
        {EMR_OFFSETCLIPRGN, plClip},
        {EMR_MOVETOEX, plShape},
        {EMR_SETMETARGN, plNoDrawing},
        {EMR_EXCLUDECLIPRECT, plClip},
        {EMR_INTERSECTCLIPRECT, plClip},
        {EMR_SCALEVIEWPORTEXTEX, plMapping},
        {EMR_SCALEWINDOWEXTEX, plMapping},
        {EMR_SAVEDC, plTransform},
        {EMR_RESTOREDC, plTransform},
        {EMR_SETWORLDTRANSFORM, plTransform},
        {EMR_MODIFYWORLDTRANSFORM, plTransform},
        {EMR_SELECTOBJECT, plObject},
        {EMR_CREATEPEN, plObject},
        {EMR_CREATEBRUSHINDIRECT, plObject},
        {EMR_DELETEOBJECT, plObject},
        {EMR_ANGLEARC, plShape},
        {EMR_ELLIPSE, plShape},
        {EMR_RECTANGLE, plShape},
        {EMR_ROUNDRECT, plShape},
        {EMR_ARC, plShape},
        {EMR_CHORD, plShape},
        {EMR_PIE, plShape},
        {EMR_SELECTPALETTE, plNoDrawing},
        {EMR_CREATEPALETTE, plObject},
        {EMR_SETPALETTEENTRIES, plNoDrawing},
        {EMR_RESIZEPALETTE, plNoDrawing},
        {EMR_REALIZEPALETTE, plNoDrawing},
        {EMR_LINETO, plShape},
        {EMR_ARCTO, plShape},
        {EMR_POLYDRAW, plPoly},
        {EMR_SETARCDIRECTION, plState},
        {EMR_SETMITERLIMIT, plNoDrawing},
        {EMR_BEGINPATH, plPathRecord},
        {EMR_ENDPATH, plPathRecord},
        {EMR_CLOSEFIGURE, plPathRecord},
        {EMR_FILLPATH, plPathRecord},
        {EMR_STROKEANDFILLPATH, plPathRecord},
        {EMR_STROKEPATH, plPathRecord},
        // Flattening and widening change nothing drawn here.
        {EMR_FLATTENPATH, plNoDrawing},
        {EMR_WIDENPATH, plNoDrawing},
        {EMR_SELECTCLIPPATH, plClip},
        {EMR_ABORTPATH, plPathRecord},
        // Comments, EMF+ records among them: the plain records after them draw the same picture.
        {EMR_COMMENT, plNoDrawing},
        {EMR_FILLRGN, plFillRgn},
        {EMR_FRAMERGN, plFrameRgn},
        {EMR_INVERTRGN, plInvertRgn},
        {EMR_PAINTRGN, plFillRgn},
        {EMR_EXTSELECTCLIPRGN, plClip},
        {EMR_BITBLT, plBlt},
        {EMR_STRETCHBLT, plBlt},
        {EMR_SETDIBITSTODEVICE, plDibBits},
        {EMR_STRETCHDIBITS, plDibBits},
        {EMR_EXTCREATEFONTINDIRECTW, plCreateFont},
        {EMR_EXTTEXTOUTA, plText},
        {EMR_EXTTEXTOUTW, plText},
        {EMR_POLYBEZIER16, plPoly},
        {EMR_POLYGON16, plPoly},
        {EMR_POLYLINE16, plPoly},
        {EMR_POLYBEZIERTO16, plPoly},
        {EMR_POLYLINETO16, plPoly},
        {EMR_POLYPOLYLINE16, plPoly},
        {EMR_POLYPOLYGON16, plPoly},
        {EMR_POLYDRAW16, plPoly},
        {EMR_CREATEMONOBRUSH, plCreatePatternBrush},
        {EMR_CREATEDIBPATTERNBRUSHPT, plCreatePatternBrush},
        {EMR_EXTCREATEPEN, plExtCreatePen},
        {EMR_SETICMMODE, plNoDrawing},
        {EMR_SMALLTEXTOUT, plSmallText},
        {EMR_ALPHABLEND, plBlt},
        {EMR_SETLAYOUT, plNoDrawing},
        {EMR_TRANSPARENTBLT, plBlt},
        {EMR_GRADIENTFILL, plGradientFill},
    };
    // Both the check and the index are built at compile time for 128 slots, so a row that breaks
    // the condition stops the build instead of misrouting records during playback.
    static_assert(MfRecordSlotsDistinct<128>(kRecords));
    static constexpr auto kIndex = MfIndexRecords<128>(kRecords);
    const TEntry* entry = MfFindRecord(kRecords, kIndex, type);
    // A type without a row yields false, which PlayEmf passes on to Note; the walk itself goes on
    // with the next record.
    return entry && (this->*kPlays[entry->Play])(type, r);
}

// State that changes nothing this player draws.
bool TMfPlayer::EmfNoDrawing(uint32_t, const TIEByteView&) { return true; }

// Origins and extents are written straight into fDC and followed by Changed(). A new case that
// writes them has to break out of the switch to get there, not return.
bool TMfPlayer::EmfMapping(uint32_t type, const TIEByteView& r) {
    const double x = S(r, 8), y = S(r, 12);
    switch (type) {
    case EMR_SETWINDOWEXTEX:
        // An extent of 0 on either axis leaves the mapping without a usable scale, so the earlier
        // pair stays as a whole.
        if (x != 0 && y != 0) fDC.WinExt = {x, y};
        break;
    case EMR_SETWINDOWORGEX: fDC.WinOrg = {x, y}; break;
    case EMR_SETVIEWPORTEXTEX:
        if (x != 0 && y != 0) fDC.VpExt = {x, y};
        break;
    case EMR_SETVIEWPORTORGEX: fDC.VpOrg = {x, y}; break;
    case EMR_SETMAPMODE: SetMapMode(int(r.U32(8))); return true;
    case EMR_SCALEVIEWPORTEXTEX:
    case EMR_SCALEWINDOWEXTEX: { // xNum, xDenom, yNum, yDenom
        // A zero denominator makes the record a no-op that still counts as handled.
        if (S(r, 12) == 0 || S(r, 20) == 0) return true;
        TMfPoint& ext = type == EMR_SCALEVIEWPORTEXTEX ? fDC.VpExt : fDC.WinExt;
        // An extent of 1000 scaled by 3 over 2 becomes 1500. The result stays a double, so
        // repeated scaling does not round to whole units.
        const TMfPoint scaled{ext.X * S(r, 8) / S(r, 12), ext.Y * S(r, 16) / S(r, 20)};
        // A zero numerator would produce a zero extent; the old one is kept, as with the records
        // that set extents directly.
        if (scaled.X != 0 && scaled.Y != 0) ext = scaled;
        break;
    }
    default: return false;
    }
    Changed();
    return true;
}

bool TMfPlayer::EmfTransform(uint32_t type, const TIEByteView& r) {
    switch (type) {
    case EMR_SAVEDC: SaveDC(); return true;
    // The value is signed: a negative number counts back from the latest save, so -1 restores the
    // most recent one.
    case EMR_RESTOREDC: RestoreDC(r.S32(8)); return true;
    case EMR_SETWORLDTRANSFORM: SetWorld(XForm(r, 8)); return true;
    case EMR_MODIFYWORLDTRANSFORM: {
        const TMfMatrix m = XForm(r, 8);
        // The matrix takes six floats, bytes 8 to 31, and the mode follows at 32.
        switch (r.U32(32)) {
        case kMwtIdentity: SetWorld(TMfMatrix()); return true;
        // Order decides the result. With a world that scales by 2 and a record that shifts by 10,
        // left multiplication shifts first and takes 1 to 22; right multiplication scales first
        // and takes 1 to 12.
        case kMwtLeftMultiply: SetWorld(m.Then(fDC.World)); return true;
        case kMwtRightMultiply: SetWorld(fDC.World.Then(m)); return true;
        case kMwtSet: SetWorld(m); return true;
        default: return false;
        }
    }
    default: return false;
    }
}

// These records carry a single 32-bit value at offset 8. For the two-way settings, 2 selects
// opaque background, winding fill or clockwise arcs, and any other value selects the opposite.
// Colours lose their top byte, which holds no colour channel.
bool TMfPlayer::EmfState(uint32_t type, const TIEByteView& r) {
    const uint32_t v = r.U32(8);
    switch (type) {
    case EMR_SETBKMODE: fDC.BkOpaque = v == 2; return true;
    case EMR_SETPOLYFILLMODE: fDC.Winding = v == 2; return true;
    case EMR_SETROP2: fDC.Rop2 = int(v); return true;
    case EMR_SETTEXTALIGN: fDC.TextAlign = v; return true;
    case EMR_SETTEXTCOLOR: fDC.TextColor = v & 0xFFFFFF; return true;
    case EMR_SETBKCOLOR: fDC.BkColor = v & 0xFFFFFF; return true;
    case EMR_SETARCDIRECTION: fDC.ClockwiseArcs = v == 2; return true;
    default: return false;
    }
}

void TMfPlayer::EmfPlaceObject(uint32_t index, TObject object) {
    // Index 0 is the metafile itself.
    if (index == 0 || index >= fObjects.size()) return;
    fObjects[index] = std::move(object);
}

void TMfPlayer::EmfSelect(uint32_t index) {
    if (index & kStockObject) {
        // The handle goes on with its top bit still set, so SelectStock receives the value exactly
        // as the record holds it.
        SelectStock(index);
        return;
    }
    // A handle past the end of the table leaves the current selection as it is.
    if (index < fObjects.size()) Select(fObjects[index]);
}

bool TMfPlayer::EmfObject(uint32_t type, const TIEByteView& r) {
    const uint32_t index = r.U32(8);
    TObject o;
    switch (type) {
    case EMR_SELECTOBJECT: EmfSelect(index); return true;
    case EMR_DELETEOBJECT:
        // Deleting empties the slot but keeps the table's size, so the other indices stay valid
        // and this one can be filled again.
        if (index < fObjects.size() && index != 0) fObjects[index] = TObject();
        return true;
    // The palette's entries are not read. The slot only records its kind, so an older object at
    // that index cannot be selected by mistake.
    case EMR_CREATEPALETTE: o.Kind = TObject::okPalette; break;
    case EMR_CREATEPEN: // index, style, width (x, y), colour
        o.Kind = TObject::okPen;
        o.Pen.Style = int(r.U32(12));
        // Only the horizontal part of the width is used; the vertical part at offset 20 is passed
        // over. The sign is dropped.
        o.Pen.Width = std::fabs(S(r, 16));
        o.Pen.Color = r.U32(24) & 0xFFFFFF;
        break;
    case EMR_CREATEBRUSHINDIRECT: // index, style, colour, hatch
        o.Kind = TObject::okBrush;
        o.Brush.Style = int(r.U32(12));
        o.Brush.Color = r.U32(16) & 0xFFFFFF;
        o.Brush.Hatch = int(r.U32(20));
        // This record has no bitmap to offer, so a style other than null or hatched is drawn as a
        // solid brush in the record's colour.
        if (o.Brush.Style != kBsNull && o.Brush.Style != kBsHatched) o.Brush.Style = kBsSolid;
        break;
    default: return false;
    }
    EmfPlaceObject(index, std::move(o));
    return true;
}

// ExtCreatePen: index, bitmap offsets, style, width, brush style, colour, hatch, dashes
bool TMfPlayer::EmfExtCreatePen(uint32_t, const TIEByteView& r) {
    const auto u = [&](size_t at) { return r.U32(at); };
    TObject o;
    o.Kind = TObject::okPen;
    const uint32_t style = u(28);
    // Line style, caps and joins sit in the low 16 bits. The geometric flag lies above them, so
    // the width below has to test style and not the shortened Pen.Style.
    o.Pen.Style = int(style & 0xFFFF);
    // A cosmetic pen is one pixel wide whatever its width says.
    o.Pen.Width = (style & kPsGeometric) ? double(u(32)) : 0;
    o.Pen.Color = u(40) & 0xFFFFFF;
    const uint32_t brushStyle = u(36);
    // Only the line-style bits change to null; the cap and join bits stay.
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
        // The field at 44, read as the hatch above, here says how the bitmap's colour table is
        // meant. When the bitmap cannot be used, the pen keeps no brush and draws in its plain
        // colour.
        if (MfDecodeDib(r.Sub(u(12), u(16)), r.Sub(u(20), u(24)), u(44), *image) && TakePattern(*image)) {
            auto brush = std::make_shared<TMfBrush>();
            brush->Style = kBsDibPattern;
            brush->Pattern = image;
            o.Pen.Brush = brush;
        }
    }
    // At most 16 dash lengths are taken. With more, or with lengths that do not fit the record,
    // the list stays empty while the pen keeps its user style.
    const uint64_t dashes = u(48);
    if ((style & kPsStyleMask) == kPsUserStyle && dashes <= 16 && r.Has(52, size_t(dashes) * 4))
        for (size_t i = 0; i < dashes; ++i) o.Pen.Dashes.push_back(r.U32(52 + 4 * i));
    EmfPlaceObject(u(8), std::move(o));
    return true;
}

// CreateMonoBrush, CreateDIBPatternBrushPt: index, usage, bitmap offsets
bool TMfPlayer::EmfCreatePatternBrush(uint32_t type, const TIEByteView& r) {
    TObject o;
    o.Kind = TObject::okBrush;
    auto image = std::make_shared<TMfImage>();
    const TIEByteView header = r.Sub(r.U32(16), r.U32(20)), bits = r.Sub(r.U32(24), r.U32(28));
    // Header and bits are located by separate offset and size pairs, so they need not lie next to
    // each other in the record.
    if (MfDecodeDib(header, bits, r.U32(12), *image) && TakePattern(*image)) {
        o.Brush.Style = kBsDibPattern;
        o.Brush.Pattern = image;
        // A one-bit pattern of CreateMonoBrush takes the text and background colours.
        o.Brush.Monochrome = type == EMR_CREATEMONOBRUSH && MfDibBitCount(header) == 1;
    } else {
        // A pattern that cannot be used becomes a mid-gray brush. It is still placed, so later
        // selections of this index do not pick up whatever was in the slot before.
        o.Brush.Color = 0x808080;
    }
    EmfPlaceObject(r.U32(8), std::move(o));
    return true;
}

// ExtCreateFontIndirectW: index, LOGFONTW
bool TMfPlayer::EmfCreateFont(uint32_t, const TIEByteView& r) {
    TObject o;
    o.Kind = TObject::okFont;
    TMfFont& f = o.Font;
    // The sign survives, since GDI tells character height from cell height by it; only -2^31 is
    // moved, to -(2^31 - 1), so that its magnitude fits an int.
    f.Height = FontUnits(r.S32(12));
    f.Width = FontUnits(r.S32(16));
    // The remainder drops whole turns and keeps the sign, so a negative angle stays negative. The
    // orientation at offset 24 is not read; the escapement alone sets the angle.
    f.Escapement = r.S32(20) % kFullTurnTenths;
    f.Weight = std::clamp<int>(r.S32(28), 0, kMaxFontWeight);
    f.Italic = r.U8(32) != 0;
    f.Underline = r.U8(33) != 0;
    f.StrikeOut = r.U8(34) != 0;
    f.CharSet = r.U8(35);
    f.PitchAndFamily = r.U8(39);
    std::u16string face;
    // The name fills at most 32 UTF-16 units from offset 40. It ends at the first zero or where
    // the record ends, so a shortened record still yields the part it holds.
    for (size_t i = 0; i < 32 && r.Has(40 + 2 * i, 2) && r.U16(40 + 2 * i) != 0; ++i) face.push_back(r.U16(40 + 2 * i));
    f.FaceName = MfUtf8(face);
    EmfPlaceObject(r.U32(8), std::move(o));
    return true;
}

// Decodes the fields and leaves the drawing to the player's shape methods, in logical units. The
// arc family shares one layout: box at 8, start point at 24, end point at 32; only the closing
// kind differs. RoundRect uses 24 and 28 for its corner size instead.
bool TMfPlayer::EmfShape(uint32_t type, const TIEByteView& r) {
    const auto s = [&](size_t at) { return S(r, at); };
    switch (type) {
    case EMR_SETPIXELV: SetPixel(s(8), s(12), r.U32(16) & 0xFFFFFF); return true;
    case EMR_MOVETOEX: MoveTo(s(8), s(12)); return true;
    case EMR_LINETO: LineTo(s(8), s(12)); return true;
    case EMR_ANGLEARC: AngleArc({s(8), s(12)}, double(r.U32(16)), r.F32(20), r.F32(24)); return true;
    case EMR_ELLIPSE: Ellipse(RectL(r, 8)); return true;
    case EMR_RECTANGLE: Rectangle(RectL(r, 8)); return true;
    case EMR_ROUNDRECT: RoundRect(RectL(r, 8), s(24), s(28)); return true;
    case EMR_ARC: Arc(RectL(r, 8), {s(24), s(28)}, {s(32), s(36)}, akArc); return true;
    case EMR_CHORD: Arc(RectL(r, 8), {s(24), s(28)}, {s(32), s(36)}, akChord); return true;
    case EMR_PIE: Arc(RectL(r, 8), {s(24), s(28)}, {s(32), s(36)}, akPie); return true;
    case EMR_ARCTO: Arc(RectL(r, 8), {s(24), s(28)}, {s(32), s(36)}, akArcTo); return true;
    default: return false;
    }
}

bool TMfPlayer::EmfPathRecord(uint32_t type, const TIEByteView&) {
    switch (type) {
    case EMR_BEGINPATH: BeginPath(); return true;
    case EMR_ENDPATH: EndPath(); return true;
    case EMR_CLOSEFIGURE:
        // Outside a path bracket there is no open figure to close, so the record does nothing and
        // still counts as handled.
        if (fInPath) fPath.Close();
        return true;
    // The two flags are fill and stroke, in that order.
    case EMR_FILLPATH: DrawRecordedPath(true, false); return true;
    case EMR_STROKEANDFILLPATH: DrawRecordedPath(true, true); return true;
    case EMR_STROKEPATH: DrawRecordedPath(false, true); return true;
    case EMR_ABORTPATH:
        // Both steps are needed: the first ends recording, the second drops the figures gathered
        // so far, so that no later fill or stroke draws them.
        fInPath = false;
        fPath.Clear();
        return true;
    default: return false;
    }
}

bool TMfPlayer::EmfClip(uint32_t type, const TIEByteView& r) {
    switch (type) {
    case EMR_OFFSETCLIPRGN: OffsetClip(S(r, 8), S(r, 12)); return true;
    case EMR_EXCLUDECLIPRECT: ClipRect(RectL(r, 8), TMfClipOp::coDiff); return true;
    case EMR_INTERSECTCLIPRECT: ClipRect(RectL(r, 8), TMfClipOp::coAnd); return true;
    case EMR_SELECTCLIPPATH: {
        const uint32_t mode = r.U32(8);
        // The mode is cast straight to TMfClipOp, so values outside 1 to 5 have to be turned away
        // first, and the enumerators must keep the numbers of the GDI region modes.
        if (mode < 1 || mode > 5) return false;
        ClipPath(TMfClipOp(mode));
        return true;
    }
    case EMR_EXTSELECTCLIPRGN: { // size, mode, region (device units)
        const uint32_t mode = r.U32(12);
        if (mode < 1 || mode > 5) return false;
        // These rectangles are already in device units and must not pass through the logical
        // mapping that ClipRect's coordinates need. Fewer than 32 bytes of region data give an
        // empty list, which is passed on with the mode.
        ClipDeviceRects(RegionRects(r, 16, r.U32(8)), TMfClipOp(mode));
        return true;
    }
    default: return false;
    }
}

// FillRgn: bounds, size, brush index, region; PaintRgn: bounds, size, region, with the selected brush.
bool TMfPlayer::EmfFillRgn(uint32_t type, const TIEByteView& r) {
    if (type == EMR_PAINTRGN) {
        // PaintRgn has no brush index, so its region starts at 28, four bytes earlier than
        // FillRgn's.
        FillRegion(RegionRects(r, 28, r.U32(24)), fDC.Brush, false);
        return true;
    }
    const uint32_t brush = r.U32(28);
    TMfBrush b;
    if (brush & kStockObject) {
        // A stock brush can only be had by selecting it. The whole drawing state is therefore
        // copied, the brush taken out and the state put back, which leaves the record without
        // effect on the current selection.
        const TDC saved = fDC;
        SelectStock(brush);
        b = fDC.Brush;
        fDC = saved;
    } else if (brush < fObjects.size() && fObjects[brush].Kind == TObject::okBrush) {
        // Naming a brush here does not select it: the fill gets a copy and fDC.Brush stays as it
        // was.
        b = fObjects[brush].Brush;
    } else {
        return false;
    }
    FillRegion(RegionRects(r, 32, r.U32(24)), b, false);
    return true;
}

// FrameRgn: bounds, size, brush index, stroke width and height, region
bool TMfPlayer::EmfFrameRgn(uint32_t, const TIEByteView& r) {
    const uint32_t brush = r.U32(28);
    if (brush >= fObjects.size() || fObjects[brush].Kind != TObject::okBrush) return false;
    const double w = std::fabs(S(r, 32)), h = std::fabs(S(r, 36));
    std::vector<TRect> strips;
    // Each rectangle is framed on its own by four strips inside its edges. For 0, 0, 100, 50 with
    // a width of 2 and a height of 3, they cover rows 0 to 3 and 47 to 50, and columns 0 to 2 and
    // 98 to 100. The strips overlap at the corners.
    for (const TRect& q : RegionRects(r, 40, r.U32(24))) {
        strips.push_back({q.L, q.T, q.R, q.T + h});
        strips.push_back({q.L, q.B - h, q.R, q.B});
        strips.push_back({q.L, q.T, q.L + w, q.B});
        strips.push_back({q.R - w, q.T, q.R, q.B});
    }
    FillRegion(strips, fObjects[brush].Brush, false);
    return true;
}

// InvertRgn: bounds, size, region
bool TMfPlayer::EmfInvertRgn(uint32_t, const TIEByteView& r) {
    TMfPath area;
    // The region is in device units, so its corners skip the world transform and the mapping and
    // go straight to output pixels.
    const TMfMatrix& m = DeviceToOutput();
    for (const TRect& q : RegionRects(r, 28, r.U32(24))) {
        area.MoveTo(Clamp(m.Map({q.L, q.T})));
        area.LineTo(Clamp(m.Map({q.R, q.T})));
        area.LineTo(Clamp(m.Map({q.R, q.B})));
        area.LineTo(Clamp(m.Map({q.L, q.B})));
        area.Close();
    }
    // All rectangles go into one path and one call. The operation inverts what is already there,
    // so painting the same area in a second call would undo the first.
    fPainter.FillWithRop(area, kMfDstInvert, Style());
    return true;
}

// GradientFill: bounds, vertices, meshes, mode, TRIVERTEX[], meshes
bool TMfPlayer::EmfGradientFill(uint32_t, const TIEByteView& r) {
    const uint64_t nv = r.U32(24), nm = r.U32(28), mode = r.U32(32);
    // Dividing the record size instead of multiplying the count rejects an oversized count before
    // it is used to compute an offset.
    if (nv > r.Size() / kVertexSize || !r.Has(kVerticesAt, size_t(nv) * kVertexSize)) return false;
    const size_t meshAt = kVerticesAt + size_t(nv) * kVertexSize;
    // A triangle is three 32-bit vertex indices, a rectangle two, which name opposite corners.
    const size_t meshSize = mode == kGradientFillTriangle ? 12 : 8;
    if (nm > r.Size() / meshSize || !r.Has(meshAt, size_t(nm) * meshSize)) return false;
    for (uint64_t m = 0; m < nm; ++m) {
        const size_t at = meshAt + size_t(m) * meshSize;
        if (mode == kGradientFillTriangle)
            GradientTriangle(r, at, nv);
        else
            GradientRect(r, at, nv, mode != kGradientFillRectH);
    }
    return true;
}

// A triangle of the mean of its corners' colours.
void TMfPlayer::GradientTriangle(const TIEByteView& r, size_t at, uint64_t nv) {
    TMfPoint p[3];
    double avg[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        const uint32_t i = r.U32(at + 4 * size_t(k));
        // A bad index drops this triangle alone; EmfGradientFill goes on with the next mesh entry.
        if (i >= nv) return;
        const TVertex v = Vertex(r, i);
        p[k] = v.P;
        for (int j = 0; j < 3; ++j) avg[j] += v.C[j] / 3;
    }
    TMfPath tri;
    tri.MoveTo(Map(p[0].X, p[0].Y));
    tri.LineTo(Map(p[1].X, p[1].Y));
    tri.LineTo(Map(p[2].X, p[2].Y));
    tri.Close();
    TMfStyle st = Style();
    // A fresh brush replaces the selected one, so a hatch or pattern in the device context does
    // not show through the gradient.
    st.Brush = TMfBrush{};
    // Each channel average stays below 256, so the conversion fits a byte without clamping. Red
    // goes into the lowest byte, as in a COLORREF.
    st.Brush.Color = uint32_t(avg[0]) | (uint32_t(avg[1]) << 8) | (uint32_t(avg[2]) << 16);
    fPainter.DrawPath(tri, st, true, false);
}

// Splits the rectangle between two vertices into strips along one axis and fills each with the
// colour at its middle. Position and colour run together from the first vertex to the second, so
// corners given right to left or bottom to top still get the right colour at each end.
void TMfPlayer::GradientRect(const TIEByteView& r, size_t at, uint64_t nv, bool vertical) {
    const uint32_t i0 = r.U32(at), i1 = r.U32(at + 4);
    if (i0 >= nv || i1 >= nv) return;
    const TVertex va = Vertex(r, i0), vb = Vertex(r, i1);
    const TMfPoint a = va.P, b = vb.P;
    // Strips of one colour each stand in for the smooth ramp.
    constexpr int kStrips = 64;
    for (int k = 0; k < kStrips; ++k) {
        // Across 640 units each strip is 10 wide. For a channel running from 0 to 255, the first
        // strip takes 255 / 128, cut to 1, and the last 255 * 127 / 128, cut to 253. The end
        // fraction of one strip equals the start of the next, so neighbours share an edge.
        const double f0 = double(k) / kStrips, f1 = double(k + 1) / kStrips, fm = (f0 + f1) / 2;
        TRect strip = !vertical ? TRect{a.X + (b.X - a.X) * f0, a.Y, a.X + (b.X - a.X) * f1, b.Y}
                                : TRect{a.X, a.Y + (b.Y - a.Y) * f0, b.X, a.Y + (b.Y - a.Y) * f1};
        uint32_t color = 0;
        for (int j = 0; j < 3; ++j)
            color |= uint32_t(std::clamp(va.C[j] + (vb.C[j] - va.C[j]) * fm, 0.0, 255.0)) << (8 * j);
        TMfPath area = RectPath(strip);
        TMfStyle st = Style();
        st.Brush = TMfBrush{};
        st.Brush.Color = color;
        fPainter.DrawPath(area, st, true, false);
    }
}

// The poly records: bounds, then a count and points, or polygon and point counts, the counts
// and the points. The 16-bit forms are numbered from EMR_POLYBEZIER16 on.
bool TMfPlayer::EmfPoly(uint32_t type, const TIEByteView& r) {
    const bool small = type >= EMR_POLYBEZIER16;
    // These four types have a second count and a list of counts before the points, so they must
    // leave before the plain layout below is applied.
    if (type == EMR_POLYPOLYLINE || type == EMR_POLYPOLYGON || type == EMR_POLYPOLYLINE16 ||
        type == EMR_POLYPOLYGON16) {
        EmfPolyPoly(type == EMR_POLYPOLYGON || type == EMR_POLYPOLYGON16, small, r);
        return true;
    }
    const size_t pointSize = small ? 4 : 8;
    const uint64_t count = r.U32(24);
    // Points that do not fit draw nothing at all, not even the part that is present, and the
    // record still counts as handled.
    if (count > r.Size() / pointSize || !r.Has(28, size_t(count) * pointSize)) return true;
    // Polygons and polylines work from this description of the points inside the record. Only the
    // curve types, past the next switch, unpack them into a vector.
    const TPointRun run{r, 28, size_t(count), !small};
    switch (type) {
    case EMR_POLYGON:
    case EMR_POLYGON16: Polygons(run, nullptr); return true;
    case EMR_POLYLINE:
    case EMR_POLYLINE16: Polyline(run, false); return true;
    // The flag tells Polyline to continue from the current position, which the To records require.
    case EMR_POLYLINETO:
    case EMR_POLYLINETO16: Polyline(run, true); return true;
    default: break;
    }
    std::vector<TMfPoint> pts;
    if (!ReadPoints(r, 28, count, small, pts)) return true;
    switch (type) {
    case EMR_POLYBEZIER:
    case EMR_POLYBEZIER16: PolyBezier(pts, false); break;
    case EMR_POLYBEZIERTO:
    case EMR_POLYBEZIERTO16: PolyBezier(pts, true); break;
    case EMR_POLYDRAW:
    case EMR_POLYDRAW16: {
        // PolyDraw keeps one type byte per point behind the points: five 16-bit points put them at
        // 28 + 5 * 4 = 48.
        const size_t kinds = 28 + pts.size() * pointSize;
        if (!r.Has(kinds, pts.size())) return true;
        PolyDraw(pts, std::vector<uint8_t>(r.Data() + kinds, r.Data() + kinds + pts.size()));
        break;
    }
    default: break;
    }
    return true;
}

// bounds, polygons, points, counts[], points[]
void TMfPlayer::EmfPolyPoly(bool polygons, bool small, const TIEByteView& r) {
    const size_t pointSize = small ? 4 : 8;
    const uint64_t polys = r.U32(24), total = r.U32(28);
    if (polys > r.Size() / 4 || !r.Has(32, size_t(polys) * 4)) return;
    // The points start right after the counts, so their position depends on the number of
    // polygons: three counts put them at 32 + 12 = 44.
    const size_t at = 32 + size_t(polys) * 4;
    if (total > r.Size() / pointSize || !r.Has(at, size_t(total) * pointSize)) return;
    const TPointRun pts{r, at, size_t(total), !small};
    const TCountRun counts{r, 32, size_t(polys), true};
    uint64_t used = 0;
    // All counts are checked before anything is drawn. With 10 points and counts of 4 and 7, the
    // second exceeds the 6 left and the whole record is dropped. As used never passes total, the
    // subtraction cannot wrap.
    for (size_t i = 0; i < counts.Count; ++i) {
        if (counts[i] > total - used) return;
        used += counts[i];
    }
    if (polygons) {
        // Polygons go down in one call with their counts, because the fill mode decides holes
        // across all the figures together. Polylines have no fill and are drawn one after another.
        Polygons(pts, &counts);
        return;
    }
    used = 0;
    for (size_t i = 0; i < counts.Count; ++i) {
        Polyline(pts.Part(size_t(used), size_t(counts[i])), false);
        used += counts[i];
    }
}

// ExtTextOutA/W: bounds, graphics mode, scales, then EMRTEXT: reference, count, string offset,
// options, rectangle, advances offset.
bool TMfPlayer::EmfText(uint32_t type, const TIEByteView& r) {
    const bool wide = type == EMR_EXTTEXTOUTW;
    const double x = r.S32(36), y = r.S32(40);
    const uint64_t n = r.U32(44);
    const uint32_t offString = r.U32(48), options = r.U32(52), offDx = r.U32(72);
    const TRect box = RectL(r, 56);
    // The rectangle matters only when it is to be painted or to clip; otherwise Text gets a null
    // pointer, even if the record holds one.
    const bool hasRect = !(options & kEtoNoRect) && (options & (kEtoOpaque | kEtoClipped));
    if (n > r.Size()) return true;
    std::u16string text;
    // Wide text needs two bytes per character. A string that does not fit draws nothing, while
    // missing advances below only leave the list empty.
    if (!r.Has(offString, size_t(n) * (wide ? 2 : 1))) return true;
    if (wide) {
        for (size_t i = 0; i < n; ++i) text.push_back(r.U16(offString + 2 * i));
    } else {
        // One-byte text depends on the font selected at this point of the playback, so the same
        // bytes can decode differently later on.
        text = Decode8(r.Data() + offString, size_t(n), MfTextCharset(fDC.Font.CharSet, fDC.Font.FaceName));
    }
    // Glyph indices name glyphs of the writer's font, which is not here.
    if (options & kEtoGlyphIndex) text.clear();
    const bool pdy = (options & kEtoPdy) != 0;
    std::vector<double> dx;
    // With the pdy option each character has a horizontal and a vertical advance, so 3 characters
    // need 6 values, or 24 bytes.
    const uint64_t dxCount = n * (pdy ? 2 : 1);
    if (offDx != 0 && r.Has(offDx, size_t(dxCount) * 4))
        for (size_t i = 0; i < dxCount; ++i) dx.push_back(r.S32(offDx + 4 * i));
    // Called even when the string was emptied above, so an opaque rectangle that comes with it
    // still reaches Text.
    Text(x, y, text, dx, pdy, options, hasRect ? &box : nullptr);
    return true;
}

// SmallTextOut: x, y, count, options, graphics mode, scales, [clip rectangle], characters.
bool TMfPlayer::EmfSmallText(uint32_t, const TIEByteView& r) {
    const double x = r.S32(8), y = r.S32(12);
    const uint64_t n = r.U32(16);
    const uint32_t options = r.U32(20);
    size_t at = 36;
    TRect box;
    // The rectangle is present unless this flag is set, and it moves the characters from 36 to 52.
    // Its presence therefore has to be settled before at is used, whether or not the rectangle is
    // wanted for drawing.
    const bool hasRect = !(options & kEtoNoRect);
    if (hasRect) {
        box = RectL(r, 36);
        at += 16;
    }
    const bool small = (options & kEtoSmallChars) != 0;
    if (n > r.Size() || !r.Has(at, size_t(n) * (small ? 1 : 2))) return true;
    std::u16string text;
    if (small)
        text = Decode8(r.Data() + at, size_t(n), MfTextCharset(fDC.Font.CharSet, fDC.Font.FaceName));
    else
        for (size_t i = 0; i < n; ++i) text.push_back(r.U16(at + 2 * i));
    if (options & kEtoGlyphIndex) text.clear();
    // The record stores no advances, hence the empty list.
    Text(x, y, text, {}, false, options, hasRect && (options & (kEtoOpaque | kEtoClipped)) ? &box : nullptr);
    return true;
}

// StretchDIBits / SetDIBitsToDevice
bool TMfPlayer::EmfDibBits(uint32_t type, const TIEByteView& r) {
    const auto s = [&](size_t at) { return S(r, at); };
    const bool stretch = type == EMR_STRETCHDIBITS;
    const double xd = s(24), yd = s(28), xs = s(32), ys = s(36), ws = s(40), hs = s(44);
    const TIEByteView header = r.Sub(r.U32(48), r.U32(52)), bits = r.Sub(r.U32(56), r.U32(60));
    const uint32_t usage = r.U32(64);
    // SetDIBitsToDevice has other fields at 68 and 72, so they may be read only for a stretch. It
    // copies at the source's own size instead.
    const uint32_t rop = stretch ? r.U32(68) : kMfSrcCopy;
    const double wd = stretch ? s(72) : ws, hd = stretch ? s(76) : hs;
    TMfImage image;
    if (!MfDecodeDib(header, bits, usage, image)) return true;
    // The source origin of a bottom-up DIB is its lower-left corner.
    const bool topDown = header.U32(0) >= 40 && header.S32(8) < 0;
    // The decoded image is top-down, so a bottom-up origin has to be turned over: for 100 rows, a
    // source y of 10 and a height of 30, the first row is 100 - 10 - 30 = 60.
    Bitmap(image, xs, topDown ? ys : image.Height - ys - hs, ws, hs, {xd, yd, xd + wd, yd + hd}, rop);
    return true;
}

// BitBlt, StretchBlt, AlphaBlend, TransparentBlt: bounds, destination, rop, source origin,
// source transform, background, usage, bitmap offsets, [source size]
bool TMfPlayer::EmfBlt(uint32_t type, const TIEByteView& r) {
    const auto s = [&](size_t at) { return S(r, at); };
    const double xd = s(24), yd = s(28), wd = s(32), hd = s(36);
    uint32_t rop = r.U32(40);
    const double xs = s(44), ys = s(48);
    const uint32_t usage = r.U32(80), offBmi = r.U32(84), cbBmi = r.U32(88), offBits = r.U32(92), cbBits = r.U32(96);
    const TRect dest{xd, yd, xd + wd, yd + hd};
    // BitBlt and StretchBlt may come without a bitmap, as pattern fills; the other two types then
    // draw nothing.
    if (cbBmi == 0) {
        if (type == EMR_BITBLT || type == EMR_STRETCHBLT) PatBlt(dest, rop);
        return true;
    }
    TMfImage image;
    if (!MfDecodeDib(r.Sub(offBmi, cbBmi), r.Sub(offBits, cbBits), usage, image)) return true;
    // The BitBlt layout has no source size at 100 and 104, so the destination size stands in and
    // the copy is not scaled.
    const double ws = type == EMR_BITBLT ? wd : s(100), hs = type == EMR_BITBLT ? hd : s(104);
    if (type == EMR_ALPHABLEND) {
        // BLENDFUNCTION: operation, flags, constant alpha, alpha format.
        const uint32_t constant = (rop >> 16) & 0xFF;
        // Per-pixel alpha needs both the format flag and 32-bit pixels, where the decoder kept the
        // fourth byte. Shallower bitmaps decode as opaque and use the constant alone.
        if (((rop >> 24) & kAcSrcAlpha) && MfDibBitCount(r.Sub(offBmi, cbBmi)) == 32) image.HasAlpha = true;
        // From here rop no longer holds the record's field: it tells Bitmap to blend and carries
        // the constant alpha in its low byte.
        rop = kMfAlphaBlendFlag | constant;
    } else if (type == EMR_TRANSPARENTBLT) {
        // The colour that stays transparent, as a COLORREF.
        const uint32_t key = rop & 0xFFFFFF;
        // A COLORREF has red in the low byte, the image has it above green and blue, so the two
        // ends swap: 0x0000FF becomes 0xFFFF0000.
        const uint32_t argbKey = 0xFF000000u | ((key & 0xFF) << 16) | (key & 0xFF00) | ((key >> 16) & 0xFF);
        // The top byte is forced to opaque before the comparison, since 32-bit sources may hold
        // anything there. Matching pixels become fully transparent, the rest fully opaque.
        for (uint32_t& p : image.Pixels) p = (p | 0xFF000000u) == argbKey ? 0 : (p | 0xFF000000u);
        image.HasAlpha = true;
        rop = kMfAlphaBlendFlag | 0xFF;
    }
    // Unlike in EmfDibBits, the source y is used as it stands, because these records measure it
    // from the top of the bitmap.
    Bitmap(image, xs, ys, ws, hs, dest, rop);
    return true;
}

} // namespace corvane
