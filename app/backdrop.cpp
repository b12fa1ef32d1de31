/*
 * Paints a page's background from a cached pixmap, sparing the widgets beneath a repaint at each
 * update. Each paint compares a key of the page's current surroundings with the one stored beside
 * the pixmap, and renders the ancestors afresh only when they differ or no pixmap exists. A
 * separate helper draws trial scroll bars to decide whether a view's bars can be marked opaque.
 */
#include "app/backdrop.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QStyle>

namespace corvane {

namespace {

// Whether the style's scroll bars, drawn over two backgrounds, come out the same.
bool StyleScrollBarsOpaque(QStyle* style) {
    static QHash<const QStyle*, bool> known;
    if (const auto hit = known.constFind(style); hit != known.cend()) return *hit;
    // A style with transient scroll bars fails at once: with opaque false, no trial image is
    // drawn.
    bool opaque = !style->styleHint(QStyle::SH_ScrollBar_Transient);
    for (const Qt::Orientation o : {Qt::Vertical, Qt::Horizontal}) {
        QScrollBar probe(o);
        probe.setStyle(style);
        probe.setRange(0, 100);
        probe.setValue(30);
        probe.resize(o == Qt::Vertical ? QSize(16, 120) : QSize(120, 16));
        QImage over[2];
        for (int i = 0; i < 2 && opaque; ++i) {
            over[i] = QImage(probe.size(), QImage::Format_ARGB32_Premultiplied);
            over[i].fill(i == 0 ? QColor(255, 0, 0) : QColor(0, 255, 0));
            // Without DrawWindowBackground, the red or green fill shows wherever the style paints
            // nothing or paints translucently, so the two images differ there.
            probe.render(&over[i], QPoint(), QRegion(), QWidget::DrawChildren);
        }
        opaque = opaque && over[0] == over[1];
    }
    known.insert(style, opaque);
    return opaque;
}

} // namespace

void MarkScrollBarsOpaque(QAbstractScrollArea* view) {
    for (QScrollBar* bar : {view->verticalScrollBar(), view->horizontalScrollBar()})
        if (StyleScrollBarsOpaque(bar->style())) bar->setAttribute(Qt::WA_OpaquePaintEvent);
}

TBackdropPage::TBackdropPage(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

TBackdropPage::TKey TBackdropPage::CurrentKey() const {
    TKey key;
    key.Places.push_back(geometry());
    // The window itself is the last entry; its geometry is in screen coordinates, so moving the
    // window changes the key too.
    for (const QWidget* w = parentWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget())
        key.Places.push_back(w->geometry());
    key.Palette = palette().cacheKey();
    key.Style = style();
    key.Active = isActiveWindow();
    key.Enabled = isEnabled();
    key.Ratio = devicePixelRatioF();
    return key;
}

void TBackdropPage::TakeBackdrop() {
    ++fTakes;
    const qreal ratio = devicePixelRatioF();
    // Sized in device pixels: a 200 x 40 page at ratio 1.5 gets a 300 x 60 pixmap, still painted
    // in page coordinates.
    fBackdrop = QPixmap(size() * ratio);
    fBackdrop.setDevicePixelRatio(ratio);
    fBackdrop.fill(Qt::transparent);
    std::vector<QWidget*> beneath;
    for (QWidget* w = parentWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget()) beneath.push_back(w);
    // From the window down, each widget's own painting of the page's place and none of its
    // children's: the window's paint lays them over each other in this order.
    for (auto it = beneath.rbegin(); it != beneath.rend(); ++it) {
        QWidget* w = *it;
        const QRect place(mapTo(w, QPoint(0, 0)), size());
        // DrawChildren is left out, or the parent would render this page as well and re-enter
        // paintEvent.
        w->render(&fBackdrop, QPoint(), QRegion(place),
                  w->isWindow() ? QWidget::DrawWindowBackground : QWidget::RenderFlags());
    }
}

void TBackdropPage::paintEvent(QPaintEvent* event) {
    if (TKey key = CurrentKey(); fBackdrop.isNull() || !(key == fKey)) {
        TakeBackdrop();
        fKey = std::move(key);
    }
    QPainter p(this);
    p.setClipRegion(event->region());
    p.drawPixmap(0, 0, fBackdrop);
}

} // namespace corvane
