#include "view/imageview.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "image/ietypes.h"

namespace corvane {

namespace {

// One wheel notch zooms by a quarter.
constexpr double kWheelFactor = 1.25;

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
}

TImageView::~TImageView() = default;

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
        fAlpha = QImage();   // no room for the plane: show the picture opaque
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
    const QColor c = palette().color(QPalette::Button);
    return CreateRGB(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()));
}

void TImageView::Update() {
    fEmpty = false;
    InvalidateCache();
    PlaceImage();
    QWidget::update();
}

void TImageView::Clear() {
    fEmpty = true;
    fAlpha = QImage();
    fCache = QImage();
    InvalidateCache();
    QWidget::update();
}

void TImageView::Fit() {
    fFitted = true;
    const int w = fBitmap->GetWidth();
    const int h = fBitmap->GetHeight();
    if (w > 0 && h > 0 && width() > 0 && height() > 0) {
        const double zoom = std::min(double(width()) / w, double(height()) / h) * 100.0;
        fZoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    }
    PlaceImage();
    InvalidateCache();
    QWidget::update();
}

void TImageView::SetZoom(double percent) { ZoomAt(percent, QPointF(width() / 2.0, height() / 2.0)); }

void TImageView::ZoomAt(double percent, QPointF anchor) {
    percent = std::clamp(percent, kMinZoom, kMaxZoom);
    // The image point under the anchor stays under it.
    const QPointF imagePoint = (anchor - fOrigin) / Scale();
    fZoom = percent;
    fOrigin = anchor - imagePoint * Scale();
    fFitted = false;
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
        if (shownLen <= viewLen) return (viewLen - shownLen) / 2.0;   // centred
        return std::clamp(origin, viewLen - shownLen, 0.0);           // no gap at either edge
    };
    fOrigin = QPointF(place(fOrigin.x(), shown.width(), width()), place(fOrigin.y(), shown.height(), height()));
}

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

void TImageView::RenderCache(const QRect& source) {
    const double s = Scale();
    const int left = int(std::floor(fOrigin.x() + source.left() * s));
    const int top = int(std::floor(fOrigin.y() + source.top() * s));
    const int right = int(std::ceil(fOrigin.x() + (source.left() + source.width()) * s));
    const int bottom = int(std::ceil(fOrigin.y() + (source.top() + source.height()) * s));
    const QSize target(std::max(1, right - left), std::max(1, bottom - top));

    QImage part = fBitmap->GetImage().copy(source).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const bool alpha = !fAlpha.isNull() && fAlpha.size() == fBitmap->GetImage().size();
    if (alpha) part.setAlphaChannel(fAlpha.copy(source));
    if (part.size() != target) part = part.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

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

void TImageView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    if (IsEmpty()) return;
    const QRect source = VisibleSource();
    if (source.isEmpty()) return;
    if (!fCacheValid || source != fCacheSource || fZoom != fCacheZoom) RenderCache(source);
    p.drawImage(fCacheOrigin, fCache);
}

void TImageView::resizeEvent(QResizeEvent*) {
    if (fFitted) {
        Fit();
    } else {
        PlaceImage();
        InvalidateCache();
    }
}

void TImageView::wheelEvent(QWheelEvent* event) {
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
    fOrigin = fDragOrigin + (event->position() - fDragStart);
    PlaceImage();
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

void TImageView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !IsEmpty()) {
        Fit();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

} // namespace corvane
