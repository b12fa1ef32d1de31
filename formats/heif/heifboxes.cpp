// The few ISO base media boxes read without the library: the brands of ftyp and the coded
// picture's configuration, which tells the chroma format the library keeps to itself.
#include <algorithm>
#include <cstring>

#include "formats/heif/heiffilt.h"
#include "platform/iebytes.h"

namespace corvane {

namespace {

// The 32-bit size and the four-character type. A box with a 64-bit size has 8 more bytes after
// these.
constexpr int kBoxHeader = 8;
constexpr int kFullBoxHeader = 4; // version and flags
// Brands are listed while they fit; a real ftyp holds a handful.
constexpr int kMaxBrands = 64;

// A view into the caller's buffer, valid only while that buffer lives. Null Data means no box was
// found; a box found empty has Data set and Size 0.
struct TBox {
    char Type[5] = {};
    const uint8_t* Data = nullptr; // the payload
    int64_t Size = 0;
};

// Calls f(box) for each box in [data, data + size) until f returns true. A size that runs past
// the end is cut to it; a size below the header ends the walk.
template <class F>
void ForEachBox(const uint8_t* data, int64_t size, F&& f) {
    TIEByteReader r(data, size);
    while (r.Remaining() >= kBoxHeader) {
        const int64_t start = r.Pos();
        int64_t len = r.U32BE();
        TBox box;
        r.ReadBytes(box.Type, 4);
        if (len == 1) {
            const uint64_t hi = r.U32BE(), lo = r.U32BE();
            // A size with the top bit set does not fit int64_t; -1 fails the header test below and
            // ends the walk.
            len = hi >> 31 ? -1 : int64_t((hi << 32) | lo);
        } else if (len == 0) {
            // Size 0 means the box runs to the end of the enclosing range.
            len = size - start;
        }
        const int64_t header = r.Pos() - start;
        // The size counts the header too, 8 bytes or 16 with the long size. Without this test a
        // smaller one would give a negative payload and could keep the walk on the spot.
        if (len < header || r.Overrun()) return;
        // A box at 40 that claims 100 bytes in a range of 100 is cut to 60, which leaves 52 of
        // payload.
        len = std::min(len, size - start);
        box.Data = data + r.Pos();
        box.Size = len - header;
        if (f(box)) return;
        r.Seek(start + len);
    }
}

bool Is(const TBox& b, const char* type) { return std::memcmp(b.Type, type, 4) == 0; }

// Looks at one level only and takes the first box of the type; a miss returns null Data, which
// callers test.
TBox Child(const uint8_t* data, int64_t size, const char* type) {
    TBox found;
    ForEachBox(data, size, [&](const TBox& b) {
        if (!Is(b, type)) return false;
        found = b;
        return true;
    });
    return found;
}

TIOHEIFChroma ChromaOf(const TBox& config) {
    if (Is(config, "hvcC") && config.Size > 16) {
        static constexpr TIOHEIFChroma kIdc[] = {ioHEIF_MONOCHROME, ioHEIF_420, ioHEIF_422, ioHEIF_444};
        // The low two bits hold the chroma format, so the mask also keeps the index inside the
        // table: 0xFD gives 1, which is 4:2:0.
        return kIdc[config.Data[16] & 3];
    }
    if (Is(config, "av1C") && config.Size > 2) {
        const uint8_t b = config.Data[2];
        if (b & 0x10) return ioHEIF_MONOCHROME;
        const bool x = b & 0x08, y = b & 0x04;
        // The bits say that chroma is halved across (x) and down (y): 0x0C gives 4:2:0, 0x08 gives
        // 4:2:2, 0 gives 4:4:4.
        return x && y ? ioHEIF_420 : x ? ioHEIF_422 : ioHEIF_444;
    }
    return ioHEIF_UNDEFINED;
}

bool IsConfig(const TBox& b) { return Is(b, "hvcC") || Is(b, "av1C"); }

} // namespace

// Data may be just the start of a file: a brand list cut short there keeps the brands read so far
// and still succeeds.
bool ReadHEIFBrands(const uint8_t* data, int64_t size, THEIFBrands& brands) {
    TIEByteReader r(data, size);
    const int64_t len = r.U32BE();
    char type[4] = {};
    r.ReadBytes(type, 4);
    // 16 bytes are the header, the major brand and the minor version. The special sizes 0 and 1
    // are refused here as well.
    if (r.Overrun() || std::memcmp(type, "ftyp", 4) != 0 || len < 16) return false;
    char brand[4] = {};
    r.ReadBytes(brand, 4);
    brands.Major.assign(brand, 4);
    r.Skip(4); // minor version
    brands.Compatible.clear();
    for (int64_t pos = 16; pos + 4 <= len && int(brands.Compatible.size()) < kMaxBrands; pos += 4) {
        if (!r.ReadBytes(brand, 4)) break;
        brands.Compatible.emplace_back(brand, 4);
    }
    return !r.Overrun() || !brands.Major.empty();
}

int HEIFTypeOfBrands(const THEIFBrands& brands) {
    static constexpr const char* kHEIF[] = {"heic", "heix", "heim", "heis", "hevc", "hevx"};
    static constexpr const char* kAVIF[] = {"avif", "avis"};
    static constexpr const char* kStructural[] = {"mif1", "msf1"};
    const auto in = [](const std::string& b, const auto& list) {
        return std::any_of(std::begin(list), std::end(list), [&](const char* x) { return b == x; });
    };
    const auto anyCompatible = [&](const auto& list) {
        return std::any_of(brands.Compatible.begin(), brands.Compatible.end(),
                           [&](const std::string& b) { return in(b, list); });
    };
    if (in(brands.Major, kAVIF)) return iefAVIF;
    if (in(brands.Major, kHEIF)) return iefHEIF;
    if (in(brands.Major, kStructural) || anyCompatible(kStructural)) {
        // Which coding the images use the compatible brands tell; HEVC when they name both.
        if (anyCompatible(kHEIF)) return iefHEIF;
        if (anyCompatible(kAVIF)) return iefAVIF;
        return iefHEIF;
    }
    // Without a structural brand AVIF is asked first, the reverse of the order above.
    if (anyCompatible(kAVIF)) return iefAVIF;
    if (anyCompatible(kHEIF)) return iefHEIF;
    return 0;
}

TIOHEIFChroma HEIFItemChroma(const uint8_t* data, int64_t size, uint32_t id) {
    const TBox meta = Child(data, size, "meta");
    if (!meta.Data || meta.Size < kFullBoxHeader) return ioHEIF_UNDEFINED;
    const TBox iprp = Child(meta.Data + kFullBoxHeader, meta.Size - kFullBoxHeader, "iprp");
    if (!iprp.Data) return ioHEIF_UNDEFINED;
    const TBox ipco = Child(iprp.Data, iprp.Size, "ipco");
    const TBox ipma = Child(iprp.Data, iprp.Size, "ipma");
    if (!ipco.Data) return ioHEIF_UNDEFINED;
    // The properties by their index, from 1.
    std::vector<TBox> properties;
    TBox firstConfig;
    // Properties of every type are kept, since the associations in ipma count them all. Returning
    // false walks on to the last one.
    ForEachBox(ipco.Data, ipco.Size, [&](const TBox& b) {
        properties.push_back(b);
        if (!firstConfig.Data && IsConfig(b)) firstConfig = b;
        return false;
    });
    if (ipma.Data && ipma.Size >= kFullBoxHeader + 4) {
        TIEByteReader r(ipma.Data, ipma.Size);
        const uint8_t version = r.U8();
        r.Skip(2);
        const bool wideIndex = r.U8() & 1;
        const uint32_t entries = r.U32BE();
        // The entry count comes from the file; the overrun test ends the loop when the box is
        // shorter than it claims.
        for (uint32_t e = 0; e < entries && !r.Overrun(); ++e) {
            const uint32_t item = version < 1 ? r.U16BE() : r.U32BE();
            const int count = r.U8();
            for (int a = 0; a < count && !r.Overrun(); ++a) {
                // The top bit is a flag and not part of the index: 0x83 means property 3.
                const uint32_t index = wideIndex ? (r.U16BE() & 0x7FFF) : (r.U8() & 0x7F);
                // Index 0 stands for no property. Associations of other items are read too, to
                // keep the reader in step.
                if (item == id && index >= 1 && index <= properties.size() && IsConfig(properties[index - 1]))
                    return ChromaOf(properties[index - 1]);
            }
        }
    }
    // An item with no configuration of its own, such as a grid of tiles, takes the first one in
    // the file.
    return firstConfig.Data ? ChromaOf(firstConfig) : ioHEIF_UNDEFINED;
}

} // namespace corvane
