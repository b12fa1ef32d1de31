/*
 * Plays a metafile's records onto a TMetafilePainter. TMetafile::Play builds a TMfPlayer, whose
 * constructor prepares the device context and mapping, and Run hands over to the WMF or EMF record
 * loop. Drawing methods take logical coordinates, turn them into output pixels and build TMfPath
 * figures from them. They share fDC, which holds the selected objects, the current position and
 * the mapping; a change to the mapping must be followed by Changed(), since Output() caches its
 * matrix. Between BeginPath and DrawRecordedPath or ClipPath, figures sent through Emit collect in
 * fPath instead of being painted.
 */
#include "formats/metafile/metafileplayer.h"

#include <algorithm>
#include <cmath>

#include "formats/metafile/metafilecharsets.h"

namespace corvane {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Beyond this many output pixels a coordinate is far off the picture; holding it there keeps the
// painter's fixed-point arithmetic in range.
constexpr double kCoordinateLimit = 4194304.0;
// Bounds the memory a file can claim by saving states without restoring them.
constexpr size_t kMaxSavedStates = 1024;

} // namespace

TMfPlayer::TMfPlayer(const TMetafile& metafile, TMetafilePainter& painter, int width, int height, TMetafileStats* stats,
                     int64_t maxRecords)
    : fMf(metafile),
      fPainter(painter),
      fBytes(metafile.fBytes.data(), metafile.fBytes.size()),
      fWidth(width),
      fHeight(height),
      fStats(stats),
      fMaxRecords(maxRecords) {
    fDC.Font.Height = 0;
    fDC.Font.FaceName = "System";
    if (metafile.IsEnhanced()) {
        // The frame, in reference-device pixels, fills the output.
        const double sx = metafile.fFrameDevW != 0 ? width / metafile.fFrameDevW : 1;
        // A frame of zero size takes scale 1, which keeps the division defined.
        const double sy = metafile.fFrameDevH != 0 ? height / metafile.fFrameDevH : 1;
        // The frame's origin lands on output 0. With a frame 200 wide starting at 50 and an output
        // 400 wide, sx is 2 and the offset -100, so 50 maps to 0 and 250 to 400.
        fPlayback = {sx, 0, 0, sy, -metafile.fFrameDevX * sx, -metafile.fFrameDevY * sy};
        // The handle count comes from the file, so it is held to 1..65536 before it sizes the
        // table.
        fObjects.resize(std::clamp<size_t>(metafile.fHandles, 1, 65536));
    } else {
        // A WMF starts with the window from its header stretched over the output, each axis with
        // its own scale. Zero extents become 1 because they serve as divisors.
        fDC.MapMode = kMmAnisotropic;
        fDC.WinOrg = {metafile.fWindowX, metafile.fWindowY};
        fDC.WinExt = {metafile.fWindowW != 0 ? metafile.fWindowW : 1, metafile.fWindowH != 0 ? metafile.fWindowH : 1};
        fObjects.resize(metafile.fHandles);
    }
}

void TMfPlayer::Run() {
    if (fMf.IsEnhanced())
        PlayEmf();
    else
        PlayWmf();
    if (fStats) {
        // Note grows both vectors together, so one index serves both, and the types are reported
        // in ascending order.
        for (size_t i = 0; i < fSeen.size(); ++i) {
            if (fSeen[i]) fStats->Seen.push_back(uint32_t(i));
            if (fUnhandled[i]) fStats->Unhandled.push_back(uint32_t(i));
        }
    }
}

void TMfPlayer::Note(uint32_t type, bool handled) {
    if (!fStats) return;
    ++fStats->Records;
    if (!handled) ++fStats->Skipped;
    // Larger types are counted above but not listed, which limits the two vectors to 65536 entries
    // whatever the file holds.
    if (type >= 0x10000) return;
    if (fSeen.size() <= type) {
        fSeen.resize(type + 1);
        fUnhandled.resize(type + 1);
    }
    fSeen[type] = true;
    if (!handled) fUnhandled[type] = true;
}

// ---- mapping

const TMfMatrix& TMfPlayer::Output() {
    // The matrix is rebuilt only when stale. Code that changes a mapping field of fDC has to
    // invalidate it, as SetMapMode and RestoreDC do through Changed(), or later points use the old
    // mapping.
    if (fOutputValid) return fOutput;
    TMfMatrix page;
    if (!fMf.IsEnhanced()) {
        // The picture's window spans the output whatever the map mode the records ask for.
        double sx = fWidth / (fDC.WinExt.X != 0 ? fDC.WinExt.X : 1);
        double sy = fHeight / (fDC.WinExt.Y != 0 ? fDC.WinExt.Y : 1);
        // Isotropic mapping uses the smaller of the two scales so the window still fits, and
        // copysign keeps each axis's direction. Scales of 2 and -4 become 2 and -2.
        if (fDC.MapMode == kMmIsotropic) {
            const double m = std::min(std::fabs(sx), std::fabs(sy));
            sx = std::copysign(m, sx);
            sy = std::copysign(m, sy);
        }
        // The window origin maps to output 0: with an origin of 10 and a scale of 2 the offset is
        // -20.
        page = {sx, 0, 0, sy, -fDC.WinOrg.X * sx, -fDC.WinOrg.Y * sy};
        fOutput = page;
    } else {
        double sx = 1, sy = 1;
        const double mmX = fMf.fDevPerMmX, mmY = fMf.fDevPerMmY;
        switch (fDC.MapMode) {
        // The fixed-unit modes have y pointing up, hence the negative sy. One unit here is 0.1 mm,
        // so at 4 device pixels per mm it covers 0.4 pixel.
        case kMmLoMetric:
            sx = mmX * 0.1;
            sy = -mmY * 0.1;
            break;
        case kMmHiMetric:
            sx = mmX * 0.01;
            sy = -mmY * 0.01;
            break;
        // One unit is 0.01 inch, which is 0.254 mm.
        case kMmLoEnglish:
            sx = mmX * 0.254;
            sy = -mmY * 0.254;
            break;
        case kMmHiEnglish:
            sx = mmX * 0.0254;
            sy = -mmY * 0.0254;
            break;
        // A twip is 1/1440 inch, and an inch is 25.4 mm.
        case kMmTwips:
            sx = mmX * 25.4 / 1440;
            sy = -mmY * 25.4 / 1440;
            break;
        case kMmIsotropic:
        case kMmAnisotropic:
            sx = fDC.VpExt.X / (fDC.WinExt.X != 0 ? fDC.WinExt.X : 1);
            sy = fDC.VpExt.Y / (fDC.WinExt.Y != 0 ? fDC.WinExt.Y : 1);
            if (fDC.MapMode == kMmIsotropic) {
                const double m = std::min(std::fabs(sx), std::fabs(sy));
                sx = std::copysign(m, sx);
                sy = std::copysign(m, sy);
            }
            break;
        // In text mode one unit is one device pixel, with y pointing down.
        default: break;
        }
        // The translation puts the window origin on the viewport origin. The order below matters:
        // the world transform applies first, then the page mapping to device pixels, then the
        // playback scale to the output.
        page = {sx, 0, 0, sy, fDC.VpOrg.X - fDC.WinOrg.X * sx, fDC.VpOrg.Y - fDC.WinOrg.Y * sy};
        fOutput = fDC.World.Then(page).Then(fPlayback);
    }
    fOutputValid = true;
    return fOutput;
}

TMfPoint TMfPlayer::Clamp(TMfPoint p) {
    // Non-finite values are replaced first because std::clamp would let a NaN through.
    if (!std::isfinite(p.X)) p.X = 0;
    if (!std::isfinite(p.Y)) p.Y = 0;
    p.X = std::clamp(p.X, -kCoordinateLimit, kCoordinateLimit);
    p.Y = std::clamp(p.Y, -kCoordinateLimit, kCoordinateLimit);
    return p;
}

double TMfPlayer::OutputScale() {
    // The square root of the determinant's magnitude is one scale for both axes, used for lengths
    // with no direction such as pen widths. Axis scales of 2 and 8 give 4.
    const double d = std::sqrt(std::fabs(Output().Determinant()));
    return std::isfinite(d) ? std::min(d, kCoordinateLimit) : 0;
}

TMfStyle TMfPlayer::Style() {
    // Takes a snapshot of fDC with pen lengths already in output pixels. It depends on the current
    // mapping, so it is made anew for each drawing call.
    TMfStyle s;
    s.Pen.Style = fDC.Pen.Style;
    s.Pen.Color = fDC.Pen.Color;
    const double scale = OutputScale();
    // A width of zero or less is passed on as 0 whatever the scale.
    s.Pen.Width = fDC.Pen.Width > 0 ? fDC.Pen.Width * scale : 0;
    for (double d : fDC.Pen.Dashes) s.Pen.Dashes.push_back(d * scale);
    s.Pen.Brush = fDC.Pen.Brush;
    s.Brush = fDC.Brush;
    s.Winding = fDC.Winding;
    s.BkOpaque = fDC.BkOpaque;
    s.BkColor = fDC.BkColor;
    s.TextColor = fDC.TextColor;
    s.Rop2 = fDC.Rop2;
    return s;
}

void TMfPlayer::SetMapMode(int mode) {
    // An unknown mode is ignored and the previous one stays in force.
    if (mode < kMmText || mode > kMmAnisotropic) return;
    fDC.MapMode = mode;
    Changed();
}

void TMfPlayer::SaveDC() {
    // When the stack is full neither side is pushed, so fSaved and the painter's own stack keep
    // the same depth.
    if (fSaved.size() >= kMaxSavedStates) return;
    fSaved.push_back(fDC);
    fPainter.Save();
}

// A negative level counts back from the newest saved state; a positive one names a state.
void TMfPlayer::RestoreDC(int level) {
    // With three saved states, level -1 pops one, level 3 also pops one and level 1 pops all
    // three. Level 0 would need four pops and level 4 none, so both are refused below. Widening to
    // 64 bits keeps the negation of the lowest int from overflowing.
    int64_t pops = level < 0 ? -int64_t(level) : int64_t(fSaved.size()) - level + 1;
    if (pops <= 0 || pops > int64_t(fSaved.size())) return;
    while (pops-- > 0) {
        fDC = fSaved.back();
        fSaved.pop_back();
        // One painter restore for each popped state keeps the clipping in step with fDC.
        fPainter.Restore();
    }
    // The restored state brings its own map mode, origins and extents, so the cached matrix no
    // longer holds.
    Changed();
}

// ---- objects

void TMfPlayer::Select(const TObject& o) {
    // The selection becomes part of fDC, so SaveDC and RestoreDC carry it along with the other
    // state.
    switch (o.Kind) {
    case TObject::okPen: fDC.Pen = o.Pen; break;
    case TObject::okBrush: fDC.Brush = o.Brush; break;
    case TObject::okFont: fDC.Font = o.Font; break;
    case TObject::okRegion:
        // Selecting a region makes it the clipping region (WMF).
        if (o.Region.empty())
            fPainter.ResetClip();
        else {
            // The rectangles are logical and are mapped with the matrix in force now; later
            // mapping changes do not move the clip. All of them go into one path because coCopy
            // replaces the previous clip.
            TMfPath area;
            for (const TRect& r : o.Region) area.Append(RectPath(r));
            fPainter.Clip(area, TMfClipOp::coCopy);
        }
        break;
    default: break;
    }
}

// The stock objects of GDI by their index (WHITE_BRUSH 0 ... DC_PEN 19): a brush or a pen of a
// colour and style, or a font by its face.
void TMfPlayer::SelectStock(uint32_t index) {
    struct TStock {
        uint32_t Index;
        TObject::TKind Kind;
        uint32_t Color;
        int Style;
        // The name itself, not a pointer to it: the table needs no relocation at start.
        char Face[14];
        uint8_t PitchAndFamily;
    };
    constexpr auto kBrush = TObject::okBrush, kPen = TObject::okPen, kFont = TObject::okFont;
    // Indexes without a row, such as 9 and 15, select nothing. The longest face, "MS Sans Serif",
    // fills Face exactly with its 13 characters and the terminator, so a longer name needs a
    // larger array.
    static constexpr TStock kStock[] = {
        {0, kBrush, 0xFFFFFF, kBsSolid, "", 0},
        {1, kBrush, 0xC0C0C0, kBsSolid, "", 0},
        {2, kBrush, 0x808080, kBsSolid, "", 0},
        {3, kBrush, 0x404040, kBsSolid, "", 0},
        {4, kBrush, 0, kBsSolid, "", 0},
        {5, kBrush, 0xFFFFFF, kBsNull, "", 0},
        {6, kPen, 0xFFFFFF, kPsSolid, "", 0},
        {7, kPen, 0, kPsSolid, "", 0},
        {8, kPen, 0, kPsNull, "", 0},
        {10, kFont, 0, 0, "Courier New", 0x31},
        {11, kFont, 0, 0, "Courier New", 0x31},
        {16, kFont, 0, 0, "Courier New", 0x31},
        {12, kFont, 0, 0, "MS Sans Serif", 0},
        {13, kFont, 0, 0, "MS Sans Serif", 0},
        {14, kFont, 0, 0, "MS Sans Serif", 0},
        {17, kFont, 0, 0, "MS Sans Serif", 0},
        {18, kBrush, 0xFFFFFF, kBsSolid, "", 0},
        {19, kPen, 0, kPsSolid, "", 0},
    };
    for (const TStock& stock : kStock) {
        // EMF records mark a stock object by setting the top bit of the handle. Masking it lets
        // 0x80000005 and plain 5 both find row 5.
        if (stock.Index != (index & 0x7FFFFFFF)) continue;
        TObject o;
        o.Kind = stock.Kind;
        if (o.Kind == TObject::okBrush) {
            o.Brush.Color = stock.Color;
            o.Brush.Style = stock.Style;
        } else if (o.Kind == TObject::okPen) {
            o.Pen.Color = stock.Color;
            o.Pen.Style = stock.Style;
        } else {
            o.Font.FaceName = stock.Face;
            o.Font.PitchAndFamily = stock.PitchAndFamily;
        }
        Select(o);
        return;
    }
}

// ---- figures

void TMfPlayer::Emit(TMfPath& path, bool fill, bool stroke) {
    if (path.IsEmpty()) return;
    // While a path is being recorded the fill and stroke flags are dropped; DrawRecordedPath
    // decides later how the whole path is painted.
    if (fInPath) {
        fPath.Append(path);
        return;
    }
    fPainter.DrawPath(path, Style(), fill, stroke);
}

void TMfPlayer::MoveTo(double x, double y) {
    // The current position stays in logical units, so a mapping change before the next line
    // applies to its start as well.
    fDC.Cur = {x, y};
    if (fInPath) fPath.MoveTo(Map(x, y));
}

void TMfPlayer::LineTo(double x, double y) {
    if (fInPath) {
        // A recorded line needs an open figure to extend. After a close, or at the very beginning,
        // one is started at the current position.
        if (fPath.IsEmpty() || fPath.Ops.back() == TMfPath::opClose) fPath.MoveTo(Map(fDC.Cur.X, fDC.Cur.Y));
        fPath.LineTo(Map(x, y));
    } else {
        TMfPath p;
        p.MoveTo(Map(fDC.Cur.X, fDC.Cur.Y));
        p.LineTo(Map(x, y));
        fPainter.DrawPath(p, Style(), false, true);
    }
    // Updated last, since both branches above still need the old position as the line's start.
    fDC.Cur = {x, y};
}

// Appends points from..end as lines. Of a run of points on one output pixel only the first and
// the last reach the path: the raster shows no more of them, and a figure of millions of points
// on a small picture costs what its pixels need.
void TMfPlayer::AddPoints(TMfPath& path, const TPointRun& pts, size_t from) {
    if (from >= pts.Count) return;
    // The pixel to compare with is that of the last point already in the path, so callers move to
    // their start first and pass the points that follow.
    TMfPoint kept = path.Points.empty() ? Map(pts[from].X, pts[from].Y) : path.Points.back();
    TMfPoint held{};
    bool holding = false;
    for (size_t i = from; i < pts.Count; ++i) {
        const TMfPoint p = Map(pts[i].X, pts[i].Y);
        if (!path.IsEmpty() && path.Ops.back() != TMfPath::opClose && std::floor(p.X) == std::floor(kept.X) &&
            std::floor(p.Y) == std::floor(kept.Y)) {
            held = p;
            holding = true;
            continue;
        }
        // The held point goes in before the new one so that the line leaves the pixel from its
        // true last point. After a start at x 10.0, the points 10.1, 10.4, 10.9 and 12.0 on one
        // row add only 10.9 and 12.0.
        if (holding) path.LineTo(held);
        holding = false;
        path.LineTo(p);
        kept = p;
    }
    if (holding) path.LineTo(held);
}

void TMfPlayer::Polyline(const TPointRun& pts, bool fromCurrent) {
    if (pts.Count == 0) return;
    const TMfPoint last = pts[pts.Count - 1];
    // Continues the open recorded figure directly. Going through Emit would add a move and break
    // it into two figures.
    if (fromCurrent && fInPath && !fPath.IsEmpty() && fPath.Ops.back() != TMfPath::opClose) {
        AddPoints(fPath, pts, 0);
        fDC.Cur = last;
        return;
    }
    TMfPath p;
    if (fromCurrent) {
        p.MoveTo(Map(fDC.Cur.X, fDC.Cur.Y));
        AddPoints(p, pts, 0);
        fDC.Cur = last;
    } else {
        // Without fromCurrent the current position is neither read nor changed.
        p.MoveTo(Map(pts[0].X, pts[0].Y));
        AddPoints(p, pts, 1);
    }
    Emit(p, false, true);
}

void TMfPlayer::Polygons(const TPointRun& pts, const TCountRun* counts) {
    TMfPath p;
    size_t used = 0;
    // Without counts all the points form a single polygon.
    const size_t figures = counts ? counts->Count : 1;
    for (size_t f = 0; f < figures; ++f) {
        const uint64_t n = counts ? (*counts)[f] : pts.Count;
        // A count larger than the points left ends the list and keeps the figures before it. With
        // 10 points and counts 4, 3 and 5, the third asks for 5 of the remaining 3. Since used
        // never exceeds pts.Count, the subtraction cannot wrap.
        if (n > pts.Count - used) break;
        if (n == 0) continue;
        const TPointRun poly = pts.Part(used, size_t(n));
        used += size_t(n);
        p.MoveTo(Map(poly[0].X, poly[0].Y));
        AddPoints(p, poly, 1);
        p.Close();
    }
    // All polygons go out as one path, so the fill rule works across them and an inner one can cut
    // a hole.
    Emit(p, true, true);
}

void TMfPlayer::PolyBezier(const std::vector<TMfPoint>& pts, bool fromCurrent) {
    TMfPath p;
    size_t i = 0;
    if (fromCurrent) {
        if (fInPath && !fPath.IsEmpty() && fPath.Ops.back() != TMfPath::opClose) {
            // Each curve takes two control points and an end point; an incomplete group at the end
            // is dropped.
            for (; i + 2 < pts.size(); i += 3)
                fPath.CubicTo(Map(pts[i].X, pts[i].Y), Map(pts[i + 1].X, pts[i + 1].Y),
                              Map(pts[i + 2].X, pts[i + 2].Y));
            // i stands just past the last group used, so with 7 points it ends at 6 and the
            // position becomes pts[5].
            if (i > 0) fDC.Cur = pts[i - 1];
            return;
        }
        p.MoveTo(Map(fDC.Cur.X, fDC.Cur.Y));
    } else {
        if (pts.empty()) return;
        p.MoveTo(Map(pts[0].X, pts[0].Y));
        i = 1;
    }
    for (; i + 2 < pts.size(); i += 3)
        p.CubicTo(Map(pts[i].X, pts[i].Y), Map(pts[i + 1].X, pts[i + 1].Y), Map(pts[i + 2].X, pts[i + 2].Y));
    if (fromCurrent && i > 0) fDC.Cur = pts[i - 1];
    Emit(p, false, true);
}

// PT_CLOSEFIGURE 1, PT_LINETO 2, PT_BEZIERTO 4, PT_MOVETO 6.
void TMfPlayer::PolyDraw(const std::vector<TMfPoint>& pts, const std::vector<uint8_t>& kinds) {
    TMfPath p;
    // The first point may be a line or a curve, which needs a start.
    p.MoveTo(Map(fDC.Cur.X, fDC.Cur.Y));
    for (size_t i = 0; i < pts.size() && i < kinds.size(); ++i) {
        // Masks off the close flag: kind 3 is a line (2) that also closes its figure (1).
        const uint8_t k = kinds[i] & 6;
        if (k == 6)
            p.MoveTo(Map(pts[i].X, pts[i].Y));
        else if (k == 2)
            p.LineTo(Map(pts[i].X, pts[i].Y));
        else if (k == 4 && i + 2 < pts.size()) {
            p.CubicTo(Map(pts[i].X, pts[i].Y), Map(pts[i + 1].X, pts[i + 1].Y), Map(pts[i + 2].X, pts[i + 2].Y));
            // Together with the loop's own increment this consumes three points. It leaves i on
            // the curve's end point, whose close flag and position are read below.
            i += 2;
        }
        if (kinds[std::min(i, kinds.size() - 1)] & 1) p.Close();
        fDC.Cur = pts[std::min(i, pts.size() - 1)];
    }
    Emit(p, false, true);
}

TMfPath TMfPlayer::RectPath(TRect r) {
    TMfPath p;
    // The corners are mapped one by one, so under a rotating or shearing world transform the
    // result is the right parallelogram and not an upright box.
    p.MoveTo(Map(r.L, r.T));
    p.LineTo(Map(r.R, r.T));
    p.LineTo(Map(r.R, r.B));
    p.LineTo(Map(r.L, r.B));
    p.Close();
    return p;
}

void TMfPlayer::Rectangle(TRect r) {
    TMfPath p = RectPath(r);
    Emit(p, true, true);
}

// Adds the elliptic arc c + (rx cos t, ry sin t), t from t0 over sweep radians, as cubic pieces
// of at most a quarter turn.
void TMfPlayer::AddEllipseArc(TMfPath& path, TMfPoint c, double rx, double ry, double t0, double sweep, bool connect) {
    // The small subtraction keeps a quarter turn that rounding pushed slightly over from being
    // split in two. A full turn gives 4 pieces, and a zero sweep still gives 1.
    const int pieces = std::clamp(int(std::ceil(std::fabs(sweep) / (kPi / 2) - 1e-9)), 1, 8);
    const double step = sweep / pieces;
    // The distance of the control points along the tangent, relative to the radius: about 0.5523
    // for a quarter turn. A negative sweep makes k negative, which turns the tangents round
    // without a separate case.
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    auto pt = [&](double t) { return TMfPoint{c.X + rx * std::cos(t), c.Y + ry * std::sin(t)}; };
    TMfPoint a = pt(t0);
    const TMfPoint start = Map(a.X, a.Y);
    // With connect, a straight line joins the open figure to the arc's start; RoundRect gets its
    // edges and Arc its pie sides this way.
    if (connect && !path.IsEmpty() && path.Ops.back() != TMfPath::opClose)
        path.LineTo(start);
    else
        path.MoveTo(start);
    double t = t0;
    for (int i = 0; i < pieces; ++i) {
        const double t1 = t + step;
        const TMfPoint b = pt(t1);
        const TMfPoint c1{a.X - k * rx * std::sin(t), a.Y + k * ry * std::cos(t)};
        const TMfPoint c2{b.X + k * rx * std::sin(t1), b.Y - k * ry * std::cos(t1)};
        path.CubicTo(Map(c1.X, c1.Y), Map(c2.X, c2.Y), Map(b.X, b.Y));
        a = b;
        t = t1;
    }
}

void TMfPlayer::Ellipse(TRect r) {
    TMfPath p;
    const TMfPoint c{(r.L + r.R) / 2, (r.T + r.B) / 2};
    // Reversed edges give negative radii, which only change the starting point and direction of
    // the same closed curve.
    AddEllipseArc(p, c, (r.R - r.L) / 2, (r.B - r.T) / 2, 0, 2 * kPi, false);
    p.Close();
    Emit(p, true, true);
}

void TMfPlayer::RoundRect(TRect r, double w, double h) {
    // Ordered edges keep the half sides below from going negative.
    if (r.L > r.R) std::swap(r.L, r.R);
    if (r.T > r.B) std::swap(r.T, r.B);
    // A corner radius never exceeds half its side: a box 10 wide with w 30 gets rx 5, and its
    // horizontal edges shrink to nothing.
    const double rx = std::min(std::fabs(w) / 2, (r.R - r.L) / 2), ry = std::min(std::fabs(h) / 2, (r.B - r.T) / 2);
    TMfPath p;
    // The corners follow increasing angle: top right, bottom right, bottom left, top left. Each
    // connect draws the edge between two corners, and Close adds the last one.
    AddEllipseArc(p, {r.R - rx, r.T + ry}, rx, ry, -kPi / 2, kPi / 2, false);
    AddEllipseArc(p, {r.R - rx, r.B - ry}, rx, ry, 0, kPi / 2, true);
    AddEllipseArc(p, {r.L + rx, r.B - ry}, rx, ry, kPi / 2, kPi / 2, true);
    AddEllipseArc(p, {r.L + rx, r.T + ry}, rx, ry, kPi, kPi / 2, true);
    p.Close();
    Emit(p, true, true);
}

// GDI draws arcs counter-clockwise on the screen unless the arc direction says otherwise; in
// logical units that turns with the mapping's orientation.
void TMfPlayer::Arc(TRect box, TMfPoint start, TMfPoint end, TArcKind kind) {
    const TMfPoint c{(box.L + box.R) / 2, (box.T + box.B) / 2};
    const double rx = std::fabs(box.R - box.L) / 2, ry = std::fabs(box.B - box.T) / 2;
    // A flat box has no angles to measure, and the radii are divisors below.
    if (rx <= 0 || ry <= 0) return;
    // Dividing by the radii turns the ellipse into a unit circle, so start and end need only lie
    // on a ray from the centre. With radii 20 and 10 and the centre at 0, the point (20, 10) gives
    // 45 degrees.
    const double t0 = std::atan2((start.Y - c.Y) / ry, (start.X - c.X) / rx);
    const double t1 = std::atan2((end.Y - c.Y) / ry, (end.X - c.X) / rx);
    const bool flipped = Output().Determinant() < 0;
    // Increasing t runs clockwise on a screen whose y axis points down.
    const bool increasing = fDC.ClockwiseArcs != flipped;
    // The sweep is first made positive and then given its sign. From 0 to 90 degrees with
    // decreasing t, the difference is -90, becomes 270 and ends as -270. Coinciding start and end
    // angles give a full turn.
    double sweep = increasing ? t1 - t0 : t0 - t1;
    while (sweep <= 1e-12) sweep += 2 * kPi;
    if (!increasing) sweep = -sweep;
    TMfPath p;
    if (kind == akArcTo) {
        p.MoveTo(Map(fDC.Cur.X, fDC.Cur.Y));
        AddEllipseArc(p, c, rx, ry, t0, sweep, true);
        // The position ends on the ellipse itself, not at the given end point, which may lie off
        // the curve.
        fDC.Cur = {c.X + rx * std::cos(t0 + sweep), c.Y + ry * std::sin(t0 + sweep)};
        if (fInPath && !fPath.IsEmpty() && fPath.Ops.back() != TMfPath::opClose) {
            TMfPath tail;
            // Drops the leading move with its one point, so the connecting line continues the open
            // recorded figure from its last point.
            tail.Ops.assign(p.Ops.begin() + 1, p.Ops.end());
            tail.Points.assign(p.Points.begin() + 1, p.Points.end());
            fPath.Append(tail);
            return;
        }
        Emit(p, false, true);
        return;
    }
    if (kind == akPie) {
        p.MoveTo(Map(c.X, c.Y));
        AddEllipseArc(p, c, rx, ry, t0, sweep, true);
    } else {
        AddEllipseArc(p, c, rx, ry, t0, sweep, false);
    }
    // Pie and chord are closed and filled, while a plain arc is only stroked.
    if (kind != akArc) p.Close();
    Emit(p, kind != akArc, true);
}

// AngleArc: a line from the current position to the arc's start, then the arc; angles in
// degrees counter-clockwise from the x axis.
void TMfPlayer::AngleArc(TMfPoint c, double radius, double start, double sweep) {
    // std::clamp would pass a NaN angle on, so such input is refused before it.
    if (!std::isfinite(start) || !std::isfinite(sweep) || !std::isfinite(radius)) return;
    sweep = std::clamp(sweep, -360.0, 360.0);
    TMfPath p;
    p.MoveTo(Map(fDC.Cur.X, fDC.Cur.Y));
    // Increasing t runs clockwise when y points down, so counter-clockwise angles are negated. A
    // start of 0 with a sweep of 90 and radius 10 then ends 10 units above the centre.
    const double t0 = -start * kPi / 180, s = -sweep * kPi / 180;
    // Where the mapping mirrors one axis, the vertical radius changes sign instead, which keeps
    // the turn the same on the screen.
    const double flip = Output().Determinant() < 0 ? -1 : 1;
    AddEllipseArc(p, c, radius, radius * flip, t0, s, true);
    fDC.Cur = {c.X + radius * std::cos(t0 + s), c.Y + flip * radius * std::sin(t0 + s)};
    Emit(p, false, true);
}

void TMfPlayer::FillRegion(const std::vector<TRect>& rects, const TMfBrush& brush, bool logical) {
    TMfPath area;
    for (const TRect& r : rects) {
        if (logical) {
            area.Append(RectPath(r));
        } else {
            // These rectangles are in device units already, so they skip the world and page
            // transforms.
            const TMfMatrix& m = DeviceToOutput();
            area.MoveTo(Clamp(m.Map({r.L, r.T})));
            area.LineTo(Clamp(m.Map({r.R, r.T})));
            area.LineTo(Clamp(m.Map({r.R, r.B})));
            area.LineTo(Clamp(m.Map({r.L, r.B})));
            area.Close();
        }
    }
    TMfStyle s = Style();
    s.Brush = brush;
    // Nonzero winding keeps overlapping rectangles filled, where the alternate rule would leave
    // holes.
    s.Winding = true;
    fPainter.DrawPath(area, s, true, false);
}

void TMfPlayer::SetPixel(double x, double y, uint32_t color) {
    const TMfPoint p = Map(x, y);
    TMfPath area;
    // Covers exactly one output pixel at any scale: a point mapped to (3.7, 5.2) fills the square
    // from (3, 5) to (4, 6).
    area.MoveTo({std::floor(p.X), std::floor(p.Y)});
    area.LineTo({std::floor(p.X) + 1, std::floor(p.Y)});
    area.LineTo({std::floor(p.X) + 1, std::floor(p.Y) + 1});
    area.LineTo({std::floor(p.X), std::floor(p.Y) + 1});
    area.Close();
    TMfStyle s = Style();
    s.Brush = TMfBrush{};
    s.Brush.Color = color;
    fPainter.DrawPath(area, s, true, false);
}

// ---- paths and clipping

void TMfPlayer::BeginPath() {
    // A new bracket discards whatever an earlier one left behind.
    fPath.Clear();
    fInPath = true;
}

void TMfPlayer::DrawRecordedPath(bool fill, bool stroke) {
    // The bracket ends even when nothing was recorded, so later figures are painted directly
    // again.
    fInPath = false;
    if (!fPath.IsEmpty()) fPainter.DrawPath(fPath, Style(), fill, stroke);
    fPath.Clear();
}

void TMfPlayer::ClipRect(TRect r, TMfClipOp op) { fPainter.Clip(RectPath(r), op); }

void TMfPlayer::ClipDeviceRects(const std::vector<TRect>& rects, TMfClipOp op) {
    // No rectangles means an empty region. Copying it lifts the clipping, intersecting with it
    // leaves nothing visible, and the other operations change nothing.
    if (rects.empty()) {
        if (op == TMfClipOp::coCopy)
            fPainter.ResetClip();
        else if (op == TMfClipOp::coAnd)
            fPainter.Clip(TMfPath(), TMfClipOp::coCopy);
        return;
    }
    const TMfMatrix& m = DeviceToOutput();
    TMfPath area;
    for (const TRect& r : rects) {
        area.MoveTo(Clamp(m.Map({r.L, r.T})));
        area.LineTo(Clamp(m.Map({r.R, r.T})));
        area.LineTo(Clamp(m.Map({r.R, r.B})));
        area.LineTo(Clamp(m.Map({r.L, r.B})));
        area.Close();
    }
    fPainter.Clip(area, op);
}

// The offset is in logical units; the region lives on the output.
void TMfPlayer::OffsetClip(double dx, double dy) {
    const TMfMatrix& m = Output();
    // Only the linear part of the matrix applies, because an offset is a distance and must not
    // pick up the translation. The result is rounded to whole pixels.
    const TMfPoint d = Clamp({m.M11 * dx + m.M21 * dy, m.M12 * dx + m.M22 * dy});
    fPainter.OffsetClip(int(std::lround(d.X)), int(std::lround(d.Y)));
}

void TMfPlayer::ClipPath(TMfClipOp op) {
    // Like DrawRecordedPath, this ends the bracket and uses up the recorded path.
    fInPath = false;
    fPainter.Clip(fPath, op);
    fPath.Clear();
}

// ---- text

std::u16string TMfPlayer::Decode8(const uint8_t* s, size_t n, uint8_t charset) const {
    std::u16string out;
    out.reserve(n);
    // Each byte gives exactly one UTF-16 unit, so per-character advances still line up with the
    // text.
    for (size_t i = 0; i < n; ++i) out.push_back(MfCharToUnicode(s[i], charset));
    return out;
}

void TMfPlayer::Text(double x, double y, const std::u16string& text, const std::vector<double>& dx, bool pdy,
                     uint32_t options, const TRect* rect) {
    // Empty text still matters when it comes with an opaque rectangle, which is painted on its
    // own.
    if (text.empty() && !(rect && (options & kEtoOpaque))) return;
    const TMfMatrix& m = Output();
    TMfText t;
    // With this alignment flag the text starts at the current position and the x and y passed in
    // are ignored.
    const bool updateCp = (fDC.TextAlign & kTaUpdateCp) != 0;
    if (updateCp) {
        x = fDC.Cur.X;
        y = fDC.Cur.Y;
    }
    t.Origin = Map(x, y);
    t.Align = fDC.TextAlign;
    t.Font = fDC.Font;
    // The lengths of the mapped unit vectors, which stay correct under rotation where M11 and M22
    // alone would not.
    const double xs = std::hypot(m.M11, m.M12), ys = std::hypot(m.M21, m.M22);
    if (!std::isfinite(xs) || !std::isfinite(ys)) return;
    // ys is never negative, so the sign of the font height reaches the painter unchanged.
    t.Height = fDC.Font.Height * ys;
    t.WidthScale = ys > 0 ? xs / ys : 1;
    t.AverageWidth = std::abs(fDC.Font.Width) * xs;
    // Escapement counts tenths of a degree counter-clockwise, so 900 means 90. The mapping's own
    // rotation is added, with M12 negated because output y points down.
    t.Angle = fDC.Font.Escapement / 10.0 + std::atan2(-m.M12, m.M11) * 180 / kPi;
    // Symbol fonts keep their glyphs in the private-use row U+F0xx; the text of an 8-bit run was
    // mapped to Unicode already.
    t.Text = text;
    if (MfIsSymbolCharset(MfTextCharset(t.Font.CharSet, t.Font.FaceName)))
        for (char16_t& c : t.Text)
            if (c >= 0xF020 && c <= 0xF0FF) c = MfCharToUnicode(uint8_t(c - 0xF000), t.Font.CharSet);
    // With pdy the array holds x and y pairs and only the x values are used: entries 0, 2, 4 and
    // so on.
    const size_t step = pdy ? 2 : 1;
    if (!dx.empty()) {
        for (size_t i = 0; i < text.size() && i * step < dx.size(); ++i) t.Advances.push_back(dx[i * step] * xs);
    }
    if (rect) {
        TMfPath box = RectPath(*rect);
        if (options & kEtoOpaque) {
            t.Opaque = true;
            t.OpaqueBox = box;
        }
        if (options & kEtoClipped) {
            t.Clipped = true;
            t.ClipBox = box;
        }
    }
    const double advance = fPainter.DrawText(t, Style());
    // The advance comes back in output pixels and is returned to logical units: 50 pixels at a
    // scale of 2 move the position by 25. A mirrored x axis moves it the other way.
    if (updateCp && xs > 0) fDC.Cur.X += advance / xs * (m.M11 < 0 ? -1 : 1);
}

// ---- bitmaps

void TMfPlayer::Bitmap(const TMfImage& image, double sx, double sy, double sw, double sh, TRect d, uint32_t rop) {
    if (image.Width <= 0 || image.Height <= 0) return;
    // A source rectangle outside the bitmap takes the whole of it.
    if (!(sw > 0 && sh > 0 && sx >= 0 && sy >= 0 && sx + sw <= image.Width + 0.5 && sy + sh <= image.Height + 0.5)) {
        // The test is negated as a whole, so a NaN in the source rectangle ends up here too. The
        // 0.5 allows for a slight overhang from rounding.
        sx = 0;
        sy = 0;
        sw = image.Width;
        sh = image.Height;
    }
    // Three mapped corners fix a parallelogram, so the painter can place rotated and mirrored
    // bitmaps.
    fPainter.DrawImage(image, sx, sy, sw, sh, Map(d.L, d.T), Map(d.R, d.T), Map(d.L, d.B), rop, Style());
}

void TMfPlayer::PatBlt(TRect d, uint32_t rop) { fPainter.FillWithRop(RectPath(d), rop, Style()); }

bool TMfPlayer::TakePattern(const TMfImage& image) {
    const int64_t pixels = int64_t(image.Width) * image.Height;
    // Patterns share one budget of four times the bitmap pixel limit for the whole playback.
    // Comparing with what is left avoids an overflowing sum, and a refused pattern uses up none of
    // it.
    if (pixels > 4 * gMetafileMaxBitmapPixels - fPatternPixels) return false;
    fPatternPixels += pixels;
    return true;
}

// ---- the metafile's own entry

void TMetafile::Play(TMetafilePainter& painter, int width, int height, TMetafileStats* stats,
                     int64_t maxRecords) const {
    // An empty metafile or an output without area draws nothing and leaves the statistics
    // untouched.
    if (fKind == TMetafileKind::mkNone || width <= 0 || height <= 0) return;
    TMfPlayer player(*this, painter, width, height, stats, maxRecords);
    player.Run();
}

} // namespace corvane
