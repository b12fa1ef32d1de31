// Tag values of one TIFF directory: values that fit in four bytes (eight in a BigTIFF file) sit
// in the entry itself, longer ones at the offset the entry holds, counted from the TIFF header.
#include <algorithm>
#include <cstring>

#include "formats/tiff/tiffenv.h"
#include "platform/iebytes.h"

namespace corvane {

// Returns the number of bytes read, which may be less than n: offset counts from Base, and a
// request running past StreamSize is cut to what remains. With StreamSize 100, Base 0 and offset
// 96, an n of 8 asks the stream for 4 bytes. A missing stream, a negative offset or a start at or
// past the end gives 0 and leaves out untouched.
int64_t TTIFFEnv::ReadAt(int64_t offset, void* out, int64_t n) const {
    if (!Stream || n <= 0 || offset < 0) return 0;
    const int64_t pos = Base + offset;
    if (pos >= StreamSize) return 0;
    Stream->SetPosition(pos);
    return IEReadPadded(*Stream, out, std::min(n, StreamSize - pos));
}

// A type not listed gives 0, so the result must be tested before it is used as a divisor.
int TIFFTypeSize(uint16_t type) {
    switch (type) {
    case kTIFFByte:
    case kTIFFAscii:
    case kTIFFSByte:
    case kTIFFUndefined: return 1;
    case kTIFFShort:
    case kTIFFSShort: return 2;
    case kTIFFLong:
    case kTIFFSLong:
    case kTIFFFloat:
    case kTIFFIFD: return 4;
    case kTIFFRational:
    case kTIFFSRational:
    case kTIFFDouble: return 8;
    case kTIFFLong8:
    case kTIFFSLong8:
    case kTIFFIFD8: return 8;
    default: return 0;
    }
}

// The entries are scanned in stored order, so they need not be sorted, and when a tag occurs twice
// the first one wins. The -1 for a missing tag must be tested before the result serves as an
// index.
int TIFFFindTAG(const TTIFFEnv& env, int tag) {
    for (size_t i = 0; i < env.Tags.size(); ++i)
        if (env.Tags[i].Tag == tag) return static_cast<int>(i);
    return -1;
}

// Counts elements, not bytes, exactly as the entry states it; nothing here compares it with the
// size of the file.
uint64_t TIFFGetDataLength(const TTIFFEnv& env, int tag) {
    const int i = TIFFFindTAG(env, tag);
    return i < 0 ? 0 : env.Tags[static_cast<size_t>(i)].Count;
}

int64_t TIFFReadSingleValDef(const TTIFFEnv& env, int tag, int64_t def) {
    const int i = TIFFFindTAG(env, tag);
    if (i < 0) return def;
    const TTIFFEntry& e = env.Tags[static_cast<size_t>(i)];
    // The width has to follow the type: in a big-endian file the SHORT 1 is stored as 00 01 00 00,
    // which read as four bytes would give 65536.
    switch (e.Type) {
    case kTIFFShort:
    case kTIFFSShort: return env.U16(e.Raw);
    case kTIFFLong:
    case kTIFFSLong:
    case kTIFFIFD: return env.U32(e.Raw);
    case kTIFFByte:
    case kTIFFAscii:
    case kTIFFUndefined:
    case kTIFFSByte: return e.Raw[0];
    case kTIFFLong8:
    // The stored value is unsigned; clamping it keeps one above INT64_MAX from turning negative in
    // the cast.
    case kTIFFIFD8: return static_cast<int64_t>(std::min<uint64_t>(e.Value, INT64_MAX));
    default: return static_cast<int64_t>(std::min<uint64_t>(e.Value, INT64_MAX));
    }
}

namespace {

// Bytes of one element of an integer array type; 0 for the others.
int IntegerSize(uint16_t type) {
    switch (type) {
    case kTIFFShort: return 2;
    case kTIFFLong:
    case kTIFFIFD: return 4;
    case kTIFFLong8:
    case kTIFFIFD8: return 8;
    default: return 0;
    }
}

uint64_t IntegerAt(const TTIFFEnv& env, const uint8_t* p, int size) {
    return size == 2 ? env.U16(p) : size == 4 ? env.U32(p) : env.U64(p);
}

// Reads elements [0, n) of an entry's value of size-byte elements, as far as the file holds
// them: a count the file cannot hold (2^32 - 1 strips) yields only the elements it does hold.
std::vector<uint8_t> ValueBytes(const TTIFFEnv& env, const TTIFFEntry& e, int size) {
    // Dividing instead of multiplying keeps a huge Count from overflowing the test. Four inline
    // bytes hold two 2-byte elements but no 8-byte one, as 4 / 8 is 0.
    if (e.Count <= uint64_t(env.InlineBytes() / size)) return std::vector<uint8_t>(e.Raw, e.Raw + e.Count * size);
    if (e.Value >= uint64_t(INT64_MAX / 2)) return {};
    const int64_t start = env.Base + int64_t(e.Value);
    // Whole elements between the start and the end of the file: 10 bytes left at size 4 give 2.
    // This bounds the allocation below by the file, not by Count.
    const int64_t avail = start < env.StreamSize ? (env.StreamSize - start) / size : 0;
    const int64_t n = static_cast<int64_t>(std::min<uint64_t>(e.Count, uint64_t(avail)));
    std::vector<uint8_t> bytes(static_cast<size_t>(n * size));
    // A short read is cut to whole elements: 7 bytes at size 4 become 7 / 4 * 4 = 4.
    bytes.resize(static_cast<size_t>(env.ReadAt(int64_t(e.Value), bytes.data(), n * size) / size * size));
    return bytes;
}

} // namespace

uint64_t TIFFReadIndexValN(const TTIFFEnv& env, int tag, uint64_t i) {
    const int k = TIFFFindTAG(env, tag);
    if (k < 0) return 0;
    const TTIFFEntry& e = env.Tags[static_cast<size_t>(k)];
    const int size = IntegerSize(e.Type);
    if (i >= e.Count || size == 0) return 0;
    if (e.Count * size <= uint64_t(env.InlineBytes())) return IntegerAt(env, e.Raw + size * i, size);
    // Value stays below 2^62 and i below 2^59, so with elements of at most 8 bytes the sum below
    // stays under 2^63.
    if (e.Value >= uint64_t(INT64_MAX / 2) || i >= uint64_t(INT64_MAX / 16)) return 0;
    // Zeroed first, so an element that lies past the end of the file reads as 0.
    uint8_t b[8] = {};
    env.ReadAt(int64_t(e.Value) + size * int64_t(i), b, size);
    return IntegerAt(env, b, size);
}

std::vector<uint64_t> TIFFReadArrayIntegers(const TTIFFEnv& env, int tag) {
    std::vector<uint64_t> out;
    const int k = TIFFFindTAG(env, tag);
    if (k < 0) return out;
    const TTIFFEntry& e = env.Tags[static_cast<size_t>(k)];
    const int size = IntegerSize(e.Type);
    // Types that IntegerSize does not know, bytes and rationals among them, give a single 0 in
    // place of their elements, or nothing when Count is 0.
    if (size == 0) {
        out.assign(e.Count > 0 ? 1 : 0, 0);
        return out;
    }
    const std::vector<uint8_t> bytes = ValueBytes(env, e, size);
    out.resize(bytes.size() / size_t(size));
    for (size_t i = 0; i < out.size(); ++i) out[i] = IntegerAt(env, bytes.data() + i * size_t(size), size);
    return out;
}

std::vector<double> TIFFReadArrayReals(const TTIFFEnv& env, int tag) {
    const int k = TIFFFindTAG(env, tag);
    if (k < 0) return {};
    const TTIFFEntry& e = env.Tags[static_cast<size_t>(k)];
    std::vector<double> out;
    if (e.Type == kTIFFFloat || e.Type == kTIFFDouble) {
        const int size = e.Type == kTIFFFloat ? 4 : 8;
        const std::vector<uint8_t> bytes = ValueBytes(env, e, size);
        for (size_t i = 0; i + size_t(size) <= bytes.size(); i += size_t(size)) {
            if (size == 4) {
                // The bytes are assembled as an integer and its bit pattern is then copied,
                // because a cast would convert the number: 0x3F800000 must become 1.0, not
                // 1065353216.
                const uint32_t u = env.U32(bytes.data() + i);
                float f;
                std::memcpy(&f, &u, 4);
                out.push_back(f);
            } else {
                const uint64_t u = env.U64(bytes.data() + i);
                double d;
                std::memcpy(&d, &u, 8);
                out.push_back(d);
            }
        }
        return out;
    }
    // Integer types are widened to double, which is exact up to 2^53.
    for (uint64_t v : TIFFReadArrayIntegers(env, tag)) out.push_back(double(v));
    return out;
}

double TIFFReadRationalIndex(const TTIFFEnv& env, int tag, uint32_t i) {
    const int k = TIFFFindTAG(env, tag);
    if (k < 0) return 0.0;
    const TTIFFEntry& e = env.Tags[static_cast<size_t>(k)];
    if (i >= e.Count) return 0.0;
    uint8_t b[8] = {};
    // A BigTIFF entry holds one rational itself.
    if (env.Big && e.Count == 1)
        std::memcpy(b, e.Raw, 8);
    else if (e.Value < uint64_t(INT64_MAX / 2))
        env.ReadAt(int64_t(e.Value) + 8 * int64_t(i), b, 8);
    // Numerator first, then denominator. A zero denominator is replaced by 1, so 72/0 gives 72 and
    // an unread, all-zero buffer gives 0.
    const uint32_t num = env.U32(b), den = env.U32(b + 4);
    if (e.Type == kTIFFSRational) {
        const int32_t sn = static_cast<int32_t>(num), sd = static_cast<int32_t>(den);
        return double(sn) / double(sd == 0 ? 1 : sd);
    }
    return double(num) / double(den == 0 ? 1 : den);
}

double TIFFReadSingleRational(const TTIFFEnv& env, int tag) {
    return TIFFFindTAG(env, tag) < 0 ? 0.0 : TIFFReadRationalIndex(env, tag, 0);
}

std::string TIFFReadString(const TTIFFEnv& env, int tag) {
    const int k = TIFFFindTAG(env, tag);
    if (k < 0) return {};
    const TTIFFEntry& e = env.Tags[static_cast<size_t>(k)];
    if (e.Count <= uint64_t(env.InlineBytes())) return std::string(reinterpret_cast<const char*>(e.Raw), e.Count);
    if (e.Value >= uint64_t(INT64_MAX / 2)) return {};
    const int64_t start = env.Base + int64_t(e.Value);
    // Count is capped by the bytes left in the file before the string is allocated. Terminating
    // zeros that Count includes stay in the result.
    const int64_t n =
        start < env.StreamSize ? int64_t(std::min<uint64_t>(e.Count, uint64_t(env.StreamSize - start))) : 0;
    std::string s(static_cast<size_t>(n), '\0');
    s.resize(static_cast<size_t>(env.ReadAt(int64_t(e.Value), s.data(), n)));
    return s;
}

std::string TIFFReadMiniString(const TTIFFEnv& env, int tag) {
    const int k = TIFFFindTAG(env, tag);
    if (k < 0) return {};
    const TTIFFEntry& e = env.Tags[static_cast<size_t>(k)];
    if (e.Count <= 4) return std::string(reinterpret_cast<const char*>(e.Raw), e.Count);
    // A longer value is not in the entry: its first four bytes stand for it.
    if (env.Big && e.Count <= 8) return std::string(reinterpret_cast<const char*>(e.Raw), 4);
    std::string s(4, '\0');
    // The result is shorter than four characters when the file ends first. Clamping the offset
    // keeps the cast from going negative.
    s.resize(static_cast<size_t>(env.ReadAt(int64_t(std::min<uint64_t>(e.Value, INT64_MAX / 2)), s.data(), 4)));
    return s;
}

} // namespace corvane
