/*
 * Turns the device-independent bitmaps stored in metafile records into top-down ARGB images. Both
 * decoding entry points first run ParseHeader, which reads the header variant and rejects sizes,
 * depths and compressions outside its limits, and then hand the resulting TDibHeader to Decode.
 * Decode checks the claimed size against the bytes supplied before it allocates, builds a
 * 256-entry colour table for indexed depths, and either expands run-length data or unpacks rows
 * through channel masks. The order matters: later steps index and multiply with header values that
 * only ParseHeader has bounded.
 */
#include "formats/metafile/metafiledib.h"

#include <algorithm>

namespace corvane {

namespace {

constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3;
constexpr uint32_t kCoreHeaderSize = 12, kInfoHeaderSize = 40;
// A run of two bytes gives at most 255 pixels; deltas may skip more, which honest writers keep short.
constexpr int64_t kMaxRlePixelsPerByte = 256;

// Header fields in one shape for core and info headers. Width and Height are 64-bit so that
// negating a height of -2^31 or multiplying the two cannot overflow.
struct TDibHeader {
    int64_t Width = 0;
    int64_t Height = 0; // below 0: rows top-down
    int BitCount = 0;
    uint32_t Compression = kBiRgb;
    uint32_t Masks[3] = {0, 0, 0};
    size_t TableOffset = 0;
    size_t TableEntries = 0;
    size_t EntrySize = 4;
    size_t BitsOffset = 0; // after the colour table (packed DIBs)
};

bool ParseHeader(TIEByteView h, uint32_t usage, TDibHeader& d) {
    const uint32_t size = h.U32(0);
    if (size == kCoreHeaderSize && h.Has(0, kCoreHeaderSize)) {
        d.Width = h.U16(4);
        d.Height = h.U16(6);
        d.BitCount = h.U16(10);
        d.EntrySize = 3;
    } else if (size >= kInfoHeaderSize && h.Has(0, kInfoHeaderSize)) {
        d.Width = h.S32(4);
        d.Height = h.S32(8);
        d.BitCount = h.U16(14);
        d.Compression = h.U32(16);
        d.TableEntries = h.U32(32);
    } else {
        return false;
    }
    d.TableOffset = size;
    // With a 40-byte header the masks at offset 40 lie between header and colour table, so the
    // table moves to 52. A longer header already counts them in its own size.
    if (d.Compression == kBiBitfields) {
        // An info header carries the three masks behind it; later versions inside it.
        for (int i = 0; i < 3; ++i) d.Masks[i] = h.U32(40 + 4 * size_t(i));
        if (size == kInfoHeaderSize) d.TableOffset += 12;
    }
    // A count of 0 means the full table, so 4 bits give 16 entries. Deeper bitmaps may carry a
    // table too; no pixel uses it, but it still takes up room before packed bits.
    if (d.BitCount <= 8) {
        const size_t full = size_t(1) << std::clamp(d.BitCount, 1, 8);
        d.TableEntries = d.TableEntries == 0 ? full : std::min<size_t>(d.TableEntries, 256);
    } else {
        d.TableEntries = std::min<size_t>(d.TableEntries, 256);
    }
    if (usage == kMfDibPalColors) d.EntrySize = 2;
    // A 40-byte header with 4 bits per pixel and a count of 0 gives 40 + 16 * 4 = 104.
    d.BitsOffset = d.TableOffset + d.TableEntries * d.EntrySize;
    const int64_t w = d.Width, hh = d.Height < 0 ? -d.Height : d.Height;
    // Capping each side at 2^20 keeps the product on the next line within 2^40.
    if (w <= 0 || hh <= 0 || w > (int64_t(1) << 20) || hh > (int64_t(1) << 20)) return false;
    if (w * hh > gMetafileMaxBitmapPixels) return false;
    switch (d.BitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: break;
    default: return false;
    }
    if (d.Compression == kBiRle8 && d.BitCount != 8) return false;
    if (d.Compression == kBiRle4 && d.BitCount != 4) return false;
    if (d.Compression == kBiBitfields && d.BitCount != 16 && d.BitCount != 32) return false;
    return d.Compression <= kBiBitfields;
}

uint32_t Argb(uint8_t r, uint8_t g, uint8_t b) { return 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b; }

// Palette indices have no logical palette to look in here: they are spread over a gray ramp.
void ReadTable(TIEByteView h, const TDibHeader& d, uint32_t usage, std::vector<uint32_t>& table) {
    // All 256 slots start as opaque black, so a pixel index beyond the stored entries still finds
    // a colour.
    table.assign(256, 0xFF000000u);
    for (size_t i = 0; i < d.TableEntries && i < 256; ++i) {
        const size_t o = d.TableOffset + i * d.EntrySize;
        if (usage == kMfDibPalColors) {
            // With 16 entries, index 5 becomes 5 * 255 / 15 = 85. The divisor is at least 1, which
            // covers a table of one entry.
            const uint8_t v =
                uint8_t(std::min<uint32_t>(h.U16(o) * 255u / std::max<size_t>(d.TableEntries - 1, 1), 255));
            table[i] = Argb(v, v, v);
        } else {
            // Colour-table entries store blue first, then green and red.
            table[i] = Argb(h.U8(o + 2), h.U8(o + 1), h.U8(o));
        }
    }
}

// Width of the lowest run of set bits, its shift, for a bit-field mask.
void MaskShape(uint32_t mask, int& shift, int& bits) {
    // For 0x7C00 this gives shift 10 and 5 bits. An empty mask leaves both at 0, and Scale then
    // returns 0 for that channel.
    shift = 0;
    bits = 0;
    if (mask == 0) return;
    while (!(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    while (mask & 1) {
        mask >>= 1;
        ++bits;
    }
}

// Narrow channels are stretched over the full range, so 5-bit 31 becomes 255 and 16 becomes 131.
// Wider ones keep their top 8 bits.
uint8_t Scale(uint32_t v, int bits) {
    if (bits <= 0) return 0;
    if (bits >= 8) return uint8_t(v >> (bits - 8));
    return uint8_t(v * 255 / ((1u << bits) - 1));
}

void DecodeRle(TIEByteView bits, const TDibHeader& d, const std::vector<uint32_t>& table, TMfImage& out) {
    const int64_t w = out.Width, h = out.Height;
    int64_t x = 0, y = 0; // y counts from the bottom row
    size_t p = 0;
    const bool four = d.Compression == kBiRle4;
    auto put = [&](uint8_t index) {
        // A delta can move x or y outside the image, so the position is tested here. Pixels no run
        // reaches keep the opaque black set by Decode.
        if (x < w && y < h) out.Pixels[size_t((h - 1 - y) * w + x)] = table[index];
        ++x;
    };
    while (p + 1 < bits.Size() && y < h) {
        const uint8_t n = bits.U8(p), v = bits.U8(p + 1);
        p += 2;
        if (n > 0) {
            // A run that passes the right edge is cut, not wrapped. In RLE4 the two nibbles
            // alternate: count 5 with value 0x12 gives 1, 2, 1, 2, 1.
            for (int i = 0; i < n && x < w; ++i) put(four ? ((i & 1) ? (v & 15) : (v >> 4)) : v);
        } else if (v == 0) {
            x = 0;
            ++y;
        } else if (v == 1) {
            break;
        } else if (v == 2) {
            x += bits.U8(p);
            y += bits.U8(p + 1);
            p += 2;
        } else {
            const size_t bytes = four ? (size_t(v) + 1) / 2 : v;
            for (int i = 0; i < v && x < w; ++i) {
                const uint8_t b = bits.U8(p + (four ? size_t(i) / 2 : size_t(i)));
                put(four ? ((i & 1) ? (b & 15) : (b >> 4)) : b);
            }
            // Literal runs are padded to an even length: 5 RLE4 pixels take 3 bytes, and p moves
            // on by 4, even when the row edge cut the run.
            p += (bytes + 1) & ~size_t(1);
        }
    }
}

bool Decode(TIEByteView h, const TDibHeader& d, TIEByteView bits, uint32_t usage, TMfImage& out) {
    const int64_t w = d.Width, hh = d.Height < 0 ? -d.Height : d.Height;
    // The pixels must come from the bytes at hand: rows a record does not hold are no reason
    // to allocate. Uncompressed bits cover every row; run-length data expands a bounded amount.
    const int64_t stride = ((w * d.BitCount + 31) / 32) * 4;
    if (d.Compression == kBiRle8 || d.Compression == kBiRle4) {
        // Up to 65536 pixels pass whatever the data length; beyond that, 1000 bytes may claim at
        // most 256000 pixels.
        if (w * hh > std::max<int64_t>(int64_t(1) << 16, int64_t(bits.Size()) * kMaxRlePixelsPerByte)) return false;
    } else if (int64_t(bits.Size()) < stride * hh) {
        return false;
    }
    const bool topDown = d.Height < 0;
    out.Width = int(w);
    out.Height = int(hh);
    // The fourth byte of 32-bit pixels is kept below, but it counts as alpha only when a caller
    // sets this flag, as EmfBlt does.
    out.HasAlpha = false;
    out.Pixels.assign(size_t(w * hh), 0xFF000000u);
    std::vector<uint32_t> table;
    if (d.BitCount <= 8) ReadTable(h, d, usage, table);
    if (d.Compression == kBiRle8 || d.Compression == kBiRle4) {
        DecodeRle(bits, d, table, out);
        return true;
    }
    uint32_t masks[3] = {d.Masks[0], d.Masks[1], d.Masks[2]};
    // Without explicit masks, 16-bit pixels are 5-5-5 and 32-bit pixels hold blue in the lowest
    // byte.
    if (d.Compression != kBiBitfields) {
        if (d.BitCount == 16) {
            masks[0] = 0x7C00;
            masks[1] = 0x03E0;
            masks[2] = 0x001F;
        }
        if (d.BitCount == 32) {
            masks[0] = 0xFF0000;
            masks[1] = 0xFF00;
            masks[2] = 0xFF;
        }
    }
    int shift[3], width[3];
    for (int i = 0; i < 3; ++i) MaskShape(masks[i], shift[i], width[i]);
    for (int64_t row = 0; row < hh; ++row) {
        const int64_t at = row * stride;
        if (!bits.Has(size_t(at), size_t(stride))) break;
        const uint8_t* s = bits.Data() + at;
        // Bottom-up rows are flipped here: in an image 3 rows high, stored row 0 lands in output
        // row 2.
        uint32_t* o = out.Pixels.data() + (topDown ? row : hh - 1 - row) * w;
        for (int64_t x = 0; x < w; ++x) {
            switch (d.BitCount) {
            // The leftmost pixel is the highest bit, so x = 10 reads bit 5 of byte 1.
            case 1: o[x] = table[(s[x >> 3] >> (7 - (x & 7))) & 1]; break;
            case 4: o[x] = table[(x & 1) ? (s[x >> 1] & 15) : (s[x >> 1] >> 4)]; break;
            case 8: o[x] = table[s[x]]; break;
            case 24: o[x] = Argb(s[3 * x + 2], s[3 * x + 1], s[3 * x]); break;
            case 16:
            case 32: {
                const uint32_t v = d.BitCount == 16 ? uint32_t(s[2 * x] | (s[2 * x + 1] << 8))
                                                    : uint32_t(s[4 * x]) | (uint32_t(s[4 * x + 1]) << 8) |
                        (uint32_t(s[4 * x + 2]) << 16) | (uint32_t(s[4 * x + 3]) << 24);
                uint32_t px =
                    Argb(Scale((v & masks[0]) >> shift[0], width[0]), Scale((v & masks[1]) >> shift[1], width[1]),
                         Scale((v & masks[2]) >> shift[2], width[2]));
                // The fourth byte of a 32-bit pixel is kept for alpha blending.
                if (d.BitCount == 32) px = (px & 0x00FFFFFFu) | (uint32_t(s[4 * x + 3]) << 24);
                o[x] = px;
                break;
            }
            }
        }
    }
    return true;
}

} // namespace

int MfDibBitCount(TIEByteView header) {
    const uint32_t size = header.U32(0);
    if (size == kCoreHeaderSize) return header.U16(10);
    if (size >= kInfoHeaderSize) return header.U16(14);
    return 0;
}

bool MfDecodeDib(TIEByteView header, TIEByteView bits, uint32_t usage, TMfImage& out) {
    TDibHeader d;
    if (!ParseHeader(header, usage, d)) return false;
    return Decode(header, d, bits, usage, out);
}

bool MfDecodePackedDib(TIEByteView dib, uint32_t usage, TMfImage& out) {
    TDibHeader d;
    if (!ParseHeader(dib, usage, d)) return false;
    // Tested before the subtraction below, which is unsigned and would wrap for a table running
    // past the data.
    if (d.BitsOffset > dib.Size()) return false;
    return Decode(dib, d, dib.Sub(d.BitsOffset, dib.Size() - d.BitsOffset), usage, out);
}

} // namespace corvane
