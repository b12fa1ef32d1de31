// The window under faults from outside: a file gone between listing and selection, the shown
// folder deleted or renamed, a folder that may not be read, and a long run of selections over a
// folder of mixed and broken files that must not grow the process.
#include <QtTest>

#include <QFile>
#include <QImage>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "app/unit1.h"
#include "browse/kfiledir.h"
#include "image/iebitmap.h"
#include "imageio/imageio.h"
#include "platform/shellns.h"
#include "tests/sanitizers.h"
#include "view/imageview.h"
#include "view/qtbitmap.h"

using namespace corvane;

namespace {

namespace fs = std::filesystem;

QString Cell(QTableWidget* list, int row, int column) {
    const QTableWidgetItem* item = list->item(row, column);
    return item ? item->text() : QString();
}

bool ValuesEmpty(QTableWidget* list) {
    for (int i = 0; i < list->rowCount(); ++i)
        if (!Cell(list, i, 1).isEmpty()) return false;
    return true;
}

// The resident size of this process in bytes.
int64_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    int64_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * int64_t(sysconf(_SC_PAGESIZE));
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

void SaveImage(const QString& path, const char* format, QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB888);
    image.fill(colour);
    for (int y = 0; y < size.height(); ++y) image.setPixelColor(y % size.width(), y, Qt::white);
    QVERIFY2(image.save(path, format), qPrintable(path));
}

// The smallest sample of a corpus folder (its good files), or an empty string.
std::string SmallestSample(const std::string& folder) {
    fs::path best;
    uintmax_t bestSize = UINTMAX_MAX;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(fs::path(CORVANE_CORPUS_DIR) / folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file() && it->file_size() > 0 && it->file_size() < bestSize) {
            best = it->path();
            bestSize = it->file_size();
        }
    return best.string();
}

} // namespace

class TestFaults : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void FileDeletedBeforeSelection();
    void ShownFolderGoes_data();
    void ShownFolderGoes();
    void FolderMayNotBeRead();
    void ManySelectionsDoNotGrow();
    // Last: the window goes, and with it the watcher, while its folder is gone.
    void ClosesWithItsFolderGone();

private:
    QString Folder(const QString& name);
    void Show(const QString& folder);
    int RowOf(const QString& name);
    void Select(const QString& name);

    std::unique_ptr<TForm1> fForm;
    QTemporaryDir fDir;
    QStringList fMessages;
};

void TestFaults::initTestCase() {
    QCoreApplication::setApplicationName("Corvane");
    gIEPlatformBitmapFactory = IECreateQtPlatformBitmap;
    QVERIFY(fDir.isValid());
    ExceptionDisplay = [this](QWidget*, const QString& message) { fMessages << message; };
    fForm = std::make_unique<TForm1>();
    Form1 = fForm.get();
    fForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(fForm.get()));
    fForm->FileListView1->SetMask("*.*");
}

void TestFaults::cleanupTestCase() {
    Form1 = nullptr;
    fForm.reset();
    ExceptionDisplay = nullptr;
    SetFolderAccessCheck(nullptr);
}

void TestFaults::init() { fMessages.clear(); }

QString TestFaults::Folder(const QString& name) {
    const QString path = fDir.filePath(name);
    fs::create_directories(QFile::encodeName(path).toStdString());
    return path;
}

void TestFaults::Show(const QString& folder) {
    fForm->DirectoryTreeView1->SetSelectedDir(QFile::encodeName(folder).toStdString());
    QCOMPARE(QString::fromStdString(fForm->FileListView1->GetDirectory()), folder + "/");
}

int TestFaults::RowOf(const QString& name) {
    TFileListView* list = fForm->FileListView1;
    const std::string wanted = QFile::encodeName(name).toStdString();
    for (int i = 0; i < list->RowCount(); ++i)
        if (list->ItemAt(i).Caption == wanted) return i;
    return -1;
}

void TestFaults::Select(const QString& name) {
    int row = RowOf(name);
    if (row < 0) {
        fForm->FileListView1->RefreshView();
        row = RowOf(name);
    }
    QVERIFY2(row >= 0, qPrintable(name));
    fForm->FileListView1->SelectRow(row);
    QCOMPARE(QString::fromStdString(fForm->FileListView1->GetSelectedFile()), name);
}

void TestFaults::FileDeletedBeforeSelection() {
    const QString folder = Folder("deleted");
    SaveImage(folder + "/a-kept.bmp", "BMP", QSize(40, 30), Qt::red);
    SaveImage(folder + "/b-gone.bmp", "BMP", QSize(50, 20), Qt::blue);
    Show(folder);
    Select("a-kept.bmp");
    QCOMPARE(Cell(fForm->CommonInfoList, 2, 1), QString("40"));
    // Listed, then gone before the row is chosen: the watcher has not refreshed the list yet.
    QVERIFY(QFile::remove(folder + "/b-gone.bmp"));
    const int row = RowOf("b-gone.bmp");
    QVERIFY(row >= 0);
    fForm->FileListView1->SelectRow(row);
    // Told in the preview and on the status line; no box stops the walk through the folder.
    QVERIFY(fMessages.isEmpty());
    const QString told = fForm->ImageView1->GetMessage();
    QVERIFY2(told.contains("b-gone.bmp"), qPrintable(told));
    QVERIFY(fForm->StatusText().endsWith("\n" + told));
    QVERIFY(ValuesEmpty(fForm->CommonInfoList));
    QCOMPARE(fForm->SpecialInfoList->rowCount(), 0);
    QVERIFY(fForm->ImageView1->IsEmpty());
    // The watcher's refresh drops the row, untold.
    QTRY_COMPARE_WITH_TIMEOUT(RowOf("b-gone.bmp"), -1, 30000);
    QCOMPARE(fForm->FileListView1->RowCount(), 1);
    QVERIFY(fMessages.isEmpty());
}

void TestFaults::ShownFolderGoes_data() {
    QTest::addColumn<bool>("renamed");
    QTest::newRow("deleted") << false;
    QTest::newRow("renamed") << true;
}

void TestFaults::ShownFolderGoes() {
    QFETCH(bool, renamed);
    const QString folder = Folder(renamed ? "to-rename" : "to-delete");
    SaveImage(folder + "/one.bmp", "BMP", QSize(16, 16), Qt::green);
    SaveImage(folder + "/two.jpg", "JPG", QSize(16, 16), Qt::green);
    Show(folder);
    Select("one.bmp");
    QCOMPARE(Cell(fForm->CommonInfoList, 2, 1), QString("16"));
    std::error_code ec;
    const std::string path = QFile::encodeName(folder).toStdString();
    if (renamed)
        fs::rename(path, path + "-renamed", ec);
    else
        fs::remove_all(path, ec);
    QVERIFY2(!ec, ec.message().c_str());
    // The watcher sees the folder go; the list, the tables and the preview empty, untold.
    QTRY_COMPARE_WITH_TIMEOUT(fForm->FileListView1->RowCount(), 0, 30000);
    QVERIFY(ValuesEmpty(fForm->CommonInfoList));
    QCOMPARE(fForm->SpecialInfoList->rowCount(), 0);
    QVERIFY(fForm->ImageView1->IsEmpty());
    QCOMPARE(fMessages.size(), 0);
    // Nothing keeps refreshing a folder that is gone, once its last events are taken.
    QTest::qWait(200);
    const int64_t refreshes = TFileListView::Counters.Refreshes;
    QTest::qWait(500);
    QCOMPARE(TFileListView::Counters.Refreshes, refreshes);
    // The watcher still serves the next folder.
    const QString next = Folder(renamed ? "after-rename" : "after-delete");
    Show(next);
    QCOMPARE(fForm->FileListView1->RowCount(), 0);
    SaveImage(next + "/late.bmp", "BMP", QSize(8, 8), Qt::black);
    QTRY_COMPARE_WITH_TIMEOUT(fForm->FileListView1->RowCount(), 1, 30000);
}

void TestFaults::FolderMayNotBeRead() {
    // Root reads every folder whatever its bits; the access check stands in for them.
    const QString parent = Folder("readable");
    const QString locked = Folder("readable/locked");
    SaveImage(parent + "/outside.bmp", "BMP", QSize(12, 10), Qt::red);
    SaveImage(locked + "/inside.bmp", "BMP", QSize(12, 10), Qt::red);
    const auto restore = qScopeGuard([] { SetFolderAccessCheck(nullptr); });
    const std::string lockedPath = QFile::encodeName(locked).toStdString();

    // Shown, then closed to us: the next change empties the list and the tables.
    Show(locked);
    Select("inside.bmp");
    QCOMPARE(Cell(fForm->CommonInfoList, 2, 1), QString("12"));
    SetFolderAccessCheck([lockedPath](const std::string& f) { return f != lockedPath; });
    SaveImage(locked + "/new.bmp", "BMP", QSize(8, 8), Qt::red);
    QTRY_COMPARE_WITH_TIMEOUT(fForm->FileListView1->RowCount(), 0, 30000);
    QVERIFY(ValuesEmpty(fForm->CommonInfoList));
    QVERIFY(fForm->ImageView1->IsEmpty());

    // Chosen in the tree while closed: the list shows the parent's files, the tables stay empty.
    Show(parent);
    fForm->DirectoryTreeView1->SetSelectedDir(lockedPath);
    QCOMPARE(QString::fromStdString(fForm->FileListView1->GetDirectory()), parent + "/");
    QVERIFY(RowOf("outside.bmp") >= 0);
    QVERIFY(ValuesEmpty(fForm->CommonInfoList));
    QCOMPARE(fMessages.size(), 0);
}

void TestFaults::ManySelectionsDoNotGrow() {
    // The mix needs a sample of every format; the files made here alone are too few of a kind.
    if (!fs::is_directory(CORVANE_CORPUS_DIR)) QSKIP("the sample corpus (CORVANE_CORPUS_DIR) is absent");
    const QString folder = Folder("mixed");
    SaveImage(folder + "/photo.bmp", "BMP", QSize(64, 48), Qt::cyan);
    SaveImage(folder + "/photo.jpg", "JPG", QSize(64, 48), Qt::magenta);
    SaveImage(folder + "/photo.png", "PNG", QSize(64, 48), Qt::yellow);
    WriteBytes(folder + "/empty.jpg", QByteArray());
    WriteBytes(folder + "/notes.txt", "not a picture\n");
    WriteBytes(folder + "/garbage.bmp", QByteArray("BM") + QByteArray(200, '\x7f'));
    {
        QFile whole(folder + "/photo.jpg");
        QVERIFY(whole.open(QIODevice::ReadOnly));
        const QByteArray bytes = whole.readAll();
        WriteBytes(folder + "/cut.jpg", bytes.left(bytes.size() / 2));
    }
    // One small sample of every format, good and broken.
    for (const char* f : {"gif",        "tiff",        "png",        "pcx",        "tga",        "ico",
                          "cur",        "pnm",         "jp2",        "wmf",        "emf",        "avi",
                          "broken/gif", "broken/tiff", "broken/png", "broken/pcx", "broken/tga", "broken/ico",
                          "broken/jp2", "broken/jpeg", "broken/bmp", "broken/avi"}) {
        const std::string sample = SmallestSample(f);
        if (sample.empty()) continue;
        std::string name = f;
        for (char& c : name)
            if (c == '/') c = '-';
        fs::copy_file(sample,
                      QFile::encodeName(folder).toStdString() + "/" + name + "-" + fs::path(sample).filename().string(),
                      fs::copy_options::overwrite_existing);
    }
    Show(folder);
    TFileListView* list = fForm->FileListView1;
    const int rows = list->RowCount();
    QVERIFY(rows >= 8);

    std::vector<QString> names;
    for (int i = 0; i < rows; ++i)
        names.push_back(QFile::decodeName(QByteArray::fromStdString(list->ItemAt(i).Caption)));

    constexpr int kWarmUp = 500;
    constexpr int kSelections = 10000;
    int64_t warm = 0;
    int unread = 0;
    for (int i = 0; i < kWarmUp + kSelections; ++i) {
        if (i == kWarmUp) warm = ResidentBytes();
        list->SelectRow(i % rows, false);
        // Each selection of a picture was read: the status line tells its outcome under its name.
        if (IEIsAcceptedFile(QFile::encodeName(names[i % rows]).toStdString()) &&
            !fForm->StatusText().startsWith(names[i % rows]))
            ++unread;
        if (i % 64 == 0) QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    const int64_t growth = ResidentBytes() - warm;
    QCOMPARE(unread, 0);
    std::printf("%d selections over %d files: resident size %+.2f MB after warm-up\n", kSelections, rows,
                double(growth) / (1 << 20));
    // Messages came only from files that cannot be opened; there are none here.
    QCOMPARE(fMessages.size(), 0);
#ifndef CORVANE_ASAN
    // Generous: a leak of one small image per selection would pass 20 MB many times over.
    QVERIFY2(growth < int64_t(20) << 20, qPrintable(QString("grew %1 bytes").arg(growth)));
#else
    // The sanitizer holds freed memory back on purpose; LeakSanitizer checks for leaks instead.
#endif
}

void TestFaults::ClosesWithItsFolderGone() {
    const QString folder = Folder("last");
    SaveImage(folder + "/x.bmp", "BMP", QSize(8, 8), Qt::red);
    Show(folder);
    Select("x.bmp");
    std::error_code ec;
    fs::remove_all(QFile::encodeName(folder).toStdString(), ec);
    QTRY_COMPARE_WITH_TIMEOUT(fForm->FileListView1->RowCount(), 0, 30000);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    connect(
        fForm->FileListView1->Watcher(), &QThread::finished, this, [finished] { *finished = true; },
        Qt::DirectConnection);
    // The window goes; its destructor waits for the watcher, which must end without a hang.
    Form1 = nullptr;
    fForm.reset();
    QVERIFY(*finished);
}

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
