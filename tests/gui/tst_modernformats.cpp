// The window shows a WebP, a HEIC, an AVIF and a JPEG XL file: the preview holds the picture and
// the tables its rows.
#include <QtTest>

#include <QTableWidget>

#include "app/unit1.h"
#include "image/iebitmap.h"
#include "imageio/imageio.h"
#include "view/qtbitmap.h"

using namespace corvane;

// One form is shared by all data rows: initTestCase builds and shows it once, and each run of
// ShowsEach opens another file in it.
class TestModernFormats : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void ShowsEach_data();
    void ShowsEach();

private:
    std::unique_ptr<TForm1> fForm;
};

namespace {

// A cell without an item reads as a null string, so a missing row fails the comparison instead of
// dereferencing null.
QString Cell(QTableWidget* list, int row, int column) {
    const QTableWidgetItem* item = list->item(row, column);
    return item ? item->text() : QString();
}

} // namespace

void TestModernFormats::initTestCase() {
    // The raster factory is set before the form is built, so bitmaps the form creates can already
    // come from it.
    gIEPlatformBitmapFactory = IECreateQtPlatformBitmap;
    fForm = std::make_unique<TForm1>();
    // Form1 does not own the form, fForm does; cleanupTestCase clears it before the form is
    // destroyed so it never dangles.
    Form1 = fForm.get();
    fForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(fForm.get()));
}

void TestModernFormats::cleanupTestCase() {
    Form1 = nullptr;
    fForm.reset();
}

void TestModernFormats::ShowsEach_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("firstRow");
    QTest::newRow("webp") << "webp/lossy-alpha.webp"
                          << "WebP image (WEBP)"
                          << "WEBP_Lossless";
    QTest::newRow("heic") << "heif/rgb10.heic"
                          << "HEIF image (HEIC)"
                          << "HEIF_MajorBrand";
    QTest::newRow("avif") << "heif/avifenc-rgba.avif"
                          << "AVIF image (AVIF)"
                          << "HEIF_MajorBrand";
    QTest::newRow("jxl") << "jxl/animated.jxl"
                         << "JPEG XL image (JXL)"
                         << "JXL_Container";
}

void TestModernFormats::ShowsEach() {
    QFETCH(QString, file);
    QFETCH(QString, type);
    QFETCH(QString, firstRow);
    fForm->OpenPath(QFile::encodeName(QString(CORVANE_TEST_DATA) + "/" + file).toStdString());
    QVERIFY(!fForm->ImageIO1->GetAborting());
    // In the common table rows 1, 2 and 3 hold type, width and height, with the value in column 1.
    QCOMPARE(Cell(fForm->CommonInfoList, 1, 1), type);
    QCOMPARE(Cell(fForm->CommonInfoList, 2, 1), QString("64"));
    QCOMPARE(Cell(fForm->CommonInfoList, 3, 1), QString("48"));
    QCOMPARE(Cell(fForm->SpecialInfoList, 0, 0), firstRow);
    // The preview's own raster is the picture that was read.
    TIEBitmap* shown = fForm->ImageIO1->GetIEBitmap();
    QCOMPARE(shown->GetWidth(), 64);
    QCOMPARE(shown->GetHeight(), 48);
    // An all-zero raster would pass the size checks, so one non-zero byte is searched for. A row
    // has 64 * 3 bytes of colour; the size checks above return on failure, which keeps these loops
    // inside the raster.
    bool anyColour = false;
    for (int y = 0; y < 48 && !anyColour; ++y) {
        const uint8_t* row = shown->GetScanLine(y);
        for (int x = 0; x < 64 * 3 && !anyColour; ++x) anyColour = row[x] != 0;
    }
    QVERIFY(anyColour);
}

QTEST_MAIN(TestModernFormats)
#include "tst_modernformats.moc"
