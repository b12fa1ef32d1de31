#pragma once

#include <QHash>
#include <QIcon>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QWidget>

namespace corvane {

// For views whose cells are one line of text, perhaps after an icon: a cell's size follows from
// its text and icon, in the view's font and style. Each is measured once; measuring a column
// again (to size it to its contents) then costs only the texts not met before.
template <class Base = QStyledItemDelegate>
class TSizeCacheDelegate : public Base {
public:
    using Base::Base;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QStyle* style = option.widget ? option.widget->style() : nullptr;
        if (option.font != fFont || style != fStyle || fSizes.size() > kMaxTexts) {
            fSizes.clear();
            fFont = option.font;
            fStyle = style;
        }
        const QVariant decoration = index.data(Qt::DecorationRole);
        const qint64 icon = decoration.canConvert<QIcon>() ? decoration.value<QIcon>().cacheKey() : 0;
        const TKey key{index.data(Qt::DisplayRole).toString(), icon};
        if (const auto known = fSizes.constFind(key); known != fSizes.cend()) return *known;
        const QSize size = Base::sizeHint(option, index);
        fSizes.insert(key, size);
        return size;
    }

private:
    struct TKey {
        QString Text;
        qint64 Icon;
        bool operator==(const TKey& o) const { return Icon == o.Icon && Text == o.Text; }
        friend size_t qHash(const TKey& k, size_t seed = 0) { return qHashMulti(seed, k.Text, k.Icon); }
    };
    static constexpr qsizetype kMaxTexts = 4096;
    mutable QHash<TKey, QSize> fSizes;
    mutable QFont fFont;
    mutable const QStyle* fStyle = nullptr;
};

} // namespace corvane
