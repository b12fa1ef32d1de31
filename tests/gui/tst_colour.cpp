// The preview's colour management: a profile changes what is painted, never the decoded pixels,
// and the context menu's action turns it off.
#include <QtTest>

#include <QAction>
#include <QImage>
#include <QTemporaryDir>

#include <png.h>

#include "image/iebitmap.h"
#include "imageio/iecodecs.h"
#include "imageio/imageio.h"
#include "tools/iedigest.h"
#include "view/imageview.h"
#include "view/qtbitmap.h"

using namespace corvane;

class TestColour : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void ProfilesChangeThePaintedPictureOnly_data();
    void ProfilesChangeThePaintedPictureOnly();
    void PngGammaWithoutProfile();

private:
    // The colour painted at the middle of the view.
    QRgb Painted();
    void Load(const QString& path);

    std::unique_ptr<TImageView> fView;
    std::unique_ptr<TImageIO> fIO;
};

void TestColour::initTestCase() {
    gIEPlatformBitmapFactory = IECreateQtPlatformBitmap;
    IEInstallDefaultCodecs();
    fView = std::make_unique<TImageView>();
    fView->resize(160, 120);
    fIO = std::make_unique<TImageIO>(fView.get());
    fView->show();
    QVERIFY(QTest::qWaitForWindowExposed(fView.get()));
}

QRgb TestColour::Painted() {
    const QImage shot = fView->grab().toImage();
    return shot.pixel(shot.width() / 2, shot.height() / 2);
}

void TestColour::Load(const QString& path) {
    fIO->LoadFromFile(QFile::encodeName(path).toStdString());
    fView->SetColorSource(fIO->GetParams());
    fView->Fit();
}

void TestColour::ProfilesChangeThePaintedPictureOnly_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("converted");
    for (const char* f : {"adobergb.png", "adobergb.jpg", "p3.tif", "gray.png"}) QTest::newRow(f) << f << true;
    for (const char* f : {"srgb.png", "srgb.jpg"}) QTest::newRow(f) << f << false;
}

void TestColour::ProfilesChangeThePaintedPictureOnly() {
    QFETCH(QString, file);
    QFETCH(bool, converted);
    Load(QString(CORVANE_TEST_DATA) + "/icc/" + file);
    QVERIFY(!fIO->GetAborting());
    QVERIFY(fView->IsColorManaged());
    QCOMPARE(fView->IsColorConverted(), converted);
    const std::string digest = IEBitmapDigest(*fIO->GetIEBitmap());
    const QRgb managed = Painted();

    fView->ColorManagementAction->trigger();
    QVERIFY(!fView->IsColorManaged());
    QVERIFY(!fView->IsColorConverted());
    const QRgb plain = Painted();
    QCOMPARE(managed != plain, converted);
    // The decoded pixels stay as the reader gave them.
    QCOMPARE(IEBitmapDigest(*fIO->GetIEBitmap()), digest);
    fView->ColorManagementAction->trigger();
    QVERIFY(fView->IsColorManaged());
    QCOMPARE(Painted(), managed);
}

// A PNG of a gamma other than 1/2.2 (here 1.0, linear samples) and no profile is shown as a
// browser shows it: its mid gray comes out lighter.
void TestColour::PngGammaWithoutProfile() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("linear.png");
    FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
    QVERIFY(f);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, 8, 8, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_gAMA(png, info, 1.0);
    png_write_info(png, info);
    std::vector<png_byte> row(8 * 3, 128);
    for (int y = 0; y < 8; ++y) png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);

    Load(path);
    QVERIFY(fView->IsColorConverted());
    // Linear 128/255 is about 188 in sRGB.
    QVERIFY2(qGreen(Painted()) > 180 && qGreen(Painted()) < 196, qPrintable(QString::number(qGreen(Painted()))));
    fView->SetColorManaged(false);
    QCOMPARE(qGreen(Painted()), 128);
    fView->SetColorManaged(true);
}

QTEST_MAIN(TestColour)
#include "tst_colour.moc"
