#include <QtTest>

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QElapsedTimer>
#include <QTextBrowser>
#include <QToolTip>
#include <QUrlQuery>

#include "inforows/inforows.h"
#include "app/unit1.h"
#include "app/unitabout.h"
#include "image/iebitmap.h"
#include "image/ieformats.h"
#include "imageio/imageio.h"
#include "platform/shellns.h"
#include "view/imageview.h"
#include "view/qtbitmap.h"

using namespace corvane;

// Takes the addresses the window hands to the desktop, so no browser or viewer starts.
class TUrlCatcher : public QObject {
    Q_OBJECT

public:
    // Addresses stay in the order they were opened, and AboutBox relies on it. The list grows
    // across tests, so a test clears it before the click it wants to observe.
    QList<QUrl> Urls;

public slots:
    // This has to be a slot taking one QUrl: QDesktopServices finds it by the name "Open" given in
    // initTestCase, not by a function pointer, so a rename here would only show at run time.
    void Open(const QUrl& url) { Urls << url; }
};

namespace {

const char* const kAllGraphicsMask =
    "*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.jpg;*.jpeg;*.jpe;*.pcx;*.bmp;*.dib;*.rle;*.ico;*.cur;*.png;*.wmf;*.emf;"
    "*.tga;*.targa;*.vda;*.icb;*.vst;*.pix;*.pxm;*.ppm;*.pgm;*.pbm;*.jp2;*.j2k;*.jpc;*.j2c;*.avi;*.gif;"
    "*.webp;*.heic;*.heif;*.hif;*.avif;*.jxl";

const QStringList kCaptions = {"FileName",        "FileType",      "Width", "Height", "BitsPerSample",
                               "SamplesPerPixel", "ColorMapCount", "DpiX",  "DpiY"};

// A cell without an item gives a null string, which compares equal to an empty one. A test that
// must tell a missing cell from an empty one has to look at item() itself.
QString Cell(QTableWidget* list, int row, int column) {
    const QTableWidgetItem* item = list->item(row, column);
    return item ? item->text() : QString();
}

// There is one entry for each row. A separator row, which has no cells, gives an empty string, so
// the indexes of the result still match the rows of the table.
QStringList Column(QTableWidget* list, int column) {
    QStringList texts;
    for (int i = 0; i < list->rowCount(); ++i) texts << Cell(list, i, column);
    return texts;
}

// The platform's question after the mouse rested: is there a hint at this point?
void RestMouse(QWidget* widget, QPoint at) {
    // The event is sent directly and handled before the call returns, so there is no waiting for
    // the tooltip delay. The point is in the coordinates of the widget that is passed, which for
    // table rows must be the viewport.
    QHelpEvent rest(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &rest);
}

void MoveMouse(QTableWidget* list, QPoint at) {
    // Item views receive mouse events in their viewport, and visualItemRect gives viewport
    // coordinates, so a point taken from it can be passed unchanged. No button is held: this is
    // plain hovering, and its effect on LastHintRow and the tooltip can be checked on the next
    // line.
    QMouseEvent move(QEvent::MouseMove, QPointF(at), list->viewport()->mapToGlobal(QPointF(at)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &move);
}

// Runs action once the next modal window is up (message box or dialog), then lets it go.
void WhenModal(std::function<void(QWidget*)> action) {
    // Must be called before the step that opens the window, because that step blocks in the modal
    // event loop. The timer goes on firing inside that loop, looks for a modal window every 10 ms,
    // and so gets to run the action. The action has to close the window, or the blocked call never
    // returns.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            // Stopped before the action, since the action may process events and a running timer
            // would then start it a second time. The timer can only be deleted later, as this code
            // is running inside its own signal.
            timer->stop();
            timer->deleteLater();
            action(modal);
        }
    });
    timer->start();
}

// The parts of the window each watched widget painted, in the window's coordinates.
class TPaints : public QObject {
public:
    QHash<QObject*, QRegion> Painted;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            auto* w = static_cast<QWidget*>(watched);
            Painted[w] += static_cast<QPaintEvent*>(event)->region().translated(w->mapTo(w->window(), QPoint()));
        }
        return false;
    }
};

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void ShowsDesignedState();
    void FilterEntries();
    void FilterBoxMaskRules();
    void ResizeKeepsBottomStrip();
    void LayoutIsRemembered();
    void StatusTextWholeAtTheSmallestSize();
    void StatusLineSelectableAndPaintedAlone();
    void ScrollBarsPaintedAlone();
    void CellsPaintAsTheStyleDoes();
    void CommonInfoHints();
    void SpecialInfoHints();
    void HintOnlyOverRows();
    void SelectingBmpFillsTables();
    void BrokenFileTellsStatus_data();
    void BrokenFileTellsStatus();
    void UndecodedPictureTellsWhy();
    void CutFileTellsItEndsEarly_data();
    void CutFileTellsItEndsEarly();
    void LargeFileShowsProgress();
    void MovingSelectionLoadsOnce();
    void CopiesSelectedRows();
    void CopiesAllRowsWithSeparators();
    void NonImageClearsPreviewKeepsTables();
    void DeletedShownFileClearsTables();
    void FailedReadAfterAGoodOneShowsNothingOfIt_data();
    void FailedReadAfterAGoodOneShowsNothingOfIt();
    void LyingExtensionIsReadByItsContent();
    void CameraJpegShownTheRightWayUp();
    void LoadExceptionShowsMessage();
    void OutOfMemoryShowsMessage_data();
    void OutOfMemoryShowsMessage();
    void FolderChangeEmptiesTables();
    void HelpOpensUserGuide();
    void StartPathPlaces_data();
    void StartPathPlaces();
    void OpenFileSelectsIt();
    void EscapeCancelsLongLoad();
    void EscapeEndsSlowLoadAtOnce();
    void ListFollowsAFileThatGrows();
    void SpecialInfoStartsAtTheTop();
    void SpecialInfoRowsAfterAnotherFile_data();
    void SpecialInfoRowsAfterAnotherFile();
    void AboutBox();
    void EnterPressesExit();

private:
    // Shows the folder (the test's own by default) unless the list shows it already.
    void SelectFile(const QString& name, QString folder = QString());
    void ShowFolder(const QString& folder);
    QString WriteBmp(const QString& name, QColor colour, QSize size = QSize(640, 480));

    std::unique_ptr<TForm1> fForm;
    std::unique_ptr<TFormAbout> fAbout;
    QTemporaryDir fDir;
    QTemporaryDir fSettingsDir;
    TUrlCatcher fUrls;
    QStringList fMessages; // what the message box would have shown
};

void TestMainWindow::initTestCase() {
    QCoreApplication::setApplicationName("Corvane");
    // The window's remembered size lives in the test's own folder, never in the user's settings.
    QVERIFY(fSettingsDir.isValid());
    TForm1::SettingsFile = fSettingsDir.filePath("corvane.conf");
    gIEPlatformBitmapFactory = IECreateQtPlatformBitmap;
    for (const char* scheme : {"file", "https", "mailto"}) QDesktopServices::setUrlHandler(scheme, &fUrls, "Open");
    QVERIFY(fDir.isValid());
    ExceptionDisplay = [this](QWidget*, const QString& message) { fMessages << message; };
    fForm = std::make_unique<TForm1>();
    Form1 = fForm.get();
    fAbout = std::make_unique<TFormAbout>(fForm.get());
    FormAbout = fAbout.get();
    fForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(fForm.get()));
}

void TestMainWindow::cleanupTestCase() {
    // The global pointer is cleared before the box it points to is deleted, so it does not dangle
    // while the windows are being torn down.
    FormAbout = nullptr;
    fAbout.reset();
    fForm.reset();
    ExceptionDisplay = nullptr;
    // The handlers point to fUrls, a member of this object, so they must be removed before it is
    // destroyed.
    for (const char* scheme : {"file", "https", "mailto"}) QDesktopServices::unsetUrlHandler(scheme);
}

// Finds the row by its caption and selects it as a user would, which starts the load. A failed
// check in here returns from this helper only: the test that called it records the failure and
// goes on with its next line.
void TestMainWindow::SelectFile(const QString& name, QString folder) {
    if (folder.isEmpty()) folder = fDir.path();
    TFileListView* list = fForm->FileListView1;
    // The list reports its folder as encoded bytes with a slash at the end, so "/tmp/x" has to be
    // compared as "/tmp/x/". A change of folder empties tables and preview, so it is made only
    // when needed; tests that look at what the previous file left depend on that.
    if (list->GetDirectory() != QFile::encodeName(folder + "/").toStdString()) ShowFolder(folder);
    const std::string wanted = QFile::encodeName(name).toStdString();
    int found = -1;
    for (int pass = 0; pass < 2 && found < 0; ++pass) {
        // A file made just now is listed once the watcher's refresh runs; no need to wait for it.
        if (pass == 1) list->RefreshView();
        for (int i = 0; i < list->RowCount(); ++i)
            if (list->ItemAt(i).Caption == wanted) found = i;
    }
    QVERIFY2(found >= 0, qPrintable(name));
    list->SelectRow(found);
    QCOMPARE(list->GetSelectedFile(), wanted);
}

void TestMainWindow::ShowFolder(const QString& folder) {
    // The folder is set on the tree, not on the list, so this also checks that the list follows
    // the tree. Both must have settled when the call returns, as the next line compares without
    // waiting.
    fForm->DirectoryTreeView1->SetSelectedDir(QFile::encodeName(folder).toStdString());
    QCOMPARE(QString::fromStdString(fForm->FileListView1->GetDirectory()), folder + "/");
}

QString TestMainWindow::WriteBmp(const QString& name, QColor colour, QSize size) {
    QImage image(size, QImage::Format_RGB888);
    image.fill(colour);
    image.setDotsPerMeterX(3780); // 96 dots per inch
    image.setDotsPerMeterY(3780);
    const QString path = fDir.filePath(name);
    if (!image.save(path, "BMP")) return QString();
    return path;
}

void TestMainWindow::ShowsDesignedState() {
    TForm1& f = *fForm;
    QCOMPARE(f.windowTitle(), QString("Corvane"));
    // The window installed the library's codecs.
    QVERIFY(DefGIF_LZWDECOMPFUNC && DefTIFF_LZWDECOMPFUNC);
    for (const char* name : {"BtnOk", "Panel1", "Files", "Splitter1", "DirectoryTreeView1", "FileListView1",
                             "Splitter2", "Panel2", "Splitter3", "CommonInfoBox", "CommonInfoList", "FilterComboBox1",
                             "Splitter4", "SpecialInfoBox", "SpecialInfoList", "ImageView1", "BtnHelp", "BtnAbout"})
        QVERIFY2(f.findChild<QWidget*>(name), name);
    QCOMPARE(f.Files->title(), QString("Files"));
    QCOMPARE(f.CommonInfoBox->title(), QString("Common Info "));
    QCOMPARE(f.SpecialInfoBox->title(), QString("Special Info"));
    QCOMPARE(f.BtnOk->text(), QString("&Exit"));
    QCOMPARE(f.BtnAbout->text(), QString(" &About ..."));
    QCOMPARE(f.BtnHelp->text(), QString(" &Help"));
    // Enter never presses Exit.
    QVERIFY(!f.BtnOk->isDefault());
    QVERIFY(!f.BtnOk->autoDefault());

    QCOMPARE(f.FilterComboBox1->currentIndex(), 0);
    QCOMPARE(f.FilterComboBox1->currentText(), QString("All graphics"));
    QCOMPARE(f.FileListView1->GetMask(), std::string(kAllGraphicsMask));

    QCOMPARE(Column(f.CommonInfoList, 0), kCaptions);
    for (int i = 0; i < 9; ++i) {
        QVERIFY(f.CommonInfoList->item(i, 1) && f.CommonInfoList->item(i, 2)); // Value and Help cells
        QCOMPARE(Cell(f.CommonInfoList, i, 1), QString());
        QCOMPARE(Cell(f.CommonInfoList, i, 2), QString());
    }
    for (QTableWidget* list : {f.CommonInfoList, f.SpecialInfoList}) {
        QCOMPARE(list->columnCount(), 3);
        QCOMPARE(list->horizontalHeaderItem(0)->text(), QString("Parameter"));
        QCOMPARE(list->horizontalHeaderItem(1)->text(), QString("Value"));
        QVERIFY(list->isColumnHidden(2));
        QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    }
    QCOMPARE(f.SpecialInfoList->rowCount(), 0);
    QVERIFY(f.ImageView1->IsEmpty());
    QCOMPARE(f.StatusText(), QString());
    QVERIFY(!f.ProgressBar1->isVisible());

    // The tree starts at the Desktop, opened down to the folder the program was started in,
    // which the list shows through the filter of the first entry.
    QVERIFY(f.DirectoryTreeView1->RootNode());
    QCOMPARE(f.DirectoryTreeView1->topLevelItem(0), f.DirectoryTreeView1->RootNode());
    QVERIFY(f.DirectoryTreeView1->RootNode()->isExpanded());
    const std::string startFolder = QDir::currentPath().toStdString() + "/";
    QCOMPARE(f.DirectoryTreeView1->GetSelectedDir(), startFolder);
    QCOMPARE(f.FileListView1->GetDirectory(), startFolder);
    QVERIFY(f.FileListView1->GetVirtual());
    QVERIFY(f.FileListView1->GetReadOnly());
    QVERIFY(f.FileListView1->GetShowROFiles());
    QCOMPARE(f.FileListView1->GetFilterCombo(), static_cast<QComboBox*>(f.FilterComboBox1));
    QCOMPARE(f.FileListView1->ColumnCount(), 2);
    QCOMPARE(f.FileListView1->Column(0).Caption, QString("File"));
    QCOMPARE(f.FileListView1->Column(1).Caption, QString("Size"));
    QCOMPARE(f.FileListView1->Column(1).Tag, 1);
    QVERIFY(f.DirectoryTreeView1->GetReadOnly());
    QCOMPARE(f.DirectoryTreeView1->indentation(), 19);
    // The tree starts at its left edge, however deep the start folder.
    QTRY_VERIFY(f.DirectoryTreeView1->currentItem());
    QApplication::processEvents();
    QCOMPARE(f.DirectoryTreeView1->horizontalScrollBar()->value(), 0);

    // Tab order: Exit, the panes, the filter box, Help, About.
    QStringList tabChain;
    QWidget* w = f.BtnOk;
    do {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(&f)) tabChain << w->objectName();
        w = w->nextInFocusChain();
    } while (w != f.BtnOk);
    QCOMPARE(tabChain,
             QStringList({"BtnOk", "DirectoryTreeView1", "FileListView1", "CommonInfoList", "SpecialInfoList",
                          "FilterComboBox1", "BtnHelp", "BtnAbout"}));
}

void TestMainWindow::FilterEntries() {
    TFilterComboBox* box = fForm->FilterComboBox1;
    QCOMPARE(box->count(), 20);
    const struct {
        int Index;
        const char* Description;
        const char* Mask;
    } entries[] = {
        {0, "All graphics", kAllGraphicsMask},
        {1, "TIFF Bitmap (TIF;TIFF;FAX;G3N;G3F)", "*.tif;*.tiff;*.fax;*.g3n;*.g3f"},
        {4, "Windows Bitmap (BMP;DIB;RLE)", "*.bmp;*.dib;*.rle"},
        {10, "Targa Bitmap (TGA;TARGA;VDA;ICB;VST;PIX)", "*.tga;*.targa;*.vda;*.icb;*.vst;*.pix"},
        {11, "Portable Pixmap, GreyMap, BitMap (PXM;PPM;PGM;PBM)", "*.pxm;*.ppm;*.pgm;*.pbm"},
        {14, "Video for Windows (AVI)", "*.avi"},
        {15, "CompuServe Bitmap (GIF)", "*.gif"},
        {16, "WebP image (WEBP)", "*.webp"},
        {17, "HEIF image (HEIC;HEIF;HIF)", "*.heic;*.heif;*.hif"},
        {18, "AVIF image (AVIF)", "*.avif"},
        {19, "JPEG XL image (JXL)", "*.jxl"},
    };
    for (const auto& e : entries) {
        QCOMPARE(box->itemText(e.Index), QString(e.Description));
        QCOMPARE(box->itemData(e.Index).toString(), QString(e.Mask));
    }
    // Choosing an entry gives the list its mask and leaves preview and tables alone.
    const QStringList before = Column(fForm->CommonInfoList, 1);
    box->setCurrentIndex(4);
    QCOMPARE(fForm->FileListView1->GetMask(), std::string("*.bmp;*.dib;*.rle"));
    QCOMPARE(Column(fForm->CommonInfoList, 1), before);
    box->setCurrentIndex(0);
    QCOMPARE(fForm->FileListView1->GetMask(), std::string(kAllGraphicsMask));
}

void TestMainWindow::FilterBoxMaskRules() {
    TFilterComboBox box;
    QCOMPARE(box.GetMask(), std::string("*.*")); // no entries
    box.SetFilter("Text|*.txt|Pictures|*.png;*.bmp");
    QCOMPARE(box.count(), 2);
    box.setCurrentIndex(-1);
    QCOMPARE(box.GetMask(), std::string("*.png;*.bmp")); // the last entry is chosen first
    QCOMPARE(box.currentIndex(), 1);
    box.setCurrentIndex(0);
    QCOMPARE(box.GetMask(), std::string("*.txt"));
}

void TestMainWindow::ResizeKeepsBottomStrip() {
    TForm1& f = *fForm;
    QCOMPARE(f.logicalDpiY(), 96);
    // The first window takes about 80% of the screen (and never less than its smallest size).
    const QSize screen = f.screen()->availableGeometry().size();
    const QSize first = (QSizeF(screen) * 0.8).toSize().expandedTo(f.minimumSize());
    QCOMPARE(f.size(), first);
    const QSize designed = f.size();

    const auto checkNoOverlap = [&f] {
        const QList<QWidget*> strip = {f.FilterComboBox1, f.BtnOk, f.BtnAbout, f.BtnHelp};
        for (QWidget* w : strip) {
            QVERIFY2(f.rect().contains(w->geometry()), qPrintable(w->objectName()));
            QVERIFY2(!w->geometry().intersects(f.Panel1->geometry()), qPrintable(w->objectName()));
            QVERIFY2(w->width() >= w->minimumSizeHint().width() || w == f.FilterComboBox1, qPrintable(w->objectName()));
            for (QWidget* other : strip)
                if (other != w) QVERIFY2(!w->geometry().intersects(other->geometry()), qPrintable(w->objectName()));
        }
        QCOMPARE(f.Panel1->width(), f.width());
        // The nine Common Info rows are in view.
        const QTableWidget* common = f.CommonInfoList;
        QVERIFY(common->visualItemRect(common->item(8, 0)).bottom() <= common->viewport()->height());
    };
    // Smaller than its smallest size it does not go; there nothing overlaps.
    f.resize(300, 200);
    QTRY_COMPARE(f.size(), f.minimumSize());
    QVERIFY(f.minimumWidth() >= 640 && f.minimumHeight() >= 480);
    checkNoOverlap();
    const int previewSmall = f.ImageView1->width() * f.ImageView1->height();
    const int specialSmall = f.SpecialInfoList->width();

    // A large window gives its room to the preview (and Special Info), not to one pane alone.
    f.resize(1600, 1100);
    QTRY_COMPARE(f.size(), QSize(1600, 1100));
    checkNoOverlap();
    QVERIFY(f.ImageView1->width() * f.ImageView1->height() > 4 * previewSmall);
    QVERIFY(f.ImageView1->height() > 600);
    QVERIFY2(f.SpecialInfoList->width() > specialSmall,
             qPrintable(QString("%1 %2 s4 %3 %4 s2 %5 %6")
                            .arg(f.SpecialInfoList->width())
                            .arg(specialSmall)
                            .arg(f.Splitter4->sizes()[0])
                            .arg(f.Splitter4->sizes()[1])
                            .arg(f.Splitter2->sizes()[0])
                            .arg(f.Splitter2->sizes()[1])));
    QVERIFY(f.DirectoryTreeView1->width() < 500);

    f.resize(designed);
    QTRY_COMPARE(f.size(), designed);
}

void TestMainWindow::LayoutIsRemembered() {
    TForm1& f = *fForm;
    const QSize before = f.size();
    const QList<int> split = {300, 700};
    f.resize(900, 700);
    QTRY_COMPARE(f.size(), QSize(900, 700));
    f.Splitter4->setSizes(split);
    const QList<int> sizes = f.Splitter4->sizes();
    f.SaveLayout();
    QVERIFY(QFileInfo(TForm1::SettingsFile).isFile());
    {
        // The next run opens as this one was left.
        TForm1 next;
        QCOMPARE(next.size(), QSize(900, 700));
        next.show();
        QVERIFY(QTest::qWaitForWindowExposed(&next));
        QCOMPARE(next.Splitter4->sizes(), sizes);
    }
    QVERIFY(QFile::remove(TForm1::SettingsFile));
    f.resize(before);
    QTRY_COMPARE(f.size(), before);
}

void TestMainWindow::StatusTextWholeAtTheSmallestSize() {
    TForm1& f = *fForm;
    const QSize before = f.size();
    f.resize(f.minimumSize());
    QTRY_COMPARE(f.size(), f.minimumSize());
    QFile text(fDir.filePath("a file with a rather long name that says nothing.png"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("no picture here, just some words in a file that claims to be a picture");
    text.close();
    f.FileListView1->RefreshView();
    // A line that needs more than the width: wrapped, whole, on lines that are all in view.
    const QString longText = QFileInfo(text).fileName() + QString::fromUtf8(" \u2014 1 ms\n") +
        "The file could not be read completely. Its compression or layout is not supported." +
        "\nRead as Windows Bitmap, as its content shows; its name says otherwise.";
    SelectFile(QFileInfo(text).fileName());
    const QString told = f.StatusText();
    QVERIFY2(told.contains("This is not a PNG file."), qPrintable(told));
    for (const QString& status : {told, longText}) {
        if (status != told) f.ShowStatus(status);
        QLabel* line = f.StatusLine;
        QCOMPARE(line->text(), status); // nothing cut or elided
        QVERIFY(line->wordWrap());
        // Once the window has laid itself out again, every line is in view inside its box.
        QTRY_VERIFY2(line->heightForWidth(line->width()) <= line->height(),
                     qPrintable(QString("%1 > %2").arg(line->heightForWidth(line->width())).arg(line->height())));
        QVERIFY(line->isVisible());
        QTRY_VERIFY(f.StatusStack->geometry().bottom() <= f.CommonInfoBox->rect().bottom());
    }
    f.ClearSpecialInfo();
    f.resize(before);
    QTRY_COMPARE(f.size(), before);
}

// The status line's text can be selected and copied with the mouse; a new text repaints the line's
// place and none of the boxes beneath it, and the place shows them exactly as they are beneath.
void TestMainWindow::StatusLineSelectableAndPaintedAlone() {
    TForm1& f = *fForm;
    QVERIFY(!WriteBmp("whole.bmp", Qt::green).isEmpty());
    SelectFile("whole.bmp");
    QLabel* line = f.StatusLine;
    QVERIFY2(f.StatusText().startsWith("whole.bmp"), qPrintable(f.StatusText()));
    QEnterEvent enter(QPointF(2, 2), line->mapTo(&f, QPointF(2, 2)), line->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(line, &enter);
    QVERIFY(line->textInteractionFlags() & Qt::TextSelectableByMouse);
    line->setSelection(0, 9);
    QCOMPARE(line->selectedText(), QString("whole.bmp"));

    TPaints paints;
    QCoreApplication::processEvents();
    const QList<QWidget*> watched = {&f, f.CommonInfoBox, f.StatusStack, line->parentWidget(), line};
    for (QWidget* w : watched) w->installEventFilter(&paints);
    f.ShowStatus("another text");
    QCoreApplication::processEvents();
    const QRect place(f.StatusStack->mapTo(&f, QPoint()), f.StatusStack->size());
    QVERIFY(paints.Painted.value(line).intersects(place));
    QVERIFY(!paints.Painted.value(f.CommonInfoBox).intersects(place));
    QVERIFY(!paints.Painted.value(&f).intersects(place));

    // What the place shows with no text is what lies beneath it when it is not there.
    f.ShowStatus(QString());
    QSizePolicy policy = f.StatusStack->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    f.StatusStack->setSizePolicy(policy);
    const QImage shown = f.grab(place).toImage();
    f.StatusStack->hide();
    const QImage beneath = f.grab(place).toImage();
    f.StatusStack->show();
    policy.setRetainSizeWhenHidden(false);
    f.StatusStack->setSizePolicy(policy);
    QVERIFY(!shown.isNull());
    QCOMPARE(shown, beneath);
}

// Where the style paints a scroll bar whole, the bar is opaque: it repaints without the box
// beneath it, and looks as it did over it.
void TestMainWindow::ScrollBarsPaintedAlone() {
    TForm1& f = *fForm;
    TFileListView* list = f.FileListView1;
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QCoreApplication::processEvents();
    QScrollBar* bar = list->verticalScrollBar();
    QVERIFY(bar->isVisible());
    QVERIFY(bar->testAttribute(Qt::WA_OpaquePaintEvent)); // the offscreen platform's style paints it whole
    const QRect place(bar->mapTo(&f, QPoint()), bar->size());
    TPaints paints;
    f.Files->installEventFilter(&paints);
    bar->update();
    QCoreApplication::processEvents();
    QVERIFY(!paints.Painted.value(f.Files).intersects(place));
    const QImage opaque = f.grab(place).toImage();
    bar->setAttribute(Qt::WA_OpaquePaintEvent, false);
    const QImage overTheBox = f.grab(place).toImage();
    bar->setAttribute(Qt::WA_OpaquePaintEvent);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QCOMPARE(opaque, overTheBox);
}

// The file list and the tables paint a cell once and then from that picture: what they show is
// what the style paints, selected rows, icons and texts of every column alike.
void TestMainWindow::CellsPaintAsTheStyleDoes() {
    TForm1& f = *fForm;
    QVERIFY(!WriteBmp("whole.bmp", Qt::green).isEmpty());
    QVERIFY(!WriteBmp("photo.bmp", QColor(20, 140, 220)).isEmpty());
    SelectFile("photo.bmp");
    SelectFile("whole.bmp");
    SelectFile("photo.bmp");
    f.SpecialInfoList->selectRow(0);
    QCoreApplication::processEvents();
    for (QAbstractItemView* view :
         std::initializer_list<QAbstractItemView*>{f.FileListView1, f.CommonInfoList, f.SpecialInfoList}) {
        const QImage cached = view->viewport()->grab().toImage();
        QAbstractItemDelegate* own = view->itemDelegate();
        QStyledItemDelegate plain;
        view->setItemDelegate(&plain);
        const QImage direct = view->viewport()->grab().toImage();
        view->setItemDelegate(own);
        QCOMPARE(cached, direct);
    }
    f.SpecialInfoList->clearSelection();
    f.FileListView1->SelectRow(-1); // the next test's selection is a new one
}

void TestMainWindow::CommonInfoHints() {
    TForm1& f = *fForm;
    f.FillCommonInfo(); // the help texts come with the first fill
    QTableWidget* list = f.CommonInfoList;
    MoveMouse(list, list->visualItemRect(list->item(4, 0)).center());
    QCOMPARE(LastHintRow, 4);
    QCOMPARE(list->toolTip(),
             QString("Bits number each sample has.\nValues handles are:\n  1 for black & white\n"
                     "  2..7 for colormapped bitmap (from 4 to 256 colors)\n  8 for colormapped or true color"));
    QCOMPARE(f.HintHidePause(), 10000);
    const QStringList help = Column(list, 2);
    QCOMPARE(help[8], QString("Specifies the DpiY (vertical dots per inch) of the image."));
    for (int i = 0; i < 4; ++i) QCOMPARE(help[i], QString());

    MoveMouse(list, list->visualItemRect(list->item(0, 1)).center());
    QCOMPARE(LastHintRow, 0);
    QCOMPARE(list->toolTip(), QString()); // FileName has no help: no hint

    // Below the last row: no row, and the hint text stays as it was.
    MoveMouse(list, list->visualItemRect(list->item(6, 1)).center());
    const QRect last = list->visualItemRect(list->item(8, 0));
    MoveMouse(list, QPoint(last.center().x(), last.bottom() + 10));
    QCOMPARE(LastHintRow, -1);
    QCOMPARE(list->toolTip(), QString("ColorMapCount is the number of entries in ColorMap array."));

    // Clearing keeps the help cells.
    f.ClearCommonInfo();
    QCOMPARE(Column(list, 2), help);
    MoveMouse(list, list->visualItemRect(list->item(4, 0)).center());
    QVERIFY(list->toolTip().startsWith("Bits number each sample has."));
}

void TestMainWindow::SpecialInfoHints() {
    QTableWidget* list = fForm->SpecialInfoList;
    fForm->ClearSpecialInfo();
    list->setRowCount(2); // a parameter row and a separator row (no cells)
    list->setItem(0, 0, new QTableWidgetItem("GIF_Ratio"));
    list->setItem(0, 1, new QTableWidgetItem("0"));
    list->setItem(0, 2, new QTableWidgetItem("Aspect ratio."));
    const QRect first = list->visualItemRect(list->item(0, 0));
    MoveMouse(list, first.center());
    QCOMPARE(LastHintRow, 0);
    QCOMPARE(list->toolTip(), QString("Aspect ratio."));
    MoveMouse(list, first.center() + QPoint(0, first.height())); // over the separator
    QCOMPARE(LastHintRow, -1);
    fForm->ClearSpecialInfo();
    QCOMPARE(list->rowCount(), 0);
}

void TestMainWindow::HintOnlyOverRows() {
    TForm1& f = *fForm;
    f.FillCommonInfo();
    QTableWidget* list = f.CommonInfoList;
    // A hint left from an earlier test would make the checks below pass or fail for the wrong
    // reason. Hiding may take a moment, hence the wait.
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());

    const QPoint row4 = list->visualItemRect(list->item(4, 0)).center();
    MoveMouse(list, row4);
    RestMouse(list->viewport(), row4);
    QTRY_VERIFY(QToolTip::isVisible());
    QVERIFY(QToolTip::text().startsWith("Bits number each sample has."));
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());

    // Resting below the last row shows nothing, not the text of the row passed last.
    const QRect last = list->visualItemRect(list->item(8, 0));
    const QPoint below(last.center().x(), last.bottom() + 10);
    MoveMouse(list, below);
    RestMouse(list->viewport(), below);
    QVERIFY(!QToolTip::isVisible());

    // Nor over the column captions.
    MoveMouse(list, row4);
    // The mouse was put back on row 4 first, so a row and its hint text are at hand. The captions
    // must not borrow that text. The point asked about lies 5 pixels inside the second caption.
    QHeaderView* header = list->horizontalHeader();
    RestMouse(header->viewport(), QPoint(header->sectionPosition(1) + 5, header->height() / 2));
    QVERIFY(!QToolTip::isVisible());
}

void TestMainWindow::SelectingBmpFillsTables() {
    // Later tests select this photo.bmp again and expect the values listed below, so its name,
    // size and resolution matter beyond this test.
    const QString path = WriteBmp("photo.bmp", QColor(20, 140, 220));
    QVERIFY(!path.isEmpty());
    ShowFolder(fDir.path());
    SelectFile("photo.bmp");
    QVERIFY(!fForm->ImageIO1->GetAborting());

    // In the order of kCaptions. The picture is saved with three samples of 8 bits for each pixel
    // and therefore has no colour map, which gives 8, 3 and 0.
    const QStringList values = {"photo.bmp", "Windows Bitmap (BMP) ver.3", "640", "480", "8", "3", "0", "96", "96"};
    QCOMPARE(Column(fForm->CommonInfoList, 1), values);
    QCOMPARE(Column(fForm->SpecialInfoList, 0), QStringList({"BMP_Compression", "BMP_Version"}));
    QCOMPARE(Column(fForm->SpecialInfoList, 1), QStringList({"BMP_UNCOMPRESSED", "BMP_BM3"}));
    // The status line names the file and the time the load took, and nothing went wrong.
    const QString status = fForm->StatusText();
    // The time differs from run to run, so only its form is checked: digits, a space, and then ms
    // or s.
    QVERIFY2(status.startsWith("photo.bmp") && status.contains(QRegularExpression("\\d+ (ms|s)")), qPrintable(status));
    QVERIFY(!status.contains("could not"));
    // Special Info holds exactly the rows built from the record.
    const TInfoRows rows = BuildSpecialInfoRows(fForm->ImageIO1->GetParams(), QFile::encodeName(path).toStdString());
    QTableWidget* special = fForm->SpecialInfoList;
    QCOMPARE(special->rowCount(), int(rows.size()));
    for (int i = 0; i < int(rows.size()); ++i) {
        // A separator is a row with no items at all, so all three pointers must be null. It is not
        // a row of empty cells.
        if (rows[size_t(i)].Separator) {
            QVERIFY(!special->item(i, 0) && !special->item(i, 1) && !special->item(i, 2));
            continue;
        }
        QCOMPARE(Cell(special, i, 0), QString::fromStdString(rows[size_t(i)].Parameter));
        QCOMPARE(Cell(special, i, 1), QString::fromStdString(rows[size_t(i)].Value));
        QCOMPARE(Cell(special, i, 2), QString::fromStdString(rows[size_t(i)].Help));
    }
    // The preview shows the picture, fitted.
    TImageView* view = fForm->ImageView1;
    QVERIFY(!view->IsEmpty());
    // Fitted means that the picture fills the view in at least one direction, to within a pixel.
    // Which one depends on the proportions of the view, so either will do.
    const QRectF shown = view->GetImageRect();
    QVERIFY(qAbs(shown.width() - view->width()) < 1 || qAbs(shown.height() - view->height()) < 1);
    // The picture has one colour throughout, so scaling cannot change it, and the centre of the
    // view is covered however wide the margins are.
    QCOMPARE(view->grab().toImage().pixelColor(view->width() / 2, view->height() / 2), QColor(20, 140, 220));
}

void TestMainWindow::BrokenFileTellsStatus_data() {
    // Files whose readers give up: an empty file, a header the reader refuses, a frame of no size.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");
    // "Not completely" only when the header was read; else the reason alone.
    QTest::newRow("empty") << fDir.filePath("empty.bmp") << "The file is empty.";
    QTest::newRow("run-length top-down")
        << QString(CORVANE_CORPUS_DIR "/broken/bmp/bmpsuite-b/rletopdown.bmp")
        << "The file could not be read completely. BMP: a top-down bitmap cannot be run-length encoded.";
    QTest::newRow("jpeg frame of no size")
        << QString(CORVANE_CORPUS_DIR "/broken/jpeg/synthetic/hopper-sof-zero-size.jpg")
        << "JPEG: Empty JPEG image (DNL not supported).";
}

void TestMainWindow::BrokenFileTellsStatus() {
    QFETCH(QString, path);
    QFETCH(QString, reason);
    QVERIFY(!WriteBmp("whole.bmp", Qt::green).isEmpty());
    QFile empty(fDir.filePath("empty.bmp"));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    if (!QFileInfo::exists(path)) QSKIP("sample file missing");

    // A picture first: a reader that gives up before it sets up the image must not leave that
    // picture on show as if it were the file's.
    SelectFile("whole.bmp");
    QVERIFY(!fForm->ImageView1->IsEmpty());
    const QFileInfo info(path);
    SelectFile(info.fileName(), info.absolutePath());
    QVERIFY(fForm->ImageIO1->GetAborting());
    const QString status = fForm->StatusText();
    QVERIFY2(status.startsWith(info.fileName()), qPrintable(status));
    // The reader's reason follows the sentence.
    QVERIFY2(status.endsWith("\n" + reason), qPrintable(status));
    QVERIFY(fMessages.isEmpty()); // a broken file is no exception
    QVERIFY(fForm->ImageView1->IsEmpty());
    // The tables still show what the record holds.
    const TInfoRows common = BuildCommonInfoRows(fForm->ImageIO1->GetParams(), fForm->ImageIO1->GetReadExtent());
    for (int i = 0; i < int(common.size()); ++i)
        QCOMPARE(Cell(fForm->CommonInfoList, i, 1), QString::fromStdString(common[size_t(i)].Value));
}

// A page whose compression the reader does not decode: its header is shown, the picture is not,
// and the status line says so and names what was not decoded.
void TestMainWindow::UndecodedPictureTellsWhy() {
    const QFileInfo info(CORVANE_CORPUS_DIR "/tiff/libtiffpic/off_luv32.tif");
    if (!info.exists()) QSKIP("sample file missing");
    SelectFile(info.fileName(), info.absolutePath());
    QVERIFY(fForm->ImageIO1->GetAborting());
    const QString status = fForm->StatusText();
    QVERIFY2(status.endsWith("\nThe picture could not be shown. TIFF compression 34676 is not decoded."),
             qPrintable(status));
    QVERIFY(fMessages.isEmpty());
    const TInfoRows special = BuildSpecialInfoRows(fForm->ImageIO1->GetParams(), info.filePath().toStdString());
    bool code = false;
    for (const TInfoRow& row : special)
        code = code || (row.Parameter == "TIFF_CompressionTag" && row.Value == "34676 SGI LogLuv");
    QVERIFY(code);
    QVERIFY(fForm->ImageIO1->GetParams().Width > 0);
}

void TestMainWindow::CutFileTellsItEndsEarly_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("aborts");
    QTest::addColumn<QString>("sentence");
    const QString endsEarly = "The file ends early; the missing part is shown blank.";
    QTest::newRow("bitmap cut in its rows") << fDir.filePath("cut.bmp") << false << endsEarly;
    QTest::newRow("jpeg cut in its data")
        << QString(CORVANE_CORPUS_DIR "/broken/jpeg/synthetic/cat-truncated-50pct.jpg") << false << endsEarly;
    // The reader gives up as well: its own sentence wins.
    QTest::newRow("jpeg cut after its first marker")
        << fDir.filePath("header.jpg") << true << "JPEG: JPEG datastream contains no image.";
}

void TestMainWindow::CutFileTellsItEndsEarly() {
    QFETCH(QString, path);
    QFETCH(bool, aborts);
    QFETCH(QString, sentence);
    // If the picture could not be saved, WriteBmp gives an empty name, the file does not open and
    // the next check stops the test.
    QFile whole(WriteBmp("whole.bmp", Qt::green));
    QVERIFY(whole.open(QIODevice::ReadOnly));
    const QByteArray bitmap = whole.readAll();
    // True only if the file opened and took every byte. The file is closed when the lambda
    // returns, so the reader then finds it complete on disk.
    const auto write = [this](const QString& name, const QByteArray& bytes) {
        QFile file(fDir.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    // The pixels take 640 x 480 x 3 = 921,600 bytes, far more than the header. Half of the file
    // therefore keeps the whole header and about half of the rows.
    QVERIFY(write("cut.bmp", bitmap.left(bitmap.size() / 2)));
    // Start of image and a JFIF header, then nothing.
    QVERIFY(write("header.jpg", QByteArray::fromHex("ffd8ffe000104a46494600010100000100010000")));
    if (!QFileInfo::exists(path)) QSKIP("sample file missing");

    const QFileInfo info(path);
    SelectFile(info.fileName(), info.absolutePath());
    QCOMPARE(fForm->ImageIO1->GetAborting(), aborts);
    QVERIFY(fForm->ImageIO1->GetTruncated());
    const QString status = fForm->StatusText();
    QVERIFY2(status.startsWith(info.fileName()), qPrintable(status));
    // Takes everything after the first line break, so the comparison also fails if more text
    // follows the sentence.
    QCOMPARE(status.section('\n', 1), sentence);
    QVERIFY(fMessages.isEmpty());
    QCOMPARE(fForm->ImageView1->IsEmpty(), aborts);

    // The next complete file has no second line.
    SelectFile("whole.bmp");
    QVERIFY(!fForm->ImageIO1->GetTruncated());
    QVERIFY2(!fForm->StatusText().contains('\n'), qPrintable(fForm->StatusText()));
}

void TestMainWindow::LargeFileShowsProgress() {
    QVERIFY(!WriteBmp("large.bmp", Qt::darkCyan, QSize(1600, 1200)).isEmpty());
    fForm->FileListView1->RefreshView();
    QList<int> values;
    bool shownWhileLoading = false;
    const auto watch = connect(fForm->ProgressBar1, &QProgressBar::valueChanged, this, [&](int v) {
        values << v;
        shownWhileLoading |= fForm->ProgressBar1->isVisible();
    });
    fForm->ProgressDelayMs = 0;
    SelectFile("large.bmp");
    fForm->ProgressDelayMs = 50;
    disconnect(watch);
    QVERIFY(!fForm->ImageIO1->GetAborting());
    QVERIFY(shownWhileLoading);
    QVERIFY(values.size() > 10);
    QCOMPARE(*std::max_element(values.begin(), values.end()), 100);
    QVERIFY(std::is_sorted(values.begin(), values.end() - 1)); // then back to 0 for the next load
    QVERIFY(!fForm->ProgressBar1->isVisible());
    QVERIFY(fForm->StatusLine->isVisible());
    QCOMPARE(Cell(fForm->CommonInfoList, 2, 1), QString("1600"));
}

void TestMainWindow::MovingSelectionLoadsOnce() {
    // Selected before the counter is attached, so that this load is not counted. The file comes
    // from the earlier tests.
    SelectFile("whole.bmp");
    int loads = 0;
    fForm->ImageIO1->OnFinishWork = [&](TImageIO*) { ++loads; };
    // The list reports the row left and the row taken; the file is read once.
    SelectFile("photo.bmp");
    QCOMPARE(loads, 1);
    QCOMPARE(Cell(fForm->CommonInfoList, 0, 1), QString("photo.bmp"));
    // Deselecting leaves no row: nothing is read, the preview empties.
    fForm->FileListView1->clearSelection();
    QCOMPARE(loads, 1);
    QVERIFY(fForm->ImageView1->IsEmpty());
    // The callback refers to the local counter, so it must be gone before the function returns and
    // another test loads a file.
    fForm->ImageIO1->OnFinishWork = nullptr;
}

void TestMainWindow::CopiesSelectedRows() {
    SelectFile("photo.bmp");
    QTableWidget* list = fForm->CommonInfoList;
    list->clearSelection();
    list->selectRow(3);
    list->selectionModel()->select(list->model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QGuiApplication::clipboard()->clear();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("Width\t640\nHeight\t480\n"));

    // The context menu offers the same, and all rows.
    QStringList entries;
    for (QAction* a : list->actions()) entries << a->text();
    QCOMPARE(entries, QStringList({"Copy", "Copy all"}));
    QCOMPARE(list->contextMenuPolicy(), Qt::ActionsContextMenu);
    list->actions().at(1)->trigger();
    const QStringList lines = QGuiApplication::clipboard()->text().split('\n');
    QCOMPARE(lines.size(), 10); // nine rows, each ended by a line break
    QCOMPARE(lines[0], QString("FileName\tphoto.bmp"));
    QCOMPARE(lines[8], QString("DpiY\t96"));
}

void TestMainWindow::CopiesAllRowsWithSeparators() {
    QTableWidget* list = fForm->SpecialInfoList;
    fForm->ClearSpecialInfo();
    list->setRowCount(3); // a parameter row, a separator row (no cells), a row with a line break
    list->setItem(0, 0, new QTableWidgetItem("JPEG_Marker_Count"));
    list->setItem(0, 1, new QTableWidgetItem("1"));
    list->setItem(2, 0, new QTableWidgetItem("JPEG_Marker_0"));
    list->setItem(2, 1, new QTableWidgetItem("two\nlines"));
    list->selectAll();
    QCOMPARE(TForm1::RowsText(list, false), QString("JPEG_Marker_Count\t1\n\nJPEG_Marker_0\ttwo lines\n"));
    list->clearSelection();
    QCOMPARE(TForm1::RowsText(list, false), QString());
    list->actions().at(1)->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("JPEG_Marker_Count\t1\n\nJPEG_Marker_0\ttwo lines\n"));
    fForm->ClearSpecialInfo();
}

void TestMainWindow::NonImageClearsPreviewKeepsTables() {
    QFile text(fDir.filePath("notes.txt"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not a picture\n");
    text.close();
    fForm->FilterComboBox1->setCurrentIndex(-1); // no entry: the list takes the last one's mask
    fForm->FileListView1->SetMask("*.*");
    SelectFile("photo.bmp");
    const QStringList common = Column(fForm->CommonInfoList, 1);
    const int specialRows = fForm->SpecialInfoList->rowCount();
    SelectFile("notes.txt");
    QVERIFY(fForm->ImageView1->IsEmpty());
    QCOMPARE(Column(fForm->CommonInfoList, 1), common);
    QCOMPARE(fForm->SpecialInfoList->rowCount(), specialRows);
    // Deselecting leaves no file: preview and tables empty.
    SelectFile("photo.bmp");
    fForm->FileListView1->clearSelection();
    QVERIFY(fForm->ImageView1->IsEmpty());
    for (const QString& v : Column(fForm->CommonInfoList, 1)) QCOMPARE(v, QString());
    QCOMPARE(fForm->SpecialInfoList->rowCount(), 0);
    fForm->FilterComboBox1->setCurrentIndex(0);
}

void TestMainWindow::DeletedShownFileClearsTables() {
    // The last row: when it goes, no row takes its place in the selection.
    QVERIFY(!WriteBmp("zz-doomed.bmp", Qt::yellow).isEmpty());
    fForm->FileListView1->RefreshView();
    SelectFile("zz-doomed.bmp");
    QCOMPARE(Cell(fForm->CommonInfoList, 0, 1), QString("zz-doomed.bmp"));
    QVERIFY(QFile::remove(fDir.filePath("zz-doomed.bmp")));
    // The watcher's refresh drops the row; the tables and the preview follow.
    fForm->FileListView1->RefreshView();
    // The tables may follow the lost row a little later, so this waits for the file name to
    // disappear. After that, the rest must be empty too.
    QTRY_COMPARE(Cell(fForm->CommonInfoList, 0, 1), QString());
    QCOMPARE(fForm->SpecialInfoList->rowCount(), 0);
    QVERIFY(fForm->ImageView1->IsEmpty());
}

void TestMainWindow::FailedReadAfterAGoodOneShowsNothingOfIt_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("told");
    QTest::addColumn<QStringList>("specialRows"); // format rows that must be there, empty
    QTest::newRow("empty jpeg") << "nothing.jpg" << QByteArray() << "The file is empty."
                                << QStringList{"JPEG_ColorSpace", "JPEG_Quality", "JPEG_DCTMethod"};
    QTest::newRow("garbage png") << "garbage.png" << QByteArray(300, 'g') << "This is not a PNG file."
                                 << QStringList{"PNG_Compression", "PNG_Background"};
}

void TestMainWindow::FailedReadAfterAGoodOneShowsNothingOfIt() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, told);
    QFETCH(QStringList, specialRows);
    QFile file(fDir.filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    QVERIFY(!WriteBmp("photo.bmp", Qt::red).isEmpty());
    fForm->FileListView1->RefreshView();
    SelectFile("photo.bmp");
    QCOMPARE(Cell(fForm->CommonInfoList, 2, 1), QString("640"));
    SelectFile(name);
    QVERIFY(fForm->ImageIO1->GetAborting());
    QCOMPARE(fForm->ImageIO1->GetReadExtent(), ieReadNothing);
    // Only the name is a fact: no size, depth, samples or resolution the file never gave.
    QCOMPARE(Cell(fForm->CommonInfoList, 0, 1), name);
    for (int row = 1; row < 9; ++row)
        QVERIFY2(Cell(fForm->CommonInfoList, row, 1).isEmpty(), qPrintable(Cell(fForm->CommonInfoList, row, 0)));
    // The format's rows are there to be read about, with no value of the record's defaults.
    const QStringList captions = Column(fForm->SpecialInfoList, 0);
    for (const QString& caption : specialRows) QVERIFY2(captions.contains(caption), qPrintable(caption));
    for (int row = 0; row < fForm->SpecialInfoList->rowCount(); ++row)
        QVERIFY2(Cell(fForm->SpecialInfoList, row, 1).isEmpty(), qPrintable(Cell(fForm->SpecialInfoList, row, 0)));
    // What happened, in its own words: nothing "could not be read completely" here.
    QCOMPARE(fForm->StatusText().section('\n', 1), told);
    QCOMPARE(fForm->ImageView1->GetMessage(), told);
    QVERIFY(fForm->ImageView1->IsEmpty());
}

void TestMainWindow::CameraJpegShownTheRightWayUp() {
    // Orientation 8 (left side bottom): stored 600 x 450, shown 450 x 600.
    const QFileInfo info(CORVANE_CORPUS_DIR "/jpeg/exif-samples/portrait_8.jpg");
    if (!info.exists()) QSKIP("sample file missing");
    SelectFile(info.fileName(), info.absolutePath());
    QVERIFY(!fForm->ImageIO1->GetAborting());
    // The rotation is applied to the bitmap itself and not just to its display, so the sides come
    // out swapped here while the record keeps them as stored.
    QCOMPARE(fForm->ImageIO1->GetIEBitmap()->GetWidth(), 450);
    QCOMPARE(fForm->ImageIO1->GetIEBitmap()->GetHeight(), 600);
    // The tables keep what the file stores.
    QCOMPARE(Cell(fForm->CommonInfoList, 2, 1), QString("600"));
    QCOMPARE(Cell(fForm->CommonInfoList, 3, 1), QString("450"));
}

void TestMainWindow::LyingExtensionIsReadByItsContent() {
    // The size is unlike that of the other pictures, so the 32 expected below cannot be left from
    // an earlier load.
    QVERIFY(!WriteBmp("really.bmp", Qt::magenta, QSize(32, 16)).isEmpty());
    QVERIFY(QFile::copy(fDir.filePath("really.bmp"), fDir.filePath("lying.jpg")));
    fForm->FileListView1->RefreshView();
    SelectFile("lying.jpg");
    QVERIFY(!fForm->ImageIO1->GetAborting());
    QCOMPARE(Cell(fForm->CommonInfoList, 2, 1), QString("32"));
    QVERIFY2(fForm->StatusText().contains("Read as Windows Bitmap"), qPrintable(fForm->StatusText()));
}

void TestMainWindow::LoadExceptionShowsMessage() {
    QVERIFY(!WriteBmp("gone.bmp", Qt::red).isEmpty());
    fForm->FileListView1->RefreshView();
    SelectFile("photo.bmp");
    QVERIFY(QFile::remove(fDir.filePath("gone.bmp"))); // listed, but it cannot be opened any more
    fMessages.clear();
    SelectFile("gone.bmp");
    // No box stops the walk: the preview and the status line tell it.
    QVERIFY(fMessages.isEmpty());
    fMessages << fForm->ImageView1->GetMessage();
    QVERIFY2(fMessages[0].contains("gone.bmp"), qPrintable(fMessages[0]));
    // Nothing of the file before stays beside the message.
    for (const QString& v : Column(fForm->CommonInfoList, 1)) QCOMPARE(v, QString());
    QCOMPARE(fForm->SpecialInfoList->rowCount(), 0);
    QVERIFY(fForm->ImageView1->IsEmpty());
    // The status line tells it too, under the file's name.
    QVERIFY2(fForm->StatusText().startsWith("gone.bmp"), qPrintable(fForm->StatusText()));
    QVERIFY(fForm->StatusText().endsWith("\n" + fMessages[0]));
    // All of it is readable in the place it has: whole, wrapped to its width.
    QLabel* status = fForm->StatusLine;
    QCOMPARE(status->text(), fForm->StatusText());
    QVERIFY(status->heightForWidth(status->width()) <= status->height());
    QCOMPARE(status->toolTip(), fForm->StatusText());
    QVERIFY(!fForm->ProgressBar1->isVisible());
    fMessages.clear();

    // Without the hook the message goes to the application's message box.
    ExceptionDisplay = nullptr;
    QString title;
    QString message;
    WhenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) {
            modal->close();
            return;
        }
        title = box->windowTitle();
        message = box->text();
        box->done(QMessageBox::Ok);
    });
    const std::runtime_error failure("Cannot open file gone.bmp");
    ShowException(fForm.get(), &failure);
    ExceptionDisplay = [this](QWidget*, const QString& text) { fMessages << text; };
    QCOMPARE(title, QString("Corvane"));
    QCOMPARE(message, QString("Cannot open file gone.bmp"));
}

void TestMainWindow::OutOfMemoryShowsMessage_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("format");
    QTest::newRow("bitmap") << "huge.bmp" << QByteArray("BMP");
    // The JPEG reader meets it inside the library's jump-guarded decode and raises it after cleanup.
    QTest::newRow("jpeg") << "huge.jpg" << QByteArray("JPG");
}

void TestMainWindow::OutOfMemoryShowsMessage() {
    QFETCH(QString, name);
    QFETCH(QByteArray, format);
    QImage image(QSize(640, 480), QImage::Format_RGB888);
    image.fill(Qt::blue);
    QVERIFY(image.save(fDir.filePath(name), format.constData()));
    fForm->FileListView1->RefreshView();
    SelectFile("photo.bmp");
    const QStringList common = Column(fForm->CommonInfoList, 1);
    const QStringList special = Column(fForm->SpecialInfoList, 1);
    fMessages.clear();
    // 640 x 480 pixels are more than this machine may give an image.
    const int64_t cap = gIEMaxImageBytes;
    gIEMaxImageBytes = 4096;
    SelectFile(name);
    gIEMaxImageBytes = cap;
    QVERIFY(fMessages.isEmpty());
    fMessages << fForm->ImageView1->GetMessage();
    QVERIFY2(fMessages[0].contains("memory"), qPrintable(fMessages[0]));
    QVERIFY2(fMessages[0].contains("640 x 480"), qPrintable(fMessages[0]));
    QCOMPARE(Column(fForm->CommonInfoList, 1), common);
    QCOMPARE(Column(fForm->SpecialInfoList, 1), special);
    QVERIFY(fForm->ImageView1->IsEmpty());
    QVERIFY(fForm->StatusText().startsWith(name));
    QVERIFY(fForm->StatusText().endsWith("\n" + fMessages[0]));
    fMessages.clear();
}

void TestMainWindow::FolderChangeEmptiesTables() {
    SelectFile("photo.bmp");
    // The help texts belong to the parameters and not to the file, so they must survive when the
    // values are emptied.
    const QStringList help = Column(fForm->CommonInfoList, 2);
    QTemporaryDir other;
    ShowFolder(other.path());
    for (const QString& v : Column(fForm->CommonInfoList, 1)) QCOMPARE(v, QString());
    QCOMPARE(Column(fForm->CommonInfoList, 2), help);
    QCOMPARE(fForm->SpecialInfoList->rowCount(), 0);
    QVERIFY(fForm->ImageView1->IsEmpty());
    QCOMPARE(fForm->StatusText(), QString());
    QCOMPARE(fForm->FileListView1->RowCount(), 0);
    // Goes back while the other folder still exists. It is removed at the end of this function,
    // and the window should not be showing it then.
    ShowFolder(fDir.path());
}

void TestMainWindow::HelpOpensUserGuide() {
    // The guide of the build tree, as it is installed.
    const QString help = TForm1::HelpFileName();
    QVERIFY(help.endsWith("/share/doc/corvane/corvane.html"));
    QVERIFY(QFileInfo(help).isFile());
    QCOMPARE(fForm->HelpFile, help);
    fUrls.Urls.clear();
    // The program's own help window, by the button and by F1; no other program is started.
    fForm->BtnHelp->click();
    QVERIFY(fForm->HelpWindow() && fForm->HelpWindow()->isVisible());
    QCOMPARE(fForm->HelpBrowser()->source(), QUrl::fromLocalFile(help));
    QVERIFY(fForm->HelpBrowser()->toPlainText().contains("Ctrl+Q"));
    fForm->HelpWindow()->close();
    QVERIFY(!fForm->HelpWindow()->isVisible());
    fForm->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(fForm.get()));
    QTest::keyClick(fForm->FileListView1, Qt::Key_F1);
    QVERIFY(fForm->HelpWindow()->isVisible());
    fForm->HelpWindow()->close();
    QVERIFY(fUrls.Urls.isEmpty());

    // Without it the window says so; nothing else is opened.
    fForm->HelpFile = fDir.filePath("no-such-guide.html");
    fForm->BtnHelp->click();
    fForm->HelpFile = help;
    QVERIFY(fForm->HelpWindow()->isVisible());
    const QString told = fForm->HelpBrowser()->toPlainText();
    QVERIFY2(told.contains("could not be found"), qPrintable(told));
    QVERIFY(fUrls.Urls.isEmpty());
    fForm->HelpWindow()->close();
}

void TestMainWindow::StartPathPlaces_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("file");
    const QString cwd = QDir::currentPath() + "/";
    QTest::newRow("nothing") << QString() << cwd << QString();
    QTest::newRow("folder") << fDir.path() << fDir.path() + "/" << QString();
    QTest::newRow("folder with a slash") << fDir.path() + "/" << fDir.path() + "/" << QString();
    QTest::newRow("file") << fDir.filePath("photo.bmp") << fDir.path() + "/"
                          << "photo.bmp";
    QTest::newRow("missing") << fDir.filePath("gone/none.jpg") << cwd << QString();
}

void TestMainWindow::StartPathPlaces() {
    QFETCH(QString, given);
    QFETCH(QString, folder);
    QFETCH(QString, file);
    // Written before the path is resolved, because the row "file" needs a file that exists to be
    // told from the row "missing".
    QVERIFY(!WriteBmp("photo.bmp", Qt::red).isEmpty());
    const TForm1::TStartPlace place = TForm1::ResolveStartPath(QFile::encodeName(given).toStdString());
    QCOMPARE(QString::fromStdString(place.Folder), folder);
    QCOMPARE(QString::fromStdString(place.File), file);
}

void TestMainWindow::OpenFileSelectsIt() {
    QVERIFY(!WriteBmp("opened.bmp", Qt::blue).isEmpty());
    fForm->OpenPath(QFile::encodeName(fDir.filePath("opened.bmp")).toStdString());
    QCOMPARE(QString::fromStdString(fForm->FileListView1->GetDirectory()), fDir.path() + "/");
    QCOMPARE(fForm->FileListView1->GetSelectedFile(), std::string("opened.bmp"));
    QCOMPARE(Cell(fForm->CommonInfoList, 0, 1), QString("opened.bmp"));
    QVERIFY(!fForm->ImageIO1->GetAborting());

    // The window the program makes for "corvane FILE" opens with the file read.
    TForm1::StartPath = QFile::encodeName(fDir.filePath("opened.bmp")).toStdString();
    // The constructor has to pick up the path, as it is cleared on the next line. StartPath is
    // static, so without the clearing any window made later would open this file too.
    TForm1 started;
    TForm1::StartPath.clear();
    // This window may select its file only once the event loop runs, unlike OpenPath above, whose
    // result is there on return. Hence the wait.
    QTRY_COMPARE(started.FileListView1->GetSelectedFile(), std::string("opened.bmp"));
    QTRY_COMPARE(Cell(started.CommonInfoList, 0, 1), QString("opened.bmp"));
}

void TestMainWindow::EscapeCancelsLongLoad() {
    QVERIFY(!WriteBmp("slow.bmp", Qt::darkGreen, QSize(1200, 900)).isEmpty());
    fForm->FileListView1->RefreshView();
    fForm->ProgressDelayMs = 0;
    // Pressed while the file is read: the first chance the load gives the window to hear it.
    QCoreApplication::postEvent(fForm->FileListView1, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    SelectFile("slow.bmp");
    fForm->ProgressDelayMs = 50;
    QVERIFY2(fForm->ImageIO1->GetAborting(), qPrintable(fForm->StatusText()));
    QVERIFY2(fForm->StatusText().contains("The load was cancelled."), qPrintable(fForm->StatusText()));

    // The next load is not cancelled.
    SelectFile("photo.bmp");
    QVERIFY(!fForm->ImageIO1->GetAborting());
    QVERIFY(!fForm->StatusText().contains("cancelled"));

    // Moving on in the list during a load leaves it; the list then moves on.
    fForm->ProgressDelayMs = 0;
    QCoreApplication::postEvent(fForm->FileListView1, new QKeyEvent(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier));
    SelectFile("slow.bmp");
    fForm->ProgressDelayMs = 50;
    QVERIFY(fForm->StatusText().contains("The load was cancelled."));
    QTRY_VERIFY(fForm->FileListView1->GetSelectedFile() != "slow.bmp");
    QTRY_VERIFY(!fForm->StatusText().startsWith("slow.bmp"));
}

namespace {

// A reader that takes its time: 2000 rows of 5 ms each, reporting every row and heeding the
// abort flag between rows, as every reader does.
constexpr int kSlowFileType = 90;
constexpr int kSlowRows = 2000;
void ReadSlowStream(TStream&, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress, bool) {
    params.Width = 4;
    params.Height = kSlowRows;
    bitmap.Allocate(4, kSlowRows, ie24RGB);
    progress.PerUnit = 100.0 / kSlowRows;
    for (int row = 0; row < kSlowRows; ++row) {
        QThread::msleep(5);
        if (progress.Step(row)) return;
    }
}

} // namespace

void TestMainWindow::EscapeEndsSlowLoadAtOnce() {
    TIEFileFormatInfo slow;
    slow.FileType = kSlowFileType;
    slow.FullName = "Slow test picture";
    slow.Extensions = "SLOW";
    slow.ReadFunction = ReadSlowStream;
    IEFileFormatAdd(slow);
    QFile file(fDir.filePath("picture.slow"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("slow");
    file.close();
    fForm->FileListView1->SetMask("*.slow;*.bmp");

    QElapsedTimer clock;
    qint64 pressedAt = -1;
    qint64 progressAt = -1;
    const auto watch = connect(fForm->StatusStack, &QStackedWidget::currentChanged, this, [&](int page) {
        if (progressAt < 0 && fForm->StatusStack->widget(page) == fForm->ProgressBar1->parentWidget())
            progressAt = clock.elapsed();
    });
    // Esc a quarter of a second into the load: the load lets the window's events through.
    QTimer::singleShot(250, this, [&] {
        pressedAt = clock.elapsed();
        QTest::keyClick(fForm->FileListView1, Qt::Key_Escape);
    });
    clock.start();
    SelectFile("picture.slow");
    const qint64 endedAt = clock.elapsed();
    disconnect(watch);
    const bool aborted = fForm->ImageIO1->GetAborting();
    const QString status = fForm->StatusText();
    const QString title = fForm->windowTitle();
    fForm->FileListView1->SetMask(kAllGraphicsMask);
    IEFileFormatRemove(kSlowFileType);

    QVERIFY(pressedAt >= 0);
    QVERIFY2(aborted, qPrintable(status));
    QVERIFY2(status.contains("The load was cancelled."), qPrintable(status));
    // Heard within 100 ms, and the progress showed within 100 ms of the start.
    QVERIFY2(endedAt - pressedAt < 100, qPrintable(QString::number(endedAt - pressedAt)));
    QVERIFY2(progressAt >= 0 && progressAt < 100, qPrintable(QString::number(progressAt)));
    QCOMPARE(title, QString::fromUtf8("picture.slow \u2014 Corvane"));
}

void TestMainWindow::ListFollowsAFileThatGrows() {
    QFile file(fDir.filePath("growing.bmp"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    fForm->FileListView1->RefreshView();
    TFileListView* list = fForm->FileListView1;
    const auto sizeText = [list](const std::string& name) {
        for (int i = 0; i < list->RowCount(); ++i) {
            const TListItem item = list->ItemAt(i);
            if (item.Caption == name)
                return item.SubItems.empty() ? QString() : QString::fromStdString(item.SubItems.front());
        }
        return QString("(not listed)");
    };
    QCOMPARE(sizeText("growing.bmp"), QString("0 Bytes"));
    // Written by another program, a piece at a time: the list shows the new size untold.
    QVERIFY(file.open(QIODevice::WriteOnly));
    for (int i = 0; i < 10; ++i) {
        file.write(QByteArray(100, 'x'));
        file.flush();
    }
    file.close();
    QTRY_COMPARE_WITH_TIMEOUT(sizeText("growing.bmp"), QString("1000 Bytes"), 10000);
}

void TestMainWindow::SpecialInfoStartsAtTheTop() {
    SelectFile("photo.bmp");
    QScrollBar* bar = fForm->SpecialInfoList->verticalScrollBar();
    fForm->SpecialInfoList->scrollToBottom();
    SelectFile("whole.bmp");
    QCOMPARE(bar->value(), 0);
}

namespace {

// Every Special Info row as its three cells, a separator row (no cells) as a mark of its own.
QStringList SpecialRows(QTableWidget* list) {
    QStringList rows;
    for (int i = 0; i < list->rowCount(); ++i) {
        const bool cells = list->item(i, 0) || list->item(i, 1) || list->item(i, 2);
        rows << (cells ? Cell(list, i, 0) + '\t' + Cell(list, i, 1) + '\t' + Cell(list, i, 2) : QString("(separator)"));
    }
    return rows;
}

} // namespace

// A step from one file to the next writes over the rows of the last: the second file shows the
// rows it shows on its own (no cell, no separator and no selection left of the first), and
// going back shows the first one's again.
void TestMainWindow::SpecialInfoRowsAfterAnotherFile_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("more rows, then fewer") << "Canon_40D.jpg"
                                           << "BlueSquare.jpg";
    QTest::newRow("fewer rows, then more") << "BlueSquare.jpg"
                                           << "Canon_40D.jpg";
    QTest::newRow("other groups") << "nikon-e950.jpg"
                                  << "long_description.jpg";
}

void TestMainWindow::SpecialInfoRowsAfterAnotherFile() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    const QString folder = CORVANE_CORPUS_DIR "/jpeg/exif-samples";
    if (!QFileInfo::exists(folder + '/' + first) || !QFileInfo::exists(folder + '/' + second))
        QSKIP("sample files missing");
    QTableWidget* list = fForm->SpecialInfoList;
    SelectFile(second, folder);
    // The second file alone: the rows are made from nothing.
    fForm->ClearSpecialInfo();
    fForm->FileListView1SelectItem();
    const QStringList alone = SpecialRows(list);
    const int aloneWidths[2] = {list->columnWidth(0), list->columnWidth(1)};
    QVERIFY(alone.contains("(separator)"));
    SelectFile(first, folder);
    const QStringList firstRows = SpecialRows(list);
    QVERIFY(firstRows != alone);
    list->selectAll();
    SelectFile(second, folder);
    QCOMPARE(SpecialRows(list), alone);
    QCOMPARE(list->columnWidth(0), aloneWidths[0]); // the columns as wide as for the file alone
    QCOMPARE(list->columnWidth(1), aloneWidths[1]);
    QVERIFY(list->selectionModel()->selectedIndexes().isEmpty());
    SelectFile(first, folder);
    QCOMPARE(SpecialRows(list), firstRows);
}

void TestMainWindow::AboutBox() {
    fUrls.Urls.clear();
    fForm->move(0, 0);
    bool sawBox = false;
    bool stayedAfterEscape = false;
    WhenModal([&](QWidget* modal) {
        sawBox = modal == FormAbout;
        QTest::mouseClick(FormAbout->Label_www, Qt::LeftButton);
        QTest::mouseClick(FormAbout->Label_mail, Qt::LeftButton);
        QTest::keyClick(FormAbout, Qt::Key_Escape);
        stayedAfterEscape = FormAbout->isVisible();
        FormAbout->BitBtnOk->click();
    });
    fForm->BtnAbout->click();
    QVERIFY(sawBox);
    QVERIFY(stayedAfterEscape);
    QVERIFY(!FormAbout->isVisible());

    QCOMPARE(FormAbout->windowTitle(), QString("About \"Corvane\""));
    // In the centre of the screen, wherever the main window is.
    const QPoint off = FormAbout->frameGeometry().center() - FormAbout->screen()->availableGeometry().center();
    QVERIFY2(off.manhattanLength() <= 4, qPrintable(QString("%1, %2").arg(off.x()).arg(off.y())));
    QCOMPARE(FormAbout->size(), QSize(320, 430));
    QCOMPARE(FormAbout->minimumSize(), FormAbout->maximumSize());
    QVERIFY(!(FormAbout->windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!(FormAbout->windowFlags() & Qt::WindowMinMaxButtonsHint));
    QCOMPARE(FormAbout->Label2->text(), QString("Corvane"));
    QCOMPARE(FormAbout->Label4->text(), QString("1.1"));
    QVERIFY2(FormAbout->Label5->text().contains("2026"), qPrintable(FormAbout->Label5->text())); // the release year
    QCOMPARE(FormAbout->Image1->pixmap().deviceIndependentSize(), QSizeF(300, 200));

    QCOMPARE(fUrls.Urls.size(), 2);
    QCOMPARE(fUrls.Urls[0].toString(), QString("https://corvane.example.org/?clickfrom=corvane11"));
    QCOMPARE(fUrls.Urls[0].toString(QUrl::RemoveQuery), FormAbout->Label_www->text());
    const QUrl mail = fUrls.Urls[1];
    QCOMPARE(mail.scheme(), QString("mailto"));
    QCOMPARE(mail.path(), FormAbout->Label_mail->text());
    QCOMPARE(QUrlQuery(mail).queryItemValue("subject", QUrl::FullyDecoded),
             QString("Information Request (Corvane 1.1)"));
}

void TestMainWindow::EnterPressesExit() {
    // Enter never leaves the program: not in the filter box, not on a row of either table,
    // where it copies the selected rows.
    SelectFile("photo.bmp");
    fForm->FilterComboBox1->setFocus();
    QTest::keyClick(fForm->FilterComboBox1, Qt::Key_Return);
    QApplication::processEvents();
    QVERIFY(fForm->isVisible());
    for (QTableWidget* list : {fForm->CommonInfoList, fForm->SpecialInfoList}) {
        QGuiApplication::clipboard()->clear();
        list->setFocus();
        list->selectRow(0);
        QTest::keyClick(list, Qt::Key_Return);
        QTest::keyClick(list, Qt::Key_Enter, Qt::KeypadModifier);
        QApplication::processEvents();
        QVERIFY(fForm->isVisible());
        QCOMPARE(QGuiApplication::clipboard()->text(), TForm1::RowsText(list, false));
        QVERIFY(QGuiApplication::clipboard()->text().startsWith(Cell(list, 0, 0) + '\t'));
    }
    QTest::keyClick(fForm->BtnOk, Qt::Key_Return);
    QApplication::processEvents();
    QVERIFY(fForm->isVisible());
    // Exit's key is Ctrl+Q.
    fForm->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(fForm.get()));
    QTest::keyClick(fForm->SpecialInfoList, Qt::Key_Q, Qt::ControlModifier);
    QTRY_VERIFY(!fForm->isVisible());
}

// Supplies the main function with the application object that widgets need. The include after it
// brings in the generated code for the Q_OBJECT classes, which is needed here because they are
// declared in a source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
