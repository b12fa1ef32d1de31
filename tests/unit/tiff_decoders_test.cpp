// TIFF pages as real files are written: Deflate, predictors, every sample depth, floats, YCbCr,
// extra samples, BigTIFF; and every layout that stays undecoded says so.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "formats/tiff/tiffsamples.h"
#include "formats/tiff/tiffstrips.h"
#include "imageio/imageio.h"
#include "inforows/inforows.h"
#include "tests/unit/tifftestutil.h"
#include "tools/iedigest.h"

using namespace corvane;
using namespace corvane::tifftest;

namespace {

std::string DataPath(const std::string& name) { return std::string(CORVANE_TEST_DATA) + "/tiff/" + name; }

// A file that can't be opened is not reported here: it gives an empty vector, and the load of it
// has to show the failure.
std::vector<uint8_t> ReadData(const std::string& name) {
    std::ifstream in(DataPath(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Gives a zlib stream at level 9. compressBound is the largest size the result can take; compress2
// then sets size to the bytes really used, and the buffer is cut to that.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& in) {
    uLongf size = compressBound(uLong(in.size()));
    std::vector<uint8_t> out(size);
    EXPECT_EQ(compress2(out.data(), &size, in.data(), uLong(in.size()), 9), Z_OK);
    out.resize(size);
    return out;
}

TRGB Pixel(TIEBitmap& b, int x, int y) { return b.GetPixels_ie24RGB(x, y); }

// Files written by libtiff's tools and ImageMagick (tests/data/tiff/README.md), against the
// decode of the reference named there.
TEST(TIFFDecoders, FilesOfPublicToolsGiveTheReferencePixels) {
    struct TCase {
        const char* File;
        const char* Digest;
    };
    // The source picture itself: every lossless way of storing it gives it back.
    constexpr const char* kSource = "faf7381f27872ae260045fe11208ee4bd7485b6b";
    // Equal digests tie rows together: 32-bit and 64-bit float grey must give the same pixels, and
    // the PIL pages stored without loss share one digest whether raw, PackBits, LZW or Deflate.
    // The JPEG page is lossy and has its own.
    const TCase cases[] = {
        {"deep-rgb-zip.tif", kSource},
        {"deep-rgb-zip-pred.tif", kSource},
        {"deep-rgb-zip-tiled.tif", kSource},
        {"deep-rgb-lzw2.tif", kSource},
        {"deep-rgb-bigtiff.tif", kSource},
        {"deep-rgb-planar-lzw2.tif", kSource},
        {"deep-rgb16-lzw-pred.tif", kSource},
        {"deep-rgb16-bigtiff-tiled.tif", kSource},
        {"deep-rgb16-planar-zip.tif", kSource},
        {"deep-rgb16-im-zip.tif", kSource},
        {"deep-rgba16-zip.tif", kSource},
        {"deep-rgb-float32-pred3.tif", kSource},
        {"deep-cmyk16-zip.tif", kSource},
        {"deep-rgb-float16-pred3.tif", "1e2560821dfb05c6e0778f4d36f01db07e363bf7"},
        {"deep-rgb12-planar.tif", "a4826e3fa17ae880eea989c6020c7b758ecf6af8"},
        {"deep-rgb4-planar.tif", "bdd4f792244affef28a8a10e1a04969b34cd7eab"},
        {"deep-gray-float32-pred3.tif", "6cda6dcda3c27ebaf8593e94f8d3375b431d68be"},
        {"deep-gray-float64.tif", "6cda6dcda3c27ebaf8593e94f8d3375b431d68be"},
        {"deep-gray12-zip.tif", "3732471c3bd6280fca3723c7a082eb9daea37074"},
        {"deep-gray4.tif", "4f843ef6e209a4a5317bd579969c3720cab06609"},
        {"deep-gray-alpha.tif", "cc2c68ce32fdb2fe703af4743b7adf5a2f203a4e"},
        {"deep-palette-zip.tif", "6d921d3d0b9572ec75862d71215ce6927cdcbe5a"},
        {"deep-palette4-zip.tif", "cf7a69d1af0ea8c896ba98a68719a2d650a10778"},
        {"deep-ycc-11-lzw.tif", "8975e88bb6b18660d73c36def7de804e5935786a"},
        {"deep-ycc-22.tif", "de9b210b68affe4aaaa61d2220717708dba354bb"},
        {"deep-ycc-42-zip.tif", "36c5b3b122e51ed2735a9923659e84799d525e9a"},
        {"deep-ycc-21-rbw.tif", "c6689d377fa9b1bdab694740c0cc32c2c81c8296"},
        // Written by Python's PIL (tests/data/tiff/README.md), against ImageMagick's decode.
        {"pil-bilevel-g4.tif", "b02cb6f4e4062f446b8d5f4019e43cd7aa92749c"},
        {"pil-cmyk-lzw.tif", "01e5bd5e87703d947d031f7456fd39d6096c7016"},
        {"pil-gray-deflate.tif", "23903c487c7640eb7208946c8cb058d713edf185"},
        {"pil-palette-deflate.tif", "5c79a3fea26d43aac062c7bc614feedee27e5e5e"},
        {"pil-rgb-jpeg.tif", "f0b89045e7e7c33fdb5055da1910ee42e604118b"},
        {"pil-rgb-packbits.tif", "01e5bd5e87703d947d031f7456fd39d6096c7016"},
        {"pil-rgb-raw.tif", "01e5bd5e87703d947d031f7456fd39d6096c7016"},
        {"pil-rgb-tiff_adobe_deflate.tif", "01e5bd5e87703d947d031f7456fd39d6096c7016"},
        {"pil-rgb-tiff_deflate.tif", "01e5bd5e87703d947d031f7456fd39d6096c7016"},
        {"pil-rgb-tiff_lzw.tif", "01e5bd5e87703d947d031f7456fd39d6096c7016"},
        {"pil-rgba-lzw.tif", "01e5bd5e87703d947d031f7456fd39d6096c7016"},
    };
    // The checks don't stop the loop, so one run reports each file that fails, by its name.
    for (const TCase& c : cases) {
        auto r = LoadTiff(ReadData(c.File));
        EXPECT_FALSE(r->Aborted) << c.File << ": " << r->Detail;
        EXPECT_EQ(r->Bitmap.GetWidth(), 64) << c.File;
        EXPECT_EQ(IEBitmapDigest(r->Bitmap), c.Digest) << c.File;
    }
}

TEST(TIFFDecoders, AlphaSamplesReachTheMask) {
    auto gray = LoadTiff(ReadData("deep-gray-alpha.tif"));
    ASSERT_NE(gray->Mask, nullptr);
    // The alpha was made as x / width.
    EXPECT_LT(gray->Mask->GetPixel(0, 10), 8);
    // Column 63 of 64 holds about 63 / 64 x 255 = 251. The limits 8 and 245 leave room for
    // rounding, yet fail if the mask is inverted or missing its ramp.
    EXPECT_GT(gray->Mask->GetPixel(63, 10), 245);
    auto rgba = LoadTiff(ReadData("deep-rgba16-zip.tif"));
    ASSERT_NE(rgba->Mask, nullptr);
    // In this file the alpha rises down the rows, so the first and the last of the 48 rows are
    // read.
    EXPECT_LT(rgba->Mask->GetPixel(10, 0), 8);
    EXPECT_GT(rgba->Mask->GetPixel(10, 47), 245);
}

// Extra samples beyond the colours: alpha where ExtraSamples says so, the others skipped.
TEST(TIFFDecoders, ExtraSamplesNeverShiftTheColours) {
    TTiffWriter w;
    // RGB + an unspecified sample + unassociated alpha, two pixels.
    w.AddPage(StripPage(w, 2, 1, 8, 5, 2, 1, {10, 20, 30, 99, 200, 40, 50, 60, 98, 100}, {Short(338, {0, 2})}));
    auto r = LoadTiff(w.Build());
    EXPECT_FALSE(r->Aborted);
    EXPECT_EQ(Pixel(r->Bitmap, 0, 0), CreateRGB(10, 20, 30));
    EXPECT_EQ(Pixel(r->Bitmap, 1, 0), CreateRGB(40, 50, 60));
    ASSERT_NE(r->Mask, nullptr);
    EXPECT_EQ(r->Mask->GetPixel(0, 0), 200);
    EXPECT_EQ(r->Mask->GetPixel(1, 0), 100);

    // 16-bit grey, alpha, one more sample; big-endian.
    TTiffWriter m(false);
    // Grey 0x8000 is 32768 x 255 / 65535 = 127.5, cut to 127; taking the high byte alone would
    // give 128. The alpha 0xFFFF gives 255, and 0x1234 is the sample to skip.
    m.AddPage(StripPage(m, 1, 1, 16, 3, 1, 1, {0x80, 0x00, 0xFF, 0xFF, 0x12, 0x34}, {Short(338, {1, 0})}));
    auto g = LoadTiff(m.Build());
    EXPECT_EQ(Pixel(g->Bitmap, 0, 0), CreateRGB(127, 127, 127));
    ASSERT_NE(g->Mask, nullptr);
    EXPECT_EQ(g->Mask->GetPixel(0, 0), 255);
}

TEST(TIFFDecoders, SixteenBitPalettes) {
    // A colour map holds all the reds, then all the greens, then all the blues, each with 2^16
    // entries for 16-bit indexes. The green of entry i is therefore at 65536 + i.
    std::vector<uint32_t> map(3 * 65536, 0);
    map[0x1234] = 0xFFFF;         // red of entry 0x1234
    map[65536 + 0xFFFF] = 0x8080; // green of the last entry
    TTiffWriter w;
    // The two indexes are 0x1234 and 0xFFFF with the low byte first. The second reaches the very
    // end of each table, where an index cut to fewer bits would read another entry.
    w.AddPage(StripPage(w, 2, 1, 16, 1, 3, 1, {0x34, 0x12, 0xFF, 0xFF}, {Short(320, map)}));
    auto r = LoadTiff(w.Build());
    EXPECT_FALSE(r->Aborted) << r->Detail;
    EXPECT_EQ(Pixel(r->Bitmap, 0, 0), CreateRGB(255, 0, 0));
    EXPECT_EQ(Pixel(r->Bitmap, 1, 0), CreateRGB(0, 128, 0));
    EXPECT_EQ(r->Params.ColorMapCount, 65536);
}

TEST(TIFFDecoders, EveryIntegerDepthIsScaledByItsRange) {
    // The largest value of each depth is white, half of it mid grey.
    for (uint32_t bits = 1; bits <= 16; ++bits) {
        const uint32_t max = (1u << bits) - 1;
        // Two pixels: max and max / 2, packed most significant first.
        std::vector<uint8_t> strip(8, 0);
        // Sets the bits of v from bit position "at" on, the highest bit first. It only ORs, so the
        // strip must start as zeros. With 3 bits, 7 and then 3 are written as 111 011, which makes
        // the first byte 0xEC. Two samples of 16 bits take 4 of the 8 bytes.
        auto put = [&](int64_t at, uint32_t v) {
            for (uint32_t k = 0; k < bits; ++k)
                if (v >> (bits - 1 - k) & 1) strip[size_t((at + k) / 8)] |= uint8_t(0x80 >> ((at + k) % 8));
        };
        put(0, max);
        put(bits, max / 2);
        // The big-endian writer matches the packing: a 16-bit sample packed with its highest bit
        // first is also stored with its high byte first.
        TTiffWriter w(false);
        w.AddPage(StripPage(w, 2, 1, bits, 1, 1, 1, strip, {Long(278, {1})}));
        auto r = LoadTiff(w.Build());
        EXPECT_FALSE(r->Aborted) << bits;
        if (bits == 1) continue; // the bilevel image
        EXPECT_EQ(Pixel(r->Bitmap, 0, 0).r, 255) << bits;
        // max / 2 is an integer division, so the expected grey varies with the depth: 1 of 3 gives
        // 85 for 2 bits, 3 of 7 gives about 109 for 3 bits, and 32767 of 65535 about 127.5. The
        // tolerance of 1 covers either way of rounding.
        const double half = 255.0 * (max / 2) / max;
        EXPECT_NEAR(Pixel(r->Bitmap, 1, 0).r, half, 1.0) << bits;
    }
}

TEST(TIFFDecoders, SubsampledYCbCrInEitherDirection) {
    // 1 x 4 blocks (libtiff's RGBA reading refuses them): close to the source they were made of.
    auto src = LoadTiff(ReadData("deep-src.tif"));
    auto ycc = LoadTiff(ReadData("deep-ycc-14.tif"));
    EXPECT_FALSE(ycc->Aborted);
    // The size must be right before the loop reads pixels by fixed coordinates, so a wrong height
    // ends the test here.
    ASSERT_EQ(ycc->Bitmap.GetHeight(), 48);
    double sum = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const TRGB a = Pixel(src->Bitmap, x, y), b = Pixel(ycc->Bitmap, x, y);
            sum += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
        }
    // The mean difference of one colour value over 64 x 48 x 3 = 9216 values. Each chroma sample
    // stands for four rows, so the pixels can't be equal; the mean has to stay small, which
    // misplaced chroma would not allow.
    EXPECT_LT(sum / (64 * 48 * 3), 6.0);
}

TEST(TIFFDecoders, BigTIFFReadsLikeClassicTIFF) {
    TImageIO big, classic;
    big.LoadFromFile(DataPath("deep-rgb-bigtiff.tif"));
    classic.LoadFromFile(DataPath("deep-rgb-lzw2.tif"));
    EXPECT_FALSE(big.GetAborting());
    EXPECT_EQ(IEBitmapDigest(*big.GetIEBitmap()), IEBitmapDigest(*classic.GetIEBitmap()));
    // Both calls get the same path, so a difference in the rows can only come from the parameters
    // that the two loads filled in.
    const TInfoRows a = BuildSpecialInfoRows(big.GetParams(), "/p/a.tif");
    const TInfoRows b = BuildSpecialInfoRows(classic.GetParams(), "/p/a.tif");
    // The loop below indexes both lists by a, so unequal lengths have to end the test first.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].Value, b[i].Value) << a[i].Parameter;
}

// A BigTIFF page by hand: 8-byte counts and offsets, LONG8 strips.
std::vector<uint8_t> BigTIFF(uint64_t stripCount) {
    // The BigTIFF header: byte order II, version 43, offsets of 8 bytes, and a zero word. The
    // offset of the first directory follows it.
    std::vector<uint8_t> f = {'I', 'I', 43, 0, 8, 0, 0, 0};
    // Appends the low n bytes of v, lowest first, to match the II byte order.
    auto put = [&](uint64_t v, int n) {
        for (int i = 0; i < n; ++i) f.push_back(uint8_t(v >> (8 * i)));
    };
    // The header with this offset is 16 bytes long, so the directory starts right behind it.
    put(16, 8);
    struct TEntry {
        uint16_t Tag, Type;
        uint64_t Count, Value;
    };
    // Tags must rise in order. Tag 273, the strip offset, takes its count from the caller; with a
    // count of 1 its LONG8 value 200 fits in the entry's own 8-byte value field.
    const TEntry entries[] = {
        {256, 3, 1, 2}, {257, 3, 1, 1}, {258, 3, 1, 8}, {262, 3, 1, 1}, {273, 16, stripCount, 200},
        {277, 3, 1, 1}, {279, 16, 1, 2}};
    put(std::size(entries), 8);
    for (const TEntry& e : entries) {
        put(e.Tag, 2);
        put(e.Type, 2);
        put(e.Count, 8);
        put(e.Value, 8);
    }
    // A next-directory offset of 0 ends the chain, so the file has one page.
    put(0, 8);
    // The directory ends at 16 + 8 + 7 x 20 + 8 = 172. The padding brings the two pixel bytes to
    // offset 200, where tag 273 points.
    f.resize(200, 0);
    f.push_back(0x40);
    f.push_back(0xC0);
    return f;
}

TEST(TIFFDecoders, BigTIFFCountsBeyondTheFileEndTheLoad) {
    auto good = LoadTiff(BigTIFF(1));
    EXPECT_FALSE(good->Aborted) << good->Detail;
    EXPECT_EQ(Pixel(good->Bitmap, 1, 0), CreateRGB(0xC0, 0xC0, 0xC0));
    // 2^63 values of 8 bytes each wrap to 0 in 64-bit arithmetic, so a limit tested on that
    // product would let the count through. The load has to end with the tag and its count named,
    // and without a picture.
    auto huge = LoadTiff(BigTIFF(uint64_t(1) << 63));
    EXPECT_TRUE(huge->Aborted);
    EXPECT_EQ(huge->Failure, ieFailCorrupt);
    EXPECT_EQ(huge->Detail, "TIFF: tag 273 claims 9223372036854775808 values, more than the file holds");
    EXPECT_EQ(huge->Bitmap.GetWidth(), 0);
}

// A strip that would inflate far beyond its rows costs only the rows.
TEST(TIFFDecoders, ADeflateBombInflatesOnlyWhatItsRowsNeed) {
    std::vector<uint8_t> raw(size_t(64) << 20, 0);
    // The rows need 16 x 16 = 256 of the 64 MiB. They hold 0 to 255 in order, so the last pixel is
    // 255 and shows that the whole page was filled.
    for (size_t i = 0; i < 16 * 16; ++i) raw[i] = uint8_t(i);
    const std::vector<uint8_t> bomb = Deflate(raw);
    raw = {};
    TTiffWriter w;
    w.AddPage(StripPage(w, 16, 16, 8, 1, 1, 8, bomb));
    auto r = LoadTiff(w.Build());
    // Data left over after the last row are no error: the page loads as usual.
    EXPECT_FALSE(r->Aborted);
    EXPECT_EQ(Pixel(r->Bitmap, 15, 15).r, 255);
    EXPECT_EQ(Pixel(r->Bitmap, 1, 0).r, 1);
    // Data that are no Deflate stream at all.
    TTiffWriter bad;
    // A zlib stream has method 8 in the low half of its first byte, where 0xEE has 14, so the data
    // fail at the header. That counts as corrupt, not as unsupported, because Deflate itself is
    // decoded.
    bad.AddPage(StripPage(bad, 16, 16, 8, 1, 1, 8, std::vector<uint8_t>(40, 0xEE)));
    auto b = LoadTiff(bad.Build());
    EXPECT_TRUE(b->Aborted);
    EXPECT_EQ(b->Failure, ieFailCorrupt);
}

// An encoder that never sends Clear fills the table; the decoder goes on with the codes it has.
TEST(TIFFDecoders, LZWGoesOnWithAFullTable) {
    std::vector<uint8_t> raw(100 * 400);
    // A fixed seed gives the same bytes on each run. Noise of 64 values repeats only in short
    // strings, so the 40000 bytes need far more codes than the table of 4096 entries can take in,
    // and most of the page is read with the table full.
    uint32_t seed = 12345;
    for (uint8_t& b : raw) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t((seed >> 16) & 0x3F);
    }
    TTiffWriter w;
    w.AddPage(StripPage(w, 100, 400, 8, 1, 1, 5, LZWEncode(raw, false)));
    auto r = LoadTiff(w.Build());
    EXPECT_FALSE(r->Aborted);
    // Wrong pixels are counted, so a broken decoder gives one failure with a number and not
    // thousands of messages.
    int wrong = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 100; ++x) wrong += Pixel(r->Bitmap, x, y).r != raw[size_t(y) * 100 + size_t(x)];
    EXPECT_EQ(wrong, 0);
}

// Every layout that stays undecoded ends the load with the reason naming it; the page's fields
// are in the record, and no picture is made.
TEST(TIFFDecoders, UndecodedLayoutsAbortWithTheirReason) {
    struct TCase {
        uint32_t Bits, Samples, Photometric, Compression;
        std::vector<TTag> Extra;
        const char* Reason;
    };
    // Each row is meant to fail on one property, and its text must match in full, numbers
    // included. The row with separate planes sets no subsampling tag: the standard's default of 2
    // x 2 applies, which is why its reason speaks of subsampled YCbCr.
    const TCase cases[] = {
        {16, 3, 32845, 34676, {}, "TIFF compression 34676 is not decoded"},
        {16, 1, 32844, 34677, {}, "TIFF compression 34677 is not decoded"},
        {4, 1, 1, 32809, {}, "TIFF compression 32809 is not decoded"},
        {2, 1, 1, 32766, {}, "TIFF compression 32766 is not decoded"},
        {1, 1, 0, 34661, {}, "TIFF compression 34661 is not decoded"},
        {8, 1, 1, 6, {Short(512, {1})}, "TIFF compression 6 with a JPEGProc value is not decoded"},
        {1, 1, 4, 1, {}, "TIFF photometric interpretation 4 is not decoded"},
        {8, 3, 9, 1, {}, "TIFF photometric interpretation 9 is not decoded"},
        {8, 1, 1, 4, {}, "TIFF: compression 4 of 1 sample of 8 bits is not decoded"},
        {8, 2, 2, 1, {}, "TIFF: 2 samples for photometric interpretation 2 are not decoded"},
        {8, 1, 1, 1, {Short(339, {2})}, "TIFF: signed integer samples are not decoded"},
        {8, 1, 1, 1, {Short(339, {5})}, "TIFF sample format 5 is not decoded"},
        {8, 1, 1, 1, {Short(339, {3})}, "TIFF: float samples of 8 bits are not decoded"},
        {32, 1, 3, 1, {Short(339, {3})}, "TIFF: float samples for photometric interpretation 3 are not decoded"},
        {40, 1, 1, 1, {}, "TIFF: samples of 40 bits are not decoded"},
        {24, 1, 3, 1, {}, "TIFF: palette indexes of 24 bits are not decoded"},
        {8, 1, 3, 1, {}, "TIFF: a palette page without a colour map is not decoded"},
        {16, 3, 8, 1, {}, "TIFF: CIE L*a*b* of 3 samples of 16 bits is not decoded"},
        {16, 3, 6, 1, {}, "TIFF: YCbCr of 16 bits is not decoded"},
        {8, 3, 6, 1, {Short(530, {3, 1})}, "TIFF: YCbCr subsampling 3,1 is not decoded"},
        {8, 3, 6, 1, {Short(530, {0, 2})}, "TIFF: YCbCr subsampling 0,2 is not decoded"},
        {8,
         3,
         6,
         1,
         {Short(284, {2})},
         "TIFF: subsampled YCbCr of 3 samples of 8 bits in separate planes is not decoded"},
        {8, 4, 6, 1, {Short(530, {2, 2})}, "TIFF: subsampled YCbCr of 4 samples of 8 bits is not decoded"},
        {8, 3, 6, 8, {Short(317, {2})}, "TIFF: predictor 2 with subsampled YCbCr is not decoded"},
        {4, 1, 1, 5, {Short(317, {2})}, "TIFF: predictor 2 with samples of 4 bits is not decoded"},
        {16, 1, 1, 8, {Short(317, {3})}, "TIFF: predictor 3 with integer samples is not decoded"},
        {8, 1, 1, 32946, {Short(317, {7})}, "TIFF predictor 7 is not decoded"},
        {8, 17, 1, 1, {Short(284, {2})}, "TIFF: 17 separate planes are not decoded"},
    };
    for (const TCase& c : cases) {
        TTiffWriter w;
        // The strip is 64 zeros whatever the compression. The outcome has to follow from the tags,
        // so the bytes need not be valid data for the scheme named.
        w.AddPage(
            StripPage(w, 2, 2, c.Bits, c.Samples, c.Photometric, c.Compression, std::vector<uint8_t>(64, 0), c.Extra));
        auto r = LoadTiff(w.Build());
        EXPECT_TRUE(r->Aborted) << c.Reason;
        EXPECT_EQ(r->Failure, ieFailUnsupported) << c.Reason;
        EXPECT_EQ(r->Detail, c.Reason);
        // The record is filled even though the load is refused, so a caller can still show what
        // the page is. The bitmap stays empty.
        EXPECT_EQ(r->Params.Width, 2) << c.Reason;
        EXPECT_EQ(r->Params.BitsPerSample, int(c.Bits)) << c.Reason;
        EXPECT_EQ(r->Params.TIFF_CompressionTag, int(c.Compression)) << c.Reason;
        EXPECT_EQ(r->Bitmap.GetWidth(), 0) << c.Reason;
    }
}

TEST(TIFFDecoders, SamplesOfDifferentDepthsAreNamed) {
    TTiffWriter w;
    std::vector<TTag> tags = StripPage(w, 2, 2, 8, 3, 2, 1, std::vector<uint8_t>(12, 0));
    // StripPage takes one depth for all the samples, so the BitsPerSample values are replaced
    // before the page is added to the writer.
    for (TTag& t : tags)
        if (t.Tag == 258) t.Values = {8, 8, 16};
    w.AddPage(tags);
    auto r = LoadTiff(w.Build());
    EXPECT_TRUE(r->Aborted);
    EXPECT_EQ(r->Detail, "TIFF: samples of different depths (8,8,16 bits) are not decoded");
    EXPECT_EQ(r->Params.Width, 2);
}

// The reader's reason reaches the load's outcome and the status line's sentence.
TEST(TIFFDecoders, TheReasonReachesTheLoad) {
    TTiffWriter w;
    w.AddPage(StripPage(w, 2, 2, 16, 3, 32845, 34676, std::vector<uint8_t>(24, 0)));
    const std::vector<uint8_t> file = w.Build();
    TMemoryStream s;
    s.Write(file.data(), int64_t(file.size()));
    // Writing leaves the position at the end of the stream, so it goes back to the start for the
    // load to find the header.
    s.SetPosition(0);
    TImageIO io;
    io.LoadFromStreamTIFF(s);
    EXPECT_TRUE(io.GetAborting());
    EXPECT_EQ(io.GetParams().Width, 2);
    // The sentence for the user is the reader's reason with a full stop added; the tests above
    // compare the reason without one.
    EXPECT_EQ(io.GetFailureText(), "TIFF compression 34676 is not decoded.");
    const TInfoRows rows = BuildSpecialInfoRows(io.GetParams(), "/p/a.tif");
    // Stays false if the row is missing, so an absent row fails just as a wrong value does.
    bool found = false;
    for (const TInfoRow& row : rows)
        if (row.Parameter == "TIFF_CompressionTag") found = row.Value == "34676 SGI LogLuv";
    EXPECT_TRUE(found);
}

// An all-white 60000 x 60000 Group 4 page holds 7.5 KB: more pixels than such data can stand for.
TEST(TIFFDecoders, APageTooLargeForItsDataSaysSo) {
    TTiffWriter w;
    // In Group 4 a white row below a white row is the single bit 1, so 7500 bytes of 0xFF are
    // 60000 such rows. Unpacked, the page would take 60000 x 60000 / 8 = 450 million bytes, and
    // its 3.6 billion pixels exceed a signed 32-bit count.
    w.AddPage(StripPage(w, 60000, 60000, 1, 1, 0, 4, std::vector<uint8_t>(7500, 0xFF)));
    auto r = LoadTiff(w.Build());
    EXPECT_TRUE(r->Aborted);
    EXPECT_EQ(r->Failure, ieFailCorrupt);
    // Only the start of the reason is compared; the words after it are left open, and the full
    // text is printed on a failure.
    EXPECT_NE(r->Detail.find("a page of 60000 x 60000 pixels is too large for the"), std::string::npos) << r->Detail;
    EXPECT_EQ(r->Bitmap.GetWidth(), 0);
}

TEST(TIFFDecoders, FloatPredictorUndoesByteDifferences) {
    // One row of two 32-bit floats 0.5 and 1.0, little-endian file: bytes split into planes of
    // significance (most significant first), then differenced along the row.
    const float v[2] = {0.5f, 1.0f};
    uint8_t b[2][4];
    for (int i = 0; i < 2; ++i) {
        uint32_t u;
        std::memcpy(&u, &v[i], 4);
        // Shifting the integer gives the bytes from the most significant down whatever the byte
        // order of the machine: 0.5 is 3F 00 00 00 and 1.0 is 3F 80 00 00.
        for (int k = 0; k < 4; ++k) b[i][k] = uint8_t(u >> (24 - 8 * k));
    }
    std::vector<uint8_t> planes;
    // All the first bytes come first, then all the second ones, and so on: 3F 3F 00 80 00 00 00
    // 00.
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 2; ++i) planes.push_back(b[i][k]);
    // Runs from the end so that each byte is reduced by its neighbour's original value; from the
    // front it would subtract one already changed. The result is 3F 00 C1 80 80 00 00 00, with
    // differences taken modulo 256.
    for (size_t i = planes.size() - 1; i > 0; --i) planes[i] = uint8_t(planes[i] - planes[i - 1]);
    TTiffWriter w;
    // Predictor 3 goes with SampleFormat 3: the byte planes are defined for float samples, and the
    // same predictor with integers is one of the refused layouts above.
    w.AddPage(StripPage(w, 2, 1, 32, 1, 1, 8, Deflate(planes), {Short(317, {3}), Short(339, {3})}));
    auto r = LoadTiff(w.Build());
    EXPECT_FALSE(r->Aborted) << r->Detail;
    // 0.5 x 255 = 127.5 is cut to 127, not rounded up.
    EXPECT_EQ(Pixel(r->Bitmap, 0, 0).r, 127);
    EXPECT_EQ(Pixel(r->Bitmap, 1, 0).r, 255);
}

TEST(TIFFDecoders, FloatsOfEveryWidth) {
    struct TCase {
        uint32_t Bits;
        std::vector<uint8_t> Strip; // 0.5, 1.0, -2.0, little-endian
    };
    // The same three numbers in each width. As 16 bits they are 0x3800, 0x3C00 and 0xC000; as 24
    // bits, with 7 exponent bits, 0x3E0000, 0x3F0000 and 0xC00000.
    const TCase cases[] = {
        {16, {0x00, 0x38, 0x00, 0x3C, 0x00, 0xC0}},
        {24, {0x00, 0x00, 0x3E, 0x00, 0x00, 0x3F, 0x00, 0x00, 0xC0}},
        {32, {0, 0, 0, 0x3F, 0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0}},
        {64, {0, 0, 0, 0, 0, 0, 0xE0, 0x3F, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0xC0}},
    };
    for (const TCase& c : cases) {
        TTiffWriter w;
        w.AddPage(StripPage(w, 3, 1, c.Bits, 1, 1, 1, c.Strip, {Short(339, {3})}));
        auto r = LoadTiff(w.Build());
        EXPECT_FALSE(r->Aborted) << c.Bits;
        EXPECT_EQ(Pixel(r->Bitmap, 0, 0).r, 127) << c.Bits;
        EXPECT_EQ(Pixel(r->Bitmap, 1, 0).r, 255) << c.Bits;
        // -2.0 lies below the range of 0 to 1 and is clipped to black; it must not wrap around to
        // some grey.
        EXPECT_EQ(Pixel(r->Bitmap, 2, 0).r, 0) << c.Bits;
    }
}

TEST(TIFFDecoders, FloatSamplesUseSMinAndSMax) {
    // 0.25 and 0.75 over SMin 0, SMax 0.5: mid grey and white.
    const float v[2] = {0.25f, 0.75f};
    std::vector<uint8_t> strip(8);
    // Copies the floats as the machine holds them, so this needs a little-endian machine to agree
    // with the writer's default byte order.
    std::memcpy(strip.data(), v, 8);
    // Builds a tag of type 11, FLOAT. The value goes in as the 32-bit pattern of the float,
    // because a tag's values are integers; converting 0.5 to an integer would store 0.
    auto tag = [](uint16_t t, float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return TTag{t, 11, {u}, {}};
    };
    TTiffWriter w;
    w.AddPage(StripPage(w, 2, 1, 32, 1, 1, 1, strip, {Short(339, {3}), tag(340, 0.0f), tag(341, 0.5f)}));
    auto r = LoadTiff(w.Build());
    EXPECT_FALSE(r->Aborted) << r->Detail;
    // 0.25 / 0.5 is half the range, 127.5 cut to 127. 0.75 / 0.5 = 1.5 lies above SMax and is
    // clipped to 255. Without the two tags the values would give about 63 and 191.
    EXPECT_EQ(Pixel(r->Bitmap, 0, 0).r, 127);
    EXPECT_EQ(Pixel(r->Bitmap, 1, 0).r, 255);
}

} // namespace

namespace {

// A 3000 x 1100 RGB page in strips of 16 rows, uncompressed or PackBits (literal runs), whole or
// cut short; large enough to be converted in bands when no progress is reported.
std::vector<uint8_t> LargeStripPage(uint32_t compression, size_t keep) {
    constexpr uint32_t kW = 3000, kH = 1100, kRps = 16;
    TTiffWriter w;
    std::vector<uint32_t> offsets, counts;
    // 1100 rows make 69 strips, the last one with 1088 to 1099, 12 rows only; std::min keeps it
    // from running past the page.
    for (uint32_t y0 = 0; y0 < kH; y0 += kRps) {
        std::vector<uint8_t> raw;
        for (uint32_t y = y0; y < std::min(kH, y0 + kRps); ++y)
            for (uint32_t x = 0; x < kW * 3; ++x) raw.push_back(uint8_t(x * 7 + y * 13 + (x * y >> 5)));
        std::vector<uint8_t> strip;
        if (compression == 32773) {
            // A PackBits header of n - 1, from 0 to 127, announces n literal bytes, so a run holds
            // at most 128. The runs take no notice of row ends: a row has 9000 bytes, no multiple
            // of 128, so a run can begin in one row and end in the next.
            for (size_t i = 0; i < raw.size(); i += 128) {
                const size_t n = std::min<size_t>(128, raw.size() - i);
                strip.push_back(uint8_t(n - 1));
                strip.insert(strip.end(), raw.begin() + std::ptrdiff_t(i), raw.begin() + std::ptrdiff_t(i + n));
            }
        } else {
            strip = raw;
        }
        offsets.push_back(w.AddData(strip));
        counts.push_back(uint32_t(strip.size()));
    }
    // The page is added after the strips' data, so its directory lies behind them. The cut below
    // relies on that order.
    w.AddPage({Long(256, {kW}), Long(257, {kH}), Short(258, {8, 8, 8}), Short(259, {compression}), Short(262, {2}),
               Long(273, offsets), Short(277, {3}), Long(278, {kRps}), Long(279, counts)});
    std::vector<uint8_t> file = w.Build();
    // SIZE_MAX is never below the file's size and so keeps the whole file.
    if (keep < file.size()) {
        // The directory stays: the strips' bytes from keep on are gone (zeros past a shorter file).
        std::vector<uint8_t> cut(file.size(), 0);
        std::copy(file.begin(), file.begin() + std::ptrdiff_t(keep), cut.begin());
        // Everything from the end of the last strip on is copied back at its old place. The length
        // and the offsets stay valid, and only pixel data are lost.
        const size_t dir = offsets.back() + counts.back();
        std::copy(file.begin() + std::ptrdiff_t(dir), file.end(), cut.begin() + std::ptrdiff_t(dir));
        file = cut;
    }
    return file;
}

struct TBandedLoad {
    std::string Digest;
    bool Aborted = false, Truncated = false;
};

// Calls the TIFF reader directly and collects what the two ways of converting strips must agree
// on. streamBytes may be less than the file's size, which makes the stream end early; it must not
// be more, as the stream reads the caller's buffer.
TBandedLoad LoadWithOrWithoutProgress(const std::vector<uint8_t>& file, size_t streamBytes, bool withProgress) {
    TBandedLoad r;
    TIEBitmap bitmap;
    TIOParamsVals params;
    std::unique_ptr<TIEMask> mask;
    TBorrowedMemoryStream s(file.data(), int64_t(streamBytes));
    TProgressRec p;
    // The reader reports through these pointers, so r must outlive the call. Both flags start as
    // false.
    p.AbortFlag = &r.Aborted;
    p.Truncated = &r.Truncated;
    // The event does nothing; that it is set at all is what keeps the reader on the strip-by-strip
    // loop.
    if (withProgress) p.ProgressEvent = [](void*, int) {};
    int pages = 0;
    TIFFReadStream(&bitmap, s, pages, &params, p, false, mask, true, false);
    r.Digest = IEBitmapDigest(bitmap);
    return r;
}

} // namespace

// Strips converted in bands side by side give the pixels, abort flag and truncated mark of the
// strip-by-strip loop a progress event keeps, for whole and cut files.
TEST(TiffDecoders, BandedStripsMatchTheSerialLoop) {
    // Uncompressed and PackBits strips are both tried, since a cut acts differently on them: zeros
    // are plain black samples in the one, while in the other they are read as run headers too.
    for (const uint32_t compression : {1u, 32773u}) {
        const std::vector<uint8_t> whole = LargeStripPage(compression, SIZE_MAX);
        for (const double part : {1.0, 0.6}) {
            SCOPED_TRACE(testing::Message() << "compression " << compression << ", " << part << " of the strips");
            // A part of 1.0 asks for the full size, so nothing is cut. With 0.6 the bytes after
            // that share of the file are zeros, up to the directory.
            const std::vector<uint8_t> file = LargeStripPage(compression, size_t(double(whole.size()) * part));
            // The stream is given the full length here, so the cut shows only in the data and not
            // as an early end of the stream.
            const TBandedLoad banded = LoadWithOrWithoutProgress(file, file.size(), false);
            const TBandedLoad serial = LoadWithOrWithoutProgress(file, file.size(), true);
            EXPECT_FALSE(banded.Aborted);
            EXPECT_EQ(banded.Digest, serial.Digest);
            EXPECT_EQ(banded.Truncated, serial.Truncated);
        }
        // A stream that ends inside the strips: the rest zeros, truncated either way.
        const size_t end = whole.size() / 2;
        const TBandedLoad banded = LoadWithOrWithoutProgress(whole, end, false);
        const TBandedLoad serial = LoadWithOrWithoutProgress(whole, end, true);
        EXPECT_EQ(banded.Digest, serial.Digest);
        // No fixed outcome is asked of a stream cut in half, only that both ways end with the same
        // flags and pixels.
        EXPECT_EQ(banded.Aborted, serial.Aborted);
        EXPECT_EQ(banded.Truncated, serial.Truncated);
    }
}
