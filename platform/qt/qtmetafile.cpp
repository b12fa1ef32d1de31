/*
 * Draws the playback of a metafile with Qt onto 24-bit rows. RasterizeWith copies the rows into a
 * QImage, lets the play callback drive a TQtMetafilePainter over it, and copies the result back.
 * The painter turns paths, pens, brushes and raster operations into their Qt counterparts for one
 * call at a time. Between calls it keeps the clip region with its saved copies and the last font
 * chosen. Methods that change the composition mode or transform put it back before returning,
 * because the others start from plain drawing in output pixels.
 */
#include "platform/qt/qtmetafile.h"

#include "platform/metafilemodule.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include <unistd.h>

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainterPath>
#include <QPolygonF>
#include <QSet>

namespace corvane {

namespace {

// Dashes beyond this many repetitions along a figure are drawn solid: the stroker would make one
// piece per dash.
constexpr double kMaxDashes = 20000;
// Text larger than this many pixels cannot show on a raster this program makes.
constexpr double kMaxTextPixels = 20000;
constexpr int kR2Nop = 11;

// Takes a COLORREF apart, red in the low byte: 0x00FF8000 gives red 0, green 128, blue 255.
QColor Color(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

// Walks Ops with k as the cursor into Points: a move or line uses one point, a cubic three, a
// close none. The cursor advances even when points are missing, so a list that is too short loses
// those segments instead of being read past its end. With move, cubic, close and four points, the
// cubic starts at k = 1 and needs index 3.
QPainterPath ToQt(const TMfPath& path, bool winding) {
    QPainterPath q;
    q.setFillRule(winding ? Qt::WindingFill : Qt::OddEvenFill);
    // reserve() takes an int, so the count is held to its range; it is a hint for the allocation.
    q.reserve(int(std::min<size_t>(path.Ops.size(), size_t(std::numeric_limits<int>::max()))));
    size_t k = 0;
    for (TMfPath::TOp op : path.Ops) {
        switch (op) {
        case TMfPath::opMove:
            if (k < path.Points.size()) q.moveTo(path.Points[k].X, path.Points[k].Y);
            ++k;
            break;
        case TMfPath::opLine:
            if (k < path.Points.size()) q.lineTo(path.Points[k].X, path.Points[k].Y);
            ++k;
            break;
        case TMfPath::opCubic:
            if (k + 2 < path.Points.size())
                q.cubicTo(path.Points[k].X, path.Points[k].Y, path.Points[k + 1].X, path.Points[k + 1].Y,
                          path.Points[k + 2].X, path.Points[k + 2].Y);
            k += 3;
            break;
        case TMfPath::opClose: q.closeSubpath(); break;
        }
    }
    return q;
}

// A cheap estimate for the dash limit in MakePen: horizontal plus vertical distance between
// neighbouring points, so a step from (0,0) to (3,4) counts 7, not 5. Control points and jumps
// between figures count too; closing segments do not.
double PathLength(const TMfPath& path) {
    double len = 0;
    for (size_t i = 1; i < path.Points.size(); ++i)
        len += std::fabs(path.Points[i].X - path.Points[i - 1].X) + std::fabs(path.Points[i].Y - path.Points[i - 1].Y);
    return len;
}

// The binary raster operation of a pen or brush; false for R2_NOP.
bool Rop2Mode(int rop2, QPainter::CompositionMode& mode, QColor& color) {
    // Two results work together: most operations choose a composition mode, while 1 and 16 keep
    // plain drawing and set color instead. DrawPath takes a valid color as replacing that of pen
    // and brush. R2_COPYPEN (13) and unknown values reach the default and draw plainly.
    mode = QPainter::CompositionMode_SourceOver;
    switch (rop2) {
    case 1: color = Qt::black; break;
    case 2: mode = QPainter::RasterOp_NotSourceAndNotDestination; break;
    case 3: mode = QPainter::RasterOp_NotSourceAndDestination; break;
    case 4: mode = QPainter::RasterOp_NotSource; break;
    case 5: mode = QPainter::RasterOp_SourceAndNotDestination; break;
    case 6: mode = QPainter::RasterOp_NotDestination; break;
    case 7: mode = QPainter::RasterOp_SourceXorDestination; break;
    case 8: mode = QPainter::RasterOp_NotSourceOrNotDestination; break;
    case 9: mode = QPainter::RasterOp_SourceAndDestination; break;
    case 10: mode = QPainter::RasterOp_NotSourceXorDestination; break;
    case kR2Nop: return false;
    case 12: mode = QPainter::RasterOp_NotSourceOrDestination; break;
    case 14: mode = QPainter::RasterOp_SourceOrNotDestination; break;
    case 15: mode = QPainter::RasterOp_SourceOrDestination; break;
    case 16: color = Qt::white; break;
    default: break;
    }
    return true;
}

// Builds the Qt pen for one path; the path is needed to judge whether its dashes would become too
// many. The brush may be null and is used for pens at least one pixel wide.
QPen MakePen(const TMfPen& p, const TMfPath& path, QColor color, const QBrush* brush) {
    const int style = p.Style & kPsStyleMask;
    if (style == 5) return QPen(Qt::NoPen);
    const double width = p.Width < 1 ? 0 : p.Width; // 0: Qt's cosmetic one-pixel pen
    QPen pen(color, width);
    if (brush && width > 0) pen.setBrush(*brush);
    const bool geometric = width > 0;
    if (geometric) {
        // GDI's end cap bits; round is the value 0 and so the default, as it is for the joins
        // below.
        switch (p.Style & 0x0F00) {
        case 0x100: pen.setCapStyle(Qt::SquareCap); break;
        case 0x200: pen.setCapStyle(Qt::FlatCap); break;
        default: pen.setCapStyle(Qt::RoundCap); break;
        }
        switch (p.Style & 0xF000) {
        case 0x1000: pen.setJoinStyle(Qt::BevelJoin); break;
        case 0x2000: pen.setJoinStyle(Qt::MiterJoin); break;
        default: pen.setJoinStyle(Qt::RoundJoin); break;
        }
    }
    // GDI's cosmetic dash lengths, in pixels.
    QList<qreal> dashes;
    switch (style) {
    case 1: dashes = {18, 6}; break;
    case 2:
    case 8: dashes = {3, 3}; break;
    case 3: dashes = {9, 6, 3, 6}; break;
    case 4: dashes = {9, 3, 3, 3, 3, 3}; break;
    case 7:
        // A floor of half a pixel keeps zero or negative lengths out of the pattern.
        for (double d : p.Dashes) dashes.push_back(std::max(d, 0.5));
        // Qt's pattern alternates dash and gap and needs an even number of entries, so the last is
        // repeated: 5, 2, 3 becomes 5, 2, 3, 3.
        if (dashes.size() % 2) dashes.push_back(dashes.back());
        break;
    default: break;
    }
    if (!dashes.isEmpty()) {
        // Qt measures dashes in pen widths, so pixel lengths are divided by the width. At width 4
        // the dashes 18 and 6 become 4.5 and 1.5, and the period is 24 pixels. A one-pixel pen
        // uses a unit of 1.
        const double unit = std::max(width, 1.0);
        double period = 0;
        for (qreal& d : dashes) {
            d = std::max(d / unit, 0.05);
            period += d * unit;
        }
        // With a period of 24 pixels the line turns solid once the estimated length reaches
        // 480000.
        if (period > 0 && PathLength(path) / period < kMaxDashes) pen.setDashPattern(dashes);
    }
    return pen;
}

// The part of a polygon inside a rectangle (Sutherland-Hodgman). A region needs no more than
// the raster it clips, and Qt's polygon regions are not safe with figures millions of pixels high.
QPolygonF ClipToWindow(const QPolygonF& polygon, const QRectF& window) {
    // Four passes cut at the left, right, top and bottom edge in turn, each working on what the
    // one before left. A polygon that becomes empty ends the loop.
    QPolygonF current = polygon;
    for (int edge = 0; edge < 4 && !current.isEmpty(); ++edge) {
        auto inside = [&](const QPointF& p) {
            switch (edge) {
            case 0: return p.x() >= window.left();
            case 1: return p.x() <= window.right();
            case 2: return p.y() >= window.top();
            default: return p.y() <= window.bottom();
            }
        };
        auto cross = [&](const QPointF& a, const QPointF& b) {
            // Called just for a and b on opposite sides of the edge, so the difference divided by
            // is not zero. With a.x = -10, b.x = 30 and the left edge at -2, t is 8 / 40 = 0.2.
            const double t = edge == 0 ? (window.left() - a.x()) / (b.x() - a.x())
                : edge == 1            ? (window.right() - a.x()) / (b.x() - a.x())
                : edge == 2            ? (window.top() - a.y()) / (b.y() - a.y())
                                       : (window.bottom() - a.y()) / (b.y() - a.y());
            return a + (b - a) * t;
        };
        QPolygonF next;
        for (qsizetype i = 0; i < current.size(); ++i) {
            const QPointF& a = current[i];
            // The index wraps, so the side from the last point back to the first is cut as well.
            const QPointF& b = current[(i + 1) % current.size()];
            if (inside(a)) {
                next << a;
                if (!inside(b)) next << cross(a, b);
            } else if (inside(b)) {
                next << cross(a, b);
            }
        }
        current.swap(next);
    }
    return current;
}

// Gives the composition mode for a transfer that uses its source. The codes handled by FillWithRop
// are not among these, so DrawImage draws nothing for them.
bool SourceRop(uint32_t rop, QPainter::CompositionMode& mode) {
    switch (rop) {
    case kMfSrcCopy:
    case kMfMergeCopy: mode = QPainter::CompositionMode_SourceOver; return true;
    case kMfSrcPaint: mode = QPainter::RasterOp_SourceOrDestination; return true;
    case kMfSrcAnd: mode = QPainter::RasterOp_SourceAndDestination; return true;
    case kMfSrcInvert: mode = QPainter::RasterOp_SourceXorDestination; return true;
    case kMfSrcErase: mode = QPainter::RasterOp_SourceAndNotDestination; return true;
    case kMfNotSrcCopy: mode = QPainter::RasterOp_NotSource; return true;
    case kMfNotSrcErase: mode = QPainter::RasterOp_NotSourceAndNotDestination; return true;
    case kMfMergePaint: mode = QPainter::RasterOp_NotSourceOrDestination; return true;
    default: return false;
    }
}

// Without XDG_RUNTIME_DIR Qt makes a runtime folder of its own in the temporary folder and
// leaves it there. A program that made no application of its own (corvane-info) gets a private
// one for the while, removed again when the program ends.
class TRuntimeFolder {
public:
    TRuntimeFolder() {
        // With the variable already set fPath stays empty, which tells the destructor that there
        // is nothing to undo.
        if (std::getenv("XDG_RUNTIME_DIR")) return;
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvane-runtime-XXXXXX";
        // mkdtemp replaces the X characters in place, so pattern holds the real name afterwards.
        // fPath takes it on success alone.
        if (!mkdtemp(pattern.data())) return;
        fPath = pattern;
        setenv("XDG_RUNTIME_DIR", fPath.c_str(), 1);
    }
    ~TRuntimeFolder() {
        if (fPath.empty()) return;
        unsetenv("XDG_RUNTIME_DIR");
        // rmdir removes the folder only while it is empty; anything still inside keeps it in
        // place.
        rmdir(fPath.c_str());
    }
    // A copy would remove the folder and the variable a second time.
    TRuntimeFolder(const TRuntimeFolder&) = delete;
    TRuntimeFolder& operator=(const TRuntimeFolder&) = delete;

private:
    std::string fPath;
};

// Fonts need the platform's font database, which a QGuiApplication brings.
bool EnsureFonts() {
    // An application made by the host is used as it is, but one without the GUI part has no font
    // database: the result is then false and DrawText draws no glyphs.
    QCoreApplication* app = QCoreApplication::instance();
    if (app) return qobject_cast<QGuiApplication*>(app) != nullptr;
    // Made before the application, so that it goes after it.
    static const TRuntimeFolder runtime;
    // Static because QGuiApplication keeps referring to argc and argv for as long as it lives. The
    // offscreen platform needs no display server.
    static int argc = 3;
    static char arg0[] = "corvane", arg1[] = "-platform", arg2[] = "offscreen";
    static char* argv[] = {arg0, arg1, arg2, nullptr};
    // Made once and ended with the program, so that the font database is torn down in order.
    static const std::unique_ptr<QGuiApplication> made = std::make_unique<QGuiApplication>(argc, argv);
    return made != nullptr;
}

// The face a metafile names when the system has it or knows a stand-in for it (fontconfig maps
// the common Windows faces), else the generic family of its pitch and family bits. Names beyond
// these never reach the font database, which keeps one entry per name asked for.
QString FamilyFor(const TMfFont& f) {
    // Built once, in lower case for comparison without regard to case. It queries the font
    // database, so EnsureFonts() must have succeeded first; families installed later are not
    // noticed.
    static const QSet<QString> known = [] {
        QSet<QString> names;
        for (const QString& family : QFontDatabase::families()) names.insert(family.toLower());
        for (const char* face : {"arial",
                                 "arial narrow",
                                 "helvetica",
                                 "times new roman",
                                 "times",
                                 "courier new",
                                 "courier",
                                 "symbol",
                                 "verdana",
                                 "tahoma",
                                 "georgia",
                                 "calibri",
                                 "cambria",
                                 "segoe ui",
                                 "ms sans serif",
                                 "ms serif",
                                 "microsoft sans serif",
                                 "trebuchet ms",
                                 "comic sans ms",
                                 "lucida console",
                                 "consolas",
                                 "book antiqua",
                                 "garamond",
                                 "century gothic",
                                 "palatino linotype"})
            names.insert(QString::fromLatin1(face));
        return names;
    }();
    const QString name = QString::fromStdString(f.FaceName).trimmed();
    if (known.contains(name.toLower())) return name;
    // The high four bits are GDI's family, 0x10 roman and 0x30 modern; the low two are the pitch,
    // where 1 is fixed. So 0x22 gives Sans Serif and 0x01 Monospace.
    switch (f.PitchAndFamily & 0xF0) {
    case 0x10: return QStringLiteral("Serif");
    case 0x30: return QStringLiteral("Monospace");
    default: return (f.PitchAndFamily & 3) == 1 ? QStringLiteral("Monospace") : QStringLiteral("Sans Serif");
    }
}

// Sets everything but the size, which ChooseFont works out. Each field of TMfFont read here or in
// FamilyFor must also be part of the comparison in ChooseFont, or a run could get the font of the
// previous one.
QFont MakeFont(const TMfFont& f) {
    QFont font(FamilyFor(f));
    switch (f.PitchAndFamily & 0xF0) {
    case 0x10: font.setStyleHint(QFont::Serif); break;
    case 0x30: font.setStyleHint(QFont::TypeWriter); break;
    case 0x40: font.setStyleHint(QFont::Cursive); break;
    case 0x50: font.setStyleHint(QFont::Decorative); break;
    default: font.setStyleHint(QFont::SansSerif); break;
    }
    if ((f.PitchAndFamily & 3) == 1) font.setFixedPitch(true);
    // The one face draws every character, as GDI's font does; looking up other faces for
    // characters it lacks costs a font-database search per character (and leaks in fontconfig).
    font.setStyleStrategy(QFont::NoFontMerging);
    // A weight of 0 means no preference in GDI and becomes the normal 400; others are held to 100
    // to 900.
    font.setWeight(QFont::Weight(std::clamp(f.Weight <= 0 ? 400 : f.Weight, 100, 900)));
    font.setItalic(f.Italic);
    font.setUnderline(f.Underline);
    font.setStrikeOut(f.StrikeOut);
    return font;
}

} // namespace

TQtMetafilePainter::TQtMetafilePainter(QPainter& painter, int width, int height)
    : fPainter(painter), fFull(0, 0, width, height), fClip(fFull) {
    // Figures get hard pixel edges, as GDI draws them, and scaled images take the nearest pixel;
    // text alone is smoothed.
    fPainter.setRenderHint(QPainter::Antialiasing, false);
    fPainter.setRenderHint(QPainter::TextAntialiasing, true);
    fPainter.setRenderHint(QPainter::SmoothPixmapTransform, false);
}

// Needs the whole style besides the brush, because some hatches and 1-bit patterns take the text
// or background colour. Unknown styles end as a solid brush.
QBrush TQtMetafilePainter::MakeBrush(const TMfBrush& b, const TMfStyle& style) const {
    switch (b.Style) {
    case kBsNull: return QBrush(Qt::NoBrush);
    case kBsHatched: {
        // In the order of GDI's hatch numbers 0 to 5, which index it directly.
        static const Qt::BrushStyle kHatches[6] = {Qt::HorPattern,   Qt::VerPattern,   Qt::FDiagPattern,
                                                   Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
        // HS_SOLIDCLR, HS_SOLIDTEXTCLR, HS_SOLIDBKCLR and their dithered twins fill solid.
        if (b.Hatch == 6 || b.Hatch == 7) return QBrush(Color(b.Color));
        if (b.Hatch == 8 || b.Hatch == 9) return QBrush(Color(style.TextColor));
        if (b.Hatch == 10 || b.Hatch == 11) return QBrush(Color(style.BkColor));
        // Numbers outside the table are held to its ends: 12 draws as 5, -1 as 0.
        return QBrush(Color(b.Color), kHatches[std::clamp(b.Hatch, 0, 5)]);
    }
    case kBsPattern:
    case kBsDibPattern:
    case kBsDibPatternPt: {
        // A pattern that is missing or has no area falls back to the brush's plain colour.
        if (!b.Pattern || b.Pattern->Width <= 0 || b.Pattern->Height <= 0) return QBrush(Color(b.Color));
        QImage image(b.Pattern->Width, b.Pattern->Height, QImage::Format_RGB32);
        const QRgb text = Color(style.TextColor).rgb(), back = Color(style.BkColor).rgb();
        for (int y = 0; y < image.height(); ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                // Rows follow one another without padding, so Pixels must hold Width times Height
                // values. The top byte is forced on, since patterns are drawn opaque.
                const uint32_t p = b.Pattern->Pixels[size_t(y) * size_t(image.width()) + size_t(x)] | 0xFF000000u;
                row[x] = b.Monochrome ? ((p & 0xFFFFFF) ? back : text) : p;
            }
        }
        return QBrush(image);
    }
    default: return QBrush(Color(b.Color));
    }
}

// Fills first and strokes afterwards, so that the outline lies over the interior.
void TQtMetafilePainter::DrawPath(const TMfPath& path, const TMfStyle& style, bool fill, bool stroke) {
    if (path.IsEmpty()) return;
    QPainter::CompositionMode mode;
    QColor penColor = Color(style.Pen.Color), override;
    // R2_NOP leaves here, before the painter's mode has been touched.
    if (!Rop2Mode(style.Rop2, mode, override)) return;
    const QPainterPath q = ToQt(path, style.Winding);
    fPainter.setCompositionMode(mode);
    if (fill && style.Brush.Style != kBsNull) {
        QBrush brush = MakeBrush(style.Brush, style);
        // For the black and white operations the fixed colour replaces the brush, hatch and
        // pattern included. Otherwise an opaque background is laid under a hatch first, because
        // the hatch brush paints just its lines.
        if (override.isValid())
            brush = QBrush(override);
        else if (style.Brush.Style == kBsHatched && style.BkOpaque)
            fPainter.fillPath(q, Color(style.BkColor));
        fPainter.fillPath(q, brush);
    }
    if (stroke && (style.Pen.Style & kPsStyleMask) != 5) {
        QBrush penBrush;
        // A fixed black or white also displaces the pen's own brush, which would otherwise hide
        // that colour in MakePen.
        const bool ownBrush = style.Pen.Brush && !override.isValid();
        if (ownBrush) penBrush = MakeBrush(*style.Pen.Brush, style);
        const QPen pen =
            MakePen(style.Pen, path, override.isValid() ? override : penColor, ownBrush ? &penBrush : nullptr);
        fPainter.strokePath(q, pen);
    }
    // DrawText and the plain fills set no mode of their own and rely on finding this one.
    fPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// Metafiles draw run after run in one font: the last choice is kept.
const TQtMetafilePainter::TFontChoice& TQtMetafilePainter::ChooseFont(const TMfFont& f, bool cellHeight, double cell) {
    // The reference returned is to the single cached choice, so the next call with another font
    // overwrites what it shows.
    TFontChoice& c = fFontChoice;
    if (c.Valid && c.Face == f.FaceName && c.Weight == f.Weight && c.Italic == f.Italic && c.Underline == f.Underline &&
        c.StrikeOut == f.StrikeOut && c.PitchAndFamily == f.PitchAndFamily && c.CellHeight == cellHeight &&
        c.Cell == cell)
        return c;
    QFont font = MakeFont(f);
    double em = cell;
    // A cell height includes the font's ascent and descent, so the em size is found by measuring
    // at 100 pixels. If that font is 125 high, a cell of 20 gives an em of 16.
    if (cellHeight) {
        font.setPixelSize(100);
        const QFontMetricsF probe(font);
        if (probe.height() > 0) em = cell * 100 / probe.height();
    }
    // Qt's pixel sizes are whole numbers of at least 1; the remainder is kept as a scale. An em of
    // 12.4 gives a font of 12 pixels drawn at about 1.033.
    const int px = std::max(1, int(std::lround(em)));
    font.setPixelSize(px);
    c = TFontChoice{
        true, f.FaceName,          f.Weight, f.Italic, f.Underline, f.StrikeOut, f.PitchAndFamily, cellHeight, cell,
        font, QFontMetricsF(font), em / px};
    return c;
}

// Measures the run, places its baseline by the alignment bits, then draws in a coordinate system
// moved to the reference point and turned by the angle. The early returns give the sum of the
// advances passed in, which is 0 without any.
double TQtMetafilePainter::DrawText(const TMfText& t, const TMfStyle& style) {
    // Done before the test for empty text, since a run without characters may serve just to fill
    // this box.
    if (t.Opaque && !t.OpaqueBox.IsEmpty()) fPainter.fillPath(ToQt(t.OpaqueBox, true), Color(style.BkColor));
    double given = 0;
    for (double a : t.Advances) given += a;
    if (t.Text.empty()) return given;
    // Height below 0 is the character (em) height; above 0 the cell height; 0 a default cell.
    double cell = std::fabs(t.Height);
    if (cell == 0) cell = 16;
    // Written as a negated comparison so that a NaN height is turned away too. EnsureFonts() comes
    // last because it may create the application, and it must precede the font work below.
    if (!(cell < kMaxTextPixels) || !std::isfinite(t.Angle) || !EnsureFonts()) return given;
    const TFontChoice& choice = ChooseFont(t.Font, t.Height >= 0, cell);
    const QFont& font = choice.Font;
    const QFontMetricsF& fm = *choice.Metrics;
    const double k = choice.Scale;
    double stretch = std::isfinite(t.WidthScale) && t.WidthScale > 0 ? t.WidthScale : 1;
    // A character width given by the font decides the stretch in place of the mapping's ratio: 10
    // wanted against a natural average of 8 gives 1.25 when k is 1.
    if (t.AverageWidth > 0 && fm.averageCharWidth() > 0) stretch = t.AverageWidth / (fm.averageCharWidth() * k);
    // Keeps the horizontal scale away from zero and from extreme values.
    stretch = std::clamp(stretch, 0.01, 100.0);
    const double hx = k * stretch;
    const QString text = QString::fromUtf16(t.Text.data(), qsizetype(t.Text.size()));
    const double natural = fm.horizontalAdvance(text) * hx;
    const bool placed = !t.Advances.empty();
    const double total = placed ? given : natural;
    const double ascent = fm.ascent() * k, descent = fm.descent() * k;
    double x0 = 0, y0 = 0;
    // The centre value 6 contains the bit of the right value 2, so it has to be tested first. The
    // baseline value 24 contains the bottom value 8 in the same way.
    if ((t.Align & 6) == 6)
        x0 = -total / 2;
    else if (t.Align & 2)
        x0 = -total;
    // y0 is where the baseline lies relative to the reference point, y growing downwards. Top
    // alignment, the default, therefore puts it one ascent below.
    if ((t.Align & 24) == 24)
        y0 = 0;
    else if (t.Align & 8)
        y0 = -descent;
    else
        y0 = ascent;

    fPainter.save();
    // Set before the move and turn, because ClipBox is in output pixels.
    if (t.Clipped && !t.ClipBox.IsEmpty()) fPainter.setClipPath(ToQt(t.ClipBox, true), Qt::IntersectClip);
    fPainter.translate(t.Origin.X, t.Origin.Y);
    // Qt turns clockwise on the screen for positive angles, the metafile's angle
    // counter-clockwise.
    fPainter.rotate(-t.Angle);
    if (style.BkOpaque && !t.Opaque)
        fPainter.fillRect(QRectF(x0, y0 - ascent, total, ascent + descent), Color(style.BkColor));
    fPainter.setFont(font);
    fPainter.setPen(Color(style.TextColor));
    // Without given advances the run is drawn in one piece, which leaves the spacing to Qt. With
    // them each character is placed by itself.
    if (!placed) {
        fPainter.translate(x0, y0);
        fPainter.scale(hx, k);
        fPainter.drawText(QPointF(0, 0), text);
    } else {
        double x = x0;
        for (size_t i = 0; i < t.Text.size(); ++i) {
            size_t n = 1;
            // The two halves of a surrogate pair form one character and are drawn together; the
            // loop then steps over both.
            if (QChar::isHighSurrogate(t.Text[i]) && i + 1 < t.Text.size() && QChar::isLowSurrogate(t.Text[i + 1]))
                n = 2;
            fPainter.save();
            fPainter.translate(x, y0);
            fPainter.scale(hx, k);
            fPainter.drawText(QPointF(0, 0), QString::fromUtf16(t.Text.data() + i, qsizetype(n)));
            fPainter.restore();
            // Characters beyond the end of a shorter Advances list step by their natural width.
            x += i < t.Advances.size() ? t.Advances[i]
                                       : fm.horizontalAdvance(QString::fromUtf16(t.Text.data() + i, qsizetype(n))) * hx;
            i += n - 1;
        }
    }
    fPainter.restore();
    // Follows restore(), because a clip region is read in the painter's current coordinates and
    // fClip is in output pixels.
    ApplyClip();
    return total;
}

void TQtMetafilePainter::DrawImage(const TMfImage& image, double sx, double sy, double sw, double sh, TMfPoint tl,
                                   TMfPoint tr, TMfPoint bl, uint32_t rop, const TMfStyle&) {
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    double opacity = 1;
    // The low byte is the constant alpha: 255 is opaque, 128 about half.
    if (rop & kMfAlphaBlendFlag)
        opacity = (rop & 0xFF) / 255.0;
    else if (!SourceRop(rop, mode))
        return;
    // The negated test also refuses NaN sizes, and the divisions below need both above zero.
    if (!(sw > 0 && sh > 0)) return;
    // These are the steps in output pixels per source pixel. With sw = 10 and corners at x = 100
    // and 150, m11 is 5; for sx = 2 the offset is 100 - 10 = 90, so source x 2 lands on 100. A
    // right corner left of the left one mirrors the image.
    const double m11 = (tr.X - tl.X) / sw, m12 = (tr.Y - tl.Y) / sw, m21 = (bl.X - tl.X) / sh, m22 = (bl.Y - tl.Y) / sh;
    const double det = m11 * m22 - m12 * m21;
    // A parallelogram squeezed to a line or point has no usable inverse and would show nothing.
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) return;
    const QTransform transform(m11, m12, m21, m22, tl.X - sx * m11 - sy * m21, tl.Y - sx * m12 - sy * m22);
    // Both are needed: the image's alpha is ignored in ordinary transfers, whose pixels are made
    // opaque below.
    const bool alpha = image.HasAlpha && (rop & kMfAlphaBlendFlag);
    QImage q(image.Width, image.Height, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    for (int y = 0; y < image.Height; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(q.scanLine(y));
        const uint32_t* src = image.Pixels.data() + size_t(y) * size_t(image.Width);
        if (alpha) {
            // Premultiplied already, as AlphaBlend wants it; a colour above its alpha is held there.
            for (int x = 0; x < image.Width; ++x) {
                // With alpha 0x80 a red of 0xFF becomes 0x80.
                const uint32_t p = src[x], a = p >> 24;
                const uint32_t r = std::min((p >> 16) & 0xFF, a), g = std::min((p >> 8) & 0xFF, a),
                               b = std::min(p & 0xFF, a);
                row[x] = (a << 24) | (r << 16) | (g << 8) | b;
            }
        } else {
            for (int x = 0; x < image.Width; ++x) row[x] = src[x] | 0xFF000000u;
        }
    }
    fPainter.save();
    fPainter.setTransform(transform);
    fPainter.setCompositionMode(mode);
    fPainter.setOpacity(opacity);
    // Source and target rectangle are the same, because the transform does all the placing and
    // scaling.
    fPainter.drawImage(QRectF(sx, sy, sw, sh), q, QRectF(sx, sy, sw, sh));
    fPainter.restore();
    ApplyClip();
}

// Handles the transfers without a source; other codes draw nothing.
void TQtMetafilePainter::FillWithRop(const TMfPath& area, uint32_t rop, const TMfStyle& style) {
    const QPainterPath q = ToQt(area, true);
    switch (rop) {
    case kMfPatCopy: fPainter.fillPath(q, MakeBrush(style.Brush, style)); break;
    case kMfPatInvert:
        fPainter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        fPainter.fillPath(q, MakeBrush(style.Brush, style));
        break;
    case kMfDstInvert:
        fPainter.setCompositionMode(QPainter::RasterOp_NotDestination);
        // The colour does not matter here, as this mode looks at the destination alone.
        fPainter.fillPath(q, Qt::black);
        break;
    case kMfBlackness: fPainter.fillPath(q, Qt::black); break;
    case kMfWhiteness: fPainter.fillPath(q, Qt::white); break;
    default: break;
    }
    fPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// Turns each figure of the area into a region, unites them and combines the result with the
// current clip. Figures overlap as a union, regardless of their direction.
void TQtMetafilePainter::Clip(const TMfPath& area, TMfClipOp op) {
    // Pieces are united pairwise, so that a region of many rectangles costs n log n, not n squared.
    std::vector<QRegion> pieces;
    TMfPath figure;
    size_t k = 0;
    // Two pixels wider than the raster on every side, so that the edges made by cutting fall
    // outside the picture.
    const QRectF window = QRectF(fFull.boundingRect()).adjusted(-2, -2, 2, 2);
    auto flush = [&] {
        if (!figure.IsEmpty()) {
            const QPolygon polygon = ClipToWindow(ToQt(figure, true).toFillPolygon(), window).toPolygon();
            // Fewer than three points enclose no area.
            if (polygon.size() >= 3) pieces.emplace_back(polygon, Qt::WindingFill);
        }
        figure.Clear();
    };
    for (TMfPath::TOp op : area.Ops) {
        const size_t n = op == TMfPath::opCubic ? 3 : op == TMfPath::opClose ? 0 : 1;
        if (op == TMfPath::opMove) flush();
        // Stops where the points run out; the figure gathered so far is still flushed after the
        // loop.
        if (k + n > area.Points.size()) break;
        figure.Ops.push_back(op);
        figure.Points.insert(figure.Points.end(), area.Points.begin() + std::ptrdiff_t(k),
                             area.Points.begin() + std::ptrdiff_t(k + n));
        k += n;
    }
    flush();
    // Each round halves the list and carries an odd last piece over: 5 pieces become 3, then 2,
    // then 1.
    while (pieces.size() > 1) {
        std::vector<QRegion> next;
        for (size_t i = 0; i + 1 < pieces.size(); i += 2) next.push_back(pieces[i].united(pieces[i + 1]));
        if (pieces.size() % 2) next.push_back(pieces.back());
        pieces.swap(next);
    }
    // An area without figures is an empty region, so coAnd and coCopy then hide everything, while
    // coDiff changes nothing.
    const QRegion region = pieces.empty() ? QRegion() : pieces.front();
    const QRegion current = fClipped ? fClip : fFull;
    switch (op) {
    case TMfClipOp::coAnd: fClip = current.intersected(region); break;
    case TMfClipOp::coOr: fClip = current.united(region); break;
    case TMfClipOp::coXor: fClip = current.xored(region); break;
    case TMfClipOp::coDiff: fClip = current.subtracted(region); break;
    case TMfClipOp::coCopy: fClip = region; break;
    }
    // Kept apart from the region itself, so that an empty clip is not mistaken for no clip.
    fClipped = true;
    ApplyClip();
}

void TQtMetafilePainter::OffsetClip(int dx, int dy) {
    // Without a clip the full raster stays the limit and must not be shifted.
    if (!fClipped) return;
    fClip.translate(dx, dy);
    ApplyClip();
}

void TQtMetafilePainter::ResetClip() {
    fClipped = false;
    fClip = fFull;
    ApplyClip();
}

// The clip is the only state held from call to call that a metafile can change, as the style comes
// with each drawing call.
void TQtMetafilePainter::Save() { fSaved.emplace_back(fClip, fClipped); }

void TQtMetafilePainter::Restore() {
    // A restore without a matching save changes nothing.
    if (fSaved.empty()) return;
    fClip = fSaved.back().first;
    fClipped = fSaved.back().second;
    fSaved.pop_back();
    ApplyClip();
}

// Replaces the painter's clip rather than narrowing it, so fClip must already hold the combined
// region.
void TQtMetafilePainter::ApplyClip() {
    if (fClipped)
        fPainter.setClipRegion(fClip);
    else
        fPainter.setClipping(false);
}

namespace {

void RasterizeWith(TMetafilePlayFn play, const void* context, uint8_t* bgr, int width, int height, int64_t stride) {
    QImage image(width, height, QImage::Format_RGB32);
    // An image that cannot be made, for example of zero width, leaves the caller's rows as they
    // were.
    if (image.isNull()) return;
    for (int y = 0; y < height; ++y) {
        const uint8_t* s = bgr + y * stride;
        QRgb* d = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) d[x] = qRgb(s[3 * x + 2], s[3 * x + 1], s[3 * x]);
    }
    {
        // The scope ends the painting before the pixels are read back.
        QPainter painter(&image);
        TQtMetafilePainter mfPainter(painter, width, height);
        play(context, mfPainter);
    }
    for (int y = 0; y < height; ++y) {
        uint8_t* d = bgr + y * stride;
        const QRgb* s = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        // Writes three bytes a pixel; padding at the end of a row stays untouched.
        for (int x = 0; x < width; ++x) {
            d[3 * x] = uint8_t(qBlue(s[x]));
            d[3 * x + 1] = uint8_t(qGreen(s[x]));
            d[3 * x + 2] = uint8_t(qRed(s[x]));
        }
    }
}

} // namespace

#ifndef CORVANE_METAFILE_MODULE
// Left out of the module build, which is entered through the C function below.
void IEInstallQtMetafileRasterizer() { gMetafileRasterizer = RasterizeWith; }
#endif

} // namespace corvane

// The entry of the module build (platform/metafilemodule.h); a program linking the painter
// directly never calls it.
extern "C" __attribute__((visibility("default"))) void CorvaneMetafileModuleRasterize(int abiVersion,
                                                                                      corvane::TMetafilePlayFn play,
                                                                                      const void* context, uint8_t* bgr,
                                                                                      int width, int height,
                                                                                      int64_t stride) {
    // Checked before the other arguments are used, since their types may differ between versions;
    // on a mismatch the background stays.
    if (abiVersion != corvane::kMetafileModuleAbi) return;
    corvane::RasterizeWith(play, context, bgr, width, height, stride);
}
