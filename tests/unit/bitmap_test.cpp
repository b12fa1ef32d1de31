/*
 * Checks how bitmaps are allocated, stored, resized, copied and converted, and how masks and the
 * colour quantizer behave. Several tests repeat one scenario on the memory, temporary-file and
 * platform stores, picking the store with Prepare before the first Allocate. A TempFolder
 * redirects the global DefTEMPPATH for one test and puts it back at the end. It has to be declared
 * before the bitmaps, so that it is destroyed after them, when their files are closed. Other
 * globals are saved and restored by the tests that change them.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <set>

#include "image/iebitmap.h"
#include "image/iememmap.h"
#include "image/iecolorquant.h"

using namespace corvane;
namespace fs = std::filesystem;

namespace {

// DefTEMPPATH pointed at a fresh folder for the life of a test.
class TempFolder {
public:
    // The process id and the object's address make the folder name unique among live fixtures, and
    // anything left under the same name is removed first.
    TempFolder() {
        fPath = fs::temp_directory_path() /
            ("corvane-bitmap-" + std::to_string(getpid()) + "-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
        fs::remove_all(fPath);
        fSaved = DefTEMPPATH;
        DefTEMPPATH = (fPath / "sub").string(); // created on demand
    }
    ~TempFolder() {
        DefTEMPPATH = fSaved;
        fs::remove_all(fPath);
    }
    int FileCount() const {
        // The folder is created on demand, so one that does not exist yet counts as holding no
        // files.
        std::error_code ec;
        if (!fs::exists(fPath / "sub", ec)) return 0;
        return static_cast<int>(std::distance(fs::directory_iterator(fPath / "sub"), fs::directory_iterator()));
    }
    // Files of the folder this process holds open, named there or not.
    int OpenFileCount() const {
        // A file without a directory entry can be found only through the process's open
        // descriptors. Each link in /proc/self/fd is resolved and its parent folder compared; a
        // descriptor whose link cannot be read is skipped.
        int n = 0;
        std::error_code ec;
        for (const auto& fd : fs::directory_iterator("/proc/self/fd", ec)) {
            const fs::path target = fs::read_symlink(fd.path(), ec);
            if (!ec && target.parent_path() == fPath / "sub") ++n;
        }
        return n;
    }

private:
    fs::path fPath;
    std::string fSaved;
};

// A bitmap on each of the three stores, all of the same content once filled the same way.
enum class Store { Memory, File, Platform };

// Must run before Allocate. The file store is chosen by a threshold of one byte, which any image
// with pixels reaches, while the other two are set as a location.
void Prepare(TIEBitmap& b, Store s) {
    if (s == Store::Platform) b.SetLocation(ieTBitmap);
    if (s == Store::File) b.SetFileThreshold(1);
    if (s == Store::Memory) b.SetLocation(ieMemory);
}

const char* StoreName(Store s) { return s == Store::Memory ? "memory" : s == Store::File ? "file" : "platform"; }

} // namespace

TEST(Bitmap, NewBitmapIsEmpty) {
    TIEBitmap b;
    EXPECT_EQ(b.GetWidth(), 0);
    EXPECT_EQ(b.GetHeight(), 0);
    EXPECT_EQ(b.GetPixelFormat(), ienull);
    // An empty bitmap reports ieFile although nothing is stored; the actual store is decided when
    // an image is allocated.
    EXPECT_EQ(b.GetLocation(), ieFile);
    EXPECT_FALSE(b.GetHasAlphaChannel());
    EXPECT_GT(b.GetFileThreshold(), 0u);
    EXPECT_EQ(b.GetScanLine(0), nullptr);
}

// Where a new image goes: below the threshold in memory, from it on in a temporary file; the
// default threshold keeps a small picture in memory, and an alpha channel follows its image.
TEST(Bitmap, ThresholdDecidesTheStore) {
    // The image has 4 rows of 16 * 3 = 48 bytes, 192 in all. A threshold of 4096 keeps it in
    // memory, while 1 and exactly 192 send it to a file, so the limit itself already counts as
    // large.
    struct Case {
        const char* Name;
        uint32_t Threshold; // 0: the default
        int Width;
        TIELocation Expected;
    } cases[] = {
        {"default, small", 0, 16, ieMemory},
        {"below a threshold set", 4096, 16, ieMemory},
        {"from a threshold set", 1, 16, ieFile},
        {"exactly at it", 16 * 3 * 4, 16, ieFile},
    };
    for (const Case& c : cases) {
        TIEBitmap b;
        if (c.Threshold) b.SetFileThreshold(c.Threshold);
        b.Allocate(c.Width, 4, ie24RGB);
        EXPECT_EQ(b.GetLocation(), c.Expected) << c.Name;
        // Asking for the alpha channel creates it, and the new plane takes over the threshold of
        // its image.
        TIEBitmap* alpha = b.GetAlphaChannel();
        ASSERT_NE(alpha, nullptr) << c.Name;
        EXPECT_EQ(alpha->GetFileThreshold(), b.GetFileThreshold()) << c.Name;
        EXPECT_NE(b.GetScanLine(3), nullptr) << c.Name;
    }
}

TEST(Bitmap, RowLengths) {
    // Rows are padded to a multiple of 4 bytes: 33 one-bit pixels need 5 bytes and get 8, 10
    // true-colour pixels need 30 and get 32.
    struct Case {
        int width;
        TIEPixelFormat format;
        int rowLen;
    } cases[] = {{1, ie1g, 4},    {33, ie1g, 8},     {1, ie8g, 4},  {1, ie8p, 4}, {1, ie16g, 4},
                 {1, ie24RGB, 4}, {10, ie24RGB, 32}, {3, ie16g, 8}, {5, ie8g, 8}, {32, ie1g, 4}};
    for (const Case& c : cases) {
        TIEBitmap b;
        b.Allocate(c.width, 2, c.format);
        EXPECT_EQ(b.GetRowLen(), c.rowLen) << c.width << " px, format " << int(c.format);
        EXPECT_EQ(b.GetBitCount(), IEBitsPerPixel(c.format));
    }
    // 2^31 pixels of 3 bytes make 6442450944 bytes, which is more than 32 bits can hold, so the
    // calculation has to run in 64 bits.
    EXPECT_EQ(IERowLen(int64_t(1) << 31, 24), int64_t(6442450944));
}

TEST(Bitmap, FormatFirstThenSize) {
    TIEBitmap b;
    b.SetPixelFormat(ie24RGB);
    b.SetWidth(10);
    // With a width but no height yet there is nothing to allocate; rows appear once format, width
    // and height are all set.
    EXPECT_EQ(b.GetScanLine(0), nullptr);
    b.SetHeight(3);
    EXPECT_EQ(b.GetWidth(), 10);
    EXPECT_EQ(b.GetHeight(), 3);
    EXPECT_EQ(b.GetRowLen(), 32);
    EXPECT_NE(b.GetScanLine(2), nullptr);
}

TEST(Bitmap, MemoryRowsAreBottomUp) {
    TIEBitmap b;
    b.Allocate(4, 3, ie8g);
    EXPECT_EQ(b.GetLocation(), ieMemory);
    // The last row lies at the lowest address, so going down one row in the picture means going
    // back by one row length in memory.
    EXPECT_EQ(b.GetScanLine(1) - b.GetScanLine(2), b.GetRowLen());
    EXPECT_EQ(b.GetScanLine(0) - b.GetScanLine(2), 2 * b.GetRowLen());
}

TEST(Bitmap, NothingAllocatedForEmptySizes) {
    // A zero or negative side gives no rows and no exception, and the size reported afterwards is
    // not negative.
    for (auto [w, h] : {std::pair{0, 5}, {5, 0}, {-3, 4}, {4, -1}}) {
        TIEBitmap b;
        b.Allocate(w, h, ie24RGB);
        EXPECT_EQ(b.GetScanLine(0), nullptr);
        EXPECT_GE(b.GetWidth(), 0);
        EXPECT_GE(b.GetHeight(), 0);
    }
    TIEBitmap b;
    b.Allocate(5, 5, ienull);
    EXPECT_EQ(b.GetScanLine(0), nullptr);
}

TEST(Bitmap, HostileSizesRaiseOutOfMemory) {
    for (Store s : {Store::Memory, Store::Platform}) {
        TIEBitmap b;
        Prepare(b, s);
        try {
            // The image would need about 1.2e19 bytes, more than a signed 64-bit number holds, so
            // a plain multiplication would overflow before it could be compared with a limit.
            b.Allocate(2000000000, 2000000000, ie24RGB);
            FAIL() << "no exception for " << StoreName(s);
        } catch (const EIEOutOfMemory& e) {
            EXPECT_STREQ(e.what(), "Not enough memory for an image of 2000000000 x 2000000000 pixels");
        }
        // A refused allocation must leave the bitmap empty, not with a size that has no rows
        // behind it.
        EXPECT_EQ(b.GetWidth(), 0);
        EXPECT_EQ(b.GetHeight(), 0);
        EXPECT_EQ(b.GetScanLine(0), nullptr);
        // The bitmap is still usable.
        b.Allocate(2, 2, ie8g);
        EXPECT_NE(b.GetScanLine(1), nullptr);
    }
    // A row longer than the int row length, with a single row.
    TIEBitmap b;
    // One row would take 3000000000 bytes, above the int maximum of 2147483647, even though the
    // image has a single row.
    EXPECT_THROW(b.Allocate(1000000000, 1, ie24RGB), EIEOutOfMemory);
    TIEMask m;
    EXPECT_THROW(m.AllocateBits(2000000000, 2000000000, 8), EIEOutOfMemory);
}

TEST(Bitmap, MaxImageBytesCapsBothStores) {
    TempFolder folder;
    const int64_t saved = gIEMaxImageBytes;
    // With a cap of 1000 bytes, 100 x 100 gray pixels (10000 bytes) are refused, while 10 x 10
    // need 10 rows of 12 bytes, 120 in all, and pass on both stores.
    gIEMaxImageBytes = 1000;
    for (Store store : {Store::Memory, Store::File}) {
        TIEBitmap b;
        if (store == Store::File) b.SetFileThreshold(1);
        EXPECT_THROW(b.Allocate(100, 100, ie8g), EIEOutOfMemory);
        EXPECT_EQ(b.GetWidth(), 0);
        b.Allocate(10, 10, ie8g);
        EXPECT_EQ(b.GetLocation(), store == Store::File ? ieFile : ieMemory);
        EXPECT_NE(b.GetScanLine(9), nullptr);
    }
    // The checks above are EXPECT ones, which do not leave the function, so the cap is restored
    // even after one of them fails.
    gIEMaxImageBytes = saved;
}

TEST(Bitmap, SmallImageGoesToMemoryLargeToTemporaryFile) {
    TempFolder folder;
    TIEBitmap small;
    // The image takes 100 rows of 300 bytes, 30000 in all: below the default threshold, but above
    // the 1000 set for the second bitmap.
    small.Allocate(100, 100, ie24RGB);
    EXPECT_EQ(small.GetLocation(), ieMemory);
    EXPECT_TRUE(small.GetTempFileName().empty());

    TIEBitmap big;
    big.SetFileThreshold(1000);
    big.Allocate(100, 100, ie24RGB);
    ASSERT_EQ(big.GetLocation(), ieFile);
    // The name can be opened and measured like a file but is a symbolic link, which read_symlink
    // resolves to the temporary folder further down.
    const std::string name = big.GetTempFileName();
    ASSERT_FALSE(name.empty());
    EXPECT_TRUE(fs::exists(name));
    EXPECT_EQ(fs::file_size(name), 100u * 300u);
    // The file is in the temporary folder but has no name there while the image lives, so a
    // process that is killed leaves nothing behind.
    EXPECT_EQ(fs::read_symlink(name).parent_path(), fs::path(DefTEMPPATH));
    EXPECT_EQ(folder.FileCount(), 0);
    EXPECT_EQ(folder.OpenFileCount(), 1);

    // Rows written one at a time survive in the file.
    for (int y = 0; y < 100; ++y) std::memset(big.GetScanLine(y), y, 300);
    for (int y = 0; y < 100; ++y) EXPECT_EQ(big.GetScanLine(y)[299], uint8_t(y));
    // Freeing the image has to close the descriptor; as the file has no name, that also gives its
    // space back.
    big.FreeImage();
    EXPECT_EQ(folder.OpenFileCount(), 0);
}

TEST(Bitmap, TemporaryFileRowsCrossViewBoundaries) {
    TempFolder folder;
    // 3 bytes per pixel and an odd width: rows start at every remainder modulo 64 KiB.
    TIEBitmap b;
    b.SetFileThreshold(1);
    // A row is 21003 bytes padded to 21004, so the 40 rows take 840160 bytes, nearly thirteen
    // blocks of 64 KiB, and several rows lie across a block boundary.
    b.Allocate(7001, 40, ie24RGB);
    ASSERT_EQ(b.GetLocation(), ieFile);
    for (int y = 0; y < 40; ++y) {
        uint8_t* row = b.GetScanLine(y);
        // The pattern shifts by 7 from row to row, so a row mapped at the wrong offset gives wrong
        // values. The padding bytes are written as well.
        for (int i = 0; i < b.GetRowLen(); ++i) row[i] = uint8_t(y * 7 + i);
    }
    // Reading from the last row upwards makes the view move in the opposite direction to the
    // writing, and every 997th byte is enough of a sample.
    for (int y = 39; y >= 0; --y) {
        const uint8_t* row = b.GetScanLine(y);
        for (int i = 0; i < b.GetRowLen(); i += 997) ASSERT_EQ(row[i], uint8_t(y * 7 + i)) << y << "," << i;
    }
}

// A tall image is walked row after row: the rows that follow share the view of the first, so
// that reading it does not map the file once a row.
TEST(Bitmap, TemporaryFileRowsThatFollowShareAView) {
    TempFolder folder;
    TIEBitmap b;
    b.SetFileThreshold(1);
    b.Allocate(20, 100000, ie24RGB);
    ASSERT_EQ(b.GetLocation(), ieFile);
    uint8_t* first = b.GetScanLine(0);
    // Equal distances between the pointers show that the rows lie in one mapping. Rows run
    // top-down in the file, unlike those in memory.
    EXPECT_EQ(b.GetScanLine(1), first + b.GetRowLen());
    EXPECT_EQ(b.GetScanLine(1000), first + 1000 * b.GetRowLen());
    // The last rows of the file still map, the view cut at its end.
    uint8_t* last = b.GetScanLine(99999);
    ASSERT_NE(last, nullptr);
    // A row is 20 * 3 = 60 bytes, so byte 59 checked below is the very last byte of the last row.
    std::memset(last, 7, static_cast<size_t>(b.GetRowLen()));
    EXPECT_EQ(b.GetScanLine(99999)[59], 7);
}

TEST(Bitmap, UnusableTemporaryFolderFallsBackToMemory) {
    const std::string saved = DefTEMPPATH;
    // No folder can be created under /proc, so making the temporary file fails and the image has
    // to end up in memory without an exception.
    DefTEMPPATH = "/proc/no-such-folder";
    TIEBitmap b;
    b.SetFileThreshold(1);
    b.Allocate(50, 50, ie8g);
    EXPECT_EQ(b.GetLocation(), ieMemory);
    EXPECT_NE(b.GetScanLine(49), nullptr);
    DefTEMPPATH = saved;
}

TEST(Bitmap, PlatformStoreAndSixteenBitGray) {
    TIEBitmap b;
    b.SetLocation(ieTBitmap);
    b.Allocate(5, 4, ie16g);
    // A platform raster has no 16-bit gray, so the request is turned into 8-bit gray; the 5-pixel
    // row then takes 5 bytes, padded to 8.
    EXPECT_EQ(b.GetPixelFormat(), ie8g);
    EXPECT_EQ(b.GetBitCount(), 8);
    EXPECT_EQ(b.GetRowLen(), 8);
    ASSERT_NE(b.GetPlatformBitmap(), nullptr);
    EXPECT_FALSE(b.IsWrapped());
    EXPECT_EQ(b.GetPlatformBitmap()->GetBitCount(), 8);
    // ie8g on a platform raster carries a gray ramp.
    EXPECT_EQ(b.GetPlatformBitmap()->GetPaletteEntry(77), (TRGB{77, 77, 77}));
    // Rows are the platform's own, top-down.
    EXPECT_EQ(b.GetScanLine(0), b.GetPlatformBitmap()->GetScanLine(0));
    EXPECT_EQ(b.GetScanLine(3), b.GetPlatformBitmap()->GetScanLine(3));
}

TEST(Bitmap, EncapsulateWrapsWithoutOwning) {
    auto raster = IECreateHeapPlatformBitmap();
    raster->SetBitCount(24);
    raster->SetSize(6, 2);
    {
        TIEBitmap b;
        // The bitmap works on the raster without owning it and takes format and size from it. The
        // inner scope ends the bitmap's life first, so the raster can be examined afterwards.
        b.EncapsulateTBitmap(raster.get());
        EXPECT_TRUE(b.IsWrapped());
        EXPECT_EQ(b.GetLocation(), ieTBitmap);
        EXPECT_EQ(b.GetPixelFormat(), ie24RGB);
        EXPECT_EQ(b.GetWidth(), 6);
        b.Allocate(3, 9, ie1g); // re-uses the wrapped raster
        EXPECT_EQ(raster->GetWidth(), 3);
        EXPECT_EQ(raster->GetHeight(), 9);
        EXPECT_EQ(raster->GetBitCount(), 1);
        b.SetPixels_ie1g(2, 8, true);
        // Pixel 2 of a 1-bit row is 0x80 >> 2 = 0x20, and the write is visible directly in the
        // raster.
        EXPECT_EQ(raster->GetScanLine(8)[0], 0x20);
        b.Allocate(4, 4, ie8p);
        b.SetPalette(5, CreateRGB(1, 2, 3));
        EXPECT_EQ(raster->GetPaletteEntry(5), CreateRGB(1, 2, 3));
        // Changing the height resizes the wrapped raster itself; it is not replaced by another
        // one.
        b.SetHeight(7);
        EXPECT_EQ(raster->GetHeight(), 7);
        EXPECT_EQ(b.GetHeight(), 7);
        EXPECT_EQ(b.GetScanLine(6), raster->GetScanLine(6));
    }
    // Destroying the bitmap left the raster alive.
    EXPECT_EQ(raster->GetWidth(), 4);
    // An 8-bit raster comes with its palette.
    raster->SetPaletteEntry(9, CreateRGB(9, 8, 7));
    TIEBitmap c;
    c.EncapsulateTBitmap(raster.get());
    EXPECT_EQ(c.GetPixelFormat(), ie8p);
    EXPECT_EQ(c.GetPalette(9), CreateRGB(9, 8, 7));
}

TEST(Bitmap, PaletteOutsideIsIgnored) {
    TIEBitmap b;
    b.Allocate(2, 2, ie8p);
    EXPECT_EQ(b.GetPaletteLen(), 256);
    b.SetPalette(3, CreateRGB(10, 20, 30));
    // The colour is preset so that a refused read can be seen to leave it untouched, besides
    // returning false.
    TRGB out = CreateRGB(7, 7, 7);
    EXPECT_FALSE(b.GetPalette(300, out));
    EXPECT_EQ(out, CreateRGB(7, 7, 7));
    EXPECT_FALSE(b.GetPalette(-1, out));
    // Writes just past either end must be dropped; entry 3 is read afterwards to show that it kept
    // its colour.
    b.SetPalette(256, CreateRGB(1, 1, 1));
    b.SetPalette(-1, CreateRGB(1, 1, 1));
    EXPECT_TRUE(b.GetPalette(3, out));
    EXPECT_EQ(out, CreateRGB(10, 20, 30));
    TIEBitmap g;
    g.Allocate(2, 2, ie8g);
    // Only the palette format carries entries here: 8-bit gray has the same pixel size but a
    // palette length of 0.
    EXPECT_EQ(g.GetPaletteLen(), 0);
}

TEST(Bitmap, PixelAccessorsOnEveryStore) {
    TempFolder folder;
    for (Store s : {Store::Memory, Store::File, Store::Platform}) {
        SCOPED_TRACE(StoreName(s));
        {
            TIEBitmap b;
            Prepare(b, s);
            b.Allocate(13, 5, ie1g);
            b.Fill(0);
            b.SetPixels_ie1g(12, 4, true);
            b.SetPixels_ie1g(0, 0, true);
            EXPECT_TRUE(b.GetPixels_ie1g(12, 4));
            EXPECT_TRUE(b.GetPixels_ie1g(0, 0));
            EXPECT_FALSE(b.GetPixels_ie1g(11, 4));
            // Pixel 12 is bit 4 of the second byte, counted from the top: 0x80 >> 4 = 0x08.
            EXPECT_EQ(b.GetScanLine(4)[1], 0x08);
        }
        {
            TIEBitmap b;
            Prepare(b, s);
            b.Allocate(3, 3, ie24RGB);
            b.SetPixels_ie24RGB(2, 1, CreateRGB(1, 2, 3));
            EXPECT_EQ(b.GetPixels_ie24RGB(2, 1), CreateRGB(1, 2, 3));
            // Pixel 2 starts at byte 2 * 3 = 6, and its first byte is the blue value 3.
            EXPECT_EQ(b.GetScanLine(1)[6], 3); // blue first
        }
        // The platform store is left out because it would turn 16-bit gray into 8-bit gray.
        if (s != Store::Platform) {
            TIEBitmap b;
            Prepare(b, s);
            b.Allocate(3, 3, ie16g);
            b.SetPixels_ie16g(1, 2, 0xBEEF);
            EXPECT_EQ(b.GetPixels_ie16g(1, 2), 0xBEEF);
        }
    }
}

TEST(Bitmap, FullFlag) {
    TIEBitmap b;
    b.Allocate(4, 4, ie8g);
    // The flag says that every pixel has the highest value. Fill sets it with that value, writing
    // a pixel at the maximum keeps it, and writing a lower one clears it. A new allocation starts
    // without it.
    EXPECT_FALSE(b.GetFull());
    b.Fill(255);
    EXPECT_TRUE(b.GetFull());
    EXPECT_EQ(b.GetPixels_ie8(3, 3), 255);
    b.SetPixels_ie8(1, 1, 255);
    EXPECT_TRUE(b.GetFull());
    b.SetPixels_ie8(1, 1, 254);
    EXPECT_FALSE(b.GetFull());
    b.Fill(254);
    EXPECT_FALSE(b.GetFull());

    TIEBitmap c;
    c.Allocate(4, 4, ie24RGB);
    c.Fill(0xFFFFFF);
    EXPECT_TRUE(c.GetFull());
    c.SetPixels_ie24RGB(0, 0, CreateRGB(255, 255, 254));
    EXPECT_FALSE(c.GetFull());
    // Fill takes red in the low byte, while rows store blue first, so the colour has to be
    // reordered on its way into the pixels.
    c.Fill(0x0000FF); // red in the low byte
    EXPECT_EQ(c.GetPixels_ie24RGB(3, 2), CreateRGB(255, 0, 0));

    TIEBitmap d;
    d.Allocate(4, 4, ie16g);
    d.Fill(65535);
    EXPECT_TRUE(d.GetFull());
    d.SetPixels_ie16g(0, 0, 65534);
    EXPECT_FALSE(d.GetFull());

    TIEBitmap e;
    e.Allocate(9, 2, ie1g);
    e.Fill(1);
    EXPECT_TRUE(e.GetFull());
    // Only the top bit of the second byte belongs to the 9-pixel row, yet the byte is 0xFF: Fill
    // writes the unused bits too.
    EXPECT_EQ(e.GetScanLine(0)[1], 0xFF);
    e.SetPixels_ie1g(8, 1, false);
    EXPECT_FALSE(e.GetFull());

    // An alpha value below opaque clears the owner's flag; allocation clears it too.
    TIEBitmap f;
    f.Allocate(2, 2, ie8g);
    f.Fill(255);
    f.SetAlpha(0, 0, 255);
    EXPECT_TRUE(f.GetFull());
    f.SetAlpha(1, 1, 10);
    EXPECT_FALSE(f.GetFull());
    f.Fill(255);
    f.Allocate(2, 2, ie8g);
    EXPECT_FALSE(f.GetFull());
}

TEST(Bitmap, AlphaChannel) {
    TIEBitmap b;
    b.Allocate(5, 3, ie24RGB);
    EXPECT_FALSE(b.GetHasAlphaChannel());
    TIEBitmap* a = b.GetAlphaChannel();
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(b.GetHasAlphaChannel());
    EXPECT_TRUE(a->IsAlpha());
    EXPECT_EQ(a->GetPixelFormat(), ie8g);
    EXPECT_EQ(a->GetWidth(), 5);
    EXPECT_EQ(a->GetHeight(), 3);
    EXPECT_EQ(a->GetAlphaChannel(), nullptr); // a plane has no plane of its own
    b.SetAlpha(4, 2, 77);
    EXPECT_EQ(b.GetAlpha(4, 2), 77);
    b.RemoveAlphaChannel();
    EXPECT_FALSE(b.GetHasAlphaChannel());

    // The constructor with a size makes an alpha plane at once: 8-bit gray and marked as alpha,
    // without an owner image.
    TIEBitmap plane(3, 2, ieMemory);
    EXPECT_TRUE(plane.IsAlpha());
    EXPECT_EQ(plane.GetPixelFormat(), ie8g);
    EXPECT_EQ(plane.GetWidth(), 3);
}

TEST(Bitmap, SetWidthAndHeightKeepContent) {
    TempFolder folder;
    for (Store s : {Store::Memory, Store::File, Store::Platform}) {
        SCOPED_TRACE(StoreName(s));
        TIEBitmap b;
        Prepare(b, s);
        b.Allocate(4, 3, ie8p);
        b.SetPalette(200, CreateRGB(5, 6, 7));
        // The values 10 * y + x are all different, so a pixel moved to another row or column is
        // noticed.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) b.SetPixels_ie8(x, y, uint8_t(10 * y + x));
        b.GetAlphaChannel()->Fill(200);
        // Widening from 4 to 6 pixels changes the row length from 4 to 8 bytes, so the rows must
        // be carried over one by one; a single block copy would put them in the wrong places.
        b.SetWidth(6);
        b.SetHeight(5);
        EXPECT_EQ(b.GetWidth(), 6);
        EXPECT_EQ(b.GetHeight(), 5);
        EXPECT_EQ(b.GetRowLen(), 8);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) EXPECT_EQ(b.GetPixels_ie8(x, y), 10 * y + x);
        EXPECT_EQ(b.GetPalette(200), CreateRGB(5, 6, 7));
        ASSERT_TRUE(b.GetHasAlphaChannel());
        // The alpha plane has to be resized together with its image, and its old values stay where
        // they were.
        EXPECT_EQ(b.GetAlphaChannel()->GetHeight(), 5);
        EXPECT_EQ(b.GetAlpha(3, 2), 200);
        // Shrinking keeps the rows that remain: pixel (3, 1) still holds 10 * 1 + 3 = 13.
        b.SetHeight(2);
        EXPECT_EQ(b.GetPixels_ie8(3, 1), 13);
    }
}

TEST(Bitmap, AssignAndSwitchTo) {
    TempFolder folder;
    TIEBitmap src;
    src.SetFileThreshold(1);
    src.Allocate(5, 4, ie8p);
    ASSERT_EQ(src.GetLocation(), ieFile);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) src.SetPixels_ie8(x, y, uint8_t(x * y));
    src.SetPalette(12, CreateRGB(1, 2, 3));
    src.SetAlpha(1, 1, 9);

    TIEBitmap copy;
    copy.Assign(src);
    EXPECT_EQ(copy.GetPixelFormat(), ie8p);
    // Pixel (4, 3) was set to 4 * 3 = 12, which is also the palette entry given a colour above, so
    // index and palette are both checked.
    EXPECT_EQ(copy.GetPixels_ie8(4, 3), 12);
    EXPECT_EQ(copy.GetPalette(12), CreateRGB(1, 2, 3));
    EXPECT_EQ(copy.GetAlpha(1, 1), 9);

    const std::string file = src.GetTempFileName();
    TIEBitmap target;
    target.Allocate(2, 2, ie24RGB);
    // SwitchTo hands the image over instead of copying it: the target ends up with the very same
    // temporary file, palette indices and alpha plane, and the source is left empty without a
    // format.
    src.SwitchTo(target);
    EXPECT_EQ(src.GetWidth(), 0);
    EXPECT_EQ(src.GetPixelFormat(), ienull);
    EXPECT_FALSE(src.GetHasAlphaChannel());
    EXPECT_EQ(target.GetWidth(), 5);
    EXPECT_EQ(target.GetTempFileName(), file);
    EXPECT_EQ(target.GetPixels_ie8(4, 3), 12);
    EXPECT_EQ(target.GetAlpha(1, 1), 9);
    target.SetAlpha(0, 0, 3); // the plane now reports to its new owner
    EXPECT_FALSE(target.GetFull());
    // The emptied bitmap works again.
    src.Allocate(2, 2, ie8g);
    EXPECT_NE(src.GetScanLine(1), nullptr);
}

TEST(Bitmap, ConversionsFromColour) {
    struct Case {
        TRGB color;
        uint8_t gray;
    } cases[] = {{CreateRGB(255, 0, 0), 53},
                 {CreateRGB(0, 255, 0), 181},
                 {CreateRGB(0, 0, 255), 20},
                 {CreateRGB(255, 255, 255), 255},
                 {CreateRGB(0, 0, 0), 0}};
    for (const Case& c : cases) {
        TIEBitmap b;
        b.Allocate(1, 1, ie24RGB);
        b.SetPixels_ie24RGB(0, 0, c.color);
        // A copy is taken before the first conversion, since SetPixelFormat replaces the pixels
        // and the colour could not be read again.
        TIEBitmap w;
        w.Assign(b);
        b.SetPixelFormat(ie8g);
        EXPECT_EQ(b.GetPixelFormat(), ie8g);
        EXPECT_EQ(b.GetPixels_ie8(0, 0), c.gray);
        w.SetPixelFormat(ie16g);
        // The weights of 212, 713 and 75 add up to 1000. The 8-bit results in the table are not
        // the high byte of these: pure red gives 212 * 255 * 256 / 1000 = 13839 here, whose high
        // byte is 54, while the 8-bit conversion gives 53.
        const uint32_t expect16 = (212u * c.color.r * 256 + 713u * c.color.g * 256 + 75u * c.color.b * 256) / 1000;
        EXPECT_EQ(w.GetPixels_ie16g(0, 0), expect16);
    }
}

TEST(Bitmap, ConversionsBetweenGrayAndBilevel) {
    TIEBitmap g;
    g.Allocate(3, 1, ie8g);
    g.SetPixels_ie8(0, 0, 0);
    g.SetPixels_ie8(1, 0, 128);
    g.SetPixels_ie8(2, 0, 255);
    g.SetPixelFormat(ie16g);
    // Going to 16 bits multiplies by 256, so 255 becomes 65280 and not 65535; white from a bilevel
    // image does become 65535, as checked further down.
    EXPECT_EQ(g.GetPixels_ie16g(1, 0), 128 * 256);
    EXPECT_EQ(g.GetPixels_ie16g(2, 0), 255 * 256);
    // 0x12FF would round up to 0x13, so this value shows that the low byte is simply dropped.
    g.SetPixels_ie16g(0, 0, 0x12FF);
    g.SetPixelFormat(ie8g);
    EXPECT_EQ(g.GetPixels_ie8(0, 0), 0x12); // the high byte
    g.SetPixelFormat(ie8p);
    EXPECT_EQ(g.GetPixels_ie8(1, 0), 128);
    // Gray becomes a palette image with unchanged pixel values and a gray ramp, where entry 128 is
    // gray 128.
    EXPECT_EQ(g.GetPalette(128), CreateRGB(128, 128, 128));
    g.SetPixelFormat(ie24RGB);
    EXPECT_EQ(g.GetPixels_ie24RGB(2, 0), CreateRGB(255, 255, 255));

    TIEBitmap bw;
    bw.Allocate(2, 1, ie1g);
    bw.SetPixels_ie1g(0, 0, false);
    bw.SetPixels_ie1g(1, 0, true);
    // Each target format starts from a new copy, because the conversion changes the bitmap in
    // place.
    for (TIEPixelFormat f : {ie8g, ie16g, ie24RGB, ie8p}) {
        TIEBitmap c;
        c.Assign(bw);
        c.SetPixelFormat(f);
        ASSERT_EQ(c.GetPixelFormat(), f);
        switch (f) {
        case ie8g:
            EXPECT_EQ(c.GetPixels_ie8(1, 0), 255);
            EXPECT_EQ(c.GetPixels_ie8(0, 0), 0);
            break;
        case ie16g: EXPECT_EQ(c.GetPixels_ie16g(1, 0), 65535); break;
        case ie24RGB: EXPECT_EQ(c.GetPixels_ie24RGB(1, 0), CreateRGB(255, 255, 255)); break;
        case ie8p:
            EXPECT_EQ(c.GetPixels_ie8(0, 0), 0);
            // A bilevel pixel stays 0 or 1 as an index, and entries 0 and 1 get black and white.
            EXPECT_EQ(c.GetPixels_ie8(1, 0), 1);
            EXPECT_EQ(c.GetPalette(0), CreateRGB(0, 0, 0));
            EXPECT_EQ(c.GetPalette(1), CreateRGB(255, 255, 255));
            break;
        default: break;
        }
    }
    // Through the palette.
    TIEBitmap p;
    p.Allocate(1, 1, ie8p);
    p.SetPalette(7, CreateRGB(255, 0, 0));
    p.SetPixels_ie8(0, 0, 7);
    TIEBitmap p2;
    p2.Assign(p);
    p.SetPixelFormat(ie24RGB);
    EXPECT_EQ(p.GetPixels_ie24RGB(0, 0), CreateRGB(255, 0, 0));
    p2.SetPixelFormat(ie8g);
    // Gray is computed from the colour of the palette entry, not from the index 7: red gives 53,
    // as in the direct conversion.
    EXPECT_EQ(p2.GetPixels_ie8(0, 0), 53);
}

TEST(Bitmap, BayerDitherToBilevel) {
    // A flat gray of level L lights exactly the matrix cells below L / 4: 64 * (L/4) / 64 of them.
    for (int level : {0, 3, 4, 64, 128, 200, 255}) {
        TIEBitmap b;
        // Sixteen pixels a side hold two periods of the 8 x 8 pattern in each direction, which the
        // comparison with x + 8 and y + 8 needs.
        b.Allocate(16, 16, ie8g);
        b.Fill(uint32_t(level));
        b.SetPixelFormat(ie1g);
        ASSERT_EQ(b.GetPixelFormat(), ie1g);
        int white = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) white += b.GetPixels_ie1g(x, y);
        // Integer division gives the count of lit cells: level 3 lights none, 200 lights 50, and
        // 255 lights 63 of the 64.
        EXPECT_EQ(white, level / 4) << level;
        // The pattern repeats every 8 pixels.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) EXPECT_EQ(b.GetPixels_ie1g(x, y), b.GetPixels_ie1g(x + 8, y + 8));
    }
    // Cell (0, 0) holds 0 and cell (1, 0) holds 32: level 4 lights the first, not the second.
    TIEBitmap b;
    b.Allocate(2, 1, ie8g);
    b.Fill(4);
    b.SetPixelFormat(ie1g);
    EXPECT_TRUE(b.GetPixels_ie1g(0, 0));
    EXPECT_FALSE(b.GetPixels_ie1g(1, 0));
    // ie16g uses the top six bits.
    TIEBitmap w;
    w.Allocate(2, 1, ie16g);
    // The top six bits are 33, just above the 32 in cell (1, 0), so that cell is lit.
    w.Fill(33 << 10);
    w.SetPixelFormat(ie1g);
    EXPECT_TRUE(w.GetPixels_ie1g(1, 0));
}

TEST(Bitmap, QuantizerKeepsFewColoursExactly) {
    TIEBitmap b;
    // The loops below give each of the 20 * 10 = 200 pixels its own colour; as that is under 256,
    // every colour can have an entry and nothing may be lost.
    b.Allocate(20, 10, ie24RGB);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) b.SetPixels_ie24RGB(x, y, CreateRGB(uint8_t(x * 13), uint8_t(y * 7), 99));
    TIEBitmap orig;
    orig.Assign(b);
    b.SetPixelFormat(ie8p);
    ASSERT_EQ(b.GetPixelFormat(), ie8p);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) EXPECT_EQ(b.GetPalette(b.GetPixels_ie8(x, y)), orig.GetPixels_ie24RGB(x, y));
}

TEST(Bitmap, QuantizerMapsToNearestOfAtMost256) {
    // The fixed seed makes the same image on every run.
    std::mt19937 rng(7);
    TIEBitmap b;
    b.Allocate(97, 61, ie24RGB);
    for (int y = 0; y < 61; ++y)
        for (int x = 0; x < 97; ++x)
            b.SetPixels_ie24RGB(x, y, CreateRGB(uint8_t(rng()), uint8_t(x * 2 + (rng() & 7)), uint8_t(y * 4)));
    TIEBitmap orig;
    orig.Assign(b);
    b.SetPixelFormat(ie8p);
    std::set<int> used;
    auto dist = [](TRGB a, TRGB c) {
        return (a.r - c.r) * (a.r - c.r) + (a.g - c.g) * (a.g - c.g) + (a.b - c.b) * (a.b - c.b);
    };
    for (int y = 0; y < 61; ++y)
        for (int x = 0; x < 97; ++x) {
            const TRGB c = orig.GetPixels_ie24RGB(x, y);
            const int idx = b.GetPixels_ie8(x, y);
            used.insert(idx);
            // The nearest entry is found by trying all 256. Distances are compared, not indices,
            // so two equally near entries are both accepted. The start value is above the largest
            // possible distance, 3 * 255 * 255 = 195075.
            int best = 1 << 30;
            for (int i = 0; i < 256; ++i) best = std::min(best, dist(c, b.GetPalette(i)));
            ASSERT_EQ(dist(c, b.GetPalette(idx)), best) << x << "," << y;
        }
    EXPECT_LE(used.size(), 256u);
    EXPECT_GT(used.size(), 200u); // a spread image uses most of the palette
}

TEST(Bitmap, ConversionOnPlatformStoreKeepsTheRaster) {
    auto raster = IECreateHeapPlatformBitmap();
    raster->SetBitCount(1);
    raster->SetSize(9, 2);
    TIEBitmap b;
    b.EncapsulateTBitmap(raster.get());
    ASSERT_EQ(b.GetPixelFormat(), ie1g);
    b.Fill(0);
    b.SetPixels_ie1g(8, 1, true);
    b.SetPixelFormat(ie24RGB);
    EXPECT_EQ(b.GetPixelFormat(), ie24RGB);
    // The conversion takes place in the wrapped raster, which changes to 24 bits; replacing it
    // would leave its owner with the old picture.
    EXPECT_EQ(b.GetPlatformBitmap(), raster.get());
    EXPECT_EQ(raster->GetBitCount(), 24);
    EXPECT_EQ(b.GetPixels_ie24RGB(8, 1), CreateRGB(255, 255, 255));
    EXPECT_EQ(b.GetPixels_ie24RGB(7, 1), CreateRGB(0, 0, 0));
    b.SetPixelFormat(ie16g); // no 16-bit gray on a platform raster
    EXPECT_EQ(b.GetPixelFormat(), ie8g);
    EXPECT_EQ(b.GetPixels_ie8(8, 1), 255);
}

TEST(Bitmap, ConversionOnTemporaryFile) {
    TempFolder folder;
    TIEBitmap b;
    b.SetFileThreshold(1);
    b.Allocate(40, 30, ie24RGB);
    ASSERT_EQ(b.GetLocation(), ieFile);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) b.SetPixels_ie24RGB(x, y, CreateRGB(uint8_t(x * 6), uint8_t(y * 8), 0));
    b.SetPixelFormat(ie8p);
    EXPECT_EQ(b.GetLocation(), ieFile);
    // Exactly one open file means the conversion made a new one and closed the old one.
    EXPECT_EQ(folder.OpenFileCount(), 1); // the old file went with the old image
    // The image has 40 * 30 = 1200 different colours, so a palette of 256 must change some of
    // them; the count only has to be above zero.
    int mismatches = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            mismatches += !(b.GetPalette(b.GetPixels_ie8(x, y)) == CreateRGB(uint8_t(x * 6), uint8_t(y * 8), 0));
    EXPECT_GT(mismatches, 0); // 1200 colours do not fit 256
    b.SetPixelFormat(ie8g);
    EXPECT_EQ(b.GetPaletteLen(), 0);
}

TEST(Mask, AllocateSetAndBoundingBox) {
    TIEMask m;
    // A new mask is all zero and counts as empty until a non-zero pixel is set.
    m.AllocateBits(8, 8, 8);
    EXPECT_TRUE(m.IsEmpty());
    EXPECT_EQ(m.GetRowLen(), 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(m.GetPixel(x, y), 0);
    m.SetPixel(3, 4, 255);
    EXPECT_FALSE(m.IsEmpty());
    // The box includes both of its corners, so a single pixel has X1 equal to X2 and Y1 equal to
    // Y2.
    EXPECT_EQ(m.GetX1(), 3);
    EXPECT_EQ(m.GetY1(), 4);
    EXPECT_EQ(m.GetX2(), 3);
    EXPECT_EQ(m.GetY2(), 4);
    m.SetPixel(6, 1, 1);
    // The second pixel at (6, 1) stretches the box to cover 3 to 6 across and 1 to 4 down.
    EXPECT_EQ(m.GetX2(), 6);
    EXPECT_EQ(m.GetY1(), 1);
    // Both positions lie one step outside the 8-pixel width; they must neither be written nor
    // widen the box.
    m.SetPixel(8, 0, 1);
    m.SetPixel(-1, 0, 1);
    EXPECT_EQ(m.GetX2(), 6);
    EXPECT_EQ(m.GetPixel(8, 0), 0);
    EXPECT_EQ(m.GetPixel(3, 4), 255);
    // Rows are bottom-up.
    EXPECT_EQ(m.GetScanLine(4), m.GetScanLine(7) + 3 * 8);
    m.Fill(9);
    EXPECT_EQ(m.GetPixel(0, 0), 9);
    EXPECT_FALSE(m.IsEmpty());
    m.Empty();
    EXPECT_TRUE(m.IsEmpty());
    EXPECT_EQ(m.GetPixel(3, 4), 0);
}

TEST(Mask, OneBitRowsAndCopyIntoAlpha) {
    TIEMask m;
    m.AllocateBits(33, 2, 1);
    EXPECT_EQ(m.GetRowLen(), 8);
    // In a 1-bit mask any non-zero value sets the bit: 255 here and 1 in the next call have the
    // same effect.
    m.SetPixel(0, 0, 255);
    m.SetPixel(32, 1, 1);
    EXPECT_EQ(m.GetScanLine(0)[0], 0x80);
    // Pixel 32 is the first bit of byte 4, as 32 / 8 = 4, and it is also the only used bit of that
    // byte.
    EXPECT_EQ(m.GetScanLine(1)[4], 0x80);
    m.SetPixel(0, 0, 0);
    EXPECT_EQ(m.GetPixel(0, 0), 0);
    m.SetPixel(0, 0, 1);

    TIEBitmap b;
    b.Allocate(33, 2, ie24RGB);
    // The plane has 8 bits a pixel, so set mask bits are widened to 255 and clear ones to 0.
    b.GetAlphaChannel()->CopyFromTIEMask(m);
    EXPECT_EQ(b.GetAlpha(0, 0), 255);
    EXPECT_EQ(b.GetAlpha(1, 0), 0);
    EXPECT_EQ(b.GetAlpha(32, 1), 255);

    TIEMask e;
    // A mask with no width has no rows: reading gives 0 and writing is ignored, so it stays empty.
    e.AllocateBits(0, 5, 8);
    EXPECT_EQ(e.GetScanLine(0), nullptr);
    EXPECT_EQ(e.GetPixel(0, 0), 0);
    e.SetPixel(0, 0, 1);
    EXPECT_TRUE(e.IsEmpty());
}

TEST(Quantizer, SingleColourAndEmpty) {
    TIEColorQuantizer q;
    // Without any pixels the palette still has one entry, so index 0 exists even then.
    EXPECT_EQ(q.BuildPalette(256).size(), 1u);
    TIEColorQuantizer r;
    const TRGB px[3] = {CreateRGB(1, 2, 3), CreateRGB(1, 2, 3), CreateRGB(1, 2, 3)};
    r.AddPixels(px, 3);
    ASSERT_EQ(r.BuildPalette(256).size(), 1u);
    // Three equal pixels make a single entry, so even a distant colour has to map to index 0.
    EXPECT_EQ(r.Nearest(CreateRGB(200, 200, 200)), 0);
}
