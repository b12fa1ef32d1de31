/*
 * Shows which page of a file is on view and turns button clicks and page keys into requests for
 * another. Both routes go through Choose, which emits PageChosen only for a different page within
 * range. The bar does not move its own index: label and buttons stay as they are until ShowPages
 * is called.
 */
#include "app/pagebar.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QShortcut>
#include <QStyle>
#include <QToolButton>

namespace corvane {

TPageBar::TPageBar(QWidget* parent) : QWidget(parent) {
    setObjectName("PageBar1");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    BtnPrevious = new QToolButton(this);
    BtnPrevious->setObjectName("BtnPreviousPage");
    BtnPrevious->setIcon(QIcon::fromTheme("go-previous", style()->standardIcon(QStyle::SP_ArrowLeft)));
    BtnPrevious->setToolTip("Previous (Page Up)");
    BtnNext = new QToolButton(this);
    BtnNext->setObjectName("BtnNextPage");
    BtnNext->setIcon(QIcon::fromTheme("go-next", style()->standardIcon(QStyle::SP_ArrowRight)));
    BtnNext->setToolTip("Next (Page Down)");
    PageLabel = new QLabel(this);
    PageLabel->setObjectName("PageLabel");
    layout->addWidget(BtnPrevious);
    layout->addWidget(PageLabel, 1, Qt::AlignCenter);
    layout->addWidget(BtnNext);
    connect(BtnPrevious, &QToolButton::clicked, this, [this] { Previous(); });
    connect(BtnNext, &QToolButton::clicked, this, [this] { Next(); });
    // Window-wide, so the keys work whichever table has the focus; a hidden bar takes none.
    for (const auto& [key, next] : {std::pair{Qt::Key_PageUp, false}, std::pair{Qt::Key_PageDown, true}}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, next = next] { next ? Next() : Previous(); });
    }
    // An explicit hide keeps the bar from appearing along with its parent.
    hide();
}

void TPageBar::ShowPages(const TIEPages& pages) {
    // Stored first, because Text reads fPages.
    fPages = pages;
    const bool several = pages.Count > 1;
    PageLabel->setText(Text());
    BtnPrevious->setEnabled(several && pages.Index > 0);
    // With Count 3 and Index 2, 3 < 3 is false and Next is disabled.
    BtnNext->setEnabled(several && pages.Index + 1 < pages.Count);
    setVisible(several);
}

QString TPageBar::Text() const {
    if (fPages.Count <= 1) return QString();
    return QString("%1 %2 of %3").arg(IEPageKindName(fPages.Kind)).arg(fPages.Index + 1).arg(fPages.Count);
}

// The shortcuts stay active while a button is disabled, so this range test is what stops Page Up
// on the first page, where Previous passes -1.
void TPageBar::Choose(int index) {
    if (fPages.Count <= 1 || index < 0 || index >= fPages.Count || index == fPages.Index) return;
    emit PageChosen(index);
}

} // namespace corvane
