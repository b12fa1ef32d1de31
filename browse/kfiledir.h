// Kfiledir: the file list with its folder watcher, and the folder tree over the shell namespace.
#pragma once

#include <QComboBox>
#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QThread>
#include <QTreeView>
#include <QTreeWidget>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dirwatch.h"
#include "platform/shellns.h"

class QAbstractItemModel;

namespace corvane {

class TFileListView;
class TFileListModel;

// ---- The shared image list ---------------------------------------------------------------------

// One program-wide list of icons from the desktop's icon theme, addressed by index like the shell's
// system image list; the file list and the tree share it. Overlay 1 is the link emblem.
class TSystemImageList {
public:
    static TSystemImageList& Instance();
    int IndexOfIconName(const std::string& iconName);
    // Icon of a file by its name alone (no read of the file), or of a folder.
    int IndexForFile(const std::string& name, bool isFolder);
    QIcon Icon(int index, int overlay = 0);
    // A node icon: the normal picture, and the open one while the node is selected.
    QIcon NodeIcon(int normal, int open);
    int Count() const { return static_cast<int>(fIcons.size()); }
    QString IconName(int index) const;

private:
    TSystemImageList();
    std::vector<QIcon> fIcons;
    std::vector<QString> fNames;
    QHash<QString, int> fByName;
    QHash<QString, int> fBySuffix;
    QHash<qint64, QIcon> fComposed;
    int fFolderIndex = -1;
};

// ---- The file list -----------------------------------------------------------------------------

struct TListColumn {
    QString Caption;
    int Width = 150;
    int Tag = 0;
};

// A row as the control sees it: the real item of the plain mode, or the temporary one a row request
// fills in owner-data mode. Captions and sub-items are byte strings (file names).
struct TListItem {
    int Index = -1;
    std::string Caption;
    std::string Name; // as on disk: a link row's caption lacks the extension, spelt as it is here
    int ImageIndex = -1;
    int OverlayIndex = 0; // 1 for a link
    intptr_t Data = 0;    // non-zero for a folder
    std::vector<std::string> SubItems;
};

struct FileEntry {
    std::string Name;
    bool IsFolder = false;
    int IconIndex = -1;     // -1: not asked yet
    int64_t Size = -1;      // the directory stream reports none: -1 until it has been read
    std::string SizeText;   // empty: not formatted yet (always empty for folders)
    uint32_t ScanIndex = 0; // place in the folder scan; names equal in order keep it
};

// Counts of the expensive per-row reads, for tests and benchmarks.
struct TFileListCounters {
    int64_t SizeReads = 0;
    int64_t IconLookups = 0;
    int64_t Refreshes = 0;
};

// The folder watcher of one file list. It waits on the folder's change notification and on its wake
// semaphore and hands RefreshView to the user-interface thread, waiting until it has run. The wait for
// that hand-over also ends when the thread is told to terminate, so a list being destroyed never waits
// on a watcher that waits on it.
class DirScanThread : public QThread {
public:
    explicit DirScanThread(TFileListView* list); // created suspended
    ~DirScanThread() override;
    // Opens the change notification on the caller's thread, before the list scans the folder, so that
    // a change made between that scan and the watcher's next wait is not lost; the watcher takes the
    // open watch over when it is woken.
    void SetFolder(const std::string& folder);
    void Suspend();
    void Resume();
    // Tells the thread to end and wakes it wherever it waits.
    void RequestTerminate();
    bool IsSuspended() const;
    TWakeSemaphore WakeSemaphore;

protected:
    void run() override;

private:
    bool WaitRunnable(bool needFolder); // false when told to terminate
    bool CallRefresh();                 // false when told to terminate
    TFileListView* FileListView;
    std::string Folder;
    TDirWatch ChangeHandle;
    TDirWatch fNextHandle; // opened by SetFolder, not yet taken over
    bool fNextPending = false;
    std::vector<TDirWatch> fRetired; // given up before they were taken over; the watcher closes them
    mutable std::mutex fLock;
    std::condition_variable fCond;
    bool fSuspended = true;
    bool fTerminated = false;
    struct THandOver;
    std::shared_ptr<THandOver> fHandOver;
};

class TFileListView : public QTreeView {
    Q_OBJECT

public:
    explicit TFileListView(QWidget* parent = nullptr);
    ~TFileListView() override;

    using TFileAddEvent =
        std::function<void(TFileListView* sender, TListItem& item, const std::string& path, const TSearchRec& rec)>;
    TFileAddEvent OnFileAdd;

    void SetDirectory(const std::string& path);
    std::string GetDirectory() const { return Directory; }
    void SetMask(const std::string& mask);
    std::string GetMask() const { return Mask; }
    void SetSearchAttr(int attr);
    int GetSearchAttr() const { return SearchAttr; }
    void SetShowFolders(bool b) { SetAttrBits(faDirectory, b); }
    bool GetShowFolders() const { return HasAttrBits(faDirectory); }
    void SetShowROFiles(bool b) { SetAttrBits(faReadOnly, b); }
    bool GetShowROFiles() const { return HasAttrBits(faReadOnly); }
    void SetShowHiddenFiles(bool b) { SetAttrBits(faHidden, b); }
    bool GetShowHiddenFiles() const { return HasAttrBits(faHidden); }
    void SetShowSysFiles(bool b) { SetAttrBits(faSysFile, b); }
    bool GetShowSysFiles() const { return HasAttrBits(faSysFile); }
    void SetShowArchiveFiles(bool b) { SetAttrBits(faArchive, b); }
    bool GetShowArchiveFiles() const { return HasAttrBits(faArchive); }
    void SetShowAnyFiles(bool b) { SetAttrBits(faAnyFile, b); }
    bool GetShowAnyFiles() const { return HasAttrBits(faAnyFile); }
    void SetColumnFileSize(bool b);
    bool GetColumnFileSize() const { return ShowColumnFileSize; }
    void SetVirtual(bool b);
    bool GetVirtual() const { return Virtual; }
    void SetDoNotRefresh(bool b);
    bool GetDoNotRefresh() const { return DoNotRefresh; }
    // Label editing (rename through Edited); the list is read-only unless told otherwise.
    void SetReadOnly(bool b);
    bool GetReadOnly() const { return ReadOnly; }
    void SetMultiSelect(bool b);

    void RefreshView();
    std::string GetSelectedFile() const;
    const std::vector<std::string>& GetSelectedFiles();

    // A linked filter box: its mask is its "Mask" property when it has one, else the current entry's
    // user data; a box without entries means "*.*".
    void SetFilterCombo(QComboBox* box);
    QComboBox* GetFilterCombo() const { return FilterComboBox; }
    void ApplyComboMask();
    static std::string ComboMask(QComboBox* box);

    static std::string CalculateSize(uint64_t size);
    static int64_t CalculateFileSize(const std::string& path);
    int GetIcoIndex(const std::string& path, bool large);

    // Columns of the report view.
    int AddColumn(const QString& caption, int width, int tag);
    void DeleteColumn(int index);
    int ColumnCount() const { return static_cast<int>(Columns.size()); }
    const TListColumn& Column(int index) const { return Columns.at(static_cast<size_t>(index)); }

    // Rows: the count, the selected row (-1 for none), selecting one.
    int RowCount() const;
    int SelectedIndex() const;
    int SelCount() const;
    void SelectRow(int index, bool scrollIntoView = true);
    // The row as the control shows it (owner-data rows are produced on request).
    TListItem ItemAt(int index);
    // Owner-data: the entries; plain: the items.
    const std::vector<FileEntry>& Entries() const { return EntryList; }
    const std::vector<TListItem>& Items() const { return PlainItems; }

    // Header click on a column: sort by it.
    void ColClick(int column);
    void GetSizesOfAllFiles();
    void Sort();

    // The program-wide sort state.
    static int SortColumn;
    static int SortDirection;
    static bool SortBySize;
    static TFileListCounters Counters;

    DirScanThread* Watcher() const { return fWatcher; }

signals:
    // Every selection change of a row, selecting and deselecting alike.
    void SelectItem(int index, bool selected);

protected:
    virtual void Edited(TListItem& item, std::string& newText);
    virtual void Data(TListItem& item);
    virtual void FileAdd(TListItem& item, const TSearchRec& rec);
    void SetImageList();
    void AddSizeString(TListItem& item, bool isFolder, int64_t size);
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    friend class TFileListModel;
    friend class TFileListDelegate;
    void SetAttrBits(int bits, bool on);
    bool HasAttrBits(int bits) const { return (SearchAttr & bits) == bits; }
    int FindSizeColumn() const;
    void Reselect(const std::string& name, int index, bool exactCaption);
    void OnSelectionChanged(const class QItemSelection& selected, const class QItemSelection& deselected);
    bool RenameRow(int row, std::string& newText);
    int64_t SearchSize(const FileEntry& e) const;
    void SortByName(int direction);
    bool SortAfterRescan(const std::vector<FileEntry>& previous);
    void Reorder(const std::vector<uint32_t>& order);
    void ApplyHeaderIndicator();

    std::string Mask;
    std::string Directory;
    int SearchAttr = 0;
    bool Virtual = false;
    bool ShowColumnFileSize = false;
    bool ReadOnly = true;
    int SizeColumn = -1;
    bool DoNotRefresh = false;
    bool EditPending = false;
    bool Destroying = false;
    bool Initialized = false;
    bool fInRebuild = false;
    int fNameSortDir = 0;          // the direction EntryList is in name order by; 0 = not
    std::string fScannedDirectory; // the folder EntryList was scanned from
    std::vector<FileEntry> EntryList;
    std::vector<TListItem> PlainItems;
    std::vector<std::string> SelectedFiles;
    std::vector<int> ColumnDirections;
    std::vector<TListColumn> Columns;
    QPointer<QComboBox> FilterComboBox;
    QMetaObject::Connection fComboConnection;
    TFileListModel* fModel = nullptr;
    DirScanThread* fWatcher = nullptr;
};

// ---- The folder tree ---------------------------------------------------------------------------

class TDirectoryTreeView;

struct NodeInfo {
    TItemIDList AbsoluteID;
    TItemIDList RelativeID;
    int NormalIcon = -1;
    int OpenIcon = -1;
    class TTreeNode* Node = nullptr;
    TShellFolderRef ShellFolder;
    TShellFolderRef ParentFolder;
    std::string DisplayName;
    std::string Path;
    std::string SortKey; // the parent folder's comparison key of RelativeID
};

// Owns every node record (and with it the identifier lists and folder references) until the node is
// deleted or the tree goes.
class TNodeInfoPool {
public:
    NodeInfo* New();
    void Release(NodeInfo* info);
    void Clear() { fRecords.clear(); }
    size_t Count() const { return fRecords.size(); }

private:
    std::unordered_map<NodeInfo*, std::unique_ptr<NodeInfo>> fRecords;
};

class TTreeNode : public QTreeWidgetItem {
public:
    TTreeNode(TDirectoryTreeView* tree, NodeInfo* info);
    ~TTreeNode() override;
    NodeInfo* Info() const { return fInfo; }
    TTreeNode* ParentNode() const { return static_cast<TTreeNode*>(parent()); }
    TTreeNode* ChildNode(int i) const { return static_cast<TTreeNode*>(child(i)); }
    bool HasButton() const { return childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator; }

private:
    friend class TDirectoryTreeView;
    TDirectoryTreeView* fTree;
    NodeInfo* fInfo;
};

class TDirectoryTreeView : public QTreeWidget {
    Q_OBJECT

public:
    explicit TDirectoryTreeView(QWidget* parent = nullptr);
    ~TDirectoryTreeView() override;

    void SetFileListView(TFileListView* list);
    TFileListView* GetFileListView() const { return FileList; }
    std::string GetSelectedDir() const;
    std::string GetSelectedPath() const { return SelectedPath; }
    // The folder the tree selects when it is first placed; empty: the drive of the current folder.
    static std::string StartFolder;
    void SetSelectedDir(const std::string& path);
    void SetRootDrivers();
    int AddFoldersToNode(TTreeNode* node, const TShellFolderRef& folder);
    bool NeedRefresh(TTreeNode* node);
    TTreeNode* FindChildNode(TTreeNode* node, const TItemIDList& item);
    bool HasSubfolders(const TShellFolderRef& folder, const TItemIDList& item) const;
    TShellFolderRef GetInterface(TTreeNode* node) const;
    std::string GetDisplayName(const TShellFolderRef& folder, const TItemIDList& item, bool forParsing) const;
    bool ChangeNodeInfo(TTreeNode* node, const std::string& newName);
    void SetNodeImages(TTreeNode* node);
    void SetNodeImages(TTreeNode* node, const NodeInfo* info);
    void SetNodeImages(TTreeNode* node, bool hasChildren);
    void SetNodeImages(TTreeNode* node, int image, int selectedImage, bool hasChildren);
    void SetDoNotUpdateFileList(bool b) { DoNotUpdateFileList = b; }
    bool GetDoNotUpdateFileList() const { return DoNotUpdateFileList; }
    void SetReadOnly(bool b);
    bool GetReadOnly() const { return ReadOnly; }
    void SetColor(const QColor& color);
    QColor GetColor() const;

    TTreeNode* RootNode() const { return fRootNode; }
    TTreeNode* Selected() const { return static_cast<TTreeNode*>(currentItem()); }
    const TNodeInfoPool& Pool() const { return NodeInfoPool; }

    // Run on expansion and on selection change; public so that a caller can drive them directly.
    virtual bool CanExpand(TTreeNode* node);
    virtual void Change(TTreeNode* node);
    virtual void Edited(TTreeNode* node, std::string& newText);

signals:
    // The selection changed; fired before the tree hands the new folder to its file list.
    void OnChange(TTreeNode* node);

protected:
    virtual void Delete(TTreeNode* node);
    void changeEvent(QEvent* event) override;

private:
    friend class TTreeNode;
    friend class TTreeDelegate;
    struct TFoundItem {
        TItemIDList Id;
        std::string Key;
    };
    void Initialize();
    void SortChildren(TTreeNode* node);
    void OnCurrentChanged(QTreeWidgetItem* current);
    void OnExpanded(QTreeWidgetItem* item);
    TTreeNode* CreateChild(TTreeNode* node, const TShellFolderRef& folder, const TItemIDList& parentID,
                           const TFoundItem& found, int index);

    std::string SelectedPath;
    bool DoNotUpdateFileList = false;
    bool Initialized = false;
    bool ColorChanged = false;
    bool ResortPending = false;
    bool ReadOnly = true;
    TShellFolderRef DesktopFolder;
    TTreeNode* fRootNode = nullptr;
    TNodeInfoPool NodeInfoPool;
    std::vector<TFoundItem> FoundItems;
    QPointer<TFileListView> FileList;
    TNaturalKeyBuilder fKeys;
    int fUpdating = 0;
    bool fChangePending = false;
};

} // namespace corvane
