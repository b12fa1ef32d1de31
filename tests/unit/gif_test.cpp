// The GIF reader over files built in the test: frame selection, comments, graphic control,
// colour tables, the 1-bit case, the mask, interlace order, the decoder hook and bad input.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "formats/gif/giffilter.h"
#include "formats/gif/giflzw.h"
#include "giftestutil.h"
#include "imageio/imageio.h"
#include "maskview.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// Holds everything a read takes in and gives back. Tests set params, bitmap or mask first, call
// Read, then look at the same members. Only the flags and the report list start afresh with each
// Read; record, image, mask and numi carry over, so a second Read in one test sees what the first
// one left.
class GifTest : public ::testing::Test {
protected:
    // A test may take the installed decoder away.
    void SetUp() override { fSaved = DefGIF_LZWDECOMPFUNC; }
    // The default decoder is a global, so a null left behind by one test would make the later ones
    // abort.
    void TearDown() override { DefGIF_LZWDECOMPFUNC = fSaved; }

    // Reads the bytes; the record and image are the fixture's, so a test can prepare them.
    void Read(const std::vector<uint8_t>& file, bool preview = false, bool noMask = false) {
        TBorrowedMemoryStream stream(file.data(), int64_t(file.size()));
        aborted = false;
        truncated = false;
        TProgressRec progress;
        progress.AbortFlag = &aborted;
        progress.Truncated = &truncated;
        // The percentage is logged before the abort test, so the last entry of reports is the one
        // that raised the flag. The flag is the same variable progress.AbortFlag points to, which
        // is how the reader learns of it.
        progress.ProgressEvent = [this](void*, int per) {
            reports.push_back(per);
            if (per == abortAt) aborted = true;
        };
        reports.clear();
        ReadGifStream(stream, bitmap, numi, params, progress, preview, mask, noMask);
        endPosition = stream.GetPosition();
    }

    // For ie24RGB images only; the ie1g case reads its bits through GetPixels_ie1g.
    TRGB Pixel(int x, int y) { return bitmap.GetPixels_ie24RGB(x, y); }

    TIEBitmap bitmap;
    TIOParamsVals params;
    std::unique_ptr<TIEMask> mask;
    // Not a possible frame count, so a later 1 or 10 must come from the reader.
    int numi = -1;
    bool aborted = false;
    bool truncated = false;
    // No report carries -1, so by default nothing aborts.
    int abortAt = -1;
    std::vector<int> reports;
    int64_t endPosition = 0;

private:
    TGIFLZWDecompFunc fSaved = nullptr;
};

// The 5 x 3 frame sits in a 7 x 6 screen, so a mix-up of frame size and screen size would show in
// the fields and in the bitmap.
TEST_F(GifTest, SingleFrameWithoutGraphicControl) {
    const auto table = GifRamp(4);
    TGifFrame f;
    f.Width = 5;
    f.Height = 3;
    f.Indices = GifPattern(5, 3, 4);
    const auto file = TGifBuilder(7, 6, table, 2, "GIF87a", 49).Image(f).Trailer();
    Read(file);
    ASSERT_FALSE(aborted);
    EXPECT_FALSE(truncated);
    EXPECT_EQ(numi, 1);
    EXPECT_EQ(params.GIF_ImageCount, 1);
    EXPECT_EQ(params.GIF_Version, "GIF87a");
    EXPECT_EQ(params.GIF_WinWidth, 7);
    EXPECT_EQ(params.GIF_WinHeight, 6);
    EXPECT_EQ(params.GIF_Ratio, 49);
    // The file stores an index, here 2; the record holds the colour found there in the global
    // table.
    EXPECT_EQ(params.GIF_Background, table[2]);
    EXPECT_EQ(params.GIF_DelayTime, 0);
    EXPECT_FALSE(params.GIF_FlagTranspColor);
    // With no graphic control the flag stays off and the transparent colour is that of index 0.
    EXPECT_EQ(params.GIF_TranspColor, table[0]);
    EXPECT_EQ(params.Width, 5);
    EXPECT_EQ(params.Height, 3);
    // Four table entries need 2 bits.
    EXPECT_EQ(params.BitsPerSample, 2);
    EXPECT_EQ(params.SamplesPerPixel, 1);
    EXPECT_EQ(params.DpiX, gSystemDPIX);
    EXPECT_EQ(params.DpiY, gSystemDPIY);
    ASSERT_EQ(params.ColorMapCount, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(params.ColorMap[i], table[size_t(i)]);
    ASSERT_EQ(bitmap.GetPixelFormat(), ie24RGB);
    ASSERT_EQ(bitmap.GetWidth(), 5);
    ASSERT_EQ(bitmap.GetHeight(), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(Pixel(x, y), table[f.Indices[size_t(y * 5 + x)]]) << x << "," << y;
    // A mask is made even when nothing is transparent, with 255 everywhere.
    ASSERT_TRUE(mask);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(mask->GetPixel(x, y), 255);
    // The steps of a full read of a small frame; a parameters-only read lacks the 70.
    EXPECT_EQ(reports, (std::vector<int>{0, 30, 70, 100}));
}

// Ten frames of their own position, size, delay and table; comments before, between and after.
std::vector<uint8_t> TenFrames(std::vector<TGifFrame>* frames = nullptr) {
    TGifBuilder b(40, 30, GifRamp(8), 1);
    b.Application().Comment({"first"});
    for (int i = 0; i < 10; ++i) {
        TGifFrame f;
        // Position, size, delay and table all depend on i, so a field taken from the wrong frame
        // is noticed. For i = 3: left 3, top 6, 6 x 2 pixels, delay 30 and its own 16 colours; for
        // i = 2: left 2, top 4, 5 x 4 pixels, delay 20 and the global 8.
        f.Left = i;
        f.Top = 2 * i;
        f.Width = 3 + i;
        f.Height = 2 + i % 3;
        if (i % 2) f.LocalTable = GifRamp(16, i);
        f.Indices = GifPattern(f.Width, f.Height, i % 2 ? 16 : 8, i);
        // Frame 2 is transparent at index 1; its control must not reach frame 3.
        b.GraphicControl(i == 2 || i == 3, 10 * i, i == 3 ? 5 : 1);
        // The control written just before belongs to this image, so the two calls must stay in
        // this order.
        b.Image(f);
        if (i == 4) b.Comment({"middle"});
        if (frames) frames->push_back(f);
    }
    b.Comment({"last"});
    return b.Trailer();
}

TEST_F(GifTest, FourthOfTenFramesWithAllComments) {
    std::vector<TGifFrame> frames;
    const auto file = TenFrames(&frames);
    // The index counts from 0, so 3 is the fourth frame.
    params.GIF_ImageIndex = 3;
    Read(file);
    ASSERT_FALSE(aborted);
    // Reading goes on past the selected frame: the count and the comment "last" both depend on
    // what follows it.
    EXPECT_EQ(numi, 10);
    EXPECT_EQ(params.GIF_ImageCount, 10);
    const TGifFrame& f = frames[3];
    EXPECT_EQ(params.GIF_XPos, 3);
    EXPECT_EQ(params.GIF_YPos, 6);
    EXPECT_EQ(params.Width, f.Width);
    EXPECT_EQ(params.Height, f.Height);
    EXPECT_EQ(params.GIF_DelayTime, 30);
    EXPECT_TRUE(params.GIF_FlagTranspColor);
    // Index 5 is from frame 3's own control and is looked up in its local table; frame 2's control
    // had index 1.
    EXPECT_EQ(params.GIF_TranspColor, f.LocalTable[5]);
    EXPECT_EQ(params.BitsPerSample, 4);
    ASSERT_EQ(params.ColorMapCount, 16);
    EXPECT_EQ(params.ColorMap[7], f.LocalTable[7]);
    ASSERT_EQ(params.GIF_Comments->GetCount(), 3);
    EXPECT_EQ(params.GIF_Comments->GetString(0), "first");
    EXPECT_EQ(params.GIF_Comments->GetString(1), "middle");
    EXPECT_EQ(params.GIF_Comments->GetString(2), "last");
    ASSERT_EQ(bitmap.GetWidth(), f.Width);
    for (int y = 0; y < f.Height; ++y)
        for (int x = 0; x < f.Width; ++x) {
            const uint8_t idx = f.Indices[size_t(y * f.Width + x)];
            EXPECT_EQ(Pixel(x, y), f.LocalTable[idx]);
            // The mask is 0 exactly where the pixel has the transparent index and 255 elsewhere.
            EXPECT_EQ(mask->GetPixel(x, y), idx == 5 ? 0 : 255);
        }
}

TEST_F(GifTest, FrameWithTheGlobalTableAndOneWithout) {
    std::vector<TGifFrame> frames;
    const auto file = TenFrames(&frames);
    params.GIF_ImageIndex = 2;
    Read(file);
    ASSERT_FALSE(aborted);
    const auto global = GifRamp(8);
    EXPECT_EQ(params.BitsPerSample, 3);
    ASSERT_EQ(params.ColorMapCount, 8);
    EXPECT_EQ(params.ColorMap[3], global[3]);
    EXPECT_EQ(params.GIF_Background, global[1]);
    // Frame 2 is 5 wide, so pixel (1, 1) is index number 1 * 5 + 1 = 6.
    EXPECT_EQ(Pixel(1, 1), global[frames[2].Indices[size_t(frames[2].Width + 1)]]);

    // Neither table: the indices show as grays.
    TGifFrame f;
    f.Width = 3;
    f.Height = 1;
    f.Indices = {0, 7, 200};
    // 8-bit codes are needed to carry an index as high as 200.
    f.MinCodeSize = 8;
    // The record still asks for frame 2 from the read above, and the next file has one frame only.
    params.GIF_ImageIndex = 0;
    Read(TGifBuilder(3, 1, {}).Image(f).Trailer());
    ASSERT_FALSE(aborted);
    EXPECT_EQ(params.BitsPerSample, 8);
    EXPECT_EQ(params.ColorMapCount, 256);
    EXPECT_EQ(Pixel(2, 0), CreateRGB(200, 200, 200));
}

// What belongs to the file (count, screen, comments) is set, while what belongs to a frame keeps
// the odd values planted here, because no frame with index 12 comes along to overwrite them.
TEST_F(GifTest, IndexBeyondTheLastFrameLeavesFrameFieldsAndImage) {
    params.GIF_ImageIndex = 12;
    params.GIF_XPos = 77;
    params.Width = 1234;
    params.GIF_DelayTime = 99;
    params.BitsPerSample = 6;
    bitmap.Allocate(2, 2, ie8g);
    Read(TenFrames());
    EXPECT_FALSE(aborted);
    EXPECT_EQ(params.GIF_ImageCount, 10);
    EXPECT_EQ(params.GIF_WinWidth, 40);
    EXPECT_EQ(params.GIF_XPos, 77);
    EXPECT_EQ(params.Width, 1234);
    EXPECT_EQ(params.GIF_DelayTime, 99);
    EXPECT_EQ(params.BitsPerSample, 6);
    EXPECT_EQ(params.ColorMapCount, 0);
    EXPECT_EQ(bitmap.GetPixelFormat(), ie8g);
    EXPECT_EQ(bitmap.GetWidth(), 2);
    // Not even an empty mask is made when no frame was selected.
    EXPECT_FALSE(mask);
    EXPECT_EQ(params.GIF_Comments->GetCount(), 3);
}

TEST_F(GifTest, TwoColourFramesByTableOrder) {
    const TRGB black = CreateRGB(0, 0, 0), white = CreateRGB(255, 255, 255);
    TGifFrame f;
    f.Width = 10; // a partial last byte
    f.Height = 2;
    f.Indices = {1, 0, 1, 1, 0, 0, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0};

    Read(TGifBuilder(10, 2, {black, white}).Image(f).Trailer());
    ASSERT_FALSE(aborted);
    // Black first and white second means the index can serve as the bit itself, so the frame
    // becomes a 1-bit image.
    ASSERT_EQ(bitmap.GetPixelFormat(), ie1g);
    EXPECT_EQ(params.BitsPerSample, 1);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(bitmap.GetPixels_ie1g(x, y), f.Indices[size_t(y * 10 + x)] == 1);
    // Ten pixels take two bytes. The second holds pixels 8 and 9 in its top two bits; the six
    // below, 0x3F, must be zero.
    EXPECT_EQ(bitmap.GetScanLine(0)[1] & 0x3F, 0) << "bits after the row's end";

    // With white first, bit 1 would mean black, so the frame is given as 24-bit colour instead.
    Read(TGifBuilder(10, 2, {white, black}).Image(f).Trailer());
    ASSERT_FALSE(aborted);
    ASSERT_EQ(bitmap.GetPixelFormat(), ie24RGB);
    for (int x = 0; x < 10; ++x) EXPECT_EQ(Pixel(x, 0), f.Indices[size_t(x)] ? black : white);

    // Black and gray is no black-and-white frame either.
    Read(TGifBuilder(10, 2, {black, CreateRGB(128, 128, 128)}).Image(f).Trailer());
    EXPECT_EQ(bitmap.GetPixelFormat(), ie24RGB);
}

TEST_F(GifTest, CommentSubBlocksAreLinesUpToTheirFirstNul) {
    TGifFrame f;
    f.Indices = GifPattern(4, 2, 4);
    // The length is spelled out because a string built from the bare literal would end at the NUL:
    // 3 + 1 + 4 = 8 bytes.
    const std::string withNul("cut\0here", 8);
    const auto file = TGifBuilder(4, 2, GifRamp(4))
                          .Comment({"one", "two", "three"})
                          .Comment({withNul, std::string("\0x", 2)})
                          .Image(f)
                          .Trailer();
    Read(file);
    ASSERT_FALSE(aborted);
    // Five sub-blocks give four lines: the last begins with a NUL, so nothing is left of it and no
    // empty line is added.
    ASSERT_EQ(params.GIF_Comments->GetCount(), 4);
    EXPECT_EQ(params.GIF_Comments->GetString(0), "one");
    EXPECT_EQ(params.GIF_Comments->GetString(1), "two");
    EXPECT_EQ(params.GIF_Comments->GetString(2), "three");
    EXPECT_EQ(params.GIF_Comments->GetString(3), "cut");
}

struct TCodeSizeCase {
    int MinCodeSize;
    bool Accepted;
};

// Runs the fixture once for each code size, with the outcome expected of it.
class GifCodeSize : public GifTest, public ::testing::WithParamInterface<TCodeSizeCase> {};

TEST_P(GifCodeSize, MinimumCodeSizeRange) {
    const TCodeSizeCase c = GetParam();
    TGifFrame f;
    f.Width = 6;
    f.Height = 3;
    f.Indices = GifPattern(6, 3, 2);
    f.MinCodeSize = c.MinCodeSize;
    // Data holds the finished bytes of a frame, code size first and then the sub-blocks, and goes
    // into the file in place of an encoding of Indices. It is filled by hand so that the codes
    // themselves are sound and only the code size of 1 can be the reason for refusal.
    if (c.MinCodeSize == 1) {
        // Codes of a 1-bit encoder: clear 2, end 3, widths from 2 bits.
        f.Data = {1};
        const auto blocks = GifSubBlocks(GifLzwEncode(f.Indices, 1));
        f.Data.insert(f.Data.end(), blocks.begin(), blocks.end());
    }
    Read(TGifBuilder(6, 3, GifRamp(2)).Image(f).Trailer());
    EXPECT_EQ(aborted, !c.Accepted);
    if (c.Accepted) {
        for (int i = 0; i < 18; ++i) EXPECT_EQ(Pixel(i % 6, i / 6), GifRamp(2)[f.Indices[size_t(i)]]);
    } else {
        // A refused frame leaves no image and is not counted.
        EXPECT_EQ(bitmap.GetPixelFormat(), ienull);
        EXPECT_EQ(params.GIF_ImageCount, 0);
    }
}

// The accepted range is 2 to 9; 1 and 10 are the values just outside it.
INSTANTIATE_TEST_SUITE_P(Gif, GifCodeSize,
                         ::testing::Values(TCodeSizeCase{1, false}, TCodeSizeCase{2, true}, TCodeSizeCase{8, true},
                                           TCodeSizeCase{9, true}, TCodeSizeCase{10, false}));

TEST_F(GifTest, CodesAfterAFullTableUseTheTableAsItStands) {
    // Enough varied data to fill the 4096 entries many times over.
    const int w = 300, h = 200;
    std::vector<uint8_t> indices(size_t(w) * h);
    // A fixed seed gives the same indices on every run, so a failure can be repeated.
    uint32_t s = 12345;
    for (auto& v : indices) {
        s = s * 1103515245 + 12345;
        // About one index in five is a varied value from 0 to 15 and the others are 3, which mixes
        // short strings with longer ones.
        v = uint8_t((s >> 16) % 5 == 0 ? (s >> 8) & 15 : 3);
    }
    // One encoder mode clears as soon as the table is full, the other goes on using the full
    // table. In the second case the decoder must add no entries and still read the codes
    // correctly.
    for (TGifFullTable mode : {TGifFullTable::kClear, TGifFullTable::kDeferClear}) {
        TGifFrame f;
        f.Width = w;
        f.Height = h;
        f.Data = {4};
        const auto blocks = GifSubBlocks(GifLzwEncode(indices, 4, mode));
        f.Data.insert(f.Data.end(), blocks.begin(), blocks.end());
        Read(TGifBuilder(w, h, GifRamp(16)).Image(f).Trailer());
        ASSERT_FALSE(aborted);
        // Counted instead of checked pixel by pixel, so one slip in the decoder gives one message
        // and not up to 60000.
        int wrong = 0;
        for (int i = 0; i < w * h; ++i) wrong += Pixel(i % w, i / w) != GifRamp(16)[indices[size_t(i)]];
        EXPECT_EQ(wrong, 0) << (mode == TGifFullTable::kClear ? "clear when full" : "deferred clear");
    }
}

// Read runs with preview and noMask both set: the record is filled as in a full read, but bitmap
// and mask must be left as they were.
TEST_F(GifTest, ParametersOnlySetsFrameFieldsWithoutPixelsOrMask) {
    std::vector<TGifFrame> frames;
    const auto file = TenFrames(&frames);
    params.GIF_ImageIndex = 3;
    // A 2 x 2 mask filled with 7 stands in for one the caller already had; size and value are
    // checked afterwards to prove it was not replaced.
    auto before = std::make_unique<TIEMask>();
    before->AllocateBits(2, 2, 8);
    before->Fill(7);
    mask = std::move(before);
    Read(file, true, true);
    ASSERT_FALSE(aborted);
    EXPECT_EQ(params.GIF_ImageCount, 10);
    EXPECT_EQ(params.GIF_XPos, 3);
    EXPECT_EQ(params.Width, frames[3].Width);
    EXPECT_EQ(params.GIF_DelayTime, 30);
    EXPECT_TRUE(params.GIF_FlagTranspColor);
    EXPECT_EQ(params.ColorMapCount, 16);
    EXPECT_EQ(params.GIF_Comments->GetCount(), 3);
    EXPECT_EQ(bitmap.GetPixelFormat(), ienull);
    EXPECT_EQ(mask->GetWidth(), 2);
    EXPECT_EQ(mask->GetPixel(1, 1), 7);
    // The 70 is absent because no pixels are produced.
    EXPECT_EQ(reports, (std::vector<int>{0, 30, 100}));
}

// The frame has a transparent index, so only the flag can be the reason that no mask appears; the
// pixels are still read.
TEST_F(GifTest, NoMaskFlagLeavesTheMask) {
    TGifFrame f;
    f.Indices = GifPattern(4, 2, 4);
    const auto file = TGifBuilder(4, 2, GifRamp(4)).GraphicControl(true, 0, 1).Image(f).Trailer();
    Read(file, false, true);
    ASSERT_FALSE(aborted);
    EXPECT_FALSE(mask);
    EXPECT_EQ(bitmap.GetWidth(), 4);
}

TEST_F(GifTest, InterlacedRowsGoToTheirPlaces) {
    // Interlaced rows are stored in four passes: from 0 by 8, from 4 by 8, from 2 by 4, from 1 by
    // 2. Height 5 is stored as rows 0, 4, 2, 1, 3; heights 1 and 2 leave some passes empty.
    for (int height : {1, 2, 5, 11, 17}) {
        TGifFrame f;
        f.Width = 3;
        f.Height = height;
        f.Interlaced = true;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < 3; ++x) f.Indices.push_back(uint8_t((y + x) % 32));
        Read(TGifBuilder(3, height, GifRamp(32)).Image(f).Trailer());
        ASSERT_FALSE(aborted);
        EXPECT_TRUE(params.GIF_Interlaced);
        // Column 1 of row y has index y + 1, different for each row up to height 17, so any
        // misplaced row is caught.
        for (int y = 0; y < height; ++y)
            EXPECT_EQ(Pixel(1, y), GifRamp(32)[size_t((y + 1) % 32)]) << height << ":" << y;
    }
}

// The frame reaches from column 5 to 24 on a screen 4 wide. It is neither clipped nor shifted:
// pixel (19, 8) is the last of its 180 indices.
TEST_F(GifTest, FrameLargerThanTheScreenIsReadAtItsOwnSize) {
    TGifFrame f;
    f.Left = 5;
    f.Width = 20;
    f.Height = 9;
    f.Indices = GifPattern(20, 9, 4);
    Read(TGifBuilder(4, 4, GifRamp(4)).Image(f).Trailer());
    ASSERT_FALSE(aborted);
    EXPECT_EQ(bitmap.GetWidth(), 20);
    EXPECT_EQ(bitmap.GetHeight(), 9);
    EXPECT_EQ(Pixel(19, 8), GifRamp(4)[f.Indices.back()]);
}

TEST_F(GifTest, RecordHookBeforeTheGlobalAndNoHookFails) {
    // Static, so the hook can count without capturing anything; it is set to 0 separately because
    // a static keeps its value if the test is repeated in one process.
    static int calls;
    calls = 0;
    params.GIF_LZWDecompFunc = [](TStream& s, int h, int w, bool i, uint8_t* out) {
        ++calls;
        return GIFLZWDecompress(s, h, w, i, out);
    };
    TGifFrame f;
    f.Indices = GifPattern(4, 2, 4);
    const auto file = TGifBuilder(4, 2, GifRamp(4)).Image(f).Trailer();
    Read(file);
    EXPECT_FALSE(aborted);
    // One call for one frame, which shows the record's hook was taken before the global one.
    EXPECT_EQ(calls, 1);

    params.GIF_LZWDecompFunc = nullptr;
    // Both places must be empty for the failure; with the global still set, the reader would have
    // a decoder to fall back on.
    DefGIF_LZWDECOMPFUNC = nullptr;
    Read(file);
    EXPECT_TRUE(aborted);
    EXPECT_EQ(params.GIF_ImageCount, 0);
}

TEST_F(GifTest, DecodingErrorAbortsAndCountsTheFramesBefore) {
    TGifFrame good, bad;
    good.Indices = GifPattern(4, 2, 4);
    bad.Indices = good.Indices;
    // Clear (4), then a code far above the table.
    TGifCodeWriter w;
    // With code size 2, clear is 4, end is 5 and the first free code is 6. After clear and 1, the
    // highest code that can follow is 6, so 7 breaks the stream.
    w.Put(4, 3);
    w.Put(1, 3);
    w.Put(7, 3);
    bad.Data = {2};
    const auto blocks = GifSubBlocks(w.Finish());
    bad.Data.insert(bad.Data.end(), blocks.begin(), blocks.end());
    params.GIF_ImageIndex = 1;
    Read(TGifBuilder(4, 2, GifRamp(4)).Image(good).Image(bad).Image(good).Trailer());
    EXPECT_TRUE(aborted);
    // Only the good frame before the error counts; the good one after it is not reached.
    EXPECT_EQ(params.GIF_ImageCount, 1);
    EXPECT_EQ(bitmap.GetPixelFormat(), ienull);
}

TEST_F(GifTest, DataEndingEarlyKeepThePartialFrame) {
    TGifFrame f;
    f.Width = 50;
    f.Height = 40;
    f.Indices = GifPattern(50, 40, 16);
    auto file = TGifBuilder(50, 40, GifRamp(16)).Image(f).Trailer();
    // Half the file is gone, so the codes stop in mid-frame with no end code and no trailer.
    file.resize(file.size() / 2);
    Read(file);
    EXPECT_FALSE(aborted);
    // Missing data is reported through its own flag and is not an abort: the frame counts and the
    // pixels decoded so far are kept.
    EXPECT_TRUE(truncated);
    EXPECT_EQ(params.GIF_ImageCount, 1);
    EXPECT_EQ(Pixel(0, 0), GifRamp(16)[f.Indices[0]]);
}

TEST_F(GifTest, BadHeadersAndAbortsFromTheProgressEvent) {
    // The wrong third letter stops the read right after the opening report of 0.
    Read({'G', 'I', 'X', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B});
    EXPECT_TRUE(aborted);
    EXPECT_TRUE(reports == std::vector<int>{0});

    // Nothing after the screen descriptor.
    Read({'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0});
    EXPECT_TRUE(aborted);
    EXPECT_EQ(params.GIF_ImageCount, 0);

    TGifFrame f;
    f.Indices = GifPattern(4, 2, 4);
    const auto file = TGifBuilder(4, 2, GifRamp(4)).Image(f).Trailer();
    // Both points come before the frame is finished, so it is not counted, and no further report
    // may follow the one that aborted.
    for (int at : {30, 70}) {
        abortAt = at;
        Read(file);
        EXPECT_TRUE(aborted);
        EXPECT_EQ(reports.back(), at);
        EXPECT_EQ(params.GIF_ImageCount, 0);
    }
}

TEST_F(GifTest, HostileSizesAndChainsEndSafely) {
    // A 65535 x 65535 frame in a few bytes: refused before anything is allocated for it.
    TGifFrame huge;
    // At one byte per index this frame would take 65535 * 65535 = 4294836225 bytes.
    huge.Width = 65535;
    huge.Height = 65535;
    // Code size 2, then one sub-block of two bytes. Read from the low bit in threes, 0x4C 0x01
    // gives 4, 1, 5: clear, a single pixel, end.
    huge.Data = {2, 2, 0x4C, 0x01, 0};
    Read(TGifBuilder(65535, 65535, GifRamp(4)).Image(huge).Trailer());
    EXPECT_TRUE(aborted);
    // The size is already in the record when the frame is refused.
    EXPECT_EQ(params.Width, 65535);

    // A comment whose sub-blocks run to the end of the file, and stray bytes between blocks.
    std::vector<uint8_t> chain = {0x21, 0xFE};
    for (int i = 0; i < 5000; ++i) chain.insert(chain.end(), {3, 'a', 'b', 'c'});
    TGifBuilder b(4, 2, GifRamp(4));
    // None of these three bytes opens an extension (0x21), an image (0x2C) or the trailer (0x3B),
    // so the reader must step over them to find the comment.
    b.Raw({0x00, 0x17, 0xFF}).Raw(chain);
    // Bytes is taken without a trailer, so the file ends inside the comment's chain.
    Read(b.Bytes());
    // No abort here, although there is no frame: the file had a block to read, unlike one that
    // stops after its screen descriptor.
    EXPECT_FALSE(aborted);
    EXPECT_TRUE(truncated);
    EXPECT_EQ(params.GIF_Comments->GetCount(), 5000);
    EXPECT_EQ(params.GIF_ImageCount, 0);
}

TEST_F(GifTest, LoadThroughTheComponentGivesTheAlpha) {
    TGifFrame f;
    // Index 2, made transparent below, sits at (2, 0) and (1, 1), the two places where alpha must
    // be 0.
    f.Indices = {0, 1, 2, 3, 3, 2, 1, 0};
    const auto file = TGifBuilder(4, 2, GifRamp(4)).GraphicControl(true, 5, 2).Image(f).Trailer();
    TBorrowedMemoryStream stream(file.data(), int64_t(file.size()));
    TImageIO io;
    io.LoadFromStreamGif(stream);
    ASSERT_FALSE(io.GetAborting());
    TIEBitmap& b = *io.GetIEBitmap();
    ASSERT_TRUE(b.GetHasAlphaChannel());
    EXPECT_EQ(b.GetAlpha(2, 0), 0);
    EXPECT_EQ(b.GetAlpha(1, 1), 0);
    EXPECT_EQ(b.GetAlpha(0, 0), 255);
    EXPECT_EQ(io.GetParams().GIF_DelayTime, 5);

    // With a preview the mask goes to it.
    TMaskRecordingView view;
    TImageIO shown(&view);
    TBorrowedMemoryStream again(file.data(), int64_t(file.size()));
    shown.LoadFromStreamGif(again);
    ASSERT_TRUE(view.Mask);
    EXPECT_EQ(view.Mask->GetPixel(2, 0), 0);
    EXPECT_EQ(view.Mask->GetPixel(3, 0), 255);
}

TEST_F(GifTest, ReadGifOpensTheNamedFile) {
    TGifFrame f;
    f.Indices = GifPattern(4, 2, 4);
    const auto file = TGifBuilder(4, 2, GifRamp(4)).Image(f).Trailer();
    const std::string path = ::testing::TempDir() + "readgif.gif";
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(out);
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
    TProgressRec progress;
    // Only the abort flag is connected; the reader has to manage without an event or a truncation
    // flag.
    progress.AbortFlag = &aborted;
    aborted = false;
    ReadGif(path, bitmap, numi, params, progress, mask, false);
    EXPECT_FALSE(aborted);
    EXPECT_EQ(numi, 1);
    EXPECT_EQ(bitmap.GetWidth(), 4);
    std::remove(path.c_str());
    // A file that can't be opened is an exception, not an abort.
    EXPECT_THROW(ReadGif(path, bitmap, numi, params, progress, mask, false), EFOpenError);
}

// ---- the decoder's own contract

TEST_F(GifTest, DecoderPutsTheStreamBackOnErrorAndLeavesItAfterTheData) {
    const std::vector<uint8_t> indices = GifPattern(6, 4, 4);
    std::vector<uint8_t> bytes = {7, 7, 2}; // two leading bytes, then the code size
    const auto blocks = GifSubBlocks(GifLzwEncode(indices, 2), 5);
    bytes.insert(bytes.end(), blocks.begin(), blocks.end());
    bytes.push_back(0x3B);
    TBorrowedMemoryStream s(bytes.data(), int64_t(bytes.size()));
    // Decoding starts at the code size byte, not at the start of the stream.
    s.SetPosition(2);
    // 0xEE is no index of the pattern, so bytes the decoder did not write can be told apart.
    std::vector<uint8_t> out(24, 0xEE);
    // Height comes before width: 4 rows of 6 make the 24 bytes of out.
    EXPECT_TRUE(GIFLZWDecompress(s, 4, 6, false, out.data()));
    EXPECT_EQ(out, indices);
    // The stream stands on the 0x3B: the closing empty sub-block has been read, and nothing after
    // it.
    EXPECT_EQ(s.GetPosition(), int64_t(bytes.size()) - 1);

    // Codes above the next free code, a first code size out of range, nothing at all.
    for (std::vector<uint8_t> bad :
         {std::vector<uint8_t>{2, 2, 0xCC, 0x01, 0}, std::vector<uint8_t>{10, 1, 0, 0}, std::vector<uint8_t>{}}) {
        // With two bytes in front, going back to where decoding began (2) differs from going back
        // to 0. In the first case the codes are 4, 1, 7, and 7 is above the next free code 6.
        bad.insert(bad.begin(), {9, 9});
        TBorrowedMemoryStream b(bad.data(), int64_t(bad.size()));
        b.SetPosition(2);
        EXPECT_FALSE(GIFLZWDecompress(b, 4, 6, false, out.data()));
        EXPECT_EQ(b.GetPosition(), 2);
    }

    // A terminator right away: no data, the stream moves on, the output stays.
    const std::vector<uint8_t> empty = {2, 0, 0x3B};
    TBorrowedMemoryStream e(empty.data(), 3);
    std::fill(out.begin(), out.end(), 0xEE);
    EXPECT_TRUE(GIFLZWDecompress(e, 4, 6, false, out.data()));
    // Past the code size and the terminator, on the 0x3B.
    EXPECT_EQ(e.GetPosition(), 2);
    EXPECT_EQ(out[0], 0xEE);
}

TEST_F(GifTest, DecoderRoundTripsEncodedFrames) {
    // A failed ASSERT leaves only this lambda, so the remaining sizes are still tried.
    auto check = [](const std::vector<uint8_t>& indices, int m, int w, int h) {
        for (bool interlaced : {false, true})
            for (TGifFullTable mode : {TGifFullTable::kClear, TGifFullTable::kDeferClear}) {
                std::vector<uint8_t> bytes = {uint8_t(m)};
                // The rows are encoded in their interlaced order but compared with the plain
                // indices, so the decoder has to put them back in place.
                const auto rows = interlaced ? GifInterlaceRows(indices, w, h) : indices;
                const auto blocks = GifSubBlocks(GifLzwEncode(rows, m, mode), 200);
                bytes.insert(bytes.end(), blocks.begin(), blocks.end());
                TBorrowedMemoryStream s(bytes.data(), int64_t(bytes.size()));
                std::vector<uint8_t> out(indices.size(), 0xEE);
                ASSERT_TRUE(GIFLZWDecompress(s, h, w, interlaced, out.data()));
                ASSERT_EQ(out, indices) << m << " " << w << "x" << h << (interlaced ? " interlaced" : "");
                // Nothing follows the sub-blocks here, so the stream must be at its very end.
                EXPECT_EQ(s.GetPosition(), int64_t(bytes.size()));
            }
    };
    // Sizes around the decoder's copy widths, every code size; noise, runs (long strings) and a
    // single colour (the longest strings).
    uint32_t seed = 7;
    for (int m = 2; m <= 9; ++m)
        for (int w : {1, 3, 17, 64, 301})
            for (int h : {1, 2, 9, 40})
                for (int kind = 0; kind < 3; ++kind) {
                    // Code size 9 would allow 512 values, but an index is one byte, hence the cap
                    // of 256.
                    const int colors = std::min(1 << m, 256);
                    std::vector<uint8_t> indices(size_t(w) * h);
                    uint8_t last = 0;
                    for (auto& v : indices) {
                        seed = seed * 1664525 + 1013904223;
                        const uint8_t any = uint8_t((seed >> 8) % colors);
                        // Kind 0 is noise. Kind 1 repeats the last value when the top four bits
                        // are below 13, that is 13 times in 16. Kind 2 is the highest colour
                        // throughout.
                        v = kind == 0 ? any : kind == 1 ? (last = (seed >> 28) < 13 ? last : any) : uint8_t(colors - 1);
                    }
                    check(indices, m, w, h);
                }
}

TEST_F(GifTest, DecoderEdgesOfTheCodeStream) {
    std::vector<uint8_t> out(4, 0xEE);
    // Decodes into 2 x 2 pixels filled with 0xEE beforehand, so out also shows how many pixels
    // were written.
    auto run = [&](std::vector<uint8_t> codes, int m = 2) {
        std::vector<uint8_t> bytes = {uint8_t(m)};
        const auto blocks = GifSubBlocks(codes);
        bytes.insert(bytes.end(), blocks.begin(), blocks.end());
        TBorrowedMemoryStream s(bytes.data(), int64_t(bytes.size()));
        std::fill(out.begin(), out.end(), 0xEE);
        return GIFLZWDecompress(s, 2, 2, false, out.data());
    };
    TGifCodeWriter w;
    // No leading clear code; a first code above the table counts as 0.
    w.Put(7, 3);
    // The codes are 7, 1, 5: the 7 becomes 0, the 1 stands for itself and 5 is the end. Two pixels
    // are written, and a frame left short like this still succeeds.
    w.Put(1, 3);
    w.Put(5, 3);
    EXPECT_TRUE(run(w.Finish()));
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 1, 0xEE, 0xEE}));
    // Clear, clear, then the end with more data after it: a broken stream.
    TGifCodeWriter w2;
    w2.Put(4, 3);
    w2.Put(4, 3);
    w2.Put(5, 3);
    // Sixteen more bits put whole bytes behind the end code, and these make the decoder fail.
    w2.Put(0, 16);
    EXPECT_FALSE(run(w2.Finish()));
    // The code that is being defined (KwKwK).
    TGifCodeWriter w3;
    w3.Put(4, 3);
    w3.Put(2, 3);
    // After clear and 2 the next free code is 6, and it is used before it is complete. It stands
    // for the previous string plus that string's first index, 2 2, which makes three pixels with
    // the 2 before it.
    w3.Put(6, 3);
    w3.Put(5, 3);
    EXPECT_TRUE(run(w3.Finish()));
    EXPECT_EQ(out, (std::vector<uint8_t>{2, 2, 2, 0xEE}));
}

} // namespace

// A large frame is one long call of the LZW decoder: it is heard from while it reads (the window
// repaints and hears Esc), and an abort then ends it at once.
TEST_F(GifTest, ALongFrameIsHeardFromWhileItDecodes) {
    TGifFrame f;
    f.Width = 400;
    f.Height = 300;
    std::vector<uint8_t> noise(size_t(f.Width) * f.Height);
    uint32_t s = 12345;
    // The top byte of each step is used. Noise hardly compresses, which keeps the file large.
    for (uint8_t& v : noise) v = uint8_t((s = s * 1103515245u + 12345u) >> 24);
    f.Indices = noise;
    const auto file = TGifBuilder(f.Width, f.Height, GifRamp(256)).Image(f).Trailer();
    // Guards the test itself: with little data to read, the decoder might finish before it had
    // reported often enough.
    ASSERT_GT(file.size(), size_t(100) << 10);
    Read(file);
    EXPECT_FALSE(aborted);
    // Reports of no rows yet came while the indices were decoded, before the first row was written.
    const auto zeros = std::count(reports.begin(), reports.end(), 0);
    // One 0 is the opening report of any read, so at least two must come from the decoding.
    EXPECT_GE(zeros, 3);
    // Now a report of 0 raises the flag, and at most two reports may be made in all.
    abortAt = 0;
    Read(file);
    EXPECT_TRUE(aborted);
    EXPECT_LT(reports.size(), size_t(3));
}
