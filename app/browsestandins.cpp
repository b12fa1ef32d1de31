/*
 * Fills a folder tree and a file list and keeps them in step. A new current folder in the tree
 * runs OnChange, then goes to SetDirectory of the linked list, which rebuilds its rows through
 * RefreshView. SetMask ends in the same rebuild, so the rows follow fDirectory and fMask. Paths
 * cross the interface as byte strings in the file name encoding and are QString only inside.
 */
#include "app/browsestandins.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLocale>

namespace corvane {

namespace {

QString FromLocal(const std::string& s) { return QFile::decodeName(QByteArray::fromStdString(s)); }
std::string ToLocal(const QString& s) { return QFile::encodeName(s).toStdString(); }

} // namespace

TStandInFileList::TStandInFileList(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(2);
    setHeaderLabels({"File", "Size"});
    header()->resizeSection(0, 150);
    header()->resizeSection(1, 150);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] {
        // The callback is optional; calling an empty std::function would throw.
        if (OnSelectItem) OnSelectItem();
    });
}

void TStandInFileList::SetMask(const std::string& mask) {
    fMask = mask;
    RefreshView();
}

void TStandInFileList::SetDirectory(const std::string& folder) {
    const QFileInfo info(FromLocal(folder));
    if (folder.empty() || !info.isDir()) {
        // A missing folder, or a path that names a file, counts as no folder: the rebuild then
        // leaves the list empty.
        fDirectory.clear();
    } else {
        fDirectory = ToLocal(QDir::cleanPath(info.absoluteFilePath()));
        // cleanPath drops a trailing slash except at the root, so "/tmp/" becomes "/tmp" and gets
        // its slash back, while "/" stays as it is. Callers can append a file name directly.
        if (fDirectory.empty() || fDirectory.back() != '/') fDirectory += '/';
    }
    RefreshView();
}

std::string TStandInFileList::GetSelectedFile() const {
    const auto items = selectedItems();
    return items.isEmpty() ? std::string() : ToLocal(items.first()->text(0));
}

void TStandInFileList::RefreshView() {
    const QString selected = selectedItems().isEmpty() ? QString() : selectedItems().first()->text(0);
    {
        // Emptying the list would report a deselection; blocked, a refresh does not run
        // OnSelectItem halfway through the rebuild.
        const QSignalBlocker quiet(this);
        clear();
    }
    if (fDirectory.empty()) return;
    QStringList masks;
    // "*.jpg; *.png;" gives the two masks "*.jpg" and "*.png": empty pieces are skipped and blanks
    // trimmed.
    for (const QString& m : FromLocal(fMask.empty() ? "*.*" : fMask).split(';', Qt::SkipEmptyParts))
        masks << m.trimmed();
    QDir dir(FromLocal(fDirectory));
    const auto entries = dir.entryInfoList(masks, QDir::Files, QDir::Name | QDir::IgnoreCase);
    const QLocale locale;
    QTreeWidgetItem* reselect = nullptr;
    for (const QFileInfo& e : entries) {
        auto* item = new QTreeWidgetItem(this, {e.fileName(), locale.formattedDataSize(e.size())});
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        if (e.fileName() == selected) reselect = item;
    }
    // The selection is carried over by file name, since clear() deleted the old items. It is
    // restored silently because the same file is still selected.
    if (reselect) {
        const QSignalBlocker quiet(this);
        setCurrentItem(reselect);
    }
}

TStandInFolderTree::TStandInFolderTree(QWidget* parent) : QTreeView(parent), fModel(new QFileSystemModel(this)) {
    fModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    fModel->setRootPath("/");
    setModel(fModel);
    for (int c = 1; c < fModel->columnCount(); ++c) hideColumn(c);
    setHeaderHidden(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setIndentation(19);
    // Must follow setModel, which gives the view a new selection model; a connection made earlier
    // would not hear this one.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { SelectionChanged(); });
}

std::string TStandInFolderTree::GetSelectedDir() const {
    const QModelIndex index = currentIndex();
    if (!index.isValid()) return {};
    std::string path = ToLocal(fModel->filePath(index));
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

void TStandInFolderTree::SetSelectedDir(const std::string& folder) {
    const QModelIndex index = fModel->index(FromLocal(folder));
    // A path the model cannot find leaves the current folder as it was.
    if (!index.isValid()) return;
    setCurrentIndex(index);
    scrollTo(index);
}

void TStandInFolderTree::SelectionChanged() {
    // OnChange runs first, so its handler still finds the previous folder in the file list.
    if (OnChange) OnChange();
    if (fFileList) fFileList->SetDirectory(GetSelectedDir());
}

} // namespace corvane
