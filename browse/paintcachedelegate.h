#pragma once

#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QWidget>

namespace corvane {

// For views whose cells are one line of text, perhaps after an icon, over the view's plain
// background: a cell is painted once into a picture of its own and drawn from it while its text,
// icon, size, state and look stay the same (text shaping is most of a cell's paint). A step
// through a folder repaints the row it leaves, which comes back as it was painted, and the cells
// whose text changed, many of them to a text met a few files before.
template <class Base = QStyledItemDelegate>
class TPaintCacheDelegate : public Base {
public:
    using Base::Base;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        this->initStyleOption(&opt, index);
        const QTransform& t = painter->worldTransform();
        const QWidget* view = opt.widget;
        const QBrush backdrop = view ? view->palette().brush(QPalette::Base) : QBrush();
        // Only where the cell lies on the view's own flat background, at a whole-pixel offset (a
        // selected cell may lie on the view's highlight, which the cell's own then covers).
        const bool selected = opt.state & QStyle::State_Selected;
        if (!view || (selected && !opt.palette.brush(QPalette::Highlight).isOpaque()) ||
            t.type() > QTransform::TxTranslate || t.dx() != qRound(t.dx()) || t.dy() != qRound(t.dy()) ||
            painter->opacity() != 1.0 || opt.backgroundBrush.style() != Qt::NoBrush ||
            backdrop.style() != Qt::SolidPattern || !backdrop.isOpaque() ||
            (opt.features & QStyleOptionViewItem::Alternate) || opt.rect.isEmpty()) {
            Base::paint(painter, option, index);
            return;
        }
        const qreal ratio = painter->device()->devicePixelRatio();
        const TKey key{opt.text,
                       opt.icon.isNull() ? 0 : opt.icon.cacheKey(),
                       opt.rect.size(),
                       int(opt.state),
                       int(opt.features),
                       int(opt.displayAlignment),
                       int(opt.textElideMode) | int(opt.direction) << 4 | int(opt.decorationPosition) << 8 |
                           int(opt.showDecorationSelected) << 12,
                       opt.decorationSize,
                       opt.font,
                       opt.palette.cacheKey() ^ backdrop.color().rgba(),
                       view->style(),
                       ratio};
        if (const auto hit = fCells.constFind(key); hit != fCells.cend()) {
            painter->drawPixmap(opt.rect.topLeft(), *hit);
            return;
        }
        if (const auto old = fOlderCells.constFind(key); old != fOlderCells.cend()) {
            const QPixmap cell = *old;
            Keep(key, cell);
            painter->drawPixmap(opt.rect.topLeft(), cell);
            return;
        }
        QPixmap cell(opt.rect.size() * ratio);
        cell.setDevicePixelRatio(ratio);
        cell.fill(backdrop.color());
        {
            QPainter p(&cell);
            QStyleOptionViewItem at = option;
            at.rect.moveTo(0, 0);
            Base::paint(&p, at, index);
        }
        Keep(key, cell);
        painter->drawPixmap(opt.rect.topLeft(), cell);
    }

private:
    struct TKey {
        QString Text;
        qint64 Icon;
        QSize Size;
        int State, Features, Alignment, Modes;
        QSize Decoration;
        QFont Font;
        qint64 Palette;
        const void* Style;
        qreal Ratio;
        bool operator==(const TKey&) const = default;
        friend size_t qHash(const TKey& k, size_t seed = 0) {
            return qHashMulti(seed, k.Text, k.Icon, k.Size.width(), k.Size.height(), k.State, k.Palette);
        }
    };
    // The cells painted lately, and those of the generation before, which a cell met again leaves
    // for the new one: a full generation makes the older one go (about as a last-used order would).
    void Keep(const TKey& key, const QPixmap& cell) const {
        if (fCells.size() >= kCellsPerGeneration) {
            fOlderCells = std::move(fCells);
            fCells = {};
        }
        fCells.insert(key, cell);
    }
    // Some hundred cells a generation: the rows of a pane in both states, and the values met lately.
    static constexpr qsizetype kCellsPerGeneration = 192;
    mutable QHash<TKey, QPixmap> fCells;
    mutable QHash<TKey, QPixmap> fOlderCells;
};

} // namespace corvane
