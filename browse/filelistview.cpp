#include <QAbstractTableModel>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cstring>
#include <numeric>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "browse/kfiledir.h"
#include "browse/paintcachedelegate.h"
#include "image/iestrings.h"

namespace corvane {

int TFileListView::SortColumn = 0;
int TFileListView::SortDirection = 1;
bool TFileListView::SortBySize = false;
TFileListCounters TFileListView::Counters;

namespace {

constexpr int kSizeTag = 1;
constexpr std::string_view kLinkExt = ".lnk";

bool IsLinkName(const std::string& name) {
    if (name.size() < kLinkExt.size()) return false;
    for (size_t i = 0; i < kLinkExt.size(); ++i) {
        char c = name[name.size() - kLinkExt.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != kLinkExt[i]) return false;
    }
    return true;
}

// A link row shows its name without ".lnk"; the file keeps the extension, spelt as it was.
std::string RenamedName(const TListItem& item, const std::string& newText) {
    if (item.OverlayIndex != 1 || item.Name.size() < kLinkExt.size()) return newText;
    return newText + item.Name.substr(item.Name.size() - kLinkExt.size());
}

QString Shown(const std::string& bytes) { return QFile::decodeName(QByteArray::fromStdString(bytes)); }

// ---- The name sort of large folders ------------------------------------------------------------

// A name's natural-order key and the entry's position. Keys of one folder share long prefixes
// ("IMG_0", ".jpg"), which a comparison sort compares again and again; the three-way radix sort below
// looks at every key byte about once.
struct TKeyRef {
    const unsigned char* Key;
    uint32_t Len;
    uint32_t Index;
};

// The byte at depth, 0 past the end: a key that ends first sorts first.
inline int KeyByte(const TKeyRef& r, size_t depth) { return depth < r.Len ? r.Key[depth] + 1 : 0; }

// Key order from depth on; equal keys keep their entries' order.
bool KeyLess(const TKeyRef& a, const TKeyRef& b, size_t depth) {
    size_t la = a.Len - std::min<size_t>(a.Len, depth), lb = b.Len - std::min<size_t>(b.Len, depth);
    int c =
        std::memcmp(a.Key + std::min<size_t>(a.Len, depth), b.Key + std::min<size_t>(b.Len, depth), std::min(la, lb));
    if (c != 0) return c < 0;
    if (la != lb) return la < lb;
    return a.Index < b.Index;
}

// Partition levels before a range falls back to the comparison sort: bounds the recursion.
constexpr int kRadixLevels = 128;

void RadixSortKeys(TKeyRef* a, size_t n, size_t depth, int budget) {
    while (n > 1) {
        // Small ranges, and names built to make the partitions lopsided, take the comparison sort.
        if (n < 24 || budget <= 0) {
            std::sort(a, a + n, [depth](const TKeyRef& x, const TKeyRef& y) { return KeyLess(x, y, depth); });
            return;
        }
        // Skip the bytes every key of the range shares ("IMG_0..."): one pass instead of one a byte.
        size_t common = a[0].Len > depth ? a[0].Len - depth : 0;
        for (size_t i = 1; i < n && common > 0; ++i) {
            size_t k = 0, limit = std::min(common, a[i].Len > depth ? a[i].Len - depth : 0);
            while (k < limit && a[i].Key[depth + k] == a[0].Key[depth + k]) ++k;
            common = k;
        }
        depth += common;
        int p0 = KeyByte(a[0], depth), p1 = KeyByte(a[n / 2], depth), p2 = KeyByte(a[n - 1], depth);
        int pivot = std::max(std::min(p0, p1), std::min(std::max(p0, p1), p2));
        size_t lt = 0, gt = n, i = 0;
        while (i < gt) {
            int c = KeyByte(a[i], depth);
            if (c < pivot)
                std::swap(a[lt++], a[i++]);
            else if (c > pivot)
                std::swap(a[i], a[--gt]);
            else
                ++i;
        }
        --budget;
        RadixSortKeys(a, lt, depth, budget);
        RadixSortKeys(a + gt, n - gt, depth, budget);
        a += lt;
        n = gt - lt;
        if (pivot == 0) { // these keys all ended here: equal
            std::sort(a, a + n, [](const TKeyRef& x, const TKeyRef& y) { return x.Index < y.Index; });
            return;
        }
        ++depth;
    }
}

} // namespace

// ---- The item model: rows come from the entry list (owner-data) or the items (plain) -------------

class TFileListModel : public QAbstractTableModel {
public:
    explicit TFileListModel(TFileListView* view) : QAbstractTableModel(view), fView(view) {}

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : fView->RowCount(); }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : fView->ColumnCount(); }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        if (role == Qt::TextAlignmentRole)
            return index.column() == fView->SizeColumn ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
        if (role != Qt::DisplayRole && role != Qt::DecorationRole && role != Qt::EditRole && role != Qt::ToolTipRole)
            return {};
        if (role == Qt::DecorationRole && index.column() != 0) return {};
        TListItem item = fView->ItemAt(index.row());
        if (item.Index < 0) return {};
        if (role == Qt::DecorationRole) return TSystemImageList::Instance().Icon(item.ImageIndex, item.OverlayIndex);
        if (index.column() == 0) return Shown(item.Caption);
        size_t sub = static_cast<size_t>(index.column() - 1);
        return sub < item.SubItems.size() ? Shown(item.SubItems[sub]) : QString();
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || section < 0 || section >= fView->ColumnCount()) return {};
        if (role == Qt::DisplayRole) return fView->Column(section).Caption;
        // Sizes are right-aligned, as file managers show them; so is their heading.
        if (role == Qt::TextAlignmentRole && section == fView->SizeColumn)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags f = QAbstractTableModel::flags(index);
        if (index.isValid() && index.column() == 0 && !fView->ReadOnly) f |= Qt::ItemIsEditable;
        return f;
    }

    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }
    void ColumnsChanged() {
        beginResetModel();
        endResetModel();
    }
    void RowChanged(int row) { emit dataChanged(index(row, 0), index(row, std::max(0, columnCount({}) - 1))); }

private:
    TFileListView* fView;
};

// The label edit: the new text goes through Edited, which renames the file or keeps the old name.
class TFileListDelegate : public TPaintCacheDelegate<> {
public:
    explicit TFileListDelegate(TFileListView* view) : TPaintCacheDelegate(view), fView(view) {}
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            line->setText(index.data(Qt::EditRole).toString());
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (!line) return;
        std::string text = QFile::encodeName(line->text()).toStdString();
        if (fView->RenameRow(index.row(), text)) fView->fModel->RowChanged(index.row());
    }

private:
    TFileListView* fView;
};

// The list's captions show no selection: a step to the next file leaves them unpainted (the header
// shares the list's selection, and an item view repaints what a selection change touches).
class TFileListHeader : public QHeaderView {
public:
    explicit TFileListHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
        // As a tree view's own header is made.
        setSectionsMovable(true);
        setStretchLastSection(true);
        setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }

protected:
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override {
        if (highlightSections()) QHeaderView::selectionChanged(selected, deselected);
    }
};

// ---- Set-up and teardown -----------------------------------------------------------------------

TFileListView::TFileListView(QWidget* parent) : QTreeView(parent) {
    setHeader(new TFileListHeader(this));
    // The first-parenting set-up of the control; Qt widgets are whole from construction on.
    EditPending = DoNotRefresh = Destroying = false;
    ShowColumnFileSize = true;
    SizeColumn = -1;
    Virtual = false;
    fModel = new TFileListModel(this);
    setModel(fModel);
    setItemDelegate(new TFileListDelegate(this));
    SetImageList();
    fWatcher = new DirScanThread(this);
    fWatcher->start();

    setRootIsDecorated(false);
    setItemsExpandable(false);
    setAllColumnsShowFocus(true);
    // Every row is one line high: the view then asks only the rows it shows for their data.
    setUniformRowHeights(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setMouseTracking(true);
    header()->setSectionsClickable(true);
    header()->setSectionResizeMode(QHeaderView::Interactive);
    header()->setStretchLastSection(false);
    connect(header(), &QHeaderView::sectionClicked, this, [this](int section) { ColClick(section); });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &TFileListView::OnSelectionChanged);

    if (Columns.empty()) {
        AddColumn("File", 150, 0);
        ColumnDirections.push_back(1);
        ShowColumnFileSize = false;
        SetColumnFileSize(true);
    }
    SortColumn = 0;
    SortDirection = 1;
    SortBySize = false;
    Initialized = true;
}

TFileListView::~TFileListView() {
    Destroying = true;
    if (fWatcher) {
        fWatcher->RequestTerminate();
        fWatcher->wait();
        delete fWatcher;
        fWatcher = nullptr;
    }
}

void TFileListView::SetImageList() {
    TSystemImageList::Instance();
    setIconSize(QSize(16, 16));
}

// ---- Properties --------------------------------------------------------------------------------

int TFileListView::AddColumn(const QString& caption, int width, int tag) {
    Columns.push_back({caption, width, tag});
    fModel->ColumnsChanged();
    for (size_t i = 0; i < Columns.size(); ++i) header()->resizeSection(static_cast<int>(i), Columns[i].Width);
    return static_cast<int>(Columns.size()) - 1;
}

void TFileListView::DeleteColumn(int index) {
    if (index < 0 || index >= ColumnCount()) return;
    Columns.erase(Columns.begin() + index);
    fModel->ColumnsChanged();
    for (size_t i = 0; i < Columns.size(); ++i) header()->resizeSection(static_cast<int>(i), Columns[i].Width);
}

int TFileListView::FindSizeColumn() const {
    for (size_t i = 0; i < Columns.size(); ++i)
        if (Columns[i].Tag == kSizeTag) return static_cast<int>(i);
    return -1;
}

void TFileListView::SetColumnFileSize(bool b) {
    if (b == ShowColumnFileSize) return;
    ShowColumnFileSize = b;
    if (b) {
        AddColumn("Size", 150, kSizeTag);
    } else {
        DeleteColumn(FindSizeColumn());
    }
    RefreshView();
}

void TFileListView::SetMask(const std::string& mask) {
    Mask = mask;
    RefreshView();
}

void TFileListView::SetSearchAttr(int attr) {
    SearchAttr = attr;
    RefreshView();
}

void TFileListView::SetAttrBits(int bits, bool on) { SetSearchAttr(on ? (SearchAttr | bits) : (SearchAttr & ~bits)); }

void TFileListView::SetVirtual(bool b) {
    if (b == Virtual) return;
    Virtual = b;
    // The rows of one mode mean nothing to the other: rebuild them.
    fModel->BeginReset();
    EntryList.clear();
    PlainItems.clear();
    fModel->EndReset();
    RefreshView();
    viewport()->update();
}

void TFileListView::SetDoNotRefresh(bool b) {
    DoNotRefresh = b;
    if (!b) RefreshView();
}

void TFileListView::SetReadOnly(bool b) {
    ReadOnly = b;
    setEditTriggers(b ? QAbstractItemView::NoEditTriggers
                      : QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
}

void TFileListView::SetMultiSelect(bool b) {
    setSelectionMode(b ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

// ---- Folder ------------------------------------------------------------------------------------

void TFileListView::SetDirectory(const std::string& path) {
    std::string folder;
    if (DirectoryExists(path)) {
        folder = path;
        // One trailing separator goes; the root keeps it (the counterpart of a bare drive's "C:\").
        if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    }
    fWatcher->SetFolder(folder);
    Directory = folder;
    if (!Directory.empty() && Directory.back() != '/') Directory += '/';
    fWatcher->Resume();
    fWatcher->WakeSemaphore.Signal();
    RefreshView();
}

// ---- The rebuild -------------------------------------------------------------------------------

void TFileListView::RefreshView() {
    if (Destroying || EditPending || DoNotRefresh) return;
    ++Counters.Refreshes;
    int oldIndex = SelectedIndex();
    std::string oldName = oldIndex >= 0 ? GetSelectedFile() : std::string();
    fWatcher->Suspend();
    SetImageList();
    SizeColumn = FindSizeColumn();
    if (Mask.empty()) Mask = "*.*";

    fInRebuild = true;
    int scroll = verticalScrollBar()->value();
    setUpdatesEnabled(false);
    fModel->BeginReset();
    // A rescan of the folder in name order keeps the last list aside to take its order from; any other
    // rebuild reuses the last scan's records, without freeing and allocating every name again.
    std::vector<FileEntry> previous;
    const bool rescan = Virtual && Directory == fScannedDirectory && fNameSortDir != 0 &&
        fNameSortDir == SortDirection && SortColumn == 0 && !SortBySize;
    if (rescan) {
        previous.swap(EntryList);
        EntryList.reserve(previous.size() + 16);
    }
    fNameSortDir = 0;
    fScannedDirectory = Virtual ? Directory : std::string();
    size_t used = 0;
    if (!Virtual) EntryList.clear();
    PlainItems.clear();
    if (Directory.empty()) {
        EntryList.clear();
        fModel->EndReset();
        setUpdatesEnabled(true);
        fInRebuild = false;
        if (oldIndex >= 0) emit SelectItem(oldIndex, false);
        return; // the watcher stays suspended until the next SetDirectory
    }

    // One pass over the folder for all masks. Owner-data keeps a name once however many masks match
    // it; plain mode lists it once per matching mask.
    const TMaskMatcher masks(Mask);
    TDirectorySearch search;
    TSearchRec rec;
    if (search.Open(Directory, Virtual ? TDirectorySearch::sdNames : TDirectorySearch::sdDetailed)) {
        while (search.Next(SearchAttr, rec)) {
            const int hits = masks.Hits(rec.Name);
            if (hits == 0) continue;
            bool isFolder = (rec.Attr & faDirectory) != 0;
            if (Virtual) {
                FileEntry& e = used < EntryList.size() ? EntryList[used] : EntryList.emplace_back();
                e.ScanIndex = static_cast<uint32_t>(used++);
                e.Name = rec.Name;
                e.IsFolder = isFolder;
                e.IconIndex = -1;
                e.Size = rec.Size;
                e.SizeText.clear();
                continue;
            }
            for (int k = 0; k < hits; ++k) {
                TListItem item;
                item.Index = static_cast<int>(PlainItems.size());
                if (IsLinkName(rec.Name)) {
                    item.OverlayIndex = 1;
                    item.Caption = rec.Name.substr(0, rec.Name.size() - kLinkExt.size());
                } else {
                    item.Caption = rec.Name;
                }
                item.Name = rec.Name;
                item.Data = isFolder ? 1 : 0;
                ++Counters.IconLookups;
                item.ImageIndex = TSystemImageList::Instance().IndexForFile(rec.Name, isFolder);
                if (ShowColumnFileSize && SizeColumn != -1) {
                    int64_t size = isFolder ? 0 : CalculateFileSize(Directory + rec.Name);
                    if (size == -1) size = rec.Size;
                    AddSizeString(item, isFolder, size);
                }
                FileAdd(item, rec);
                PlainItems.push_back(std::move(item));
            }
        }
    }
    if (Virtual) EntryList.resize(used);
    if (!rescan || !SortAfterRescan(previous)) Sort();
    fModel->EndReset();
    verticalScrollBar()->setValue(scroll);
    if (!oldName.empty()) Reselect(oldName, oldIndex, !Virtual);
    setUpdatesEnabled(true);
    fInRebuild = false;
    int now = SelectedIndex();
    if (oldIndex >= 0 && (now < 0 || GetSelectedFile() != oldName)) emit SelectItem(oldIndex, false);
    if (now >= 0 && GetSelectedFile() != oldName) emit SelectItem(now, true);
    fWatcher->Resume();
    viewport()->update();
}

void TFileListView::Reselect(const std::string& name, int index, bool exactCaption) {
    int found = -1;
    if (Virtual) {
        // The same name first; failing that the same name in another case, as the shell would match it.
        for (size_t i = 0; i < EntryList.size() && found < 0; ++i)
            if (EntryList[i].Name == name) found = static_cast<int>(i);
        for (size_t i = 0; i < EntryList.size() && found < 0; ++i)
            if (IESameTextIgnoringCase(EntryList[i].Name, name)) found = static_cast<int>(i);
    } else {
        for (size_t i = 0; i < PlainItems.size() && found < 0; ++i) {
            const std::string& full = PlainItems[i].Name;
            if (exactCaption ? full == name : IESameTextIgnoringCase(full, name)) found = static_cast<int>(i);
        }
    }
    if (found >= 0)
        SelectRow(found, true);
    else if (index >= 0 && index < RowCount())
        SelectRow(index, false);
}

// ---- Rows --------------------------------------------------------------------------------------

int TFileListView::RowCount() const { return static_cast<int>(Virtual ? EntryList.size() : PlainItems.size()); }

int TFileListView::SelectedIndex() const {
    QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty()) return -1;
    int best = rows.first().row();
    for (const QModelIndex& i : rows) best = std::min(best, i.row());
    return best;
}

int TFileListView::SelCount() const { return static_cast<int>(selectionModel()->selectedRows().size()); }

void TFileListView::SelectRow(int index, bool scrollIntoView) {
    if (index < 0 || index >= RowCount()) {
        selectionModel()->clearSelection();
        return;
    }
    QModelIndex mi = fModel->index(index, 0);
    selectionModel()->setCurrentIndex(mi, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (scrollIntoView) scrollTo(mi);
}

void TFileListView::OnSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    if (fInRebuild) return; // the rebuild reports the net change itself
    for (const QModelIndex& i : deselected.indexes())
        if (i.column() == 0) emit SelectItem(i.row(), false);
    for (const QModelIndex& i : selected.indexes())
        if (i.column() == 0) emit SelectItem(i.row(), true);
}

TListItem TFileListView::ItemAt(int index) {
    TListItem item;
    if (index < 0 || index >= RowCount()) return item;
    if (!Virtual) return PlainItems[static_cast<size_t>(index)];
    item.Index = index;
    Data(item);
    return item;
}

int64_t TFileListView::SearchSize(const FileEntry& e) const {
    if (e.Size >= 0) return e.Size;
    int64_t s = SearchSizeOf(Directory + e.Name);
    return s < 0 ? 0 : s;
}

void TFileListView::Data(TListItem& item) {
    int i = item.Index;
    if (i < 0 || i >= static_cast<int>(EntryList.size())) {
        item.Index = -1;
        return;
    }
    FileEntry& e = EntryList[static_cast<size_t>(i)];
    if (e.IconIndex == -1) {
        ++Counters.IconLookups;
        e.IconIndex = TSystemImageList::Instance().IndexForFile(e.Name, e.IsFolder);
    }
    item.ImageIndex = e.IconIndex;
    item.Name = e.Name;
    if (IsLinkName(e.Name)) {
        item.OverlayIndex = 1;
        item.Caption = e.Name.substr(0, e.Name.size() - kLinkExt.size());
    } else {
        item.OverlayIndex = 0;
        item.Caption = e.Name;
    }
    item.Data = e.IsFolder ? 1 : 0;
    if (ShowColumnFileSize && SizeColumn != -1) {
        if (!e.IsFolder && e.SizeText.empty()) {
            int64_t size = CalculateFileSize(Directory + e.Name);
            if (size == -1) size = SearchSize(e);
            e.Size = size;
            e.SizeText = CalculateSize(static_cast<uint64_t>(size));
        }
        while (static_cast<int>(item.SubItems.size()) < SizeColumn) item.SubItems.emplace_back();
        item.SubItems[static_cast<size_t>(SizeColumn - 1)] = e.IsFolder ? std::string() : e.SizeText;
    }
}

void TFileListView::AddSizeString(TListItem& item, bool isFolder, int64_t size) {
    while (static_cast<int>(item.SubItems.size()) < SizeColumn - 1) item.SubItems.emplace_back();
    item.SubItems.push_back(isFolder ? std::string() : CalculateSize(static_cast<uint64_t>(size < 0 ? 0 : size)));
}

void TFileListView::FileAdd(TListItem& item, const TSearchRec& rec) {
    if (OnFileAdd) {
        TSearchRec copy = rec;
        OnFileAdd(this, item, Directory + item.Name, copy);
    }
}

// ---- Sizes and icons ---------------------------------------------------------------------------

int64_t TFileListView::CalculateFileSize(const std::string& path) {
    ++Counters.SizeReads;
    // Only regular files are opened: opening a pipe or a device could block or act on it.
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    int64_t size = fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
    ::close(fd);
    return size;
}

// The tenth is the remainder in hundreds of the smaller unit; a remainder of 1000 to 1023 would
// read as ".10", a smaller size than ".9", so it stays 9.
std::string TFileListView::CalculateSize(uint64_t size) {
    if (size < 1024) return std::to_string(size) + " Bytes";
    uint64_t k = size / 1024;
    if (size < 1048576) {
        uint64_t d = std::min<uint64_t>((size % 1024) / 100, 9);
        return std::to_string(k) + (d ? "." + std::to_string(d) : std::string()) + " Kb";
    }
    uint64_t m = k / 1024, d = std::min<uint64_t>((k % 1024) / 100, 9);
    return std::to_string(m) + (d ? "." + std::to_string(d) : std::string()) + " Mb";
}

int TFileListView::GetIcoIndex(const std::string& path, bool /*large*/) {
    // One list serves both sizes: theme icons scale.
    ++Counters.IconLookups;
    size_t slash = path.rfind('/');
    return TSystemImageList::Instance().IndexForFile(slash == std::string::npos ? path : path.substr(slash + 1),
                                                     DirectoryExists(path));
}

// ---- Selection queries -------------------------------------------------------------------------

std::string TFileListView::GetSelectedFile() const {
    int i = SelectedIndex();
    if (i < 0) return {};
    if (Virtual) return i < static_cast<int>(EntryList.size()) ? EntryList[static_cast<size_t>(i)].Name : std::string();
    return PlainItems[static_cast<size_t>(i)].Name;
}

const std::vector<std::string>& TFileListView::GetSelectedFiles() {
    SelectedFiles.clear();
    QModelIndexList rows = selectionModel()->selectedRows();
    std::vector<int> sorted;
    for (const QModelIndex& i : rows) sorted.push_back(i.row());
    std::sort(sorted.begin(), sorted.end());
    for (int i : sorted) {
        if (i >= RowCount()) continue;
        if (Virtual) {
            SelectedFiles.push_back(Directory + EntryList[static_cast<size_t>(i)].Name);
        } else {
            SelectedFiles.push_back(Directory + PlainItems[static_cast<size_t>(i)].Name);
        }
    }
    return SelectedFiles;
}

// ---- Sorting -----------------------------------------------------------------------------------

void TFileListView::ColClick(int column) {
    if (column < 0) return;
    while (static_cast<int>(ColumnDirections.size()) <= column) ColumnDirections.push_back(1);
    ColumnDirections[static_cast<size_t>(column)] = -ColumnDirections[static_cast<size_t>(column)];
    SortColumn = column;
    SortDirection = ColumnDirections[static_cast<size_t>(column)];
    if (column < ColumnCount() && Columns[static_cast<size_t>(column)].Tag == kSizeTag) {
        SortBySize = true;
        if (Virtual) GetSizesOfAllFiles();
    } else {
        SortBySize = false;
    }
    Sort();
    ApplyHeaderIndicator();
}

void TFileListView::ApplyHeaderIndicator() {
    header()->setSortIndicatorShown(true);
    header()->setSortIndicator(SortColumn, SortDirection > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void TFileListView::GetSizesOfAllFiles() {
    for (FileEntry& e : EntryList) {
        if (e.IsFolder || !e.SizeText.empty()) continue;
        int64_t size = CalculateFileSize(Directory + e.Name);
        if (size == -1) size = SearchSize(e);
        e.Size = size;
        e.SizeText = CalculateSize(static_cast<uint64_t>(size));
    }
}

// Row k takes the entry at order[k]. In place along the permutation's cycles: each entry moves once,
// no second list is made, and the strings' storage changes hands instead of being freed.
void TFileListView::Reorder(const std::vector<uint32_t>& order) {
    std::vector<bool> done(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        if (done[i]) continue;
        done[i] = true;
        if (order[i] == i) continue;
        FileEntry carried = std::move(EntryList[i]);
        size_t j = i;
        for (;;) {
            size_t from = order[j];
            if (from == i) {
                EntryList[j] = std::move(carried);
                break;
            }
            EntryList[j] = std::move(EntryList[from]);
            done[from] = true;
            j = from;
        }
    }
}

// The owner-data comparison for the name column: folders first in either direction, then the natural
// order of the names times the direction; names of equal order keep their places, as a stable sort
// would keep them.
void TFileListView::SortByName(int direction) {
    // The keys of all names in one buffer: made in one go, close together while the sort reads them,
    // and gone in one piece afterwards.
    TNaturalKeyBuilder keys;
    std::string arena, key;
    std::vector<size_t> offsets;
    offsets.reserve(EntryList.size() + 1);
    for (const FileEntry& e : EntryList) {
        offsets.push_back(arena.size());
        keys.KeyInto(e.Name, key);
        arena += key;
    }
    offsets.push_back(arena.size());
    std::vector<TKeyRef> refs;
    refs.reserve(EntryList.size());
    const auto* base = reinterpret_cast<const unsigned char*>(arena.data());
    for (size_t i = 0; i < EntryList.size(); ++i)
        refs.push_back(
            {base + offsets[i], static_cast<uint32_t>(offsets[i + 1] - offsets[i]), static_cast<uint32_t>(i)});
    auto files =
        std::stable_partition(refs.begin(), refs.end(), [&](const TKeyRef& r) { return EntryList[r.Index].IsFolder; });
    for (auto [first, last] : {std::pair{refs.begin(), files}, std::pair{files, refs.end()}}) {
        size_t n = static_cast<size_t>(last - first);
        RadixSortKeys(n ? &*first : nullptr, n, 0, kRadixLevels);
        if (direction >= 0) continue;
        // Descending: the runs of equal keys turn round with the rest, so turn each back.
        std::reverse(first, last);
        for (auto run = first; run != last;) {
            auto end = std::find_if(run, last, [&](const TKeyRef& r) {
                return r.Len != run->Len || std::memcmp(r.Key, run->Key, r.Len) != 0;
            });
            std::reverse(run, end);
            run = end;
        }
    }
    std::vector<uint32_t> order;
    order.reserve(refs.size());
    for (const TKeyRef& r : refs) order.push_back(r.Index);
    Reorder(order);
    fNameSortDir = direction >= 0 ? 1 : -1;
}

// After a rescan of the same folder in name order, the names that were there already keep their order
// from the last sort and only the new ones are placed among them: a change of a few files costs the
// scan, not a sort of the whole folder. False, with nothing changed, when too much is new for that.
bool TFileListView::SortAfterRescan(const std::vector<FileEntry>& previous) {
    const size_t n = EntryList.size(), m = previous.size();
    constexpr uint32_t kNone = UINT32_MAX;
    std::vector<uint32_t> rowOf(m, kNone);
    for (size_t r = 0; r < m; ++r) {
        uint32_t k = previous[r].ScanIndex;
        if (k >= m || rowOf[k] != kNone) return false;
        rowOf[k] = static_cast<uint32_t>(r);
    }
    // Both scans walk the folder in the same order: the old names turn up in sequence, with the new
    // ones between them. Any pairing of equal names in sequence gives the right result; a good one
    // only keeps the new part small.
    std::vector<uint32_t> newOfOld(m, kNone);
    std::vector<uint32_t> added;
    // An entry that came back as a folder where a file was (or the reverse) belongs elsewhere: new.
    auto same = [&](size_t i, size_t k) {
        const FileEntry& was = previous[rowOf[k]];
        return EntryList[i].Name == was.Name && EntryList[i].IsFolder == was.IsFolder;
    };
    size_t i = 0, j = 0;
    while (i < n) {
        if (j < m && same(i, j)) {
            newOfOld[j++] = static_cast<uint32_t>(i++);
        } else if (j + 1 < m && same(i, j + 1)) {
            ++j; // the old name went
        } else {
            added.push_back(static_cast<uint32_t>(i++));
            if (j < m && (i >= n || !same(i, j))) ++j; // a name replaced by another
        }
    }
    if (added.size() > n / 8 + 64) return false;

    std::vector<uint32_t> kept;
    kept.reserve(n);
    for (const FileEntry& e : previous)
        if (newOfOld[e.ScanIndex] != kNone) kept.push_back(newOfOld[e.ScanIndex]);
    // The order of the full sort: folders first, names times the direction, the scan order for ties.
    TNaturalKeyBuilder keys;
    std::string ka, kb;
    const int dir = SortDirection;
    auto less = [&](uint32_t a, uint32_t b) {
        const FileEntry& x = EntryList[a];
        const FileEntry& y = EntryList[b];
        if (x.IsFolder != y.IsFolder) return x.IsFolder;
        keys.KeyInto(x.Name, ka);
        keys.KeyInto(y.Name, kb);
        int c = ka.compare(kb);
        if (c != 0) return (c < 0 ? -dir : dir) < 0;
        return x.ScanIndex < y.ScanIndex;
    };
    std::sort(added.begin(), added.end(), less);
    std::vector<uint32_t> order;
    order.reserve(n);
    auto from = kept.begin();
    for (uint32_t a : added) {
        auto at = std::upper_bound(from, kept.end(), a, less);
        order.insert(order.end(), from, at);
        order.push_back(a);
        from = at;
    }
    order.insert(order.end(), from, kept.end());
    Reorder(order);
    fNameSortDir = dir;
    return true;
}

void TFileListView::Sort() {
    const int column = SortColumn, dir = SortDirection;
    const bool bySize = SortBySize;
    if (Virtual) {
        int oldIndex = fInRebuild ? -1 : SelectedIndex();
        std::string oldName = oldIndex >= 0 ? GetSelectedFile() : std::string();
        if (column == 0 && !bySize) {
            SortByName(dir);
        } else {
            auto cmp = [&](const FileEntry& x, const FileEntry& y) -> int {
                if (column == 0 && x.IsFolder != y.IsFolder) return x.IsFolder ? -1 : 1;
                if (!bySize) return 0; // columns other than name and size impose no order
                if (x.IsFolder && y.IsFolder) return 0;
                if (x.IsFolder != y.IsFolder) return x.IsFolder ? -1 : 1;
                return (x.Size < y.Size ? 1 : x.Size > y.Size ? -1 : 0) * dir;
            };
            // Sort a permutation and move the entries once: cheaper than swapping whole records.
            std::vector<uint32_t> order(EntryList.size());
            std::iota(order.begin(), order.end(), 0u);
            std::stable_sort(order.begin(), order.end(),
                             [&](uint32_t a, uint32_t b) { return cmp(EntryList[a], EntryList[b]) < 0; });
            Reorder(order);
            fNameSortDir = 0;
        }
        if (!fInRebuild) {
            fModel->BeginReset();
            fModel->EndReset();
            fInRebuild = true;
            if (!oldName.empty()) Reselect(oldName, oldIndex, false);
            fInRebuild = false;
            viewport()->update();
        }
        return;
    }
    // Plain mode: the control's own item sort with the plain comparison.
    int oldIndex = fInRebuild ? -1 : SelectedIndex();
    std::string oldName = oldIndex >= 0 ? GetSelectedFile() : std::string();
    auto text = [&](const TListItem& it) -> const std::string* {
        if (column == 0) return &it.Caption;
        if (static_cast<int>(it.SubItems.size()) < column) return nullptr;
        return &it.SubItems[static_cast<size_t>(column - 1)];
    };
    auto cmp = [&](const TListItem& x, const TListItem& y) -> int {
        bool fx = x.Data != 0, fy = y.Data != 0;
        if (column == 0 && fx != fy) return fx ? -1 : 1;
        const std::string* a = text(x);
        const std::string* b = text(y);
        if (!a || !b) return 0;
        if (bySize) {
            if (fx && fy) return 0;
            if (fx != fy) return fx ? -1 : 1;
            // The unit's initial after the blank: "B" < "K" < "M".
            auto unit = [](const std::string& s) -> int {
                size_t k = s.find(' ');
                return k == std::string::npos || k + 1 >= s.size() ? 0 : static_cast<unsigned char>(s[k + 1]);
            };
            int ua = unit(*a), ub = unit(*b);
            if (ua != ub) return (ua - ub) * dir;
        }
        return NaturalCompare(*a, *b) * dir;
    };
    std::stable_sort(PlainItems.begin(), PlainItems.end(),
                     [&](const TListItem& x, const TListItem& y) { return cmp(x, y) < 0; });
    for (size_t i = 0; i < PlainItems.size(); ++i) PlainItems[i].Index = static_cast<int>(i);
    if (!fInRebuild) {
        fModel->BeginReset();
        fModel->EndReset();
        fInRebuild = true;
        if (!oldName.empty()) Reselect(oldName, oldIndex, true);
        fInRebuild = false;
        viewport()->update();
    }
}

// ---- Renaming ----------------------------------------------------------------------------------

bool TFileListView::RenameRow(int row, std::string& newText) {
    TListItem item = ItemAt(row);
    if (item.Index < 0) return false;
    std::string old = item.Caption;
    Edited(item, newText);
    if (newText == old) return false;
    if (Virtual) {
        FileEntry& e = EntryList[static_cast<size_t>(row)];
        e.Name = RenamedName(item, newText);
        fNameSortDir = 0; // the rows are out of order until the next refresh
        e.IconIndex = -1;
    } else {
        TListItem& it = PlainItems[static_cast<size_t>(row)];
        it.Name = RenamedName(item, newText);
        it.Caption = newText;
    }
    return true;
}

void TFileListView::Edited(TListItem& item, std::string& newText) {
    EditPending = true;
    bool ok = !newText.empty() && newText.find('/') == std::string::npos &&
        ShellRename(Directory + item.Name, Directory + RenamedName(item, newText));
    if (!ok) newText = item.Caption;
}

void TFileListView::mouseMoveEvent(QMouseEvent* event) {
    QTreeView::mouseMoveEvent(event);
    if (EditPending && state() != QAbstractItemView::EditingState) {
        EditPending = false;
        RefreshView();
    }
}

// ---- Filter box link ---------------------------------------------------------------------------

std::string TFileListView::ComboMask(QComboBox* box) {
    if (!box || box->count() == 0) return "*.*";
    if (box->currentIndex() < 0) box->setCurrentIndex(box->count() - 1);
    QVariant prop = box->property("Mask");
    if (prop.isValid() && !prop.toString().isEmpty()) return prop.toString().toStdString();
    QString data = box->currentData().toString();
    return data.isEmpty() ? std::string("*.*") : data.toStdString();
}

void TFileListView::SetFilterCombo(QComboBox* box) {
    if (fComboConnection) disconnect(fComboConnection);
    FilterComboBox = box;
    if (!box) return;
    fComboConnection = connect(box, &QComboBox::currentIndexChanged, this, [this] { ApplyComboMask(); });
    SetMask(ComboMask(box));
}

void TFileListView::ApplyComboMask() {
    if (FilterComboBox) SetMask(ComboMask(FilterComboBox));
}

} // namespace corvane
