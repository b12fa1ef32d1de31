/*
 * Checks turning and flipping of bitmaps, turning by orientation value, the SHA-1 hash and the
 * digest of a bitmap's pixels. The geometry tests write a value computed from each pixel's
 * coordinates, run the operation in place, then read the result back and compare it with the value
 * of the source pixel that belongs there. Pattern, Set and Get share one numeric form per pixel
 * format, so one loop serves the formats on memory, file and platform storage. The fixture points
 * the global DefTEMPPATH at a folder of its own and restores it afterwards. The last test covers a
 * 1-bit page far larger than the others.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "image/iebitmap.h"
#include "image/iememmap.h"
#include "tools/iedigest.h"
#include "image/ieproc.h"

using namespace corvane;
namespace fs = std::filesystem;

namespace {

// A distinct value per pixel in the format's own terms.
uint32_t Pattern(TIEPixelFormat f, int x, int y) {
    // The values hold only for small images: x + 16 * y stays unique and within a byte while x and
    // y are below 16, and the largest used here is 10 + 16 * 8 = 138. One bit cannot be unique per
    // pixel, so the 1-bit case mixes x and y instead: (0, 0) gives 0 < 2, a 1, and (1, 0) gives 7
    // % 5 = 2, a 0.
    switch (f) {
    case ie1g: return ((x * 7 + y * 3 + x * y) % 5) < 2;
    case ie8p:
    case ie8g: return uint32_t(x + 16 * y);
    case ie16g: return uint32_t(1000 * x + 7 * y + 1);
    default: return uint32_t(x | y << 8 | (x + y) << 16);
    }
}

// Returns the pixel in Pattern's terms: the palette index, not the colour, for ie8p, and a packed
// colour for 24-bit. It must stay the inverse of Set, or the comparisons mean nothing.
uint32_t Get(TIEBitmap& b, int x, int y) {
    switch (b.GetPixelFormat()) {
    case ie1g: return b.GetPixels_ie1g(x, y);
    case ie8p:
    case ie8g: return b.GetPixels_ie8(x, y);
    case ie16g: return b.GetPixels_ie16g(x, y);
    default: return TRGB2TColor(b.GetPixels_ie24RGB(x, y));
    }
}

void Set(TIEBitmap& b, int x, int y, uint32_t v) {
    switch (b.GetPixelFormat()) {
    case ie1g: b.SetPixels_ie1g(x, y, v != 0); break;
    case ie8p:
    case ie8g: b.SetPixels_ie8(x, y, uint8_t(v)); break;
    case ie16g: b.SetPixels_ie16g(x, y, uint16_t(v)); break;
    default: b.SetPixels_ie24RGB(x, y, TColor2TRGB(v)); break;
    }
}

enum class Store { Memory, File, Platform };

class TProcTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        fFolder = fs::temp_directory_path() / ("corvane-proc-" + std::to_string(getpid()));
        fSaved = DefTEMPPATH;
        DefTEMPPATH = fFolder.string();
    }
    void TearDown() override {
        DefTEMPPATH = fSaved;
        // Bitmaps are locals of the test bodies, so they are destroyed before this runs. A folder
        // that was never created is no error for remove_all.
        fs::remove_all(fFolder);
    }
    // w x h in format f on store s, filled with Pattern.
    static void Make(TIEBitmap& b, Store s, TIEPixelFormat f, int w, int h) {
        // Location and threshold are set ahead of Allocate, which has to choose the storage from
        // them.
        if (s == Store::Platform) b.SetLocation(ieTBitmap);
        if (s == Store::File) b.SetFileThreshold(1);
        b.Allocate(w, h, f);
        if (s == Store::File) {
            // Without this check a bitmap that stayed in memory would pass as a file case. A
            // failed ASSERT leaves only Make, not the calling test.
            ASSERT_EQ(b.GetLocation(), ieFile);
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) Set(b, x, y, Pattern(f, x, y));
    }
    // Cases of every format on every store (a platform raster has no 16-bit gray).
    static void ForEach(const std::function<void(Store, TIEPixelFormat)>& f) {
        // Three stores by five formats less one pair makes 14 cases. An ASSERT that fails inside
        // the callback ends that case alone; the trace names it and the loop goes on.
        for (Store s : {Store::Memory, Store::File, Store::Platform})
            for (TIEPixelFormat fmt : {ie1g, ie8p, ie8g, ie16g, ie24RGB}) {
                if (s == Store::Platform && fmt == ie16g) continue;
                SCOPED_TRACE(::testing::Message() << "store " << int(s) << " format " << int(fmt));
                f(s, fmt);
            }
    }

    fs::path fFolder;
    std::string fSaved;
};

// Unequal sides reveal a missed swap of width and height. Neither is a multiple of 8, so 1-bit
// rows end inside a byte both before and after a quarter turn.
constexpr int W = 11, H = 9;

} // namespace

TEST_F(TProcTest, FlipsEveryFormatAndStore) {
    ForEach([](Store s, TIEPixelFormat f) {
        TIEBitmap b;
        Make(b, s, f, W, H);
        _FlipEx(b, fdHorizontal);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) ASSERT_EQ(Get(b, x, y), Pattern(f, W - 1 - x, y)) << x << "," << y;
        // Flipping again must restore the original, so the check below sees the vertical flip
        // alone.
        _FlipEx(b, fdHorizontal);
        _FlipEx(b, fdVertical);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) ASSERT_EQ(Get(b, x, y), Pattern(f, x, H - 1 - y)) << x << "," << y;
    });
}

TEST_F(TProcTest, QuarterTurnsEveryFormatAndStore) {
    // Positive angles turn counter-clockwise: for 90, result pixel (0, 0) comes from (10, 0), the
    // top right corner. For 270 it comes from (0, 8), the bottom left.
    struct Turn {
        double angle;
        std::function<std::pair<int, int>(int, int)> source; // destination (x, y) -> source (x, y)
    } turns[] = {
        {90,
         [](int x, int y) {
             return std::pair{W - 1 - y, x};
         }},
        {-270,
         [](int x, int y) {
             return std::pair{W - 1 - y, x};
         }},
        {270,
         [](int x, int y) {
             return std::pair{y, H - 1 - x};
         }},
        {-90,
         [](int x, int y) {
             return std::pair{y, H - 1 - x};
         }},
        {180,
         [](int x, int y) {
             return std::pair{W - 1 - x, H - 1 - y};
         }},
        {360,
         [](int x, int y) {
             return std::pair{x, y};
         }},
    };
    ForEach([&](Store s, TIEPixelFormat f) {
        for (const Turn& t : turns) {
            SCOPED_TRACE(t.angle);
            TIEBitmap b;
            Make(b, s, f, W, H);
            // Turning moves indexes only, so a palette entry set beforehand has to survive it.
            if (f == ie8p) b.SetPalette(33, CreateRGB(1, 2, 3));
            _RotateEx(b, t.angle);
            const bool swap = t.angle == 90 || t.angle == -90 || t.angle == 270 || t.angle == -270;
            ASSERT_EQ(b.GetWidth(), swap ? H : W);
            ASSERT_EQ(b.GetHeight(), swap ? W : H);
            EXPECT_EQ(b.GetPixelFormat(), f);
            // A row length left over from the old width would show here.
            EXPECT_EQ(b.GetRowLen(), IERowLen(b.GetWidth(), IEBitsPerPixel(f)));
            for (int y = 0; y < b.GetHeight(); ++y)
                for (int x = 0; x < b.GetWidth(); ++x) {
                    auto [sx, sy] = t.source(x, y);
                    ASSERT_EQ(Get(b, x, y), Pattern(f, sx, sy)) << x << "," << y;
                }
            if (f == ie8p) {
                EXPECT_EQ(b.GetPalette(33), CreateRGB(1, 2, 3));
            }
        }
    });
}

TEST_F(TProcTest, RotationKeepsWrappedRasterAndAlpha) {
    // Declared before the bitmap that wraps it, so the raster outlives the wrapper.
    auto raster = IECreateHeapPlatformBitmap();
    raster->SetBitCount(24);
    raster->SetSize(W, H);
    TIEBitmap b;
    b.EncapsulateTBitmap(raster.get());
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            Set(b, x, y, Pattern(ie24RGB, x, y));
            b.SetAlpha(x, y, uint8_t(x + 20 * y));
        }
    _RotateEx(b, 90);
    EXPECT_TRUE(b.IsWrapped());
    // The turn has to resize the caller's own raster; replacing it with a new one would leave the
    // caller holding the old picture.
    EXPECT_EQ(b.GetPlatformBitmap(), raster.get());
    EXPECT_EQ(raster->GetWidth(), H);
    EXPECT_EQ(raster->GetHeight(), W);
    ASSERT_TRUE(b.GetHasAlphaChannel());
    EXPECT_EQ(b.GetAlphaChannel()->GetWidth(), H);
    for (int y = 0; y < W; ++y)
        for (int x = 0; x < H; ++x) {
            ASSERT_EQ(Get(b, x, y), Pattern(ie24RGB, W - 1 - y, x));
            ASSERT_EQ(b.GetAlpha(x, y), W - 1 - y + 20 * x);
        }
    _FlipEx(b, fdVertical);
    // Row 0 now holds what was row 10 of the turned image, whose first alpha came from source (11
    // - 1 - 10, 0) = (0, 0).
    EXPECT_EQ(b.GetAlpha(0, 0), 0 + 20 * 0);
}

TEST_F(TProcTest, FreeAngleFillsBlack) {
    TIEBitmap b;
    b.Allocate(20, 20, ie8g);
    b.Fill(255);
    _RotateEx(b, 45);
    // The bounding box of the turned square: 20 * sqrt(2) = 28.28, cut to 28.
    EXPECT_EQ(b.GetWidth(), 28);
    EXPECT_EQ(b.GetHeight(), 28);
    EXPECT_EQ(b.GetPixels_ie8(0, 0), 0);
    EXPECT_EQ(b.GetPixels_ie8(27, 27), 0);
    EXPECT_EQ(b.GetPixels_ie8(14, 14), 255);
    EXPECT_EQ(b.GetPixels_ie8(14, 1), 255); // the top corner of the turned square
    EXPECT_FALSE(b.GetFull());

    // Counter-clockwise: a mark at the right edge moves up.
    TIEBitmap c;
    c.Allocate(21, 21, ie24RGB);
    c.Fill(0);
    c.SetPixels_ie24RGB(19, 10, CreateRGB(255, 0, 0));
    _RotateEx(c, 30);
    // Stays -1 if no pixel keeps a full red of 255. The mark starts 9 pixels right of the centre
    // (10, 10); 30 degrees take it to about 7.8 right and 4.5 up.
    int markX = -1, markY = -1;
    for (int y = 0; y < c.GetHeight(); ++y)
        for (int x = 0; x < c.GetWidth(); ++x)
            if (c.GetPixels_ie24RGB(x, y).r == 255) markX = x, markY = y;
    ASSERT_GE(markX, 0);
    EXPECT_LT(markY, c.GetHeight() / 2);
    EXPECT_GT(markX, c.GetWidth() / 2);
}

TEST(Sha1, KnownVectors) {
    EXPECT_EQ(IESha1Hex("abc", 3), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(IESha1Hex("", 0), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    // These 56 bytes leave no room for SHA-1's end mark and 8-byte length in one 64-byte block, so
    // the padding runs into a second.
    const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(IESha1Hex(two.data(), two.size()), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    // Exactly 15625 blocks of 64 bytes, so the padding forms a block of its own.
    const std::string million(1000000, 'a');
    EXPECT_EQ(IESha1Hex(million.data(), million.size()), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    // Fed in uneven pieces.
    TIESha1 sha;
    // Eight calls of 7 bytes; none completes a block, so the digest depends on bytes carried from
    // call to call.
    for (size_t i = 0; i < two.size(); i += 7) sha.Update(two.data() + i, std::min<size_t>(7, two.size() - i));
    EXPECT_EQ(sha.FinalHex(), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
}

TEST(Digest, PixelsAsBlueGreenRedTopRowFirst) {
    TIEBitmap rgb;
    rgb.Allocate(2, 2, ie24RGB);
    rgb.SetPixels_ie24RGB(0, 0, CreateRGB(1, 2, 3));
    rgb.SetPixels_ie24RGB(1, 0, CreateRGB(4, 5, 6));
    rgb.SetPixels_ie24RGB(0, 1, CreateRGB(7, 8, 9));
    rgb.SetPixels_ie24RGB(1, 1, CreateRGB(10, 11, 12));
    // Rows follow one another with no padding bytes between them.
    const uint8_t bytes[] = {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10};
    EXPECT_EQ(IEBitmapDigest(rgb), IESha1Hex(bytes, sizeof bytes));
    rgb.SetAlpha(0, 0, 0); // alpha is left out
    EXPECT_EQ(IEBitmapDigest(rgb), IESha1Hex(bytes, sizeof bytes));

    // The same black-and-white-and-gray picture in every format gives one digest.
    TIEBitmap bw, p, g, g16;
    // Nine pixels take the 1-bit row into a second byte.
    bw.Allocate(9, 1, ie1g);
    p.Allocate(9, 1, ie8p);
    g.Allocate(9, 1, ie8g);
    g16.Allocate(9, 1, ie16g);
    p.SetPalette(0, CreateRGB(0, 0, 0));
    p.SetPalette(1, CreateRGB(255, 255, 255));
    uint8_t expect[27];
    for (int x = 0; x < 9; ++x) {
        const bool white = x % 3 == 0;
        bw.SetPixels_ie1g(x, 0, white);
        p.SetPixels_ie8(x, 0, white);
        g.SetPixels_ie8(x, 0, white ? 255 : 0);
        // Only the high byte may count: 0xFF12 gives 255 and 0x00FF gives 0, whereas scaling by
        // 255 / 65535 with rounding would give 254 and 1.
        g16.SetPixels_ie16g(x, 0, white ? 0xFF12 : 0x00FF);
        expect[3 * x] = expect[3 * x + 1] = expect[3 * x + 2] = white ? 255 : 0;
    }
    const std::string d = IESha1Hex(expect, sizeof expect);
    EXPECT_EQ(IEBitmapDigest(bw), d);
    EXPECT_EQ(IEBitmapDigest(p), d);
    EXPECT_EQ(IEBitmapDigest(g), d);
    EXPECT_EQ(IEBitmapDigest(g16), d);

    TIEBitmap empty;
    EXPECT_EQ(IEBitmapDigest(empty), IESha1Hex("", 0));
}

// Each orientation turns a stored 3 x 2 image the right way up: pixel (x, y) of the result is the
// stored pixel the orientation's rule places there.
TEST(Orientation, EveryValueTurnsTheImageTheRightWayUp) {
    // Constants known at compile time, which is why the lambdas below can use them without a
    // capture.
    const int w = 3, h = 2;
    // Where visual pixel (vx, vy) of a W x H result comes from in the stored w x h image.
    struct TCase {
        int Orientation;
        bool Swaps;
        std::function<std::pair<int, int>(int vx, int vy)> Source;
    };
    // Values 1 to 4 keep the size, 5 to 8 exchange the sides. For 6, result pixel (0, 0) is stored
    // pixel (0, 1), the bottom left: a clockwise quarter turn.
    const TCase cases[] = {
        {1, false,
         [](int x, int y) {
             return std::pair{x, y};
         }},
        {2, false,
         [](int x, int y) {
             return std::pair{w - 1 - x, y};
         }},
        {3, false,
         [](int x, int y) {
             return std::pair{w - 1 - x, h - 1 - y};
         }},
        {4, false,
         [](int x, int y) {
             return std::pair{x, h - 1 - y};
         }},
        {5, true,
         [](int x, int y) {
             return std::pair{y, x};
         }},
        {6, true,
         [](int x, int y) {
             return std::pair{y, h - 1 - x};
         }},
        {7, true,
         [](int x, int y) {
             return std::pair{w - 1 - y, h - 1 - x};
         }},
        {8, true,
         [](int x, int y) {
             return std::pair{w - 1 - y, x};
         }},
    };
    // Blue is fixed at 7, which x and y never reach, so exchanged channels would show too.
    auto colour = [](int x, int y) { return TRGB{uint8_t(x), uint8_t(y), 7}; };
    for (const TCase& c : cases) {
        TIEBitmap b;
        b.SetLocation(ieMemory);
        b.Allocate(w, h, ie24RGB);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) b.SetPixels_ie24RGB(x, y, colour(x, y));
        IEAdjustOrientation(b, c.Orientation);
        ASSERT_EQ(b.GetWidth(), c.Swaps ? h : w) << c.Orientation;
        for (int y = 0; y < b.GetHeight(); ++y)
            for (int x = 0; x < b.GetWidth(); ++x) {
                const auto [sx, sy] = c.Source(x, y);
                EXPECT_EQ(b.GetPixels_ie24RGB(x, y), colour(sx, sy))
                    << "orientation " << c.Orientation << " at " << x << "," << y;
            }
    }
}

// A bilevel page tall enough that its turn goes in several bands of columns.
TEST(BilevelTurn, SeveralBandsBothWays) {
    const int w = 1700, h = 40000;
    auto byteAt = [](int bx, int y) { return uint8_t(bx * 31 + y * 17 + (bx ^ y)); };
    // The leftmost pixel is the highest bit: x = 10 lies in byte 1, shifted right by 5.
    auto bit = [&](int x, int y) { return ((byteAt(x / 8, y) >> (7 - x % 8)) & 1) != 0; };
    for (double angle : {90.0, -90.0}) {
        TIEBitmap b;
        b.SetLocation(ieMemory);
        b.Allocate(w, h, ie1g);
        for (int y = 0; y < h; ++y) {
            uint8_t* row = b.GetScanLine(y);
            // A row takes 213 bytes, 1704 bits for 1700 pixels. The 4 spare bits get pattern data
            // too, so a turn that counted from the byte's end instead of the last pixel would
            // fail.
            for (int bx = 0; bx < (w + 7) / 8; ++bx) row[bx] = byteAt(bx, y);
        }
        _RotateEx(b, angle);
        ASSERT_EQ(b.GetWidth(), h);
        ASSERT_EQ(b.GetHeight(), w);
        // Steps of 7 and 97 check about 100,000 of the 68 million pixels per angle. Both are odd,
        // so the samples still fall on every bit position.
        for (int y = 0; y < b.GetHeight(); y += 7)
            for (int x = 0; x < b.GetWidth(); x += 97) {
                const int sx = angle > 0 ? w - 1 - y : y, sy = angle > 0 ? x : h - 1 - x;
                ASSERT_EQ(b.GetPixels_ie1g(x, y), bit(sx, sy)) << angle << " at " << x << "," << y;
            }
    }
}
