// The pieces every reader shares: header peeks, the mask, checked row sizes, the palette with its fall-back,
// colour tables, row writers, the buffered row loop, the run-length row cursor and bit readers.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/iebytes.h"
#include "image/iebitmap.h"
#include "image/ietypes.h"
#include "image/ioparams.h"
#include "platform/streams.h"

namespace corvane {

// ---- headers

// Reads n bytes at the stream's position into buf (the bytes the stream lacks are zero) and
// returns a reader over all n of them; got, when given, receives the count really read.
inline TIEByteReader IEReadHeader(TStream& stream, uint8_t* buf, int64_t n, int64_t* got = nullptr) {
    const int64_t r = IEReadPadded(stream, buf, n);
    if (got) *got = r;
    return TIEByteReader(buf, n);
}

// As IEReadHeader, then the stream goes back to where it was: content tests look without moving.
inline int64_t IEPeekHeader(TStream& stream, uint8_t* buf, int64_t n) {
    const int64_t pos = stream.GetPosition();
    const int64_t r = IEReadPadded(stream, buf, n);
    stream.SetPosition(pos);
    return r;
}

// ---- failing with a reason

// The bytes where a signature belongs are not it: an empty stream says so, other bytes are not
// the format. format prefixes the words ("GIF"), what says what is missing.
inline void IEFailSignature(TProgressRec& progress, int64_t bytesRead, std::string_view format, std::string_view what) {
    if (bytesRead <= 0)
        progress.Fail(ieFailEmpty, std::string(format) + ": the file is empty");
    else
        progress.Fail(ieFailNotFormat, std::string(format) + ": " + std::string(what));
}

// "W x H pixels", as the reasons name a picture's size.
inline std::string IESizeText(int64_t width, int64_t height) {
    return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

// Allocates the image; false, with the reason, when the bitmap does not take the size asked.
inline bool IEAllocateImage(TIEBitmap& bitmap, int64_t width, int64_t height, TIEPixelFormat pixelFormat,
                            TProgressRec& progress, std::string_view format) {
    bitmap.Allocate(static_cast<int>(width), static_cast<int>(height), pixelFormat);
    if (bitmap.GetWidth() == width && bitmap.GetHeight() == height) return true;
    progress.Fail(ieFailTooLarge,
                  std::string(format) + ": an image of " + IESizeText(width, height) + " could not be made");
    return false;
}

// IEAllocateImage for a reader that writes every row of the image itself, in bands side by side
// when no progress event is set and the image is large (IEReadRowsBanded, IEReadRowsContiguous):
// the fresh pages are then left for those bands to touch first.
bool IEAllocateImageForBands(TIEBitmap& bitmap, int64_t width, int64_t height, TIEPixelFormat pixelFormat,
                             TProgressRec& progress, std::string_view format);

// ---- the record

// The stored data's bits per sample and samples per pixel, as Common Info shows them.
inline void IESetSampleFields(TIOParamsVals& params, int bitsPerSample, int samplesPerPixel) {
    params.BitsPerSample = bitsPerSample;
    params.SamplesPerPixel = samplesPerPixel;
}

// ---- the transparency mask

// The reader's mask at width x height, made when there is none yet, every pixel opaque (255).
inline TIEMask& IEPrepareMask(std::unique_ptr<TIEMask>& mask, int width, int height) {
    if (!mask) mask = std::make_unique<TIEMask>();
    mask->AllocateBits(width, height, 8);
    mask->Fill(255);
    return *mask;
}

// ---- a long read that is heard from

// A stream over another for a decoder that reads in one long call (GIF's LZW): every kEvery bytes
// read it calls the progress event, the count of rows unchanged, so that the window repaints and
// hears Esc; once the load is aborted it reads as ended, and the decoder stops at once.
class TIEProgressStream : public TStream {
public:
    TIEProgressStream(TStream& inner, TProgressRec& progress) : fInner(inner), fProgress(progress) {}
    int64_t Read(void* buffer, int64_t count) override {
        if (fProgress.Aborted()) return 0;
        const int64_t got = fInner.Read(buffer, count);
        fSince += std::max<int64_t>(got, 0);
        if (fSince >= kEvery) {
            fSince = 0;
            if (fProgress.ProgressEvent)
                fProgress.ProgressEvent(fProgress.Sender, static_cast<int>(fProgress.Done * fProgress.PerUnit));
        }
        return got;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override { return fInner.Seek(offset, origin); }
    int64_t GetSize() override { return fInner.GetSize(); }

private:
    static constexpr int64_t kEvery = int64_t(32) << 10;
    TStream& fInner;
    TProgressRec& fProgress;
    int64_t fSince = 0;
};

// ---- sizes

// Bytes of one row of width pixels of bitsPerSample x samples x planes bits, rounded up to a
// multiple of alignBytes (1 for packed rows, 4 for bitmap rows); nullopt on overflow or a
// negative operand.
std::optional<int64_t> IECheckedRowLen(int64_t width, int64_t bitsPerSample, int64_t samples = 1, int64_t planes = 1,
                                       int64_t alignBytes = 1);

// A file shorter than its pixel data is still decoded from what it holds (the rest reads as
// zeros), unless the bytes the rows need are out of all proportion to the bytes there.
constexpr int64_t kIETruncatedFactor = 16;
constexpr int64_t kIETruncatedMinBytes = int64_t(1) << 22;
inline bool IEPlausibleSize(int64_t needed, int64_t available) {
    if (needed < 0 || available <= 0) return false;
    const auto limit = IECheckedMul(available, kIETruncatedFactor);
    return needed <= std::max(limit ? *limit : INT64_MAX, kIETruncatedMinBytes);
}

// ---- palettes

// A full 256-entry lookup table. Indices the file's table does not cover take entry 0 (black
// without any table), so no index a file holds can read outside it. Packed holds each entry as
// blue, green, red in the low three bytes of a word, for rows put together in 8-byte stores.
struct TIEPalette256 {
    TRGB Entries[256] = {};
    uint64_t Packed[256] = {};
    TIEPalette256() = default;
    TIEPalette256(const TRGB* colors, int count);
    const TRGB& operator[](unsigned i) const { return Entries[i & 0xFF]; }
};

enum TIEColorOrder : uint8_t { ieOrderRGB, ieOrderBGR };

// Decodes count entries of entrySize bytes (3 or 4; a fourth byte is ignored) in the given order.
void IEDecodeColorTable(const uint8_t* src, int count, int entrySize, TIEColorOrder order, TRGB* out);
// Reads count (at most 256) entries from the stream; the entries the stream lacks are black.
// Returns the count of entries read completely.
int IEReadColorTable(TStream& stream, int count, int entrySize, TIEColorOrder order, TRGB* out);

// ---- row writers: one source row to one image row

inline void IEPutBGR(uint8_t* dst, TRGB c) {
    dst[0] = c.b;
    dst[1] = c.g;
    dst[2] = c.r;
}

// 1-, 2-, 4- or 8-bit indices, most significant bits first, to blue, green, red. 8-bit indices
// may lie in the row they are expanded into, 2 x width bytes or more past dst (the last width
// bytes of a 24-bit row): each is read before any pixel that reaches it is written.
void IEIndicesToBGR(const uint8_t* src, int bits, int width, const TIEPalette256& pal, uint8_t* dst);
// 1-, 2- or 4-bit samples, most significant first, widened to one byte each (values kept).
void IEUnpackSamples(const uint8_t* src, int bits, int64_t count, uint8_t* dst);
// 16-bit pixels of 5-5-5 (bit 15 unused) or 5-6-5 channels, red high, each channel widened to
// 8 bits by a shift.
void IERGB555ToBGR(const uint8_t* src, int width, bool bigEndian, uint8_t* dst);
void IERGB565ToBGR(const uint8_t* src, int width, bool bigEndian, uint8_t* dst);
// Blue, green, red and a fourth byte to blue, green, red.
void IEBGRXToBGR(const uint8_t* src, int width, uint8_t* dst);
// Red, green, blue to blue, green, red (src and dst may be the same row).
void IERGBToBGR(const uint8_t* src, int width, uint8_t* dst);
// Grey levels (inverted when invert is set) to blue, green, red of that level.
void IEGrayToBGR(const uint8_t* src, int width, bool invert, uint8_t* dst);
// 16-bit samples to their high byte.
void IE16To8(const uint8_t* src, int64_t count, bool bigEndian, uint8_t* dst);

// Image row of the k-th row in file order.
inline int IEImageRow(int64_t k, int64_t height, bool topDown) {
    return static_cast<int>(topDown ? k : height - 1 - k);
}

// ---- the buffered row loop

// Reads height rows of rowLen bytes in blocks of about kIERowBlock bytes and hands each row to
// row(src, k), k counting in file order. Before row k the progress record reports k rows done;
// the abort flag is tested before each block is read and before each row. Bytes the stream
// does not deliver read as zeros; a row handed over short of any of its first usedLen bytes
// sets the truncated mark (the padding after them may be missing from the last row).
// Returns false when aborted.
constexpr int64_t kIERowBlock = int64_t(1) << 20;
template <class F>
bool IEReadRowsUsed(TStream& stream, int64_t height, int64_t rowLen, int64_t usedLen, TProgressRec& progress, F&& row) {
    if (height <= 0 || rowLen <= 0) return true;
    usedLen = std::clamp<int64_t>(usedLen, 0, rowLen);
    const int64_t rowsPerBlock = std::max<int64_t>(1, kIERowBlock / rowLen);
    std::vector<uint8_t> block(static_cast<size_t>(std::min(rowsPerBlock, height) * rowLen));
    for (int64_t k = 0; k < height;) {
        if (progress.Aborted()) return false;
        const int64_t rows = std::min(rowsPerBlock, height - k);
        const int64_t got = IEReadPadded(stream, block.data(), rows * rowLen);
        for (int64_t i = 0; i < rows; ++i, ++k) {
            if (progress.Step(k)) return false;
            if (i * rowLen + usedLen > got) progress.MarkTruncated();
            row(static_cast<const uint8_t*>(block.data() + i * rowLen), k);
        }
    }
    return true;
}

// Runs work(from, to) over [0, count) split in bands, each band on a thread of its own (one of the
// threads kept for the process when one is free) while the calling thread waits (one band alone,
// and a band whose thread cannot be started, run there).
void IERunInBands(int64_t count, int bands, const std::function<void(int64_t, int64_t)>& work);
// The items of each band IERunInBands makes (the last band may have fewer).
inline int64_t IEBandLength(int64_t count, int bands) {
    const int64_t n = std::clamp<int64_t>(bands, 1, std::max<int64_t>(count, 1));
    return (count + n - 1) / n;
}

// Bands worth running side by side for a pass that writes outBytes: 1 below kIEBandedMin, at most
// kIEMaxBands (a fresh image's pages are zeroed by the kernel on the thread that first touches
// them, so the bands share out that work too).
constexpr int64_t kIEBandedMin = int64_t(8) << 20;
constexpr int kIEMaxBands = 8;
int IEBandsFor(int64_t outBytes);

// Reads height rows of rowLen bytes from the stream's position in bands on bands threads, each band
// by positioned reads (TStream::ReadAt): into base at its rows' places when base is given (the
// band in one read), else piece by piece into a buffer of the band's own that take(rows, k, n)
// gets, n rows from row k. Bytes the stream lacks read as zeros; a row short of its first
// usedLen bytes sets the truncated mark; the position is left past the rows, as a plain read
// leaves it. False, with nothing read, when the stream cannot read at a position.
bool IEReadBandsAt(TStream& stream, int64_t height, int64_t rowLen, int64_t usedLen, int bands, uint8_t* base,
                   const std::function<void(const uint8_t*, int64_t, int64_t)>& take, TProgressRec& progress);

// IEReadRowsUsed for row handlers that may run side by side, each row to its own place: when the
// stream reads at a position (TStream::ReadAt), no progress event is set and the rows are many,
// they are handed over in bands on a few threads (IEReadBandsAt); otherwise as IEReadRowsUsed.
// The abort flag is then tested before and after; the truncated mark and the stream's position
// are those IEReadRowsUsed leaves.
template <class F>
bool IEReadRowsBanded(TStream& stream, int64_t height, int64_t rowLen, int64_t usedLen, int64_t outRowLen,
                      TProgressRec& progress, F&& row) {
    if (!progress.ProgressEvent && height > 1 && rowLen > 0) {
        const int bands = IEBandsFor(IECheckedMul(height, std::max(rowLen, outRowLen)).value_or(0));
        if (progress.Aborted()) return false;
        auto take = [&](const uint8_t* rows, int64_t k, int64_t n) {
            for (int64_t i = 0; i < n; ++i) row(rows + i * rowLen, k + i);
        };
        if (bands > 1 && IEReadBandsAt(stream, height, rowLen, usedLen, bands, nullptr, take, progress))
            return !progress.Aborted();
    }
    return IEReadRowsUsed(stream, height, rowLen, usedLen, progress, std::forward<F>(row));
}

// Every byte of a row carries data.
template <class F>
bool IEReadRows(TStream& stream, int64_t height, int64_t rowLen, TProgressRec& progress, F&& row) {
    return IEReadRowsUsed(stream, height, rowLen, rowLen, progress, std::forward<F>(row));
}

// Rows whose file layout is the image row's own, read straight into dest(k) (rowLen bytes,
// valid until the next call), k counting in file order; progress, abort and the truncated mark
// as IEReadRowsUsed, the progress report and the abort test coming before each row's read.
template <class D>
bool IEReadRowsInto(TStream& stream, int64_t height, int64_t rowLen, int64_t usedLen, TProgressRec& progress,
                    D&& dest) {
    usedLen = std::clamp<int64_t>(usedLen, 0, rowLen);
    for (int64_t k = 0; k < height; ++k) {
        if (progress.Step(k)) return false;
        if (IEReadPadded(stream, dest(k), rowLen) < usedLen) progress.MarkTruncated();
    }
    return true;
}

// IEReadRowsInto for rows that follow one another at base in file order (a bottom-up heap image
// read bottom row first): read in blocks of about kIERowBlock bytes, with the abort test before
// each block and the progress report and abort test before each row handed over. When no progress
// event is set they are read in one piece, or, when the stream reads at a position
// (TStream::ReadAt) and the rows are many, in bands on a few threads; base must then be
// writable from any thread.
bool IEReadRowsContiguous(TStream& stream, uint8_t* base, int64_t height, int64_t rowLen, int64_t usedLen,
                          TProgressRec& progress);

// Each file row converted into its image row (file row k to image row IEImageRow(k, height,
// topDown)) by convert(src, dst); in bands side by side where the image's rows may be written by
// any thread (an image not kept in a temporary file), as IEReadRowsBanded.
template <class Convert>
bool IEReadRowsToImage(TStream& stream, TIEBitmap& bitmap, int64_t height, int64_t rowLen, int64_t usedLen,
                       bool topDown, TProgressRec& progress, Convert&& convert) {
    auto row = [&](const uint8_t* src, int64_t k) { convert(src, bitmap.GetScanLine(IEImageRow(k, height, topDown))); };
    if (bitmap.GetLocation() != ieFile)
        return IEReadRowsBanded(stream, height, rowLen, usedLen, int64_t(bitmap.GetRowLen()), progress, row);
    return IEReadRowsUsed(stream, height, rowLen, usedLen, progress, row);
}

// Rows stored as the image holds them, rowLen bytes each (the first usedLen carrying pixels):
// read straight into the image's rows, those of a bottom-up heap image in one piece
// (IEReadRowsContiguous); rows padded otherwise than the image's are copied over as far as both
// reach. Progress, abort and the truncated mark as IEReadRowsUsed.
bool IEReadImageRows(TStream& stream, TIEBitmap& bitmap, int64_t height, int64_t rowLen, int64_t usedLen, bool topDown,
                     TProgressRec& progress);

// ---- run-length output

// The write position of a run-length decoder inside one row of width pixels of pixelBytes
// bytes: every write is cut at the row's end, so no run a file holds reaches past it.
class TIERowCursor {
public:
    TIERowCursor(uint8_t* row, int64_t width, int pixelBytes)
        : fRow(row), fWidth(width < 0 ? 0 : width), fPixelBytes(pixelBytes) {}

    void Reset(uint8_t* row) {
        fRow = row;
        fX = 0;
    }
    int64_t X() const { return fX; }
    int64_t Width() const { return fWidth; }
    int64_t Remaining() const { return fWidth - fX; }
    bool Full() const { return fX >= fWidth; }
    uint8_t* Row() const { return fRow; }

    // n copies of one pixel; returns the pixels written.
    int64_t Fill(const uint8_t* pixel, int64_t n) {
        const int64_t k = Clip(n);
        uint8_t* d = fRow + fX * fPixelBytes;
        if (fPixelBytes == 1)
            std::memset(d, pixel[0], static_cast<size_t>(k));
        else
            for (int64_t i = 0; i < k; ++i, d += fPixelBytes) std::memcpy(d, pixel, static_cast<size_t>(fPixelBytes));
        fX += k;
        return k;
    }
    // n pixels copied from src; returns the pixels written.
    int64_t Copy(const uint8_t* src, int64_t n) {
        const int64_t k = Clip(n);
        std::memcpy(fRow + fX * fPixelBytes, src, static_cast<size_t>(k * fPixelBytes));
        fX += k;
        return k;
    }
    // Up to n pixels written by write(dst, k) with k the pixels that fit (called only when k > 0);
    // returns k.
    template <class W>
    int64_t Write(int64_t n, W&& write) {
        const int64_t k = Clip(n);
        if (k > 0) write(fRow + fX * fPixelBytes, k);
        fX += k;
        return k;
    }
    // Moves on n pixels without writing them; returns the pixels passed.
    int64_t Skip(int64_t n) {
        const int64_t k = Clip(n);
        fX += k;
        return k;
    }

private:
    int64_t Clip(int64_t n) const { return n <= 0 ? 0 : std::min(n, fWidth - fX); }
    uint8_t* fRow;
    int64_t fWidth;
    int fPixelBytes;
    int64_t fX = 0;
};

// ---- bit readers

// Most significant bit first (TIFF LZW and fax codes, PBM). Past the end the reader yields zero
// bits and sets Overrun(); nothing outside [data, data + size) is read.
class TIEBitReaderMSB {
public:
    TIEBitReaderMSB(const uint8_t* data, int64_t size) : fData(data), fSize(size < 0 ? 0 : size) {}

    // The next n bits (0..25) without consuming them.
    uint32_t Peek(int n) {
        if (fCount < n) Refill();
        return n == 0 ? 0 : static_cast<uint32_t>(fAcc >> (64 - n));
    }
    void Skip(int n) {
        if (fCount < n) Refill();
        fBitPos += n;
        if (n > fCount) {
            fOverrun = true;
            fAcc = 0;
            fCount = 0;
            return;
        }
        fAcc <<= n;
        fCount -= n;
    }
    uint32_t Get(int n) {
        const uint32_t v = Peek(n);
        Skip(n);
        return v;
    }
    // Skips to the next byte boundary of the data.
    void AlignToByte() { Skip(static_cast<int>((8 - (fBitPos & 7)) & 7)); }
    // Bits consumed since the start.
    int64_t BitPos() const { return fBitPos; }
    int64_t BitsLeft() const { return fSize * 8 - fBitPos; }
    bool AtEnd() const { return fBitPos >= fSize * 8; }
    bool Overrun() const { return fOverrun; }

private:
    // Bits below the real ones stay zero, so a peek past the end sees zeros.
    void Refill() {
        while (fCount <= 56 && fNext < fSize) {
            fAcc |= uint64_t(fData[fNext++]) << (56 - fCount);
            fCount += 8;
        }
    }
    const uint8_t* fData;
    int64_t fSize;
    int64_t fNext = 0;
    uint64_t fAcc = 0;
    int fCount = 0;
    int64_t fBitPos = 0;
    bool fOverrun = false;
};

// Least significant bit first (GIF codes, over the data of its sub-blocks once gathered).
class TIEBitReaderLSB {
public:
    TIEBitReaderLSB(const uint8_t* data, int64_t size) : fData(data), fSize(size < 0 ? 0 : size) {}

    // The next n bits (1..25), or -1 when the data do not hold n more bits.
    int32_t Get(int n) {
        if (fCount < n && fSize - fNext >= 8) {
            // Eight bytes at once; the bits above the count are already those bytes, so taking
            // them again changes nothing.
            uint64_t w = 0;
            for (int i = 0; i < 8; ++i) w |= uint64_t(fData[fNext + i]) << (8 * i);
            fAcc |= w << fCount;
            const int take = (63 - fCount) >> 3;
            fNext += take;
            fCount += take * 8;
        }
        while (fCount < n) {
            if (fNext >= fSize) return -1;
            fAcc |= uint64_t(fData[fNext++]) << fCount;
            fCount += 8;
        }
        const int32_t v = static_cast<int32_t>(fAcc & ((uint64_t(1) << n) - 1));
        fAcc >>= n;
        fCount -= n;
        return v;
    }
    // Bytes taken from the data so far.
    int64_t BytesUsed() const { return fNext; }

private:
    const uint8_t* fData;
    int64_t fSize;
    int64_t fNext = 0;
    uint64_t fAcc = 0;
    int fCount = 0;
};

// The bits of a byte in reverse order (TIFF FillOrder 2).
extern const std::array<uint8_t, 256> kIEReversedBits;
inline void IEReverseBits(uint8_t* data, int64_t n) {
    for (int64_t i = 0; i < n; ++i) data[i] = kIEReversedBits[data[i]];
}

} // namespace corvane
