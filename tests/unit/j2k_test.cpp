// JPEG 2000 reader: signatures, the stream adapter, colour spaces, scaling and subsampling.
// Fixtures: tests/data/j2k (made by make-fixtures.sh there).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "formats/jpeg2000/iej2000.h"
#include "imageio/imageio.h"
#include "readertestutil.h"

using namespace corvane;
using namespace corvane::test;

namespace {

const std::string kData = std::string(CORVANE_TEST_DATA) + "/j2k/";
const uint8_t kSot[] = {0xFF, 0x90}; // start of tile part

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> Fixture(const char* name) {
    std::ifstream in(kData + name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::unique_ptr<TReaderRun> DecodeJ2k(const std::vector<uint8_t>& bytes, bool preview = false) {
    return RunReader(
        bytes, [&](TStream& s, TReaderRun& r, TProgressRec& p) { J2KReadStream(s, r.Bitmap, r.Params, p, preview); });
}

// A stream that remembers the furthest byte any read reached.
class TWatchedStream : public TMemoryStream {
public:
    using TMemoryStream::TMemoryStream;
    // The position after the base read is the end of what was really delivered, so a short read
    // counts only its own bytes, and a seek without a read leaves Furthest alone.
    int64_t Read(void* buffer, int64_t count) override {
        const int64_t n = TMemoryStream::Read(buffer, count);
        Furthest = std::max(Furthest, GetPosition());
        return n;
    }
    int64_t Furthest = 0;
};

TEST(J2k, SignaturesAreTestedWithoutMovingTheStream) {
    const auto jp2 = Fixture("rgb.jp2"), j2k = Fixture("rgb.j2k");
    ASSERT_FALSE(jp2.empty());
    // Both streams go through both tests, so a match and a mismatch alike have to put the position
    // back to 0.
    TMemoryStream a(jp2.data(), int64_t(jp2.size())), b(j2k.data(), int64_t(j2k.size()));
    EXPECT_TRUE(J2KTryStreamJP2(a));
    EXPECT_FALSE(J2KTryStreamJ2K(a));
    EXPECT_FALSE(J2KTryStreamJP2(b));
    EXPECT_TRUE(J2KTryStreamJ2K(b));
    EXPECT_EQ(a.GetPosition(), 0);
    EXPECT_EQ(b.GetPosition(), 0);
}

TEST(J2k, FileAndCodeStreamOfOneImageAgreeAndKeepEightBitRgb) {
    auto jp2 = DecodeJ2k(Fixture("rgb.jp2"));
    auto j2k = DecodeJ2k(Fixture("rgb.j2k"));
    for (TReaderRun* d : {jp2.get(), j2k.get()}) {
        ASSERT_FALSE(d->Aborted);
        EXPECT_EQ(d->Params.Width, 4);
        EXPECT_EQ(d->Params.Height, 3);
        EXPECT_EQ(d->Params.BitsPerSample, 8);
        EXPECT_EQ(d->Params.SamplesPerPixel, 3);
        EXPECT_EQ(d->Params.DpiX, gSystemDPIX);
        EXPECT_EQ(d->Params.ColorMapCount, 0);
        EXPECT_EQ(d->Bitmap.GetPixelFormat(), ie24RGB);
    }
    EXPECT_EQ(jp2->Pixels(), j2k->Pixels());
    // The source: red 10 i, green 200 - 10 i, blue 37 i mod 256.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(jp2->Pixel(i % 4, i / 4), CreateRGB(uint8_t(10 * i), uint8_t(200 - 10 * i), uint8_t(37 * i % 256)))
            << i;
    // One call per row, with the share of rows before it: 0, 1 and 2 times 100 / 3, rounded down.
    // 100 is not reported.
    EXPECT_EQ(jp2->Progress, (std::vector<int>{0, 33, 66}));
}

// The planes become rows in bands on several threads, each band giving back the plane rows it
// has done: every row comes out whole, with and without a progress event (rounds of bands between
// reports, or one round), and one row at a time into a file-backed image.
TEST(J2k, RowsConvertedInBandsAreTheFilesSamples) {
    struct TCase {
        const char* Name;
        bool Progress;
        bool FileBacked;
    };
    const TCase cases[] = {{"one round", false, false}, {"rounds", true, false}, {"file-backed", false, true}};
    const auto file = Fixture("bands.jp2");
    ASSERT_FALSE(file.empty());
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TReaderRun run;
        if (c.FileBacked) {
            run.Bitmap.SetLocation(ieFile);
            run.Bitmap.SetFileThreshold(1);
        }
        TMemoryStream stream(file.data(), int64_t(file.size()));
        TProgressRec progress;
        progress.AbortFlag = &run.Aborted;
        if (c.Progress) progress.ProgressEvent = [&run](void*, int per) { run.Progress.push_back(per); };
        J2KReadStream(stream, run.Bitmap, run.Params, progress, false);
        ASSERT_FALSE(run.Aborted);
        ASSERT_EQ(run.Bitmap.GetWidth(), 300);
        ASSERT_EQ(run.Bitmap.GetHeight(), 257);
        EXPECT_EQ(run.Bitmap.GetLocation(), c.FileBacked ? ieFile : ieMemory);
        // As make-fixtures.sh wrote them: red (x + y) mod 256, green 2 x mod 256, blue y mod 256.
        for (int y = 0; y < 257; ++y) {
            const uint8_t* row = run.Bitmap.GetScanLine(y);
            bool same = true;
            for (int x = 0; x < 300; ++x, row += 3)
                same = same && row[0] == uint8_t(y) && row[1] == uint8_t(2 * x) && row[2] == uint8_t(x + y);
            ASSERT_TRUE(same) << "row " << y;
        }
        if (c.Progress) {
            // A report per row after those of the decode while it runs (one each 20 ms).
            ASSERT_GE(run.Progress.size(), 257u);
            const std::vector<int> rows(run.Progress.end() - 257, run.Progress.end());
            for (int y = 0; y < 257; ++y) EXPECT_EQ(rows[size_t(y)], int(y * (100.0 / 257))) << y;
        }
    }
}

TEST(J2k, TwelveBitGrayScalesToEightBits) {
    auto d = DecodeJ2k(Fixture("gray12.j2k"));
    ASSERT_FALSE(d->Aborted);
    EXPECT_EQ(d->Params.BitsPerSample, 12);
    EXPECT_EQ(d->Params.SamplesPerPixel, 1);
    EXPECT_EQ(d->Params.J2000_ColorSpace, ioJ2000_GRAYLEV); // named in the file-type text
    // s * 255 div 4095: 0, 2048, 4095, 1000.
    EXPECT_EQ(d->Pixels(),
              (std::vector<TRGB>{CreateRGB(0, 0, 0), CreateRGB(127, 127, 127), CreateRGB(255, 255, 255),
                                 CreateRGB(62, 62, 62)}));
}

TEST(J2k, YCbCrOfMiddleValuesIsMiddleGray) {
    auto d = DecodeJ2k(Fixture("ycc128.jp2"));
    ASSERT_FALSE(d->Aborted);
    EXPECT_EQ(d->Params.J2000_ColorSpace, ioJ2000_YCbCr);
    EXPECT_EQ(d->Params.SamplesPerPixel, 3);
    // Chroma of 128 is a zero offset, so red, green and blue all equal the luma.
    for (const TRGB& c : d->Pixels()) EXPECT_EQ(c, CreateRGB(128, 128, 128));
}

TEST(J2k, SubsampledChromaRepeatsOverTwoByTwoPixels) {
    auto d = DecodeJ2k(Fixture("ycc420.jp2"));
    ASSERT_FALSE(d->Aborted);
    ASSERT_EQ(d->Bitmap.GetWidth(), 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // Cb 128 + 8 i for chroma sample i = (y / 2) * 4 + x / 2; Y and Cr 128.
            const int i = (y / 2) * 4 + x / 2;
            // The offset from the neutral 128. Pixel (5, 3) has i = 6 and an offset of 48, which
            // gives blue 128 + 85 = 213 and green 128 - 17 = 111. From i = 9 on blue passes 255
            // and is clamped; green falls no lower than 87.
            const float cb = float(8 * i);
            const int blue = std::min(255, 128 + int(std::nearbyint(cb * 1.772f)));
            const int green = 128 - int(std::nearbyint(cb * 0.114f * 1.772f / 0.587f));
            EXPECT_EQ(d->Pixel(x, y), CreateRGB(128, uint8_t(green), uint8_t(blue))) << x << "," << y;
        }
}

TEST(J2k, OneBitGrayIsAOneBitImage) {
    auto d = DecodeJ2k(Fixture("bits1.j2k"));
    ASSERT_FALSE(d->Aborted);
    EXPECT_EQ(d->Params.BitsPerSample, 1);
    EXPECT_EQ(d->Params.SamplesPerPixel, 1);
    ASSERT_EQ(d->Bitmap.GetPixelFormat(), ie1g);
    EXPECT_EQ(d->Bitmap.GetScanLine(0)[0], 0xB1); // 1 0 1 1 0 0 0 1
    EXPECT_EQ(d->Bitmap.GetScanLine(1)[0], 0x4E); // 0 1 0 0 1 1 1 0
}

TEST(J2k, NoSignatureAbortsBeforeTheLibraryReadsAByte) {
    std::vector<uint8_t> bytes = Fixture("rgb.j2k");
    bytes[1] = 0x4E; // SOC broken
    TWatchedStream s(bytes.data(), int64_t(bytes.size()));
    TIEBitmap bitmap;
    TIOParamsVals params;
    bool aborted = false;
    TProgressRec progress;
    progress.AbortFlag = &aborted;
    J2KReadStream(s, bitmap, params, progress, false);
    EXPECT_TRUE(aborted);
    // Only the two signature tests looked: the library would have read its whole buffer.
    EXPECT_LE(s.Furthest, 12);
    EXPECT_EQ(bitmap.GetPixelFormat(), ienull);
}

TEST(J2k, StreamsTheLibraryCannotDecodeAbort) {
    std::vector<uint8_t> jp2 = Fixture("rgb.jp2");
    // Each input begins as a JP2 file or a code stream does, so the failure has to come from what
    // follows. The cuts need a fixture of at least 120 bytes.
    struct TCase {
        const char* Name;
        std::vector<uint8_t> Bytes;
    } cases[] = {
        {"signature box only", std::vector<uint8_t>(jp2.begin(), jp2.begin() + 12)},
        {"cut in the code stream", std::vector<uint8_t>(jp2.begin(), jp2.begin() + 120)},
        {"code stream markers only", {0xFF, 0x4F, 0xFF, 0x51}},
    };
    for (const TCase& c : cases) {
        auto d = DecodeJ2k(c.Bytes);
        EXPECT_TRUE(d->Aborted) << c.Name;
        EXPECT_EQ(d->Bitmap.GetPixelFormat(), ienull) << c.Name;
    }
}

// A tile part the library refuses: the reason carries the library's first error, trimmed.
TEST(J2k, LibraryErrorsNameTheirCause) {
    const std::vector<uint8_t> rgb = Fixture("rgb.j2k");
    const auto sot = size_t(std::search(rgb.begin(), rgb.end(), std::begin(kSot), std::end(kSot)) - rgb.begin());
    ASSERT_LT(sot + 10, rgb.size());
    struct TCase {
        const char* Name;
        size_t At; // from the SOT marker: Isot at 4 (16 bits), Psot at 6 (32 bits)
        std::vector<uint8_t> Value;
    } cases[] = {
        {"tile part longer than the stream", 6, {0x00, 0x00, 0xFF, 0xFF}},
        {"tile number beyond the one tile", 4, {0x00, 0x07}},
    };
    const std::string prefix = "JPEG 2000: OpenJPEG could not decode the code stream: ";
    for (const TCase& c : cases) {
        std::vector<uint8_t> bytes = rgb;
        std::copy(c.Value.begin(), c.Value.end(), bytes.begin() + std::ptrdiff_t(sot + c.At));
        TIEFailure why = ieFailNone;
        std::string text;
        auto d = RunReader(bytes, [&](TStream& s, TReaderRun& r, TProgressRec& p) {
            p.Failure = &why;
            p.FailureText = &text;
            J2KReadStream(s, r.Bitmap, r.Params, p, false);
        });
        EXPECT_TRUE(d->Aborted) << c.Name;
        EXPECT_EQ(why, ieFailCorrupt) << c.Name;
        ASSERT_GT(text.size(), prefix.size()) << c.Name << ": " << text;
        EXPECT_EQ(text.substr(0, prefix.size()), prefix) << c.Name;
        EXPECT_EQ(text.find('\n'), std::string::npos) << c.Name;
        EXPECT_FALSE(std::isspace(static_cast<unsigned char>(text.back()))) << c.Name;
    }
}

TEST(J2k, HugeClaimedSizesAreRefusedBeforeDecoding) {
    // SIZ follows SOC: Lsiz, Rsiz, then Xsiz, Ysiz, XOsiz, YOsiz, XTsiz, YTsiz.
    std::vector<uint8_t> bytes = Fixture("gray12.j2k");
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
    };
    put32(8, 60000);  // Xsiz
    put32(12, 60000); // Ysiz
    put32(24, 60000); // XTsiz
    put32(28, 60000); // YTsiz
    auto d = DecodeJ2k(bytes);
    EXPECT_TRUE(d->Aborted);
    EXPECT_EQ(d->Bitmap.GetPixelFormat(), ienull);

    // A small image in tiles of one pixel: more tiles than the stream has room for.
    bytes = Fixture("gray12.j2k");
    put32(8, 4000); // Xsiz
    put32(24, 1);   // XTsiz
    put32(28, 1);   // YTsiz
    d = DecodeJ2k(bytes);
    EXPECT_TRUE(d->Aborted);
    EXPECT_EQ(d->Bitmap.GetPixelFormat(), ienull);

    // A 4 x 3 image at the far corner of a grid of one-pixel tiles: more tiles than 64 bits count.
    bytes = Fixture("gray12.j2k");
    put32(8, 0xFFFFFFF0);  // Xsiz
    put32(12, 0xFFFFFFF0); // Ysiz
    put32(16, 0xFFFFFFEC); // XOsiz
    put32(20, 0xFFFFFFED); // YOsiz
    put32(24, 1);          // XTsiz
    put32(28, 1);          // YTsiz
    d = DecodeJ2k(bytes);
    EXPECT_TRUE(d->Aborted);
    EXPECT_EQ(d->Bitmap.GetPixelFormat(), ienull);

    // Beyond the cap: a picture too large to hold, told apart from a corrupt header.
    const int64_t saved = gIEMaxImageBytes;
    gIEMaxImageBytes = 16; // below the 4 x 3 RGB fixture's samples
    const auto rgb = Fixture("rgb.j2k");
    TIEFailure why = ieFailNone;
    d = RunReader(rgb, [&](TStream& s, TReaderRun& r, TProgressRec& p) {
        p.Failure = &why;
        J2KReadStream(s, r.Bitmap, r.Params, p, false);
    });
    gIEMaxImageBytes = saved;
    EXPECT_TRUE(d->Aborted);
    EXPECT_EQ(why, ieFailTooLarge);
}

TEST(J2k, ParametersOnlyAndAStreamThatStartsLater) {
    auto d = DecodeJ2k(Fixture("gray12.j2k"), true);
    EXPECT_FALSE(d->Aborted);
    EXPECT_EQ(d->Params.Width, 4);
    EXPECT_EQ(d->Params.BitsPerSample, 12);
    EXPECT_EQ(d->Bitmap.GetPixelFormat(), ienull);

    std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
    const auto j2k = Fixture("rgb.j2k");
    bytes.insert(bytes.end(), j2k.begin(), j2k.end());
    TMemoryStream s(bytes.data(), int64_t(bytes.size()));
    // The reader has to take the current position as the start of the image, not offset 0, and
    // skip nothing itself.
    s.SetPosition(5);
    TReaderRun run;
    bool aborted = false;
    TProgressRec progress;
    progress.AbortFlag = &aborted;
    J2KReadStream(s, run.Bitmap, run.Params, progress, false);
    ASSERT_FALSE(aborted);
    EXPECT_EQ(run.Pixels(), DecodeJ2k(j2k)->Pixels());
}

TEST(J2k, AbortFromProgressStopsTheRows) {
    bool aborted = false;
    int calls = 0;
    TIEBitmap bitmap;
    TIOParamsVals params;
    TProgressRec progress;
    progress.AbortFlag = &aborted;
    // The first call raises the flag that AbortFlag points to. A second call would clear it again
    // and raise the count, which the check below catches.
    progress.ProgressEvent = [&](void*, int) { aborted = ++calls == 1; };
    const auto bytes = Fixture("rgb.jp2");
    TMemoryStream s(bytes.data(), int64_t(bytes.size()));
    J2KReadStream(s, bitmap, params, progress, false);
    EXPECT_EQ(calls, 1);
    // Unlike a refused stream, an abort during the rows leaves the bitmap allocated at its full
    // height.
    EXPECT_EQ(bitmap.GetHeight(), 3);
}

TEST(J2k, LoadNamesTheFileTypeWithItsColourSpace) {
    TImageIO io;
    io.LoadFromFile(kData + "rgb.jp2");
    EXPECT_FALSE(io.GetAborting());
    EXPECT_EQ(io.GetParams().FileType, iefJP2);
    EXPECT_EQ(io.GetParams().GetFileTypeStr(), "JPEG2000 (JP2) RGB");
    // The same object loads again, so the type and colour space of the first file must be
    // replaced.
    io.LoadFromFile(kData + "rgb.j2k");
    EXPECT_EQ(io.GetParams().FileType, iefJ2K);
    EXPECT_EQ(io.GetParams().GetFileTypeStr(), "JPEG2000 Code Stream (J2K) RGB");
}

} // namespace
