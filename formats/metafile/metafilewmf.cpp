// WMF records (16-bit coordinates; parameters stored last-first).
#include <algorithm>
#include <cmath>

#include "formats/metafile/metafilecharsets.h"
#include "formats/metafile/metafiledib.h"
#include "formats/metafile/metafileplayer.h"
#include "formats/metafile/metafilerecords.h"

namespace corvane {

namespace {

constexpr size_t kRecordHeader = 6; // size in words (4), function (2)
// Object tables that records may overrun are held to this many entries.
constexpr size_t kMaxWmfObjects = 65535;

// The record's parameter word i.
inline int16_t W(const TIEByteView& r, size_t i) { return r.S16(kRecordHeader + 2 * i); }
// Unsigned reading for counts, styles and object slots: a count of 40000 stays 40000, where W
// would make it negative.
inline uint16_t UW(const TIEByteView& r, size_t i) { return r.U16(kRecordHeader + 2 * i); }
// A rectangle stored bottom, right, top, left from word i.
inline TMfPlayer::TRect RectAt(const TIEByteView& r, size_t i) {
    // The stored order is the reverse of TRect's: words 50, 100, 10, 20 give left 20, top 10,
    // right 100, bottom 50.
    return {double(W(r, i + 3)), double(W(r, i + 2)), double(W(r, i + 1)), double(W(r, i))};
}
// The rest of the record from byte at on: the DIB behind a record's fixed fields.
inline TIEByteView Tail(const TIEByteView& r, size_t at) {
    // An offset beyond the record is cut to its size before the subtraction, so the length becomes
    // zero instead of wrapping to a huge value.
    return r.Sub(at, r.Size() - std::min<size_t>(at, r.Size()));
}

// Records the walk of a plain WMF meets to learn its extent.
class TBoundsPainter : public TMetafileNullPainter {
public:
    // The box starts inside out, so the first point sets all four sides. X1 below X0 afterwards
    // means nothing was drawn, which ScanPlainWmfWindow tests.
    double X0 = 1e300, Y0 = 1e300, X1 = -1e300, Y1 = -1e300;
    void Add(TMfPoint p) {
        X0 = std::min(X0, p.X);
        Y0 = std::min(Y0, p.Y);
        X1 = std::max(X1, p.X);
        Y1 = std::max(Y1, p.Y);
    }
    // Takes the path's points as they are; the style is ignored, so a wide pen does not enlarge
    // the box.
    void DrawPath(const TMfPath& path, const TMfStyle&, bool, bool) override {
        for (const TMfPoint& p : path.Points) Add(p);
    }
    double DrawText(const TMfText& t, const TMfStyle&) override {
        // Without a font at hand: a cell of the font's height and 0.6 of it per character.
        const double h = std::fabs(t.Height) > 0 ? std::fabs(t.Height) : 12;
        // Given advances are summed as the width; otherwise five characters of height 10 count as
        // 0.6 * 10 * 5 = 30.
        double w = 0;
        if (!t.Advances.empty())
            for (double a : t.Advances) w += a;
        else
            w = 0.6 * h * double(t.Text.size());
        // Baseline alignment (24) contains the bottom bit (8), so it must be tested first. With
        // height 10 and origin 100 the top is 92 for baseline, 90 for bottom and 100 otherwise.
        const double top = (t.Align & 24) == 24 ? t.Origin.Y - 0.8 * h : (t.Align & 8) ? t.Origin.Y - h : t.Origin.Y;
        // Centring (6) contains the right-align bit (2), hence the same order of tests. A width of
        // 40 at 100 starts at 80 when centred, at 60 when right-aligned and at 100 otherwise.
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
        // The image may be turned or sheared: a, b and c are three corners of a parallelogram, and
        // the fourth is b + c - a.
        Add({b.X + c.X - a.X, b.Y + c.Y - a.Y});
    }
    void FillWithRop(const TMfPath& area, uint32_t, const TMfStyle&) override {
        for (const TMfPoint& p : area.Points) Add(p);
    }
};

} // namespace

// Finds the logical window of a WMF in two stages. A cheap walk looks for window records; if they
// give no usable extent, the whole picture is played into TBoundsPainter and measured.
void TMetafile::ScanPlainWmfWindow() {
    const TIEByteView b(fBytes.data(), fBytes.size());
    bool haveOrg = false, haveExt = false;
    size_t pos = fRecordsStart;
    for (int64_t n = 0; pos + kRecordHeader <= fBytes.size() && n < kDefaultMaxRecords; ++n) {
        // The size field counts 16-bit words. Doubling it in 64 bits keeps a value such as
        // 0x80000000 from wrapping to zero.
        const uint64_t size = uint64_t(b.U32(pos)) * 2;
        const uint16_t function = b.U16(pos + 4);
        // A size below the header would stall or misalign the walk. Comparing with the bytes left,
        // not with pos + size, keeps the sum from overflowing.
        if (size < kRecordHeader || size > fBytes.size() - pos || function == META_EOF) break;
        // The first origin and the first extent in the file count; later ones are ignored here. Y
        // is stored before X in both.
        if (function == META_SETWINDOWORG && !haveOrg) {
            fWindowY = b.S16(pos + 6);
            fWindowX = b.S16(pos + 8);
            haveOrg = true;
        } else if (function == META_SETWINDOWEXT && !haveExt) {
            fWindowH = b.S16(pos + 6);
            fWindowW = b.S16(pos + 8);
            haveExt = true;
        }
        pos += size;
    }
    // An extent with a zero side is treated like a missing one. An origin found without a usable
    // extent is dropped below as well.
    if (haveExt && fWindowW != 0 && fWindowH != 0) return;
    // No window: logical units are pixels, and the picture reaches as far as its records draw.
    fPlainWithoutExtent = true;
    // These fields need their neutral values before Play runs: a one-by-one window on a one-by-one
    // output, so that the painter collects the bounds in logical units.
    fWindowX = 0;
    fWindowY = 0;
    fWindowW = 1;
    fWindowH = 1;
    TBoundsPainter bounds;
    Play(bounds, 1, 1);
    // No point was added, so the box is still inside out. The zero extent tells that the picture
    // is empty.
    if (bounds.X1 < bounds.X0) {
        fWindowW = fWindowH = 0;
        return;
    }
    // The window keeps 0 as its origin unless something lies on the negative side. Bounds 10 to 50
    // give origin 0 and width 50; bounds -5.5 to 20 give origin -6 and width 26.
    fWindowX = std::min(0.0, std::floor(bounds.X0));
    fWindowY = std::min(0.0, std::floor(bounds.Y0));
    fWindowW = std::ceil(bounds.X1) - fWindowX;
    fWindowH = std::ceil(bounds.Y1) - fWindowY;
}

// Walks the records from fRecordsStart, one size field to the next. An end record, or fewer bytes
// than a header, ends playback quietly; a bad size or too many records also ends it but sets
// Truncated when statistics are wanted.
void TMfPlayer::PlayWmf() {
    size_t pos = fMf.fRecordsStart;
    const size_t size = fBytes.Size();
    int64_t count = 0;
    while (pos + kRecordHeader <= size) {
        const uint64_t bytes = uint64_t(fBytes.U32(pos)) * 2;
        const uint16_t function = fBytes.U16(pos + 4);
        // The count goes up only for records whose size holds, and before the end record is
        // recognised. With a limit of 10, ten records are played and an eleventh, even an end
        // record, marks the file truncated.
        if (bytes < kRecordHeader || bytes > size - pos || ++count > fMaxRecords) {
            if (fStats) fStats->Truncated = true;
            return;
        }
        if (function == META_EOF) return;
        // The view covers this one record, header included. Byte offsets in the handlers therefore
        // start at the size field, and parameter word 0 is at byte 6.
        const TIEByteView r = fBytes.Sub(pos, size_t(bytes));
        // A record that is passed over does not stop playback; it is noted as unhandled and the
        // walk goes on behind it.
        Note(function, WmfRecord(function, r));
        pos += size_t(bytes);
    }
}

// Later records name objects by slot number alone, so the slot chosen here has to match GDI's.
// With slots 0 to 2 taken and 1 deleted, the next object goes to 1 and the one after it to 3.
void TMfPlayer::WmfCreate(TObject object) {
    size_t slot = fFirstUnused;
    // fFreed has its smallest slot on top, so a freed slot is reused before the table's unused end
    // is touched.
    if (!fFreed.empty() && fFreed.top() < fFirstUnused) {
        slot = fFreed.top();
        fFreed.pop();
    } else if (slot >= fObjects.size()) {
        // A table the header made too small grows as GDI's own would have held the object.
        if (fObjects.size() >= kMaxWmfObjects) return;
        fObjects.emplace_back();
    }
    // Moves on only when the unused end was taken; reusing a freed slot leaves it in place.
    if (slot == fFirstUnused) ++fFirstUnused;
    fObjects[slot] = std::move(object);
}

void TMfPlayer::WmfDelete(size_t slot) {
    // A second delete of the same slot must do nothing. Queued twice, the slot would be handed to
    // two later objects, and the second would overwrite the first.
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
    // A scan takes 6 bytes for its value count, top and bottom, then its values and a closing
    // word. With 4 values, which are two pairs, that is 6 + 8 + 2 = 16 bytes.
    for (uint16_t s = 0; s < scans && r.Has(at, 6); ++s) {
        const uint16_t n = r.U16(at);
        const double top = r.S16(at + 2), bottom = r.S16(at + 4);
        at += 6;
        for (uint16_t pair = 0; pair < n / 2; ++pair) {
            // A record cut off within a scan keeps the rectangles read so far.
            if (!r.Has(at, 4)) return rects;
            rects.push_back({double(r.S16(at)), top, double(r.S16(at + 2)), bottom});
            at += 4;
        }
        // Steps over the word that closes the scan; without this the next scan would be read two
        // bytes early.
        at += 2;
    }
    return rects;
}

bool TMfPlayer::WmfRecord(uint16_t function, const TIEByteView& r) {
    // The handler of each record type by its number in kPlays: a table of member pointers per
    // record would be relocated at every start of the position-independent program.
    enum TPlay : uint8_t {
        plState,
        plObject,
        plFillRegion,
        plClip,
        plDibPatternBrush,
        plPatternBrush,
        plWindow,
        plShape,
        plCreateFont,
        plPoly,
        plTextOut,
        plPatBlt,
        plBlt,
        plExtTextOut,
        plSetDibToDev,
        plStretchDib,
        plCount
    };
    // The entries must stand in the order of TPlay, because the enum value is the index into this
    // array. The assertion below compares the number of entries, not their order.
    static constexpr bool (TMfPlayer::*kPlays[])(uint16_t function, const TIEByteView& r) = {
        &TMfPlayer::WmfState,      &TMfPlayer::WmfObject,          &TMfPlayer::WmfFillRegion,
        &TMfPlayer::WmfClip,       &TMfPlayer::WmfDibPatternBrush, &TMfPlayer::WmfPatternBrush,
        &TMfPlayer::WmfWindow,     &TMfPlayer::WmfShape,           &TMfPlayer::WmfCreateFont,
        &TMfPlayer::WmfPoly,       &TMfPlayer::WmfTextOut,         &TMfPlayer::WmfPatBlt,
        &TMfPlayer::WmfBlt,        &TMfPlayer::WmfExtTextOut,      &TMfPlayer::WmfSetDibToDev,
        &TMfPlayer::WmfStretchDib,
    };
    static_assert(std::size(kPlays) == plCount);
    struct TEntry {
        uint32_t Type;
        TPlay Play;
    };
    // Several types share a handler, which tells them apart by the function number it is given. A
    // new type for such a handler needs a row here and a case there.
    static constexpr TEntry kRecords[] = {
        {META_SAVEDC, plState},
        {META_CREATEPALETTE, plObject},
        {META_SETBKMODE, plState},
        {META_SETMAPMODE, plState},
        {META_SETROP2, plState},
        {META_SETPOLYFILLMODE, plState},
        {META_RESTOREDC, plState},
        {META_PAINTREGION, plFillRegion},
        {META_SELECTCLIPREGION, plClip},
        {META_SELECTOBJECT, plObject},
        {META_SETTEXTALIGN, plState},
        {META_DIBCREATEPATTERNBRUSH, plDibPatternBrush},
        {META_DELETEOBJECT, plObject},
        {META_CREATEPATTERNBRUSH, plPatternBrush},
        {META_SETBKCOLOR, plState},
        {META_SETTEXTCOLOR, plState},
        {META_SETWINDOWORG, plWindow},
        {META_SETWINDOWEXT, plWindow},
        {META_SETVIEWPORTORG, plWindow},
        {META_SETVIEWPORTEXT, plWindow},
        {META_OFFSETWINDOWORG, plWindow},
        {META_OFFSETVIEWPORTORG, plWindow},
        {META_LINETO, plShape},
        {META_MOVETO, plShape},
        {META_OFFSETCLIPRGN, plClip},
        {META_FILLREGION, plFillRegion},
        {META_CREATEPENINDIRECT, plObject},
        {META_CREATEFONTINDIRECT, plCreateFont},
        {META_CREATEBRUSHINDIRECT, plObject},
        {META_POLYGON, plPoly},
        {META_POLYLINE, plPoly},
        {META_SCALEWINDOWEXT, plWindow},
        {META_SCALEVIEWPORTEXT, plWindow},
        {META_EXCLUDECLIPRECT, plClip},
        {META_INTERSECTCLIPRECT, plClip},
        {META_ELLIPSE, plShape},
        {META_RECTANGLE, plShape},
        {META_SETPIXEL, plShape},
        {META_TEXTOUT, plTextOut},
        {META_POLYPOLYGON, plPoly},
        {META_ROUNDRECT, plShape},
        {META_PATBLT, plPatBlt},
        {META_CREATEREGION, plObject},
        {META_ARC, plShape},
        {META_PIE, plShape},
        {META_CHORD, plShape},
        {META_BITBLT, plBlt},
        {META_DIBBITBLT, plBlt},
        {META_EXTTEXTOUT, plExtTextOut},
        {META_STRETCHBLT, plBlt},
        {META_DIBSTRETCHBLT, plBlt},
        {META_SETDIBTODEV, plSetDibToDev},
        {META_STRETCHDIB, plStretchDib},
    };
    static_assert(MfRecordSlotsDistinct<256>(kRecords));
    static constexpr auto kIndex = MfIndexRecords<256>(kRecords);
    const TEntry* entry = MfFindRecord(kRecords, kIndex, function);
    // An unlisted function has no entry and gives false. A listed one can give false too, when its
    // handler refuses the record.
    return entry && (this->*kPlays[entry->Play])(function, r);
}

bool TMfPlayer::WmfState(uint16_t function, const TIEByteView& r) {
    switch (function) {
    case META_SAVEDC: SaveDC(); return true;
    case META_RESTOREDC: RestoreDC(W(r, 0)); return true;
    // The value 2 switches the opaque background on; any other value switches it off.
    case META_SETBKMODE: fDC.BkOpaque = W(r, 0) == 2; return true;
    case META_SETMAPMODE: SetMapMode(W(r, 0)); return true;
    case META_SETROP2: fDC.Rop2 = W(r, 0); return true;
    case META_SETPOLYFILLMODE: fDC.Winding = W(r, 0) == 2; return true;
    case META_SETTEXTALIGN: fDC.TextAlign = UW(r, 0); return true;
    // The colour fills parameter words 0 and 1 as one 32-bit value; its top byte is masked off to
    // leave the 24 colour bits.
    case META_SETBKCOLOR: fDC.BkColor = r.U32(6) & 0xFFFFFF; return true;
    case META_SETTEXTCOLOR: fDC.TextColor = r.U32(6) & 0xFFFFFF; return true;
    default: return false;
    }
}

bool TMfPlayer::WmfWindow(uint16_t function, const TIEByteView& r) {
    switch (function) {
    case META_SETWINDOWORG: fDC.WinOrg = {double(W(r, 1)), double(W(r, 0))}; break;
    case META_SETWINDOWEXT:
        // A zero side would leave no scale to map with, so the extent in force stays.
        if (W(r, 0) != 0 && W(r, 1) != 0) fDC.WinExt = {double(W(r, 1)), double(W(r, 0))};
        break;
    case META_OFFSETWINDOWORG:
        fDC.WinOrg.X += W(r, 1);
        fDC.WinOrg.Y += W(r, 0);
        break;
    case META_SCALEWINDOWEXT: // yDenom, yNum, xDenom, xNum
        // A zero denominator would divide by zero and a zero numerator would make the extent zero.
        // Such a record counts as handled but changes nothing.
        if (W(r, 0) == 0 || W(r, 2) == 0 || W(r, 1) == 0 || W(r, 3) == 0) return true;
        // An extent of 1000 with numerator 3 and denominator 2 becomes 1500. The arithmetic is in
        // doubles, so no fraction is lost to rounding to integers.
        fDC.WinExt.X = fDC.WinExt.X * W(r, 3) / W(r, 2);
        fDC.WinExt.Y = fDC.WinExt.Y * W(r, 1) / W(r, 0);
        break;
    // The player owns the viewport of a WMF: it is the output.
    case META_SETVIEWPORTORG:
    case META_SETVIEWPORTEXT:
    case META_OFFSETVIEWPORTORG:
    // Viewport records count as handled, yet return before Changed() since the mapping stays as it
    // was.
    case META_SCALEVIEWPORTEXT: return true;
    default: return false;
    }
    // The output matrix is cached, so it has to be marked stale after the window fields change;
    // otherwise later figures would use the old mapping.
    Changed();
    return true;
}

bool TMfPlayer::WmfPoly(uint16_t function, const TIEByteView& r) {
    if (function == META_POLYPOLYGON) { // polygons, counts[], points[]
        // For two polygons of 3 and 4 points, the counts are at byte 8 and the points at byte 12,
        // taking 7 * 4 = 28 bytes.
        const size_t polys = UW(r, 0);
        if (!r.Has(8, polys * 2)) return false;
        const TCountRun counts{r, 8, polys, false};
        const size_t at = 8 + polys * 2;
        size_t total = 0;
        // The counts are added up first, so that one check covers the points of every polygon
        // before any are drawn. A record too short for them is refused whole.
        for (size_t i = 0; i < polys; ++i) total += size_t(counts[i]);
        if (!r.Has(at, total * 4)) return false;
        Polygons(TPointRun{r, at, total, false}, &counts);
        return true;
    }
    const size_t n = UW(r, 0); // count, points[]
    // Four bytes a point, x before y: unlike single parameters, point arrays are not stored in
    // reverse.
    if (!r.Has(8, n * 4)) return false;
    const TPointRun pts{r, 8, n, false};
    if (function == META_POLYLINE)
        Polyline(pts, false);
    else
        Polygons(pts, nullptr);
    return true;
}

bool TMfPlayer::WmfShape(uint16_t function, const TIEByteView& r) {
    // Arcs: the end point, the start point, then the box.
    const TMfPoint end{double(W(r, 1)), double(W(r, 0))}, start{double(W(r, 3)), double(W(r, 2))};
    switch (function) {
    case META_LINETO: LineTo(W(r, 1), W(r, 0)); return true;
    case META_MOVETO: MoveTo(W(r, 1), W(r, 0)); return true;
    case META_RECTANGLE: Rectangle(RectAt(r, 0)); return true;
    case META_ELLIPSE: Ellipse(RectAt(r, 0)); return true;
    // Words 0 and 1 are the height and width of the corner ellipse; the box follows from word 2.
    case META_ROUNDRECT: RoundRect(RectAt(r, 2), W(r, 1), W(r, 0)); return true;
    case META_ARC: Arc(RectAt(r, 4), start, end, akArc); return true;
    case META_PIE: Arc(RectAt(r, 4), start, end, akPie); return true;
    case META_CHORD: Arc(RectAt(r, 4), start, end, akChord); return true;
    // The colour takes words 0 and 1, which moves y to word 2 and x to word 3.
    case META_SETPIXEL: SetPixel(W(r, 3), W(r, 2), r.U32(6) & 0xFFFFFF); return true;
    default: return false;
    }
}

bool TMfPlayer::WmfClip(uint16_t function, const TIEByteView& r) {
    switch (function) {
    case META_OFFSETCLIPRGN: OffsetClip(W(r, 1), W(r, 0)); return true; // y, x
    case META_EXCLUDECLIPRECT: ClipRect(RectAt(r, 0), TMfClipOp::coDiff); return true;
    case META_INTERSECTCLIPRECT: ClipRect(RectAt(r, 0), TMfClipOp::coAnd); return true;
    case META_SELECTCLIPREGION: {
        const size_t i = UW(r, 0);
        // A slot that is out of range or holds no region removes the clipping instead of failing.
        if (i < fObjects.size() && fObjects[i].Kind == TObject::okRegion)
            Select(fObjects[i]);
        else
            fPainter.ResetClip();
        return true;
    }
    default: return false;
    }
}

bool TMfPlayer::WmfObject(uint16_t function, const TIEByteView& r) {
    TObject o;
    switch (function) {
    case META_SELECTOBJECT: {
        const size_t i = UW(r, 0);
        if (i >= fObjects.size()) return false;
        Select(fObjects[i]);
        return true;
    }
    case META_DELETEOBJECT: WmfDelete(UW(r, 0)); return true;
    case META_CREATEPENINDIRECT: // style, width (x, y), colour
        o.Kind = TObject::okPen;
        o.Pen.Style = UW(r, 0);
        // The pen width is the x part of a point in words 1 and 2; the y part is not read. The
        // sign is dropped, and 0 keeps its meaning of one pixel.
        o.Pen.Width = std::fabs(double(W(r, 1)));
        o.Pen.Color = r.U32(12) & 0xFFFFFF;
        break;
    case META_CREATEBRUSHINDIRECT: // style, colour, hatch
        o.Kind = TObject::okBrush;
        o.Brush.Style = UW(r, 0);
        o.Brush.Color = r.U32(8) & 0xFFFFFF;
        o.Brush.Hatch = UW(r, 3);
        // A pattern brush cannot be made from this record: GDI draws it solid.
        if (o.Brush.Style != kBsNull && o.Brush.Style != kBsHatched) o.Brush.Style = kBsSolid;
        break;
    // The palette's entries are not read, but it must take a slot: otherwise the numbers of the
    // objects created after it would be off by one.
    case META_CREATEPALETTE: o.Kind = TObject::okPalette; break;
    case META_CREATEREGION:
        o.Kind = TObject::okRegion;
        o.Region = WmfRegion(r);
        break;
    default: return false;
    }
    // Just the create records get here; select and delete have returned above. The slot is given
    // out after the object is complete.
    WmfCreate(std::move(o));
    return true;
}

// CreateFontIndirect: height, width, escapement, orientation, weight, flags, face name
bool TMfPlayer::WmfCreateFont(uint16_t, const TIEByteView& r) {
    TObject o;
    o.Kind = TObject::okFont;
    TMfFont& f = o.Font;
    f.Height = W(r, 0);
    f.Width = W(r, 1);
    // The remainder keeps the sign of the value: 4500 tenths become 900, and -4500 become -900.
    f.Escapement = W(r, 2) % kFullTurnTenths;
    // Word 4 is the weight; word 3, the orientation, is skipped.
    f.Weight = std::clamp<int>(W(r, 4), 0, kMaxFontWeight);
    f.Italic = r.U8(16) != 0;
    f.Underline = r.U8(17) != 0;
    f.StrikeOut = r.U8(18) != 0;
    f.CharSet = r.U8(19);
    f.PitchAndFamily = r.U8(23);
    std::u16string face;
    // The name ends at a zero byte, at the end of the record or after 32 bytes, so an unterminated
    // name is still bounded. Its bytes are converted with charset 0, whatever CharSet the font
    // asks for.
    for (size_t i = 24; i < r.Size() && i < 24 + 32 && r.U8(i) != 0; ++i) face.push_back(MfCharToUnicode(r.U8(i), 0));
    f.FaceName = MfUtf8(face);
    WmfCreate(std::move(o));
    return true;
}

// DIBCreatePatternBrush: style, colour usage, packed DIB
bool TMfPlayer::WmfDibPatternBrush(uint16_t, const TIEByteView& r) {
    TObject o;
    o.Kind = TObject::okBrush;
    auto image = std::make_shared<TMfImage>();
    const uint16_t style = UW(r, 0);
    // For the style kBsPattern the stored colour usage is ignored and RGB colours are assumed. The
    // budget is asked second, so an image that cannot be decoded is not charged to it.
    if (MfDecodePackedDib(Tail(r, 10), style == kBsPattern ? kMfDibRgbColors : UW(r, 1), *image) &&
        TakePattern(*image)) {
        o.Brush.Style = kBsDibPattern;
        o.Brush.Pattern = image;
    } else {
        // Without a usable image, a grey brush still takes the slot, so later records keep
        // pointing at the right objects.
        o.Brush.Color = 0x808080;
    }
    WmfCreate(std::move(o));
    return true;
}

// CreatePatternBrush: a device-dependent Bitmap16; one-bit patterns are read
bool TMfPlayer::WmfPatternBrush(uint16_t, const TIEByteView& r) {
    TObject o;
    o.Kind = TObject::okBrush;
    o.Brush.Color = 0x808080;
    const int w = W(r, 1), h = W(r, 2), rowBytes = W(r, 3), bits = r.U8(kRecordHeader + 9);
    const size_t at = kRecordHeader + 10 + 18;
    // At most 64 by 64 pixels are accepted. The row must be long enough for its bits, and the
    // record must hold all the rows, before any pixel is read; if a test fails the brush stays
    // grey.
    if (bits == 1 && w > 0 && h > 0 && w <= 64 && h <= 64 && rowBytes * 8 >= w &&
        r.Has(at, size_t(rowBytes) * size_t(h))) {
        auto image = std::make_shared<TMfImage>();
        image->Width = w;
        image->Height = h;
        image->Pixels.resize(size_t(w) * size_t(h));
        // The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1 of the row and
        // shifts it right by 7 - 2 = 5. A set bit becomes white, a clear one black, both opaque.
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

// FillRegion: region, brush; PaintRegion: region, with the selected brush.
bool TMfPlayer::WmfFillRegion(uint16_t function, const TIEByteView& r) {
    const size_t region = UW(r, 0);
    if (function == META_PAINTREGION) {
        if (region >= fObjects.size()) return false;
        // The slot's kind is not checked here: an object that is no region has an empty list of
        // rectangles.
        FillRegion(fObjects[region].Region, fDC.Brush, true);
        return true;
    }
    const size_t brush = UW(r, 1);
    if (region >= fObjects.size() || brush >= fObjects.size()) return false;
    // Unlike the region, the brush must be of the right kind, or the record is passed over.
    if (fObjects[brush].Kind != TObject::okBrush) return false;
    FillRegion(fObjects[region].Region, fObjects[brush].Brush, true);
    return true;
}

// TextOut: length, string (even length), y, x
bool TMfPlayer::WmfTextOut(uint16_t, const TIEByteView& r) {
    const size_t n = UW(r, 0);
    // The string is padded to an even length. With 5 characters it takes 6 bytes from byte 8, so y
    // is at byte 14 and x at byte 16.
    const size_t after = 8 + ((n + 1) & ~size_t(1));
    if (!r.Has(8, n) || !r.Has(after, 4)) return false;
    WmfText(r, 8, int(n), r.S16(after + 2), r.S16(after), 0, false, {}, 0);
    return true;
}

// ExtTextOut: y, x, count, options, [rectangle], string, [dx]
bool TMfPlayer::WmfExtTextOut(uint16_t, const TIEByteView& r) {
    const double y = W(r, 0), x = W(r, 1);
    const size_t n = UW(r, 2);
    const uint32_t options = UW(r, 3);
    size_t at = 14;
    TRect box;
    // The rectangle is stored only when one of these two options is set, and it decides whether
    // the string begins at byte 14 or at byte 22.
    const bool hasRect = (options & (kEtoOpaque | kEtoClipped)) != 0;
    if (hasRect) {
        // This rectangle is stored left, top, right, bottom, so RectAt, which expects the reverse
        // order, does not fit it.
        box = {double(r.S16(14)), double(r.S16(16)), double(r.S16(18)), double(r.S16(20))};
        at += 8;
    }
    if (!r.Has(at, n)) return false;
    // With a rectangle and 3 characters, the string is at byte 22 and the advances are at 22 + 4 =
    // 26. If the record does not hold all the advances, 0 is passed and none are used.
    const size_t dxAt = at + ((n + 1) & ~size_t(1));
    WmfText(r, at, int(n), x, y, options, hasRect, box, r.Has(dxAt, n * 2) ? dxAt : 0);
    return true;
}

// PatBlt: rop, height, width, y, x
bool TMfPlayer::WmfPatBlt(uint16_t, const TIEByteView& r) {
    const double h = W(r, 2), w = W(r, 3), y = W(r, 4), x = W(r, 5);
    // The raster operation takes words 0 and 1. The corner and size become two edges; a negative
    // size puts the second edge before the first.
    PatBlt({x, y, x + w, y + h}, r.U32(6));
    return true;
}

void TMfPlayer::WmfText(const TIEByteView& r, size_t at, int count, double x, double y, uint32_t options, bool hasRect,
                        TRect rect, size_t dxAt) {
    // The charset is worked out from both the selected font's charset and its face name, and then
    // decides how the bytes turn into Unicode.
    const uint8_t charset = MfTextCharset(fDC.Font.CharSet, fDC.Font.FaceName);
    const std::u16string text = Decode8(r.Data() + at, size_t(count), charset);
    std::vector<double> dx;
    // Zero can stand for "no advances" because a real offset always lies behind the record header.
    // The advances are signed, so a character may step backwards.
    if (dxAt)
        for (int i = 0; i < count; ++i) dx.push_back(r.S16(dxAt + 2 * size_t(i)));
    Text(x, y, text, dx, false, options, hasRect ? &rect : nullptr);
}

// The block transfers. A record that is only the raster operation and the rectangles has no
// source: its size in words is then the function's high byte plus three. Only the DIB forms
// carry a source this player reads.
bool TMfPlayer::WmfBlt(uint16_t function, const TIEByteView& r) {
    const uint32_t rop = r.U32(6);
    // DIBBITBLT is 0x0940, so without a source it is 9 + 3 = 12 words long: 3 of header, 2 of
    // raster operation and 7 of parameters.
    const bool noSource = r.Size() / 2 == size_t(function >> 8) + 3u;
    const bool stretch = function == META_DIBSTRETCHBLT || function == META_STRETCHBLT;
    const size_t dest = stretch ? 6 : 4; // destination height, width, y, x from this word on
    if (noSource) {
        // Without a source, one more word stands before the destination height, so these fields
        // sit one word later than in the form with a bitmap.
        const double h = W(r, dest + 1), w = W(r, dest + 2), y = W(r, dest + 3), x = W(r, dest + 4);
        PatBlt({x, y, x + w, y + h}, rop);
        return true;
    }
    const double h = W(r, dest), w = W(r, dest + 1), y = W(r, dest + 2), x = W(r, dest + 3);
    TMfImage image;
    if (!stretch) { // DIBBitBlt: rop, ySrc, xSrc, height, width, yDest, xDest, DIB
        const double sy = W(r, 2), sx = W(r, 3);
        // Eight parameter words put the DIB at byte 6 + 16 = 22. A source that is not a readable
        // DIB draws nothing, yet the record counts as handled.
        if (function != META_DIBBITBLT || !MfDecodePackedDib(Tail(r, 22), 0, image)) return true;
        Bitmap(image, sx, sy, w, h, {x, y, x + w, y + h}, rop);
        return true;
    }
    // DIBStretchBlt: rop, srcH, srcW, ySrc, xSrc, destH, destW, yDest, xDest, DIB
    const double sh = W(r, 2), sw = W(r, 3), sy = W(r, 4), sx = W(r, 5);
    if (function != META_DIBSTRETCHBLT || !MfDecodePackedDib(Tail(r, 26), 0, image)) return true;
    // Source and destination sizes are separate here, so the image may be scaled; the form above
    // uses the destination size for both.
    Bitmap(image, sx, sy, sw, sh, {x, y, x + w, y + h}, rop);
    return true;
}

// StretchDIBits: rop, usage, srcH, srcW, ySrc, xSrc, destH, destW, yDest, xDest, DIB
bool TMfPlayer::WmfStretchDib(uint16_t, const TIEByteView& r) {
    const uint32_t rop = r.U32(6);
    const uint16_t usage = UW(r, 2);
    const double sh = W(r, 3), sw = W(r, 4), sy = W(r, 5), sx = W(r, 6);
    const double h = W(r, 7), w = W(r, 8), y = W(r, 9), x = W(r, 10);
    const TIEByteView dib = Tail(r, 28);
    TMfImage image;
    if (!MfDecodePackedDib(dib, usage, image)) return true;
    // The source origin of a bottom-up DIB is its lower-left corner.
    const double top = dib.S32(8) < 0 || dib.U32(0) == 12 ? sy : image.Height - sy - sh;
    // A bottom-up DIB counts its source rows from below: with 100 rows, sy = 10 and sh = 20, the
    // part starts at row 100 - 10 - 20 = 70 from the top. A negative height in the DIB header
    // means the top row comes first, and sy is used unchanged.
    Bitmap(image, sx, dib.S32(8) < 0 ? sy : top, sw, sh, {x, y, x + w, y + h}, rop);
    return true;
}

// SetDIBitsToDevice: usage, scans, start, yDib, xDib, height, width, yDest, xDest, DIB
bool TMfPlayer::WmfSetDibToDev(uint16_t, const TIEByteView& r) {
    const uint16_t usage = UW(r, 0);
    const double sy = W(r, 3), sx = W(r, 4), h = W(r, 5), w = W(r, 6), y = W(r, 7), x = W(r, 8);
    TMfImage image;
    if (!MfDecodePackedDib(Tail(r, 24), usage, image)) return true;
    // The source row is turned round here too: with 50 rows, sy = 0 and h = 20, the part starts at
    // row 30. The record has one size for source and destination and no raster operation, so a
    // plain copy is used.
    Bitmap(image, sx, image.Height - sy - h, w, h, {x, y, x + w, y + h}, kMfSrcCopy);
    return true;
}

} // namespace corvane
