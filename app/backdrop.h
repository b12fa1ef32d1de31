// A page that paints, as its own background, what the widgets under it show there, and so is
// opaque: a change of what it holds (a new status text, a step of the progress bar) repaints the
// page alone, not each widget beneath it up to the window.
#pragma once

#include <QPixmap>
#include <QRect>
#include <QWidget>

#include <vector>

class QAbstractScrollArea;

namespace corvane {

// Marks the scroll bars of a view opaque when the style paints every pixel of a scroll bar itself
// (as Fusion does): a bar that moves then repaints alone, not with the box beneath it.
void MarkScrollBarsOpaque(QAbstractScrollArea* view);

class TBackdropPage : public QWidget {
public:
    explicit TBackdropPage(QWidget* parent = nullptr);
    // How often what lies beneath has been painted again (a move, a new size, another palette).
    int Takes() const { return fTakes; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What the picture beneath depends on: where the page and each widget under it stand, and how
    // they are drawn.
    struct TKey {
        std::vector<QRect> Places;
        qint64 Palette = 0;
        const void* Style = nullptr;
        bool Active = false;
        bool Enabled = false;
        qreal Ratio = 0;
        bool operator==(const TKey&) const = default;
    };
    TKey CurrentKey() const;
    void TakeBackdrop();

    QPixmap fBackdrop;
    TKey fKey;
    int fTakes = 0;
};

} // namespace corvane
