// The in-memory image every reader writes, the transparency mask, and the platform seams
// (the bitmap a view owns, the view the I/O component shows its image in).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/ietypes.h"

namespace corvane {

enum TIEPixelFormat : uint8_t { ienull = 0, ie1g = 1, ie8p = 2, ie8g = 3, ie16g = 4, ie24RGB = 5 };
enum TIELocation : uint8_t { ieMemory = 0, ieFile = 1, ieTBitmap = 2 };

int IEBitsPerPixel(TIEPixelFormat f);
// ((width * bits + 31) / 32) * 4, in 64 bits.
int64_t IERowLen(int64_t width, int bitsPerPixel);

// A device-independent bitmap owned by the platform (the view's raster). Rows are top-down,
// each GetRowLen() bytes (4-byte aligned); 1 bit (MSB first, set = white), 8 bits (indices
// into a 256-entry palette) or 24 bits (blue, green, red).
class TIEPlatformBitmap {
public:
    virtual ~TIEPlatformBitmap() = default;
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    virtual int GetBitCount() const = 0;
    virtual int GetRowLen() const = 0;
    // Changes the bits per pixel (1, 8 or 24), keeping the size; content undefined.
    virtual void SetBitCount(int bits) = 0;
    // Changes the size keeping the rows and columns that remain; new area undefined.
    virtual void SetSize(int width, int height) = 0;
    virtual uint8_t* GetScanLine(int row) = 0;
    virtual void SetPaletteEntry(int index, TRGB color) = 0;
    virtual TRGB GetPaletteEntry(int index) const = 0;
};

// Makes new platform bitmaps for bitmaps of location ieTBitmap that wrap none. The library's
// default keeps the pixels on the heap; the window installs one that makes views' rasters.
using TIEPlatformBitmapFactory = std::unique_ptr<TIEPlatformBitmap> (*)();
extern TIEPlatformBitmapFactory gIEPlatformBitmapFactory;
std::unique_ptr<TIEPlatformBitmap> IECreateHeapPlatformBitmap();

// Upper bound for the pixel bytes of one image, held in memory or in its temporary file; 0 means
// the machine's physical memory for the one and the temporary folder's free space for the other.
// Lets a caller (a fuzzing harness, a service) refuse smaller hostile sizes.
extern int64_t gIEMaxImageBytes;

// Raised when an image cannot be allocated (size beyond what the machine can hold).
class EIEOutOfMemory : public std::bad_alloc {
public:
    explicit EIEOutOfMemory(std::string what) : fWhat(std::move(what)) {}
    const char* what() const noexcept override { return fWhat.c_str(); }

private:
    std::string fWhat;
};

class TIEMask;
class TIEMemoryMapped;

class TIEBaseBitmap {
public:
    virtual ~TIEBaseBitmap() = default;
    virtual uint8_t* GetScanLine(int row) = 0;
    virtual int GetBitCount() const = 0;
    virtual int GetHeight() const = 0;
    virtual int GetWidth() const = 0;
    virtual TIEPixelFormat GetPixelFormat() const = 0;
    virtual int GetRowLen() const = 0;
    virtual void Allocate(int width, int height, TIEPixelFormat format) = 0;
    virtual void Assign(TIEBaseBitmap& source) = 0;
};

class TIEBitmap : public TIEBaseBitmap {
public:
    TIEBitmap();
    // An alpha plane: ie8g, width x height, at the given location.
    TIEBitmap(int width, int height, TIELocation location);
    ~TIEBitmap() override;
    TIEBitmap(const TIEBitmap&) = delete;
    TIEBitmap& operator=(const TIEBitmap&) = delete;

    uint8_t* GetScanLine(int row) override;
    int GetBitCount() const override { return fBitCount; }
    int GetHeight() const override { return fHeight; }
    int GetWidth() const override { return fWidth; }
    TIEPixelFormat GetPixelFormat() const override { return fPixelFormat; }
    int GetRowLen() const override { return fRowLen; }
    void Allocate(int width, int height, TIEPixelFormat format) override;
    void Assign(TIEBaseBitmap& source) override;

    void SetWidth(int w);
    void SetHeight(int h);
    void SetPixelFormat(TIEPixelFormat format);
    void FreeImage();
    void EncapsulateTBitmap(TIEPlatformBitmap* bitmap);
    void SwitchTo(TIEBitmap& target);

    TIELocation GetLocation() const { return fLocation; }
    void SetLocation(TIELocation location) { fLocation = location; }
    bool IsWrapped() const { return fWrapped; }
    TIEPlatformBitmap* GetPlatformBitmap() const { return fBitmap; }
    // The path this process reaches the temporary file behind an ieFile image by (empty
    // otherwise); the file itself has no name in the temporary folder.
    std::string GetTempFileName() const;
    // The size from which a new image goes to a temporary file: the one set, or half the free
    // physical memory.
    uint32_t GetFileThreshold() const;
    // A bound of this image's own below the library's (0: none): an allocation beyond it raises
    // EIEOutOfMemory, so a caller can hold a picture a small block claims to what the block can
    // justify.
    int64_t GetMaxBytes() const { return fMaxBytes; }
    void SetMaxBytes(int64_t bytes) { fMaxBytes = bytes; }
    void SetFileThreshold(uint32_t bytes) {
        fFileThreshold = bytes;
        fFileThresholdSet = true;
    }

    int GetPaletteLen() const { return fPaletteLen; }
    bool GetPalette(int index, TRGB& color) const;
    TRGB GetPalette(int index) const; // black outside the palette
    void SetPalette(int index, TRGB color);

    bool GetPixels_ie1g(int x, int y);
    void SetPixels_ie1g(int x, int y, bool v);
    uint8_t GetPixels_ie8(int x, int y);
    void SetPixels_ie8(int x, int y, uint8_t v);
    uint16_t GetPixels_ie16g(int x, int y);
    void SetPixels_ie16g(int x, int y, uint16_t v);
    TRGB GetPixels_ie24RGB(int x, int y);
    void SetPixels_ie24RGB(int x, int y, TRGB v);

    TIEBitmap* GetAlphaChannel(); // nullptr for an alpha plane itself
    bool GetHasAlphaChannel() const { return fAlphaChannel != nullptr; }
    void RemoveAlphaChannel();
    // Takes the alpha plane out (nullptr when there is none) / puts one back; lets an operation
    // that re-allocates the image carry the plane across.
    std::unique_ptr<TIEBitmap> DetachAlphaChannel();
    void AttachAlphaChannel(std::unique_ptr<TIEBitmap> alpha);
    uint8_t GetAlpha(int x, int y);
    void SetAlpha(int x, int y, uint8_t v);
    bool IsAlpha() const { return fIsAlpha; }

    bool GetFull() const { return fFull; }
    void SetFull(bool v) { fFull = v; }
    void Fill(uint32_t value);
    void CopyFromTIEMask(const TIEMask& mask);

private:
    struct TFreeDeleter {
        TFreeDeleter() noexcept : Size(0) {}
        explicit TFreeDeleter(size_t size) noexcept : Size(size) {}
        void operator()(uint8_t* p) const;
        size_t Size; // the length the block was allocated with
    };
    void AllocateImage();
    void AllocatePlatform();
    void SyncPlatformFormat();
    void ConvertTo(TIEPixelFormat format);
    void BuildRowPointers();
    void ReleaseStore(bool keepPlatform);
    void ResizeTo(int w, int h, int otherDimension);
    void ResizePlatform(int w, int h);
    void ResetEmpty();
    bool HasPixels() const;
    void UpdateRowLen();
    [[noreturn]] void RaiseOutOfMemory(int64_t w, int64_t h);

    std::unique_ptr<TIEMemoryMapped> fMemoryMapped;
    int fWidth = 0;
    int fHeight = 0;
    int fBitCount = 0;
    int fRowLen = 0;
    TIEPixelFormat fPixelFormat = ienull;
    std::unique_ptr<TRGB[]> fPalette;
    int fPaletteLen = 0;
    std::unique_ptr<TIEBitmap> fAlphaChannel;
    TIEBitmap* fAlphaOwner = nullptr;
    bool fIsAlpha = false;
    std::unique_ptr<uint8_t, TFreeDeleter> fMemoryBits;
    TIEPlatformBitmap* fBitmap = nullptr;
    std::unique_ptr<TIEPlatformBitmap> fOwnedBitmap;
    std::vector<uint8_t*> fRowPointers;
    TIELocation fLocation = ieFile;
    bool fFull = false;
    bool fWrapped = false;
    uint32_t fFileThreshold = 0;
    bool fFileThresholdSet = false; // false: the default, asked of the system when needed
    int64_t fMaxBytes = 0;
};

class TIEMask {
public:
    TIEMask() = default;
    void AllocateBits(int width, int height, int bitsPerPixel);
    void FreeBits();
    void SetPixel(int x, int y, uint8_t value);
    uint8_t GetPixel(int x, int y) const; // 0 outside; a 1-bit mask gives 0 or 1
    uint8_t* GetScanLine(int y);
    const uint8_t* GetScanLine(int y) const;
    void Fill(uint8_t value);
    void Empty();
    bool IsEmpty() const { return fX1 == 2147483647; }

    int GetWidth() const { return fWidth; }
    int GetHeight() const { return fHeight; }
    int GetBitsPerPixel() const { return fBitsPerPixel; }
    int GetRowLen() const { return fRowLen; }
    int GetX1() const { return fX1; }
    int GetY1() const { return fY1; }
    int GetX2() const { return fX2; }
    int GetY2() const { return fY2; }
    bool GetFull() const { return fFull; }
    void SetFull(bool v) { fFull = v; }

private:
    int fWidth = 0;
    int fHeight = 0;
    int fBitsPerPixel = 0;
    int fRowLen = 0;
    std::vector<uint8_t> fBits;
    int fX1 = 2147483647, fY1 = 2147483647, fX2 = 0, fY2 = 0;
    bool fFull = false;
};

// The preview as the I/O component sees it. The view owns a platform bitmap; the component's
// target image wraps it, so what a reader writes is what the view shows.
class TIEAttachedView {
public:
    virtual ~TIEAttachedView() = default;
    virtual TIEPlatformBitmap* GetPlatformBitmap() = 0;
    virtual bool HasAlphaChannel() const = 0;
    virtual void RemoveAlphaChannel() = 0;
    // 0 transparent, 255 opaque; the mask is 1 or 8 bits per pixel of the image's size.
    virtual void SetAlphaFromMask(const TIEMask& mask) = 0;
    virtual int GetDpiX() const = 0;
    virtual int GetDpiY() const = 0;
    virtual void SetDpi(int dpiX, int dpiY) = 0;
    virtual TRGB GetBackground() const = 0;
    // The raster changed: repaint.
    virtual void Update() = 0;
};

} // namespace corvane
