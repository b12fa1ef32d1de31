// The page control: stepping through the pages, frames and images of a file with Page Down.
#include <QtTest>

#include <QLabel>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTableWidget>
#include <QToolButton>

#include "app/pagebar.h"
#include "app/unit1.h"
#include "image/iebitmap.h"
#include "imageio/imageio.h"
#include "tools/iedigest.h"
#include "view/qtbitmap.h"

using namespace corvane;

namespace {

// The reference for one page: its size and the digest that IEBitmapDigest must give for the bitmap
// shown.
struct TPage {
    int Width;
    int Height;
    const char* Digest; // ImageMagick's FILE[N] as 8-bit blue, green, red
};

// Kind is the word the page label uses for this sort of file, and the position in Pages is the
// zero-based page index.
struct TPagedFile {
    const char* Name;
    const char* Kind;
    std::vector<TPage> Pages;
};

// The pages differ in size or digest within each file, so showing the wrong page cannot pass. The
// counts of 3, 5 and 4 pages are also relied on by the tests further down that name these files
// directly.
const TPagedFile kFiles[] = {
    {"pages3.tif",
     "Page",
     {{13, 7, "05216c9a046883503a2c485b192e1808368dbc34"},
      {9, 11, "b9ca697ca8f89da1da18beeeb395cfb5b5ec0b69"},
      {5, 4, "d03a0699eb1b374b36c3d0661e5f1aa46cc0cd54"}}},
    {"frames5.gif",
     "Frame",
     {{6, 5, "c3926a38cb752cf29aad1f4c92a56d281755b3e7"},
      {6, 5, "a9dd11efabc3fca9f6e3bc8830b172e903788a7b"},
      {6, 5, "3fa2dd61fd0a13ede3120930c6f95afea5e29acd"},
      {6, 5, "4970a9c88ba27877cad30e2f9f93f0fe5dff58b8"},
      {6, 5, "bc243136d6d9e400e493af133fed7a0c3004874c"}}},
    {"icon4.ico",
     "Image",
     {{20, 20, "33cdf8478174a666103a71fb0445e85470fbfd4f"},
      {16, 16, "42e477dd0bc5fab03d3862b48c209c6e2e229cb5"},
      {12, 12, "99306943ad9b512c5e4d606e790cb65d4fe479b3"},
      {8, 8, "60e975366ba19a2c44778d9d6e42720071d41d5c"}}},
};

// A cell without an item reads as a null string, so a missing row shows up as a failed comparison.
QString Cell(QTableWidget* list, int row, int column) {
    const QTableWidgetItem* item = list->item(row, column);
    return item ? item->text() : QString();
}

QString FixturePath(const char* name) { return QString(CORVANE_TEST_DATA) + "/pages/" + name; }

// corvane-info's rows of one page: Parameter -> Value.
QMap<QString, QString> InfoRows(const QString& path, int page) {
    // Runs the command-line tool on one zero-based page. A timeout or a non-zero exit code gives
    // an empty map, so the caller's comparisons then fail on empty values.
    QProcess info;
    info.start(CORVANE_INFO_EXE, {"--digest", "--page", QString::number(page), path});
    QMap<QString, QString> rows;
    if (!info.waitForFinished(60000) || info.exitCode() != 0) return rows;
    for (const QString& line : QString::fromUtf8(info.readAllStandardOutput()).split('\n')) {
        // The line is cut at its first tab, so a value may itself contain tabs. Lines with no tab,
        // or with nothing before it, are dropped.
        const qsizetype tab = line.indexOf('\t');
        if (tab > 0) rows.insert(line.left(tab), line.mid(tab + 1));
    }
    return rows;
}

} // namespace

class TestPages : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void PageDownStepsThroughEveryPage_data();
    void PageDownStepsThroughEveryPage();
    void SinglePictureHidesTheControl();
    void PastTheLastPageIsRefused();

private:
    std::unique_ptr<TForm1> fForm;
};

void TestPages::initTestCase() {
    QCoreApplication::setApplicationName("Corvane");
    gIEPlatformBitmapFactory = IECreateQtPlatformBitmap;
    // An error the window would display is recorded as a test failure instead. QFAIL returns from
    // the lambda only, so the code that raised the message carries on.
    ExceptionDisplay = [](QWidget*, const QString& message) { QFAIL(qPrintable(message)); };
    fForm = std::make_unique<TForm1>();
    Form1 = fForm.get();
    fForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(fForm.get()));
    // The keys are the window's shortcuts: it must be the active one (a display without a window
    // manager activates it only when asked).
    fForm->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(fForm.get()));
}

void TestPages::cleanupTestCase() {
    // The form goes first and the handler last, so a message raised while the form is destroyed
    // still has somewhere to go.
    fForm.reset();
    Form1 = nullptr;
    ExceptionDisplay = nullptr;
}

void TestPages::PageDownStepsThroughEveryPage_data() {
    QTest::addColumn<int>("file");
    // The column carries only an index into kFiles; the test looks up the name and the pages
    // itself.
    for (int i = 0; i < int(std::size(kFiles)); ++i) QTest::newRow(kFiles[i].Name) << i;
}

void TestPages::PageDownStepsThroughEveryPage() {
    QFETCH(int, file);
    const TPagedFile& f = kFiles[file];
    const QString path = FixturePath(f.Name);
    fForm->OpenPath(QFile::encodeName(path).toStdString());
    const int count = int(f.Pages.size());
    TPageBar* bar = fForm->PageBar1;
    // OpenPath already shows page 0, so the key is pressed only from the second round on, once for
    // each further page.
    for (int page = 0; page < count; ++page) {
        if (page > 0) {
            // From the file list, as a user who just picked the file: the key is the window's.
            fForm->FileListView1->setFocus();
            QTest::keyClick(fForm->FileListView1, Qt::Key_PageDown);
        }
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->Pages().Index, page);
        // The label counts from one while the index counts from zero: index 1 of frames5.gif reads
        // "Frame 2 of 5".
        QCOMPARE(bar->PageLabel->text(), QString("%1 %2 of %3").arg(f.Kind).arg(page + 1).arg(count));
        // Each button is disabled at its end of the file: on page 0 there is no previous page, on
        // page count - 1 no next one.
        QCOMPARE(bar->BtnPrevious->isEnabled(), page > 0);
        QCOMPARE(bar->BtnNext->isEnabled(), page + 1 < count);

        const TPage& want = f.Pages[size_t(page)];
        QCOMPARE(Cell(fForm->CommonInfoList, 2, 1), QString::number(want.Width));
        QCOMPARE(Cell(fForm->CommonInfoList, 3, 1), QString::number(want.Height));
        // The digest is taken from the bitmap the window holds, so it proves the pixels changed
        // with the page and not just the label.
        const QString digest = QString::fromStdString(IEBitmapDigest(*fForm->ImageIO1->GetIEBitmap()));
        QCOMPARE(digest, QString(want.Digest));
        QVERIFY(!fForm->ImageIO1->GetAborting());
        QVERIFY(fForm->StatusText().startsWith(f.Name));

        // The tool gets the same zero-based index, and its size and digest must agree with those
        // of the window, which ties both programs to one reading of the file.
        const QMap<QString, QString> info = InfoRows(path, page);
        QCOMPARE(info.value("Width"), QString::number(want.Width));
        QCOMPARE(info.value("Height"), QString::number(want.Height));
        QCOMPARE(info.value("Digest"), digest);
    }
    // Past the last page the key does nothing; Page Up goes back, and so does the button.
    QTest::keyClick(fForm->FileListView1, Qt::Key_PageDown);
    QCOMPARE(bar->Pages().Index, count - 1);
    QTest::keyClick(fForm->FileListView1, Qt::Key_PageUp);
    QCOMPARE(bar->Pages().Index, count - 2);
    QTest::mouseClick(bar->BtnPrevious, Qt::LeftButton);
    // With five frames the index goes 4, then 3 by Page Up, then 2 by the button. With only two
    // pages Page Up would already have reached 0 and the button could go no further, hence the
    // condition.
    if (count > 2) QCOMPARE(bar->Pages().Index, count - 3);
    // The table must follow steps backwards too, so it is compared with whatever page the bar
    // reports now.
    QCOMPARE(Cell(fForm->CommonInfoList, 2, 1), QString::number(f.Pages[size_t(bar->Pages().Index)].Width));
}

void TestPages::SinglePictureHidesTheControl() {
    fForm->OpenPath(QFile::encodeName(FixturePath("frames5.gif")).toStdString());
    // Leaves the bar at index 1, so that a stale index would be noticed when the next file opens.
    QTest::keyClick(fForm->FileListView1, Qt::Key_PageDown);
    QCOMPARE(fForm->PageBar1->Pages().Index, 1);
    // Another file starts at its first page; one of a single picture shows no control at all.
    fForm->OpenPath(QFile::encodeName(FixturePath("pages3.tif")).toStdString());
    QCOMPARE(fForm->PageBar1->Pages().Index, 0);
    // 13 is the width of the first page of pages3.tif; the second is 9 wide.
    QCOMPARE(Cell(fForm->CommonInfoList, 2, 1), QString("13"));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Two files are needed: with one alone, Page Down would have no other file to select and the
    // last check could not succeed.
    for (const char* name : {"a.bmp", "b.bmp"}) {
        QImage one(3, 2, QImage::Format_RGB888);
        one.fill(Qt::red);
        QVERIFY(one.save(dir.filePath(name)));
    }
    fForm->OpenPath(QFile::encodeName(dir.filePath("a.bmp")).toStdString());
    QVERIFY(!fForm->PageBar1->isVisible());
    // With the control hidden the keys are the tables' and the list's again.
    const std::string selected = fForm->FileListView1->GetSelectedFile();
    QTest::keyClick(fForm->FileListView1, Qt::Key_PageDown);
    QVERIFY(fForm->FileListView1->GetSelectedFile() != selected);
}

void TestPages::PastTheLastPageIsRefused() {
    QProcess info;
    // Pages are numbered from 0, so 3 is the first index past the end of a file with three pages.
    info.start(CORVANE_INFO_EXE, {"--page", "3", FixturePath("pages3.tif")});
    QVERIFY(info.waitForFinished(60000));
    QCOMPARE(info.exitCode(), 1);
    QVERIFY(QString::fromUtf8(info.readAllStandardError()).contains("no Page 3 (3 in the file)"));
    // The same QProcess may be started again because waitForFinished has seen the first run end.
    info.start(CORVANE_INFO_EXE, {"--all-pages", "--digest", FixturePath("icon4.ico")});
    QVERIFY(info.waitForFinished(60000));
    QCOMPARE(info.exitCode(), 0);
    const QString out = QString::fromUtf8(info.readAllStandardOutput());
    // The newline in the pattern counts only lines that begin with the Digest parameter, one for
    // each of the four images; the last image is labelled with its zero-based index, 3.
    QCOMPARE(out.count("\nDigest\t"), 4);
    QVERIFY(out.contains("icon4.ico [3]"));
}

QTEST_MAIN(TestPages)
#include "tst_pages.moc"
