// Tag values of one TIFF directory: values that fit in four bytes sit in the entry itself,
// longer ones at the offset the entry holds, counted from the TIFF header.
#include <algorithm>

#include "formats/tiff/tiffenv.h"
#include "platform/iebytes.h"

namespace corvane {

int64_t TTIFFEnv::ReadAt(int64_t offset, void* out, int64_t n) const {
    if (!Stream || n <= 0 || offset < 0) return 0;
    const int64_t pos = Base + offset;
    if (pos >= StreamSize) return 0;
    Stream->SetPosition(pos);
    return IEReadPadded(*Stream, out, std::min(n, StreamSize - pos));
}

int TIFFTypeSize(uint16_t type) {
    switch (type) {
    case kTIFFByte: case kTIFFAscii: case kTIFFSByte: case kTIFFUndefined: return 1;
    case kTIFFShort: case kTIFFSShort: return 2;
    case kTIFFLong: case kTIFFSLong: case kTIFFFloat: return 4;
    case kTIFFRational: case kTIFFSRational: case kTIFFDouble: return 8;
    default: return 0;
    }
}

int TIFFFindTAG(const TTIFFEnv& env, int tag) {
    for (size_t i = 0; i < env.Tags.size(); ++i)
        if (env.Tags[i].Tag == tag) return static_cast<int>(i);
    return -1;
}

uint32_t TIFFGetDataLength(const TTIFFEnv& env, int tag) {
    const int i = TIFFFindTAG(env, tag);
    return i < 0 ? 0 : env.Tags[static_cast<size_t>(i)].Count;
}

int64_t TIFFReadSingleValDef(const TTIFFEnv& env, int tag, int64_t def) {
    const int i = TIFFFindTAG(env, tag);
    if (i < 0) return def;
    const TTIFFEntry& e = env.Tags[static_cast<size_t>(i)];
    switch (e.Type) {
    case kTIFFShort: case kTIFFSShort: return env.U16(e.Raw);
    case kTIFFLong: case kTIFFSLong: return e.Value;
    case kTIFFByte: case kTIFFAscii: case kTIFFUndefined: case kTIFFSByte: return e.Raw[0];
    default: return e.Value;
    }
}

uint32_t TIFFReadIndexValN(const TTIFFEnv& env, int tag, uint32_t i) {
    const int k = TIFFFindTAG(env, tag);
    if (k < 0) return 0;
    const TTIFFEntry& e = env.Tags[static_cast<size_t>(k)];
    if (i >= e.Count) return 0;
    uint8_t b[4] = {};
    if (e.Type == kTIFFShort) {
        if (e.Count <= 2) return env.U16(e.Raw + 2 * i);
        env.ReadAt(int64_t(e.Value) + 2 * int64_t(i), b, 2);
        return env.U16(b);
    }
    if (e.Type == kTIFFLong) {
        if (e.Count <= 1) return e.Value;
        env.ReadAt(int64_t(e.Value) + 4 * int64_t(i), b, 4);
        return env.U32(b);
    }
    return 0;
}

std::vector<uint32_t> TIFFReadArrayIntegers(const TTIFFEnv& env, int tag) {
    std::vector<uint32_t> out;
    const int k = TIFFFindTAG(env, tag);
    if (k < 0) return out;
    const TTIFFEntry& e = env.Tags[static_cast<size_t>(k)];
    if (e.Type != kTIFFShort && e.Type != kTIFFLong) {
        out.assign(e.Count > 0 ? 1 : 0, 0);
        return out;
    }
    const int size = e.Type == kTIFFShort ? 2 : 4;
    if (int64_t(e.Count) * size <= 4) {
        for (uint32_t i = 0; i < e.Count; ++i) out.push_back(size == 2 ? env.U16(e.Raw + 2 * i) : e.Value);
        return out;
    }
    // A count the file cannot hold (2^32 - 1 strips) yields only the elements it does hold.
    const int64_t start = env.Base + int64_t(e.Value);
    const int64_t avail = start < env.StreamSize ? (env.StreamSize - start) / size : 0;
    const int64_t n = std::min<int64_t>(e.Count, avail);
    std::vector<uint8_t> bytes(static_cast<size_t>(n * size));
    const int64_t got = env.ReadAt(e.Value, bytes.data(), n * size) / size;
    out.resize(static_cast<size_t>(got));
    for (int64_t i = 0; i < got; ++i)
        out[size_t(i)] = size == 2 ? env.U16(bytes.data() + 2 * i) : env.U32(bytes.data() + 4 * i);
    return out;
}

double TIFFReadRationalIndex(const TTIFFEnv& env, int tag, uint32_t i) {
    const int k = TIFFFindTAG(env, tag);
    if (k < 0) return 0.0;
    const TTIFFEntry& e = env.Tags[static_cast<size_t>(k)];
    if (i >= e.Count) return 0.0;
    uint8_t b[8] = {};
    env.ReadAt(int64_t(e.Value) + 8 * int64_t(i), b, 8);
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
    if (e.Count <= 4) return std::string(reinterpret_cast<const char*>(e.Raw), e.Count);
    const int64_t start = env.Base + int64_t(e.Value);
    const int64_t n = start < env.StreamSize ? std::min<int64_t>(e.Count, env.StreamSize - start) : 0;
    std::string s(static_cast<size_t>(n), '\0');
    s.resize(static_cast<size_t>(env.ReadAt(e.Value, s.data(), n)));
    return s;
}

std::string TIFFReadMiniString(const TTIFFEnv& env, int tag) {
    const int k = TIFFFindTAG(env, tag);
    if (k < 0) return {};
    const TTIFFEntry& e = env.Tags[static_cast<size_t>(k)];
    if (e.Count <= 4) return std::string(reinterpret_cast<const char*>(e.Raw), e.Count);
    // A longer value is not in the entry: its first four bytes stand for it.
    std::string s(4, '\0');
    s.resize(static_cast<size_t>(env.ReadAt(e.Value, s.data(), 4)));
    return s;
}

} // namespace corvane
