// Strips and tiles: the chunks of a page read from the stream, each decompressed a row at a
// time (or whole, for Deflate and JPEG), the predictor undone, and the rows converted into the
// image, every plane of a row together.
#include "formats/tiff/tiffstrips.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <thread>

#include "formats/tiff/tifccitt.h"
#include "formats/tiff/tiffjpeg.h"
#include "formats/tiff/tiffsamples.h"
#include "formats/tiff/tiflzw.h"
#include "image/iereadkit.h"
#include "platform/libz.h"

namespace corvane {

namespace {

constexpr const char* kChunkUndecoded = "TIFF: the compressed data of a strip or tile cannot be decoded";

constexpr uint32_t kT4TwoDimensional = 1;
constexpr uint32_t kT4FillBits = 4;
// Uncompressed strips that are read (not viewed in a mapping) are read this much at a time, so a
// page stored as one huge strip never sits in memory whole; a block that stays in the second-level
// cache while its rows are converted is faster than a larger one.
constexpr int64_t kUncompressedBlock = int64_t(256) << 10;
// Deflate makes at most 1032 bytes of one; a chunk's buffer is never larger than its data can fill.
constexpr int64_t kDeflateRatio = 1032;
constexpr int64_t kDeflateSlack = 4096;

constexpr int kMaxChunkThreads = 4;
// Copies (uncompressed and PackBits chunks) are bound by how fast each core takes in the image's
// fresh pages and the file's bytes, not by a limit the cores share: more threads still gain.
constexpr int kMaxCopyThreads = 8;
// Runs of chunks each thread takes in turn: enough to even out chunks of unequal cost.
constexpr int64_t kRunsPerThread = 4;

bool IsCCITT(int c) { return c == kTIFFCompHuffman || c == kTIFFCompFax3 || c == kTIFFCompFax4; }

// Decodes a JPEG chunk into rows; false, with the reason given, when it cannot be.
bool TIFFJPEGChunkInto(const TTIFFPage& page, const TTIFFJPEGChunk& chunk, TTIFFJpegDecoder& decoder,
                       uint8_t* const* rows, TProgressRec& progress) {
    std::string reason;
    bool shortData = false;
    const TIEFailure why = TIFFDecodeJPEGChunk(page, chunk, decoder, rows, reason, shortData);
    if (why != ieFailNone) {
        progress.Fail(why, reason);
        return false;
    }
    if (shortData) progress.MarkTruncated();
    return true;
}

// Delivers the decoded units (rows, or rows of YCbCr blocks) of one plane of a strip or tile.
class TRowFetch {
public:
    // work holds a decoded row and whole the chunk decoded whole (Deflate, JPEG); they and the JPEG
    // decoder are kept from chunk to chunk. bgr: JPEG colour rows wanted blue first.
    TRowFetch(const TTIFFPage& page, bool intel, const uint8_t* data, int64_t size, int64_t unitLen, int64_t width,
              int samples, int64_t units, std::vector<uint8_t>& work, std::vector<uint8_t>& whole,
              TTIFFJpegDecoder* jpeg, bool bgr, TProgressRec& progress)
        : fPage(page),
          fIntel(intel),
          fData(data),
          fSize(size),
          fUnitLen(unitLen),
          fWidth(width),
          fSamples(samples),
          fUnits(units),
          fBGR(bgr),
          fProgress(progress),
          fWork(work),
          fWhole(whole),
          fJpeg(jpeg) {
        // Every decoder writes its rows whole: the buffer a chunk before left needs no clearing.
        if (fWork.size() < static_cast<size_t>(unitLen + 8)) fWork.resize(static_cast<size_t>(unitLen + 8));
        if (IsCCITT(page.Compression)) {
            // FillOrder 2 keeps the first bit of a byte in its least significant bit. The chunk may
            // be a view of the file, so the reversed bytes are a copy of it.
            if (page.FillOrder != 1) {
                fReversed.assign(fData, fData + fSize);
                IEReverseBits(fReversed.data(), fSize);
                fData = fReversed.data();
            }
            fFax = std::make_unique<TCCITTStrip>(fData, fSize, static_cast<int>(width));
        }
    }
    ~TRowFetch() {
        if (fLZWState && fPage.LZW) fPage.LZW(nullptr, 0, 0, &fLZWState);
    }
    TRowFetch(const TRowFetch&) = delete;
    TRowFetch& operator=(const TRowFetch&) = delete;

    // The next unit, or nullptr when it cannot be decoded (the abort flag is then set).
    const uint8_t* Next();

private:
    const uint8_t* Decompress();
    // Deflate and JPEG chunks are decoded whole on the first row.
    bool DecodeWhole();

    const TTIFFPage& fPage;
    bool fIntel;
    const uint8_t* fData;
    int64_t fSize;
    int64_t fUnitLen;
    int64_t fWidth;
    int fSamples;
    int64_t fUnits;
    bool fBGR;
    TProgressRec& fProgress;
    int64_t fPos = 0; // bytes, or bits for Group 3 and 4
    std::vector<uint8_t>& fWork;
    std::vector<uint8_t>& fWhole;
    TTIFFJpegDecoder* fJpeg;
    std::vector<uint8_t> fReversed;
    bool fDecoded = false;
    int64_t fMade = INT64_MAX; // bytes of fWhole the data filled; the rest are zeros
    bool fZeroRow = false;     // the last row lies wholly past the data: all zeros
    std::unique_ptr<TCCITTStrip> fFax;
    // Stays null until the LZW hook fills it in, and then carries the hook's progress from one row
    // to the next.
    TTIFFLZWState* fLZWState = nullptr;
};

bool TRowFetch::DecodeWhole() {
    fDecoded = true;
    if (fPage.Compression == kTIFFCompJPEG) {
        const TTIFFJPEGChunk chunk{fData, fSize, fWidth, fUnits, fSamples, fBGR};
        const int64_t rowLen = fWidth * fSamples;
        fWhole.resize(static_cast<size_t>(std::max(rowLen, fUnitLen) * fUnits));
        std::vector<uint8_t*> rows(static_cast<size_t>(fUnits));
        for (int64_t r = 0; r < fUnits; ++r) rows[size_t(r)] = fWhole.data() + r * rowLen;
        return TIFFJPEGChunkInto(fPage, chunk, *fJpeg, rows.data(), fProgress);
    }
    if (!IEZlib()) {
        fProgress.Fail(ieFailNoLibrary, "TIFF: " + IEZlibMissing());
        return false;
    }
    const int64_t want = fUnitLen * fUnits;
    const int64_t cap = IECheckedMul(fSize, kDeflateRatio).value_or(INT64_MAX);
    const int64_t room = std::min(want, cap > INT64_MAX - kDeflateSlack ? INT64_MAX : cap + kDeflateSlack);
    // Only the part the data leave unfilled is cleared, after inflating.
    fWhole.resize(static_cast<size_t>(room));
    int64_t made = 0;
    if (!TIFFInflateChunk(fData, fSize, fWhole.data(), room, made) && made == 0) {
        fProgress.Fail(ieFailCorrupt, "TIFF: the Deflate data of a strip or tile are corrupt");
        return false;
    }
    fMade = std::clamp<int64_t>(made, 0, room);
    std::fill(fWhole.begin() + static_cast<ptrdiff_t>(fMade), fWhole.end(), uint8_t(0));
    if (made < want) fProgress.MarkTruncated();
    return true;
}

const uint8_t* TRowFetch::Decompress() {
    uint8_t* work = fWork.data();
    switch (fPage.Compression) {
    case kTIFFCompNone: {
        const int64_t left = fSize - fPos;
        const int64_t at = fPos;
        fPos += fUnitLen;
        if (left >= fUnitLen) return fData + at;
        // The strip ends inside the row: the missing bytes read as zero.
        std::memset(work, 0, static_cast<size_t>(fUnitLen));
        if (left > 0) std::memcpy(work, fData + at, static_cast<size_t>(std::min(left, fUnitLen)));
        return work;
    }
    case kTIFFCompHuffman: fPos = fFax->HuffmanRow(work, fPos); return work;
    case kTIFFCompFax3:
        fPos = (fPage.T4Options & kT4TwoDimensional) ? fFax->Row2D(work, fPos, (fPage.T4Options & kT4FillBits) != 0)
                                                     : fFax->Row1D(work, fPos);
        return work;
    case kTIFFCompFax4: fPos = fFax->Row2D(work, fPos, (fPage.T4Options & kT4FillBits) != 0); return work;
    case kTIFFCompLZW: {
        if (!fPage.LZW) return nullptr;
        const uint8_t* row = fPage.LZW(fData, fSize, static_cast<int>(fUnitLen), &fLZWState);
        if (!row) return nullptr;
        std::memcpy(work, row, static_cast<size_t>(fUnitLen));
        return work;
    }
    case kTIFFCompPackBits:
        fPos += TIFFUnpackBitsRow(fData + std::min(fPos, fSize), fSize - std::min(fPos, fSize), work, fUnitLen);
        return work;
    case kTIFFCompDeflate:
    case kTIFFCompAdobeDeflate:
    case kTIFFCompJPEG: {
        if (!fDecoded && !DecodeWhole()) return nullptr;
        if (fWhole.empty() && fUnitLen > 0) return nullptr;
        const int64_t at = fPos;
        fPos += fUnitLen;
        fZeroRow = at >= fMade;
        const int64_t held = int64_t(fWhole.size());
        if (at + fUnitLen <= held) {
            // Rows decoded whole are worked on in place: the predictor runs on them once.
            return fWhole.data() + at;
        }
        std::memset(work, 0, static_cast<size_t>(fUnitLen));
        if (at < held) std::memcpy(work, fWhole.data() + at, static_cast<size_t>(held - at));
        return work;
    }
    default: return nullptr;
    }
}

const uint8_t* TRowFetch::Next() {
    const uint8_t* row = Decompress();
    if (!row) {
        // A decoder that said why has given the reason already; the first one given stays.
        fProgress.Fail(ieFailCorrupt, kChunkUndecoded);
        return nullptr;
    }
    if (fPage.Predictor != 1 && fPage.Compression != kTIFFCompJPEG) {
        // Only the decoders' own buffers are written: uncompressed rows in place keep no predictor.
        uint8_t* own = row == fWork.data() ? fWork.data()
            : (!fWhole.empty() && row >= fWhole.data() && row < fWhole.data() + fWhole.size())
            ? fWhole.data() + (row - fWhole.data())
            : nullptr;
        // A row of zeros past the data stays zeros under either predictor: it costs no pass.
        if (own && !fZeroRow) TIFFUndoPredictor(fPage, fIntel, own, fWidth, fSamples);
    }
    return row;
}

// Where the strips or tiles of a page lie. A chunk without a byte count extends to the next
// chunk that starts after it, or to the end of the stream; a budget on the bytes read keeps
// chunks that overlap (many of them at one offset, say) from reading the file over and over.
class TChunks {
public:
    // A chunk the file holds only part of, by its byte count or because the file ended while it
    // was read, sets the progress record's truncated mark: the rows it lacks read as zeros.
    TChunks(const TTIFFEnv& env, const std::vector<uint64_t>& offsets, const std::vector<uint64_t>& counts,
            TProgressRec& progress)
        : fEnv(env), fOffsets(offsets), fCounts(counts), fProgress(progress) {
        const int64_t stream = std::max<int64_t>(env.StreamSize - env.Base, 0);
        fBudget = IECheckedMul(stream, kReadBudgetFactor).value_or(INT64_MAX);
        fBudget = std::max(fBudget, kReadBudgetMin);
    }
    ~TChunks() {
        Viewing(0, 0);
        Release();
    }
    TChunks(const TChunks&) = delete;
    TChunks& operator=(const TChunks&) = delete;
    size_t Count() const { return fOffsets.size(); }
    // Offsets and counts beyond the stream are cut to it, so no sum below can overflow.
    int64_t Offset(size_t i) const { return int64_t(std::min<uint64_t>(fOffsets[i], uint64_t(fEnv.StreamSize))); }
    int64_t Size(size_t i) const {
        const int64_t start = fEnv.Base + Offset(i);
        const bool counted = i < fCounts.size() && fCounts[i] > 0;
        if (start >= fEnv.StreamSize) {
            if (counted) fProgress.MarkTruncated();
            return 0;
        }
        int64_t end = fEnv.StreamSize;
        if (counted) {
            const int64_t count = int64_t(std::min<uint64_t>(fCounts[i], uint64_t(fEnv.StreamSize)));
            if (start + count > end) fProgress.MarkTruncated();
            end = std::min(end, start + count);
        } else {
            // Sorted on the first chunk without a count: most pages give every count.
            if (fSorted.empty()) {
                fSorted = fOffsets;
                std::sort(fSorted.begin(), fSorted.end());
            }
            const auto next = std::upper_bound(fSorted.begin(), fSorted.end(), fOffsets[i]);
            if (next != fSorted.end())
                end = std::min<int64_t>(end, fEnv.Base + int64_t(std::min<uint64_t>(*next, uint64_t(fEnv.StreamSize))));
        }
        return end - start;
    }
    // The bytes [offset, offset + size) of the stream into data and got: a view of the mapped
    // stream, or else read into buf; false once the budget is spent.
    bool Read(int64_t offset, int64_t size, std::vector<uint8_t>& buf, const uint8_t*& data, int64_t& got) {
        size = std::max<int64_t>(size, 0);
        if (size > fBudget) return false;
        fBudget -= size;
        const int64_t pos = fEnv.Base + std::max<int64_t>(offset, 0);
        if (fEnv.View) {
            got = pos < fEnv.StreamSize && offset >= 0 ? std::min(size, fEnv.StreamSize - pos) : 0;
            data = fEnv.View + std::min(pos, fEnv.StreamSize);
            Viewing(pos, got);
        } else {
            // Grown only, never cleared: the bytes read overwrite what an earlier chunk left. A large
            // strip is read a piece at a time, reporting the rows done so far between the pieces and
            // heeding the abort flag: its first row may be a long read away.
            if (buf.size() < static_cast<size_t>(size)) buf.resize(static_cast<size_t>(size));
            got = 0;
            while (got < size) {
                const int64_t piece = std::min(kReadPiece, size - got);
                const int64_t n = fEnv.ReadAt(offset + got, buf.data() + got, piece);
                got += std::max<int64_t>(n, 0);
                if (n < piece) break;
                if (got < size && fProgress.Step(fProgress.Done)) return false;
            }
            data = buf.data();
        }
        if (got < size) fProgress.MarkTruncated();
        return true;
    }
    bool Viewed() const { return fEnv.View != nullptr; }
    // Whether reading every chunk once stays within the budget.
    bool AllFit() const {
        TProgressRec quiet;
        TChunks probe(fEnv, fOffsets, fCounts, quiet);
        int64_t total = 0;
        for (size_t i = 0; i < Count(); ++i) {
            total += probe.Size(i);
            if (total > fBudget) return false;
        }
        return true;
    }

private:
    // The chunks viewed before the current one are decoded: their file pages leave the resident
    // set a few megabytes at a time, so that a page's bytes and its pixels are not resident whole
    // together. Pages touched again (a chunk shared, or read twice) come back from the file.
    void Viewing(int64_t pos, int64_t size) {
        if (fLastEnd > fLastBegin) {
            const bool apart = fLastBegin > fDoneEnd + kReleaseGap || fLastEnd + kReleaseGap < fDoneBegin;
            if (fDoneEnd > fDoneBegin && apart) Release();
            fDoneBegin = fDoneEnd > fDoneBegin ? std::min(fDoneBegin, fLastBegin) : fLastBegin;
            fDoneEnd = std::max(fDoneEnd, fLastEnd);
            if (fDoneEnd - fDoneBegin >= kReleaseBytes) Release();
        }
        fLastBegin = pos;
        fLastEnd = pos + size;
    }
    void Release() {
        if (fDoneEnd > fDoneBegin && fEnv.Stream) fEnv.Stream->ReleaseView(fDoneBegin, fDoneEnd - fDoneBegin);
        fDoneBegin = fDoneEnd = 0;
    }
    static constexpr int64_t kReleaseBytes = int64_t(2) << 20;
    static constexpr int64_t kReleaseGap = int64_t(64) << 10;
    int64_t fLastBegin = 0, fLastEnd = 0; // the chunk in use
    int64_t fDoneBegin = 0, fDoneEnd = 0; // chunks decoded and not yet released
    static constexpr int64_t kReadBudgetFactor = 4;
    static constexpr int64_t kReadBudgetMin = int64_t(64) << 20;
    static constexpr int64_t kReadPiece = int64_t(8) << 20;
    const TTIFFEnv& fEnv;
    const std::vector<uint64_t>& fOffsets;
    const std::vector<uint64_t>& fCounts;
    mutable std::vector<uint64_t> fSorted;
    TProgressRec& fProgress;
    int64_t fBudget = 0;
};

class TProgressRows {
public:
    TProgressRows(TProgressRec& progress, int64_t total) : fProgress(progress) {
        progress.PerUnit = total > 0 ? 100.0 / double(total) : 0.0;
        progress.Done = 0;
    }
    // Counts a row; true when the reading must stop.
    bool Step() {
        fProgress.Done = static_cast<int>(std::min<int64_t>(++fDone, INT32_MAX));
        return fProgress.Step(fDone);
    }

private:
    TProgressRec& fProgress;
    int64_t fDone = 0;
};

// One strip or tile: its place in the image and, per plane, its chunk index.
struct TRegion {
    int64_t X = 0, Y = 0, Cols = 0, Rows = 0;
    int64_t Width = 0; // pixels of a chunk row (the page's width, or the tile width)
    size_t Index[kTIFFMaxPlanes] = {};
};

class TChunkReader {
public:
    TChunkReader(const TTIFFEnv& env, const TTIFFPage& p, const std::vector<uint64_t>& offsets,
                 const std::vector<uint64_t>& counts, TIEBitmap& bitmap, TProgressRec& progress, int64_t total)
        : fEnv(env),
          fPage(p),
          fConv(p, env.Intel),
          fChunks(env, offsets, counts, progress),
          fBitmap(bitmap),
          fProgress(progress),
          fCounter(progress, total) {
        if (p.Compression == kTIFFCompJPEG) fJpeg = std::make_unique<TTIFFJpegDecoder>(p.JPEGTables);
    }
    int Planes() const { return fConv.Planes(); }
    // Whether every chunk is read once within the budget.
    bool AllFit() const { return fChunks.AllFit(); }
    // False when the reading must stop.
    bool Read(const TRegion& r);

private:
    // A JPEG chunk whose rows are the image's own, whole: decoded straight into the image, when
    // the image is in memory (every row at hand at once) and no progress event would count the
    // rows one by one.
    bool InPlace(const TRegion& r) const {
        return fPage.Compression == kTIFFCompJPEG && fConv.JPEGAsBGR() && fConv.UnitRows() == 1 &&
            !fProgress.ProgressEvent && fBitmap.GetLocation() != ieFile && r.Cols == r.Width &&
            fBitmap.GetPixelFormat() == ie24RGB && r.X + r.Cols <= fBitmap.GetWidth() &&
            r.Y + r.Rows <= fBitmap.GetHeight();
    }
    bool ReadInPlace(const TRegion& r);

    const TTIFFEnv& fEnv;
    const TTIFFPage& fPage;
    TTIFFRowConverter fConv;
    TChunks fChunks;
    TIEBitmap& fBitmap;
    TProgressRec& fProgress;
    TProgressRows fCounter;
    std::vector<uint8_t> fData[kTIFFMaxPlanes];  // chunks read, kept from chunk to chunk
    std::vector<uint8_t> fWhole[kTIFFMaxPlanes]; // chunks decoded whole, the same
    std::vector<uint8_t> fWork[kTIFFMaxPlanes];  // a decoded row, the same
    std::unique_ptr<TTIFFJpegDecoder> fJpeg;
    std::vector<uint8_t*> fRows; // the image rows a chunk decoded in place goes to
};

bool TChunkReader::ReadInPlace(const TRegion& r) {
    const size_t i = r.Index[0];
    const uint8_t* bytes = nullptr;
    int64_t got = 0;
    if (!fChunks.Read(fChunks.Offset(i), fChunks.Size(i), fData[0], bytes, got)) {
        fProgress.Fail(ieFailCorrupt, "TIFF: the strips or tiles overlap more than the file can hold");
        return false;
    }
    fRows.resize(static_cast<size_t>(r.Rows));
    for (int64_t k = 0; k < r.Rows; ++k) fRows[size_t(k)] = fBitmap.GetScanLine(static_cast<int>(r.Y + k)) + 3 * r.X;
    const TTIFFJPEGChunk chunk{bytes, got, r.Width, r.Rows, fPage.Samples, true};
    if (!TIFFJPEGChunkInto(fPage, chunk, *fJpeg, fRows.data(), fProgress)) {
        // A chunk that cannot be decoded leaves no rows, as one decoded aside would.
        for (uint8_t* row : fRows) std::memset(row, 0, static_cast<size_t>(r.Cols * 3));
        return false;
    }
    for (int64_t k = 0; k < r.Rows; ++k)
        if (fCounter.Step()) return false;
    if (fChunks.Viewed() && fEnv.Stream->ViewLost()) fProgress.MarkTruncated();
    return true;
}

bool TChunkReader::Read(const TRegion& r) {
    if (InPlace(r)) return ReadInPlace(r);
    const int planes = fConv.Planes();
    const int samples = planes > 1 ? 1 : fPage.Samples;
    const int64_t unitLen = fConv.UnitBytes(r.Width);
    const int64_t unitRows = fConv.UnitRows();
    const int64_t units = (r.Rows + unitRows - 1) / unitRows;
    if (unitLen <= 0) {
        fProgress.Fail(ieFailTooLarge);
        return false;
    }
    // Uncompressed units do not depend on each other: a long chunk is read in blocks of units
    // (a view of the mapped file needs no blocks).
    const bool blocks = fPage.Compression == kTIFFCompNone && !fChunks.Viewed();
    const int64_t blockUnits = blocks ? std::max<int64_t>(1, kUncompressedBlock / unitLen) : units;
    // Uncompressed RGB rows the bytes read hold whole are converted where they lie, a block at a time.
    const bool plain = fPage.Compression == kTIFFCompNone && fPage.Predictor == 1 && planes == 1 && fConv.RowsAreRGB();
    std::unique_ptr<TRowFetch> fetch[kTIFFMaxPlanes];
    const uint8_t* rows[kTIFFMaxPlanes] = {};
    for (int64_t done = 0; done < units; done += blockUnits) {
        const int64_t n = std::min(blockUnits, units - done);
        const uint8_t* whole = nullptr;
        for (int k = 0; k < planes; ++k) {
            const size_t i = r.Index[k];
            int64_t from = fChunks.Offset(i), length = fChunks.Size(i);
            if (blocks) {
                from += done * unitLen;
                length = std::clamp<int64_t>(length - done * unitLen, 0, n * unitLen);
            }
            const uint8_t* bytes = nullptr;
            int64_t got = 0;
            if (!fChunks.Read(from, length, fData[k], bytes, got)) {
                fProgress.Fail(ieFailCorrupt, "TIFF: the strips or tiles overlap more than the file can hold");
                return false;
            }
            if (plain && got >= n * unitLen) {
                whole = bytes;
                break;
            }
            fetch[k] = std::make_unique<TRowFetch>(fPage, fEnv.Intel, bytes, got, unitLen, r.Width, samples, n,
                                                   fWork[k], fWhole[k], fJpeg.get(), fConv.JPEGAsBGR(), fProgress);
        }
        if (whole) {
            for (int64_t u = 0; u < n; ++u) {
                uint8_t* d = fBitmap.GetScanLine(static_cast<int>(r.Y + done + u)) + 3 * r.X;
                IERGBToBGR(whole + u * unitLen, static_cast<int>(r.Cols), d);
                if (fCounter.Step()) return false;
            }
            continue;
        }
        for (int64_t u = 0; u < n; ++u) {
            for (int k = 0; k < planes; ++k)
                if (!(rows[k] = fetch[k]->Next())) return false;
            const int64_t y = r.Y + (done + u) * unitRows;
            const int64_t count = std::min(unitRows, r.Y + r.Rows - y);
            fConv.Convert(rows, fBitmap, r.X, r.Cols, y, count);
            for (int64_t j = 0; j < count; ++j)
                if (fCounter.Step()) return false;
        }
    }
    // A file cut while its view was read gave zeros where its bytes were.
    if (fChunks.Viewed() && fEnv.Stream->ViewLost()) fProgress.MarkTruncated();
    return true;
}

// A PackBits literal (at most 128 bytes) in fixed-size moves that overlap at the end: a copy
// of unknown length would start up a string move for every literal.
void CopyLiteral(uint8_t* d, const uint8_t* s, int64_t n) {
    if (n >= 16) {
        for (int64_t k = 0; k + 16 <= n; k += 16) std::memcpy(d + k, s + k, 16);
        std::memcpy(d + n - 16, s + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(d, s, 8);
        std::memcpy(d + n - 8, s + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(d, s, 4);
        std::memcpy(d + n - 4, s + n - 4, 4);
    } else {
        for (int64_t k = 0; k < n; ++k) d[k] = s[k];
    }
}

std::atomic<int> gChunkThreads{0};

// Threads worth decoding a page's chunks on: one unless the chunks are viewed in memory, no
// progress is reported (its events and the abort flag they may raise keep the file's order),
// the image is in memory, there is no alpha mask to share, every chunk is read once within the
// budget and the decoder is ours.
int ChunkThreads(const TTIFFEnv& env, const TTIFFPage& p, const TIEBitmap& bitmap, const TProgressRec& progress,
                 int64_t groups, const TChunkReader& reader) {
    if (groups < 2 || progress.ProgressEvent || progress.Aborted() || !env.View || p.Mask ||
        bitmap.GetLocation() == ieFile)
        return 1;
    if (p.Compression == kTIFFCompLZW && p.LZW != &TIFFLZWDecompress) return 1;
    const int forced = gChunkThreads.load(std::memory_order_relaxed);
    static const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const bool copies = p.Compression == kTIFFCompNone || p.Compression == kTIFFCompPackBits;
    int n = 1;
    if (forced > 0) {
        n = std::min({forced, copies ? kMaxCopyThreads : kMaxChunkThreads, cores});
    } else if (copies) {
        // Copies cost what they write: a thread for every half of kIEBandedMin.
        const int64_t out = int64_t(bitmap.GetRowLen()) * int64_t(bitmap.GetHeight());
        n = IEBandsFor(out) < 2
            ? 1
            : static_cast<int>(std::min<int64_t>({kMaxCopyThreads, cores, out / (kIEBandedMin / 2)}));
    } else {
        // A decoder costs by the pixel, a bilevel page's as much.
        const int64_t out = int64_t(bitmap.GetRowLen()) * int64_t(bitmap.GetHeight());
        n = IEBandsFor(std::max(out, int64_t(bitmap.GetWidth()) * bitmap.GetHeight() * 3));
    }
    n = static_cast<int>(std::min<int64_t>(n, groups));
    return n > 1 && reader.AllFit() ? n : 1;
}

// The pixels of a region back to what a fresh image holds (zeros).
void ClearRegion(TIEBitmap& bitmap, const TRegion& r) {
    const bool bilevel = bitmap.GetPixelFormat() == ie1g;
    const int64_t from = bilevel ? r.X / 8 : r.X * 3;
    const int64_t to = bilevel ? (r.X + r.Cols + 7) / 8 : (r.X + r.Cols) * 3;
    const int64_t end = std::min<int64_t>(r.Y + r.Rows, bitmap.GetHeight());
    for (int64_t y = r.Y; y < end; ++y)
        if (uint8_t* row = bitmap.GetScanLine(static_cast<int>(y)))
            std::memset(row + from, 0, static_cast<size_t>(std::min<int64_t>(to, bitmap.GetRowLen()) - from));
}

// What one thread met: the first group it failed in (its failure, or the exception it caught),
// and the first group that marked the page truncated.
struct TChunkWorker {
    int64_t Failed = INT64_MAX;
    int64_t FirstTruncated = INT64_MAX;
    bool Aborted = false;
    bool Truncated = false;
    TIEFailure Why = ieFailNone;
    std::string Text;
    std::exception_ptr Error;
};

// Reads regions [0, count) (region(i) says where each lies, across of them in a row of the page),
// in groups of group consecutive regions that share no byte of the image. On several threads each thread has its own reader,
// decoders and buffers and takes the next group in file order; the result is the one-thread
// loop's: the first failing group decides the failure, the groups after it are cleared as that
// loop would have left them, and only truncation met up to it counts.
template <class F>
void ReadRegions(const TTIFFEnv& env, const TTIFFPage& p, const std::vector<uint64_t>& offsets,
                 const std::vector<uint64_t>& counts, TIEBitmap& bitmap, TProgressRec& progress, int64_t total,
                 int64_t count, int64_t group, int64_t across, const F& region) {
    TChunkReader reader(env, p, offsets, counts, bitmap, progress, total);
    int64_t groups = count <= 0 ? 0 : (count + group - 1) / group;
    const int threads = ChunkThreads(env, p, bitmap, progress, groups, reader);
    if (threads <= 1) {
        for (int64_t i = 0; i < count; ++i)
            if (!reader.Read(region(i))) return;
        return;
    }
    // Runs of neighbouring groups go together: each thread writes rows of its own, and the image's
    // pages are not fought over while the kernel first maps them. Tiles go in whole rows of tiles
    // where there are rows enough for every thread.
    const int64_t tileRows = (count + across - 1) / across;
    if (across > 1 && across % group == 0 && tileRows >= threads)
        group = across * std::max<int64_t>(1, tileRows / (int64_t(threads) * kRunsPerThread));
    else
        group *= std::max<int64_t>(1, groups / (int64_t(threads) * kRunsPerThread));
    groups = (count + group - 1) / group;
    std::atomic<int64_t> next{0}, stop{INT64_MAX};
    const auto lowerStop = [&](int64_t g) {
        int64_t s = stop.load();
        while (g < s && !stop.compare_exchange_weak(s, g)) {}
    };
    std::vector<TChunkWorker> workers(static_cast<size_t>(threads));
    IERunInBands(threads, threads, [&](int64_t from, int64_t to) {
        for (int64_t w = from; w < to; ++w) {
            TChunkWorker& me = workers[size_t(w)];
            TProgressRec own;
            own.AbortFlag = &me.Aborted;
            own.Truncated = &me.Truncated;
            own.Failure = &me.Why;
            own.FailureText = &me.Text;
            int64_t g = -1;
            try {
                TChunkReader part(env, p, offsets, counts, bitmap, own, total);
                for (;;) {
                    g = next.fetch_add(1);
                    if (g >= groups || g > stop.load()) break;
                    bool ok = true;
                    const int64_t end = std::min(count, (g + 1) * group);
                    for (int64_t i = g * group; ok && i < end; ++i) {
                        ok = part.Read(region(i));
                        if (me.Truncated && me.FirstTruncated == INT64_MAX) me.FirstTruncated = g;
                    }
                    if (!ok) {
                        me.Failed = g;
                        lowerStop(g);
                        break;
                    }
                }
            } catch (...) {
                // Carried back to the calling thread, as the one-thread loop would have thrown it.
                me.Error = std::current_exception();
                me.Failed = std::max<int64_t>(g, 0);
                lowerStop(me.Failed);
            }
        }
    });
    const TChunkWorker* first = nullptr;
    for (const TChunkWorker& w : workers)
        if (w.Failed != INT64_MAX && (!first || w.Failed < first->Failed)) first = &w;
    const int64_t failed = first ? first->Failed : INT64_MAX;
    for (const TChunkWorker& w : workers)
        if (w.FirstTruncated != INT64_MAX && w.FirstTruncated <= failed) progress.MarkTruncated();
    if (!first) return;
    for (int64_t i = (failed + 1) * group; i < count; ++i) ClearRegion(bitmap, region(i));
    if (first->Error) std::rethrow_exception(first->Error);
    if (first->Why == ieFailNone)
        progress.Fail(ieFailCorrupt, kChunkUndecoded); // a decoder that gave up without saying why
    else if (first->Text.empty())
        progress.Fail(first->Why);
    else
        progress.Fail(first->Why, first->Text);
}

} // namespace

int64_t TIFFUnpackBitsRow(const uint8_t* src, int64_t size, uint8_t* dst, int64_t rowLen) {
    int64_t i = 0, x = 0;
    while (x < rowLen && i < size) {
        const int8_t h = static_cast<int8_t>(src[i++]);
        if (h >= 0) {
            const int64_t n = std::min<int64_t>(h + 1, size - i);
            CopyLiteral(dst + x, src + i, std::min(n, rowLen - x));
            x += std::min(n, rowLen - x);
            i += n;
        } else if (h != -128) {
            if (i >= size) break;
            const int64_t n = std::min<int64_t>(1 - int64_t(h), rowLen - x);
            std::memset(dst + x, src[i], static_cast<size_t>(n));
            x += n;
            ++i;
        }
    }
    // Only the part of the row the data miss is zeroed: a whole row cleared first costs a pass.
    if (x < rowLen) std::memset(dst + x, 0, static_cast<size_t>(rowLen - x));
    return i;
}

void IECIELAB2RGB(uint8_t l, uint8_t a, uint8_t b, uint8_t& red, uint8_t& green, uint8_t& blue) {
    const double L = l / 255.0 * 100.0;
    auto axis = [](uint8_t v) {
        int s = static_cast<int8_t>(v);
        if (s == -128) s = 128;
        // Maps -127..128 linearly onto -100..100.
        return (s + 127) / 255.0 * 200.0 - 100.0;
    };
    const double A = axis(a), B = axis(b);
    const double f = (L + 16.0) / 116.0;
    double X, Y, Z;
    // Near black the cube is replaced by a straight line. The two forms meet at this limit, where
    // both give Y of about 0.00886, so there is no visible step.
    if (L >= 7.9996) {
        X = std::pow(A / 500.0 + f, 3);
        Y = f * f * f;
        Z = std::pow(f - B / 200.0, 3);
    } else {
        Y = L / 903.3;
        X = A / 3893.5 + Y;
        Z = Y - B / 1557.4;
    }
    auto channel = [](double v) -> uint8_t {
        if (v <= 0) return 0;
        if (v >= 1) return 255;
        // The square root acts as a gamma of 2: 0.25 becomes 128.
        return static_cast<uint8_t>(std::min(255.0, std::trunc(std::sqrt(v) * 256.0)));
    };
    // The factors in each row add up to 1, so equal X, Y and Z give a neutral grey.
    red = channel(2.69 * X - 1.276 * Y - 0.414 * Z);
    green = channel(-1.022 * X + 1.978 * Y + 0.044 * Z);
    blue = channel(0.061 * X - 0.224 * Y + 1.163 * Z);
}

void TIFFReadStrips(const TTIFFEnv& env, const TTIFFPage& p, TIEBitmap& bitmap, TProgressRec& progress) {
    const int64_t rps = p.RowsPerStrip;
    const int planes = p.Planar == 2 && p.Samples > 1 ? p.Samples : 1;
    const size_t perPlane = p.StripOffsets.size() / size_t(planes);
    const int64_t strips = std::min<int64_t>((p.Height + rps - 1) / rps, int64_t(perPlane));
    const auto region = [&](int64_t i) {
        TRegion r;
        r.Y = i * rps;
        r.Cols = r.Width = p.Width;
        r.Rows = std::min(rps, p.Height - r.Y);
        for (int k = 0; k < planes; ++k) r.Index[k] = size_t(i) + size_t(k) * perPlane;
        return r;
    };
    ReadRegions(env, p, p.StripOffsets, p.StripByteCounts, bitmap, progress, p.Height, strips, 1, 1, region);
}

void TIFFReadTiles(const TTIFFEnv& env, const TTIFFPage& p, const std::vector<uint64_t>& offsets,
                   const std::vector<uint64_t>& counts, TIEBitmap& bitmap, TProgressRec& progress) {
    if (p.TileWidth <= 0 || p.TileLength <= 0 || p.TileWidth > kIEMaxDimension || p.TileLength > kIEMaxDimension) {
        progress.Fail(ieFailCorrupt,
                      "TIFF: a tile of " + std::to_string(p.TileWidth) + " x " + std::to_string(p.TileLength) +
                          " pixels is not decoded");
        return;
    }
    if (bitmap.GetPixelFormat() != ie1g && bitmap.GetPixelFormat() != ie24RGB) {
        progress.Abort();
        return;
    }
    const int64_t tw = p.TileWidth, tl = p.TileLength;
    const int64_t across = (p.Width + tw - 1) / tw, down = (p.Height + tl - 1) / tl;
    const int planes = p.Planar == 2 && p.Samples > 1 ? p.Samples : 1;
    const size_t perPlane = offsets.size() / size_t(planes);
    const int64_t tiles = std::min<int64_t>(across * down, int64_t(perPlane));
    const auto region = [&](int64_t t) {
        TRegion r;
        r.X = (t % across) * tw;
        r.Y = (t / across) * tl;
        r.Cols = std::min(tw, p.Width - r.X);
        r.Rows = std::min(tl, p.Height - r.Y);
        r.Width = tw;
        for (int k = 0; k < planes; ++k) r.Index[k] = size_t(t) + size_t(k) * perPlane;
        return r;
    };
    // Bilevel tiles whose width is not whole bytes share the bytes where they meet: such tiles go
    // to the threads a row of tiles at a time.
    const int64_t group = bitmap.GetPixelFormat() == ie1g && tw % 8 != 0 ? across : 1;
    ReadRegions(env, p, offsets, counts, bitmap, progress, tiles * std::min(tl, p.Height), tiles, group, across,
                region);
}

} // namespace corvane

namespace corvane {

void TIFFSetChunkThreads(int threads) { gChunkThreads.store(std::max(threads, 0), std::memory_order_relaxed); }

} // namespace corvane
