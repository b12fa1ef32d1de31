#include "formats/gif/giflzw.h"

#include <algorithm>
#include <cstring>

#include "platform/iebytes.h"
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

class TGatherSink final : public TGIFSubBlockSink {
public:
    explicit TGatherSink(std::vector<uint8_t>& data) : fData(data) {}
    void Piece(const uint8_t* bytes, int64_t n) override { fData.insert(fData.end(), bytes, bytes + n); }

private:
    std::vector<uint8_t>& fData;
};

// n bytes from src to dst, src at least n bytes before dst (or elsewhere); no byte beyond n is
// written.
inline void CopyString(uint8_t* dst, const uint8_t* src, int64_t n) {
    if (n >= 8) {
        int64_t i = 0;
        for (; i + 8 <= n; i += 8) std::memcpy(dst + i, src + i, 8);
        if (i < n) std::memcpy(dst + n - 8, src + n - 8, 8);
    } else {
        for (int64_t i = 0; i < n; ++i) dst[i] = src[i];
    }
}

// The byte of every root code (up to the 512 of a minimum code size of 9), with room for the
// 16-byte copies below.
struct TGifRoots {
    uint8_t Bytes[512 + 16] = {};
    constexpr TGifRoots() {
        for (int i = 0; i < 512 + 16; ++i) Bytes[i] = static_cast<uint8_t>(i);
    }
};
constexpr TGifRoots kGifRoots;

enum class TLzwResult { kDone, kError };

struct TLzwOutcome {
    TLzwResult Result;
    int64_t Written; // bytes of out written
};

// The string table of the code stream: every entry's place and length (a root's in kGifRoots,
// any other's in out, where its string was written before), and the width of the next code.
struct TLzwTable {
    const uint8_t* Entry[kGifTableSize];
    uint16_t EntryLen[kGifTableSize];
    const int MinCodeSize;
    const int Clear;
    const int End;
    int Width = 0;
    int Next = 0;
    int Limit = 0;
    bool Full = false;

    explicit TLzwTable(int minCodeSize)
        : MinCodeSize(minCodeSize), Clear(1 << minCodeSize), End((1 << minCodeSize) + 1) {
        for (int i = 0; i < Clear; ++i) {
            Entry[i] = kGifRoots.Bytes + i;
            EntryLen[i] = 1;
        }
        Reset();
    }
    // The clear code: the table back to its roots.
    void Reset() {
        Width = MinCodeSize + 1;
        Next = End + 1;
        Limit = 1 << Width;
        Full = false;
    }
    // The next entry; the code width grows with the table up to 12 bits, then the table is full.
    void Add(const uint8_t* at, int len) {
        Entry[Next] = at;
        EntryLen[Next] = static_cast<uint16_t>(len);
        if (++Next < Limit) return;
        if (Width < kGifMaxCodeBits) {
            ++Width;
            Limit <<= 1;
        } else {
            Full = true;
        }
    }
};

// Where the codes' strings go: size bytes of out; what would go past them is only counted.
struct TLzwOutput {
    uint8_t* const Out;
    const int64_t Size;
    int64_t Pos = 0;     // bytes given so far (written while below Size)
    int64_t PrevPos = 0; // where the previous code's string went
    int PrevLen = 0;

    // The string at src, n bytes, to Pos. Short strings go as two 8-byte words when out has room
    // for them: the bytes past n are overwritten by the strings that follow.
    void Give(const uint8_t* src, int n) {
        if (Pos + 16 <= Size && n <= 16) {
            uint64_t a, b;
            std::memcpy(&a, src, 8);
            std::memcpy(&b, src + 8, 8);
            std::memcpy(Out + Pos, &a, 8);
            std::memcpy(Out + Pos + 8, &b, 8);
        } else if (Pos < Size) {
            CopyString(Out + Pos, src, std::min<int64_t>(n, Size - Pos));
        }
        PrevPos = Pos;
        PrevLen = n;
        Pos += n;
    }
    // The code being defined: the previous string and its own first byte.
    void GiveNew() {
        const int64_t at = Pos;
        const uint8_t* src = Out + PrevPos;
        const int n = PrevLen;
        Give(src, n);
        if (at + n < Size) Out[at + n] = *src;
        PrevLen = n + 1;
        Pos = at + n + 1;
    }
    int64_t Written() const { return std::min(Pos, Size); }
};

// The LZW code stream of one frame (its sub-blocks gathered) into size bytes of out, in the
// order the codes give them. Every string of the table was written to out before: an entry is
// its place and length there, and a code's string is copied from it. Once out is full the codes
// are still followed, so that an error after the last pixel is found. kError when the data break
// a rule of the code stream; running out of data ends the frame normally.
TLzwOutcome DecodeCodes(const std::vector<uint8_t>& data, int minCodeSize, uint8_t* out, int64_t size) {
    TLzwTable table(minCodeSize);
    TLzwOutput o{out, size};
    TIEBitReaderLSB bits(data.data(), static_cast<int64_t>(data.size()));
    bool first = true; // the next code is the first after a clear code (or the start)
    for (;;) {
        int code = bits.Get(table.Width);
        if (code < 0) return {TLzwResult::kDone, o.Written()};
        if (code == table.Clear) {
            table.Reset();
            first = true;
            continue;
        }
        if (first) {
            if (code == table.End) {
                // Data beyond an end code that follows a clear code are taken as a broken stream.
                const bool more = bits.BytesUsed() < static_cast<int64_t>(data.size());
                return {more ? TLzwResult::kError : TLzwResult::kDone, o.Written()};
            }
            if (code >= table.Next) code = 0;
            o.Give(table.Entry[code], 1);
            first = false;
            continue;
        }
        if (code == table.End) return {TLzwResult::kDone, o.Written()};
        if (table.Full) {
            // No clear code at a full table: decoding goes on with it (GIF89a's deferred clear), not aborted.
            if (o.Pos < size)
                o.Give(table.Entry[code], table.EntryLen[code]);
            else
                o.Pos += table.EntryLen[code];
            continue;
        }
        if (code > table.Next) return {TLzwResult::kError, o.Written()};
        // The new entry: the previous string and the first byte of this one, which follow each
        // other in out.
        const int64_t entryPos = o.PrevPos;
        const int entryBytes = o.PrevLen + 1;
        if (o.Pos >= size)
            o.Pos += 1; // out is full: only the table's size is followed
        else if (code < table.Next)
            o.Give(table.Entry[code], table.EntryLen[code]);
        else
            o.GiveNew();
        table.Add(entryPos < size ? out + entryPos : nullptr, entryBytes);
    }
}

// The first bytes of a frame decoded in file order to their places in interlace order.
void Deinterlace(const uint8_t* rows, int64_t bytes, int width, int height, uint8_t* out) {
    int64_t k = 0;
    for (int pass = 0; pass < 4; ++pass)
        for (int y = kGifPassStart[pass]; y < height && k < bytes; y += kGifPassStep[pass], k += width)
            std::memcpy(out + static_cast<int64_t>(y) * width, rows + k,
                        static_cast<size_t>(std::min<int64_t>(width, bytes - k)));
}

} // namespace

bool GIFWalkSubBlocks(TStream& stream, TGIFSubBlockSink* sink) {
    const int64_t start = stream.GetPosition();
    const int64_t size = stream.GetSize();
    const int64_t available = size > start ? size - start : 0;
    std::vector<uint8_t> buf;
    int64_t consumed = 0; // bytes of the stream walked so far
    int need = 0;         // bytes of the current sub-block still to come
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
    const int w = std::max(width, 0), h = std::max(height, 0);
    const int64_t size = static_cast<int64_t>(w) * h;
    TLzwOutcome outcome;
    if (interlaced && h > 1) {
        // Decoded in file order, then the rows go to their places; what the data never reached
        // keeps what out held.
        std::vector<uint8_t> rows(static_cast<size_t>(size));
        outcome = DecodeCodes(data, minCodeSize, rows.data(), size);
        if (outcome.Result == TLzwResult::kDone) Deinterlace(rows.data(), outcome.Written, w, h, out);
    } else {
        outcome = DecodeCodes(data, minCodeSize, out, size);
    }
    if (outcome.Result == TLzwResult::kError) {
        source.SetPosition(start);
        return false;
    }
    return true;
}

} // namespace corvane
