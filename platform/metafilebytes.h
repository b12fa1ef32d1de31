// A bounded little-endian view of metafile bytes: reads outside give 0, never bytes beyond it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace corvane {

class TMfBytes {
public:
    TMfBytes() = default;
    TMfBytes(const uint8_t* data, size_t size) : fData(data), fSize(size) {}

    const uint8_t* Data() const { return fData; }
    size_t Size() const { return fSize; }
    bool Has(size_t offset, size_t length) const { return offset <= fSize && length <= fSize - offset; }
    // The part from offset on, length bytes (empty when it does not fit).
    TMfBytes Sub(size_t offset, size_t length) const {
        return Has(offset, length) ? TMfBytes(fData + offset, length) : TMfBytes();
    }

    uint8_t U8(size_t o) const { return Has(o, 1) ? fData[o] : 0; }
    uint16_t U16(size_t o) const { return Has(o, 2) ? uint16_t(fData[o] | (fData[o + 1] << 8)) : 0; }
    int16_t S16(size_t o) const { return int16_t(U16(o)); }
    uint32_t U32(size_t o) const {
        return Has(o, 4) ? uint32_t(fData[o]) | (uint32_t(fData[o + 1]) << 8) | (uint32_t(fData[o + 2]) << 16) |
                               (uint32_t(fData[o + 3]) << 24)
                         : 0;
    }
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

} // namespace corvane
