/*
 * Gives an image one of three pixel stores (a memory block, a mapped temporary file or a platform
 * bitmap) behind one row interface, and keeps a palette, an alpha plane and a separate
 * transparency mask type beside it. An allocation drops the old store, computes the row length and
 * total size, checks them against the limits and then picks the store. When a limit refuses the
 * size, the image is left with zero size and EIEOutOfMemory is raised. Memory blocks run bottom-up
 * while file and platform rows run top-down, so pixel code has to go through GetScanLine.
 */
#include "image/iebitmap.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "image/iebits1.h"
#include "image/iememmap.h"
#include "image/iepixelstore.h"

namespace corvane {

int64_t gIEMaxImageBytes = 0;

int IEBitsPerPixel(TIEPixelFormat f) {
    switch (f) {
    case ie1g: return 1;
    case ie8p:
    case ie8g: return 8;
    case ie16g: return 16;
    case ie24RGB: return 24;
    default: return 0;
    }
}

// Rounds a row up to whole 32-bit words: 9 pixels of 24 bits are 216 bits, (216 + 31) / 32 = 7
// words, so 28 bytes for 27 bytes of pixels. An empty width or an unknown format gives 0.
int64_t IERowLen(int64_t width, int bitsPerPixel) {
    if (width <= 0 || bitsPerPixel <= 0) return 0;
    return ((width * bitsPerPixel + 31) / 32) * 4;
}

namespace {

// Half of the free physical memory, as 32 bits; 8 MiB when the system reports none.
uint32_t DefaultFileThreshold() {
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    int64_t half = 0;
    // The halving is done in 64 bits and clamped afterwards: 16 GiB free gives 8 GiB, which is
    // returned as UINT32_MAX, one byte short of 4 GiB.
    if (pages > 0 && pageSize > 0) half = static_cast<int64_t>(pages) * pageSize / 2;
    if (half <= 0) return 8388608;
    return static_cast<uint32_t>(std::min<int64_t>(half, UINT32_MAX));
}

// Blocks up to this size are held in memory without asking the system about its memory.
constexpr int64_t kSmallBlockBytes = int64_t(1) << 20;

int64_t PhysicalBytes() {
    // Asked of the system once and kept for the life of the process. Without an answer 4 GiB is
    // assumed, so the limit check still has a bound.
    static const int64_t physical = [] {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long pageSize = sysconf(_SC_PAGESIZE);
        if (pages <= 0 || pageSize <= 0) return int64_t(1) << 32;
        return static_cast<int64_t>(pages) * pageSize;
    }();
    return physical;
}

// Whether a block of size bytes is more than the process may hold: more than the cap set, or
// than the physical memory (asked only for a block that could come near it).
bool ExceedsImageLimit(int64_t size) {
    // The cap is tested before the small-block shortcut, so a cap below 1 MiB still takes effect;
    // a cap of 0 is no cap.
    if (gIEMaxImageBytes > 0 && size > gIEMaxImageBytes) return true;
    if (size <= kSmallBlockBytes) return false;
    return size > std::min<int64_t>(PhysicalBytes(), PTRDIFF_MAX);
}

// Does not touch any image. Members that must leave the image consistent call ResetEmpty first, or
// go through RaiseOutOfMemory.
[[noreturn]] void ThrowOutOfMemory(int64_t w, int64_t h) {
    throw EIEOutOfMemory("Not enough memory for an image of " + std::to_string(w) + " x " + std::to_string(h) +
                         " pixels");
}

// Row length and total size of a w x h image of the given depth, or an out-of-memory error when
// a row does not fit the int row length or the whole exceeds what memory can hold.
int64_t CheckedImageBytes(int64_t w, int64_t h, int bits, int& rowLen) {
    const int64_t rl = IERowLen(w, bits);
    // At 24 bits a width of 715827881 gives a row of 2147483644 bytes and passes; one pixel more
    // rounds up to 2147483648 and is refused. This test also keeps the product below within 64
    // bits.
    if (rl > INT_MAX) ThrowOutOfMemory(w, h);
    const int64_t size = rl * h; // rl < 2^31 and h < 2^31: no overflow
    rowLen = static_cast<int>(rl);
    return size;
}

// The limit is tested before the block is requested. The caller has to remember size, because
// IEFreePixelBlock needs the same length to release the block.
uint8_t* AllocPixelBytes(int64_t size, int64_t w, int64_t h) {
    if (ExceedsImageLimit(size)) ThrowOutOfMemory(w, h);
    // Zeroed, so that pixels a broken file leaves unwritten are black and the same every run.
    uint8_t* p = IEAllocPixelBlock(static_cast<size_t>(size));
    if (!p) ThrowOutOfMemory(w, h);
    return p;
}

// The library's own platform bitmap: a top-down DIB on the heap.
class TIEHeapPlatformBitmap : public TIEPlatformBitmap {
public:
    ~TIEHeapPlatformBitmap() override { IEFreePixelBlock(fBits, fBitsSize); }
    int GetWidth() const override { return fWidth; }
    int GetHeight() const override { return fHeight; }
    int GetBitCount() const override { return fBitCount; }
    int GetRowLen() const override { return fRowLen; }
    void SetBitCount(int bits) override {
        // A depth other than 1 or 8 becomes 24, so fBitCount holds one of these three values. The
        // pixels are not carried over, since bytes of one depth mean nothing in another.
        if (bits != 1 && bits != 8) bits = 24;
        if (bits == fBitCount) return;
        Reallocate(fWidth, fHeight, bits, false);
    }
    void SetSize(int width, int height) override {
        width = std::max(width, 0);
        height = std::max(height, 0);
        // An unchanged size returns early, which leaves both the pixels and the row addresses as
        // they were.
        if (width == fWidth && height == fHeight) return;
        Reallocate(width, height, fBitCount, true);
    }
    uint8_t* GetScanLine(int row) override {
        if (row < 0 || row >= fHeight || !fBits) return nullptr;
        return fBits + static_cast<int64_t>(row) * fRowLen;
    }
    void SetPaletteEntry(int index, TRGB color) override {
        if (index >= 0 && index < 256) fPalette[index] = color;
    }
    TRGB GetPaletteEntry(int index) const override { return index >= 0 && index < 256 ? fPalette[index] : TRGB{}; }

private:
    void Reallocate(int width, int height, int bits, bool keep) {
        int rowLen = 0;
        const int64_t size = CheckedImageBytes(width, height, bits, rowLen);
        // The new block is obtained before the old one is released, so an exception here leaves
        // the bitmap unchanged. A zero size needs no block, yet the width, height and depth are
        // still recorded.
        uint8_t* bitsPtr = size > 0 ? AllocPixelBytes(size, width, height) : nullptr;
        if (keep && fBits && bitsPtr) {
            const int rows = std::min(height, fHeight);
            // Old and new rows can differ in length, so rows are copied one by one at their own
            // strides, limited to the shorter of the two.
            const int len = std::min(rowLen, fRowLen);
            for (int r = 0; r < rows; ++r)
                std::memcpy(bitsPtr + static_cast<int64_t>(r) * rowLen, fBits + static_cast<int64_t>(r) * fRowLen,
                            static_cast<size_t>(len));
        }
        IEFreePixelBlock(fBits, fBitsSize);
        fBits = bitsPtr;
        fBitsSize = static_cast<size_t>(size);
        fWidth = width;
        fHeight = height;
        fBitCount = bits;
        fRowLen = rowLen;
    }

    int fWidth = 0;
    int fHeight = 0;
    int fBitCount = 24;
    int fRowLen = 0;
    uint8_t* fBits = nullptr;
    // Must stay the length fBits was allocated with, because it is passed back when the block is
    // released.
    size_t fBitsSize = 0;
    TRGB fPalette[256] = {};
};

} // namespace

std::unique_ptr<TIEPlatformBitmap> IECreateHeapPlatformBitmap() { return std::make_unique<TIEHeapPlatformBitmap>(); }

// May be replaced or set to null; with null, the places that create a bitmap fall back to the heap
// version.
TIEPlatformBitmapFactory gIEPlatformBitmapFactory = IECreateHeapPlatformBitmap;

void TIEBitmap::TFreeDeleter::operator()(uint8_t* p) const { IEFreePixelBlock(p, Size); }

// ---------------------------------------------------------------------------------------------
// Life cycle

TIEBitmap::TIEBitmap() : fMemoryMapped(std::make_unique<TIEMemoryMapped>()) {}

uint32_t TIEBitmap::GetFileThreshold() const { return fFileThresholdSet ? fFileThreshold : DefaultFileThreshold(); }

TIEBitmap::TIEBitmap(int width, int height, TIELocation location) : TIEBitmap() {
    // Set before anything else so that GetAlphaChannel returns null here and a plane cannot grow a
    // plane of its own.
    fIsAlpha = true;
    fLocation = location;
    Allocate(width, height, ie8g);
}

TIEBitmap::~TIEBitmap() { FreeImage(); }

// Drops pixels, row pointers, palette and alpha plane together, since they all describe the same
// picture. With keepPlatform the platform bitmap stays attached, which a wrapped bitmap needs in
// order to keep being the view's raster.
void TIEBitmap::ReleaseStore(bool keepPlatform) {
    fMemoryMapped->Free();
    fMemoryBits.reset();
    fRowPointers.clear();
    fPalette.reset();
    fPaletteLen = 0;
    fAlphaChannel.reset();
    if (!keepPlatform) {
        fOwnedBitmap.reset();
        fBitmap = nullptr;
    }
}

// Also ends a wrapping: the foreign bitmap is let go of but not destroyed, as only fOwnedBitmap
// owns one. fLocation, the file threshold and the byte bound stay, so they apply to the next
// allocation.
void TIEBitmap::FreeImage() {
    ReleaseStore(false);
    fWidth = 0;
    fHeight = 0;
    fBitCount = 0;
    fRowLen = 0;
    fPixelFormat = ienull;
    fFull = false;
    fWrapped = false;
}

void TIEBitmap::ResetEmpty() {
    // Only a wrapped bitmap survives this call, so the block below shrinks the view's raster to
    // match the empty image. An exception from it is swallowed because the callers are about to
    // report the original failure.
    ReleaseStore(fWrapped);
    if (fBitmap) {
        try {
            fBitmap->SetSize(0, 0);
        } catch (...) {}
    }
    fWidth = 0;
    fHeight = 0;
    fRowLen = 0;
    fFull = false;
}

// The size comes in by value, so passing fWidth and fHeight still names the requested size in the
// message after ResetEmpty has zeroed them.
void TIEBitmap::RaiseOutOfMemory(int64_t w, int64_t h) {
    ResetEmpty();
    ThrowOutOfMemory(w, h);
}

// Dimensions and a format can be set without a store behind them, so the size alone does not tell
// whether rows may be touched.
bool TIEBitmap::HasPixels() const {
    return fWidth > 0 && fHeight > 0 && fPixelFormat != ienull &&
        (fMemoryBits || fMemoryMapped->IsOpen() || !fRowPointers.empty());
}

void TIEBitmap::UpdateRowLen() {
    const int64_t rl = IERowLen(fWidth, fBitCount);
    // A row too long for int is recorded as 0 instead of a truncated number; CheckedImageBytes
    // refuses such a width before a store is made.
    fRowLen = rl > INT_MAX ? 0 : static_cast<int>(rl);
}

std::string TIEBitmap::GetTempFileName() const { return fMemoryMapped->GetFileName(); }

// ---------------------------------------------------------------------------------------------
// Allocation

void TIEBitmap::Allocate(int width, int height, TIEPixelFormat format) {
    // A wrapped image keeps its platform bitmap, so the new picture lands in the same raster;
    // FreeImage would cut that link.
    if (fWrapped)
        ReleaseStore(true);
    else
        FreeImage();
    fWidth = std::max(width, 0);
    fHeight = std::max(height, 0);
    fPixelFormat = format;
    AllocateImage();
}

void TIEBitmap::AllocateImage() {
    fFull = false;
    fBitCount = IEBitsPerPixel(fPixelFormat);
    if (fLocation == ieTBitmap) {
        AllocatePlatform();
        return;
    }
    UpdateRowLen();
    // An image without area or format keeps what was set but gets no store, and GetScanLine then
    // returns null for its rows.
    if (fWidth <= 0 || fHeight <= 0 || fPixelFormat == ienull) return;
    int rowLen = 0;
    int64_t size = 0;
    try {
        size = CheckedImageBytes(fWidth, fHeight, fBitCount, rowLen);
    } catch (...) {
        // CheckedImageBytes throws without knowing the image, so the half-set dimensions are
        // cleared here before the error travels on.
        ResetEmpty();
        throw;
    }
    if (fMaxBytes > 0 && size > fMaxBytes) RaiseOutOfMemory(fWidth, fHeight);
    fRowLen = rowLen;
    // A cap the caller set holds for both stores, so that it bounds the temporary file too.
    if (gIEMaxImageBytes > 0 && size > gIEMaxImageBytes) RaiseOutOfMemory(fWidth, fHeight);
    // The full 256 entries are allocated whatever the file declares, so any 8-bit index stays
    // inside the table.
    if (fPixelFormat == ie8p) {
        fPalette = std::make_unique<TRGB[]>(256);
        fPaletteLen = 256;
    }
    // A small block stays in memory without asking the system how much memory is free.
    if (fLocation == ieFile &&
        ((!fFileThresholdSet && size < kSmallBlockBytes) || size < static_cast<int64_t>(GetFileThreshold())))
        fLocation = ieMemory;
    // When the temporary file cannot be made the image falls back to memory, where AllocPixelBytes
    // applies the physical memory limit that a file is not held to.
    if (fLocation == ieFile && !fMemoryMapped->Create(size)) fLocation = ieMemory;
    if (fLocation == ieMemory) {
        try {
            fMemoryBits = std::unique_ptr<uint8_t, TFreeDeleter>(AllocPixelBytes(size, fWidth, fHeight),
                                                                 TFreeDeleter{static_cast<size_t>(size)});
        } catch (...) {
            ResetEmpty();
            throw;
        }
    }
}

// Bit depth of the platform store for a format: it has no 16-bit gray.
static int PlatformBits(TIEPixelFormat f) {
    switch (f) {
    case ie1g: return 1;
    case ie8p:
    case ie8g:
    case ie16g: return 8;
    default: return 24;
    }
}

void TIEBitmap::SyncPlatformFormat() {
    // The platform store cannot hold 16-bit gray, so the format itself changes and callers have to
    // read GetPixelFormat again afterwards.
    if (fPixelFormat == ie16g) fPixelFormat = ie8g;
    if (fPixelFormat == ienull) {
        const int bits = fBitmap->GetBitCount();
        fPixelFormat = bits == 1 ? ie1g : bits == 8 ? ie8p : ie24RGB;
    }
    const int bits = PlatformBits(fPixelFormat);
    // The depth is set only when it differs, because SetBitCount leaves the content undefined and
    // would cost an existing raster its pixels.
    if (fBitmap->GetBitCount() != bits) fBitmap->SetBitCount(bits);
    fBitCount = IEBitsPerPixel(fPixelFormat);
    if (fPixelFormat == ie8p) {
        // A palette already held here wins; only a missing one is read from the platform bitmap.
        if (!fPalette) {
            fPalette = std::make_unique<TRGB[]>(256);
            fPaletteLen = 256;
            for (int i = 0; i < 256; ++i) fPalette[i] = fBitmap->GetPaletteEntry(i);
        }
    } else {
        fPalette.reset();
        fPaletteLen = 0;
    }
    // An 8-bit platform raster stores indices, so gray needs an identity ramp: entry 128 is (128,
    // 128, 128), and a gray value then shows as itself.
    if (fPixelFormat == ie8g)
        for (int i = 0; i < 256; ++i) fBitmap->SetPaletteEntry(i, TRGB{uint8_t(i), uint8_t(i), uint8_t(i)});
}

void TIEBitmap::AllocatePlatform() {
    if (!fBitmap) {
        fOwnedBitmap = gIEPlatformBitmapFactory ? gIEPlatformBitmapFactory() : IECreateHeapPlatformBitmap();
        fBitmap = fOwnedBitmap.get();
    }
    if (fPixelFormat == ie16g) fPixelFormat = ie8g;
    fBitCount = IEBitsPerPixel(fPixelFormat);
    const bool empty = fWidth <= 0 || fHeight <= 0 || fPixelFormat == ienull;
    // An empty request is carried out as 0 x 0, so that a reused platform bitmap also gives up its
    // old raster.
    const int w = empty ? 0 : fWidth;
    const int h = empty ? 0 : fHeight;
    try {
        int rowLen = 0;
        const int64_t size = CheckedImageBytes(w, h, PlatformBits(fPixelFormat), rowLen);
        if (ExceedsImageLimit(size)) ThrowOutOfMemory(w, h);
        // The old raster goes first: a new image never pays for converting or copying the one
        // it replaces, and its store starts zeroed.
        if (fBitmap->GetWidth() != 0 || fBitmap->GetHeight() != 0) fBitmap->SetSize(0, 0);
        if (fPixelFormat != ienull) {
            // The depth is changed while the bitmap is still 0 x 0, before the final SetSize, so
            // the raster is allocated once and at the right depth.
            if (fBitmap->GetBitCount() != PlatformBits(fPixelFormat)) fBitmap->SetBitCount(PlatformBits(fPixelFormat));
            if (fPixelFormat == ie8p) {
                fPalette = std::make_unique<TRGB[]>(256);
                fPaletteLen = 256;
                for (int i = 0; i < 256; ++i) fBitmap->SetPaletteEntry(i, TRGB{});
            } else if (fPixelFormat == ie8g) {
                for (int i = 0; i < 256; ++i) fBitmap->SetPaletteEntry(i, TRGB{uint8_t(i), uint8_t(i), uint8_t(i)});
            }
        }
        fBitmap->SetSize(w, h);
        // A platform bitmap may decline a size without throwing, so the result is compared with
        // the request before any row is trusted to exist.
        if (fBitmap->GetWidth() != w || fBitmap->GetHeight() != h) ThrowOutOfMemory(fWidth, fHeight);
    } catch (const std::bad_alloc&) {
        // EIEOutOfMemory derives from std::bad_alloc, so the checks above and a failure inside the
        // platform bitmap both arrive here. The size is copied first because ResetEmpty zeroes the
        // members used in the message.
        const int64_t rw = fWidth, rh = fHeight;
        ResetEmpty();
        ThrowOutOfMemory(rw, rh);
    }
    if (empty) {
        fWidth = fHeight = 0;
        UpdateRowLen();
        return;
    }
    UpdateRowLen();
    BuildRowPointers();
}

// Caches the address of every row. The cache goes stale once the platform bitmap changes size or
// depth, so it has to be rebuilt after each such change.
void TIEBitmap::BuildRowPointers() {
    fRowPointers.clear();
    if (!fBitmap || fWidth <= 0 || fHeight <= 0) return;
    // Pixel code writes up to fRowLen bytes per row, so a platform row shorter than that would be
    // overrun. A longer one is fine, as each row has its own pointer.
    if (fBitmap->GetRowLen() < fRowLen) RaiseOutOfMemory(fWidth, fHeight);
    fRowPointers.resize(static_cast<size_t>(fHeight));
    for (int r = 0; r < fHeight; ++r) {
        uint8_t* p = fBitmap->GetScanLine(r);
        if (!p) RaiseOutOfMemory(fWidth, fHeight);
        fRowPointers[static_cast<size_t>(r)] = p;
    }
}

// Wraps a bitmap without taking ownership: the caller must keep it alive until this image is
// freed, wraps another or is destroyed. A null argument just leaves the image empty.
void TIEBitmap::EncapsulateTBitmap(TIEPlatformBitmap* bitmap) {
    // Read before FreeImage, which resets the format to ienull; the 8-bit case below depends on
    // it.
    const TIEPixelFormat previous = fPixelFormat;
    FreeImage();
    if (!bitmap) return;
    fBitmap = bitmap;
    fWrapped = true;
    fLocation = ieTBitmap;
    switch (bitmap->GetBitCount()) {
    case 1: fPixelFormat = ie1g; break;
    case 24: fPixelFormat = ie24RGB; break;
    // An 8-bit raster is gray only when this bitmap said so; otherwise its palette is taken.
    case 8: fPixelFormat = previous == ie8g ? ie8g : ie8p; break;
    default: fPixelFormat = ienull; break;
    }
    SyncPlatformFormat();
    fWidth = bitmap->GetWidth();
    fHeight = bitmap->GetHeight();
    UpdateRowLen();
    BuildRowPointers();
}

// ---------------------------------------------------------------------------------------------
// Rows

uint8_t* TIEBitmap::GetScanLine(int row) {
    if (row < 0 || row >= fHeight) return nullptr;
    // Memory blocks are stored bottom-up: in an image of height 3, row 0 starts at 2 * fRowLen and
    // row 2 at offset 0.
    if (fMemoryBits) return fMemoryBits.get() + static_cast<int64_t>(fHeight - row - 1) * fRowLen;
    if (fMemoryMapped->IsOpen()) {
        // The file is laid out top-down, so the row number gives the offset directly. The product
        // is 64-bit because a file can be larger than int can address.
        uint8_t* p = fMemoryMapped->Map(static_cast<int64_t>(row) * fRowLen, fRowLen);
        if (!p) throw EIEOutOfMemory("Cannot map row " + std::to_string(row) + " of the temporary image file");
        return p;
    }
    if (static_cast<size_t>(row) < fRowPointers.size()) return fRowPointers[static_cast<size_t>(row)];
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Size changes

void TIEBitmap::SetWidth(int w) { ResizeTo(std::max(w, 0), fHeight, fHeight); }

void TIEBitmap::SetHeight(int h) { ResizeTo(fWidth, std::max(h, 0), fWidth); }

// otherDimension is the side that is not changing. While it is 0 there is nothing to store, so
// SetWidth(100) on an empty image only records the width and a following SetHeight(50) allocates
// 100 x 50 in one go.
void TIEBitmap::ResizeTo(int w, int h, int otherDimension) {
    if (w == fWidth && h == fHeight) return;
    if (fLocation == ieTBitmap) {
        ResizePlatform(w, h);
        return;
    }
    if (fPixelFormat == ienull || otherDimension == 0) {
        fWidth = w;
        fHeight = h;
        UpdateRowLen();
        return;
    }
    TIEBitmap old;
    // The current picture moves into old without copying pixels, which leaves this image free to
    // allocate its new store while the rows are still readable there.
    SwitchTo(old);
    Allocate(w, h, old.fPixelFormat);
    if (old.fPalette && fPalette) std::copy(old.fPalette.get(), old.fPalette.get() + 256, fPalette.get());
    const int rows = std::min(fHeight, old.fHeight);
    const int len = std::min(fRowLen, old.fRowLen);
    // Keeps the top rows and left columns that both sizes share. GetScanLine hides that the two
    // images may use different stores.
    for (int r = 0; r < rows; ++r) std::memcpy(GetScanLine(r), old.GetScanLine(r), static_cast<size_t>(len));
    // The plane moved to old along with the pixels; it is resized on its own and attached here
    // again.
    if (auto alpha = old.DetachAlphaChannel()) {
        alpha->SetWidth(fWidth);
        alpha->SetHeight(fHeight);
        AttachAlphaChannel(std::move(alpha));
    }
    fFull = false;
}

void TIEBitmap::ResizePlatform(int w, int h) {
    if (!fBitmap) {
        fOwnedBitmap = gIEPlatformBitmapFactory ? gIEPlatformBitmapFactory() : IECreateHeapPlatformBitmap();
        fBitmap = fOwnedBitmap.get();
    }
    // Dropped first, since both the format sync and SetSize may move the raster and leave these
    // pointers dangling.
    fRowPointers.clear();
    try {
        SyncPlatformFormat();
        int rowLen = 0;
        const int64_t size = CheckedImageBytes(w, h, PlatformBits(fPixelFormat), rowLen);
        if (ExceedsImageLimit(size)) ThrowOutOfMemory(w, h);
        fBitmap->SetSize(w, h);
        if (fBitmap->GetWidth() != w || fBitmap->GetHeight() != h) ThrowOutOfMemory(w, h);
    } catch (const std::bad_alloc&) {
        ResetEmpty();
        ThrowOutOfMemory(w, h);
    }
    fWidth = fBitmap->GetWidth();
    fHeight = fBitmap->GetHeight();
    UpdateRowLen();
    BuildRowPointers();
    if (fAlphaChannel) {
        fAlphaChannel->SetWidth(fWidth);
        fAlphaChannel->SetHeight(fHeight);
    }
    fFull = false;
}

void TIEBitmap::SwitchTo(TIEBitmap& target) {
    if (&target == this) return;
    target.FreeImage();
    // Swapped rather than moved, because other methods use fMemoryMapped without a null test; this
    // image gets the target's, already freed, in return.
    std::swap(target.fMemoryMapped, fMemoryMapped);
    target.fWidth = fWidth;
    target.fHeight = fHeight;
    target.fBitCount = fBitCount;
    target.fRowLen = fRowLen;
    target.fPixelFormat = fPixelFormat;
    target.fPalette = std::move(fPalette);
    target.fPaletteLen = fPaletteLen;
    target.fAlphaChannel = std::move(fAlphaChannel);
    // The plane's back pointer must follow the move, or later alpha writes would clear the full
    // flag of the wrong image.
    if (target.fAlphaChannel) target.fAlphaChannel->fAlphaOwner = &target;
    target.fMemoryBits = std::move(fMemoryBits);
    target.fBitmap = fBitmap;
    target.fOwnedBitmap = std::move(fOwnedBitmap);
    target.fRowPointers = std::move(fRowPointers);
    target.fLocation = fLocation;
    target.fFull = fFull;
    target.fWrapped = fWrapped;
    // The target holds the platform bitmap now, so the pointer is cleared before FreeImage resets
    // the rest. Location, threshold and byte bound of this image remain.
    fBitmap = nullptr;
    fRowPointers.clear();
    FreeImage();
}

void TIEBitmap::Assign(TIEBaseBitmap& source) {
    if (&source == this) return;
    auto* src = dynamic_cast<TIEBitmap*>(&source);
    if (src && src == fAlphaChannel.get()) {
        // Assigning an image its own alpha plane would destroy the source, as Allocate frees the
        // plane. Holding it in keep lets it outlive the copy.
        std::unique_ptr<TIEBitmap> keep = std::move(fAlphaChannel);
        Assign(*keep);
        return;
    }
    const int w = source.GetWidth();
    const int h = source.GetHeight();
    const TIEPixelFormat format = source.GetPixelFormat();
    Allocate(w, h, format);
    if (src && src->fPalette && fPalette) std::copy(src->fPalette.get(), src->fPalette.get() + 256, fPalette.get());
    // Allocation gave the platform bitmap a blank palette, so the colors just copied are passed on
    // to it as well.
    if (fLocation == ieTBitmap && fPixelFormat == ie8p)
        for (int i = 0; i < 256; ++i) fBitmap->SetPaletteEntry(i, fPalette[i]);
    if (HasPixels()) {
        const int len = std::min(fRowLen, source.GetRowLen());
        for (int r = 0; r < fHeight; ++r) {
            const uint8_t* s = source.GetScanLine(r);
            uint8_t* d = GetScanLine(r);
            if (!s || !d) continue;
            // The formats differ only when a platform store turned 16-bit gray into 8-bit gray. A
            // source value of 0xABCD then becomes 0xAB.
            if (fPixelFormat == format) {
                std::memcpy(d, s, static_cast<size_t>(len));
            } else {
                // A platform store has no 16-bit gray: keep the high byte.
                for (int x = 0; x < fWidth; ++x) {
                    uint16_t v;
                    std::memcpy(&v, s + 2 * x, 2);
                    d[x] = static_cast<uint8_t>(v >> 8);
                }
            }
        }
    }
    if (src) {
        fFull = src->fFull;
        // GetAlphaChannel creates the plane here first; an alpha plane is skipped because it would
        // get null.
        if (src->fAlphaChannel && !fIsAlpha) GetAlphaChannel()->Assign(*src->fAlphaChannel);
    }
}

// ---------------------------------------------------------------------------------------------
// Palette

bool TIEBitmap::GetPalette(int index, TRGB& color) const {
    if (index < 0 || index >= fPaletteLen || !fPalette) return false;
    color = fPalette[index];
    return true;
}

TRGB TIEBitmap::GetPalette(int index) const {
    TRGB c{};
    GetPalette(index, c);
    return c;
}

void TIEBitmap::SetPalette(int index, TRGB color) {
    // Only a paletted image has a nonzero fPaletteLen, so calls on other formats are ignored and
    // the gray ramp of a platform raster cannot be overwritten.
    if (index < 0 || index >= fPaletteLen || !fPalette) return;
    fPalette[index] = color;
    if (fLocation == ieTBitmap && fBitmap && fBitmap->GetBitCount() == 8) fBitmap->SetPaletteEntry(index, color);
}

// ---------------------------------------------------------------------------------------------
// Pixels

bool TIEBitmap::GetPixels_ie1g(int x, int y) { return IEGetBit1(GetScanLine(y), x); }

// The pixel accessors do not check coordinates; x and y must lie inside an image that has pixels.
// Writing a lesser value clears the full flag, but writing the maximum does not set it again.
void TIEBitmap::SetPixels_ie1g(int x, int y, bool v) {
    IESetBit1(GetScanLine(y), x, v);
    if (!v) fFull = false;
}

uint8_t TIEBitmap::GetPixels_ie8(int x, int y) { return GetScanLine(y)[x]; }

void TIEBitmap::SetPixels_ie8(int x, int y, uint8_t v) {
    GetScanLine(y)[x] = v;
    if (v < 255) {
        fFull = false;
        // On an alpha plane a value below 255 also means the owning picture is no longer fully
        // opaque.
        if (fAlphaOwner) fAlphaOwner->fFull = false;
    }
}

uint16_t TIEBitmap::GetPixels_ie16g(int x, int y) {
    uint16_t v;
    // Copied bytewise, so the row needs no particular alignment; the value is held in the
    // machine's byte order.
    std::memcpy(&v, GetScanLine(y) + 2 * static_cast<int64_t>(x), 2);
    return v;
}

void TIEBitmap::SetPixels_ie16g(int x, int y, uint16_t v) {
    std::memcpy(GetScanLine(y) + 2 * static_cast<int64_t>(x), &v, 2);
    if (v < 65535) fFull = false;
}

TRGB TIEBitmap::GetPixels_ie24RGB(int x, int y) {
    TRGB c;
    std::memcpy(&c, GetScanLine(y) + 3 * static_cast<int64_t>(x), 3);
    return c;
}

void TIEBitmap::SetPixels_ie24RGB(int x, int y, TRGB v) {
    std::memcpy(GetScanLine(y) + 3 * static_cast<int64_t>(x), &v, 3);
    if (v.r < 255 || v.g < 255 || v.b < 255) fFull = false;
}

// ---------------------------------------------------------------------------------------------
// Alpha plane

TIEBitmap* TIEBitmap::GetAlphaChannel() {
    if (fIsAlpha) return nullptr;
    if (!fAlphaChannel) {
        auto alpha = std::make_unique<TIEBitmap>();
        alpha->fIsAlpha = true;
        alpha->fAlphaOwner = this;
        // Threshold and location are copied before Allocate, which reads them to choose the
        // plane's store.
        alpha->fFileThreshold = fFileThreshold;
        alpha->fFileThresholdSet = fFileThresholdSet;
        alpha->fLocation = fLocation;
        alpha->Allocate(fWidth, fHeight, ie8g);
        fAlphaChannel = std::move(alpha);
    }
    return fAlphaChannel.get();
}

void TIEBitmap::RemoveAlphaChannel() {
    if (!fIsAlpha) fAlphaChannel.reset();
}

// The owner link is cut first, so a detached plane can be edited, or outlive this image, without
// reaching back to it.
std::unique_ptr<TIEBitmap> TIEBitmap::DetachAlphaChannel() {
    if (fAlphaChannel) fAlphaChannel->fAlphaOwner = nullptr;
    return std::move(fAlphaChannel);
}

// The plane's size is not compared with the image's; the caller has to match them, as ResizeTo
// does.
void TIEBitmap::AttachAlphaChannel(std::unique_ptr<TIEBitmap> alpha) {
    if (fIsAlpha || !alpha) return;
    alpha->fIsAlpha = true;
    alpha->fAlphaOwner = this;
    fAlphaChannel = std::move(alpha);
}

uint8_t TIEBitmap::GetAlpha(int x, int y) {
    // Asking for alpha creates a missing plane, so even a read can allocate and can raise an
    // out-of-memory error.
    TIEBitmap* a = GetAlphaChannel();
    return a ? a->GetPixels_ie8(x, y) : 255;
}

void TIEBitmap::SetAlpha(int x, int y, uint8_t v) {
    TIEBitmap* a = GetAlphaChannel();
    if (!a) return;
    a->SetPixels_ie8(x, y, v);
    if (v < 255) fFull = false;
}

// ---------------------------------------------------------------------------------------------
// Fill and masks

void TIEBitmap::Fill(uint32_t value) {
    // Worked out before the rows are written, from the part of value the format keeps: 0x1FF fills
    // an 8-bit image with 255 and counts as full.
    bool full = false;
    switch (fPixelFormat) {
    case ie1g: full = value > 0; break;
    case ie8p:
    case ie8g: full = uint8_t(value) == 255; break;
    case ie16g: full = uint16_t(value) == 65535; break;
    case ie24RGB: full = (value & 0xFFFFFF) == 0xFFFFFF; break;
    default: return;
    }
    for (int y = 0; y < fHeight && HasPixels(); ++y) {
        uint8_t* row = GetScanLine(y);
        switch (fPixelFormat) {
        // Sets the padding at the end of each row too, which is harmless because no pixel lies
        // there.
        case ie1g: std::memset(row, value > 0 ? 0xFF : 0, static_cast<size_t>(fRowLen)); break;
        case ie8p:
        case ie8g: std::memset(row, uint8_t(value), static_cast<size_t>(fRowLen)); break;
        case ie16g: {
            const uint16_t v = uint16_t(value);
            for (int x = 0; x < fWidth; ++x) std::memcpy(row + 2 * x, &v, 2);
            break;
        }
        case ie24RGB: {
            const TRGB c = TColor2TRGB(value);
            for (int x = 0; x < fWidth; ++x) std::memcpy(row + 3 * static_cast<int64_t>(x), &c, 3);
            break;
        }
        default: break;
        }
    }
    fFull = full;
}

void TIEBitmap::CopyFromTIEMask(const TIEMask& mask) {
    // An image without pixels takes the mask's size as 8-bit gray; one that has pixels keeps its
    // size and format, and only the shared area is written.
    if (!HasPixels()) {
        if (mask.GetWidth() <= 0 || mask.GetHeight() <= 0) return;
        Allocate(mask.GetWidth(), mask.GetHeight(), ie8g);
    }
    const int w = std::min(fWidth, mask.GetWidth());
    const int h = std::min(fHeight, mask.GetHeight());
    // A mask smaller than the image leaves pixels untouched whose values are not examined, so the
    // result cannot be called full.
    bool full = w == fWidth && h == fHeight;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = GetScanLine(y);
        for (int x = 0; x < w; ++x) {
            uint8_t v = mask.GetPixel(x, y);
            // A 1-bit mask yields 0 or 1, which is stretched to 0 or 255 so both mask depths use
            // the same scale.
            if (mask.GetBitsPerPixel() == 1) v = v ? 255 : 0;
            if (v < 255) full = false;
            switch (fPixelFormat) {
            case ie1g: IESetBit1(row, x, v != 0); break;
            case ie8p:
            case ie8g: row[x] = v; break;
            case ie16g: {
                // Repeating the byte maps the whole range: 0xAB becomes 0xABAB, and 255 becomes
                // exactly 65535.
                const uint16_t v16 = uint16_t(v << 8 | v);
                std::memcpy(row + 2 * x, &v16, 2);
                break;
            }
            case ie24RGB: {
                const TRGB c{v, v, v};
                std::memcpy(row + 3 * static_cast<int64_t>(x), &c, 3);
                break;
            }
            default: break;
            }
        }
    }
    fFull = full;
    if (!full && fAlphaOwner) fAlphaOwner->fFull = false;
}

// ---------------------------------------------------------------------------------------------
// TIEMask

void TIEMask::AllocateBits(int width, int height, int bitsPerPixel) {
    FreeBits();
    fBitsPerPixel = bitsPerPixel == 1 ? 1 : 8;
    if (width <= 0 || height <= 0) return;
    // Only 1-bit rows are padded to 4 bytes: 10 pixels take 4 bytes at 1 bit and 10 bytes at 8
    // bits. Callers must step by GetRowLen.
    const int64_t rowLen = fBitsPerPixel == 1 ? IERowLen(width, 1) : width;
    const int64_t size = rowLen * height;
    if (rowLen > INT_MAX || ExceedsImageLimit(size)) ThrowOutOfMemory(width, height);
    try {
        fBits.assign(static_cast<size_t>(size), 0);
    } catch (const std::bad_alloc&) {
        ThrowOutOfMemory(width, height);
    }
    // Set only once the bytes exist, so a failed allocation leaves an empty mask whose accessors
    // reject every coordinate.
    fWidth = width;
    fHeight = height;
    fRowLen = static_cast<int>(rowLen);
}

void TIEMask::FreeBits() {
    fBits.clear();
    fBits.shrink_to_fit();
    fWidth = fHeight = fRowLen = 0;
    // An empty box starts with its minimum at the largest int, so the first nonzero pixel replaces
    // it; IsEmpty tests fX1 for this value.
    fX1 = fY1 = 2147483647;
    fX2 = fY2 = 0;
    fFull = false;
}

uint8_t* TIEMask::GetScanLine(int y) {
    if (y < 0 || y >= fHeight) return nullptr;
    // Rows run bottom-up, as in an image's memory block, so the last row comes first in fBits.
    return fBits.data() + static_cast<int64_t>(fHeight - y - 1) * fRowLen;
}

const uint8_t* TIEMask::GetScanLine(int y) const {
    if (y < 0 || y >= fHeight) return nullptr;
    return fBits.data() + static_cast<int64_t>(fHeight - y - 1) * fRowLen;
}

void TIEMask::SetPixel(int x, int y, uint8_t value) {
    if (x < 0 || y < 0 || x >= fWidth || y >= fHeight) return;
    // The box only grows: writing 0 over a set pixel does not shrink it, so it bounds the nonzero
    // pixels set this way without always being tight.
    if (value) {
        fX1 = std::min(fX1, x);
        fY1 = std::min(fY1, y);
        fX2 = std::max(fX2, x);
        fY2 = std::max(fY2, y);
    }
    uint8_t* row = GetScanLine(y);
    if (fBitsPerPixel == 1)
        IESetBit1(row, x, value != 0);
    else
        row[x] = value;
}

uint8_t TIEMask::GetPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= fWidth || y >= fHeight) return 0;
    const uint8_t* row = GetScanLine(y);
    if (fBitsPerPixel == 1) return IEGetBit1(row, x) ? 1 : 0;
    return row[x];
}

void TIEMask::Fill(uint8_t value) { std::fill(fBits.begin(), fBits.end(), value); }

// Clears pixels and box but keeps size and depth, so the mask can be drawn again without another
// AllocateBits.
void TIEMask::Empty() {
    Fill(0);
    fX1 = fY1 = 2147483647;
    fX2 = fY2 = 0;
}

} // namespace corvane
