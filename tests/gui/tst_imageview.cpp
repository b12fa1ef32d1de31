/*
 * Checks how the raster behind an image view stores pixels at 1, 8 and 24 bits, and how the view
 * turns them into what is painted. A test fills the view's own bitmap through its scan lines,
 * calls Update so that the view takes up the new pixels, sets a zoom with Fit or SetZoom, then
 * compares the image rectangle or grabbed pixels with figures worked out by hand. The raster tests
 * use a bare bitmap and no widget. No fixture is shared: each test builds its own bitmap or view,
 * so they can run in any order.
 */
#include <QtTest>

#include <QWheelEvent>

#include "image/iebitmap.h"
#include "image/iebits1.h"
#include "view/imageproc.h"
#include "view/imageview.h"
#include "view/qtbitmap.h"

using namespace corvane;

namespace {

// Fills the raster with one colour in its own pixel format.
void FillRaster(TIEQtBitmap& bmp, int bits, int w, int h, TRGB colour) {
    // The depth goes first and the palette entry after it, because setting 8 bits puts the gray
    // palette back and would wipe an entry written earlier.
    bmp.SetBitCount(bits);
    bmp.SetSize(w, h);
    if (bits == 8) bmp.SetPaletteEntry(7, colour);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = bmp.GetScanLine(y);
        for (int x = 0; x < w; ++x) {
            if (bits == 1) {
                // One bit can hold just black or white, so the red component alone decides: a
                // colour with red 0 comes out black whatever its green and blue are.
                IESetBit1(row, x, colour.r != 0);
            } else if (bits == 8) {
                row[x] = 7;
            } else {
                // Bytes lie blue, green, red, as in QImage's Format_BGR888. Swapping them would
                // still show white and black correctly, which is why the tests also use uneven
                // colours such as (30, 10, 200).
                row[3 * x] = colour.b;
                row[3 * x + 1] = colour.g;
                row[3 * x + 2] = colour.r;
            }
        }
    }
}

// grab() renders the widget into a pixmap whether or not it is on the screen, so tests that never
// call show() can still read pixels. Each call paints the widget anew.
QColor Shown(QWidget& w, int x, int y) { return w.grab().toImage().pixelColor(x, y); }

} // namespace

// QtTest finds the tests through the private slots and runs them in the order declared. A slot
// whose name ends in _data fills the table for the slot of the same name, which then runs once per
// row and reads its columns with QFETCH.
class TestImageView : public QObject {
    Q_OBJECT

private slots:
    void RasterFormats_data();
    void RasterFormats();
    void RasterKeepsContentAcrossSizeAndDepth();
    void RasterRefusesImpossibleSize();
    void EachFormatShows_data();
    void EachFormatShows();
    void DepthsPaintAlike_data();
    void DepthsPaintAlike();
    void FitCentresAndFollowsResize();
    void ZoomedInPixelsStaySharp();
    void WheelZoomsAboutCursor();
    void DragScrolls();
    void AlphaOverCheckerboard();
    void ClearEmptiesButKeepsRaster();
    void NextPictureRepaintsOnlyWhatChanged();
    void AttachedViewSettings();
};

void TestImageView::RasterFormats_data() {
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("rowLen");
    // Rows are padded to a multiple of 4 bytes, and the widths are picked around that: 33 pixels
    // of 1 bit need 5 bytes and take 8, 5 pixels of 8 bits take 8, 10 pixels of 24 bits need 30
    // bytes and take 32.
    QTest::newRow("1 bit, width 1") << 1 << 1 << int(QImage::Format_Mono) << 4;
    QTest::newRow("1 bit, width 33") << 1 << 33 << int(QImage::Format_Mono) << 8;
    QTest::newRow("8 bits, width 5") << 8 << 5 << int(QImage::Format_Indexed8) << 8;
    QTest::newRow("24 bits, width 1") << 24 << 1 << int(QImage::Format_BGR888) << 4;
    QTest::newRow("24 bits, width 10") << 24 << 10 << int(QImage::Format_BGR888) << 32;
}

void TestImageView::RasterFormats() {
    QFETCH(int, bits);
    QFETCH(int, width);
    QFETCH(int, format);
    QFETCH(int, rowLen);
    TIEQtBitmap bmp;
    bmp.SetBitCount(bits);
    bmp.SetSize(width, 3);
    QCOMPARE(bmp.GetBitCount(), bits);
    QCOMPARE(int(bmp.GetImage().format()), format);
    QCOMPARE(bmp.GetRowLen(), rowLen);
    QCOMPARE(bmp.GetRowLen(), int(IERowLen(width, bits)));
    // A positive distance of exactly one row length means the rows lie top-down in one block, so
    // code may step from row to row by GetRowLen().
    QCOMPARE(bmp.GetScanLine(1) - bmp.GetScanLine(0), rowLen);
    // The height is 3, so row 3 is the first one past the end. Rows outside the raster answer null
    // instead of a pointer.
    QVERIFY(bmp.GetScanLine(3) == nullptr);
    QVERIFY(bmp.GetScanLine(-1) == nullptr);
    if (bits == 1) {
        QCOMPARE(bmp.GetImage().color(0), qRgb(0, 0, 0));
        QCOMPARE(bmp.GetImage().color(1), qRgb(255, 255, 255));
    }
    if (bits == 8) {
        QCOMPARE(bmp.GetImage().colorCount(), 256);
        bmp.SetPaletteEntry(200, CreateRGB(1, 2, 3));
        QCOMPARE(bmp.GetImage().color(200), qRgb(1, 2, 3));
        QCOMPARE(bmp.GetPaletteEntry(200), CreateRGB(1, 2, 3));
        bmp.SetPaletteEntry(256, CreateRGB(9, 9, 9)); // outside: ignored
        // Reading past the last entry gives a value-initialised colour, so the write to entry 256
        // above must neither be stored nor wrap round to entry 0.
        QCOMPARE(bmp.GetPaletteEntry(256), TRGB{});
    }
}

void TestImageView::RasterKeepsContentAcrossSizeAndDepth() {
    TIEQtBitmap bmp;
    FillRaster(bmp, 24, 4, 4, CreateRGB(255, 255, 255));
    bmp.GetScanLine(0)[0] = bmp.GetScanLine(0)[1] = bmp.GetScanLine(0)[2] = 0; // one black pixel
    bmp.SetSize(6, 2);                                                         // rows and columns that remain are kept
    QCOMPARE(bmp.GetImage().pixel(0, 0), qRgb(0, 0, 0));
    // Pixel (3, 1) lies inside both 4 x 4 and 6 x 2, so it has to survive. Columns 4 and 5 are new
    // and their content is not checked.
    QCOMPARE(bmp.GetImage().pixel(3, 1), qRgb(255, 255, 255));
    bmp.SetBitCount(1); // dithered: black stays black, white stays white
    QCOMPARE(bmp.GetImage().format(), QImage::Format_Mono);
    QCOMPARE(bmp.GetImage().pixel(0, 0), qRgb(0, 0, 0));
    QCOMPARE(bmp.GetImage().pixel(1, 0), qRgb(255, 255, 255));
    bmp.SetBitCount(24); // expanded back
    QCOMPARE(bmp.GetImage().pixel(0, 0), qRgb(0, 0, 0));
    QCOMPARE(bmp.GetImage().pixel(3, 1), qRgb(255, 255, 255));
    // A new 8-bit raster is gray until its palette is written, also after an earlier palette.
    bmp.SetBitCount(8);
    bmp.SetPaletteEntry(10, CreateRGB(255, 0, 0));
    // The depth is 8 already, yet the call must not be skipped as a no-op: it resets the palette,
    // so entry 10 goes from red back to gray (10, 10, 10).
    bmp.SetBitCount(8);
    QCOMPARE(bmp.GetPaletteEntry(10), CreateRGB(10, 10, 10));
    // A zero width is accepted without an exception and leaves a null image with no rows.
    bmp.SetSize(0, 5);
    QVERIFY(bmp.GetImage().isNull());
    QVERIFY(bmp.GetScanLine(0) == nullptr);
}

void TestImageView::RasterRefusesImpossibleSize() {
    TIEQtBitmap bmp;
    bmp.SetBitCount(24);
    // A row of 200,000,000 pixels at 24 bits is 4,800,000,000 bits, more than a 32-bit int holds.
    // The refusal must be an EIEOutOfMemory that leaves the bitmap at its former size, here still
    // empty.
    QVERIFY_THROWS_EXCEPTION(EIEOutOfMemory, bmp.SetSize(200000000, 1));
    QCOMPARE(bmp.GetWidth(), 0); // unchanged
    QVERIFY(bmp.GetScanLine(0) == nullptr);
}

void TestImageView::EachFormatShows_data() {
    QTest::addColumn<int>("bits");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("1 bit white") << 1 << QColor(255, 255, 255);
    QTest::newRow("1 bit black") << 1 << QColor(0, 0, 0);
    QTest::newRow("8 bits palette") << 8 << QColor(10, 200, 30);
    QTest::newRow("24 bits") << 24 << QColor(30, 10, 200);
}

void TestImageView::EachFormatShows() {
    QFETCH(int, bits);
    QFETCH(QColor, colour);
    TImageView view;
    view.resize(100, 100);
    FillRaster(view.GetBitmap(), bits, 200, 100, CreateRGB(colour.red(), colour.green(), colour.blue()));
    view.Update();
    view.Fit();
    QCOMPARE(Shown(view, 50, 50), colour);
    // At 50 % the picture covers rows 25 to 74 from column 0, so (2, 27) is two pixels in from its
    // top left corner. It catches a picture that is shifted or scaled wrongly, which the middle
    // pixel would not.
    QCOMPARE(Shown(view, 2, 27), colour);
    // 200 x 100 fitted into 100 x 100 is 100 x 50, centred: the bands above and below are
    // the button face.
    const QColor face = view.palette().color(QPalette::Button);
    QCOMPARE(Shown(view, 50, 5), face);
    QCOMPARE(Shown(view, 50, 95), face);
}

namespace {

// A pattern of every index of its depth (1 or 8 bits) with the palette below, and the same
// picture written as 24-bit pixels.
TRGB PatternColour(int bits, int index) {
    if (bits == 1) return index ? CreateRGB(255, 255, 255) : CreateRGB(0, 0, 0);
    // Red equals the index, so no two entries share a colour and a wrong lookup shows. Blue wraps
    // in its byte: index 100 gives 300, stored as 44.
    return CreateRGB(uint8_t(index), uint8_t(255 - index), uint8_t(index * 3));
}

// The steps make neighbouring pixels differ irregularly, so a filter has something to blend. In
// row 0 the 1-bit pattern is 0 at x = 0, 1 for x = 1 to 4 (7 >> 2 is 1, 28 >> 2 is 7) and 0 again
// at x = 5 (35 >> 2 is 8). The 8-bit one wraps: x = 60 gives 300 & 255 = 44.
int PatternIndex(int bits, int x, int y) { return bits == 1 ? ((x * 7 + y * 3) >> 2) & 1 : (x * 5 + y * 11) & 255; }

// bits chooses the pattern and asBits how it is stored, so (8, 24) writes the 8-bit picture with
// its colours already looked up. A 1-bit raster gets no palette here and relies on its built-in
// black and white, which match PatternColour.
void FillPattern(TIEQtBitmap& bmp, int bits, int asBits, int w, int h) {
    bmp.SetBitCount(asBits);
    bmp.SetSize(w, h);
    if (asBits == 8)
        for (int i = 0; i < 256; ++i) bmp.SetPaletteEntry(i, PatternColour(bits, i));
    for (int y = 0; y < h; ++y) {
        uint8_t* row = bmp.GetScanLine(y);
        for (int x = 0; x < w; ++x) {
            const int index = PatternIndex(bits, x, y);
            if (asBits == 1) {
                IESetBit1(row, x, index != 0);
            } else if (asBits == 8) {
                row[x] = uint8_t(index);
            } else {
                const TRGB c = PatternColour(bits, index);
                row[3 * x] = c.b;
                row[3 * x + 1] = c.g;
                row[3 * x + 2] = c.r;
            }
        }
    }
}

} // namespace

// Palette pictures paint exactly as their 24-bit copies at every filter the zoom picks: the
// linear one at 100 %, the sharp squares when magnified, the box of two and of three points when
// reduced; around the picture the button face.
void TestImageView::DepthsPaintAlike_data() {
    QTest::addColumn<int>("bits");
    QTest::addColumn<double>("zoom");
    for (const int bits : {1, 8})
        for (const double zoom : {100.0, 300.0, 75.0, 30.0})
            QTest::addRow("%d bits at %g %%", bits, zoom) << bits << zoom;
}

void TestImageView::DepthsPaintAlike() {
    QFETCH(int, bits);
    QFETCH(double, zoom);
    TImageView palette, direct;
    for (TImageView* view : {&palette, &direct}) {
        view->resize(120, 90);
        // The odd size matters: 97 x 61 centred in 120 x 90 starts at (11.5, 14.5), so even at 100
        // % the pixels fall between screen pixels and the filter has to blend them.
        FillPattern(view->GetBitmap(), bits, view == &palette ? bits : 24, 97, 61);
        view->Update();
        view->SetZoom(zoom);
    }
    const QImage shown = palette.grab().toImage();
    // The whole grabs are compared, background included, so a difference in the placing or the
    // edges fails as well as one in the colours.
    QCOMPARE(shown, direct.grab().toImage());
    const QRectF picture = palette.GetImageRect();
    QCOMPARE(shown.pixelColor(int(picture.center().x()), int(picture.center().y())).alpha(), 255);
    // At 300 % the picture is 291 pixels wide and covers column 0, so the background is checked
    // just where a margin is left, as at 75 % and 30 %.
    if (picture.left() >= 1) QCOMPARE(shown.pixelColor(0, 45), palette.palette().color(QPalette::Button));
}

void TestImageView::FitCentresAndFollowsResize() {
    TImageView view;
    view.resize(100, 100);
    view.show(); // resizes reach a hidden widget only when it is shown
    FillRaster(view.GetBitmap(), 24, 200, 100, CreateRGB(1, 2, 3));
    view.Update();
    view.Fit();
    QCOMPARE(view.GetZoom(), 50.0);
    QCOMPARE(view.GetImageRect(), QRectF(0, 25, 100, 50));
    // A fitted view refits when its pane changes; after a manual zoom it keeps the zoom.
    view.resize(100, 40);
    // The tighter side decides: 100 / 200 is 0.5 but 40 / 100 is 0.4, so the picture becomes 80 x
    // 40 with (100 - 80) / 2 = 10 on the left.
    QCOMPARE(view.GetZoom(), 40.0);
    QCOMPARE(view.GetImageRect(), QRectF(10, 0, 80, 40));
    view.resize(100, 100);
    QCOMPARE(view.GetZoom(), 50.0);
    // A picture smaller than the view is shown at its size, centred, not blown up.
    FillRaster(view.GetBitmap(), 24, 10, 5, CreateRGB(1, 2, 3));
    view.Update();
    view.Fit();
    QCOMPARE(view.GetZoom(), 100.0);
    QCOMPARE(view.GetImageRect(), QRectF(45, 47.5, 10, 5));
    view.resize(200, 60);
    QCOMPARE(view.GetZoom(), 100.0);
    QCOMPARE(view.GetImageRect(), QRectF(95, 27.5, 10, 5));
    // SetZoom ends the fitted state, so the next resize only centres again: 10 x 5 at 400 % is 40
    // x 20, placed at (300 - 40) / 2 = 130 and (300 - 20) / 2 = 140.
    view.SetZoom(400);
    view.resize(300, 300);
    QCOMPARE(view.GetZoom(), 400.0);
    QCOMPARE(view.GetImageRect(), QRectF(130, 140, 40, 20));
}

void TestImageView::ZoomedInPixelsStaySharp() {
    TImageView view;
    view.resize(100, 100);
    view.show();
    // Two pixels, black and white: magnified, each is a square of its own colour with no blend
    // between them.
    FillRaster(view.GetBitmap(), 24, 2, 1, CreateRGB(0, 0, 0));
    uint8_t* row = view.GetBitmap().GetScanLine(0);
    // Bytes 3 to 5 are the second pixel, which turns white while the first stays black.
    row[3] = row[4] = row[5] = 255;
    view.Update();
    view.Fit();
    QCOMPARE(view.GetZoom(), 100.0);
    view.SetZoom(2500); // 50 x 25 pixels in the middle of the view
    QCOMPARE(view.GetImageRect(), QRectF(25, 37.5, 50, 25));
    // The two squares meet at x = 50. A linear filter would blend from the centre of one to that
    // of the other, 37.5 to 62.5, so columns 48 and 52 would come out gray.
    QCOMPARE(Shown(view, 48, 50), QColor(0, 0, 0));
    QCOMPARE(Shown(view, 52, 50), QColor(255, 255, 255));
    QCOMPARE(Shown(view, 27, 50), QColor(0, 0, 0));
    QCOMPARE(Shown(view, 72, 50), QColor(255, 255, 255));
    // The fit key and a double click bring the whole picture back at its size.
    QTest::keyClick(&view, Qt::Key_0);
    QCOMPARE(view.GetZoom(), 100.0);
    view.SetZoom(800);
    QTest::mouseDClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    QCOMPARE(view.GetZoom(), 100.0);
    // One step in goes from 100 to 125 and one step out must land on exactly 100 again, the same
    // steps the wheel takes.
    QTest::keyClick(&view, Qt::Key_Plus);
    QCOMPARE(view.GetZoom(), 125.0);
    QTest::keyClick(&view, Qt::Key_Minus);
    QCOMPARE(view.GetZoom(), 100.0);
}

void TestImageView::WheelZoomsAboutCursor() {
    TImageView view;
    view.resize(100, 100);
    FillRaster(view.GetBitmap(), 24, 100, 100, CreateRGB(9, 9, 9));
    view.Update();
    view.Fit();
    QCOMPARE(view.GetZoom(), 100.0);
    const QPointF cursor(20, 30);
    // An angle delta of 120 is one notch of a common wheel. sendEvent delivers the event at once,
    // so the zoom can be read on the next line.
    QWheelEvent wheel(cursor, view.mapToGlobal(cursor), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &wheel);
    QCOMPARE(view.GetZoom(), 125.0);
    // The image point (20, 30) is still under the cursor.
    const QRectF r = view.GetImageRect();
    // An image point is shown at origin + point * zoom. For (20, 30) to stay put at 125 % the
    // origin must move to (-5, -7.5); zooming about the centre would give (-12.5, -12.5).
    QCOMPARE(r.left() + 20 * 1.25, 20.0);
    QCOMPARE(r.top() + 30 * 1.25, 30.0);
    QWheelEvent back(cursor, view.mapToGlobal(cursor), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &back);
    QCOMPARE(view.GetZoom(), 100.0);
    QCOMPARE(view.GetImageRect(), QRectF(0, 0, 100, 100));
}

void TestImageView::DragScrolls() {
    TImageView view;
    view.resize(100, 100);
    FillRaster(view.GetBitmap(), 24, 100, 100, CreateRGB(9, 9, 9));
    view.Update();
    view.SetZoom(200); // 200 x 200 about the centre: origin (-50, -50)
    QCOMPARE(view.GetImageRect().topLeft(), QPointF(-50, -50));
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    // The move names no button as its cause but carries the left one as held, which is how Qt
    // reports a drag. The pointer goes by (-20, +10), and so does the origin, from (-50, -50) to
    // (-70, -40).
    QMouseEvent move(QEvent::MouseMove, QPointF(30, 60), view.mapToGlobal(QPointF(30, 60)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(30, 60));
    QCOMPARE(view.GetImageRect().topLeft(), QPointF(-70, -40));
    // The picture never leaves a gap at an edge.
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    QMouseEvent far(QEvent::MouseMove, QPointF(500, 500), view.mapToGlobal(QPointF(500, 500)), Qt::NoButton,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &far);
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(500, 500));
    // The drag of (450, 450) would put the origin at (380, 410). A 200-pixel picture in a
    // 100-pixel view may have its origin between -100 and 0, so it stops at 0.
    QCOMPARE(view.GetImageRect().topLeft(), QPointF(0, 0));
}

void TestImageView::AlphaOverCheckerboard() {
    // Both mask depths must give the same alpha: a set pixel becomes 255 and an untouched one 0,
    // also when the mask stores a single bit.
    for (int maskBits : {8, 1}) {
        TImageView view;
        view.resize(32, 32);
        FillRaster(view.GetBitmap(), 24, 32, 32, CreateRGB(255, 0, 0));
        TIEMask mask;
        mask.AllocateBits(32, 32, maskBits);
        for (int y = 0; y < 32; ++y)
            for (int x = 16; x < 32; ++x) mask.SetPixel(x, y, 255); // right half opaque
        QVERIFY(!view.HasAlphaChannel());
        view.SetAlphaFromMask(mask);
        QVERIFY(view.HasAlphaChannel());
        QCOMPARE(view.GetAlphaImage().pixelColor(0, 0).alpha(), 0);
        QCOMPARE(view.GetAlphaImage().pixelColor(20, 0).alpha(), 255);
        view.Update();
        view.Fit();
        const QImage shot = view.grab().toImage();
        QCOMPARE(shot.pixelColor(24, 4), QColor(255, 0, 0));
        // The transparent half shows the two checker shades in neighbouring squares.
        const QColor a = shot.pixelColor(2, 2);
        // Both samples must lie in the transparent half, columns 0 to 15, so this holds while
        // kCheckerSize is at most 13; a larger square would put the second one on the opaque red.
        const QColor b = shot.pixelColor(2 + TImageView::kCheckerSize, 2);
        QVERIFY2(a != b, qPrintable(QString("mask bits %1").arg(maskBits)));
        for (const QColor& c : {a, b}) QVERIFY(c == QColor(255, 255, 255) || c == QColor(204, 204, 204));
        view.RemoveAlphaChannel();
        QVERIFY(!view.HasAlphaChannel());
        // The mask never changed the raster, so without the alpha channel the red that was hidden
        // at (2, 2) shows.
        QCOMPARE(Shown(view, 2, 2), QColor(255, 0, 0));
    }
}

void TestImageView::ClearEmptiesButKeepsRaster() {
    TImageView view;
    TImageProc proc(&view);
    view.resize(50, 50);
    FillRaster(view.GetBitmap(), 24, 50, 50, CreateRGB(0, 0, 255));
    const uint8_t* row0 = view.GetBitmap().GetScanLine(0);
    view.Update();
    view.Fit();
    QCOMPARE(Shown(view, 25, 25), QColor(0, 0, 255));
    proc.Clear();
    QVERIFY(view.IsEmpty());
    QCOMPARE(Shown(view, 25, 25), view.palette().color(QPalette::Button));
    // The I/O component's image still points into these rows.
    QCOMPARE(view.GetBitmap().GetScanLine(0), row0);
    // Nothing is filled again here: Clear left the pixels in place, so Update alone makes the view
    // non-empty and brings the blue back.
    view.Update();
    QVERIFY(!view.IsEmpty());
    QCOMPARE(Shown(view, 25, 25), QColor(0, 0, 255));
}

// Stepping to the next picture repaints the areas the last and the new picture cover, not the
// background around them; what the screen shows is then what a full paint shows.
void TestImageView::NextPictureRepaintsOnlyWhatChanged() {
    TImageView view;
    view.resize(200, 150);
    view.show();
    // Until the window is exposed no paint reaches the screen, and neither the painted region nor
    // the screen grab would mean anything.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    class TPaints : public QObject {
    public:
        QRegion Painted;
        // Adds up the regions of the paint events and returns false, so that the view still
        // receives each event and paints.
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) Painted += static_cast<QPaintEvent*>(event)->region();
            return false;
        }
    } paints;
    view.installEventFilter(&paints);
    const auto onScreen = [&] {
        // Reads the pixels from the screen itself, while the lambda below has the view paint
        // everything afresh. Both are converted to one format so that just the colours count in
        // the comparison.
        return view.screen()->grabWindow(view.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    const auto painted = [&] { return view.grab().toImage().convertToFormat(QImage::Format_RGB32); };
    FillRaster(view.GetBitmap(), 24, 40, 30, CreateRGB(255, 0, 0));
    view.Update();
    view.Fit();
    QCoreApplication::processEvents();
    const QRect first = view.GetImageRect().toAlignedRect();
    paints.Painted = QRegion();
    FillRaster(view.GetBitmap(), 24, 60, 20, CreateRGB(0, 255, 0));
    view.Update();
    view.Fit();
    QCoreApplication::processEvents();
    // The old picture lies at (80, 60, 40, 30) and the new one at (70, 65, 60, 20), so their union
    // is a cross. This check must come before painted(), as grab() sends a full paint through the
    // same filter and would add the whole view.
    QCOMPARE(paints.Painted, QRegion(first) + view.GetImageRect().toAlignedRect());
    QCOMPARE(onScreen(), painted());
    // Emptied: the last picture's area takes the background.
    paints.Painted = QRegion();
    view.Clear();
    QCoreApplication::processEvents();
    QCOMPARE(paints.Painted, QRegion(QRectF(70, 65, 60, 20).toAlignedRect()));
    QCOMPARE(onScreen(), painted());
    // A message is written across the view, and taken away with it.
    view.ShowMessage("no picture");
    QCoreApplication::processEvents();
    QCOMPARE(onScreen(), painted());
    view.Update();
    QCoreApplication::processEvents();
    QCOMPARE(onScreen(), painted());
    // The green raster was never refilled after Clear, so Update has to bring back the picture as
    // well as remove the message; (100, 75) is its centre.
    QCOMPARE(Shown(view, 100, 75), QColor(0, 255, 0));
}

void TestImageView::AttachedViewSettings() {
    TImageView view;
    // The settings are used through the base class, as code that knows just the attached view
    // would: the resolution starts at the system value and the background follows the palette's
    // Button colour.
    TIEAttachedView& attached = view;
    QCOMPARE(attached.GetDpiX(), gSystemDPIX);
    attached.SetDpi(300, 150);
    QCOMPARE(attached.GetDpiX(), 300);
    QCOMPARE(attached.GetDpiY(), 150);
    QPalette pal = view.palette();
    pal.setColor(QPalette::Button, QColor(10, 20, 30));
    view.setPalette(pal);
    QCOMPARE(attached.GetBackground(), CreateRGB(10, 20, 30));
    // The cast turns the bitmap's address into that of its base part, so the pointers match only
    // if the view hands out its own bitmap and not a copy.
    QCOMPARE(attached.GetPlatformBitmap(), static_cast<TIEPlatformBitmap*>(&view.GetBitmap()));
}

// QTEST_MAIN creates the QApplication that the widgets need. The moc output is included after it
// because the Q_OBJECT class is declared in this source and not in a header.
QTEST_MAIN(TestImageView)
#include "tst_imageview.moc"
