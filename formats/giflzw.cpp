#include "formats/giflzw.h"

#include <algorithm>
#include <cstring>

#include "image/iebytes.h"
#include "image/iereadkit.h"

namespace corvane {

namespace {

constexpr int kGifMaxCodeBits = 12;
constexpr int kGifTableSize = 1 << kGifMaxCodeBits;
// Minimum code sizes accepted; 9 is beyond the published range of 2..8 and kept on purpose.
constexpr int kGifMinCodeSizeLow = 2;
constexpr int kGifMinCodeSizeHigh = 9;
// Sub-block data are read in pieces that grow from the first size to the last.
constexpr int64_t kGifFirstPiece = int64_t(1) << 14;
constexpr int64_t kGifLastPiece = int64_t(1) << 20;

// Interlaced frames: pass starts and steps.
constexpr int kGifPassStart[4] = {0, 4, 2, 1};
constexpr int kGifPassStep[4] = {8, 8, 4, 2};

// Where the next decoded byte goes: the rows in file order, sequential or interlaced. Bytes for
// rows at or beyond the height are dropped.
class TGifOutput {
public:
    TGifOutput(uint8_t* out, int width, int height, bool interlaced)
        : fOut(out), fWidth(width), fHeight(height), fInterlaced(interlaced) {
        SetRow(0);
    }
    // Room left in the current row (0 once every row is written).
    int Room() const { return fRow ? fWidth - fX : 0; }
    // n bytes written backwards from the end of the room of n bytes the caller asked for.
    uint8_t* Claim(int n) {
        uint8_t* end = fRow + fX + n;
        fX += n;
        if (fX == fWidth) NextRow();
        return end;
    }
    void Put(uint8_t b) {
        if (!fRow) return;
        fRow[fX] = b;
        if (++fX == fWidth) NextRow();
    }

private:
    void SetRow(int y) {
        fY = y;
        fX = 0;
        fRow = fWidth > 0 && y < fHeight ? fOut + static_cast<int64_t>(y) * fWidth : nullptr;
    }
    void NextRow() {
        if (!fInterlaced) {
            SetRow(fY + 1);
            return;
        }
        int y = fY + kGifPassStep[fPass];
        while (y >= fHeight && fPass < 3) {
            ++fPass;
            y = kGifPassStart[fPass];
        }
        SetRow(y);
    }
    uint8_t* fOut;
    int fWidth, fHeight;
    bool fInterlaced;
    int fPass = 0;
    int fY = 0;
    int fX = 0;
    uint8_t* fRow = nullptr;
};

class TGatherSink final : public TGIFSubBlockSink {
public:
    explicit TGatherSink(std::vector<uint8_t>& data) : fData(data) {}
    void Piece(const uint8_t* bytes, int64_t n) override { fData.insert(fData.end(), bytes, bytes + n); }

private:
    std::vector<uint8_t>& fData;
};

enum class TLzwResult { kDone, kError };

// The LZW code stream of one frame (its sub-blocks gathered) into the output. kError when the
// data break a rule of the code stream; running out of data ends the frame normally.
TLzwResult DecodeCodes(const std::vector<uint8_t>& data, int minCodeSize, TGifOutput& out) {
    uint16_t prefix[kGifTableSize];
    uint8_t suffix[kGifTableSize];
    uint8_t first[kGifTableSize];
    uint16_t length[kGifTableSize];
    uint8_t stack[kGifTableSize];

    const int clear = 1 << minCodeSize;
    const int end = clear + 1;
    for (int i = 0; i < clear; ++i) {
        suffix[i] = static_cast<uint8_t>(i);
        first[i] = static_cast<uint8_t>(i);
        length[i] = 1;
        prefix[i] = 0;
    }

    TIEBitReaderLSB bits(data.data(), static_cast<int64_t>(data.size()));
    int width = minCodeSize + 1;
    int next = end + 1;
    int limit = 1 << width;
    bool full = false;
    int prev = -1;   // none: the state that follows a clear code

    // Writes the string of code c (length n) into the output.
    auto emit = [&](int c, int n) {
        if (out.Room() >= n) {
            uint8_t* p = out.Claim(n);
            for (int i = 0; i < n; ++i) {
                *--p = suffix[c];
                c = prefix[c];
            }
            return;
        }
        int k = n;
        while (k > 0) {
            stack[--k] = suffix[c];
            c = prefix[c];
        }
        for (int i = 0; i < n; ++i) out.Put(stack[i]);
    };

    for (;;) {
        int code = bits.Get(width);
        if (code < 0) return TLzwResult::kDone;
        if (code == clear || prev < 0) {
            if (code == clear) {
                // Also the clear code after a full table.
                width = minCodeSize + 1;
                next = end + 1;
                limit = 1 << width;
                full = false;
                do {
                    code = bits.Get(width);
                    if (code < 0) return TLzwResult::kDone;
                } while (code == clear);
            }
            if (code == end) {
                // Data beyond an end code that follows a clear code are taken as a broken stream.
                return bits.BytesUsed() < static_cast<int64_t>(data.size()) ? TLzwResult::kError
                                                                           : TLzwResult::kDone;
            }
            if (code >= next) code = 0;
            out.Put(suffix[code]);
            prev = code;
            continue;
        }
        if (code == end) return TLzwResult::kDone;
        if (full) {
            // A full table stays as it is until the encoder sends a clear code; GIF89a lets the
            // encoder defer it, so the codes in between are strings of the table as it stands.
            emit(code, length[code]);
            prev = code;
            continue;
        }
        if (code > next) return TLzwResult::kError;
        if (code < next) {
            emit(code, length[code]);
            prefix[next] = static_cast<uint16_t>(prev);
            suffix[next] = first[code];
        } else {
            prefix[next] = static_cast<uint16_t>(prev);
            suffix[next] = first[prev];
        }
        first[next] = first[prev];
        length[next] = static_cast<uint16_t>(length[prev] + 1);
        if (code == next) emit(code, length[code]);
        prev = code;
        if (++next == limit) {
            if (width < kGifMaxCodeBits) {
                ++width;
                limit <<= 1;
            } else {
                full = true;
            }
        }
    }
}

} // namespace

bool GIFWalkSubBlocks(TStream& stream, TGIFSubBlockSink* sink) {
    const int64_t start = stream.GetPosition();
    const int64_t size = stream.GetSize();
    const int64_t available = size > start ? size - start : 0;
    std::vector<uint8_t> buf;
    int64_t consumed = 0;   // bytes of the stream walked so far
    int need = 0;           // bytes of the current sub-block still to come
    int64_t pieceLen = kGifFirstPiece;
    while (consumed < available) {
        const int64_t want = std::min(pieceLen, available - consumed);
        pieceLen = std::min(pieceLen * 2, kGifLastPiece);
        buf.resize(static_cast<size_t>(want));
        const int64_t got = IEReadPadded(stream, buf.data(), want);
        const uint8_t* p = buf.data();
        for (int64_t r = 0; r < got;) {
            if (need == 0) {
                need = p[r++];
                if (need == 0) {
                    stream.SetPosition(start + consumed + r);
                    return true;
                }
                continue;
            }
            const int64_t take = std::min<int64_t>(need, got - r);
            if (sink) sink->Piece(p + r, take);
            r += take;
            need -= static_cast<int>(take);
            if (need == 0 && sink) sink->BlockEnd();
        }
        consumed += got;
        if (got < want) break;
    }
    if (need > 0 && sink) sink->BlockEnd();
    return false;
}

bool GIFGatherSubBlocks(TStream& stream, std::vector<uint8_t>& data) {
    TGatherSink sink(data);
    return GIFWalkSubBlocks(stream, &sink);
}

bool GIFLZWDecompress(TStream& source, int height, int width, bool interlaced, uint8_t* out) {
    const int64_t start = source.GetPosition();
    uint8_t minCodeSize = 0;
    if (IEReadPadded(source, &minCodeSize, 1) < 1 || minCodeSize < kGifMinCodeSizeLow ||
        minCodeSize > kGifMinCodeSizeHigh) {
        source.SetPosition(start);
        return false;
    }
    std::vector<uint8_t> data;
    GIFGatherSubBlocks(source, data);
    if (data.empty()) return true;
    TGifOutput output(out, std::max(width, 0), std::max(height, 0), interlaced);
    if (DecodeCodes(data, minCodeSize, output) == TLzwResult::kError) {
        source.SetPosition(start);
        return false;
    }
    return true;
}

// Writing is not part of this program; the hook is kept for the record's interface.
void GIFLZWCompress() {}

} // namespace corvane
