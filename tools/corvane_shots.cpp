// Pictures of the window for the documentation: the window as the user sees it after selecting
// a few sample files, and the about box. Run under a real display (or Xvfb):
//   corvane_shots OUTDIR [CORPUS]
// (the page control's picture reads a file of tests/data)
// and the application icon in the sizes the desktop's icon theme keeps:
//   corvane_shots --icons DIR        (DIR/16x16/corvane.png ... DIR/256x256/corvane.png)
#include <cmath>
#include <cstdio>
#include <string_view>

#include <QApplication>
#include <QTemporaryDir>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>

#include "app/unit1.h"
#include "app/unitabout.h"
#include "image/ietypes.h"
#include "platform/qt/qtmetafile.h"
#include "view/qtbitmap.h"

using namespace corvane;

namespace {

// Each round handles events for at most 20 ms and returns sooner when none are left; the repeats
// pick up what earlier rounds posted, such as repaint requests.
void Settle() {
    for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The list must hold the new directory's rows as soon as SetSelectedDir() returns, because the
// search runs before any event round. Names are compared as encoded bytes, and the first equal
// caption wins.
bool Select(TForm1& form, const QString& path) {
    const QFileInfo info(path);
    form.DirectoryTreeView1->SetSelectedDir(QFile::encodeName(info.absolutePath()).toStdString());
    const std::string name = QFile::encodeName(info.fileName()).toStdString();
    TFileListView* list = form.FileListView1;
    for (int i = 0; i < list->RowCount(); ++i)
        if (list->ItemAt(i).Caption == name) {
            list->SelectRow(i);
            Settle();
            return true;
        }
    std::fprintf(stderr, "not listed: %s\n", qPrintable(path));
    return false;
}

// Pending changes are settled first so that they are in the picture. grab() paints the widget and
// its children, without the window frame.
bool Save(QWidget& widget, const QString& file) {
    Settle();
    if (widget.grab().save(file)) return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    return false;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2 || (std::string_view(argv[1]) == "--icons" && argc < 3)) {
        std::fprintf(stderr, "usage: corvane_shots OUTDIR [CORPUS] | corvane_shots --icons DIR\n");
        return 2;
    }
    if (std::string_view(argv[1]) == "--icons") {
        const QDir dir(QString::fromLocal8Bit(argv[2]));
        for (int size : {16, 32, 48, 64, 128, 256}) {
            const QString sub = QString("%1x%1").arg(size);
            if (!dir.mkpath(sub) || !TFormAbout::ProductIcon(size).save(dir.filePath(sub + "/corvane.png"))) {
                std::fprintf(stderr, "cannot write the %s icon\n", qPrintable(sub));
                return 1;
            }
        }
        return 0;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const QDir corpus(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString(CORVANE_CORPUS_DIR));
    QApplication::setApplicationName("Corvane");
    QApplication::setWindowIcon(TFormAbout::ApplicationIcon());
    if (const QScreen* screen = QApplication::primaryScreen()) {
        gSystemDPIX = int(std::lround(screen->logicalDotsPerInchX()));
        gSystemDPIY = int(std::lround(screen->logicalDotsPerInchY()));
    }
    gIEPlatformBitmapFactory = IECreateQtPlatformBitmap;
    IEInstallQtMetafileRasterizer();

    // The window as it first opens: no size remembered from a run before.
    QTemporaryDir settings;
    TForm1::SettingsFile = settings.filePath("corvane.conf");
    TForm1 form;
    Form1 = &form;
    TFormAbout about(&form);
    FormAbout = &about;
    form.show();
    Settle();

    bool ok = true;
    const struct {
        const char* File;
        const char* Shot;
        const char* SpecialRow; // the parameter scrolled to the top of Special Info, or null
    } shots[] = {
        {"jpeg/exif-samples/Canon_PowerShot_S40.jpg", "screenshot-main.png", "EXIF_Make"},
        {"tiff/libtiffpic/strike.tif", "screenshot-tiff.png", nullptr},
        {"broken/bmp/bmpsuite-b/rletopdown.bmp", "screenshot-broken.png", nullptr},
    };
    for (const auto& s : shots) {
        ok &= Select(form, corpus.filePath(s.File));
        if (s.SpecialRow) {
            const auto found = form.SpecialInfoList->findItems(s.SpecialRow, Qt::MatchExactly);
            if (!found.isEmpty()) form.SpecialInfoList->scrollToItem(found.first(), QAbstractItemView::PositionAtTop);
        }
        ok &= Save(form, out.filePath(s.Shot));
    }
    // The same file in a maximised window: the preview and Special Info take the room.
    ok &= Select(form, corpus.filePath(shots[0].File));
    form.showMaximized();
    Settle();
    // Without a window manager nothing maximises: the window then takes the screen itself.
    if (const QScreen* screen = form.screen(); screen && form.size() != screen->availableGeometry().size()) {
        form.setGeometry(screen->availableGeometry());
        Settle();
    }
    ok &= Save(form, out.filePath("screenshot-maximised.png"));
    form.showNormal();
    Settle();

    // The page control on the second of three pages, and the colour and XMP rows of the file.
    // Larger, so that the colour and XMP rows show whole.
    form.resize(form.width() * 5 / 4, form.height() * 3 / 2);
    ok &= Select(form, QString(CORVANE_TEST_DATA) + "/icc/pages.tif");
    form.ShowPage(1);
    Settle();
    if (const auto found = form.SpecialInfoList->findItems("ICC_Description", Qt::MatchExactly); !found.isEmpty())
        form.SpecialInfoList->scrollToItem(found.first(), QAbstractItemView::PositionAtTop);
    ok &= Save(form, out.filePath("screenshot-pages.png"));

    about.show();
    ok &= Save(about, out.filePath("screenshot-about.png"));
    about.hide();
    FormAbout = nullptr;
    Form1 = nullptr;
    return ok ? 0 : 1;
}
