// Below the preview, for a file of more than one page, frame or image: "Page 3 of 40" with a
// previous and a next button; Page Up and Page Down do the same while it shows.
#pragma once

#include <QWidget>

#include "imageio/iepages.h"

class QLabel;
class QToolButton;

namespace corvane {

class TPageBar : public QWidget {
    Q_OBJECT

public:
    explicit TPageBar(QWidget* parent = nullptr);
    // Shows the pages the last load found; hides for a file of one picture.
    void ShowPages(const TIEPages& pages);
    const TIEPages& Pages() const { return fPages; }
    // "Page 3 of 40" for index 2; empty when hidden.
    QString Text() const;
    void Previous() { Choose(fPages.Index - 1); }
    void Next() { Choose(fPages.Index + 1); }

    QLabel* PageLabel;
    QToolButton* BtnPrevious;
    QToolButton* BtnNext;

signals:
    // The user asked for the picture index (from 0): the owner reads it and calls ShowPages.
    void PageChosen(int index);

private:
    void Choose(int index);

    TIEPages fPages;
};

} // namespace corvane
