#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include "browse/kfiledir.h"

using namespace corvane;

namespace {

void Touch(const std::string& path) { std::ofstream(path, std::ios::binary) << "x"; }

std::vector<std::string> V(std::initializer_list<const char*> l) { return {l.begin(), l.end()}; }

std::vector<std::string> Children(TTreeNode* node) {
    std::vector<std::string> names;
    for (int i = 0; node && i < node->childCount(); ++i) names.push_back(node->ChildNode(i)->Info()->DisplayName);
    return names;
}

TTreeNode* Child(TTreeNode* node, const std::string& name) {
    for (int i = 0; node && i < node->childCount(); ++i)
        if (node->ChildNode(i)->Info()->DisplayName == name) return node->ChildNode(i);
    return nullptr;
}

int CountNodes(QTreeWidgetItem* item) {
    int n = 1;
    for (int i = 0; i < item->childCount(); ++i) n += CountNodes(item->child(i));
    return n;
}

} // namespace

class TestFolderTree : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> fTmp;
    std::string fBase; // the folder the tests work in, no trailing separator
    std::unique_ptr<QWidget> fHost;
    TDirectoryTreeView* fTree = nullptr;
    TFileListView* fList = nullptr;
    std::string fHome;
    QByteArray fOldHome;

    std::string P(const std::string& name) const { return fBase + "/" + name; }
    void Mkdir(const std::string& name) { QVERIFY2(mkdir(P(name).c_str(), 0755) == 0, name.c_str()); }

    // Selects the folder through the tree and answers its node (none when the walk fell short).
    TTreeNode* Select(const std::string& path) {
        fTree->SetSelectedDir(path);
        TTreeNode* node = fTree->Selected();
        return node && node->Info() && node->Info()->Path == path ? node : nullptr;
    }

private slots:
    void init() {
        fTmp = std::make_unique<QTemporaryDir>();
        QVERIFY(fTmp->isValid());
        const std::string top = fTmp->path().toStdString();
        fBase = top + "/work";
        QVERIFY(mkdir(fBase.c_str(), 0755) == 0);
        // The Desktop is the home folder: keep it away from the real one.
        fHome = top + "/home";
        QVERIFY(mkdir(fHome.c_str(), 0755) == 0);
        fOldHome = qgetenv("HOME");
        qputenv("HOME", QByteArray::fromStdString(fHome));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(fHome + "/.config"));
        fHost = std::make_unique<QWidget>();
        fTree = new TDirectoryTreeView(fHost.get()); // the first parenting builds the root
        fList = new TFileListView(fHost.get());
        fList->SetShowFolders(false);
        fTree->SetFileListView(fList);
    }
    void cleanup() {
        SetFolderAccessCheck(nullptr);
        fHost.reset();
        qputenv("HOME", fOldHome);
        qunsetenv("XDG_CONFIG_HOME");
        std::error_code ec;
        std::filesystem::remove_all(fTmp->path().toStdString(), ec); // by bytes, whatever the names
        fTmp.reset();
    }

    void startsAtTheCurrentDrive() {
        TTreeNode* root = fTree->RootNode();
        QVERIFY(root);
        QCOMPARE(root->Info()->DisplayName, std::string("Desktop"));
        QCOMPARE(Children(root).at(0), std::string("Computer"));
        QVERIFY(fTree->Selected());
        QCOMPARE(fList->GetDirectory(), CurrentDriveRoot());
    }

    // A tree going down tells no listener of the current item it loses.
    void destroyedTreeReportsNoChange() {
        QVERIFY(fTree->Selected());
        int changes = 0;
        QObject::connect(fTree, &TDirectoryTreeView::OnChange, [&changes](TTreeNode*) { ++changes; });
        fList = nullptr;
        delete fTree;
        fTree = nullptr;
        QCOMPARE(changes, 0);
    }

    void rootAndVirtualFolder() {
        Touch(fHome + "/on-desktop.jpg");
        TTreeNode* root = fTree->RootNode();
        fTree->setCurrentItem(root);
        QCOMPARE(fList->GetDirectory(), fHome + "/");
        QCOMPARE(fList->RowCount(), 1);
        // The computer folder has no file-system path: nothing to list.
        fTree->setCurrentItem(Child(root, "Computer"));
        QCOMPARE(fTree->GetSelectedDir(), std::string());
        QCOMPARE(fList->GetDirectory(), std::string());
        QCOMPARE(fList->RowCount(), 0);
    }

    void setSelectedDir() {
        Mkdir("Photos");
        Mkdir("Photos/2005");
        Touch(P("Photos/2005/a.jpg"));
        TTreeNode* node = Select(P("Photos/2005"));
        QVERIFY(node);
        QVERIFY(node->ParentNode()->isExpanded());
        QCOMPARE(fTree->GetSelectedDir(), P("Photos/2005/"));
        QCOMPARE(fList->GetDirectory(), P("Photos/2005/"));
        QCOMPARE(fList->RowCount(), 1);
        // A missing folder changes nothing.
        fTree->SetSelectedDir(P("Photos/1999"));
        QCOMPARE(fTree->Selected(), node);
        QCOMPARE(fList->GetDirectory(), P("Photos/2005/"));
    }

    void childRefreshKeepsOrderAndExpansion() {
        for (const char* n : {"b", "d", "d/x", "dir10", "dir2", "F"}) Mkdir(n);
        TTreeNode* base = Select(fBase);
        QVERIFY(base);
        QCOMPARE(Children(base), V({"b", "d", "dir2", "dir10", "F"}));
        TTreeNode* d = Child(base, "d");
        d->setExpanded(true); // loads its children
        QCOMPARE(Children(d), V({"x"}));
        TTreeNode* x = Child(d, "x");

        // New folders go to their places; a vanished one goes, the first child included.
        Mkdir("a");
        Mkdir("e");
        QVERIFY(rmdir(P("b").c_str()) == 0);
        QVERIFY(fTree->CanExpand(base));
        QCOMPARE(Children(base), V({"a", "d", "dir2", "dir10", "e", "F"}));
        QCOMPARE(Child(base, "d"), d); // the same node, with its loaded and expanded sub-tree
        QVERIFY(d->isExpanded());
        QCOMPARE(Child(d, "x"), x);

        // Unchanged: every node stays as it is.
        std::vector<TTreeNode*> before;
        for (int i = 0; i < base->childCount(); ++i) before.push_back(base->ChildNode(i));
        QVERIFY(fTree->CanExpand(base));
        for (int i = 0; i < base->childCount(); ++i) QCOMPARE(base->ChildNode(i), before[static_cast<size_t>(i)]);

        // Re-selecting refreshes as well; removed nodes give their records back.
        QVERIFY(rmdir(P("e").c_str()) == 0);
        fTree->setCurrentItem(d);
        fTree->setCurrentItem(base);
        QCOMPARE(Children(base), V({"a", "d", "dir2", "dir10", "F"}));
        QCOMPARE(static_cast<int>(fTree->Pool().Count()), CountNodes(fTree->RootNode()));
    }

    void renamedFolderTakesItsPlace() {
        for (const char* n : {"a", "b", "c", "d", "e"}) Mkdir(n);
        TTreeNode* base = Select(fBase);
        QVERIFY(base);
        TTreeNode* a = Child(base, "a");
        fTree->setCurrentItem(a);
        // Taken: refused, the caption stays.
        std::string taken = "b";
        fTree->Edited(a, taken);
        QCOMPARE(taken, std::string("a"));
        QVERIFY(DirectoryExists(P("a")));
        std::string fresh = "z";
        fTree->Edited(a, fresh);
        QCOMPARE(fresh, std::string("z"));
        QVERIFY(DirectoryExists(P("z")));
        QCOMPARE(Children(base), V({"b", "c", "d", "e", "z"}));
        QCOMPARE(fTree->Selected(), a); // the same node, still selected, now listing its new path
        QCOMPARE(fList->GetDirectory(), P("z/"));
        // Another node's refresh comes first; the siblings are still found.
        fTree->CanExpand(Child(base, "c"));
        QVERIFY(Select(P("b")));
        QVERIFY(Select(P("z")));
    }

    void folderWithoutSubfoldersLosesItsButton() {
        Mkdir("leafy");
        Mkdir("leafy/sub");
        TTreeNode* base = Select(fBase);
        QVERIFY(base);
        TTreeNode* leafy = Child(base, "leafy");
        QVERIFY(leafy->HasButton());
        QVERIFY(rmdir(P("leafy/sub").c_str()) == 0);
        Touch(P("leafy/file.jpg")); // files do not count
        leafy->setExpanded(true);
        QVERIFY(!leafy->HasButton());
        QVERIFY(!leafy->isExpanded());
        QCOMPARE(leafy->childCount(), 0);
    }

    void unreadableFolderListsItsParent_data() {
        QTest::addColumn<bool>("byPermission");
        QTest::newRow("access check") << false;
        QTest::newRow("permission bits") << true;
    }
    void unreadableFolderListsItsParent() {
        QFETCH(bool, byPermission);
        // Root reads every folder whatever its bits; the access check stands in for them.
        if (byPermission && geteuid() == 0) QSKIP("permission bits deny nothing to root");
        const std::string locked = P("locked");
        Mkdir("locked");
        Mkdir("locked/inner");
        Mkdir("other");
        Touch(P("top.jpg"));
        auto restore = qScopeGuard([&] { chmod(locked.c_str(), 0755); });
        if (byPermission)
            QVERIFY(chmod(locked.c_str(), 0) == 0);
        else
            SetFolderAccessCheck([locked](const std::string& f) { return f != locked; });

        QVERIFY(Select(P("other")));
        QCOMPARE(fList->GetDirectory(), P("other/"));
        TTreeNode* base = fTree->Selected()->ParentNode();
        TTreeNode* node = Child(base, "locked");
        QVERIFY(node); // listed among its parent's folders
        QVERIFY(node->HasButton());
        fTree->setCurrentItem(node);
        // The list moves to the parent's folder, the highlight stays.
        QCOMPARE(fTree->Selected(), node);
        QCOMPARE(fList->GetDirectory(), fBase + "/");
        QCOMPARE(fList->RowCount(), 1);
        // Opening it fails; its button stays, so that it can be tried again.
        node->setExpanded(true);
        QVERIFY(node->HasButton());
        QCOMPARE(node->childCount(), 0);
    }

    void symlinkLoopsEndTheTree() {
        Mkdir("loop");
        Mkdir("loop/real");
        QVERIFY(symlink("..", P("loop/up").c_str()) == 0);
        QVERIFY(symlink(".", P("loop/self").c_str()) == 0);
        QVERIFY(symlink("../loop", P("loop/back").c_str()) == 0);
        QVERIFY(symlink(fBase.c_str(), P("loop/real/top").c_str()) == 0);
        // Two folders that lead into each other.
        Mkdir("ping");
        Mkdir("pong");
        QVERIFY(symlink("../pong", P("ping/to-pong").c_str()) == 0);
        QVERIFY(symlink("../ping", P("pong/to-ping").c_str()) == 0);
        // A link elsewhere is an ordinary folder.
        Mkdir("elsewhere");
        Mkdir("elsewhere/deep");
        Mkdir("loop/real/sub");
        QVERIFY(symlink("../../../elsewhere", P("loop/real/sub/link").c_str()) == 0);

        TTreeNode* base = Select(fBase);
        QVERIFY(base);
        // Open everything below: a loop would never end, so stop counting well past the real size.
        std::vector<TTreeNode*> todo{base};
        int opened = 0;
        while (!todo.empty() && opened < 500) {
            TTreeNode* n = todo.back();
            todo.pop_back();
            ++opened;
            fTree->CanExpand(n);
            for (int i = 0; i < n->childCount(); ++i) todo.push_back(n->ChildNode(i));
        }
        // Without loop links: base, elsewhere, deep, loop, real, sub, link, deep, ping, to-pong, pong, to-ping.
        QCOMPARE(opened, 12);
        QCOMPARE(Children(Child(base, "loop")), V({"real"}));
        TTreeNode* sub = Child(Child(Child(base, "loop"), "real"), "sub");
        QCOMPARE(Children(sub), V({"link"}));
        QCOMPARE(Children(Child(sub, "link")), V({"deep"}));
        // ping/to-pong/to-ping would be ping again.
        TTreeNode* toPong = Child(Child(base, "ping"), "to-pong");
        QVERIFY(toPong);
        QCOMPARE(toPong->childCount(), 0);
        QVERIFY(!toPong->HasButton());
    }

    void hostileFolderNames() {
        const std::vector<std::string> names = {"with space", "new\nline", std::string("bad\xFF\xFE"), " lead"};
        for (const auto& n : names) Mkdir(n);
        // A folder path far beyond the old 259-character limit.
        std::string deep = fBase;
        while (deep.size() < 700) {
            deep += "/" + std::string(60, 'd');
            QVERIFY(mkdir(deep.c_str(), 0755) == 0);
        }
        Touch(deep + "/deep.jpg");
        TTreeNode* base = Select(fBase);
        QVERIFY(base);
        for (const auto& n : names) {
            TTreeNode* node = Child(base, n);
            QVERIFY2(node, n.c_str());
            fTree->setCurrentItem(node);
            QCOMPARE(fTree->GetSelectedDir(), P(n) + "/"); // the exact bytes come back
            QCOMPARE(fList->GetDirectory(), P(n) + "/");
        }
        TTreeNode* node = Select(deep);
        QVERIFY(node);
        QCOMPARE(fList->GetDirectory(), deep + "/");
        QCOMPARE(fList->RowCount(), 1);
    }
};

QTEST_MAIN(TestFolderTree)
#include "tst_foldertree.moc"
