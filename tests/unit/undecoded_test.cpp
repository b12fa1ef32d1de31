// A picture is decoded, or the load says it is not: every layout a reader outside TIFF leaves
// undecoded ends with the abort flag and a reason that names it, the header's fields kept; and no
// reader returns a blank picture without the abort flag for a layout made up header by header.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bmptestutil.h"
#include "imageio/imageio.h"
#include "platform/streams.h"

using namespace corvane;
using corvane::test::BuildBmp;
using corvane::test::TBmpRecipe;

namespace {

using TBytes = std::vector<uint8_t>;

constexpr TRGB kOrange{50, 100, 200}; // blue, green, red: no entry of any table is black

void Put(TBytes& v, uint64_t x, int bytes) {
    for (int i = 0; i < bytes; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

// ---- crafted files: small, every pixel byte non-zero, every colour of a table non-black

TBytes BmpFile(int bits, uint32_t compression, int width = 8, int height = 2, uint32_t headerSize = 40) {
    TBmpRecipe r;
    r.HeaderSize = headerSize;
    r.Width = width;
    r.Height = height;
    r.BitCount = uint16_t(bits);
    r.Compression = compression;
    if (bits >= 1 && bits <= 8) r.Palette.assign(size_t(1) << bits, kOrange);
    if (compression == 3) r.Masks = {0xF800, 0x07E0, 0x001F};
    const int rowLen = bits > 0 ? ((width * bits + 31) / 32) * 4 : 4;
    // Run-length data read as runs of 17 pixels of index 0x11.
    r.Pixels.assign(size_t(rowLen) * height, 0x11);
    return BuildBmp(r);
}

TBytes PcxFile(int bits, int planes, int width = 8, int height = 2) {
    TBytes v = {10, 5, 1, uint8_t(bits)};
    Put(v, 0, 2);
    Put(v, 0, 2);
    Put(v, uint64_t(width - 1), 2);
    Put(v, uint64_t(height - 1), 2);
    Put(v, 72, 2);
    Put(v, 72, 2);
    for (int i = 0; i < 16; ++i) v.insert(v.end(), {kOrange.r, kOrange.g, kOrange.b});
    v.push_back(0);
    v.push_back(uint8_t(planes));
    const int bpl = ((width * bits + 7) / 8 + 1) & ~1;
    Put(v, uint64_t(bpl), 2);
    v.resize(128, 0);
    // 0x55 is below the run flag: one byte of the line each.
    v.insert(v.end(), size_t(bpl) * planes * height, 0x55);
    v.push_back(0x0C);
    for (int i = 0; i < 256; ++i) v.insert(v.end(), {kOrange.r, kOrange.g, kOrange.b});
    return v;
}

TBytes IconFile(bool cursor, int bits, int width = 8, int height = 2) {
    TBytes v;
    Put(v, 0, 2);
    Put(v, cursor ? 2 : 1, 2);
    Put(v, 1, 2);
    const int colourRow = ((width * bits + 31) / 32) * 4, andRow = ((width + 31) / 32) * 4;
    const int table = bits <= 8 ? (1 << bits) * 4 : 0;
    const uint64_t size = 40 + uint64_t(table) + uint64_t(colourRow + andRow) * height;
    v.insert(v.end(), {uint8_t(width), uint8_t(height), 0, 0});
    Put(v, 1, 2);
    Put(v, cursor ? 0 : uint64_t(bits), 2);
    Put(v, size, 4);
    Put(v, 22, 4);
    Put(v, 40, 4);
    Put(v, uint64_t(width), 4);
    Put(v, uint64_t(height * 2), 4);
    Put(v, 1, 2);
    Put(v, uint64_t(bits), 2);
    v.resize(v.size() + 24, 0);
    for (int i = 0; i < table / 4; ++i) v.insert(v.end(), {kOrange.b, kOrange.g, kOrange.r, 0});
    v.insert(v.end(), size_t(colourRow) * height, 0x55);
    v.insert(v.end(), size_t(andRow) * height, 0x00); // opaque
    return v;
}

struct TLoad {
    bool Aborted = false;
    TIEFailure Failure = ieFailNone;
    std::string Reason;
    int Width = 0, Height = 0, Bits = 0;
    bool Picture = false; // an image was made
    bool Blank = true;    // every byte of its pixels is 0
};

TLoad Load(int fileType, const TBytes& file) {
    TImageIO io;
    TBorrowedMemoryStream s(file.data(), int64_t(file.size()));
    io.LoadFromStreamFormat(s, fileType);
    TLoad r;
    r.Aborted = io.GetAborting();
    r.Failure = io.GetFailure();
    r.Reason = io.GetFailureText();
    r.Width = io.GetParams().Width;
    r.Height = io.GetParams().Height;
    r.Bits = io.GetParams().BitsPerSample;
    TIEBitmap& b = *io.GetIEBitmap();
    r.Picture = b.GetWidth() > 0 && b.GetHeight() > 0 && b.GetPixelFormat() != ienull;
    if (r.Picture) {
        const int64_t used = (int64_t(b.GetWidth()) * b.GetBitCount() + 7) / 8;
        for (int y = 0; y < b.GetHeight() && r.Blank; ++y) {
            const uint8_t* row = b.GetScanLine(y);
            for (int64_t i = 0; i < used && r.Blank; ++i) r.Blank = row[i] == 0;
        }
    }
    return r;
}

// ---- every layout that stays undecoded, with its reason

struct TUndecoded {
    int FileType;
    TBytes File;
    const char* Reason;
};

std::vector<TUndecoded> UndecodedLayouts() {
    return {
        {iefBMP, BmpFile(4, 1), "BMP: 4 bits per pixel with BI_RLE8 compression are not decoded"},
        {iefBMP, BmpFile(8, 2), "BMP: 8 bits per pixel with BI_RLE4 compression are not decoded"},
        {iefBMP, BmpFile(1, 1), "BMP: 1 bit per pixel with BI_RLE8 compression is not decoded"},
        {iefBMP, BmpFile(1, 3), "BMP: 1 bit per pixel with BI_BITFIELDS compression is not decoded"},
        {iefBMP, BmpFile(8, 3), "BMP: 8 bits per pixel with BI_BITFIELDS compression are not decoded"},
        {iefBMP, BmpFile(24, 1), "BMP: 24 bits per pixel with BI_RLE8 compression are not decoded"},
        {iefBMP, BmpFile(24, 4), "BMP: 24 bits per pixel with BI_JPEG compression are not decoded"},
        {iefBMP, BmpFile(32, 5), "BMP: 32 bits per pixel with BI_PNG compression are not decoded"},
        {iefBMP, BmpFile(32, 11), "BMP: 32 bits per pixel with BI_CMYK compression are not decoded"},
        {iefBMP, BmpFile(16, 9), "BMP: 16 bits per pixel with compression 9 are not decoded"},
        {iefBMP, BmpFile(24, 4, 8, 2, 64), "BMP: 24 bits per pixel with OS/2 RLE24 compression are not decoded"},
        {iefBMP, BmpFile(1, 3, 8, 2, 64), "BMP: 1 bit per pixel with OS/2 Huffman 1D compression is not decoded"},
        {iefBMP, BmpFile(2, 0), "BMP: 2 bits per pixel are not decoded"},
        {iefBMP, BmpFile(64, 0), "BMP: 64 bits per pixel are not decoded"},
        {iefPCX, PcxFile(3, 1), "PCX: 1 plane of 3 bits is not decoded"},
        {iefPCX, PcxFile(5, 1), "PCX: 1 plane of 5 bits is not decoded"},
        {iefPCX, PcxFile(7, 1), "PCX: 1 plane of 7 bits is not decoded"},
        {iefPCX, PcxFile(8, 2), "PCX: 2 planes of 8 bits are not decoded"},
        {iefPCX, PcxFile(2, 3), "PCX: 3 planes of 2 bits are not decoded"},
        {iefPCX, PcxFile(4, 3), "PCX: 3 planes of 4 bits are not decoded"},
        {iefPCX, PcxFile(4, 4), "PCX: 4 planes of 4 bits are not decoded"},
        {iefPCX, PcxFile(8, 5), "PCX: 5 planes of 8 bits are not decoded"},
        {iefICO, IconFile(false, 2), "ICO: 2 bits per pixel are not decoded"},
        {iefICO, IconFile(false, 16), "ICO: 16 bits per pixel are not decoded"},
        {iefCUR, IconFile(true, 16), "CUR: 16 bits per pixel are not decoded"},
        {iefCUR, IconFile(true, 24), "CUR: 24 bits per pixel are not decoded"},
    };
}

TEST(Undecoded, EveryUndecodedLayoutAbortsWithItsReason) {
    for (const TUndecoded& c : UndecodedLayouts()) {
        SCOPED_TRACE(c.Reason);
        const TLoad r = Load(c.FileType, c.File);
        EXPECT_TRUE(r.Aborted);
        EXPECT_EQ(r.Failure, ieFailUnsupported);
        EXPECT_EQ(r.Reason, std::string(c.Reason) + ".");
        // The header's fields stay; no picture is made.
        EXPECT_EQ(r.Width, 8);
        EXPECT_EQ(r.Height, 2);
        EXPECT_GT(r.Bits, 0);
        EXPECT_FALSE(r.Picture);
    }
}

// Every combination of the header fields that choose a layout: decoded (a picture that is not
// blank, since every pixel byte and colour is not zero) or refused. A blank picture without the
// abort flag is a layout reported as read that was not.
TEST(Undecoded, NoReaderReportsABlankPictureAsRead) {
    struct TSweep {
        std::string Name;
        int FileType;
        TBytes File;
    };
    std::vector<TSweep> files;
    for (int bits : {0, 1, 2, 4, 8, 16, 24, 32, 64})
        for (uint32_t c : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 11u, 12u, 13u})
            files.push_back(
                {"BMP " + std::to_string(bits) + " bits, compression " + std::to_string(c), iefBMP, BmpFile(bits, c)});
    for (int bits = 1; bits <= 8; ++bits)
        for (int planes = 1; planes <= 5; ++planes)
            files.push_back({"PCX " + std::to_string(planes) + " x " + std::to_string(bits) + " bits", iefPCX,
                             PcxFile(bits, planes)});
    for (bool cursor : {false, true})
        for (int bits : {1, 2, 4, 8, 16, 24, 32})
            files.push_back({std::string(cursor ? "CUR " : "ICO ") + std::to_string(bits) + " bits",
                             cursor ? iefCUR : iefICO, IconFile(cursor, bits)});
    int decoded = 0;
    for (const TSweep& f : files) {
        SCOPED_TRACE(f.Name);
        const TLoad r = Load(f.FileType, f.File);
        if (r.Aborted) {
            if (r.Failure == ieFailUnsupported) {
                EXPECT_NE(r.Reason.find("not decoded"), std::string::npos);
            }
            EXPECT_FALSE(r.Reason.empty());
            continue;
        }
        ++decoded;
        ASSERT_TRUE(r.Picture);
        EXPECT_FALSE(r.Blank);
    }
    EXPECT_GT(decoded, 20);
}

// The status line and corvane-info give the reason, in the reader's words also for a file that is
// merely broken; the kind of failure stays what it was.
TEST(Undecoded, TheReasonIsTheLoadsFailureText) {
    const TLoad r = Load(iefBMP, BmpFile(4, 1));
    EXPECT_EQ(r.Reason, "BMP: 4 bits per pixel with BI_RLE8 compression are not decoded.");
    const TLoad broken = Load(iefBMP, TBytes{'B', 'M', 0, 0});
    EXPECT_TRUE(broken.Aborted);
    EXPECT_EQ(broken.Failure, ieFailCorrupt);
    EXPECT_EQ(broken.Reason, "BMP: a size of 0 x 0 pixels holds no pixels (the file ends inside its header).");
}

} // namespace
