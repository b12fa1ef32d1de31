// Strips and tiles: the row fetch (decompression, bit unpacking, the predictor) and the row
// conversions into the 24-bit or 1-bit image.
#include "formats/tiff/tiffstrips.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "formats/tiff/tifccitt.h"
#include "image/iebits1.h"
#include "image/iereadkit.h"

namespace corvane {

namespace {

constexpr int kPredictorHorizontal = 2;
constexpr uint32_t kT4TwoDimensional = 1;
constexpr uint32_t kT4FillBits = 4;
// Uncompressed strips are read this much at a time, so a page stored as one huge strip never
// sits in memory whole.
constexpr int64_t kUncompressedBlock = int64_t(4) << 20;
// This writer's 16-bit grey holds 12-bit values in the low bits.
constexpr const char kLookAtMolli[] = "Look@Molli v1.1";

enum TLayout { lBlank, lRGB8, lRGB16, lRGB555, lPaletteAlpha, lPalette, lGray8, lGray16, lBilevel, lCMYK, lLab };

bool IsCCITT(int c) { return c == kTIFFCompHuffman || c == kTIFFCompFax3 || c == kTIFFCompFax4; }
bool IsGray(int ph) { return ph == kTIFFPhotoWhiteIsZero || ph == kTIFFPhotoBlackIsZero; }
// The fax codings hold one bit of one sample per pixel; any other layout under them is not
// decoded.
bool Decodable(const TTIFFPage& p) {
    const int c = p.Compression;
    if (IsCCITT(c)) return p.Bits == 1 && p.Samples == 1;
    return c == kTIFFCompNone || c == kTIFFCompLZW || c == kTIFFCompPackBits;
}

TLayout ChooseLayout(const TTIFFPage& p) {
    const int ph = p.Photometric, s = p.Samples, b = p.Bits;
    if (ph == kTIFFPhotoRGB && (s == 3 || s == 4) && b == 8) return lRGB8;
    if (ph == kTIFFPhotoRGB && (s == 3 || s == 4) && b == 16) return lRGB16;
    if (ph == kTIFFPhotoRGB && s == 1 && b == 16) return lRGB555;
    if (ph == kTIFFPhotoPalette && b <= 8 && s == 2 && b == 8) return lPaletteAlpha;
    if (ph == kTIFFPhotoPalette && b <= 8) return lPalette;
    if (IsGray(ph) && s == 1 && (b == 8 || b == 4)) return lGray8;
    if (IsGray(ph) && s == 1 && b == 16 && p.Compression == kTIFFCompNone) return lGray16;
    if (IsGray(ph) && s == 1 && b == 1) return lBilevel;
    if (ph == kTIFFPhotoSeparated && s == 4 && b == 8) return lCMYK;
    if (ph == kTIFFPhotoCIELab && s == 3 && b == 8) return lLab;
    return lBlank;
}

// 1 to 7 bits per sample, most significant first, to one byte each.
void UnpackSamples(const uint8_t* src, int bits, int64_t count, uint8_t* dst) {
    if (bits == 1 || bits == 2 || bits == 4) {
        IEUnpackSamples(src, bits, count, dst);
        return;
    }
    const unsigned mask = (1u << bits) - 1;
    for (int64_t i = 0; i < count; ++i) {
        const int64_t bit = i * bits;
        const unsigned two = (unsigned(src[bit >> 3]) << 8) | src[(bit >> 3) + 1];
        dst[i] = static_cast<uint8_t>((two >> (16 - bits - (bit & 7))) & mask);
    }
}

// Delivers the decoded rows of one strip or tile in order.
class TRowFetch {
public:
    TRowFetch(const TTIFFPage& page, bool intel, uint8_t* data, int64_t size, int64_t rowLen, int64_t width,
              int samples)
        : fPage(page), fIntel(intel), fData(data), fSize(size), fRowLen(rowLen), fWidth(width), fSamples(samples) {
        fWork.assign(static_cast<size_t>(rowLen + 8), 0);
        fUnpack = page.Bits < 8 && !(page.Bits == 1 && IsGray(page.Photometric) && samples == 1);
        if (fUnpack) fUnpacked.assign(static_cast<size_t>(width * samples + 8), 0);
        if (IsCCITT(page.Compression)) {
            // FillOrder 2 keeps the first bit of a byte in its least significant bit.
            if (page.FillOrder != 1) IEReverseBits(fData, fSize);
            fFax = std::make_unique<TCCITTStrip>(fData, fSize, static_cast<int>(width));
        }
    }
    ~TRowFetch() {
        if (fLZWState && fPage.LZW) fPage.LZW(nullptr, 0, 0, &fLZWState);
    }
    TRowFetch(const TRowFetch&) = delete;
    TRowFetch& operator=(const TRowFetch&) = delete;

    // The next row, or nullptr when it cannot be decoded.
    const uint8_t* Next();

private:
    const uint8_t* Decompress();

    const TTIFFPage& fPage;
    bool fIntel;
    uint8_t* fData;
    int64_t fSize;
    int64_t fRowLen;
    int64_t fWidth;
    int fSamples;
    int64_t fPos = 0;   // bytes, or bits for Group 3 and 4
    std::vector<uint8_t> fWork;
    std::vector<uint8_t> fUnpacked;
    bool fUnpack = false;
    std::unique_ptr<TCCITTStrip> fFax;
    TTIFFLZWState* fLZWState = nullptr;
};

const uint8_t* TRowFetch::Decompress() {
    uint8_t* work = fWork.data();
    switch (fPage.Compression) {
    case kTIFFCompNone: {
        const int64_t left = fSize - fPos;
        const int64_t at = fPos;
        fPos += fRowLen;
        if (left >= fRowLen && fPage.Bits >= 8) return fData + at;
        // The strip ends inside the row: the missing bytes read as zero.
        std::memset(work, 0, static_cast<size_t>(fRowLen));
        if (left > 0) std::memcpy(work, fData + at, static_cast<size_t>(std::min(left, fRowLen)));
        return work;
    }
    case kTIFFCompHuffman:
        fPos = fFax->HuffmanRow(work, fPos);
        return work;
    case kTIFFCompFax3:
        fPos = (fPage.T4Options & kT4TwoDimensional) ? fFax->Row2D(work, fPos, (fPage.T4Options & kT4FillBits) != 0)
                                                      : fFax->Row1D(work, fPos);
        return work;
    case kTIFFCompFax4:
        fPos = fFax->Row2D(work, fPos, (fPage.T4Options & kT4FillBits) != 0);
        return work;
    case kTIFFCompLZW: {
        if (!fPage.LZW) return nullptr;
        const uint8_t* row = fPage.LZW(fData, fSize, static_cast<int>(fRowLen), &fLZWState);
        if (!row) return nullptr;
        std::memcpy(work, row, static_cast<size_t>(fRowLen));
        return work;
    }
    case kTIFFCompPackBits:
        std::memset(work, 0, static_cast<size_t>(fRowLen));
        fPos += TIFFUnpackBitsRow(fData + std::min(fPos, fSize), fSize - std::min(fPos, fSize), work, fRowLen);
        return work;
    default:
        return nullptr;
    }
}

const uint8_t* TRowFetch::Next() {
    const uint8_t* row = Decompress();
    if (!row) return nullptr;
    if (fUnpack) {
        UnpackSamples(row, fPage.Bits, fWidth * fSamples, fUnpacked.data());
        if (fPage.Bits == 4 && IsGray(fPage.Photometric))
            for (int64_t i = 0; i < fWidth * fSamples; ++i) fUnpacked[size_t(i)] = uint8_t(fUnpacked[size_t(i)] << 4);
        return fUnpacked.data();
    }
    // Horizontal differencing is undone for LZW data only, as the writers of such files expect.
    if (fPage.Predictor == kPredictorHorizontal && fPage.Compression == kTIFFCompLZW && row == fWork.data()) {
        uint8_t* w = fWork.data();
        const int s = fSamples;
        if (fPage.Bits == 8) {
            for (int64_t i = s; i < fWidth * s; ++i) w[i] = uint8_t(w[i] + w[i - s]);
        } else if (fPage.Bits == 16) {
            // 16-bit differences in the file's byte order, modulo 65536.
            const int lo = fIntel ? 0 : 1, hi = 1 - lo;
            for (int64_t i = s; i < fWidth * s; ++i) {
                uint8_t* c = w + 2 * i;
                const uint8_t* q = c - 2 * s;
                const unsigned v = ((unsigned(c[hi]) << 8) | c[lo]) + ((unsigned(q[hi]) << 8) | q[lo]);
                c[lo] = uint8_t(v);
                c[hi] = uint8_t(v >> 8);
            }
        }
    }
    return row;
}

// ---- row conversion

struct TConverter {
    TLayout Layout = lBlank;
    const TTIFFPage* Page = nullptr;
    TIEPalette256 Palette;
    bool Intel = true;
    bool Invert = false;
    int GrayShift = 8;

    // n pixels of src into image row dst from column x0; y is the image row (for the mask).
    void Row(const uint8_t* src, uint8_t* dst, int64_t x0, int64_t n, int64_t y) const;
};

uint8_t* MaskRow(TIEMask* mask, int64_t y) {
    if (!mask) return nullptr;
    mask->SetFull(false);
    return mask->GetScanLine(static_cast<int>(y));
}

void TConverter::Row(const uint8_t* src, uint8_t* dst, int64_t x0, int64_t n, int64_t y) const {
    const int s = Page->Samples;
    uint8_t* d = dst + 3 * x0;
    switch (Layout) {
    case lRGB8: {
        uint8_t* m = s == 4 ? MaskRow(Page->Mask, y) : nullptr;
        if (s == 3) {
            IERGBToBGR(src, static_cast<int>(n), d);
            break;
        }
        for (int64_t i = 0; i < n; ++i, src += 4, d += 3) {
            d[0] = src[2];
            d[1] = src[1];
            d[2] = src[0];
            if (m) m[x0 + i] = src[3];
        }
        break;
    }
    case lRGB16: {
        const int hi = Intel ? 1 : 0;
        for (int64_t i = 0; i < n; ++i, src += 2 * s, d += 3) {
            d[0] = src[4 + hi];
            d[1] = src[2 + hi];
            d[2] = src[hi];
        }
        break;
    }
    case lRGB555:
        IERGB555ToBGR(src, static_cast<int>(n), false, d);
        break;
    case lPaletteAlpha: {
        uint8_t* m = MaskRow(Page->Mask, y);
        for (int64_t i = 0; i < n; ++i, src += 2, d += 3) {
            IEPutBGR(d, Palette[src[0]]);
            if (m) m[x0 + i] = uint8_t(255 - src[1]);
        }
        break;
    }
    case lPalette:
        for (int64_t i = 0; i < n; ++i, src += s, d += 3) IEPutBGR(d, Palette[src[0]]);
        break;
    case lGray8:
        for (int64_t i = 0; i < n; ++i, d += 3) {
            const uint8_t v = Invert ? uint8_t(255 - src[i]) : src[i];
            d[0] = d[1] = d[2] = v;
        }
        break;
    case lGray16:
        for (int64_t i = 0; i < n; ++i, src += 2, d += 3) {
            unsigned v = Intel ? unsigned(src[0] | (src[1] << 8)) : unsigned((src[0] << 8) | src[1]);
            if (Invert) v = 65535 - v;
            d[0] = d[1] = d[2] = static_cast<uint8_t>(v >> GrayShift);
        }
        break;
    case lBilevel: {
        const uint8_t flip = Invert ? 0xFF : 0x00;
        if ((x0 & 7) == 0) {
            uint8_t* o = dst + x0 / 8;
            const int64_t bytes = (n + 7) / 8;
            for (int64_t i = 0; i < bytes; ++i) o[i] = uint8_t(src[i] ^ flip);
        } else {
            for (int64_t i = 0; i < n; ++i) IESetBit1(dst, x0 + i, IEGetBit1(src, i) != Invert);
        }
        break;
    }
    case lCMYK:
        for (int64_t i = 0; i < n; ++i, src += 4, d += 3) {
            const unsigned k = 255 - src[3];
            d[2] = uint8_t(k * (255 - src[0]) / 255);
            d[1] = uint8_t(k * (255 - src[1]) / 255);
            d[0] = uint8_t(k * (255 - src[2]) / 255);
        }
        break;
    case lLab:
        for (int64_t i = 0; i < n; ++i, src += 3, d += 3) IECIELAB2RGB(src[0], src[1], src[2], d[2], d[1], d[0]);
        break;
    case lBlank:
        break;
    }
}

TConverter MakeConverter(const TTIFFEnv& env, const TTIFFPage& p) {
    TConverter c;
    c.Layout = ChooseLayout(p);
    c.Page = &p;
    c.Intel = env.Intel;
    if (!p.ColorMap.empty())
        c.Palette = TIEPalette256(p.ColorMap.data(), static_cast<int>(std::min<size_t>(p.ColorMap.size(), 256)));
    const bool whiteIsZero = p.Photometric == kTIFFPhotoWhiteIsZero;
    if (c.Layout == lBilevel) {
        // Fax decoders deliver 1 for white; stored bits of white-is-zero pages mean the opposite.
        const int comp = p.Compression;
        c.Invert = (whiteIsZero && (comp == kTIFFCompNone || comp > kTIFFCompFax4)) ||
                   (p.Photometric == kTIFFPhotoBlackIsZero && IsCCITT(comp));
    } else {
        c.Invert = whiteIsZero;
    }
    if (p.Software.compare(0, sizeof(kLookAtMolli) - 1, kLookAtMolli) == 0) c.GrayShift = 4;
    return c;
}

int64_t ImageRowLen(const TTIFFPage& p, int64_t width, int samples) {
    return IECheckedRowLen(width, p.Bits, samples).value_or(0);
}

// Where the strips or tiles of a page lie. A chunk without a byte count extends to the next
// chunk that starts after it, or to the end of the stream; a budget on the bytes read keeps
// chunks that overlap (many of them at one offset, say) from reading the file over and over.
class TChunks {
public:
    // A chunk the file holds only part of, by its byte count or because the file ended while it
    // was read, sets the progress record's truncated mark: the rows it lacks read as zeros.
    TChunks(const TTIFFEnv& env, const std::vector<uint32_t>& offsets, const std::vector<uint32_t>& counts,
            TProgressRec& progress)
        : fEnv(env), fOffsets(offsets), fCounts(counts), fSorted(offsets), fProgress(progress) {
        std::sort(fSorted.begin(), fSorted.end());
        const int64_t stream = std::max<int64_t>(env.StreamSize - env.Base, 0);
        fBudget = IECheckedMul(stream, kReadBudgetFactor).value_or(INT64_MAX);
        fBudget = std::max(fBudget, kReadBudgetMin);
    }
    size_t Count() const { return fOffsets.size(); }
    int64_t Offset(size_t i) const { return fOffsets[i]; }
    int64_t Size(size_t i) const {
        const int64_t start = fEnv.Base + int64_t(fOffsets[i]);
        const bool counted = i < fCounts.size() && fCounts[i] > 0;
        if (start >= fEnv.StreamSize) {
            if (counted) fProgress.MarkTruncated();
            return 0;
        }
        int64_t end = fEnv.StreamSize;
        if (counted) {
            if (start + int64_t(fCounts[i]) > end) fProgress.MarkTruncated();
            end = std::min(end, start + int64_t(fCounts[i]));
        } else {
            const auto next = std::upper_bound(fSorted.begin(), fSorted.end(), fOffsets[i]);
            if (next != fSorted.end()) end = std::min(end, fEnv.Base + int64_t(*next));
        }
        return end - start;
    }
    // The bytes [offset, offset + size) of the stream; false once the budget is spent.
    bool Read(int64_t offset, int64_t size, std::vector<uint8_t>& buf) {
        size = std::max<int64_t>(size, 0);
        if (size > fBudget) return false;
        fBudget -= size;
        // A large strip is read a piece at a time, reporting the rows done so far between the
        // pieces and heeding the abort flag: its first row may be a long read away.
        buf.clear();
        buf.reserve(static_cast<size_t>(size));
        int64_t got = 0;
        while (got < size) {
            const int64_t piece = std::min(kReadPiece, size - got);
            buf.resize(static_cast<size_t>(got + piece));
            const int64_t n = fEnv.ReadAt(offset + got, buf.data() + got, piece);
            got += std::max<int64_t>(n, 0);
            if (n < piece) break;
            if (got < size && fProgress.Step(fProgress.Done)) return false;
        }
        if (got < size) fProgress.MarkTruncated();
        buf.resize(static_cast<size_t>(got));
        return true;
    }

private:
    static constexpr int64_t kReadBudgetFactor = 4;
    static constexpr int64_t kReadBudgetMin = int64_t(64) << 20;
    static constexpr int64_t kReadPiece = int64_t(8) << 20;
    const TTIFFEnv& fEnv;
    const std::vector<uint32_t>& fOffsets;
    const std::vector<uint32_t>& fCounts;
    std::vector<uint32_t> fSorted;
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

// Rows [first, first + rows) of a chunky strip.
bool ReadChunkyStrip(const TTIFFEnv& env, const TTIFFPage& p, const TConverter& conv, TChunks& chunks, size_t i,
                     int64_t first, int64_t rows, int64_t rowLen, TIEBitmap& bitmap, TProgressRows& counter,
                     TProgressRec& progress) {
    const int64_t size = chunks.Size(i);
    const int64_t offset = chunks.Offset(i);
    // Uncompressed rows do not depend on each other: a long strip is read in blocks of rows.
    const int64_t blockRows = p.Compression == kTIFFCompNone ? std::max<int64_t>(1, kUncompressedBlock / rowLen) : rows;
    for (int64_t done = 0; done < rows; done += blockRows) {
        const int64_t n = std::min(blockRows, rows - done);
        int64_t from = offset, length = size;
        if (p.Compression == kTIFFCompNone) {
            from = offset + done * rowLen;
            length = std::clamp<int64_t>(size - done * rowLen, 0, n * rowLen);
        }
        std::vector<uint8_t> data;
        if (!chunks.Read(from, length, data)) {
            progress.Abort();
            return false;
        }
        TRowFetch fetch(p, env.Intel, data.data(), int64_t(data.size()), rowLen, p.Width, p.Samples);
        for (int64_t r = 0; r < n; ++r) {
            const uint8_t* src = fetch.Next();
            if (!src) {
                progress.Abort();
                return false;
            }
            const int64_t y = first + done + r;
            conv.Row(src, bitmap.GetScanLine(static_cast<int>(y)), 0, p.Width, y);
            if (counter.Step()) return false;
        }
    }
    return true;
}

void ReadPlanarStrips(const TTIFFEnv& env, const TTIFFPage& p, TIEBitmap& bitmap, TProgressRec& progress) {
    const size_t n = p.StripOffsets.size() / 3;
    const int64_t rowLen = ImageRowLen(p, p.Width, 1);
    const int64_t rps = p.RowsPerStrip;
    const size_t strips = static_cast<size_t>(std::min<int64_t>((p.Height + rps - 1) / rps, int64_t(n)));
    TProgressRows counter(progress, p.Height);
    TChunks chunks(env, p.StripOffsets, p.StripByteCounts, progress);
    for (size_t i = 0; i < strips; ++i) {
        const int64_t first = int64_t(i) * rps;
        const int64_t rows = std::min(rps, p.Height - first);
        std::vector<uint8_t> data[3];
        std::unique_ptr<TRowFetch> fetch[3];
        for (int k = 0; k < 3; ++k) {
            const size_t s = i + size_t(k) * n;
            if (!chunks.Read(chunks.Offset(s), chunks.Size(s), data[k])) {
                progress.Abort();
                return;
            }
            fetch[k] = std::make_unique<TRowFetch>(p, env.Intel, data[k].data(), int64_t(data[k].size()), rowLen, p.Width, 1);
        }
        for (int64_t r = 0; r < rows; ++r) {
            const uint8_t* red = fetch[0]->Next();
            const uint8_t* green = red ? fetch[1]->Next() : nullptr;
            const uint8_t* blue = green ? fetch[2]->Next() : nullptr;
            if (!blue) {
                progress.Abort();
                return;
            }
            uint8_t* d = bitmap.GetScanLine(static_cast<int>(first + r));
            for (int64_t x = 0; x < p.Width; ++x, d += 3) {
                d[0] = blue[x];
                d[1] = green[x];
                d[2] = red[x];
            }
            if (counter.Step()) return;
        }
    }
}

} // namespace

int64_t TIFFUnpackBitsRow(const uint8_t* src, int64_t size, uint8_t* dst, int64_t rowLen) {
    TIERowCursor out(dst, rowLen, 1);
    int64_t i = 0;
    while (!out.Full() && i < size) {
        const int8_t h = static_cast<int8_t>(src[i++]);
        if (h >= 0) {
            const int64_t n = std::min<int64_t>(h + 1, size - i);
            out.Copy(src + i, n);
            i += n;
        } else if (h != -128) {
            if (i >= size) break;
            out.Fill(src + i, 1 - int64_t(h));
            ++i;
        }
    }
    return i;
}

void IECIELAB2RGB(uint8_t l, uint8_t a, uint8_t b, uint8_t& red, uint8_t& green, uint8_t& blue) {
    const double L = l / 255.0 * 100.0;
    auto axis = [](uint8_t v) {
        int s = static_cast<int8_t>(v);
        if (s == -128) s = 128;
        return (s + 127) / 255.0 * 200.0 - 100.0;
    };
    const double A = axis(a), B = axis(b);
    const double f = (L + 16.0) / 116.0;
    double X, Y, Z;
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
        return static_cast<uint8_t>(std::min(255.0, std::trunc(std::sqrt(v) * 256.0)));
    };
    red = channel(2.69 * X - 1.276 * Y - 0.414 * Z);
    green = channel(-1.022 * X + 1.978 * Y + 0.044 * Z);
    blue = channel(0.061 * X - 0.224 * Y + 1.163 * Z);
}

void TIFFReadStrips(const TTIFFEnv& env, const TTIFFPage& p, TIEBitmap& bitmap, TProgressRec& progress) {
    if (!Decodable(p)) return;
    if (p.Planar == 2) {
        if (p.Photometric == kTIFFPhotoRGB && p.Samples == 3 && p.Bits == 8) ReadPlanarStrips(env, p, bitmap, progress);
        return;
    }
    const TConverter conv = MakeConverter(env, p);
    if (conv.Layout == lBlank) return;
    const int64_t rowLen = ImageRowLen(p, p.Width, p.Samples);
    if (rowLen <= 0) return;
    const int64_t rps = p.RowsPerStrip;
    const size_t strips = static_cast<size_t>(std::min<int64_t>((p.Height + rps - 1) / rps, int64_t(p.StripOffsets.size())));
    TProgressRows counter(progress, p.Height);
    TChunks chunks(env, p.StripOffsets, p.StripByteCounts, progress);
    for (size_t i = 0; i < strips; ++i) {
        const int64_t first = int64_t(i) * rps;
        if (!ReadChunkyStrip(env, p, conv, chunks, i, first, std::min(rps, p.Height - first), rowLen, bitmap, counter, progress))
            return;
    }
}

void TIFFReadTiles(const TTIFFEnv& env, const TTIFFPage& p, const std::vector<uint32_t>& offsets,
                   const std::vector<uint32_t>& counts, TIEBitmap& bitmap, TProgressRec& progress) {
    if (p.Planar == 2 || p.TileWidth <= 0 || p.TileLength <= 0 || p.TileWidth > kIEMaxDimension ||
        p.TileLength > kIEMaxDimension) {
        progress.Abort();
        return;
    }
    if (bitmap.GetPixelFormat() != ie1g && bitmap.GetPixelFormat() != ie24RGB) {
        progress.Abort();
        return;
    }
    if (!Decodable(p)) return;
    const TConverter conv = MakeConverter(env, p);
    if (conv.Layout == lBlank) return;
    const int64_t tw = p.TileWidth, tl = p.TileLength;
    const int64_t rowLen = ImageRowLen(p, tw, p.Samples);
    if (rowLen <= 0) return;
    const int64_t across = (p.Width + tw - 1) / tw, down = (p.Height + tl - 1) / tl;
    const int64_t tiles = std::min<int64_t>(across * down, int64_t(offsets.size()));
    TProgressRows counter(progress, tiles * std::min(tl, p.Height));
    TChunks chunks(env, offsets, counts, progress);
    for (int64_t t = 0; t < tiles; ++t) {
        const int64_t x = (t % across) * tw, y = (t / across) * tl;
        const int64_t cols = std::min(tw, p.Width - x), rows = std::min(tl, p.Height - y);
        std::vector<uint8_t> data;
        if (!chunks.Read(chunks.Offset(size_t(t)), chunks.Size(size_t(t)), data)) {
            progress.Abort();
            return;
        }
        TRowFetch fetch(p, env.Intel, data.data(), int64_t(data.size()), rowLen, tw, p.Samples);
        for (int64_t r = 0; r < rows; ++r) {
            const uint8_t* src = fetch.Next();
            if (!src) {
                progress.Abort();
                return;
            }
            conv.Row(src, bitmap.GetScanLine(static_cast<int>(y + r)), x, cols, y + r);
            if (counter.Step()) return;
        }
    }
}

} // namespace corvane
