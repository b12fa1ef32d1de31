// A metafile drawn for the window, onto the rows of the picture the view shows (top-down), holds
// the pixels the same metafile gives in an image of its own (bottom-up).
#include <QtTest>

#include <filesystem>
#include <string>
#include <vector>

#include "image/iebitmap.h"
#include "imageio/iecodecs.h"
#include "imageio/imageio.h"
#include "platform/qt/qtmetafile.h"
#include "tools/iedigest.h"
#include "view/imageview.h"
#include "view/qtbitmap.h"

using namespace corvane;

class TestMetafileView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void ViewRowsHoldTheImagesPixels();
};

void TestMetafileView::initTestCase() {
    gIEPlatformBitmapFactory = IECreateQtPlatformBitmap;
    IEInstallDefaultCodecs();
    IEInstallQtMetafileRasterizer();
}

void TestMetafileView::ViewRowsHoldTheImagesPixels() {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    for (const char* folder : {"wmf", "emf"}) {
        const fs::path dir = fs::path(CORVANE_CORPUS_DIR) / folder;
        if (!fs::is_directory(dir)) continue;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file()) files.push_back(e.path().string());
    }
    if (files.empty()) QSKIP("no sample corpus");
    TImageView view;
    view.resize(200, 150);
    // The raster is filled with the view's background first: white, as for an image of its own.
    QPalette white = view.palette();
    white.setColor(QPalette::Button, Qt::white);
    view.setPalette(white);
    TImageIO shown(&view);
    int drawn = 0;
    for (const std::string& file : files) {
        TImageIO own;
        own.ImportMetafile(file, -1, -1);
        shown.ImportMetafile(file, -1, -1);
        QCOMPARE(shown.GetAborting(), own.GetAborting());
        if (own.GetAborting()) continue;
        ++drawn;
        QVERIFY(shown.GetIEBitmap()->GetLocation() != own.GetIEBitmap()->GetLocation());
        QCOMPARE(IEBitmapDigest(*shown.GetIEBitmap()), IEBitmapDigest(*own.GetIEBitmap()));
    }
    QVERIFY(drawn > 0);
}

QTEST_MAIN(TestMetafileView)
#include "tst_metafileview.moc"
