#include "view/imageview.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>
#include <vector>

#include <QAction>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QWheelEvent>

#include "image/ietypes.h"

namespace corvane {

namespace {

// One wheel notch zooms by a quarter.
constexpr double kWheelFactor = 1.25;

// Built on the first call and then kept: a 16 by 16 tile, white with gray squares at top right and
// bottom left.
const QImage& CheckerTile() {
    static const QImage tile = [] {
        const int s = TImageView::kCheckerSize;
        QImage t(2 * s, 2 * s, QImage::Format_ARGB32_Premultiplied);
        t.fill(QColor(255, 255, 255));
        QPainter p(&t);
        p.fillRect(s, 0, s, s, QColor(204, 204, 204));
        p.fillRect(0, s, s, s, QColor(204, 204, 204));
        return t;
    }();
    return tile;
}

} // namespace

TImageView::TImageView(QWidget* parent)
    : QWidget(parent), fBitmap(std::make_unique<TIEQtBitmap>()), fDpiX(gSystemDPIX), fDpiY(gSystemDPIY) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(1, 1);
    ColorManagementAction = new QAction("Colour management", this);
    ColorManagementAction->setObjectName("ColorManagementAction");
    ColorManagementAction->setCheckable(true);
    ColorManagementAction->setChecked(true);
    ColorManagementAction->setToolTip("Show the picture through the file's colour profile, converted to sRGB");
    connect(ColorManagementAction, &QAction::toggled, this, [this](bool on) { SetColorManaged(on); });
    addAction(ColorManagementAction);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    // A click gives the zoom keys to the preview; the tab order passes it by.
    setFocusPolicy(Qt::ClickFocus);
}

TImageView::~TImageView() = default;

void TImageView::SetColorSource(const TIOParamsVals& params) {
    fColor.SetSource(params);
    InvalidateCache();
    UpdatePicture();
}

void TImageView::SetColorManaged(bool on) {
    if (on == fColor.Enabled()) return;
    fColor.SetEnabled(on);
    ColorManagementAction->setChecked(on);
    InvalidateCache();
    UpdatePicture();
}

void TImageView::RemoveAlphaChannel() {
    if (fAlpha.isNull()) return;
    fAlpha = QImage();
    InvalidateCache();
}

void TImageView::SetAlphaFromMask(const TIEMask& mask) {
    const int w = fBitmap->GetWidth();
    const int h = fBitmap->GetHeight();
    InvalidateCache();
    if (w <= 0 || h <= 0) {
        fAlpha = QImage();
        return;
    }
    QImage alpha(w, h, QImage::Format_Alpha8);
    if (alpha.isNull()) {
        fAlpha = QImage(); // no room for the plane: show the picture opaque
        return;
    }
    // Whatever the mask does not cover stays opaque.
    alpha.fill(QColor(0, 0, 0, 255));
    const bool bilevel = mask.GetBitsPerPixel() == 1;
    const int mw = std::min(w, mask.GetWidth());
    const int mh = std::min(h, mask.GetHeight());
    for (int y = 0; y < mh; ++y) {
        uint8_t* row = alpha.scanLine(y);
        for (int x = 0; x < mw; ++x) {
            const uint8_t v = mask.GetPixel(x, y);
            row[x] = bilevel ? (v ? 255 : 0) : v;
        }
    }
    fAlpha = std::move(alpha);
}

void TImageView::SetDpi(int dpiX, int dpiY) {
    fDpiX = dpiX;
    fDpiY = dpiY;
}

TRGB TImageView::GetBackground() const {
    // The same colour that paintEvent() fills with, so the reported background matches the visible
    // one.
    const QColor c = palette().color(QPalette::Button);
    return CreateRGB(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()));
}

void TImageView::Update() {
    fEmpty = false;
    InvalidateCache();
    PlaceImage();
    UpdatePicture();
}

void TImageView::Clear() {
    fEmpty = true;
    fMessage.clear();
    fAlpha = QImage();
    fCache = QImage();
    InvalidateCache();
    UpdatePicture();
}

QRect TImageView::PictureArea() const {
    if (IsEmpty()) return QRect();
    const QRectF shown = GetImageRect().intersected(QRectF(rect()));
    if (shown.isEmpty()) return QRect();
    const int left = int(std::floor(shown.left())), top = int(std::floor(shown.top()));
    return QRect(left, top, std::max(1, int(std::ceil(shown.right())) - left),
                 std::max(1, int(std::ceil(shown.bottom())) - top));
}

void TImageView::UpdatePicture() {
    // The background around the picture stays as it is: a step to the next file of a folder
    // repaints the area the last picture covered and the one the new picture covers. A message is
    // written across the whole view.
    if (fMessagePainted || (IsEmpty() && !fMessage.isEmpty())) {
        QWidget::update();
        return;
    }
    QRegion changed(fPaintedArea);
    changed += PictureArea();
    if (!changed.isEmpty()) QWidget::update(changed);
}

void TImageView::Fit() {
    fFitted = true;
    const int w = fBitmap->GetWidth();
    const int h = fBitmap->GetHeight();
    if (w > 0 && h > 0 && width() > 0 && height() > 0) {
        // Blowing a small picture up only blurs it: it is shown at its size.
        const double zoom = std::min({double(width()) / w, double(height()) / h, 1.0}) * 100.0;
        fZoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    }
    PlaceImage();
    InvalidateCache();
    UpdatePicture();
}

void TImageView::SetZoom(double percent) { ZoomAt(percent, QPointF(width() / 2.0, height() / 2.0)); }

void TImageView::ZoomAt(double percent, QPointF anchor) {
    percent = std::clamp(percent, kMinZoom, kMaxZoom);
    // The image point under the anchor stays under it.
    const QPointF imagePoint = (anchor - fOrigin) / Scale();
    // Scale() reads fZoom, so imagePoint had to be computed before this line. From 100 to 200
    // percent, with origin (0, 0) and anchor (200, 100), the new origin is (200, 100) - (400, 200)
    // = (-200, -100).
    fZoom = percent;
    fOrigin = anchor - imagePoint * Scale();
    fFitted = false;
    // This can still shift the anchored point, when the picture fits the view or would leave a gap
    // at an edge.
    PlaceImage();
    InvalidateCache();
    QWidget::update();
}

QRectF TImageView::GetImageRect() const {
    return QRectF(fOrigin, QSizeF(fBitmap->GetWidth() * Scale(), fBitmap->GetHeight() * Scale()));
}

void TImageView::PlaceImage() {
    const QSizeF shown = GetImageRect().size();
    auto place = [](double origin, double shownLen, double viewLen) {
        if (shownLen <= viewLen) return (viewLen - shownLen) / 2.0; // centred
        return std::clamp(origin, viewLen - shownLen, 0.0);         // no gap at either edge
    };
    fOrigin = QPointF(place(fOrigin.x(), shown.width(), width()), place(fOrigin.y(), shown.height(), height()));
}

// Rounds outward to whole image pixels. At 200 percent, with origin -100 and a view 200 wide,
// image columns 50 to 150 show, and the margin widens that to 49 to 151.
QRect TImageView::VisibleSource() const {
    const QRectF visible = GetImageRect().intersected(QRectF(rect()));
    if (visible.isEmpty()) return QRect();
    const double s = Scale();
    // One pixel of margin so the smoothing at the edges sees its neighbours.
    const int x0 = std::max(0, int(std::floor((visible.left() - fOrigin.x()) / s)) - 1);
    const int y0 = std::max(0, int(std::floor((visible.top() - fOrigin.y()) / s)) - 1);
    const int x1 = std::min(fBitmap->GetWidth(), int(std::ceil((visible.right() - fOrigin.x()) / s)) + 1);
    const int y1 = std::min(fBitmap->GetHeight(), int(std::ceil((visible.bottom() - fOrigin.y()) / s)) + 1);
    return QRect(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
}

namespace {

// Where the samples of one output column (or row) fall in the image: for magnification and mild
// reduction the two neighbours and the weight of the second (0..256, linear filter); for stronger
// reduction Taps points spread over the output pixel's footprint (a box filter), so a picture
// shrunk a hundredfold does not sparkle. Only the shown pixels are ever computed.
// Source pixels a box-filtered output pixel takes along an axis, at most.
constexpr int kMaxTaps = 3;

struct TAxis {
    int Taps = 1;
    std::vector<int> Index;  // Taps (or 2 for the linear filter) source indexes per output pixel
    std::vector<int> Weight; // linear filter: weight of the second neighbour
};

TAxis MakeAxis(int outStart, int outLen, double origin, double scale, int srcLen) {
    TAxis a;
    const double footprint = 1.0 / scale;
    a.Taps = footprint <= 1.0 ? 1 : std::min(kMaxTaps, int(std::ceil(footprint)));
    const int per = a.Taps == 1 ? 2 : a.Taps;
    a.Index.resize(size_t(outLen) * per);
    if (a.Taps == 1) a.Weight.resize(size_t(outLen));
    for (int i = 0; i < outLen; ++i) {
        const double left = (outStart + i - origin) / scale; // image coordinate of the pixel's edge
        if (a.Taps == 1 && scale > 1.0) {
            // Magnified: each pixel a sharp square (nearest neighbour), as a pixel editor shows it.
            const int u0 = std::clamp(int(std::floor(left + 0.5 * footprint)), 0, srcLen - 1);
            a.Index[size_t(i) * 2] = u0;
            a.Index[size_t(i) * 2 + 1] = u0;
            a.Weight[size_t(i)] = 0;
        } else if (a.Taps == 1) {
            const double u = left + 0.5 * footprint - 0.5;
            const int u0 = int(std::floor(u));
            const int w = int(std::lround((u - u0) * 256.0));
            a.Index[size_t(i) * 2] = std::clamp(u0, 0, srcLen - 1);
            a.Index[size_t(i) * 2 + 1] = std::clamp(u0 + 1, 0, srcLen - 1);
            a.Weight[size_t(i)] = std::clamp(w, 0, 256);
        } else {
            for (int t = 0; t < a.Taps; ++t) {
                const int u = int(std::floor(left + (t + 0.5) * footprint / a.Taps));
                a.Index[size_t(i) * per + t] = std::clamp(u, 0, srcLen - 1);
            }
        }
    }
    return a;
}

// Colour of a source pixel as 0x00RRGGBB; Format_BGR888 bytes as they stand, the others through
// their colour table. The depth is a template argument so that the row loops carry no switch.
struct TColorTable {
    QRgb Entries[256];
    explicit TColorTable(const QImage& image) {
        const QList<QRgb> t = image.colorTable();
        for (int i = 0; i < 256; ++i) Entries[i] = i < t.size() ? t[i] : qRgb(i, i, i);
    }
};

template <int Bits>
struct TFetch {
    const QRgb* Table;
    inline uint32_t operator()(const uint8_t* row, int x) const {
        if constexpr (Bits == 1) {
            return Table[(row[x >> 3] >> (7 - (x & 7))) & 1] & 0xFFFFFF;
        } else if constexpr (Bits == 8) {
            return Table[row[x]] & 0xFFFFFF;
        } else {
            const uint8_t* p = row + 3 * x;
            return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
        }
    }
};

inline uint32_t Lerp(uint32_t a, uint32_t b, int w) {
    // Per channel a + (b - a) * w / 256, three channels at once in two lanes.
    const uint32_t rbA = a & 0xFF00FF, rbB = b & 0xFF00FF;
    const uint32_t gA = a & 0x00FF00, gB = b & 0x00FF00;
    // The weights add up to 256, so blue peaks at 255 * 256 = 65280 and stays clear of red, which
    // starts at bit 16. The shift binds tighter than the mask.
    const uint32_t rb = (rbA * uint32_t(256 - w) + rbB * uint32_t(w)) >> 8 & 0xFF00FF;
    const uint32_t g = (gA * uint32_t(256 - w) + gB * uint32_t(w)) >> 8 & 0x00FF00;
    return rb | g;
}

} // namespace

void TImageView::RenderCache(const QRect& source) {
    const double s = Scale();
    // Only the part of the widget the picture covers, and of that only what is on screen.
    const QRect area = PictureArea();
    const int left = area.left(), top = area.top();
    const QSize target = area.size();

    const QImage& image = fBitmap->GetImage();
    const int sw = image.width(), sh = image.height();
    const TAxis ax = MakeAxis(left, target.width(), fOrigin.x(), s, sw);
    const TAxis ay = MakeAxis(top, target.height(), fOrigin.y(), s, sh);
    const bool alpha = !fAlpha.isNull() && fAlpha.size() == image.size();
    const TColorTable table(image);

    QImage part(target, QImage::Format_ARGB32_Premultiplied);
    const int tw = target.width();
    auto rows = [&](const auto& fetch, int yBegin, int yEnd) {
        for (int y = yBegin; y < yEnd; ++y) {
            auto* out = reinterpret_cast<uint32_t*>(part.scanLine(y));
            if (ay.Taps == 1 && ax.Taps == 1) {
                const int y0 = ay.Index[size_t(y) * 2], y1 = ay.Index[size_t(y) * 2 + 1], wy = ay.Weight[size_t(y)];
                const uint8_t* r0 = image.constScanLine(y0);
                const uint8_t* r1 = image.constScanLine(y1);
                const uint8_t* a0 = alpha ? fAlpha.constScanLine(y0) : nullptr;
                const uint8_t* a1 = alpha ? fAlpha.constScanLine(y1) : nullptr;
                for (int x = 0; x < tw; ++x) {
                    const int x0 = ax.Index[size_t(x) * 2], x1 = ax.Index[size_t(x) * 2 + 1], wx = ax.Weight[size_t(x)];
                    // On the source's grid (100 %, whole-pixel offset) the pixel is its own colour.
                    const uint32_t c = (wx | wy) == 0
                        ? fetch(r0, x0)
                        : Lerp(Lerp(fetch(r0, x0), fetch(r0, x1), wx), Lerp(fetch(r1, x0), fetch(r1, x1), wx), wy);
                    int av = 255;
                    if (alpha) {
                        const int at = a0[x0] * (256 - wx) + a0[x1] * wx;
                        const int ab = a1[x0] * (256 - wx) + a1[x1] * wx;
                        av = ((at >> 8) * (256 - wy) + (ab >> 8) * wy) >> 8;
                    }
                    out[x] = qPremultiply((uint32_t(av) << 24) | c);
                }
                continue;
            }
            // Box filter: the same number of points along both axes, the larger of the two.
            const int ny = ay.Taps == 1 ? 1 : ay.Taps, nx = ax.Taps == 1 ? 1 : ax.Taps;
            const int perY = ay.Taps == 1 ? 2 : ay.Taps, perX = ax.Taps == 1 ? 2 : ax.Taps;
            const int count = nx * ny;
            // The source rows of this output row, looked up once rather than for every pixel.
            std::array<const uint8_t*, kMaxTaps> srcRows{}, alphaRows{};
            for (int ty = 0; ty < ny; ++ty) {
                const int sy = ay.Index[size_t(y) * perY + ty];
                srcRows[size_t(ty)] = image.constScanLine(sy);
                alphaRows[size_t(ty)] = alpha ? fAlpha.constScanLine(sy) : nullptr;
            }
            if (!alpha) {
                // Every point opaque: the plain mean, which is what the weighted one comes to.
                for (int x = 0; x < tw; ++x) {
                    uint32_t r = 0, g = 0, b = 0;
                    for (int ty = 0; ty < ny; ++ty) {
                        const uint8_t* row = srcRows[size_t(ty)];
                        for (int tx = 0; tx < nx; ++tx) {
                            const uint32_t c = fetch(row, ax.Index[size_t(x) * perX + tx]);
                            r += (c >> 16) & 0xFF;
                            g += (c >> 8) & 0xFF;
                            b += c & 0xFF;
                        }
                    }
                    out[x] = 0xFF000000u | (r / count) << 16 | (g / count) << 8 | (b / count);
                }
                continue;
            }
            for (int x = 0; x < tw; ++x) {
                uint32_t r = 0, g = 0, b = 0, a = 0;
                for (int ty = 0; ty < ny; ++ty) {
                    const uint8_t* row = srcRows[size_t(ty)];
                    const uint8_t* arow = alphaRows[size_t(ty)];
                    for (int tx = 0; tx < nx; ++tx) {
                        const int sx = ax.Index[size_t(x) * perX + tx];
                        const uint32_t c = fetch(row, sx);
                        const uint32_t av = arow ? arow[sx] : 255;
                        // Averaged premultiplied, so that transparent pixels lend no colour.
                        r += ((c >> 16) & 0xFF) * av;
                        g += ((c >> 8) & 0xFF) * av;
                        b += (c & 0xFF) * av;
                        a += av;
                    }
                }
                const uint32_t div = uint32_t(count) * 255;
                out[x] = (a / count) << 24 | (r / div) << 16 | (g / div) << 8 | (b / div);
            }
        }
    };
    // A large view is shared out in bands of rows: each output pixel depends only on the source. A
    // band is worth its thread from about 16 000 pixels on (a fitted photograph in a pane of the
    // window: 4 bands, at 3 x 3 samples a pixel).
    const int th = target.height();
    static const unsigned cores = std::max(1u, std::thread::hardware_concurrency()); // reads /sys each call
    const int64_t perBand = ax.Taps > 1 || ay.Taps > 1 ? 16384 : 65536;
    const int bands = int(std::min<int64_t>({4, cores, std::max<int64_t>(1, int64_t(tw) * th / perBand)}));
    auto run = [&](const auto& fetch) {
        if (bands <= 1) {
            rows(fetch, 0, th);
            return;
        }
        std::vector<std::thread> workers;
        for (int b = 1; b < bands; ++b)
            workers.emplace_back([&, b] { rows(fetch, th * b / bands, th * (b + 1) / bands); });
        rows(fetch, 0, th / bands);
        for (std::thread& w : workers) w.join();
    };
    switch (image.depth()) {
    case 1: run(TFetch<1>{table.Entries}); break;
    case 8: run(TFetch<8>{table.Entries}); break;
    default: run(TFetch<24>{table.Entries}); break;
    }
    fColor.Apply(part);

    if (alpha) {
        QImage composed(target, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&composed);
        // The squares stay put in the view while the picture moves over them.
        QBrush checker(CheckerTile());
        checker.setTransform(QTransform::fromTranslate(-left, -top));
        p.fillRect(composed.rect(), checker);
        p.drawImage(0, 0, part);
        p.end();
        part = std::move(composed);
    }
    fCache = std::move(part);
    fCacheSource = source;
    fCacheZoom = fZoom;
    fCacheOrigin = QPoint(left, top);
    fCacheValid = true;
}

void TImageView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QColor background = palette().color(QPalette::Button);
    const QRect source = IsEmpty() ? QRect() : VisibleSource();
    fMessagePainted = false;
    fPaintedArea = QRect();
    if (source.isEmpty()) {
        p.fillRect(event->rect(), background);
        if (IsEmpty() && !fMessage.isEmpty()) {
            fMessagePainted = true;
            const int margin = fontMetrics().averageCharWidth() * 2;
            p.setPen(palette().color(QPalette::ButtonText));
            p.drawText(rect().adjusted(margin, margin, -margin, -margin), Qt::AlignCenter | Qt::TextWordWrap, fMessage);
        }
        return;
    }
    if (!fCacheValid || source != fCacheSource || fZoom != fCacheZoom) RenderCache(source);
    // The cache is opaque (transparent parts are drawn over the checkerboard): only the rest of
    // the view takes the background.
    fPaintedArea = QRect(fCacheOrigin, fCache.size());
    for (const QRect& r : event->region().subtracted(fPaintedArea)) p.fillRect(r, background);
    p.drawImage(fCacheOrigin, fCache);
}

// Without fitting, the zoom stays and only the origin is corrected. Qt sends a paint event after a
// resize, so that branch needs no update().
void TImageView::resizeEvent(QResizeEvent*) {
    if (fFitted) {
        Fit();
    } else {
        PlaceImage();
        InvalidateCache();
    }
}

void TImageView::wheelEvent(QWheelEvent* event) {
    // Qt reports 120 per notch, and finer devices send fractions of it. From 100 percent one notch
    // up gives 125 and one down gives 80; a purely horizontal turn gives 0 and is left to the
    // parent.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0.0 || IsEmpty()) {
        event->ignore();
        return;
    }
    ZoomAt(fZoom * std::pow(kWheelFactor, notches), event->position());
    event->accept();
}

void TImageView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || IsEmpty()) {
        QWidget::mousePressEvent(event);
        return;
    }
    fDragging = true;
    fDragStart = event->position();
    fDragOrigin = fOrigin;
    setCursor(Qt::ClosedHandCursor);
}

void TImageView::mouseMoveEvent(QMouseEvent* event) {
    if (!fDragging) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPointF before = fOrigin;
    fOrigin = fDragOrigin + (event->position() - fDragStart);
    PlaceImage();
    if (fOrigin == before) return; // a picture that fits does not move
    InvalidateCache();
    QWidget::update();
}

void TImageView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && fDragging) {
        fDragging = false;
        unsetCursor();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void TImageView::ShowMessage(const QString& text) {
    fMessage = text;
    QWidget::update();
}

void TImageView::keyPressEvent(QKeyEvent* event) {
    if (IsEmpty() || (event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier))) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal: SetZoom(fZoom * kKeyZoomFactor); break;
    case Qt::Key_Minus: SetZoom(fZoom / kKeyZoomFactor); break;
    case Qt::Key_0:
    case Qt::Key_Asterisk: Fit(); break;
    case Qt::Key_1: SetZoom(100.0); break;
    default: QWidget::keyPressEvent(event); return;
    }
}

// Returning after Fit() keeps the base class from handling the double click as another press,
// which would start a drag.
void TImageView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !IsEmpty()) {
        Fit();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

} // namespace corvane
