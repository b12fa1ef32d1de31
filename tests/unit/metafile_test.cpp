// Metafile import: sizes as the metafile graphic reports them, the raster ImportMetafile makes,
// what each record family draws, and records that lie about their sizes.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "image/ietypes.h"
#include "imageio/imageio.h"
#include "formats/metafile/metafile.h"
#include "tests/unit/metafiletestutil.h"

using namespace corvane;
using namespace corvane::mftest;

namespace {

// These values go unchanged into the colour fields of the records, and TRaster::At builds its
// result with the same Rgb, so one constant serves for drawing and for checking. Some WMF cases
// below also need kRed to fit in the low 16 bits.
constexpr uint32_t kWhite = Rgb(255, 255, 255), kBlack = 0, kRed = Rgb(255, 0, 0), kGreen = Rgb(0, 255, 0),
                   kBlue = Rgb(0, 0, 255);

// A rendered picture as packed rows, top row first, with three bytes a pixel and no padding at the
// row ends. Neither accessor checks its arguments, so a probe has to lie inside W x H.
struct TRaster {
    int W = 0, H = 0;
    std::vector<uint8_t> Bgr;
    uint32_t At(int x, int y) const {
        // Pixel (50, 50) of a raster 100 wide is number 5050 and starts at byte 15150. Blue is
        // stored first, which is why red is read from p[2].
        const uint8_t* p = &Bgr[size_t(y * W + x) * 3];
        return Rgb(p[2], p[1], p[0]);
    }
    // How many pixels of the box [x0, x1) x [y0, y1) have colour c.
    int Count(int x0, int y0, int x1, int y1, uint32_t c) const {
        // The comparison yields 0 or 1 and is summed. The right and bottom limits are exclusive,
        // so passing W and H covers the raster to its edge without reading past it.
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += At(x, y) == c;
        return n;
    }
};

// Loads the bytes and lets the rasterizer draw them into a buffer of w x h pixels. The checks are
// EXPECT and not ASSERT because an ASSERT returns without a value and does not compile in a
// function that returns one.
TRaster Render(const std::vector<uint8_t>& file, int w, int h) {
    TRaster r;
    r.W = w;
    r.H = h;
    // The page starts out white, so a kWhite probe means that nothing was drawn there, unless the
    // case itself paints white.
    r.Bgr.assign(size_t(w * h * 3), 255);
    TMetafile mf;
    EXPECT_TRUE(mf.Load(file));
    EXPECT_TRUE(gMetafileRasterizer);
    // The stride is exactly w * 3 and positive: row 0 is the top of the picture. At relies on
    // both, so padding the rows here would shift its reads.
    IERasterizeMetafile(mf, w, h, r.Bgr.data(), w, h, int64_t(w) * 3);
    return r;
}

// Writing a name again replaces the earlier file, so a test may reuse one name for several inputs
// as long as it imports each before writing the next.
std::string WriteTemp(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = testing::TempDir() + name;
    // The stream is a temporary, destroyed at the end of this statement. The file is therefore
    // flushed and closed before the path goes back to a caller that opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// ---- EMF record helpers
void SolidBrush(TEmf& e, int index, uint32_t color) {
    // The fields are object index, brush style 0 for solid, colour and hatch. Creating an object
    // does not make it current, hence the select record that follows.
    e.Rec(EMR_CREATEBRUSHINDIRECT, {index, 0, int32_t(color), 0});
    e.Rec(EMR_SELECTOBJECT, {index});
}
// The high bit marks a stock object, which needs no create record. Without this call the default
// pen would outline the shapes and could colour pixels that a probe expects to be fill or page.
void NullPen(TEmf& e) { e.Rec(EMR_SELECTOBJECT, {int32_t(0x80000008)}); }
// Draws with whatever brush and pen are selected at that point, or adds to the path when called
// between the begin and end path records.
void Rect(TEmf& e, int l, int t, int r, int b) { e.Rec(EMR_RECTANGLE, {l, t, r, b}); }
// Two bytes for each code unit and no terminator, since the length travels in the record's own
// count field.
std::vector<uint8_t> Utf16Payload(const std::u16string& s) {
    std::vector<uint8_t> v;
    for (char16_t c : s) Put16(v, c);
    return v;
}
// ExtTextOutW at (x, y) of text, no rectangle, no advances.
void TextW(TEmf& e, int x, int y, const std::u16string& text, uint32_t options = 0) {
    // The vector holds the record without its type and size, so the offsets written into it are 8
    // larger than positions in p.
    std::vector<uint8_t> p;
    for (int i = 0; i < 4; ++i) Put32(p, 0); // bounds
    Put32(p, 1);
    Put32(p, Float(1));
    Put32(p, Float(1)); // graphics mode, scales
    Put32(p, uint32_t(x));
    Put32(p, uint32_t(y));
    Put32(p, uint32_t(text.size()));
    // Offset of the string from the start of the record: 8 bytes of type and size plus the 68
    // fixed bytes built here, 76 in all. A field added or removed above moves the string and
    // changes this number.
    Put32(p, 76);
    Put32(p, options);
    for (int i = 0; i < 4; ++i) Put32(p, 0); // rectangle
    Put32(p, 0);                             // no advances
    const auto s = Utf16Payload(text);
    p.insert(p.end(), s.begin(), s.end());
    e.Raw(EMR_EXTTEXTOUTW, p);
}
// Creates a bold font (weight 700) and selects it. A negative height asks for the character
// height, a positive one for the height of the whole cell, as in a Windows LOGFONT.
void Font(TEmf& e, int index, int height, const std::u16string& face = u"DejaVu Sans") {
    std::vector<uint8_t> p;
    Put32(p, uint32_t(index));
    Put32(p, uint32_t(height));
    Put32(p, 0);
    Put32(p, 0);
    Put32(p, 0);
    Put32(p, 700);
    Put32(p, 0);
    Put32(p, 0);
    // The face name fills a fixed field of 32 units, the rest being zero. Keep the name to 31
    // characters: a longer one is cut and leaves no room for the terminator.
    for (size_t i = 0; i < 32; ++i) Put16(p, i < face.size() ? face[i] : 0);
    e.Raw(EMR_EXTCREATEFONTINDIRECTW, p);
    e.Rec(EMR_SELECTOBJECT, {index});
}
// StretchDIBits of dib onto (x, y, w, h), the whole source.
void StretchDib(TEmf& e, int x, int y, int w, int h, int srcW, int srcH, const std::vector<uint8_t>& dib) {
    // The dib has to start with a 40-byte header followed directly by its pixel bits. A colour
    // table in between would be taken for pixels, because the bits are declared to start right
    // behind the header.
    std::vector<uint8_t> p;
    for (int i = 0; i < 4; ++i) Put32(p, 0);
    Put32(p, uint32_t(x));
    Put32(p, uint32_t(y));
    Put32(p, 0);
    Put32(p, 0);
    Put32(p, uint32_t(srcW));
    Put32(p, uint32_t(srcH));
    // 80 is 8 bytes of type and size plus 72 fixed bytes, so the bitmap header starts there. It is
    // 40 bytes long, which puts the bits at 120.
    Put32(p, 80);
    Put32(p, 40);
    Put32(p, 120);
    // The size comes from the bytes really present, not from the width and height in the bitmap
    // header. The broken-record cases change those two and leave this count true.
    Put32(p, uint32_t(dib.size() - 40));
    Put32(p, 0);
    Put32(p, kMfSrcCopy);
    Put32(p, uint32_t(w));
    Put32(p, uint32_t(h));
    p.insert(p.end(), dib.begin(), dib.end());
    e.Raw(EMR_STRETCHDIBITS, p);
}

} // namespace

// ---- sizes

TEST(MetafileSize, AsTheMetafileGraphicReportsIt) {
    // Dpi is the resolution handed to GetWidth and GetHeight: the file fixes a physical size, and
    // pixels follow only from that and the dpi.
    struct TCase {
        const char* Name;
        std::vector<uint8_t> File;
        int Dpi, Width, Height;
        bool Enhanced;
    };
    // In the first case 4493 units of 1/1440 inch are 7925 hundredths of a millimetre, and 7925 *
    // 96 / 2540 = 299.5 gives 300. The box off the origin runs from -100 to 1100, 1200 units or
    // one inch, hence 96. The last case rounds both ways: 10000 * 144 / 2540 = 566.9 becomes 567,
    // while 5000 gives 283.5 less a little and becomes 283.
    const TCase cases[] = {
        // Placeable: the box in its units per inch, rounded to hundredths of a millimetre first.
        {"placeable 1440 upi", TWmf().Build(true, 0, 0, 9000, 4493, 1440), 96, 600, 300, false},
        {"placeable box off the origin", TWmf().Build(true, -100, 50, 1100, 650, 1200), 96, 96, 48, false},
        {"placeable at 120 dpi", TWmf().Build(true, 0, 0, 1440, 720, 1440), 120, 120, 60, false},
        // EMF: the frame in hundredths of a millimetre.
        {"emf frame", TEmf().Build(2540, 1270), 96, 96, 48, true},
        {"emf frame at 144 dpi", TEmf().Build(10000, 5000), 144, 567, 283, true},
    };
    for (const TCase& c : cases) {
        TMetafile mf;
        ASSERT_TRUE(mf.Load(c.File)) << c.Name;
        EXPECT_EQ(mf.GetWidth(c.Dpi), c.Width) << c.Name;
        EXPECT_EQ(mf.GetHeight(c.Dpi), c.Height) << c.Name;
        EXPECT_EQ(mf.IsEnhanced(), c.Enhanced) << c.Name;
    }
}

// Without a placeable header there are no units per inch in the file. A window extent is then read
// as 1/1440 inch, so 1440 x 720 gives 96 x 48 at 96 dpi.
TEST(MetafileSize, PlainWmfTakesItsWindowOrWhatItsRecordsReach) {
    TWmf withWindow;
    withWindow.Rec(META_SETWINDOWEXT, {720, 1440}); // y, x
    TMetafile a;
    ASSERT_TRUE(a.Load(withWindow.Build(false, 0, 0, 0, 0, 0)));
    EXPECT_EQ(a.GetKind(), TMetafileKind::mkWMF);
    EXPECT_EQ(a.GetWidth(96), 96);
    EXPECT_EQ(a.GetHeight(96), 48);

    TWmf bare;
    // With no window either, one unit counts as one pixel and the size runs from the origin to the
    // farthest edge. The left edge at 20 and the top at 10 take nothing off: the width is 130, not
    // 110.
    bare.Rec(META_RECTANGLE, {40, 130, 10, 20}); // bottom, right, top, left
    TMetafile b;
    ASSERT_TRUE(b.Load(bare.Build(false, 0, 0, 0, 0, 0)));
    EXPECT_EQ(b.GetWidth(96), 130);
    EXPECT_EQ(b.GetHeight(96), 40);
}

TEST(MetafileSize, NoMetafile) {
    TMetafile mf;
    EXPECT_FALSE(mf.Load({}));
    EXPECT_FALSE(mf.Load(std::vector<uint8_t>(200, 0x5A)));
    // An EMF header record takes at least 88 bytes, so cutting the file to 60 ends it inside the
    // header, although its opening bytes are still right.
    std::vector<uint8_t> shortEmf = TEmf().Build(100, 100);
    shortEmf.resize(60);
    EXPECT_FALSE(mf.Load(shortEmf));
}

// ---- ImportMetafile

class ImportMetafileTest : public testing::Test {
protected:
    // The system dpi are globals that decide the natural pixel size of an import. They are pinned
    // to 96 so that the expected sizes hold on any machine, and TearDown puts the old values back
    // for the tests that follow.
    void SetUp() override {
        fDpiX = gSystemDPIX;
        fDpiY = gSystemDPIY;
        gSystemDPIX = gSystemDPIY = 96;
    }
    void TearDown() override {
        gSystemDPIX = fDpiX;
        gSystemDPIY = fDpiY;
    }
    // An EMF of w x h pixels at 96 dpi with a red rectangle over its left half.
    static std::vector<uint8_t> Picture(int w, int h) {
        // Returns a picture whose two halves differ, so a test can tell from one pixel on either
        // side where the middle ended up.
        TEmf e;
        SolidBrush(e, 1, kRed);
        NullPen(e);
        // Pixels at 96 dpi become hundredths of a millimetre: 400 gives 10583. The same numbers
        // serve as viewport extents below, because the test device has 100 pixels per millimetre,
        // which makes one hundredth one device pixel.
        const int fw = int(std::lround(w * 2540.0 / 96)), fh = int(std::lround(h * 2540.0 / 96));
        // The map mode goes first: the fixed map modes take no notice of window and viewport
        // extents, so the two records after this one would otherwise have no effect.
        e.Rec(EMR_SETMAPMODE, {8});            // MM_ANISOTROPIC
        e.Rec(EMR_SETWINDOWEXTEX, {2, 2});     // window 2 x 2 ...
        e.Rec(EMR_SETVIEWPORTEXTEX, {fw, fh}); // ... over the frame's device pixels
        // Half the window's width and its full height. With a window of 2 x 2 the corner
        // coordinates stay the same whatever the size of the picture.
        Rect(e, 0, 0, 1, 2);
        return e.Build(fw, fh);
    }
    int fDpiX = 0, fDpiY = 0;
};

// 5600 x 1400 is halved to 2800 x 700 to bring the larger side to the limit, and the raster then
// has one column and one row less.
TEST_F(ImportMetafileTest, LargerSideHeldTo2800AndRasterOnePixelSmaller) {
    const std::string path = WriteTemp("wide.emf", Picture(5600, 1400));
    TImageIO io;
    io.ImportMetafile(path, -1, -1);
    ASSERT_FALSE(io.GetAborting());
    const TIOParamsVals& p = io.GetParams();
    EXPECT_EQ(p.Width, 2799);
    EXPECT_EQ(p.Height, 699);
    EXPECT_EQ(io.GetIEBitmap()->GetWidth(), 2799);
    EXPECT_EQ(io.GetIEBitmap()->GetHeight(), 699);
    EXPECT_EQ(io.GetIEBitmap()->GetPixelFormat(), ie24RGB);
    EXPECT_EQ(p.FileType, iefEMF);
    EXPECT_EQ(p.BitsPerSample, 8);
    EXPECT_EQ(p.SamplesPerPixel, 3);
    EXPECT_EQ(p.DpiX, 96);
    EXPECT_EQ(p.FileName, path);
    // The picture spans 2800 x 700: its left half ends at 1400.
    TIEBitmap& b = *io.GetIEBitmap();
    // The two probes stand ten pixels to either side of the edge at 1400, so the rounding of the
    // edge itself does not matter.
    EXPECT_EQ(b.GetPixels_ie24RGB(1390, 350), CreateRGB(255, 0, 0));
    EXPECT_EQ(b.GetPixels_ie24RGB(1410, 350), CreateRGB(255, 255, 255));
}

// The picture is drawn straight onto rows held in memory (bottom-up) and through a raster of its
// own onto rows mapped from a file: upright and in place either way.
TEST_F(ImportMetafileTest, DrawnUprightInMemoryAndInAFile) {
    // With one quarter red a mistake shows its kind: a picture upside down has its red at (30,
    // 60), a mirrored one at (90, 20).
    TEmf e;
    SolidBrush(e, 1, kRed);
    NullPen(e);
    const int fw = int(std::lround(120 * 2540.0 / 96)), fh = int(std::lround(80 * 2540.0 / 96));
    e.Rec(EMR_SETMAPMODE, {8});
    e.Rec(EMR_SETWINDOWEXTEX, {2, 2});
    e.Rec(EMR_SETVIEWPORTEXTEX, {fw, fh});
    Rect(e, 0, 0, 1, 1); // the top left quarter
    const std::string path = WriteTemp("quarter.emf", e.Build(fw, fh));
    for (const TIELocation where : {ieMemory, ieFile}) {
        TImageIO io;
        // A threshold of 1 makes the bitmap go to a file even at this small size. It must be set
        // before the import allocates the pixels, and the check of GetLocation confirms that the
        // intended path was taken.
        if (where == ieFile) io.GetIEBitmap()->SetFileThreshold(1);
        io.ImportMetafile(path, -1, -1);
        ASSERT_FALSE(io.GetAborting());
        TIEBitmap& b = *io.GetIEBitmap();
        EXPECT_EQ(b.GetLocation(), where);
        ASSERT_EQ(b.GetWidth(), 119);
        ASSERT_EQ(b.GetHeight(), 79);
        EXPECT_EQ(b.GetPixels_ie24RGB(30, 20), CreateRGB(255, 0, 0)) << where;
        EXPECT_EQ(b.GetPixels_ie24RGB(90, 20), CreateRGB(255, 255, 255)) << where;
        EXPECT_EQ(b.GetPixels_ie24RGB(30, 60), CreateRGB(255, 255, 255)) << where;
        EXPECT_EQ(b.GetPixels_ie24RGB(90, 60), CreateRGB(255, 255, 255)) << where;
    }
}

// A side of -1 follows from the other by the picture's 4 to 1 shape: 200 wide gives 50 high. Two
// given sides are taken as they are, shape or not. A height of 2000 would need a width of 8000, so
// the limit of 2800 applies and gives 2800 x 700. One pixel then comes off each side.
TEST_F(ImportMetafileTest, RequestedSidesAndTheirDerivation) {
    const std::string path = WriteTemp("sized.emf", Picture(400, 100));
    struct TCase {
        int W, H, RasterW, RasterH;
    } cases[] = {{-1, -1, 399, 99}, {200, -1, 199, 49}, {-1, 50, 199, 49}, {30, 70, 29, 69}, {-1, 2000, 2799, 699}};
    for (const TCase& c : cases) {
        TImageIO io;
        io.ImportMetafile(path, c.W, c.H);
        EXPECT_FALSE(io.GetAborting()) << c.W << "x" << c.H;
        EXPECT_EQ(io.GetParams().Width, c.RasterW) << c.W << "x" << c.H;
        EXPECT_EQ(io.GetParams().Height, c.RasterH) << c.W << "x" << c.H;
    }
}

TEST_F(ImportMetafileTest, ZeroSideOnlyFinishesAndEmptyPictureAborts) {
    const std::string path = WriteTemp("zero.emf", Picture(100, 100));
    TImageIO io;
    int finished = 0;
    // The counter runs through the whole test, because the same io serves all the imports and the
    // event has to come after refused ones too.
    io.OnFinishWork = [&](TImageIO*) { ++finished; };
    // A side of 0 is not an error: the finish event fires once, but nothing is loaded, so no abort
    // is flagged and no file name is set.
    io.ImportMetafile(path, 0, 50);
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(io.GetAborting());
    EXPECT_TRUE(io.GetParams().FileName.empty());

    // A frame of no size, and a picture one pixel wide (its raster would have no column).
    for (const auto& bytes : {TEmf().Build(0, 2540), TEmf().Build(26, 2540)}) {
        // A width of 26 hundredths of a millimetre is 0.98 pixel at 96 dpi and rounds to 1. Taking
        // one off for the raster leaves 0 columns, which has to abort just like the frame of width
        // 0.
        const std::string empty = WriteTemp("empty.emf", bytes);
        io.ImportMetafile(empty, -1, -1);
        EXPECT_TRUE(io.GetAborting());
    }
    // One event from the zero side and one from each of the two aborted imports: finishing is
    // reported whether or not a picture came out.
    EXPECT_EQ(finished, 3);
    EXPECT_TRUE(io.GetParams().FileName.empty());
    // After a good file, a failed one shows no name and no type of its own or of the one before.
    io.ImportMetafile(path, -1, -1);
    // Makes sure a type and a name were really set, so that the empty values after the garbage
    // file prove a reset and not just a fresh object.
    ASSERT_EQ(io.GetParams().FileType, iefEMF);
    EXPECT_EQ(io.GetParams().GetFileTypeStr(), "Enhanced Windows Metafile (EMF)");
    const std::string garbage = WriteTemp("garbage.wmf", std::vector<uint8_t>(100, 7));
    io.ImportMetafile(garbage, -1, -1);
    EXPECT_TRUE(io.GetAborting());
    EXPECT_TRUE(io.GetParams().FileName.empty());
    EXPECT_EQ(io.GetParams().FileType, iefUnknown);
}

TEST_F(ImportMetafileTest, FileTypeFromTheContentNotTheName) {
    TWmf w;
    w.Rec(META_SETWINDOWEXT, {100, 100});
    // A WMF behind an .emf name. Its box of 96 units at 96 per inch is one inch, 96 pixels, so the
    // raster is 95 wide.
    const std::string wmfNamedEmf = WriteTemp("really-wmf.emf", w.Build(true, 0, 0, 96, 96, 96));
    TImageIO io;
    io.LoadFromFile(wmfNamedEmf);
    ASSERT_FALSE(io.GetAborting());
    EXPECT_EQ(io.GetParams().FileType, iefWMF);
    EXPECT_EQ(io.GetParams().Width, 95);
    const std::string emfNamedWmf = WriteTemp("really-emf.wmf", Picture(50, 40));
    // The same io loads again, so the EMF type has to replace the WMF type left by the load
    // before. Forty pixels of height give 39 rows.
    io.LoadFromFile(emfNamedWmf);
    EXPECT_EQ(io.GetParams().FileType, iefEMF);
    EXPECT_EQ(io.GetParams().Height, 39);
}

// ---- what the records draw

struct TProbe {
    // Position and colour of one check in the rendered picture. With Equal false the point must be
    // at least 8 pixels from every edge, because the box around it is counted without clipping.
    int X, Y;
    uint32_t Color;
    bool Equal = true; // false: the colour shows somewhere in the 16 x 16 box around the point
};
// Records adds only the drawing records. The loop at the end of the test wraps them in a file of a
// fixed size, so coordinates in a case can be read as pixels.
struct TDrawCase {
    const char* Name;
    std::function<void(TEmf&)> Records;
    std::vector<TProbe> Probes;
};

TEST(MetafileDraw, EmfRecordFamilies) {
    const std::vector<TDrawCase> cases = {
        {"rectangle with solid brush and pen",
         [](TEmf& e) {
             SolidBrush(e, 1, kRed);
             // The pen is 4 wide and centred on the outline, so at the left edge x = 10 it covers
             // about 8 to 12. The probe at x = 95 lies beyond the right edge, whose stroke ends
             // near 92.
             e.Rec(EMR_CREATEPEN, {2, 0, 4, 0, int32_t(kBlue)});
             e.Rec(EMR_SELECTOBJECT, {2});
             Rect(e, 10, 10, 90, 90);
         },
         {{50, 50, kRed}, {10, 50, kBlue}, {5, 5, kWhite}, {95, 50, kWhite}}},
        {"ellipse",
         [](TEmf& e) {
             SolidBrush(e, 1, kGreen);
             NullPen(e);
             // The corner probes tell an ellipse from its box: (3, 3) is about 66 from the centre,
             // and the radius is 50.
             e.Rec(EMR_ELLIPSE, {0, 0, 100, 100});
         },
         {{50, 50, kGreen}, {3, 3, kWhite}, {97, 97, kWhite}, {50, 2, kGreen}}},
        {"round rectangle keeps its corners",
         [](TEmf& e) {
             SolidBrush(e, 1, kBlue);
             NullPen(e);
             // The last two fields are the full width and height of the corner ellipse, so the
             // radius is 30. From its centre (30, 30) the point (2, 2) is almost 40 away and stays
             // white.
             e.Rec(EMR_ROUNDRECT, {0, 0, 100, 100, 60, 60});
         },
         {{50, 50, kBlue}, {2, 2, kWhite}, {50, 2, kBlue}}},
        {"polygon, alternate fill leaves the overlap",
         [](TEmf& e) {
             // No fill mode record is written here, so the case also pins down the starting mode:
             // alternate.
             SolidBrush(e, 1, kRed);
             NullPen(e);
             // Two passes around one square: the even-odd rule leaves it empty, winding fills it.
             e.Rec(EMR_POLYGON16,
                   {0, 0, 100, 100, 8, P16(10, 10), P16(90, 10), P16(90, 90), P16(10, 90), P16(10, 10), P16(90, 10),
                    P16(90, 90), P16(10, 90)});
         },
         {{50, 50, kWhite}}},
        {"polygon, winding fill",
         [](TEmf& e) {
             SolidBrush(e, 1, kRed);
             NullPen(e);
             // 2 selects the winding rule. The path goes round the centre twice in the same
             // direction, which gives a winding number of 2, and anything but zero is filled.
             e.Rec(EMR_SETPOLYFILLMODE, {2});
             e.Rec(EMR_POLYGON16,
                   {0, 0, 100, 100, 8, P16(10, 10), P16(90, 10), P16(90, 90), P16(10, 90), P16(10, 10), P16(90, 10),
                    P16(90, 90), P16(10, 90)});
         },
         {{50, 50, kRed}}},
        {"poly-polygon: two squares",
         [](TEmf& e) {
             SolidBrush(e, 1, kBlue);
             NullPen(e);
             // After the bounds come the number of polygons (2), the total of points (8), the
             // points of each polygon (4 and 4) and then the points in one run. The counts alone
             // separate the squares: nothing may join them across the middle.
             e.Rec(EMR_POLYPOLYGON16,
                   {0, 0, 100, 100, 2, 8, 4, 4, P16(0, 0), P16(40, 0), P16(40, 40), P16(0, 40), P16(60, 60),
                    P16(100, 60), P16(100, 100), P16(60, 100)});
         },
         {{20, 20, kBlue}, {80, 80, kBlue}, {50, 50, kWhite}}},
        {"polyline with a wide pen",
         [](TEmf& e) {
             e.Rec(EMR_CREATEPEN, {1, 0, 6, 0, int32_t(kGreen)});
             e.Rec(EMR_SELECTOBJECT, {1});
             // The pen is 6 wide, so the line at y = 50 covers about 47 to 53: y = 52 is inside it
             // and y = 60 is not.
             e.Rec(EMR_POLYLINE16, {0, 0, 100, 100, 2, P16(10, 50), P16(90, 50)});
         },
         {{50, 50, kGreen}, {50, 52, kGreen}, {50, 60, kWhite}}},
        {"line from the current position",
         [](TEmf& e) {
             e.Rec(EMR_CREATEPEN, {1, 0, 3, 0, int32_t(kRed)});
             e.Rec(EMR_SELECTOBJECT, {1});
             e.Rec(EMR_MOVETOEX, {50, 5});
             e.Rec(EMR_LINETO, {50, 95});
         },
         {{50, 50, kRed}, {40, 50, kWhite}}},
        {"bezier with its controls on the chord",
         [](TEmf& e) {
             e.Rec(EMR_CREATEPEN, {1, 0, 3, 0, int32_t(kBlue)});
             e.Rec(EMR_SELECTOBJECT, {1});
             // One start point and three more per curve make 4. With the controls on the line
             // between the ends, the curve is that line, so a point on it is known exactly.
             e.Rec(EMR_POLYBEZIER16, {0, 0, 100, 100, 4, P16(10, 30), P16(30, 30), P16(60, 30), P16(90, 30)});
         },
         {{50, 30, kBlue}, {50, 40, kWhite}}},
        {"pie over the upper right quarter",
         [](TEmf& e) {
             SolidBrush(e, 1, kRed);
             NullPen(e);
             // After the box come the start point (100, 50) and the end point (50, 0). The arc
             // runs anticlockwise from the right to the top, so the slice is the upper right
             // quarter.
             e.Rec(EMR_PIE, {0, 0, 100, 100, 100, 50, 50, 0});
         },
         {{70, 30, kRed}, {30, 70, kWhite}, {30, 30, kWhite}}},
        {"chord cuts along its ends",
         [](TEmf& e) {
             SolidBrush(e, 1, kRed);
             NullPen(e);
             // The cut runs from (100, 50) to (50, 0), along x - y = 50. The point (85, 20) gives
             // 65 and is filled, while (60, 40) gives 20 and stays white; a pie with the same
             // points would have filled it.
             e.Rec(EMR_CHORD, {0, 0, 100, 100, 100, 50, 50, 0});
         },
         {{85, 20, kRed}, {60, 40, kWhite}}},
        {"arc is stroked, not filled",
         [](TEmf& e) {
             SolidBrush(e, 1, kRed);
             e.Rec(EMR_CREATEPEN, {2, 0, 3, 0, int32_t(kBlue)});
             e.Rec(EMR_SELECTOBJECT, {2});
             // Anticlockwise from the right end to the left end, the arc passes over the top. The
             // red brush is selected on purpose: were the arc filled, red would show at the
             // centre.
             e.Rec(EMR_ARC, {0, 0, 100, 100, 100, 50, 0, 50});
         },
         {{50, 1, kBlue}, {50, 50, kWhite}}},
        {"path filled",
         [](TEmf& e) {
             SolidBrush(e, 1, kGreen);
             e.Rec(EMR_BEGINPATH, {});
             // Between the begin and end records the rectangle only goes into the path. Its colour
             // comes from the fill path record afterwards.
             Rect(e, 20, 20, 80, 80);
             e.Rec(EMR_ENDPATH, {});
             e.Rec(EMR_FILLPATH, {0, 0, 0, 0});
         },
         {{50, 50, kGreen}, {10, 10, kWhite}}},
        {"path stroked only",
         [](TEmf& e) {
             SolidBrush(e, 1, kGreen);
             e.Rec(EMR_CREATEPEN, {2, 0, 4, 0, int32_t(kRed)});
             e.Rec(EMR_SELECTOBJECT, {2});
             e.Rec(EMR_BEGINPATH, {});
             e.Rec(EMR_MOVETOEX, {20, 20});
             e.Rec(EMR_LINETO, {80, 20});
             e.Rec(EMR_LINETO, {80, 80});
             // Draws the third side back to (20, 20). The figure is then a closed triangle, and
             // (60, 40) lies inside it: that point staying white with a green brush selected shows
             // that stroking does not fill.
             e.Rec(EMR_CLOSEFIGURE, {});
             e.Rec(EMR_ENDPATH, {});
             e.Rec(EMR_STROKEPATH, {0, 0, 0, 0});
         },
         {{50, 20, kRed}, {60, 40, kWhite}, {30, 60, kWhite}}},
        {"path stroked and filled",
         [](TEmf& e) {
             SolidBrush(e, 1, kGreen);
             e.Rec(EMR_CREATEPEN, {2, 0, 4, 0, int32_t(kRed)});
             e.Rec(EMR_SELECTOBJECT, {2});
             e.Rec(EMR_BEGINPATH, {});
             e.Rec(EMR_ELLIPSE, {10, 10, 90, 90});
             e.Rec(EMR_ENDPATH, {});
             // Both happen in one record because filling or stroking a path uses it up: a second
             // record would find none.
             e.Rec(EMR_STROKEANDFILLPATH, {0, 0, 0, 0});
         },
         {{50, 50, kGreen}, {50, 10, kRed}}},
        {"window and viewport: anisotropic",
         [](TEmf& e) {
             SolidBrush(e, 1, kRed);
             NullPen(e);
             e.Rec(EMR_SETMAPMODE, {8});
             e.Rec(EMR_SETWINDOWEXTEX, {1000, 1000});
             e.Rec(EMR_SETVIEWPORTEXTEX, {100, 100});
             // The window starts at -500 and is 1000 wide on 100 pixels, so x = -500 falls on 0
             // and x = 0 on 50. The rectangle thus covers the upper left quarter.
             e.Rec(EMR_SETWINDOWORGEX, {-500, 0});
             Rect(e, -500, 0, 0, 500);
         },
         {{25, 25, kRed}, {75, 25, kWhite}, {25, 75, kWhite}}},
        {"map mode LOMETRIC turns y upwards",
         [](TEmf& e) {
             // 0.1 mm per unit at 100 device pixels per millimetre: 10 pixels a unit.
             SolidBrush(e, 1, kBlue);
             NullPen(e);
             e.Rec(EMR_SETMAPMODE, {2});
             // Five units reach 50 pixels. The bottom is -5 because y grows upwards in this mode,
             // so the visible page lies below zero.
             Rect(e, 0, 0, 5, -5);
         },
         {{25, 25, kBlue}, {25, 75, kWhite}, {75, 25, kWhite}}},
        {"world transform scales",
         [](TEmf& e) {
             SolidBrush(e, 1, kRed);
             NullPen(e);
             // The six values are the 2 x 2 matrix and then the shift. An x goes to 2x + 10, so 0
             // to 20 becomes 10 to 50, which leaves x = 5 and x = 55 outside.
             e.Rec(EMR_SETWORLDTRANSFORM, {int32_t(Float(2)), 0, 0, int32_t(Float(2)), int32_t(Float(10)), 0});
             Rect(e, 0, 0, 20, 20);
         },
         {{30, 30, kRed}, {5, 20, kWhite}, {55, 30, kWhite}}},
        {"modify world transform multiplies",
         [](TEmf& e) {
             SolidBrush(e, 1, kRed);
             NullPen(e);
             // Mode 4 replaces the world transform outright; mode 2 in the next record puts its
             // matrix in front of the present one.
             e.Rec(EMR_MODIFYWORLDTRANSFORM, {int32_t(Float(2)), 0, 0, int32_t(Float(2)), 0, 0, 4});
             e.Rec(EMR_MODIFYWORLDTRANSFORM,
                   {int32_t(Float(1)), 0, 0, int32_t(Float(1)), int32_t(Float(10)), 0, 2}); // translate first
             // The shift comes first and the scale second: 0 to 10 becomes 10 to 20 and then 20 to
             // 40. In the other order it would be 10 to 30, and the probe at (10, 10) would be
             // red.
             Rect(e, 0, 0, 10, 10);
         },
         {{30, 10, kRed}, {10, 10, kWhite}}},
        {"save and restore the transform",
         [](TEmf& e) {
             SolidBrush(e, 1, kRed);
             NullPen(e);
             e.Rec(EMR_SAVEDC, {});
             e.Rec(EMR_SETWORLDTRANSFORM, {int32_t(Float(1)), 0, 0, int32_t(Float(1)), int32_t(Float(50)), 0});
             // -1 goes back to the last saved state. If the shift by 50 survived, the square would
             // show at (60, 10) and not at (10, 10).
             e.Rec(EMR_RESTOREDC, {-1});
             Rect(e, 0, 0, 20, 20);
         },
         {{10, 10, kRed}, {60, 10, kWhite}}},
        {"clip rectangles: intersect and exclude",
         [](TEmf& e) {
             SolidBrush(e, 1, kRed);
             NullPen(e);
             e.Rec(EMR_INTERSECTCLIPRECT, {0, 0, 50, 100});
             // Cuts a corner out of the clip region that is already there, so both records have to
             // hold together: (70, 50) is lost to the first and (10, 10) to the second.
             e.Rec(EMR_EXCLUDECLIPRECT, {0, 0, 20, 20});
             Rect(e, 0, 0, 100, 100);
         },
         {{30, 50, kRed}, {70, 50, kWhite}, {10, 10, kWhite}}},
        {"clip region moved",
         [](TEmf& e) {
             SolidBrush(e, 1, kRed);
             NullPen(e);
             e.Rec(EMR_INTERSECTCLIPRECT, {0, 0, 50, 100});
             // The clip is moved after it was set, so the visible half changes from the left to
             // the right although the rectangle drawn covers the page.
             e.Rec(EMR_OFFSETCLIPRGN, {50, 0});
             Rect(e, 0, 0, 100, 100);
         },
         {{25, 50, kWhite}, {75, 50, kRed}}},
        {"clip restored with the saved state",
         [](TEmf& e) {
             SolidBrush(e, 1, kRed);
             NullPen(e);
             e.Rec(EMR_SAVEDC, {});
             e.Rec(EMR_INTERSECTCLIPRECT, {0, 0, 50, 100});
             e.Rec(EMR_RESTOREDC, {-1});
             Rect(e, 0, 0, 100, 100);
         },
         {{70, 50, kRed}}},
        {"clip region replaced, then reset",
         [](TEmf& e) {
             SolidBrush(e, 1, kRed);
             NullPen(e);
             std::vector<uint8_t> p;
             // 48 bytes of region data: a header of 32 and one rectangle of 16. Mode 5 replaces
             // the clip, and the header gives its own size, the kind, a count of 1 and the size of
             // the rectangles, followed by the bounds.
             Put32(p, 48);
             Put32(p, 5);
             Put32(p, 32);
             Put32(p, 1);
             Put32(p, 1);
             Put32(p, 16);
             Put32(p, 0);
             Put32(p, 0);
             Put32(p, 30);
             Put32(p, 30);
             Put32(p, 0);
             Put32(p, 0);
             Put32(p, 30);
             Put32(p, 30);
             e.Raw(EMR_EXTSELECTCLIPRGN, p);
             Rect(e, 0, 0, 100, 100);
             // Replacing with region data of size 0 takes the clip away altogether. The blue
             // square lies outside the old clip of 30 x 30, so it can show only if that worked.
             e.Rec(EMR_EXTSELECTCLIPRGN, {0, 5});
             SolidBrush(e, 2, kBlue);
             Rect(e, 60, 60, 100, 100);
         },
         {{10, 10, kRed}, {50, 50, kWhite}, {80, 80, kBlue}}},
        {"hatched brush over an opaque background",
         [](TEmf& e) {
             // Style 2 is a hatched brush and the last field picks the pattern. Where the hatch
             // lines fall is left open, so the probes ask only that both colours occur near the
             // centre.
             e.Rec(EMR_CREATEBRUSHINDIRECT, {1, 2, int32_t(kBlue), 4});
             e.Rec(EMR_SELECTOBJECT, {1});
             NullPen(e);
             e.Rec(EMR_SETBKCOLOR, {int32_t(kGreen)});
             Rect(e, 0, 0, 100, 100);
         },
         {{50, 50, kBlue, false}, {50, 50, kGreen, false}}},
        {"solid hatch styles: brush, text and background colour",
         [](TEmf& e) {
             NullPen(e);
             e.Rec(EMR_SETTEXTCOLOR, {int32_t(kBlue)});
             e.Rec(EMR_SETBKCOLOR, {int32_t(kGreen)});
             // The brush colour is red in all three brushes, and only the hatch number differs: 6
             // paints that colour, 8 the text colour and 10 the background colour.
             e.Rec(EMR_CREATEBRUSHINDIRECT, {1, 2, int32_t(kRed), 6});
             e.Rec(EMR_SELECTOBJECT, {1});
             Rect(e, 0, 0, 30, 100);
             e.Rec(EMR_CREATEBRUSHINDIRECT, {2, 2, int32_t(kRed), 8});
             e.Rec(EMR_SELECTOBJECT, {2});
             Rect(e, 30, 0, 60, 100);
             e.Rec(EMR_CREATEBRUSHINDIRECT, {3, 2, int32_t(kRed), 10});
             e.Rec(EMR_SELECTOBJECT, {3});
             Rect(e, 60, 0, 100, 100);
         },
         {{15, 50, kRed}, {45, 50, kBlue}, {80, 50, kGreen}}},
        {"geometric pen with a hatch of its own",
         [](TEmf& e) {
             e.Rec(EMR_SETBKCOLOR, {int32_t(kGreen)});
             // The stroke is 30 wide, from about y = 35 to 65, and the counted box from 42 to 58
             // lies wholly inside it. White found there is therefore a gap between hatch lines:
             // the page shows through, though a green background colour is set.
             e.Rec(EMR_EXTCREATEPEN, {1, 0, 0, 0, 0, 0x10200, 30, 2, int32_t(kRed), 4, 0});
             e.Rec(EMR_SELECTOBJECT, {1});
             e.Rec(EMR_MOVETOEX, {0, 50});
             e.Rec(EMR_LINETO, {100, 50});
         },
         {{50, 50, kRed, false}, {50, 50, kWhite, false}, {50, 10, kWhite}}},
        {"null brush and null pen draw nothing",
         [](TEmf& e) {
             e.Rec(EMR_SELECTOBJECT, {int32_t(0x80000005)});
             NullPen(e);
             Rect(e, 0, 0, 100, 100);
         },
         {{50, 50, kWhite}, {0, 0, kWhite}}},
        {"stock black brush",
         [](TEmf& e) {
             e.Rec(EMR_SELECTOBJECT, {int32_t(0x80000004)});
             Rect(e, 20, 20, 80, 80);
         },
         {{50, 50, kBlack}}},
        {"XOR pen twice gives back the page",
         [](TEmf& e) {
             SolidBrush(e, 1, kRed);
             NullPen(e);
             // Mode 7 combines the pen or brush colour with the page by XOR. Red over white leaves
             // Rgb(0, 255, 255), and a second pass restores white, so the square drawn once shows
             // that the mode was really in force.
             e.Rec(EMR_SETROP2, {7});
             Rect(e, 0, 0, 50, 50);
             Rect(e, 0, 0, 50, 50);
             Rect(e, 50, 50, 100, 100);
         },
         {{25, 25, kWhite}, {75, 75, Rgb(0, 255, 255)}}},
        {"bitmap stretched, rows bottom-up",
         [](TEmf& e) {
             // The helper takes the rows top first, and they must come out that way. Each source
             // pixel grows to 50 x 50, and the probes stand in the middle of those squares, clear
             // of blending at the seams.
             StretchDib(e, 0, 0, 100, 100, 2, 2, Dib24(2, {{kRed, kGreen}, {kBlue, kBlack}}));
         },
         {{25, 25, kRed}, {75, 25, kGreen}, {25, 75, kBlue}, {75, 75, kBlack}}},
        {"DIB pattern brush",
         [](TEmf& e) {
             const std::vector<uint8_t> dib = Dib24(2, {{kRed, kGreen}, {kGreen, kRed}});
             std::vector<uint8_t> p;
             Put32(p, 1);
             Put32(p, 0);
             // 32 is the 8 bytes of type and size plus the six fields of four bytes. The bitmap
             // header of 40 bytes follows, which puts the bits at 72.
             Put32(p, 32);
             Put32(p, 40);
             Put32(p, 72);
             Put32(p, uint32_t(dib.size() - 40));
             p.insert(p.end(), dib.begin(), dib.end());
             e.Raw(EMR_CREATEDIBPATTERNBRUSHPT, p);
             e.Rec(EMR_SELECTOBJECT, {1});
             NullPen(e);
             Rect(e, 0, 0, 100, 100);
         },
         {{50, 50, kRed, false}, {50, 50, kGreen, false}}},
        {"BitBlt without a source paints the brush",
         [](TEmf& e) {
             SolidBrush(e, 1, kGreen);
             // Offsets in p leave out the 8 bytes of type and size: after 16 bytes of bounds come
             // the target position, its extent and the raster operation. The zeros in the rest
             // mean no source bitmap, so the brush alone supplies the colour.
             std::vector<uint8_t> p(92, 0);
             Set32(p, 16, 10);
             Set32(p, 20, 10);
             Set32(p, 24, 30);
             Set32(p, 28, 30);
             Set32(p, 32, kMfPatCopy);
             e.Raw(EMR_BITBLT, p);
         },
         {{20, 20, kGreen}, {50, 50, kWhite}}},
        {"comment records (EMF+) are passed over",
         [](TEmf& e) {
             // The rectangle comes from the ordinary records behind the comment. It would be
             // missing if the walk stopped at the comment or lost its place in the data.
             e.Rec(EMR_COMMENT, {16, 0x2B464D45, 0x4001, 8, 0});
             SolidBrush(e, 1, kRed);
             NullPen(e);
             Rect(e, 0, 0, 100, 100);
         },
         {{50, 50, kRed}}},
        {"unknown records are skipped",
         [](TEmf& e) {
             // A number without a meaning is stepped over by its size field, so the payload of
             // three values is not read as records.
             e.Rec(TEmfRecordType(9999), {1, 2, 3});
             SolidBrush(e, 1, kRed);
             NullPen(e);
             Rect(e, 0, 0, 100, 100);
         },
         {{50, 50, kRed}}},
    };
    for (const TDrawCase& c : cases) {
        // A new builder for each case, so brushes, clips and transforms cannot leak from one into
        // the next.
        TEmf e;
        c.Records(e);
        // A frame of 100 hundredths is one millimetre, or 100 device pixels, and it is drawn on
        // 100 x 100: one unit in a record is one pixel in a probe unless a case changes the
        // mapping.
        const TRaster r = Render(e.Build(100, 100), 100, 100);
        for (const TProbe& p : c.Probes) {
            if (p.Equal) {
                EXPECT_EQ(r.At(p.X, p.Y), p.Color) << c.Name << " at " << p.X << "," << p.Y;
            } else {
                EXPECT_GT(r.Count(p.X - 8, p.Y - 8, p.X + 8, p.Y + 8, p.Color), 0) << c.Name << " has " << p.Color;
            }
        }
    }
}

TEST(MetafileDraw, TextInBothEncodingsAndAlignment) {
    // Dark pixels left and right of a reference point at x = 100.
    auto ink = [](const TRaster& r, int x0, int x1) {
        // For black text on white the three channels move together, so the low byte alone decides;
        // pixels less than half bright count as ink.
        int n = 0;
        for (int y = 0; y < r.H; ++y)
            for (int x = x0; x < x1; ++x) n += (r.At(x, y) & 0xFF) < 128;
        return n;
    };
    for (uint32_t align : {0u, 2u, 6u}) { // TA_LEFT, TA_RIGHT, TA_CENTER
        TEmf e;
        e.Rec(EMR_SETBKMODE, {1});
        Font(e, 1, -40);
        // 24 puts the reference point on the baseline and is combined with the horizontal choice.
        // It stays set in all three rounds, so y = 70 is the foot of the letters each time.
        e.Rec(EMR_SETTEXTALIGN, {int32_t(align | 24)}); // on the baseline
        // Capital H has no part below the baseline, which makes the empty strip from y = 75 down a
        // fair check of the vertical position.
        TextW(e, 100, 70, u"HHHH");
        const TRaster r = Render(e.Build(200, 100), 200, 100);
        const int left = ink(r, 0, 100), right = ink(r, 100, 200);
        if (align == 0) {
            EXPECT_EQ(left, 0);
            EXPECT_GT(right, 50);
        }
        if (align == 2) {
            EXPECT_GT(left, 50);
            EXPECT_EQ(right, 0);
        }
        if (align == 6) {
            EXPECT_GT(left, 50);
            EXPECT_GT(right, 50);
        }
        // Nothing below the baseline for capitals, nothing far above the cap height.
        EXPECT_EQ(r.Count(0, 75, 200, 100, kWhite), 200 * 25) << align;
    }
    // ExtTextOutA: 8-bit text of the font's code page; an opaque background behind it.
    TEmf a;
    Font(a, 1, -40);
    a.Rec(EMR_SETBKCOLOR, {int32_t(kGreen)});
    // Mode 2 fills the box behind the characters with the background colour. The record's own
    // rectangle stays empty, so the green can come only from the text.
    a.Rec(EMR_SETBKMODE, {2});
    std::vector<uint8_t> p;
    for (int i = 0; i < 4; ++i) Put32(p, 0);
    Put32(p, 1);
    Put32(p, Float(1));
    Put32(p, Float(1));
    Put32(p, 10);
    Put32(p, 10);
    Put32(p, 3);
    Put32(p, 76);
    Put32(p, 0);
    // Five zeros: the four sides of the rectangle and then the offset of the advances, of which
    // there are none.
    for (int i = 0; i < 5; ++i) Put32(p, 0);
    // One byte per character here, against two in TextW, so the count of 3 written above stands
    // for three bytes.
    p.push_back('A');
    p.push_back('B');
    p.push_back(0xC4); // 0xC4: A with diaeresis
    a.Raw(EMR_EXTTEXTOUTA, p);
    const TRaster r = Render(a.Build(200, 100), 200, 100);
    EXPECT_GT(r.Count(10, 10, 200, 60, kGreen), 100);
    EXPECT_GT(ink(r, 10, 200), 50);
    // ETO_OPAQUE fills its rectangle with the background colour even in transparent mode.
    TEmf o;
    o.Rec(EMR_SETBKMODE, {1});
    o.Rec(EMR_SETBKCOLOR, {int32_t(kBlue)});
    std::vector<uint8_t> q;
    for (int i = 0; i < 4; ++i) Put32(q, 0);
    Put32(q, 1);
    Put32(q, Float(1));
    Put32(q, Float(1));
    Put32(q, 0);
    Put32(q, 0);
    // The character count is 0: what shows can come only from the rectangle.
    Put32(q, 0);
    Put32(q, 76);
    // Options value 2 asks for the opaque rectangle, whose sides 20, 20, 60 and 60 follow.
    Put32(q, 2);
    Put32(q, 20);
    Put32(q, 20);
    Put32(q, 60);
    Put32(q, 60);
    Put32(q, 0);
    o.Raw(EMR_EXTTEXTOUTW, q);
    const TRaster ro = Render(o.Build(100, 100), 100, 100);
    EXPECT_EQ(ro.At(40, 40), kBlue);
    EXPECT_EQ(ro.At(80, 80), kWhite);
}

TEST(MetafileDraw, WmfRecords) {
    // WMF parameters are 16 bits wide, so a colour takes two of them, low word first, between the
    // style and the hatch.
    auto brush = [](TWmf& w, uint32_t c) { w.Rec(META_CREATEBRUSHINDIRECT, {0, int(c & 0xFFFF), int(c >> 16), 0}); };
    // The window maps onto the picture; objects take the lowest free slot again after a delete.
    TWmf w;
    w.Rec(META_SETWINDOWORG, {0, 0});
    w.Rec(META_SETWINDOWEXT, {1000, 1000});
    brush(w, kRed);                                 // slot 0
    w.Rec(META_CREATEPENINDIRECT, {5, 0, 0, 0, 0}); // slot 1: null pen
    w.Rec(META_SELECTOBJECT, {0});
    w.Rec(META_SELECTOBJECT, {1});
    w.Rec(META_RECTANGLE, {500, 500, 0, 0}); // bottom, right, top, left
    // Frees the slot of the red brush while the pen stays in slot 1. The next creation must land
    // in slot 0, or the select after it would not find the blue brush.
    w.Rec(META_DELETEOBJECT, {0});
    brush(w, kBlue); // slot 0 again
    w.Rec(META_SELECTOBJECT, {0});
    // Here the count is followed by points as x, y, unlike the reversed order of the rectangle and
    // ellipse records. The triangle's long side lies on x + y = 1500, so pixel (55, 80), at 1350,
    // is outside.
    w.Rec(META_POLYGON, {3, 1000, 500, 1000, 1000, 500, 1000});
    w.Rec(META_ELLIPSE, {500, 1000, 0, 500});
    const TRaster r = Render(w.Build(true, 0, 0, 100, 100, 96), 100, 100);
    EXPECT_EQ(r.At(20, 20), kRed);
    EXPECT_EQ(r.At(90, 90), kBlue);
    EXPECT_EQ(r.At(55, 80), kWhite);
    EXPECT_EQ(r.At(75, 25), kBlue);

    // StretchDIB and TextOut.
    TWmf b;
    b.Rec(META_SETWINDOWEXT, {100, 100});
    const std::vector<uint8_t> dib = Dib24(2, {{kRed, kGreen}, {kBlue, kBlack}});
    std::vector<uint8_t> p;
    // The words are the raster operation in two halves, the colour usage, then source height,
    // width, y and x, and target height, width, y and x. The 2 x 2 bitmap covers 50 x 50 pixels,
    // 25 for each source pixel.
    for (int v : {int(kMfSrcCopy & 0xFFFF), int(kMfSrcCopy >> 16), 0, 2, 2, 0, 0, 50, 50, 0, 0}) Put16(p, uint32_t(v));
    p.insert(p.end(), dib.begin(), dib.end());
    b.Raw(META_STRETCHDIB, p);
    std::vector<uint8_t> t;
    // The count comes first, then the bytes, then y and x. Two letters already fill a whole word;
    // an odd number would need a padding byte to keep y and x aligned.
    Put16(t, 2);
    t.push_back('H');
    t.push_back('H');
    Put16(t, 60); // y
    Put16(t, 55); // x
    b.Rec(META_CREATEFONTINDIRECT, {-30, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // Index 0, because the font is the first object made in this file.
    b.Rec(META_SELECTOBJECT, {0});
    b.Rec(META_SETBKMODE, {1});
    b.Raw(META_TEXTOUT, t);
    const TRaster rb = Render(b.Build(true, 0, 0, 100, 100, 96), 100, 100);
    EXPECT_EQ(rb.At(10, 10), kRed);
    EXPECT_EQ(rb.At(40, 40), kBlack);
    EXPECT_GT(100 * 40 - rb.Count(50, 55, 100, 95, kWhite), 20);
}

// ---- records that lie

TEST(MetafileBroken, RecordsEndSafely) {
    // File is a function and not a byte vector, so the large inputs are built when their turn
    // comes and do not all sit in memory together.
    struct TCase {
        const char* Name;
        std::function<std::vector<uint8_t>()> File;
        bool DrawnBefore; // the red square before the broken record shows
    };
    // Put in front of the damage so that the loop can check one thing in all cases: what came
    // before a broken record is still drawn.
    auto redFirst = [](TEmf& e) {
        SolidBrush(e, 1, kRed);
        NullPen(e);
        Rect(e, 0, 0, 50, 50);
    };
    // The returned function copies tail instead of referring to it, because the parameter is gone
    // by the time the loop calls the function.
    auto emf = [&](std::function<void(TEmf&)> tail) {
        return [=]() {
            TEmf e;
            redFirst(e);
            tail(e);
            return e.Build(100, 100);
        };
    };
    const std::vector<TCase> cases = {
        {"record size 0", emf([](TEmf& e) {
             // The header is written as raw bytes, since its size field has to be wrong. A walk
             // that advanced by a size of 0 would stay on this record for ever.
             std::vector<uint8_t> b;
             Put32(b, 43);
             Put32(b, 0);
             e.Bytes(b);
         }),
         true},
        {"record size below its header", emf([](TEmf& e) {
             // 4 bytes is less than the type and size fields themselves take, so following it
             // would land inside the same header.
             std::vector<uint8_t> b;
             Put32(b, 43);
             Put32(b, 4);
             e.Bytes(b);
         }),
         true},
        {"record past the end", emf([](TEmf& e) {
             std::vector<uint8_t> b;
             Put32(b, EMR_RECTANGLE);
             // A size just under 2^31: added to the current position it passes the range of a
             // signed 32-bit number, so a comparison made that way could wrap.
             Put32(b, 0x7FFFFFF0);
             Put32(b, 0);
             e.Bytes(b);
         }),
         true},
        {"object index out of range", emf([](TEmf& e) {
             e.Rec(EMR_SELECTOBJECT, {0x7FFFFFF0});
             e.Rec(EMR_DELETEOBJECT, {-5});
             // The index is 2^31 - 1, the largest signed value. Adding one to it overflows, and a
             // table grown to hold it would need two thousand million entries.
             e.Rec(EMR_CREATEBRUSHINDIRECT, {int32_t(0x80000000u - 1), 0, 0, 0});
         }),
         true},
        {"polygon count 2^31", emf([](TEmf& e) {
             // At four bytes a point, 2^31 points come to 2^33 bytes, which is 0 in 32 bits and
             // would pass a simple check against the record size.
             e.Rec(EMR_POLYGON16, {0, 0, 0, 0, int32_t(0x80000000u), P16(1, 1)});
             e.Rec(EMR_POLYGON, {0, 0, 0, 0, -1, 1, 1});
         }),
         true},
        {"poly-polygon counts past the points", emf([](TEmf& e) {
             e.Rec(EMR_POLYPOLYGON16, {0, 0, 0, 0, int32_t(0x80000000u), 1, 5});
             // The total says one point while the only polygon claims a million, so the
             // per-polygon counts need a check of their own.
             e.Rec(EMR_POLYPOLYGON16, {0, 0, 0, 0, 1, 1, 1000000, P16(1, 1)});
         }),
         true},
        {"huge bitmap inside", emf([](TEmf& e) {
             std::vector<uint8_t> dib = Dib24(1, {{kRed}});
             // Offsets 4 and 8 hold width and height. The header now claims 10^10 pixels, about 30
             // GB at three bytes each, while the bits of a single pixel follow.
             Set32(dib, 4, 100000);
             Set32(dib, 8, 100000);
             StretchDib(e, 0, 0, 100, 100, 100000, 100000, dib);
         }),
         true},
        {"pattern brushes claiming bitmaps their records do not hold", emf([](TEmf& e) {
             std::vector<uint8_t> dib = Dib24(1, {{kRed}});
             // 4000 x 4000 at three bytes is 48 MB claimed by a record that carries one pixel.
             // Reserving that for each of the 500 records below would come to 24 GB.
             Set32(dib, 4, 4000);
             Set32(dib, 8, 4000);
             std::vector<uint8_t> p;
             Put32(p, 2);
             Put32(p, 0);
             Put32(p, 32);
             Put32(p, 40);
             Put32(p, 72);
             Put32(p, uint32_t(dib.size() - 40));
             p.insert(p.end(), dib.begin(), dib.end());
             for (int i = 0; i < 500; ++i) e.Raw(EMR_CREATEDIBPATTERNBRUSHPT, p);
             e.Rec(EMR_SELECTOBJECT, {2});
             // Drawn in the opposite quarter, so whatever the brush yields cannot cover the pixel
             // that the loop checks.
             Rect(e, 50, 50, 100, 100);
         }),
         true},
        {"bitmap offsets past the record", emf([](TEmf& e) {
             std::vector<uint8_t> p(100, 0);
             // The header offset 0xFFFFFFF0 plus its length of 40 wraps to 24 in 32 bits and would
             // look like a place inside the record.
             Set32(p, 40, 0xFFFFFFF0);
             Set32(p, 44, 40);
             Set32(p, 48, 0x7FFFFFFF);
             Set32(p, 52, 0x7FFFFFFF);
             e.Raw(EMR_STRETCHDIBITS, p);
         }),
         true},
        {"text count 2^31", emf([](TEmf& e) {
             std::vector<uint8_t> p(80, 0);
             // Two bytes a character times 2^31 wraps to 0 in 32 bits, so the string would seem to
             // fit. The string and the advances both point at offset 76, near the end of the data.
             Set32(p, 36, 0x80000000u);
             Set32(p, 40, 76);
             Set32(p, 64, 76);
             e.Raw(EMR_EXTTEXTOUTW, p);
         }),
         true},
        {"restore without saves, saves without end", emf([](TEmf& e) {
             // A negative number counts back from the newest saved state and a positive one names
             // a level. Neither exists here, as nothing was saved.
             e.Rec(EMR_RESTOREDC, {-1000});
             e.Rec(EMR_RESTOREDC, {5});
             // Three thousand saves and no restore: the file ends with the states still open, and
             // the walk has to finish all the same.
             for (int i = 0; i < 3000; ++i) e.Rec(EMR_SAVEDC, {});
         }),
         true},
        {"transform of infinities", emf([](TEmf& e) {
             // The bit patterns are a float infinity and a NaN. Even the corner at 0 becomes NaN,
             // since 0 times infinity has no value, so no coordinate can be turned into an integer
             // without a check.
             e.Rec(EMR_SETWORLDTRANSFORM, {int32_t(0x7F800000), 0, 0, int32_t(0x7FC00000), 0, 0});
             Rect(e, 0, 0, 100, 100);
         }),
         true},
        {"clip region of many rectangles", emf([](TEmf& e) {
             // The rectangles are single pixels on a grid of 100 x 100, so 20000 of them cover
             // each cell twice. Joining them one by one to a growing region could cost time with
             // the square of their number, which the limit in the loop would notice.
             constexpr uint32_t kRects = 20000;
             std::vector<uint8_t> p;
             Put32(p, 32 + 16 * kRects);
             Put32(p, 1);
             Put32(p, 32);
             Put32(p, 1);
             Put32(p, kRects);
             Put32(p, 16 * kRects);
             Put32(p, 0);
             Put32(p, 0);
             Put32(p, 100);
             Put32(p, 100);
             for (uint32_t i = 0; i < kRects; ++i) {
                 Put32(p, i % 100);
                 Put32(p, (i / 100) % 100);
                 Put32(p, i % 100 + 1);
                 Put32(p, (i / 100) % 100 + 1);
             }
             e.Raw(EMR_EXTSELECTCLIPRGN, p);
             Rect(e, 0, 0, 100, 100);
         }),
         true},
        {"clip figure millions of pixels across", emf([](TEmf& e) {
             // Turns by 45 degrees and enlarges about 99000 times, so corner (100, 100) lands at y
             // = 14,000,000. The turn matters: the clip is no longer an upright rectangle that
             // could be cut to the page by its sides.
             e.Rec(EMR_SETWORLDTRANSFORM,
                   {int32_t(Float(70000)), int32_t(Float(70000)), int32_t(Float(-70000)), int32_t(Float(70000)), 0, 0});
             e.Rec(EMR_INTERSECTCLIPRECT, {-100, -100, 100, 100});
             e.Rec(EMR_EXCLUDECLIPRECT, {-100, 0, 100, 1});
             // Back to the identity before the last rectangle. The clip was fixed in device pixels
             // when it was set, so it stays huge.
             e.Rec(EMR_SETWORLDTRANSFORM, {int32_t(Float(1)), 0, 0, int32_t(Float(1)), 0, 0});
             Rect(e, 60, 60, 100, 100);
         }),
         true},
        {"gradient indices out of range", emf([](TEmf& e) {
             // One vertex is declared, so 0 is the only valid index, and the indices behind it
             // reach past the table.
             e.Rec(EMR_GRADIENTFILL, {0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 7, 9});
         }),
         true},
        {"wmf record size 0",
         [] {
             TWmf w;
             w.Rec(META_SETWINDOWEXT, {100, 100});
             w.Rec(META_CREATEBRUSHINDIRECT, {0, int(kRed), 0, 0});
             w.Rec(META_SELECTOBJECT, {0});
             w.Rec(META_RECTANGLE, {50, 50, 0, 0});
             std::vector<uint8_t> b;
             // A WMF header is a 32-bit size and then a 16-bit function number. As with EMF, a
             // size of 0 would never move the walk on.
             Put32(b, 0);
             Put16(b, META_RECTANGLE);
             w.Bytes(b);
             return w.Build(true, 0, 0, 100, 100, 96);
         },
         true},
        {"wmf record past the end",
         [] {
             TWmf w;
             w.Rec(META_SETWINDOWEXT, {100, 100});
             w.Rec(META_CREATEBRUSHINDIRECT, {0, int(kRed), 0, 0});
             w.Rec(META_SELECTOBJECT, {0});
             w.Rec(META_RECTANGLE, {50, 50, 0, 0});
             std::vector<uint8_t> b;
             // WMF sizes count 16-bit words, so this one doubles to 0xFFFFFFFE bytes, beyond a
             // signed 32-bit number even before the position is added.
             Put32(b, 0x7FFFFFFF);
             Put16(b, META_RECTANGLE);
             w.Bytes(b);
             return w.Build(true, 0, 0, 100, 100, 96);
         },
         true},
        {"wmf polygon longer than its record, object out of range",
         [] {
             TWmf w;
             w.Rec(META_SETWINDOWEXT, {100, 100});
             w.Rec(META_CREATEBRUSHINDIRECT, {0, int(kRed), 0, 0});
             w.Rec(META_SELECTOBJECT, {0});
             w.Rec(META_RECTANGLE, {50, 50, 0, 0});
             // 65535 points would need 131070 words, and the record holds the two words of a
             // single point.
             w.Rec(META_POLYGON, {65535, 1, 1});
             w.Rec(META_POLYPOLYGON, {65535, 1});
             w.Rec(META_SELECTOBJECT, {60000});
             w.Rec(META_FILLREGION, {900, 901});
             return w.Build(true, 0, 0, 100, 100, 96, 0);
         },
         true},
    };
    for (const TCase& c : cases) {
        // Building the file counts towards the limit too. The steady clock is used because a
        // change of the system time cannot move it.
        const auto start = std::chrono::steady_clock::now();
        const TRaster r = Render(c.File(), 100, 100);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.Name;
        if (c.DrawnBefore) {
            EXPECT_EQ(r.At(25, 25), kRed) << c.Name;
        }
    }
}

TEST(MetafileBroken, RecordWalkIsBounded) {
    TEmf e;
    for (int i = 0; i < 1000; ++i) e.Rec(EMR_SAVEDC, {});
    TMetafile mf;
    ASSERT_TRUE(mf.Load(e.Build(10, 10)));
    // The walk needs a painter even when only its statistics matter; this one needs no raster
    // behind it.
    TMetafileNullPainter painter;
    TMetafileStats stats;
    // The last argument limits the records walked. Reaching it is not a failure: the walk stops,
    // reports 100 and sets Truncated.
    mf.Play(painter, 10, 10, &stats, 100);
    EXPECT_TRUE(stats.Truncated);
    EXPECT_EQ(stats.Records, 100);
    TMetafileStats all;
    mf.Play(painter, 10, 10, &all);
    EXPECT_FALSE(all.Truncated);
    // Exactly the 1000 records added above, so the header and the end record are not part of the
    // count.
    EXPECT_EQ(all.Records, 1000);
}

// The record numbers as their documentation gives them, and the report of the ones a walk met
// and passed over.
TEST(MetafileRecords, NamedAsDocumentedAndReportedByType) {
    // The documented numbers are written out a second time on purpose, so a slip in the constants
    // shows up here and not as a record silently skipped.
    const struct {
        uint32_t Value;
        uint32_t Documented;
        const char* Name;
        bool Enhanced;
    } kCases[] = {
        {EMR_HEADER, 1, "EMR_HEADER", true},
        {EMR_EOF, 14, "EMR_EOF", true},
        {EMR_ABORTPATH, 68, "EMR_ABORTPATH", true},
        {EMR_COMMENT, 70, "EMR_COMMENT", true},
        {EMR_POLYBEZIERTO16, 88, "EMR_POLYBEZIERTO16", true},
        {EMR_SMALLTEXTOUT, 108, "EMR_SMALLTEXTOUT", true},
        {EMR_GRADIENTFILL, 118, "EMR_GRADIENTFILL", true},
        {EMR_CREATECOLORSPACEW, 122, "EMR_CREATECOLORSPACEW", true},
        {META_EOF, 0x0000, "META_EOF", false},
        {META_SETBKCOLOR, 0x0201, "META_SETBKCOLOR", false},
        {META_CREATEPENINDIRECT, 0x02FA, "META_CREATEPENINDIRECT", false},
        {META_SELECTCLIPREGION, 0x012C, "META_SELECTCLIPREGION", false},
        {META_EXTTEXTOUT, 0x0A32, "META_EXTTEXTOUT", false},
        {META_STRETCHDIB, 0x0F43, "META_STRETCHDIB", false},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(c.Value, c.Documented) << c.Name;
        // The two formats have separate number ranges, so the lookup has to match the kind of
        // file.
        const char* name = c.Enhanced ? EmfRecordName(c.Value) : WmfRecordName(c.Value);
        ASSERT_NE(name, nullptr) << c.Name;
        EXPECT_STREQ(name, c.Name);
    }
    // An unknown number gives a null pointer and no substitute text, so a caller has to test the
    // result before printing it. 69 lies in a gap between two known numbers.
    EXPECT_EQ(EmfRecordName(69), nullptr);
    EXPECT_EQ(WmfRecordName(0x0001), nullptr);

    TEmf e;
    e.Rec(EMR_SETBKMODE, {1});
    e.Rec(EMR_COMMENT, {0});
    e.Rec(EMR_MASKBLT, {0, 0, 0, 0});
    e.Rec(TEmfRecordType(9999), {});
    e.Rec(EMR_MODIFYWORLDTRANSFORM, {0, 0, 0, 0, 0, 0, 9}); // no such mode
    TMetafile mf;
    ASSERT_TRUE(mf.Load(e.Build(10, 10)));
    TMetafileNullPainter painter;
    TMetafileStats stats;
    mf.Play(painter, 10, 10, &stats);
    EXPECT_EQ(stats.Records, 5);
    // The three are the mask blit, 9999 and the transform with mode 9: a known record counts as
    // skipped when its content cannot be used. The comment record does not count, since passing
    // over it is its proper handling.
    EXPECT_EQ(stats.Skipped, 3);
    // The list is in ascending order of record number, not in file order: the transform record was
    // written last and comes second here.
    EXPECT_EQ(stats.Seen,
              (std::vector<uint32_t>{EMR_SETBKMODE, EMR_MODIFYWORLDTRANSFORM, EMR_COMMENT, EMR_MASKBLT, 9999}));
    EXPECT_EQ(stats.Unhandled, (std::vector<uint32_t>{EMR_MODIFYWORLDTRANSFORM, EMR_MASKBLT, 9999}));

    TWmf w;
    w.Rec(META_SETBKMODE, {1});
    w.Rec(META_SETVIEWPORTEXT, {10, 10});
    w.Rec(META_FLOODFILL, {0, 0, 0, 0});
    // The same TMetafile now holds a WMF, so nothing of the EMF may show in what follows. Separate
    // statistics keep the two reports apart.
    ASSERT_TRUE(mf.Load(w.Build(true, 0, 0, 10, 10, 1440)));
    TMetafileStats wmfStats;
    mf.Play(painter, 10, 10, &wmfStats);
    EXPECT_EQ(wmfStats.Seen, (std::vector<uint32_t>{META_SETBKMODE, META_SETVIEWPORTEXT, META_FLOODFILL}));
    EXPECT_EQ(wmfStats.Unhandled, (std::vector<uint32_t>{META_FLOODFILL}));
}

// ---- hostile files: each costs what its picture needs and ends as the rules say

TEST(MetafileHostile, ObjectsTakeTheLowestFreeSlotWhateverTheirNumber) {
    auto brush = [](TWmf& w, uint32_t c) { w.Rec(META_CREATEBRUSHINDIRECT, {0, int(c & 0xFFFF), int(c >> 16), 0}); };
    // Slots 0 to 2, then 1 and 0 freed: the next two objects take 0, then 1, the one after 3.
    TWmf w;
    w.Rec(META_SETWINDOWORG, {0, 0});
    w.Rec(META_SETWINDOWEXT, {100, 100});
    w.Rec(META_CREATEPENINDIRECT, {5, 0, 0, 0, 0}); // slot 0: null pen
    brush(w, kRed);                                 // slot 1
    brush(w, kGreen);                               // slot 2
    w.Rec(META_DELETEOBJECT, {1});
    w.Rec(META_DELETEOBJECT, {0});
    w.Rec(META_DELETEOBJECT, {0});                  // a slot freed twice is freed once
    brush(w, kBlue);                                // slot 0
    w.Rec(META_CREATEPENINDIRECT, {5, 0, 0, 0, 0}); // slot 1: null pen
    brush(w, kBlack);                               // slot 3
    // Slot 1 can hold the null pen only if the refilling went as described, and the pen stays
    // selected through the loop that follows.
    w.Rec(META_SELECTOBJECT, {1});
    for (int i = 0; i < 4; ++i) {
        // Slot 1 is a pen, and selecting it would leave the brush of the column before in place.
        // The second column therefore takes slot 2, which is why it and the third are both green.
        w.Rec(META_SELECTOBJECT, {i == 1 ? 2 : i});
        w.Rec(META_RECTANGLE, {100, 25 * i + 25, 0, 25 * i}); // bottom, right, top, left
    }
    const TRaster r = Render(w.Build(true, 0, 0, 100, 100, 96, 4), 100, 100);
    EXPECT_EQ(r.At(12, 50), kBlue);
    EXPECT_EQ(r.At(37, 50), kGreen);
    EXPECT_EQ(r.At(62, 50), kGreen);
    EXPECT_EQ(r.At(87, 50), kBlack);

    // 200,000 creations that never delete: the table fills its 65,535 slots and takes no more.
    std::vector<uint8_t> many = WmfCreatesWithoutDeletes(200000);
    TWmf tail;
    tail.Rec(META_SELECTOBJECT, {1234});
    tail.Rec(META_RECTANGLE, {100, 100, 0, 0});
    tail.Rec(META_SELECTOBJECT, {65534});
    tail.Rec(META_RECTANGLE, {100, 100, 50, 50});
    const std::vector<uint8_t> tailFile = tail.Build(false, 0, 0, 0, 0, 0);
    // The tail's records go in before the end record of the many creations.
    const size_t tailStart = 18, tailEnd = tailFile.size() - 6;
    // Both skipped parts belong to the file and not to the picture: 18 bytes of plain WMF header
    // at the front and an end record of three words, 6 bytes, at the back.
    many.insert(many.end() - 6, tailFile.begin() + std::ptrdiff_t(tailStart),
                tailFile.begin() + std::ptrdiff_t(tailEnd));
    const TRaster big = Render(many, 100, 100);
    // Each brush carries its own number in its colour: 1234 is 0x04D2 and gives Rgb(210, 4, 0). A
    // slot overwritten by a later creation would show another colour, so this also proves that the
    // surplus was dropped and did not wrap round.
    EXPECT_EQ(big.At(20, 20), Rgb(uint8_t(1234), uint8_t(1234 >> 8), 0));
    // The last slot is 65534, counting from 0. It holds the brush made last before the table was
    // full.
    EXPECT_EQ(big.At(80, 80), Rgb(uint8_t(65534), uint8_t(65534 >> 8), 0));
}

TEST(MetafileHostile, FontOfTheMostNegativeSizeDrawsWithoutOverflow) {
    TEmf e;
    SolidBrush(e, 1, kRed);
    NullPen(e);
    Rect(e, 0, 0, 50, 50);
    std::vector<uint8_t> p;
    Put32(p, 2);
    // Negating -2^31 has no result in 32 bits, and a negative height is exactly what a font mapper
    // has to negate to get a size.
    Put32(p, 0x80000000u);
    Put32(p, 0x80000000u); // height, width -2^31
    Put32(p, 0x80000000u);
    Put32(p, 0x80000000u); // escapement, orientation
    Put32(p, 0x7FFFFFFF);  // weight
    Put32(p, 0);
    Put32(p, 0);
    for (size_t i = 0; i < 32; ++i) Put16(p, i < 4 ? u"Sans"[i] : 0);
    e.Raw(EMR_EXTCREATEFONTINDIRECTW, p);
    e.Rec(EMR_SELECTOBJECT, {2});
    TextW(e, 10, 60, u"overflow");
    const std::string path = WriteTemp("font-min.emf", e.Build(100, 100));
    TImageIO io;
    // Both sides are given, so the system dpi, which this test does not pin, has no influence. The
    // raster is one less, 100 x 100, and the red square keeps its place.
    io.ImportMetafile(path, 101, 101);
    ASSERT_FALSE(io.GetAborting());
    ASSERT_EQ(io.GetIEBitmap()->GetWidth(), 100);
    EXPECT_EQ(io.GetIEBitmap()->GetPixels_ie24RGB(25, 25), CreateRGB(255, 0, 0));
}

TEST(MetafileHostile, PolygonsOfMillionsOfPointsOnASmallPicture) {
    // A serpentine over the whole picture: its fill covers nearly all of it, as the figure does.
    struct TCase {
        const char* Name;
        std::vector<uint8_t> File;
    } cases[] = {{"emf polygon", EmfLongPolygon(2000000)}, {"wmf poly-polygon", WmfLongPolyPolygon(2000000)}};
    for (const TCase& c : cases) {
        // At most 902 of the 9025 pixels may stay white. A thinning that lost corners of the
        // serpentine would open gaps and leave more.
        const TRaster r = Render(c.File, 95, 95);
        EXPECT_LT(r.Count(0, 0, 95, 95, kWhite), 95 * 95 / 10) << c.Name;
    }
    // Runs on one pixel are dropped, their ends kept: a fine zigzag draws what the coarse one does.
    TEmf fine, coarse;
    for (TEmf* e : {&fine, &coarse}) {
        // Ten window units to a pixel, and no null pen: the outline is drawn as well, so the
        // comparison below covers the stroke and the fill.
        e->Rec(EMR_SETMAPMODE, {8});
        e->Rec(EMR_SETWINDOWEXTEX, {1000, 1000});
        e->Rec(EMR_SETVIEWPORTEXTEX, {100, 100});
        SolidBrush(*e, 1, kBlue);
    }
    std::vector<uint8_t> finePoly, coarsePoly;
    for (int i = 0; i < 4; ++i) Put32(finePoly, 0);
    for (int i = 0; i < 4; ++i) Put32(coarsePoly, 0);
    std::vector<std::pair<int, int>> finePts, coarsePts;
    // 801 points along the top edge where the coarse figure has two. They lie on one straight
    // line, so leaving out those that share a pixel must not change the shape.
    for (int x = 100; x <= 900; ++x) finePts.emplace_back(x, 100); // ten points a pixel
    coarsePts = {{100, 100}, {900, 100}};
    for (const auto& pt : std::vector<std::pair<int, int>>{{900, 900}, {100, 900}}) {
        finePts.push_back(pt);
        coarsePts.push_back(pt);
    }
    Put32(finePoly, uint32_t(finePts.size()));
    for (const auto& [x, y] : finePts) Put32(finePoly, uint32_t(P16(x, y)));
    Put32(coarsePoly, uint32_t(coarsePts.size()));
    for (const auto& [x, y] : coarsePts) Put32(coarsePoly, uint32_t(P16(x, y)));
    fine.Raw(EMR_POLYGON16, finePoly);
    coarse.Raw(EMR_POLYGON16, coarsePoly);
    const TRaster a = Render(fine.Build(100, 100), 100, 100), b = Render(coarse.Build(100, 100), 100, 100);
    // Compares the rasters byte for byte, which would catch a difference in a single edge pixel.
    EXPECT_EQ(a.Bgr, b.Bgr);
    EXPECT_EQ(a.At(50, 50), kBlue);
}

TEST_F(ImportMetafileTest, RefusalsNameTheirReason) {
    std::vector<uint8_t> inverted = TEmf().Build(100, 100);
    // In the header the bounds start at byte 8 and the frame at byte 24, each as left, top, right,
    // bottom. That puts the right sides at 16 and 32.
    Set32(inverted, 32, uint32_t(-5000)); // frame right left of its left
    Set32(inverted, 16, uint32_t(-50));   // and the bounds with it
    std::vector<uint8_t> headerPastEnd = TEmf().Build(100, 100);
    // Byte 4 is the size of the header record itself, so the first step of the walk would already
    // lead out of the file.
    Set32(headerPastEnd, 4, 0x7FFFFFF0);
    struct TCase {
        const char* Name;
        std::vector<uint8_t> File;
        TIEFailure Why;
    } cases[] = {
        {"inverted frame", inverted, ieFailCorrupt},
        {"header size past the file", headerPastEnd, ieFailCorrupt},
        {"empty placeable box", TWmf().Build(true, 100, 100, 100, 100, 1440), ieFailCorrupt},
        {"not a metafile", std::vector<uint8_t>(100, 7), ieFailNotFormat},
        {"no bytes", {}, ieFailEmpty},
    };
    for (const TCase& c : cases) {
        TImageIO io;
        // The name ends in .emf for WMF and garbage too. That is harmless here because the content
        // decides the type, and each file is read before the next one replaces it.
        io.ImportMetafile(WriteTemp("refused.emf", c.File), -1, -1);
        EXPECT_TRUE(io.GetAborting()) << c.Name;
        EXPECT_EQ(io.GetFailure(), c.Why) << c.Name;
        // A refused file may leave the type unknown, and the text must still not be empty.
        EXPECT_FALSE(IEFailureText(io.GetFailure(), io.GetParams().FileType).empty()) << c.Name;
    }
}
