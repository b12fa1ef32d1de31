// The portable bitmap, graymap and pixmap reader over files written in the test.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "formats/pnm/iepxm.h"

using namespace corvane;

namespace {

// Checks the portable bitmap, graymap and pixmap reader on small files written out as strings.
// Read runs the reader over such a string and gathers the bitmap, the parameters, the two flags
// and the progress values in one TPxmResult. The tests then compare pixels and header fields, or
// look at how the read ended. A refused header sets Aborted and leaves the bitmap without a size,
// while a raster that is cut short sets Truncated and keeps the bitmap.
struct TPxmResult {
    TIOParamsVals Params;
    TIEBitmap Bitmap;
    bool Aborted = false;
    bool Truncated = false;
    std::vector<int> Progress;
};

// Runs the reader once. With preview set, only the header fields are wanted. An abortAt of 0 or
// more raises the abort flag as soon as progress reaches that percentage; the default of -1 never
// does.
std::unique_ptr<TPxmResult> Read(const std::string& bytes, bool preview = false, int abortAt = -1) {
    // The reader writes through pointers to the flags, and the callback holds one to the whole
    // result. On the heap the result keeps its address when it is returned.
    auto r = std::make_unique<TPxmResult>();
    TMemoryStream stream(bytes.data(), int64_t(bytes.size()));
    TProgressRec progress;
    progress.AbortFlag = &r->Aborted;
    progress.Truncated = &r->Truncated;
    TPxmResult* raw = r.get();
    progress.ProgressEvent = [raw, abortAt](void*, int per) {
        raw->Progress.push_back(per);
        if (abortAt >= 0 && per >= abortAt) raw->Aborted = true;
    };
    PXMReadStream(stream, r->Bitmap, r->Params, progress, preview);
    return r;
}

// Turns each number from 0 to 255 into one byte. The string keeps its length, so zeros may appear
// anywhere in the data.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

// Reads a 24-bit pixel, so it suits bitmaps in ie24RGB; the tests read 1-bit ones with
// GetPixels_ie1g.
TRGB Pixel(TIEBitmap& b, int x, int y) { return b.GetPixels_ie24RGB(x, y); }
TRGB Gray(uint8_t v) { return TRGB{v, v, v}; }

TEST(PxmReader, GraymapScaledByItsMaximum) {
    // The same three samples as text and as bytes must give the same picture. With a maximum of 15
    // the sample 8 becomes 8 * 255 / 15 = 136.
    for (const std::string& file : {std::string("P2\n3 1\n15\n15 8 0\n"), "P5\n3 1\n15\n" + Bytes({15, 8, 0})}) {
        const auto r = Read(file);
        ASSERT_FALSE(r->Aborted) << file;
        EXPECT_EQ(r->Params.BitsPerSample, 8);
        EXPECT_EQ(r->Params.SamplesPerPixel, 1);
        // A graymap is delivered as 24-bit RGB with equal channels, although its parameters report
        // one sample per pixel.
        ASSERT_EQ(r->Bitmap.GetPixelFormat(), ie24RGB);
        EXPECT_EQ(Pixel(r->Bitmap, 0, 0), Gray(255)) << file;
        EXPECT_EQ(Pixel(r->Bitmap, 1, 0), Gray(136)) << file;
        EXPECT_EQ(Pixel(r->Bitmap, 2, 0), Gray(0)) << file;
    }
}

// Samples above the maximum keep the low 8 bits of their scaled value, as a graymap's do.
TEST(PxmReader, BinaryPixmapIsScaledByItsMaximum) {
    const auto r = Read("P6\n2 1\n15\n" + Bytes({15, 8, 1, 200, 0, 7}));
    ASSERT_FALSE(r->Aborted);
    EXPECT_EQ(r->Params.BitsPerSample, 8);
    EXPECT_EQ(r->Params.SamplesPerPixel, 3);
    EXPECT_EQ(Pixel(r->Bitmap, 0, 0), CreateRGB(255, 136, 17));
    // 200 is above the maximum of 15: 200 * 255 / 15 = 3400, whose low 8 bits are 72. The sample 7
    // gives 119.
    EXPECT_EQ(Pixel(r->Bitmap, 1, 0), CreateRGB(uint8_t(200 * 255 / 15), 0, 119));
}

TEST(PxmReader, TextPixmapIsScaled) {
    // The whole header stands on one line, and runs of several blanks count as one separator. The
    // factor is 255 / 15 = 17, so 1, 2 and 3 become 17, 34 and 51.
    const auto r = Read("P3 2 1 15  15 0 8   1 2 3");
    ASSERT_FALSE(r->Aborted);
    EXPECT_EQ(Pixel(r->Bitmap, 0, 0), CreateRGB(255, 0, 136));
    EXPECT_EQ(Pixel(r->Bitmap, 1, 0), CreateRGB(17, 34, 51));
}

// Two-byte samples (maximum above 255) are read as such and brought to 8 bits.
TEST(PxmReader, TwoByteSamples) {
    const auto gray = Read("P5 2 1 65535\n" + Bytes({0xFF, 0xFF, 0x80, 0x00}));
    EXPECT_EQ(Pixel(gray->Bitmap, 0, 0), Gray(255));
    // 0x8000 is 32768, and 32768 * 255 / 65535 is a little over 127.5. The result is cut off, not
    // rounded, so 127 is expected and not 128.
    EXPECT_EQ(Pixel(gray->Bitmap, 1, 0), Gray(127));
    const auto colour = Read("P6 1 1 1023\n" + Bytes({0x03, 0xFF, 0x00, 0x00, 0x02, 0x00}));
    // The high byte comes first: 03 FF is 1023, the maximum, and 02 00 is 512, which scales to
    // 127.
    EXPECT_EQ(Pixel(colour->Bitmap, 0, 0), CreateRGB(255, 0, 127));
}

TEST(PxmReader, TextBitmapSkipsBlanks) {
    // In the file 1 means black, while a set pixel of the 1-bit bitmap is white, so the values
    // come out inverted.
    const auto r = Read("P1\n2 2\n0 1\n1 0\n");
    ASSERT_FALSE(r->Aborted);
    EXPECT_EQ(r->Params.BitsPerSample, 1);
    EXPECT_EQ(r->Params.SamplesPerPixel, 1);
    ASSERT_EQ(r->Bitmap.GetPixelFormat(), ie1g);
    EXPECT_TRUE(r->Bitmap.GetPixels_ie1g(0, 0));  // white
    EXPECT_FALSE(r->Bitmap.GetPixels_ie1g(1, 0)); // black
    EXPECT_FALSE(r->Bitmap.GetPixels_ie1g(0, 1));
    EXPECT_TRUE(r->Bitmap.GetPixels_ie1g(1, 1));
    // Digits without blanks are pixels too.
    const auto packed = Read("P1 2 2 0110");
    EXPECT_TRUE(packed->Bitmap.GetPixels_ie1g(0, 0));
    EXPECT_FALSE(packed->Bitmap.GetPixels_ie1g(1, 0));
    EXPECT_FALSE(packed->Bitmap.GetPixels_ie1g(0, 1));
    EXPECT_TRUE(packed->Bitmap.GetPixels_ie1g(1, 1));
}

TEST(PxmReader, BinaryBitmapSetBitIsBlack) {
    // Ten pixels take two bytes, the highest bit being the leftmost pixel. 0x80 sets pixel 0 and
    // 0x40 in the second byte sets pixel 9; the last six bits are padding.
    const auto r = Read("P4 10 1\n" + Bytes({0x80, 0x40}));
    ASSERT_FALSE(r->Aborted);
    EXPECT_FALSE(r->Bitmap.GetPixels_ie1g(0, 0));
    EXPECT_TRUE(r->Bitmap.GetPixels_ie1g(1, 0));
    EXPECT_FALSE(r->Bitmap.GetPixels_ie1g(9, 0));
    EXPECT_TRUE(r->Bitmap.GetPixels_ie1g(8, 0));
}

TEST(PxmReader, HeaderCommentsBecomeLines) {
    // Comments are collected from every place in the header. The blank after the # and those at
    // the end of the line are cut off, and a comment with no blank after the # counts too.
    const auto r = Read("P2\n# made by hand\n#second line  \n2 1\n# max next\n255\n1 2\n");
    ASSERT_FALSE(r->Aborted);
    ASSERT_EQ(r->Params.PXM_Comments->GetCount(), 3);
    EXPECT_EQ(r->Params.PXM_Comments->GetString(0), "made by hand");
    EXPECT_EQ(r->Params.PXM_Comments->GetString(1), "second line");
    EXPECT_EQ(r->Params.PXM_Comments->GetString(2), "max next");
    EXPECT_EQ(Pixel(r->Bitmap, 1, 0), Gray(2));

    // A comment right after a token, and a new read empties the list first.
    const auto glued = Read("P2 2#glued\n1 255 3 4");
    ASSERT_EQ(glued->Params.PXM_Comments->GetCount(), 1);
    EXPECT_EQ(glued->Params.PXM_Comments->GetString(0), "glued");
    EXPECT_EQ(Pixel(glued->Bitmap, 0, 0), Gray(3));
}

// The binary data begin right after the one character that ended the maximum value, even when
// the first bytes look like blanks or a comment.
TEST(PxmReader, BinaryDataStartAfterTheLastHeaderCharacter) {
    const auto r = Read("P5 3 1 255\n" + Bytes({'\n', '#', ' '}));
    ASSERT_FALSE(r->Aborted);
    EXPECT_EQ(Pixel(r->Bitmap, 0, 0), Gray('\n'));
    EXPECT_EQ(Pixel(r->Bitmap, 1, 0), Gray('#'));
    EXPECT_EQ(Pixel(r->Bitmap, 2, 0), Gray(' '));
    EXPECT_EQ(r->Params.PXM_Comments->GetCount(), 0);
}

TEST(PxmReader, FieldsAndParametersOnly) {
    // The header holds no resolution, so the reader takes the system's value, which is set here to
    // make the result predictable.
    gSystemDPIX = 96;
    const auto r = Read("P6 640 480 255\n", true);
    EXPECT_FALSE(r->Aborted);
    EXPECT_EQ(r->Params.Width, 640);
    EXPECT_EQ(r->Params.Height, 480);
    EXPECT_EQ(r->Params.DpiX, 96);
    EXPECT_EQ(r->Params.SamplesPerPixel, 3);
    // No raster follows the header, yet the read is not aborted and the bitmap gets no size: a
    // preview stops after the parameters.
    EXPECT_EQ(r->Bitmap.GetWidth(), 0);
}

TEST(PxmReader, BadHeadersAbort) {
    // The last case announces 100000 * 100000 * 3 = 30,000,000,000 bytes with a handful present,
    // and must be refused before a bitmap of that size is made.
    const char* cases[] = {
        "P2 0 1 255 0",               // width below 1
        "P2 2 x 255 0 0",             // height no number
        "P7 1 1 255 0",               // unknown magic
        "P5 1 1 0 x",                 // nothing to scale by
        "P6 2",                       // header cut
        "",                           // empty
        "P6 100000 100000 255\n abc", // a raster far beyond the file
    };
    for (const char* file : cases) {
        const auto r = Read(file);
        EXPECT_TRUE(r->Aborted) << file;
        EXPECT_EQ(r->Bitmap.GetWidth(), 0) << file;
    }
}

// Every kind of graymap and pixmap scales its samples to 0..255 by the maximum value, Trunc(v x 255 /
// maximum); above 255 the binary samples are two bytes and the record says 16 bits.
TEST(PxmReader, EveryKindScaledByEveryMaximum) {
    for (const int maxval : {1, 15, 255, 65535})
        for (const char kind : {'2', '3', '5', '6'}) {
            const bool colour = kind == '3' || kind == '6';
            // With a maximum of 15 half is 7, which scales to 119; with 1 it is 0, so the second
            // pixel's middle channel is black.
            const int samples = colour ? 3 : 1;
            // Two pixels: the maximum and half of it, the second one's channels 0, half, maximum.
            const int half = maxval / 2;
            const std::vector<int> values =
                colour ? std::vector<int>{maxval, maxval, maxval, 0, half, maxval} : std::vector<int>{maxval, half};
            std::string file = "P" + std::string(1, kind) + "\n2 1\n" + std::to_string(maxval) + "\n";
            for (int v : values) {
                // Kinds 2 and 3 are the text forms. The binary forms write one byte per sample, or
                // two with the high byte first once the maximum passes 255.
                if (kind <= '3')
                    file += std::to_string(v) + " ";
                else if (maxval > 255)
                    file += Bytes({v >> 8, v & 0xFF});
                else
                    file += Bytes({v});
            }
            // The trace shows the magic and the maximum only, because the file itself may hold
            // unprintable bytes.
            SCOPED_TRACE(file.substr(0, 2) + " maximum " + std::to_string(maxval));
            const auto r = Read(file);
            ASSERT_FALSE(r->Aborted);
            EXPECT_EQ(r->Params.BitsPerSample, maxval > 255 ? 16 : 8);
            EXPECT_EQ(r->Params.SamplesPerPixel, samples);
            const auto scaled = [&](int v) { return uint8_t(int64_t(v) * 255 / maxval); };
            if (colour) {
                EXPECT_EQ(Pixel(r->Bitmap, 0, 0), CreateRGB(255, 255, 255));
                EXPECT_EQ(Pixel(r->Bitmap, 1, 0), CreateRGB(0, scaled(half), 255));
            } else {
                EXPECT_EQ(Pixel(r->Bitmap, 0, 0), Gray(255));
                EXPECT_EQ(Pixel(r->Bitmap, 1, 0), Gray(scaled(half)));
            }
        }
}

// A minus sign separates tokens, but a width or height written as a negative number is one below 1:
// the read ends, and says why.
TEST(PxmReader, NegativeSizeEndsTheRead) {
    const std::pair<const char*, const char*> cases[] = {
        {"P5 -8 8 255\n", "PNM: the width \"-8\" is not a number of 1 or more"},
        {"P2 8 -1 255 0", "PNM: the height \"-1\" is not a number of 1 or more"},
        {"P6 0 1 255\n", "PNM: the width \"0\" is not a number of 1 or more"},
        {"P6 x 1 255\n", "PNM: the width \"x\" is not a number of 1 or more"},
        {"P6", "PNM: the width is missing"},
    };
    for (const auto& [file, reason] : cases) {
        std::string bytes = file;
        // 64 more bytes follow each header, enough for an 8 by 8 graymap, so the refusal of "-8"
        // cannot be put down to missing data. After the bare "P6" they must not be taken for a
        // width either.
        bytes += std::string(64, '\x40');
        auto r = std::make_unique<TPxmResult>();
        TMemoryStream stream(bytes.data(), int64_t(bytes.size()));
        TIEFailure failure = ieFailNone;
        std::string text;
        TProgressRec progress;
        progress.AbortFlag = &r->Aborted;
        progress.Failure = &failure;
        progress.FailureText = &text;
        PXMReadStream(stream, r->Bitmap, r->Params, progress, false);
        EXPECT_TRUE(r->Aborted) << file;
        EXPECT_EQ(failure, ieFailCorrupt) << file;
        EXPECT_EQ(text, reason) << file;
        EXPECT_EQ(r->Bitmap.GetWidth(), 0) << file;
    }
    // A minus elsewhere still only separates.
    EXPECT_FALSE(Read("P2 1-1-255 7")->Aborted);
}

TEST(PxmReader, ShortRasterIsMarkedNotAborted) {
    // Both files need 2 * 2 * 3 = 12 samples; the binary one has 5 and the text one 3.
    for (const std::string& file : {"P6 2 2 255\n" + Bytes({1, 2, 3, 4, 5}), std::string("P3 2 2 255 1 2 3")}) {
        const auto r = Read(file);
        EXPECT_FALSE(r->Aborted) << file;
        EXPECT_TRUE(r->Truncated) << file;
        EXPECT_EQ(r->Bitmap.GetWidth(), 2) << file;
    }
}

TEST(PxmReader, ProgressAfterEveryRowAndAbortBetweenRows) {
    // One pixel per row and four rows, so each row adds 25 percent. The text and the binary reader
    // must both report it.
    std::string text = "P2 1 4 255 ";
    for (int i = 0; i < 4; ++i) text += "9 ";
    const std::string binary = "P5 1 4 255\n" + Bytes({9, 9, 9, 9});
    for (const std::string& file : {text, binary}) {
        const auto r = Read(file);
        EXPECT_EQ(r->Progress, (std::vector<int>{25, 50, 75, 100})) << file;
        const auto stopped = Read(file, false, 50);
        // The flag is raised during the report for row 1, and no further report may follow.
        EXPECT_EQ(stopped->Progress, (std::vector<int>{25, 50})) << file;
        EXPECT_EQ(Pixel(stopped->Bitmap, 0, 1), Gray(9)) << file;
        // Row 1 was stored before its progress was reported, while row 2 was never read and stays
        // black.
        EXPECT_EQ(Pixel(stopped->Bitmap, 0, 2), Gray(0)) << file;
    }
}

// The content test looks beyond the magic: a leading comment is skipped, but a width of 0 or an
// unknown magic is refused.
TEST(PxmReader, ContentTest) {
    TMemoryStream good("# c\nP5 3 2 255", 13);
    EXPECT_TRUE(TryPXM(good));
    // The position must be back at the start, so that whatever reads the stream next sees the file
    // from its first byte.
    EXPECT_EQ(good.GetPosition(), 0);
    TMemoryStream zero("P5 0 2 255", 10);
    EXPECT_FALSE(TryPXM(zero));
    TMemoryStream other("P8 3 2 255", 10);
    EXPECT_FALSE(TryPXM(other));
}

} // namespace
