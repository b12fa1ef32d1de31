/*
 * Keeps a lazily filled tree of folders on top of shell folder objects: a node's sub-folders are
 * listed when it is expanded or becomes current. Each node points to a record in NodeInfoPool
 * holding its IDs, path, icons and sort key, and gives it back on destruction. Siblings must stay
 * ordered by SortKey, because lookups bisect them and refreshes insert by position. While
 * fUpdating is above zero, expansions are ignored and a move of the current item is only noted in
 * fChangePending. The root must exist before a path can be selected; the selection then drives
 * SelectedPath and the attached file list.
 */
#include <QEvent>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QStyledItemDelegate>

#include <algorithm>

#include "browse/kfiledir.h"
#include "browse/sizecachedelegate.h"
#include "image/iestrings.h"

namespace corvane {

namespace {

// Names are kept as the file system's raw bytes and decoded only for display, so paths built from
// a record do not depend on how the text is shown.
QString Shown(const std::string& bytes) { return QFile::decodeName(QByteArray::fromStdString(bytes)); }

} // namespace

// ---- Node records ------------------------------------------------------------------------------

NodeInfo* TNodeInfoPool::New() {
    // The pool owns the record and finds it by its own address. Moving the unique_ptr into the
    // container does not move the record, so the returned pointer holds until Release or Clear.
    auto record = std::make_unique<NodeInfo>();
    NodeInfo* p = record.get();
    fRecords.emplace(p, std::move(record));
    return p;
}

// Destroys the record, so no node may still point to it; Delete sets the node's pointer to null
// right after this call.
void TNodeInfoPool::Release(NodeInfo* info) { fRecords.erase(info); }

TTreeNode::TTreeNode(TDirectoryTreeView* tree, NodeInfo* info) : fTree(tree), fInfo(info) {
    if (info) info->Node = this;
}

// Runs for a node however it is removed, be it a refresh, a rename or a clear of the tree. The
// base destructor then deletes the children, whose own destructors return their records in the
// same way.
TTreeNode::~TTreeNode() {
    if (fTree) fTree->Delete(this);
}

// The label edit: the new text goes through Edited, which renames the folder or keeps the old name.
class TTreeDelegate : public TSizeCacheDelegate<> {
public:
    explicit TTreeDelegate(TDirectoryTreeView* tree) : TSizeCacheDelegate(tree), fTree(tree) {}
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (!line) return;
        auto* node = static_cast<TTreeNode*>(fTree->itemFromIndex(index));
        if (!node) return;
        // In and out: Edited leaves the typed name here when the rename worked and puts the old
        // caption back when it did not. The model is therefore written only afterwards, with
        // whatever the text has become.
        std::string text = QFile::encodeName(line->text()).toStdString();
        fTree->Edited(node, text);
        model->setData(index, Shown(text), Qt::EditRole);
    }

private:
    TDirectoryTreeView* fTree;
};

// Node changes of a refresh move the current item now and then; its change is handled once the
// refresh is over, not in the middle of it.
class TUpdateGuard {
public:
    // Guards nest through the shared counter: only the outermost one switches painting off and on
    // again. The handlers for expansion and current item test the same counter, so a guard also
    // holds back their work.
    TUpdateGuard(int& counter, QWidget* view) : fCounter(counter), fView(view) {
        if (fCounter++ == 0) fView->setUpdatesEnabled(false);
    }
    ~TUpdateGuard() {
        if (--fCounter == 0) fView->setUpdatesEnabled(true);
    }

private:
    int& fCounter;
    QWidget* fView;
};

// ---- Set-up and teardown -----------------------------------------------------------------------

TDirectoryTreeView::TDirectoryTreeView(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setColumnCount(1);
    setIndentation(19);
    setItemDelegate(new TTreeDelegate(this));
    // Editing stays off until Initialize applies the ReadOnly setting.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setExpandsOnDoubleClick(true);
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { OnCurrentChanged(current); });
    connect(this, &QTreeWidget::itemExpanded, this, &TDirectoryTreeView::OnExpanded);
    // A tree made without a parent is set up later, by changeEvent, when it first gets one.
    if (parent) Initialize();
}

TDirectoryTreeView::~TDirectoryTreeView() {
    // Nodes give their records back while the pool still exists. Emptying the tree moves the
    // current item, and no listener may hear of it from a tree that is going down.
    blockSignals(true);
    // Cleared before the nodes go, so that the member never points at a deleted root.
    fRootNode = nullptr;
    clear();
    NodeInfoPool.Clear();
}

void TDirectoryTreeView::changeEvent(QEvent* event) {
    QTreeWidget::changeEvent(event);
    // The Initialized test limits this to the first parent: moving the widget to another one later
    // must not rebuild the tree and lose its selection.
    if (event->type() == QEvent::ParentChange && parentWidget() && !Initialized) Initialize();
}

// Shared by all trees and read in Initialize, so setting it does not move a tree that is already
// set up.
std::string TDirectoryTreeView::StartFolder;

// The first parenting: the root, and the start folder (or the drive of the current folder) selected.
void TDirectoryTreeView::Initialize() {
    Initialized = true;
    DoNotUpdateFileList = false;
    SetReadOnly(ReadOnly);
    SetRootDrivers();
    if (!StartFolder.empty()) SetSelectedDir(StartFolder);
    // Reached without a selection when StartFolder is empty, does not exist or cannot be parsed.
    if (!Selected()) SetSelectedDir(CurrentDriveRoot());
}

void TDirectoryTreeView::SetReadOnly(bool b) {
    ReadOnly = b;
    setEditTriggers(b ? QAbstractItemView::NoEditTriggers
                      : QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
}

void TDirectoryTreeView::SetColor(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::Base, color);
    setPalette(p);
    // Only noted here; the next Change that lists its node successfully handles it and resets the
    // flag.
    ColorChanged = true;
}

QColor TDirectoryTreeView::GetColor() const { return palette().color(QPalette::Base); }

// Called from the node's destructor. It must not touch the node's children or its place in the
// tree, only the record and the root pointer.
void TDirectoryTreeView::Delete(TTreeNode* node) {
    if (node == fRootNode) fRootNode = nullptr;
    if (node->fInfo) NodeInfoPool.Release(node->fInfo);
    node->fInfo = nullptr;
}

// A newly attached list is brought to the selected folder at once, without waiting for the next
// selection change; null detaches the list.
void TDirectoryTreeView::SetFileListView(TFileListView* list) {
    FileList = list;
    if (list) list->SetDirectory(SelectedPath);
}

// ---- Root --------------------------------------------------------------------------------------

void TDirectoryTreeView::SetRootDrivers() {
    TUpdateGuard guard(fUpdating, this);
    clear();
    fRootNode = nullptr;
    DesktopFolder = SHGetDesktopFolder();
    // Left empty: the root has no ID relative to a parent. SetNodeImages recognises the root by
    // this and gives it an expand indicator without asking the shell.
    TItemIDList desktopID;
    TSystemImageList& images = TSystemImageList::Instance();
    int icon = images.IndexOfIconName(DesktopFolder->GetIconName(desktopID, false));

    NodeInfo* info = NodeInfoPool.New();
    info->AbsoluteID = desktopID;
    info->RelativeID = desktopID;
    info->ShellFolder = DesktopFolder;
    info->ParentFolder = DesktopFolder;
    info->DisplayName = DesktopFolder->GetDisplayNameOf(desktopID, false);
    info->NormalIcon = info->OpenIcon = icon;
    // The Desktop's path is the folder whose content it shows.
    info->Path = DesktopFolder->GetDisplayNameOf(desktopID, true);
    auto* root = new TTreeNode(this, info);
    root->setText(0, Shown(info->DisplayName));
    addTopLevelItem(root);
    fRootNode = root;
    SetNodeImages(root, icon, icon, true);
    // Clearing the old tree may have moved the current item and noted a change for a node that no
    // longer exists, so the note is dropped.
    fChangePending = false;
}

// ---- Child refresh -----------------------------------------------------------------------------

TShellFolderRef TDirectoryTreeView::GetInterface(TTreeNode* node) const {
    return node && node->fInfo ? node->fInfo->ShellFolder : nullptr;
}

bool TDirectoryTreeView::HasSubfolders(const TShellFolderRef& folder, const TItemIDList& item) const {
    // Masked again on return, so that other attribute bits in the answer do not count as having
    // sub-folders.
    return folder && (folder->GetAttributesOf(item, SFGAO_HASSUBFOLDER) & SFGAO_HASSUBFOLDER) != 0;
}

std::string TDirectoryTreeView::GetDisplayName(const TShellFolderRef& folder, const TItemIDList& item,
                                               bool forParsing) const {
    return folder ? folder->GetDisplayNameOf(item, forParsing) : std::string();
}

// Makes the record and the node for one found folder and inserts it at the given index, which must
// be its place in key order. A null node means the top level. The folder is the parent's: the
// found ID is relative to it, and so are the names, icons and attributes asked of it.
TTreeNode* TDirectoryTreeView::CreateChild(TTreeNode* node, const TShellFolderRef& folder, const TItemIDList& parentID,
                                           const TFoundItem& found, int index) {
    TSystemImageList& images = TSystemImageList::Instance();
    NodeInfo* info = NodeInfoPool.New();
    info->AbsoluteID = parentID.Join(found.Id);
    info->NormalIcon = images.IndexOfIconName(folder->GetIconName(found.Id, false));
    info->OpenIcon = images.IndexOfIconName(folder->GetIconName(found.Id, true));
    info->ShellFolder = folder->BindToObject(found.Id);
    info->ParentFolder = folder;
    info->RelativeID = found.Id;
    info->DisplayName = folder->GetDisplayNameOf(found.Id, false);
    info->Path = folder->GetDisplayNameOf(found.Id, true);
    // The key computed for the listing is reused, so the node compares equal to the same folder in
    // a later listing.
    info->SortKey = found.Key;
    auto* child = new TTreeNode(this, info);
    child->setText(0, Shown(info->DisplayName));
    if (node)
        node->insertChild(index, child);
    else
        insertTopLevelItem(index, child);
    SetNodeImages(child, info);
    return child;
}

// Brings the children of a node in line with the folder's present content. The result is 0 when
// the folder has no sub-folders, 1 when it has some, and 2 when there is no folder object or it
// cannot be listed; callers treat 2 as unknown, not as empty.
int TDirectoryTreeView::AddFoldersToNode(TTreeNode* node, const TShellFolderRef& folder) {
    TItemIDList parentID;
    if (node && node->fInfo) {
        parentID = node->fInfo->AbsoluteID;
        SetNodeImages(node);
    }
    if (!folder) return 2;
    std::vector<TItemIDList> ids;
    TEnumResult er = folder->EnumObjects(SHCONTF_FOLDERS | SHCONTF_INCLUDEHIDDEN, ids);
    if (er == erFailed) return 2;
    if (er == erNoItems) return 0;

    FoundItems.clear();
    FoundItems.reserve(ids.size());
    for (auto& id : ids) FoundItems.push_back({std::move(id), {}});
    for (auto& f : FoundItems) f.Key = folder->CompareKey(f.Id, fKeys);
    int oldCount = node ? node->childCount() : topLevelItemCount();
    // Taken now because FoundItems is a member: the postponed Change further down can list another
    // folder and refill it before this call returns.
    int result = FoundItems.empty() ? 0 : 1;
    std::sort(FoundItems.begin(), FoundItems.end(),
              [](const TFoundItem& a, const TFoundItem& b) { return a.Key < b.Key; });

    {
        TUpdateGuard guard(fUpdating, this);
        if (NeedRefresh(node)) {
            // Runs parallel to FoundItems: the existing node for each found folder, or null where
            // one must be made. With children A, B, C and found folders A, C, D it becomes A, C,
            // null; B is then deleted and D is inserted at index 2.
            std::vector<TTreeNode*> kept(FoundItems.size(), nullptr);
            bool created = false;
            if (oldCount > 0)
                for (size_t i = 0; i < FoundItems.size(); ++i) kept[i] = FindChildNode(node, FoundItems[i].Id);
            for (TTreeNode* k : kept) created |= (k == nullptr);
            if (oldCount > 0 && (created || static_cast<int>(FoundItems.size()) != oldCount)) {
                // Vanished folders go; the others stay with their loaded and expanded sub-trees.
                std::vector<TTreeNode*> gone;
                // Collected first and deleted afterwards, because each deletion shifts the indexes
                // of the children behind it.
                int count = node ? node->childCount() : topLevelItemCount();
                for (int i = 0; i < count; ++i) {
                    auto* c = static_cast<TTreeNode*>(node ? node->child(i) : topLevelItem(i));
                    if (std::find(kept.begin(), kept.end(), c) == kept.end()) gone.push_back(c);
                }
                for (TTreeNode* c : gone) delete c;
                ResortPending = false;
            }
            // The kept children are in the shell's order already: each new folder goes to its place.
            for (size_t i = 0; i < FoundItems.size(); ++i)
                if (!kept[i]) CreateChild(node, folder, parentID, FoundItems[i], static_cast<int>(i));
        }
        if (ResortPending) {
            SortChildren(node);
            ResortPending = false;
        }
    }
    // Only the outermost update catches up on a current item that moved, for instance because its
    // folder vanished. Inside a caller's guard the note stays set for that caller to handle or
    // drop.
    if (fUpdating == 0 && fChangePending) {
        fChangePending = false;
        Change(Selected());
    }
    return result;
}

// Compares by keys alone and changes nothing. Found keys A, C, D against children A, B, C sort to
// A A B C C D; the pairs cancel and B and D are left, so a refresh is needed. It relies on keys
// being distinct among siblings, since two equal ones on the same side would cancel too.
bool TDirectoryTreeView::NeedRefresh(TTreeNode* node) {
    if (!node || FoundItems.empty()) return true;
    // Found items and current children, merged in the shell's order: an item present on both sides
    // cancels out; anything left over means the children are out of date.
    std::vector<const std::string*> merged;
    merged.reserve(FoundItems.size() + static_cast<size_t>(node->childCount()));
    for (const auto& f : FoundItems) merged.push_back(&f.Key);
    for (int i = 0; i < node->childCount(); ++i) {
        NodeInfo* info = node->ChildNode(i)->fInfo;
        if (info) merged.push_back(&info->SortKey);
    }
    std::sort(merged.begin(), merged.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    std::vector<const std::string*> left;
    for (const std::string* k : merged) {
        if (!left.empty() && *left.back() == *k)
            left.pop_back();
        else
            left.push_back(k);
    }
    return !left.empty();
}

// Bisects the children by SortKey, so it is right only while they are in key order. Among keys a,
// c, e, g a search for e looks at c first, moves lo to 2 and finds e there. It returns null for a
// null node, so top-level items are not searched.
TTreeNode* TDirectoryTreeView::FindChildNode(TTreeNode* node, const TItemIDList& item) {
    if (!node || node->childCount() == 0) return nullptr;
    NodeInfo* first = node->ChildNode(0)->fInfo;
    // The key must come from the folder that made the children's keys, which is the ParentFolder
    // in their records.
    TShellFolderRef folder = first ? first->ParentFolder : GetInterface(node);
    if (!folder) return nullptr;
    std::string key = folder->CompareKey(item, fKeys);
    int lo = 0, hi = node->childCount() - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        NodeInfo* info = node->ChildNode(mid)->fInfo;
        if (!info) return nullptr;
        int c = info->SortKey.compare(key);
        if (c == 0) return node->ChildNode(mid);
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

// Reorders the children of one node, or the top level for null, by SortKey while keeping
// expansion, current item and any noted selection change as they were.
void TDirectoryTreeView::SortChildren(TTreeNode* node) {
    QTreeWidgetItem* parent = node ? static_cast<QTreeWidgetItem*>(node) : invisibleRootItem();
    // Taking children out forgets their expansion: note it and restore it.
    std::vector<QTreeWidgetItem*> expanded;
    // An explicit stack visits every level below, because expansion is lost in the whole sub-tree
    // and not just in the direct children.
    std::vector<QTreeWidgetItem*> stack;
    for (int i = 0; i < parent->childCount(); ++i) stack.push_back(parent->child(i));
    while (!stack.empty()) {
        QTreeWidgetItem* it = stack.back();
        stack.pop_back();
        if (it->isExpanded()) expanded.push_back(it);
        for (int i = 0; i < it->childCount(); ++i) stack.push_back(it->child(i));
    }
    // Taking them out moves the current item away as well; it comes back with them, still selected,
    // and the move is no selection change.
    QTreeWidgetItem* current = currentItem();
    // Putting the current item back runs OnCurrentChanged, which sets fChangePending under the
    // guard. The earlier value is restored at the end, so a real change noted before the sort
    // still counts.
    const bool pending = fChangePending;
    {
        TUpdateGuard guard(fUpdating, this);
        QList<QTreeWidgetItem*> children = parent->takeChildren();
        std::stable_sort(children.begin(), children.end(), [](QTreeWidgetItem* a, QTreeWidgetItem* b) {
            NodeInfo* x = static_cast<TTreeNode*>(a)->fInfo;
            NodeInfo* y = static_cast<TTreeNode*>(b)->fInfo;
            return x && y && x->SortKey < y->SortKey;
        });
        parent->addChildren(children);
        // Possible only now: an item must be in the tree widget again before its expansion can be
        // set.
        for (QTreeWidgetItem* it : expanded) it->setExpanded(true);
        if (current && currentItem() != current) setCurrentItem(current);
    }
    fChangePending = pending;
}

// ---- Expansion and selection -------------------------------------------------------------------

void TDirectoryTreeView::OnExpanded(QTreeWidgetItem* item) {
    // Expansions made by the code itself, as in SetSelectedDir or SortChildren, arrive here under
    // a guard and must not list the folder again.
    if (fUpdating > 0) return;
    auto* node = static_cast<TTreeNode*>(item);
    if (!CanExpand(node)) {
        TUpdateGuard guard(fUpdating, this);
        node->setExpanded(false);
    }
}

// Lists the folder to find out, so the answer also fills in the children. Only a folder known to
// have no sub-folders is refused; an unreadable one (result 2) keeps its indicator and stays
// expandable.
bool TDirectoryTreeView::CanExpand(TTreeNode* node) {
    if (!node) return true;
    int r = AddFoldersToNode(node, GetInterface(node));
    SetNodeImages(node, r != 0);
    return r != 0;
}

void TDirectoryTreeView::OnCurrentChanged(QTreeWidgetItem* current) {
    if (fUpdating > 0) {
        fChangePending = true;
        return;
    }
    Change(static_cast<TTreeNode*>(current));
}

void TDirectoryTreeView::Change(TTreeNode* node) {
    emit OnChange(node);
    if (!node || !node->fInfo) return;
    // Set before the DoNotUpdateFileList test, so GetSelectedDir follows the selection even while
    // the file list is left alone.
    SelectedPath = node->fInfo->Path;
    if (DoNotUpdateFileList) return;
    int r = AddFoldersToNode(node, GetInterface(node));
    if (r == 2) {
        // Unreadable (a drive without a medium, a folder without permission): the parent's folder is
        // listed instead, while the highlight stays on the node.
        if (TTreeNode* parent = node->ParentNode()) Change(parent);
        return;
    }
    SetNodeImages(node, r != 0);
    if (ColorChanged) {
        // The image list is shared and drawn transparently; re-applying the icons repaints every node.
        std::vector<QTreeWidgetItem*> stack;
        for (int i = 0; i < topLevelItemCount(); ++i) stack.push_back(topLevelItem(i));
        while (!stack.empty()) {
            auto* n = static_cast<TTreeNode*>(stack.back());
            stack.pop_back();
            // HasButton passes on the indicator the node already shows, so no folder is asked
            // again about its sub-folders.
            if (n->fInfo) SetNodeImages(n, n->HasButton());
            for (int i = 0; i < n->childCount(); ++i) stack.push_back(n->child(i));
        }
        ColorChanged = false;
    }
    // Compares SelectedPath and not the node's own path, because the listing above may have run a
    // postponed Change for another node. A list that already shows the folder is not loaded again.
    if (FileList && FileList->GetDirectory() != SelectedPath) FileList->SetDirectory(SelectedPath);
}

// The result ends in exactly one added slash when there was none: "/home/u" gives "/home/u/",
// while "/" stays as it is. It is empty when the selected folder no longer exists.
std::string TDirectoryTreeView::GetSelectedDir() const {
    if (!DirectoryExists(SelectedPath)) return {};
    return SelectedPath.back() == '/' ? SelectedPath : SelectedPath + "/";
}

// Walks from the root one ID at a time and lists a folder only when the next child is not there
// yet. If a level cannot be found, the deepest folder reached is selected instead. Nothing happens
// for a missing directory or before the root is made.
void TDirectoryTreeView::SetSelectedDir(const std::string& path) {
    if (!DirectoryExists(path) || !DesktopFolder || !fRootNode) return;
    TItemIDList list;
    if (!DesktopFolder->ParseDisplayName(path, list)) return;
    TTreeNode* current = fRootNode;
    {
        TUpdateGuard guard(fUpdating, this);
        for (const TItemIDList& item : list.Split()) {
            TTreeNode* child = FindChildNode(current, item);
            if (!child) {
                AddFoldersToNode(current, GetInterface(current));
                child = FindChildNode(current, item);
            }
            if (!child) break;
            current = child;
        }
        // Open the way down without each ancestor refreshing again on its expansion.
        for (TTreeNode* p = current->ParentNode(); p; p = p->ParentNode()) p->setExpanded(true);
    }
    // Whatever the walk noted is replaced by the selection made next, which must come after the
    // guard has ended or it would only be noted again.
    fChangePending = false;
    // Qt reports no change when the item is already current, so Change is called directly in that
    // case to refresh its children and the file list.
    if (currentItem() == current)
        Change(current);
    else
        setCurrentItem(current);
    setFocus();
    scrollToItem(current);
}

// ---- Node images -------------------------------------------------------------------------------

void TDirectoryTreeView::SetNodeImages(TTreeNode* node, int image, int selectedImage, bool hasChildren) {
    if (!node) return;
    TUpdateGuard guard(fUpdating, this);
    // Each change of an item measures the whole column again: what is already so is left alone.
    const QIcon icon = TSystemImageList::Instance().NodeIcon(image, selectedImage);
    if (node->icon(0).cacheKey() != icon.cacheKey()) node->setIcon(0, icon);
    const auto policy = hasChildren ? QTreeWidgetItem::ShowIndicator : QTreeWidgetItem::DontShowIndicator;
    if (node->childIndicatorPolicy() != policy) node->setChildIndicatorPolicy(policy);
}

void TDirectoryTreeView::SetNodeImages(TTreeNode* node, const NodeInfo* info) {
    if (!node || !info) return;
    // The attributes belong to the item as seen from its parent, hence ParentFolder and the
    // relative ID, not the node's own ShellFolder.
    bool has = info->RelativeID.IsEmpty() ? true : HasSubfolders(info->ParentFolder, info->RelativeID);
    SetNodeImages(node, info->NormalIcon, info->OpenIcon, has);
}

void TDirectoryTreeView::SetNodeImages(TTreeNode* node) {
    if (node) SetNodeImages(node, node->fInfo);
}

// For callers that have just listed the folder: the known answer replaces the shell's attribute,
// and the icons stay the same.
void TDirectoryTreeView::SetNodeImages(TTreeNode* node, bool hasChildren) {
    if (node && node->fInfo) SetNodeImages(node, node->fInfo->NormalIcon, node->fInfo->OpenIcon, hasChildren);
}

// ---- Renaming ----------------------------------------------------------------------------------

void TDirectoryTreeView::Edited(TTreeNode* node, std::string& newText) {
    std::string oldCaption = node && node->fInfo ? node->fInfo->DisplayName : std::string();
    // Empty when the node has no record or its directory is gone; newPath then stays empty as well
    // and the old caption is kept.
    std::string oldPath = node && node->fInfo && DirectoryExists(node->fInfo->Path) ? node->fInfo->Path : "";
    while (oldPath.size() > 1 && oldPath.back() == '/') oldPath.pop_back();
    std::string newPath;
    // The new name replaces the last part of the path: "/home/u/pics" with "img" has its last
    // slash at 7 and becomes "/home/u/img". An empty name or one with a slash is refused, so an
    // edit cannot move the folder elsewhere.
    size_t slash = oldPath.rfind('/');
    if (!oldPath.empty() && oldPath != "/" && slash != std::string::npos && !newText.empty() &&
        newText.find('/') == std::string::npos)
        newPath = oldPath.substr(0, slash + 1) + newText;
    if (!newPath.empty() && ShellRename(oldPath, newPath) && ChangeNodeInfo(node, newText)) {
        // The new name belongs elsewhere among its siblings, and finding a child bisects them: put it in
        // its place now rather than at whichever node happens to be refreshed next.
        SortChildren(node->ParentNode());
        ResortPending = true;
        return;
    }
    newText = oldCaption;
}

// Rebuilds the record of a folder already renamed on disk. The old ID no longer names it, so the
// parent is listed again to find the new one; false means that it was not found or that the node
// has no usable parent.
bool TDirectoryTreeView::ChangeNodeInfo(TTreeNode* node, const std::string& newName) {
    if (!node || !node->fInfo) return false;
    TTreeNode* parent = node->ParentNode();
    NodeInfo* parentInfo = parent ? parent->fInfo : nullptr;
    if (!parentInfo || !parentInfo->ShellFolder) return false;
    TShellFolderRef folder = parentInfo->ShellFolder;
    std::vector<TItemIDList> ids;
    if (folder->EnumObjects(SHCONTF_FOLDERS | SHCONTF_INCLUDEHIDDEN, ids) != erOk) return false;
    // The exact name first: two folders may differ only in case here.
    const TItemIDList* match = nullptr;
    for (const auto& id : ids)
        if (folder->GetDisplayNameOf(id, false) == newName) match = &id;
    for (const auto& id : ids)
        if (!match && IESameTextIgnoringCase(folder->GetDisplayNameOf(id, false), newName)) match = &id;
    if (!match) return false;
    NodeInfo* info = node->fInfo;
    info->AbsoluteID = parentInfo->AbsoluteID.Join(*match);
    info->RelativeID = *match;
    info->ShellFolder = folder->BindToObject(*match);
    info->ParentFolder = folder;
    info->DisplayName = folder->GetDisplayNameOf(*match, false);
    info->Path = folder->GetDisplayNameOf(*match, true);
    info->SortKey = folder->CompareKey(*match, fKeys);
    {
        TUpdateGuard guard(fUpdating, this);
        node->setText(0, Shown(info->DisplayName));
        // The children's absolute IDs and paths still contain the old name. They are deleted,
        // which returns their records, and Change lists the folder afresh under its new path.
        qDeleteAll(node->takeChildren());
    }
    // Dropped because Change runs for this node directly, updating SelectedPath and the file list
    // to the new path; a note left set would make the listing inside it run a second Change.
    fChangePending = false;
    Change(node);
    return true;
}

} // namespace corvane
