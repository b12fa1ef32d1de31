/*
 * Pins down what callers can rely on in the parameter record and the format registry: the values
 * of a fresh record, what a reset clears, what a copy shares, and how a format is found by
 * extension or type number. The record tests each build their own records and so do not affect one
 * another. Decoder hooks are taken from what is installed when a record is made, so installation
 * has to come first. The registry is shared state, which is why the test that adds a format also
 * removes it.
 */
#include <gtest/gtest.h>

#include "formats/gif/giflzw.h"
#include "formats/tiff/tiflzw.h"
#include "image/ieformats.h"
#include "image/ioparams.h"

using namespace corvane;

TEST(Params, NewRecordDefaults) {
    TIOParamsVals p;
    EXPECT_EQ(p.FileType, 0);
    EXPECT_EQ(p.BitsPerSample, 8);
    EXPECT_EQ(p.SamplesPerPixel, 3);
    EXPECT_EQ(p.GIF_Version, "GIF89a");
    EXPECT_EQ(p.JPEG_Quality, 50);
    EXPECT_EQ(p.JPEG_ColorSpace, ioJPEG_YCbCr);
    EXPECT_EQ(p.PCX_Version, 5);
    EXPECT_EQ(p.PNG_Compression, 5);
    EXPECT_DOUBLE_EQ(p.TGA_Gamma, 2.2);
    EXPECT_DOUBLE_EQ(p.TGA_AspectRatio, 1.0);
    EXPECT_DOUBLE_EQ(p.J2000_Rate, 1.0);
    EXPECT_EQ(p.TIFF_Orientation, 1);
    EXPECT_EQ(p.TIFF_PlanarConf, 1);
    EXPECT_TRUE(p.TIFF_EnableAdjustOrientation);
    EXPECT_TRUE(p.TGA_Compressed);
    // 16777215 is 0xFFFFFF, all three channels at 255, so icon and cursor backgrounds start white
    // while the four colours in the loop below start black.
    EXPECT_EQ(TRGB2TColor(p.ICO_Background), 16777215u);
    EXPECT_EQ(TRGB2TColor(p.CUR_Background), 16777215u);
    for (TRGB c : {p.GIF_Background, p.GIF_TranspColor, p.PNG_Background, p.TGA_Background})
        EXPECT_EQ(TRGB2TColor(c), 0u);
    EXPECT_EQ(p.GetFileTypeStr(), "");
    EXPECT_EQ(p.TGA_Date, Date());
    EXPECT_EQ(p.ColorMap, nullptr);
    EXPECT_EQ(p.EXIF_Thumbnail, nullptr);
}

// The test program starts as every program of the library does, with the default codecs
// installed; a record made afterwards takes them.
TEST(Params, NewRecordTakesTheInstalledCodecs) {
    TIOParamsVals p;
    EXPECT_EQ(p.GIF_LZWDecompFunc, &GIFLZWDecompress);
    // This system writes no file: the compression hooks stay empty.
    EXPECT_EQ(p.GIF_LZWCompFunc, nullptr);
    EXPECT_EQ(p.TIFF_LZWDecompFunc, &TIFFLZWDecompress);
    EXPECT_EQ(p.TIFF_LZWCompFunc, nullptr);
}

// The type number is written first and the setter runs after it, so a row names just the fields
// its text depends on and leaves the others at their defaults.
struct FileTypeCase {
    int fileType;
    std::function<void(TIOParamsVals&)> set;
    const char* expected;
};

TEST(Params, FileTypeStr) {
    const FileTypeCase cases[] = {
        {1, [](TIOParamsVals& p) { p.TIFF_Compression = ioTIFF_LZW; }, "TIFF Bitmap (TIF) LZW"},
        {1, [](TIOParamsVals& p) { p.TIFF_Compression = ioTIFF_UNKNOWN; }, "TIFF Bitmap (TIF)"},
        {1, [](TIOParamsVals& p) { p.TIFF_Compression = ioTIFF_PACKBITS; }, "TIFF Bitmap (TIF) PackBits RLE"},
        {2, [](TIOParamsVals& p) { p.GIF_Interlaced = true; }, "CompuServe Bitmap (GIF) Interlaced"},
        {3, [](TIOParamsVals& p) { p.JPEG_ColorSpace = ioJPEG_RGB; }, "JPEG Bitmap (JPG)"},
        {3, [](TIOParamsVals& p) { p.JPEG_ColorSpace = ioJPEG_GRAYLEV; }, "JPEG Bitmap (JPG) Gray level"},
        {4, [](TIOParamsVals& p) { p.PCX_Compression = ioPCX_RLE; }, "PaintBrush (PCX)"},
        {4, [](TIOParamsVals& p) { p.PCX_Compression = ioPCX_UNCOMPRESSED; }, "PaintBrush (PCX) Uncompressed"},
        {5, [](TIOParamsVals& p) { p.BMP_Version = ioBMP_BM3; }, "Windows Bitmap (BMP) ver.3"},
        {5, [](TIOParamsVals& p) { p.BMP_Version = ioBMP_BMOS2V1; }, "Windows Bitmap (BMP) OS/2 v.1"},
        {6, [](TIOParamsVals&) {}, "Windows Icon (ICO)"},
        {8, [](TIOParamsVals& p) { p.PNG_Interlaced = false; }, "Portable Network Graphics (PNG)"},
        {11, [](TIOParamsVals& p) { p.TGA_Compressed = false; }, "Targa Bitmap (TGA) Uncompressed"},
        {11, [](TIOParamsVals& p) { p.TGA_Compressed = true; }, "Targa Bitmap (TGA) Compressed"},
        {12, [](TIOParamsVals&) {}, "Portable Pixmap, GreyMap, BitMap (PXM)"},
        {13, [](TIOParamsVals& p) { p.J2000_ColorSpace = ioJ2000_RGB; }, "JPEG2000 (JP2) RGB"},
        {14, [](TIOParamsVals& p) { p.J2000_ColorSpace = ioJ2000_YCbCr; }, "JPEG2000 Code Stream (J2K) YCbCr"},
        {0, [](TIOParamsVals&) {}, ""},
        {99, [](TIOParamsVals&) {}, ""},
    };
    // Each row gets a fresh record; with a shared one, a compression or interlace flag set by an
    // earlier row would leak into later texts.
    for (const auto& c : cases) {
        TIOParamsVals p;
        p.FileType = c.fileType;
        c.set(p);
        EXPECT_EQ(p.GetFileTypeStr(), c.expected) << "file type " << c.fileType;
    }
}

TEST(Params, ResetInfoClearsWhatAFileToldKeepsWhatSteersARead) {
    TIOParamsVals p;
    // Told by a file.
    p.GIF_Version = "GIF87a";
    // The values differ from the defaults on purpose, since a field that already held its default
    // could not show whether the reset touched it.
    p.GIF_Interlaced = true;
    p.Width = 33;
    p.Height = 44;
    p.DpiX = 300;
    p.BitsPerSample = 1;
    const TRGB two[2] = {CreateRGB(1, 2, 3), CreateRGB(4, 5, 6)};
    p.SetColorMap(two, 2);
    p.BMP_Version = ioBMP_BMOS2V1;
    p.JPEG_Quality = 90;
    p.GIF_Comments->Add("hello");
    p.TIFF_PageName = "page";
    p.TGA_Author = "me";
    p.PXM_Comments->Add("c");
    p.EXIF_HasData = true;
    p.EXIF_Make = "Cam";
    // Slot 1 rather than slot 0 is filled, so a reset that cleared just the first rating would be
    // noticed.
    p.EXIF_ISOSpeedRatings[1] = 100;
    p.AVI_FrameCount = 5;
    // Set by a caller to steer the read.
    p.TIFF_ImageIndex = 2;
    p.GIF_ImageIndex = 3;
    p.ICO_ImageIndex = 1;
    p.JPEG_Scale = ioJPEG_HALF;
    p.JPEG_DCTMethod = ioJPEG_FLOAT;
    p.ICO_Background = CreateRGB(9, 9, 9);
    p.PNG_Background = CreateRGB(7, 7, 7);
    p.TIFF_EnableAdjustOrientation = false;
    p.FileType = iefGIF;
    p.ResetInfo();
    EXPECT_EQ(p.GIF_Version, "GIF89a");
    EXPECT_FALSE(p.GIF_Interlaced);
    EXPECT_EQ(p.Width, 0);
    EXPECT_EQ(p.Height, 0);
    // Resolution goes back to the system value, not to zero as the width and height do.
    EXPECT_EQ(p.DpiX, gSystemDPIX);
    EXPECT_EQ(p.BitsPerSample, 8);
    EXPECT_EQ(p.ColorMapCount, 0);
    EXPECT_EQ(p.BMP_Version, ioBMP_BM3);
    EXPECT_EQ(p.JPEG_Quality, 50);
    // The comment lists are emptied but must still exist, because they are used through their
    // pointers straight after the reset.
    EXPECT_EQ(p.GIF_Comments->GetCount(), 0);
    EXPECT_EQ(p.PXM_Comments->GetCount(), 0);
    EXPECT_EQ(p.TIFF_PageName, "");
    EXPECT_EQ(p.TGA_Author, "");
    EXPECT_FALSE(p.EXIF_HasData);
    EXPECT_EQ(p.EXIF_Make, "");
    EXPECT_EQ(p.GetEXIF_ISOSpeedRatings(1), 0);
    EXPECT_EQ(p.AVI_FrameCount, 0);
    // From here on the values must survive: a caller sets them before loading, and a reset that
    // dropped them would lose the chosen image, scale or background.
    EXPECT_EQ(p.TIFF_ImageIndex, 2);
    EXPECT_EQ(p.GIF_ImageIndex, 3);
    EXPECT_EQ(p.ICO_ImageIndex, 1);
    EXPECT_EQ(p.JPEG_Scale, ioJPEG_HALF);
    EXPECT_EQ(p.JPEG_DCTMethod, ioJPEG_FLOAT);
    EXPECT_EQ(p.ICO_Background, CreateRGB(9, 9, 9));
    EXPECT_EQ(p.PNG_Background, CreateRGB(7, 7, 7));
    EXPECT_FALSE(p.TIFF_EnableAdjustOrientation);
    EXPECT_EQ(p.FileType, iefGIF);
}

TEST(Params, AssignCopiesPaletteDeeply) {
    TIOParamsVals a, b;
    TRGB pal[256];
    for (int i = 0; i < 256; ++i) pal[i] = CreateRGB(uint8_t(i), 0, 0);
    a.SetColorMap(pal, 256);
    a.FileType = 5;
    a.GIF_Comments->Add("x");
    b.Assign(a);
    ASSERT_EQ(b.ColorMapCount, 256);
    // Different addresses are required before the next step, which changes the source: entry 10 of
    // a becomes 0 while b must still read 10.
    ASSERT_NE(b.ColorMap, a.ColorMap);
    a.ColorMap[10].r = 0;
    EXPECT_EQ(b.ColorMap[10].r, 10);
    EXPECT_EQ(b.FileType, 5);
    EXPECT_EQ(b.GIF_Comments->GetCount(), 1);
    TIOParamsVals empty;
    // Copying from a record without a palette has to drop the one b holds; keeping it would leave
    // 256 stale colours.
    b.Assign(empty);
    EXPECT_EQ(b.ColorMap, nullptr);
}

TEST(Registry, IsKnownFormat) {
    // Case is ignored and the text after the last dot decides, so the dot in the folder x.y does
    // no harm.
    for (const char* yes : {"a.TIF", "b.tiff", "c.JPE", "d.pix", "e.J2C", "f.pbm", "g.rle", "/x.y/photo.Jpg"})
        EXPECT_TRUE(IsKnownFormat(yes)) << yes;
    // A dot inside a folder name does not count as an extension, and a trailing dot, a name
    // without a dot and an empty name are all unknown.
    for (const char* no : {"a.avi", "b.win", "c.jpeg2", "noext", "dot.", "/dir.jpg/file", ""})
        EXPECT_FALSE(IsKnownFormat(no)) << no;
}

TEST(Registry, LookupsAndRemoval) {
    EXPECT_EQ(IEFileFormatGetExt(1, 0), "TIF");
    EXPECT_EQ(IEFileFormatGetExt(1, 4), "G3F");
    // Extension indexes start at 0; type 1 ends at index 4, and one past it gives an empty string
    // instead of failing.
    EXPECT_EQ(IEFileFormatGetExt(1, 5), "");
    EXPECT_EQ(IEFileFormatGetExtCount(11), 6);
    EXPECT_EQ(IEFileFormatGetExtCount(42), 0);
    ASSERT_NE(IEFileFormatGetInfo2("jpeg"), nullptr);
    EXPECT_EQ(IEFileFormatGetInfo2("jpeg")->FileType, 3);
    // An extension has to match as a whole: JP is merely the start of registered ones and finds
    // nothing.
    EXPECT_EQ(IEFileFormatGetInfo2("JP"), nullptr);
    ASSERT_NE(IEFileFormatGetInfo(6), nullptr);
    EXPECT_EQ(IEFileFormatGetInfo(6)->WriteFunction, nullptr);
    EXPECT_NE(IEFileFormatGetInfo(5)->ReadFunction, nullptr);

    TIEFileFormatInfo extra;
    extra.FileType = 100;
    extra.FullName = "Test Format";
    extra.Extensions = "TST";
    IEFileFormatAdd(extra);
    EXPECT_EQ(IEFileFormatGetInfo2("tst")->FileType, 100);
    // The pointer is taken before the removal and read after it, so removing a format must end the
    // lookups without destroying the entry a caller still holds.
    TIEFileFormatInfo* kept = IEFileFormatGetInfo(100);
    IEFileFormatRemove(100);
    EXPECT_EQ(IEFileFormatGetInfo(100), nullptr);
    EXPECT_EQ(kept->FullName, "Test Format");
}
