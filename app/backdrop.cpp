#include "app/backdrop.h"

#include <QPainter>
#include <QPaintEvent>
#include <QStyle>

namespace corvane {

TBackdropPage::TBackdropPage(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

TBackdropPage::TKey TBackdropPage::CurrentKey() const {
    TKey key;
    key.Places.push_back(geometry());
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
