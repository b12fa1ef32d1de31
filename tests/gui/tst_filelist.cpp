#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "browse/kfiledir.h"

using namespace corvane;

namespace {

void Touch(const std::string& path, size_t bytes = 0) {
    std::ofstream f(path, std::ios::binary);
    std::string data(bytes, 'x');
    f << data;
}

// Another program changes the folder: the list must notice without being told.
void Shell(const QString& command) {
    QProcess p;
    p.start("/bin/sh", {"-c", command});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
}

QString Quoted(const std::string& path) { return "'" + QString::fromStdString(path) + "'"; }

std::vector<std::string> Rows(TFileListView& list) {
    std::vector<std::string> rows;
    for (int i = 0; i < list.RowCount(); ++i) rows.push_back(list.ItemAt(i).Caption);
    return rows;
}

std::vector<std::string> V(std::initializer_list<const char*> l) { return {l.begin(), l.end()}; }

// The rows of a test that runs in both modes.
void BothModes() {
    QTest::addColumn<bool>("isVirtual");
    QTest::newRow("owner-data") << true;
    QTest::newRow("plain") << false;
}

} // namespace

class TestFileList : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> fTmp;
    std::string fDir; // with a trailing separator

    std::string P(const std::string& name) const { return fDir + name; }

    std::unique_ptr<TFileListView> MakeList(bool isVirtual) {
        auto list = std::make_unique<TFileListView>();
        list->SetVirtual(isVirtual);
        list->SetShowROFiles(true);
        return list;
    }

private slots:
    void init() {
        fTmp = std::make_unique<QTemporaryDir>();
        QVERIFY(fTmp->isValid());
        fDir = fTmp->path().toStdString() + "/";
    }
    void cleanup() {
        // By bytes: QTemporaryDir re-encodes names, and one that is not valid UTF-8 would stay behind.
        std::error_code ec;
        std::filesystem::remove_all(fDir, ec);
        fTmp.reset();
    }

    void masks_data() { BothModes(); }
    void masks() {
        QFETCH(bool, isVirtual);
        for (const char* n : {"a.jpg", "b.JPEG", "c.png", "d.jpg"}) Touch(P(n));
        auto list = MakeList(isVirtual);
        list->SetDirectory(fDir);
        QCOMPARE(list->GetMask(), std::string("*.*")); // an empty mask lists everything
        QCOMPARE(list->RowCount(), 4);
        list->SetMask(" *.jpg ; *.jpeg ");
        QCOMPARE(Rows(*list), V({"a.jpg", "b.JPEG", "d.jpg"}));
        // A name matched by two masks: once in owner-data mode, once per mask in plain mode.
        list->SetMask("*.jpg;a*");
        QCOMPARE(list->RowCount(), isVirtual ? 2 : 3);
        list->SetMask("*.gif");
        QCOMPARE(list->RowCount(), 0);
        list->SetMask("");
        QCOMPARE(list->RowCount(), 4);
        QCOMPARE(list->GetMask(), std::string("*.*"));
    }

    void searchAttr() {
        Touch(P("file.jpg"));
        Touch(P(".hidden.jpg"));
        QVERIFY(mkdir(P("folder").c_str(), 0755) == 0);
        QVERIFY(mkfifo(P("pipe.jpg").c_str(), 0644) == 0);
        auto list = MakeList(true);
        list->SetDirectory(fDir);
        QCOMPARE(Rows(*list), V({"file.jpg"}));
        list->SetShowFolders(true);
        QVERIFY(list->GetShowFolders());
        QCOMPARE(Rows(*list), V({"folder", "file.jpg"}));
        list->SetShowHiddenFiles(true);
        QCOMPARE(list->RowCount(), 3);
        list->SetShowAnyFiles(true);
        QCOMPARE(list->GetSearchAttr(), 0x3F);
        QCOMPARE(list->RowCount(), 4);
        // Showing the pipe's size must not open it: that would block.
        for (int i = 0; i < list->RowCount(); ++i) list->ItemAt(i);
        list->SetShowFolders(false);
        QVERIFY(!list->GetShowFolders());
        QVERIFY(list->GetShowROFiles());
        QCOMPARE(list->RowCount(), 3);
    }

    void setDirectory_data() {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("expected");
        QTest::newRow("root") << "/"
                              << "/";
        QTest::newRow("folder") << "@"
                                << "@/";
        QTest::newRow("folder/") << "@/"
                                 << "@/";
        QTest::newRow("missing") << "@/missing"
                                 << "";
        QTest::newRow("a file") << "@/file.txt"
                                << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void setDirectory() {
        QFETCH(QString, given);
        QFETCH(QString, expected);
        Touch(P("file.txt"));
        QString base = QString::fromStdString(fDir.substr(0, fDir.size() - 1));
        auto list = MakeList(true);
        list->SetDirectory(given.replace("@", base).toStdString());
        QCOMPARE(QString::fromStdString(list->GetDirectory()), expected.replace("@", base));
        if (expected.isEmpty()) QCOMPARE(list->RowCount(), 0);
    }

    void sizes_data() {
        QTest::addColumn<qulonglong>("size");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0ull << "0 Bytes";
        QTest::newRow("1023") << 1023ull << "1023 Bytes";
        QTest::newRow("1024") << 1024ull << "1 Kb";
        QTest::newRow("1099") << 1099ull << "1 Kb";
        QTest::newRow("1124") << 1124ull << "1.1 Kb";
        QTest::newRow("1536") << 1536ull << "1.5 Kb";
        QTest::newRow("2047") << 2047ull << "1.9 Kb"; // a remainder of 1000..1023 stays .9
        QTest::newRow("9212") << 9212ull << "8.9 Kb";
        QTest::newRow("1048575") << 1048575ull << "1023.9 Kb";
        QTest::newRow("1048575 K") << 1048575ull * 1024 << "1023.9 Mb";
        QTest::newRow("1048576") << 1048576ull << "1 Mb";
        QTest::newRow("5000000") << 5000000ull << "4.7 Mb";
        QTest::newRow("5 GiB") << 5ull * 1024 * 1024 * 1024 << "5120 Mb";
    }
    void sizes() {
        QFETCH(qulonglong, size);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(TFileListView::CalculateSize(size)), text);
    }

    void sizeColumn() {
        Touch(P("small.bin"), 2047);
        QVERIFY(mkdir(P("dir").c_str(), 0755) == 0);
        QCOMPARE(TFileListView::CalculateFileSize(P("small.bin")), int64_t(2047));
        QCOMPARE(TFileListView::CalculateFileSize(P("missing")), int64_t(-1));
        for (bool isVirtual : {true, false}) {
            auto list = MakeList(isVirtual);
            list->SetShowFolders(true);
            list->SetDirectory(fDir);
            QCOMPARE(list->RowCount(), 2);
            QCOMPARE(list->ItemAt(0).Caption, std::string("dir"));
            QCOMPARE(list->ItemAt(0).SubItems.at(0), std::string()); // folders have no size text
            QCOMPARE(list->ItemAt(1).SubItems.at(0), std::string("1.9 Kb"));
            list->SetColumnFileSize(false);
            QCOMPARE(list->ColumnCount(), 1);
            QVERIFY(list->ItemAt(1).SubItems.empty());
            list->SetColumnFileSize(true);
            QCOMPARE(list->Column(1).Caption, QString("Size"));
        }
        // A row request past the entries leaves the row empty.
        auto list = MakeList(true);
        list->SetDirectory(fDir);
        QCOMPARE(list->ItemAt(5).Index, -1);
    }

    void naturalOrderAndHeaderClicks_data() { BothModes(); }
    void naturalOrderAndHeaderClicks() {
        QFETCH(bool, isVirtual);
        for (const char* n : {"img10.jpg", "img2.jpg", "007.jpg", "12.jpg", "Beta.jpg", "alpha.jpg"}) Touch(P(n));
        QVERIFY(mkdir(P("zfolder").c_str(), 0755) == 0);
        QVERIFY(mkdir(P("afolder").c_str(), 0755) == 0);
        auto list = MakeList(isVirtual);
        list->SetShowFolders(true);
        list->SetDirectory(fDir);
        const auto ascending =
            V({"afolder", "zfolder", "12.jpg", "007.jpg", "alpha.jpg", "Beta.jpg", "img2.jpg", "img10.jpg"});
        QCOMPARE(Rows(*list), ascending);
        list->ColClick(0); // first click: descending, folders still first
        QCOMPARE(TFileListView::SortDirection, -1);
        QCOMPARE(Rows(*list),
                 V({"zfolder", "afolder", "img10.jpg", "img2.jpg", "Beta.jpg", "alpha.jpg", "007.jpg", "12.jpg"}));
        list->ColClick(0);
        QCOMPARE(TFileListView::SortDirection, 1);
        QCOMPARE(Rows(*list), ascending);
        // The sort state is the program's, not the list's: a refresh keeps it.
        list->ColClick(0);
        list->RefreshView();
        QCOMPARE(list->ItemAt(2).Caption, std::string("img10.jpg"));
        list->ColClick(0);
    }

    void largeFolderSortsAsTheComparisonDoes() {
        // Enough names for the radix sort, with shared prefixes, names that are prefixes of others,
        // digit runs of every length and names equal in order (case only), which keep their places.
        std::vector<std::string> names;
        for (int i = 0; i < 150; ++i) names.push_back("IMG_" + std::to_string(i * 37 % 1000) + ".jpg");
        for (const char* n : {"img", "img_", "IMG_", "img1", "Img1", "img01", "img001", "a", "A", "b 2", "b 10", "007",
                              "12", "0", "Ã©tÃ©.jpg", "zÿ.jpg", "img_5.JPG", "img_5.jpg"})
            names.push_back(n);
        for (const auto& n : names) Touch(P(n));
        for (const char* d : {"dir10", "dir2", "Dir2", "dir"}) QVERIFY(mkdir(P(d).c_str(), 0755) == 0);
        // The order the list finds them in, sorted with the plain comparison.
        auto expected = [&](int dir) {
            std::vector<std::pair<bool, std::string>> sorted;
            TDirectorySearch search;
            TSearchRec rec;
            if (search.Open(fDir))
                while (search.Next(faDirectory, rec)) sorted.push_back({(rec.Attr & faDirectory) != 0, rec.Name});
            std::stable_sort(sorted.begin(), sorted.end(), [dir](const auto& x, const auto& y) {
                if (x.first != y.first) return x.first;
                return NaturalCompare(x.second, y.second) * dir < 0;
            });
            std::vector<std::string> rows;
            for (const auto& f : sorted) rows.push_back(f.second);
            return rows;
        };
        auto list = MakeList(true);
        list->SetShowFolders(true);
        list->SetDirectory(fDir);
        QCOMPARE(Rows(*list), expected(1));
        list->ColClick(0);
        QCOMPARE(Rows(*list), expected(-1));
        // A refresh after a few changes places the new names among the old ones, in either direction.
        for (int dir : {-1, 1}) {
            for (const char* n : {"img_5.jpg", "a", "007"}) unlink(P(n).c_str());
            for (const char* n : {"IMG_50.jpg", "a", "0000", "zzz", "Img_5.JPG"}) Touch(P(n));
            QVERIFY(mkdir(P(dir < 0 ? "dir3" : "dir4").c_str(), 0755) == 0);
            list->RefreshView();
            QCOMPARE(Rows(*list), expected(dir));
            list->ColClick(0);
        }
        // A new list resets the program-wide direction while this one's rows are descending: its next
        // refresh sorts them afresh, ascending.
        QCOMPARE(TFileListView::SortDirection, -1);
        auto other = MakeList(true);
        QCOMPARE(TFileListView::SortDirection, 1);
        Touch(P("new"));
        list->RefreshView();
        QCOMPARE(Rows(*list), expected(1));
    }

    void sizeSort() {
        Touch(P("big.bin"), 5000);
        Touch(P("mid.bin"), 3000);
        Touch(P("tiny.bin"), 10);
        QVERIFY(mkdir(P("dir").c_str(), 0755) == 0);
        {
            auto list = MakeList(true);
            list->SetShowFolders(true);
            list->SetDirectory(fDir);
            TFileListView::Counters = {};
            list->ColClick(1); // first click on "Size": smallest first in owner-data mode
            QVERIFY(TFileListView::SortBySize);
            QCOMPARE(Rows(*list), V({"dir", "tiny.bin", "mid.bin", "big.bin"}));
            QCOMPARE(TFileListView::Counters.SizeReads, int64_t(3)); // every size read, once
            list->ColClick(1);
            QCOMPARE(Rows(*list), V({"dir", "big.bin", "mid.bin", "tiny.bin"}));
            QCOMPARE(TFileListView::Counters.SizeReads, int64_t(3));
        }
        {
            // Plain mode compares the size texts: direction +1 lists the smallest first.
            Touch(P("huge.bin"), 2 * 1024 * 1024);
            auto list = MakeList(false);
            list->SetDirectory(fDir);
            list->ColClick(1);
            list->ColClick(1);
            QCOMPARE(TFileListView::SortDirection, 1);
            QCOMPARE(Rows(*list), V({"tiny.bin", "mid.bin", "big.bin", "huge.bin"}));
        }
        auto reset = MakeList(true); // a new list resets the program-wide sort state
        QCOMPARE(TFileListView::SortColumn, 0);
        QVERIFY(!TFileListView::SortBySize);
    }

    void shortcutsAndSelection_data() { BothModes(); }
    void shortcutsAndSelection() {
        QFETCH(bool, isVirtual);
        Touch(P("Holiday.lnk"));
        Touch(P("photo.jpg"));
        auto list = MakeList(isVirtual);
        list->SetDirectory(fDir);
        QCOMPARE(list->GetSelectedFile(), std::string());
        QVERIFY(list->GetSelectedFiles().empty());
        TListItem row = list->ItemAt(0);
        QCOMPARE(row.Caption, std::string("Holiday"));
        QCOMPARE(row.OverlayIndex, 1);
        QSignalSpy spy(list.get(), &TFileListView::SelectItem);
        list->SelectRow(0);
        QCOMPARE(list->GetSelectedFile(), std::string("Holiday.lnk"));
        QCOMPARE(list->GetSelectedFiles(), std::vector<std::string>{P("Holiday.lnk")});
        list->SelectRow(1);
        QCOMPARE(list->GetSelectedFile(), std::string("photo.jpg"));
        // A deselection and a selection, in that order.
        QCOMPARE(spy.count(), 3);
        QCOMPARE(spy.at(1).at(1).toBool(), false);
        QCOMPARE(spy.at(2).at(0).toInt(), 1);
        QCOMPARE(spy.at(2).at(1).toBool(), true);
        list->SetMultiSelect(true);
        list->selectAll();
        QCOMPARE(list->GetSelectedFiles(), (std::vector<std::string>{P("Holiday.lnk"), P("photo.jpg")}));
    }

    void linkExtensionAsSpelt_data() { BothModes(); }
    void linkExtensionAsSpelt() {
        QFETCH(bool, isVirtual);
        Touch(P("Trip.LNK"));
        std::vector<std::string> added;
        auto list = MakeList(isVirtual);
        list->OnFileAdd = [&added](TFileListView*, TListItem&, const std::string& path, const TSearchRec&) {
            added.push_back(path);
        };
        list->SetDirectory(fDir);
        QCOMPARE(list->ItemAt(0).Caption, std::string("Trip"));
        QCOMPARE(list->ItemAt(0).OverlayIndex, 1);
        list->SelectRow(0);
        // The name as it is on disk: the path has to open where case matters.
        QCOMPARE(list->GetSelectedFile(), std::string("Trip.LNK"));
        QCOMPARE(list->GetSelectedFiles(), std::vector<std::string>{P("Trip.LNK")});
        if (!isVirtual) QCOMPARE(added, std::vector<std::string>{P("Trip.LNK")});
        list->RefreshView();
        QCOMPARE(list->GetSelectedFile(), std::string("Trip.LNK"));
    }

    void entryChangingKindIsPlacedAgain() {
        // A refresh keeps the old order for names it saw before; a file that came back as a folder of
        // the same name is new all the same, and goes ahead of the files.
        for (const char* n : {"a.jpg", "b", "c.jpg"}) Touch(P(n));
        auto list = MakeList(true);
        list->SetShowFolders(true);
        list->SetDirectory(fDir);
        QCOMPARE(Rows(*list), V({"a.jpg", "b", "c.jpg"}));
        QVERIFY(unlink(P("b").c_str()) == 0);
        QVERIFY(mkdir(P("b").c_str(), 0755) == 0);
        list->RefreshView();
        QCOMPARE(Rows(*list), V({"b", "a.jpg", "c.jpg"}));
        QVERIFY(list->ItemAt(0).Data != 0);
        QCOMPARE(list->ItemAt(0).SubItems.at(0), std::string());
    }

    void filterBox() {
        Touch(P("a.png"));
        Touch(P("b.jpg"));
        QComboBox box;
        box.addItem("PNG", "*.png");
        box.addItem("JPEG", "*.jpg;*.jpeg");
        box.setCurrentIndex(-1);
        auto list = MakeList(true);
        list->SetDirectory(fDir);
        list->SetFilterCombo(&box);
        QCOMPARE(box.currentIndex(), 1); // no entry chosen: the last one is taken
        QCOMPARE(list->GetMask(), std::string("*.jpg;*.jpeg"));
        QCOMPARE(Rows(*list), V({"b.jpg"}));
        box.setCurrentIndex(0);
        QCOMPARE(Rows(*list), V({"a.png"}));
        QComboBox empty;
        QCOMPARE(TFileListView::ComboMask(&empty), std::string("*.*"));
    }

    void followsOutsideChanges_data() { BothModes(); }
    void followsOutsideChanges() {
        QFETCH(bool, isVirtual);
        for (const char* n : {"b.jpg", "c.jpg", "d.jpg"}) Touch(P(n));
        auto list = MakeList(isVirtual);
        list->SetDirectory(fDir);
        list->SelectRow(1);
        QCOMPARE(list->GetSelectedFile(), std::string("c.jpg"));
        QSignalSpy spy(list.get(), &TFileListView::SelectItem);

        Shell("touch " + Quoted(P("a.jpg")));
        QTRY_COMPARE_WITH_TIMEOUT(list->RowCount(), 4, 30000);
        QCOMPARE(list->GetSelectedFile(), std::string("c.jpg")); // same name, new row
        QCOMPARE(list->SelectedIndex(), 2);
        QCOMPARE(spy.count(), 0); // the selection did not change, so no notification

        Shell("mv " + Quoted(P("b.jpg")) + " " + Quoted(P("z.jpg")));
        QTRY_COMPARE_WITH_TIMEOUT(Rows(*list), V({"a.jpg", "c.jpg", "d.jpg", "z.jpg"}), 30000);
        QCOMPARE(list->GetSelectedFile(), std::string("c.jpg"));

        Shell("rm " + Quoted(P("a.jpg")));
        QTRY_COMPARE_WITH_TIMEOUT(list->RowCount(), 3, 30000);
        QCOMPARE(list->GetSelectedFile(), std::string("c.jpg"));

        // The selected file itself goes: the row at its index (0, now d.jpg) is selected instead.
        Shell("rm " + Quoted(P("c.jpg")));
        QTRY_COMPARE_WITH_TIMEOUT(list->RowCount(), 2, 30000);
        QCOMPARE(list->GetSelectedFile(), std::string("d.jpg"));

        // A new folder replaces the watched one; a file made right after the switch is seen.
        QTemporaryDir other;
        const std::string second = other.path().toStdString() + "/";
        list->SetDirectory(second);
        QCOMPARE(list->RowCount(), 0);
        Shell("touch " + Quoted(second + "new.jpg"));
        QTRY_COMPARE_WITH_TIMEOUT(list->RowCount(), 1, 30000);

        // New contents, modes or times are no change of the listing: only the new name refreshes.
        const int64_t refreshes = TFileListView::Counters.Refreshes;
        Shell("echo more >> " + Quoted(second + "new.jpg") + " && chmod 600 " + Quoted(second + "new.jpg") +
              " && touch " + Quoted(second + "new.jpg"));
        Shell("touch " + Quoted(second + "next.jpg"));
        QTRY_COMPARE_WITH_TIMEOUT(list->RowCount(), 2, 30000);
        QCOMPARE(TFileListView::Counters.Refreshes, refreshes + 1);
    }

    void changeRightAfterSwitchIsSeen() {
        // The watch must be in place before the scan: a file made by another program the moment
        // SetDirectory returns is never lost, however late the watcher gets to run.
        auto list = MakeList(true);
        for (int round = 0; round < 20; ++round) {
            const std::string sub = P(std::string("r") + std::to_string(round));
            QVERIFY(mkdir(sub.c_str(), 0755) == 0);
            list->SetDirectory(sub);
            Touch(sub + "/made.jpg");
            QTRY_COMPARE_WITH_TIMEOUT(list->RowCount(), 1, 30000);
        }
    }

    void watcherSurvivesEmptyFolder() {
        // Refreshes without a folder must not leave the watcher asleep for good.
        auto list = MakeList(true);
        list->SetMask("*.jpg");
        list->SetMask("*.*");
        list->SetDirectory(fDir);
        QVERIFY(!list->Watcher()->IsSuspended());
        Shell("touch " + Quoted(P("late.jpg")));
        QTRY_COMPARE_WITH_TIMEOUT(list->RowCount(), 1, 30000);
    }

    void destroyedWithoutHang() {
        // The watcher may be waiting on the user-interface thread at the moment the list goes.
        for (int round = 0; round < 20; ++round) {
            auto list = MakeList(round % 2 == 0);
            list->SetDirectory(fDir);
            Touch(P(std::string("f") + std::to_string(round)));
            if (round % 3 == 0) QCoreApplication::processEvents();
            list.reset();
        }
        auto never = std::make_unique<TFileListView>(); // never given a folder
        never.reset();
    }

    void rename_data() { BothModes(); }
    void rename() {
        QFETCH(bool, isVirtual);
        Touch(P("old.jpg"));
        Touch(P("taken.jpg"));
        Touch(P("Trip.LNK"));
        auto list = MakeList(isVirtual);
        list->resize(300, 200);
        list->show();
        QVERIFY(QTest::qWaitForWindowExposed(list.get()));
        list->SetReadOnly(false);
        list->SetDirectory(fDir);
        auto editTo = [&](int row, const QString& text) {
            QModelIndex index = list->model()->index(row, 0);
            list->setCurrentIndex(index);
            list->edit(index);
            QPointer<QLineEdit> editor = list->findChild<QLineEdit*>();
            if (!editor) return false;
            editor->setText(text);
            QTest::keyClick(editor, Qt::Key_Return);
            // The view commits the text from its event loop, then lets the editor go.
            return QTest::qWaitFor([&] { return editor.isNull(); }, 5000);
        };
        QVERIFY(editTo(0, "new.jpg"));
        QVERIFY(QFile::exists(QString::fromStdString(P("new.jpg"))));
        QVERIFY(!QFile::exists(QString::fromStdString(P("old.jpg"))));
        QCOMPARE(list->ItemAt(0).Caption, std::string("new.jpg"));
        // Refreshing waits for the mouse; then the rows are in order again.
        QTest::mouseMove(list->viewport(), QPoint(10, 10));
        QTest::mouseMove(list->viewport(), QPoint(20, 20));
        QTRY_COMPARE(Rows(*list), V({"new.jpg", "taken.jpg", "Trip"}));
        // A refused rename keeps the old name.
        QVERIFY(editTo(0, "taken.jpg"));
        QCOMPARE(list->ItemAt(0).Caption, std::string("new.jpg"));
        QVERIFY(QFile::exists(QString::fromStdString(P("new.jpg"))));
        // A link row is edited without its extension, which the file keeps as it was spelt.
        QVERIFY(editTo(2, "Voyage"));
        QVERIFY(QFile::exists(QString::fromStdString(P("Voyage.LNK"))));
        QCOMPARE(list->ItemAt(2).Caption, std::string("Voyage"));
        list->SelectRow(2);
        QCOMPARE(list->GetSelectedFile(), std::string("Voyage.LNK"));
    }

    void scrollingReadsOnlyShownRows() {
        for (int i = 0; i < 3000; ++i) Touch(P("f" + std::to_string(i).append(".jpg")));
        auto list = MakeList(true);
        list->resize(300, 300);
        list->show();
        QVERIFY(QTest::qWaitForWindowExposed(list.get()));
        TFileListView::Counters = {};
        list->SetDirectory(fDir);
        QCOMPARE(list->RowCount(), 3000);
        QCOMPARE(TFileListView::Counters.SizeReads, int64_t(0)); // the scan reads no sizes
        QCoreApplication::processEvents();
        int shownRows = list->viewport()->height() / std::max(1, list->sizeHintForRow(0)) + 2;
        QVERIFY(TFileListView::Counters.SizeReads <= shownRows);
        for (int row : {2500, 1200, 2999}) {
            TFileListView::Counters = {};
            list->scrollTo(list->model()->index(row, 0), QAbstractItemView::PositionAtTop);
            list->viewport()->repaint();
            QVERIFY2(TFileListView::Counters.SizeReads <= shownRows,
                     qPrintable(QString::number(TFileListView::Counters.SizeReads)));
            QVERIFY(TFileListView::Counters.IconLookups <= shownRows);
        }
        // Scrolling back costs nothing: the rows keep what they read.
        TFileListView::Counters = {};
        list->scrollTo(list->model()->index(2500, 0), QAbstractItemView::PositionAtTop);
        list->viewport()->repaint();
        QCOMPARE(TFileListView::Counters.SizeReads, int64_t(0));
    }

    void hostileNames() {
        std::vector<std::string> names = {"with space.jpg", "new\nline.jpg", std::string("bad\xFF\xFEutf8.jpg"),
                                          " lead.jpg"};
        for (const auto& n : names) Touch(P(n), 3);
        // A folder path far beyond the old 259-character limit.
        std::string deep = fDir.substr(0, fDir.size() - 1);
        while (deep.size() < 700) {
            deep += "/" + std::string(60, 'd');
            QVERIFY(mkdir(deep.c_str(), 0755) == 0);
        }
        Touch(deep + "/deep.jpg", 1);
        QVERIFY(mkdir(P("folder").c_str(), 0755) == 0);
        for (bool isVirtual : {true, false}) {
            auto list = MakeList(isVirtual);
            list->SetShowFolders(true);
            list->SetDirectory(fDir);
            QCOMPARE(list->RowCount(), 6);
            for (int i = 0; i < list->RowCount(); ++i) {
                list->SelectRow(i);
                std::string name = list->GetSelectedFile();
                TListItem item = list->ItemAt(i);
                if (item.Data) continue;
                // The exact bytes come back, so the file opens whatever its name.
                int fd = ::open((list->GetDirectory() + name).c_str(), O_RDONLY);
                QVERIFY2(fd >= 0, name.c_str());
                ::close(fd);
                QCOMPARE(item.SubItems.at(0), std::string("3 Bytes"));
            }
            list->SetDirectory(deep);
            QCOMPARE(list->RowCount(), 1);
            QCOMPARE(list->GetDirectory(), deep + "/");
        }
    }

    void unreadableFolder_data() {
        QTest::addColumn<bool>("byPermission");
        QTest::newRow("access check") << false;
        QTest::newRow("permission bits") << true;
    }
    void unreadableFolder() {
        QFETCH(bool, byPermission);
        // Root reads every folder and file whatever their bits; the access check stands in for them.
        if (byPermission && geteuid() == 0) QSKIP("permission bits deny nothing to root");
        const std::string locked = P("locked");
        QVERIFY(mkdir(locked.c_str(), 0755) == 0);
        Touch(locked + "/inside.jpg");
        Touch(P("secret.jpg"), 2047);
        auto restore = qScopeGuard([&] {
            SetFolderAccessCheck(nullptr);
            chmod(locked.c_str(), 0755);
            chmod(P("secret.jpg").c_str(), 0644);
        });
        if (byPermission) {
            QVERIFY(chmod(locked.c_str(), 0) == 0);
            QVERIFY(chmod(P("secret.jpg").c_str(), 0) == 0);
        } else {
            SetFolderAccessCheck([locked](const std::string& f) { return f != locked; });
        }
        for (bool isVirtual : {true, false}) {
            auto list = MakeList(isVirtual);
            list->SetShowFolders(true);
            list->SetDirectory(fDir);
            // Listed in its parent; a file that cannot be opened shows the size the search reported.
            QCOMPARE(Rows(*list), V({"locked", "secret.jpg"}));
            QCOMPARE(list->ItemAt(1).SubItems.at(0), std::string("1.9 Kb"));
            list->SetDirectory(locked);
            QCOMPARE(list->GetDirectory(), locked + "/"); // it is there, it just cannot be read
            QCOMPARE(list->RowCount(), 0);
            list->RefreshView();
            QCOMPARE(list->RowCount(), 0);
        }
    }
};

QTEST_MAIN(TestFileList)
#include "tst_filelist.moc"
