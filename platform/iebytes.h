// Bounds-checked byte reading and checked size arithmetic, shared by every reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

#include "platform/streams.h"

namespace corvane {

// Little-endian values at a pointer the caller has checked.
inline uint16_t IEGetU16LE(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t IEGetU32LE(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// A bounded little-endian view of bytes, read by offset: reads outside give 0, never bytes beyond it.
class TIEByteView {
public:
    TIEByteView() = default;
    TIEByteView(const uint8_t* data, size_t size) : fData(data), fSize(size) {}

    const uint8_t* Data() const { return fData; }
    size_t Size() const { return fSize; }
    bool Has(size_t offset, size_t length) const { return offset <= fSize && length <= fSize - offset; }
    // The part from offset on, length bytes (empty when it does not fit).
    TIEByteView Sub(size_t offset, size_t length) const {
        return Has(offset, length) ? TIEByteView(fData + offset, length) : TIEByteView();
    }

    uint8_t U8(size_t o) const { return Has(o, 1) ? fData[o] : 0; }
    uint16_t U16(size_t o) const { return Has(o, 2) ? IEGetU16LE(fData + o) : 0; }
    int16_t S16(size_t o) const { return int16_t(U16(o)); }
    uint32_t U32(size_t o) const { return Has(o, 4) ? IEGetU32LE(fData + o) : 0; }
    int32_t S32(size_t o) const { return int32_t(U32(o)); }
    float F32(size_t o) const {
        const uint32_t v = U32(o);
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }

private:
    const uint8_t* fData = nullptr;
    size_t fSize = 0;
};

// Reads little- and big-endian values from a byte range. A read past the end yields zeros and
// sets Overrun(); nothing outside [data, data + size) is ever touched.
class TIEByteReader {
public:
    TIEByteReader(const void* data, int64_t size)
        : fData(static_cast<const uint8_t*>(data)), fSize(size < 0 ? 0 : size) {}

    int64_t Size() const { return fSize; }
    int64_t Pos() const { return fPos; }
    int64_t Remaining() const { return fPos < fSize ? fSize - fPos : 0; }
    bool Overrun() const { return fOverrun; }
    void Seek(int64_t pos) {
        fPos = pos < 0 ? 0 : pos;
        if (fPos > fSize) fOverrun = true;
    }
    // fPos is never negative, so only a forward skip can overflow: it saturates.
    void Skip(int64_t n) {
        constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
        Seek(n > kMax - fPos ? kMax : fPos + n);
    }
    const uint8_t* Data() const { return fData; }
    // Pointer to n bytes at the position, or nullptr (and Overrun) when they are not all there.
    const uint8_t* Take(int64_t n) {
        // Past the end (after a seek there) not even 0 bytes are taken: no pointer beyond the end.
        if (n < 0 || n > Remaining() || fPos > fSize) {
            fOverrun = true;
            fPos = fSize;
            return nullptr;
        }
        const uint8_t* p = fData + fPos;
        fPos += n;
        return p;
    }
    bool ReadBytes(void* out, int64_t n) {
        const uint8_t* p = Take(n);
        if (!p) {
            if (n > 0) std::memset(out, 0, static_cast<size_t>(n));
            return false;
        }
        std::memcpy(out, p, static_cast<size_t>(n));
        return true;
    }
    uint8_t U8() {
        const uint8_t* p = Take(1);
        return p ? p[0] : 0;
    }
    uint16_t U16LE() {
        const uint8_t* p = Take(2);
        return p ? IEGetU16LE(p) : 0;
    }
    uint16_t U16BE() {
        const uint8_t* p = Take(2);
        return p ? uint16_t((p[0] << 8) | p[1]) : 0;
    }
    uint32_t U32LE() {
        const uint8_t* p = Take(4);
        return p ? IEGetU32LE(p) : 0;
    }
    uint32_t U32BE() {
        const uint8_t* p = Take(4);
        return p ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]) : 0;
    }
    int16_t S16LE() { return static_cast<int16_t>(U16LE()); }
    int32_t S32LE() { return static_cast<int32_t>(U32LE()); }
    int16_t S16BE() { return static_cast<int16_t>(U16BE()); }
    int32_t S32BE() { return static_cast<int32_t>(U32BE()); }

private:
    const uint8_t* fData;
    int64_t fSize;
    int64_t fPos = 0;
    bool fOverrun = false;
};

// Reads up to n bytes of a stream into out; the bytes not available are zeroed. Returns the count read.
inline int64_t IEReadPadded(TStream& s, void* out, int64_t n) {
    int64_t got = 0;
    uint8_t* o = static_cast<uint8_t*>(out);
    while (got < n) {
        int64_t r = s.Read(o + got, n - got);
        if (r <= 0) break;
        got += r;
    }
    if (got < n) std::memset(o + got, 0, static_cast<size_t>(n - got));
    return got;
}

// Checked 64-bit arithmetic: nullopt on overflow or a negative operand.
inline std::optional<int64_t> IECheckedMul(int64_t a, int64_t b) {
    if (a < 0 || b < 0) return std::nullopt;
    int64_t r;
    if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
    return r;
}
inline std::optional<int64_t> IECheckedAdd(int64_t a, int64_t b) {
    if (a < 0 || b < 0) return std::nullopt;
    int64_t r;
    if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
    return r;
}
// width * height * bytesPerPixel as a checked product.
inline std::optional<int64_t> IECheckedArea(int64_t w, int64_t h, int64_t bpp = 1) {
    auto wh = IECheckedMul(w, h);
    if (!wh) return std::nullopt;
    return IECheckedMul(*wh, bpp);
}

// Largest image dimension a reader accepts (the platform bitmap's int coordinates).
constexpr int64_t kIEMaxDimension = 1 << 20;

} // namespace corvane
