// A small TIFF writer for test fixtures, and an LZW encoder for strips.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/tiff/tiffilt.h"
#include "formats/tiff/tiflzw.h"

namespace corvane::tifftest {

// Builds small TIFF files in memory and reads them back through TIFFReadStream, so a test can
// state each tag and byte of its input. Pixel data goes into TTiffWriter first, since the offset
// AddData returns is needed for the page's tags; AddPage then queues the directory and Build lays
// everything out. StripPage does the data and tag steps for a one-strip page, and LZWEncode can
// supply its strip. LoadTiff takes the finished bytes and gathers image, parameters and failure
// state in one TLoad.
enum : uint16_t { tByte = 1, tAscii = 2, tShort = 3, tLong = 4, tRational = 5, tUndefined = 7, tSRational = 10 };

// Type decides how Values are written and counted, but non-empty Bytes are written as they stand,
// whatever the type. Nothing checks that the two agree.
struct TTag {
    uint16_t Tag;
    uint16_t Type;
    std::vector<uint32_t> Values; // numbers; rationals as numerator, denominator pairs
    std::string Bytes;            // ASCII and UNDEFINED values (the count is its length)
};

inline TTag Short(uint16_t tag, std::vector<uint32_t> v) { return {tag, tShort, std::move(v), {}}; }
inline TTag Long(uint16_t tag, std::vector<uint32_t> v) { return {tag, tLong, std::move(v), {}}; }
// No terminating NUL is added: a test that wants one must put it in the string, where it also
// enters the count.
inline TTag Ascii(uint16_t tag, std::string s) { return {tag, tAscii, {}, std::move(s)}; }
inline TTag Rational(uint16_t tag, uint32_t num, uint32_t den) { return {tag, tRational, {num, den}, {}}; }

// Pages go into the file in order; data blobs sit between the header and the directories, so
// their offsets are known when they are added.
class TTiffWriter {
public:
    explicit TTiffWriter(bool intel = true) : fIntel(intel) {
        fOut = {uint8_t(intel ? 'I' : 'M'), uint8_t(intel ? 'I' : 'M')};
        Put16(fOut, 42);
        Put32(fOut, 0); // first directory, patched
    }
    // The pad byte keeps the next offset even and is not part of the data, so a byte count must
    // come from data.size(), not from the difference of two offsets.
    uint32_t AddData(const std::vector<uint8_t>& data) {
        const uint32_t at = static_cast<uint32_t>(fOut.size());
        fOut.insert(fOut.end(), data.begin(), data.end());
        if (fOut.size() & 1) fOut.push_back(0);
        return at;
    }
    void AddPage(std::vector<TTag> tags) { fPages.push_back(std::move(tags)); }
    // nextOf[i] overrides the next-directory offset of page i (by page index; -1 keeps the chain).
    std::vector<uint8_t> Build(std::vector<int> nextOf = {}) {
        // Works on a copy, leaving fOut and the pages as they were, so Build can be called again,
        // even after more data or pages are added.
        std::vector<uint8_t> out = fOut;
        std::vector<uint32_t> ifdAt(fPages.size());
        std::vector<size_t> nextField(fPages.size());
        for (size_t p = 0; p < fPages.size(); ++p) {
            std::vector<TTag>& tags = fPages[p];
            // Values longer than four bytes first.
            std::vector<uint32_t> valueAt(tags.size(), 0);
            // These values must be out before the entry count is written, because the directory's
            // entries have to follow one another without gaps. Three SHORTs take 6 bytes and go
            // here; two take 4 and stay in the entry.
            for (size_t i = 0; i < tags.size(); ++i) {
                std::vector<uint8_t> v = ValueBytes(tags[i]);
                if (v.size() > 4) {
                    valueAt[i] = static_cast<uint32_t>(out.size());
                    out.insert(out.end(), v.begin(), v.end());
                    if (out.size() & 1) out.push_back(0);
                }
            }
            ifdAt[p] = static_cast<uint32_t>(out.size());
            Put16(out, static_cast<uint32_t>(tags.size()));
            for (size_t i = 0; i < tags.size(); ++i) {
                const TTag& t = tags[i];
                Put16(out, t.Tag);
                Put16(out, t.Type);
                Put32(out, Count(t));
                std::vector<uint8_t> v = ValueBytes(t);
                if (v.size() > 4)
                    Put32(out, valueAt[i]);
                else {
                    // Short values sit at the start of the field in either byte order: a single
                    // SHORT 8 becomes 08 00 00 00 for Intel and 00 08 00 00 for Motorola.
                    v.resize(4, 0);
                    out.insert(out.end(), v.begin(), v.end());
                }
            }
            nextField[p] = out.size();
            Put32(out, 0);
        }
        if (!fPages.empty()) Patch(out, 4, ifdAt[0]);
        // Links wait until all directories are placed, as a page's successor has no offset before
        // that. An override of 0 on page 0 makes the chain loop; -2 ends it early. An index must
        // be below the page count, for ifdAt is read unchecked.
        for (size_t p = 0; p < fPages.size(); ++p) {
            int next = p + 1 < fPages.size() ? int(p + 1) : -2;
            if (p < nextOf.size() && nextOf[p] != -1) next = nextOf[p];
            Patch(out, nextField[p], next >= 0 ? ifdAt[size_t(next)] : 0);
        }
        return out;
    }
    bool Intel() const { return fIntel; }
    void Put16(std::vector<uint8_t>& v, uint32_t x) const {
        if (fIntel)
            v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8)});
        else
            v.insert(v.end(), {uint8_t(x >> 8), uint8_t(x)});
    }
    void Put32(std::vector<uint8_t>& v, uint32_t x) const {
        if (fIntel)
            v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)});
        else
            v.insert(v.end(), {uint8_t(x >> 24), uint8_t(x >> 16), uint8_t(x >> 8), uint8_t(x)});
    }

private:
    // Counts values, not bytes: a rational given as {72, 1} counts as 1 though it fills 8 bytes.
    static uint32_t Count(const TTag& t) {
        if (t.Type == tAscii || t.Type == tUndefined || (t.Type == tByte && !t.Bytes.empty()))
            return static_cast<uint32_t>(t.Bytes.size());
        if (t.Type == tRational || t.Type == tSRational) return static_cast<uint32_t>(t.Values.size() / 2);
        return static_cast<uint32_t>(t.Values.size());
    }
    std::vector<uint8_t> ValueBytes(const TTag& t) const {
        std::vector<uint8_t> v;
        if (!t.Bytes.empty()) return std::vector<uint8_t>(t.Bytes.begin(), t.Bytes.end());
        for (uint32_t x : t.Values) {
            if (t.Type == tByte)
                v.push_back(uint8_t(x));
            else if (t.Type == tShort)
                Put16(v, x);
            else
                Put32(v, x);
        }
        return v;
    }
    // Overwrites four bytes already in place, going through Put32 so that the file's byte order
    // holds.
    void Patch(std::vector<uint8_t>& out, size_t at, uint32_t x) const {
        std::vector<uint8_t> v;
        Put32(v, x);
        std::copy(v.begin(), v.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    }

    bool fIntel;
    std::vector<uint8_t> fOut;
    std::vector<std::vector<TTag>> fPages;
};

// A one-strip page: the tags of its geometry and layout plus the extra ones.
inline std::vector<TTag> StripPage(TTiffWriter& w, uint32_t width, uint32_t height, uint32_t bits, uint32_t samples,
                                   uint32_t photometric, uint32_t compression, const std::vector<uint8_t>& strip,
                                   std::vector<TTag> extra = {}) {
    const uint32_t at = w.AddData(strip);
    std::vector<TTag> tags = {
        Long(256, {width}),        Long(257, {height}),       Short(258, std::vector<uint32_t>(samples, bits)),
        Short(259, {compression}), Short(262, {photometric}), Long(273, {at}),
        Short(277, {samples}),     Long(278, {height}),       Long(279, {static_cast<uint32_t>(strip.size())})};
    for (TTag& t : extra) tags.push_back(std::move(t));
    // TIFF wants directory entries in ascending tag order. An extra tag that repeats a standard
    // one does not replace it: both stay, in unspecified order.
    std::sort(tags.begin(), tags.end(), [](const TTag& a, const TTag& b) { return a.Tag < b.Tag; });
    return tags;
}

// TIFF LZW: 9- to 12-bit codes, most significant bit first, the width growing one code early;
// a Clear whenever the next free code reaches 4094, or, without clearWhenFull, none: the table
// fills and the codes it has go on.
inline std::vector<uint8_t> LZWEncode(const std::vector<uint8_t>& in, bool clearWhenFull = true) {
    std::vector<uint8_t> out;
    uint64_t acc = 0;
    int bits = 0;
    auto put = [&](int code, int width) {
        // Bits already written are never masked off; they move up and fall out of the unsigned
        // accumulator, while the low bits still pending are what gets read.
        acc = (acc << width) | uint64_t(code);
        bits += width;
        while (bits >= 8) {
            out.push_back(uint8_t(acc >> (bits - 8)));
            bits -= 8;
        }
    };
    std::vector<std::vector<int>> next; // child code per (code, byte)
    auto reset = [&] { next.assign(4096, std::vector<int>(256, -1)); };
    reset();
    int width = 9, free = 258;
    put(256, width);
    int w = -1;
    for (uint8_t c : in) {
        if (w < 0) {
            w = c;
            continue;
        }
        if (next[size_t(w)][c] >= 0) {
            w = next[size_t(w)][c];
            continue;
        }
        put(w, width);
        // Code 4095 is the last that fits 12 bits; after it the table stays as it is.
        if (free < 4096) next[size_t(w)][c] = free++;
        // The decoder adds each entry one code later, so it widens at 511, 1023, 2047.
        if (free == 512)
            width = 10;
        else if (free == 1024)
            width = 11;
        else if (free == 2048)
            width = 12;
        if (free == 4094 && clearWhenFull) {
            // The Clear itself still goes out at the old width of 12; codes after it start again
            // at 9. The pending byte c carries over as the first string of the new table.
            put(256, width);
            reset();
            width = 9;
            free = 258;
        }
        w = c;
    }
    if (w >= 0) put(w, width);
    put(257, width);
    if (bits > 0) out.push_back(uint8_t(acc << (8 - bits)));
    return out;
}

struct TLoad {
    TIEBitmap Bitmap;
    TIOParamsVals Params;
    std::unique_ptr<TIEMask> Mask;
    bool Aborted = false;
    TIEFailure Failure = ieFailNone;
    std::string Detail;
    int Pages = 0;
};

inline std::unique_ptr<TLoad> LoadTiff(const std::vector<uint8_t>& file, int index = 0, bool preview = false,
                                       bool alphaOff = false, bool orient = true) {
    // On the heap because p keeps pointers to its fields, which must stay put during the read and
    // when the result is returned.
    auto r = std::make_unique<TLoad>();
    r->Params.TIFF_ImageIndex = index;
    r->Params.TIFF_EnableAdjustOrientation = orient;
    TBorrowedMemoryStream s(file.data(), static_cast<int64_t>(file.size()));
    TProgressRec p;
    p.AbortFlag = &r->Aborted;
    p.Failure = &r->Failure;
    p.FailureText = &r->Detail;
    TIFFReadStream(&r->Bitmap, s, r->Pages, &r->Params, p, preview, r->Mask, true, alphaOff);
    return r;
}

} // namespace corvane::tifftest
