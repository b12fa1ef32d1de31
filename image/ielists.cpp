/*
 * Keeps a file's metadata in two lists, one of JPEG markers and one of IPTC datasets, and moves
 * them to and from streams. Each list holds two parallel containers, one for the payloads and one
 * for their descriptions, so an index must mean the same item in both; items are added and cleared
 * in pairs. Loading empties the list first and adds items as they are read, so an exception midway
 * leaves those already read.
 */
#include "image/ielists.h"

#include <cstring>

namespace corvane {

namespace {

// IPTC-NAA dataset tag byte.
constexpr uint8_t kIPTCTag = 0x1C;
// Bit 7 of the first length byte marks an extended dataset (a 32-bit length follows).
constexpr uint8_t kIPTCExtended = 0x80;
// A JPEG marker payload is counted by a 16-bit field.
constexpr uint32_t kMaxMarkerPayload = 65535;

void WriteU8(TStream& s, uint8_t v) { s.WriteBuffer(&v, 1); }
// Lowest byte first on any machine: 0x0102 is written as 02 01 00 00.
void WriteU32(TStream& s, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    s.WriteBuffer(b, 4);
}
uint8_t ReadU8(TStream& s) {
    uint8_t v;
    s.ReadBuffer(&v, 1);
    return v;
}
uint32_t ReadU32(TStream& s) {
    uint8_t b[4];
    s.ReadBuffer(b, 4);
    // Each byte is widened to unsigned before the shift, because a high byte of 0x80 or more would
    // not fit a signed int.
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
// A size read from a stream is trusted only as far as the stream still holds that many bytes.
void RequireRemaining(TStream& s, int64_t size) {
    // Callers run this before sizing their buffers, so a false length cannot cause a huge
    // allocation. Negative sizes matter too, since the IPTC lengths are read as signed.
    if (size < 0 || size > s.Remaining()) throw EStreamError("Stream read error");
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TIEMarkerList

void TIEMarkerList::AddMarker(uint8_t code, const void* data, uint16_t length) {
    // Stores its own copy of the payload. A null data pointer gives a marker with an empty
    // payload, whatever length says.
    auto stream = std::make_unique<TMemoryStream>();
    if (length > 0 && data) stream->WriteBuffer(data, length);
    fData.push_back(std::move(stream));
    fTypes.push_back(code);
}

// Gives the first marker of that code, or -1; later ones with the same code are not reported.
int TIEMarkerList::IndexOf(uint8_t code) const {
    for (size_t i = 0; i < fTypes.size(); ++i)
        if (uint8_t(fTypes[i]) == code) return static_cast<int>(i);
    return -1;
}

// The pointer leads into the list's own storage and must not be used after Clear. An index out of
// range throws.
const uint8_t* TIEMarkerList::GetMarkerData(int index) const { return fData.at(static_cast<size_t>(index))->Memory(); }

uint16_t TIEMarkerList::GetMarkerLength(int index) const {
    return static_cast<uint16_t>(fData.at(static_cast<size_t>(index))->GetSize());
}

void TIEMarkerList::Clear() {
    fData.clear();
    fTypes.clear();
}

void TIEMarkerList::Assign(const TIEMarkerList* other) {
    // Without the test for itself, Clear would empty the source before it was copied. A null
    // source leaves the list unchanged.
    if (!other || other == this) return;
    Clear();
    for (int i = 0; i < other->GetCount(); ++i)
        AddMarker(other->GetMarkerType(i), other->GetMarkerData(i), other->GetMarkerLength(i));
}

// Writes a zero byte and a 32-bit count, then for each marker its code, a 32-bit length and the
// payload. One marker of 3 bytes takes 1 + 4 + 1 + 4 + 3 = 13 bytes. LoadFromStream must keep the
// same layout.
void TIEMarkerList::SaveToStream(TStream& stream) const {
    WriteU8(stream, 0);
    WriteU32(stream, static_cast<uint32_t>(GetCount()));
    for (int i = 0; i < GetCount(); ++i) {
        WriteU8(stream, GetMarkerType(i));
        const uint16_t len = GetMarkerLength(i);
        WriteU32(stream, len);
        if (len) stream.WriteBuffer(GetMarkerData(i), len);
    }
}

void TIEMarkerList::LoadFromStream(TStream& stream) {
    Clear();
    // The leading byte is read to move past it; its value is not checked.
    ReadU8(stream);
    const int32_t count = static_cast<int32_t>(ReadU32(stream));
    std::vector<uint8_t> payload;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t code = ReadU8(stream);
        const uint32_t size = ReadU32(stream);
        // The stored length has 32 bits but AddMarker takes 16, so this limit keeps the cast below
        // exact.
        if (size > kMaxMarkerPayload) throw EStreamError("Invalid marker size");
        RequireRemaining(stream, size);
        payload.resize(size);
        if (size) stream.ReadBuffer(payload.data(), size);
        AddMarker(code, payload.data(), static_cast<uint16_t>(size));
    }
}

// ---------------------------------------------------------------------------------------------
// TIEIPTCInfoList

std::string TIEIPTCInfoList::GetStrings(int index) const {
    // An index out of range gives an empty string here, not an exception as in the marker list.
    if (index < 0 || index >= GetCount()) return std::string();
    const std::vector<uint8_t>& b = fBuffers[static_cast<size_t>(index)];
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// Copies the bytes and returns the new item's index. A negative length or null data still adds an
// item, with no bytes; length is set to zero before the pointer arithmetic, which would otherwise
// run on a null pointer.
int TIEIPTCInfoList::AddBufferItem(int recordNumber, int dataSet, const void* data, int length) {
    if (length < 0 || !data) length = 0;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    fBuffers.emplace_back(p, p + length);
    fInfo.push_back(TInfo{recordNumber, dataSet, length});
    fChanged = true;
    return GetCount() - 1;
}

void TIEIPTCInfoList::Clear() {
    fBuffers.clear();
    fInfo.clear();
    fChanged = true;
}

void TIEIPTCInfoList::Assign(const TIEIPTCInfoList* other) {
    if (!other) return;
    // Assigning the list to itself keeps the items and only marks it changed.
    if (other != this) {
        Clear();
        for (int i = 0; i < other->GetCount(); ++i) {
            const std::vector<uint8_t>& b = other->fBuffers[static_cast<size_t>(i)];
            AddBufferItem(other->GetRecordNumber(i), other->GetDataSet(i), b.data(), static_cast<int>(b.size()));
        }
    }
    fChanged = true;
}

// Writes a 32-bit zero and the count, then for each item its record number, dataset number, length
// and bytes. The numbers take 32 bits each, unlike the compact standard form read by
// LoadFromStandardBuffer.
void TIEIPTCInfoList::SaveToStream(TStream& stream) const {
    WriteU32(stream, 0);
    WriteU32(stream, static_cast<uint32_t>(GetCount()));
    for (int i = 0; i < GetCount(); ++i) {
        const TInfo& info = fInfo[static_cast<size_t>(i)];
        WriteU32(stream, static_cast<uint32_t>(info.RecordNumber));
        WriteU32(stream, static_cast<uint32_t>(info.DataSet));
        WriteU32(stream, static_cast<uint32_t>(info.BufferLength));
        const std::vector<uint8_t>& b = fBuffers[static_cast<size_t>(i)];
        if (!b.empty()) stream.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
    }
}

void TIEIPTCInfoList::LoadFromStream(TStream& stream) {
    Clear();
    ReadU32(stream);
    const int32_t count = static_cast<int32_t>(ReadU32(stream));
    std::vector<uint8_t> data;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t record = static_cast<int32_t>(ReadU32(stream));
        const int32_t dataSet = static_cast<int32_t>(ReadU32(stream));
        const int32_t length = static_cast<int32_t>(ReadU32(stream));
        // Has to come before the resize: a negative length cast to size_t would ask for an
        // enormous buffer.
        RequireRemaining(stream, length);
        data.resize(static_cast<size_t>(length));
        if (length) stream.ReadBuffer(data.data(), length);
        AddBufferItem(record, dataSet, data.data(), length);
    }
    fChanged = true;
}

// Walks the datasets one after another and stops at the first that lacks the tag byte or runs past
// the buffer, keeping those before it. Null or empty input gives an empty list. Unlike the other
// loader, it leaves fChanged false.
void TIEIPTCInfoList::LoadFromStandardBuffer(const void* buffer, int length) {
    Clear();
    const uint8_t* b = static_cast<const uint8_t*>(buffer);
    const int64_t n = b && length > 0 ? length : 0;
    // The Photoshop resource headers in front of the datasets are skipped, not read.
    const void* first = n ? std::memchr(b, kIPTCTag, static_cast<size_t>(n)) : nullptr;
    int64_t p = first ? static_cast<const uint8_t*>(first) - b : n;
    while (p < n) {
        if (b[p] != kIPTCTag) break;
        if (n <= p + 5) break;
        const int record = b[p + 1];
        const int dataSet = b[p + 2];
        int64_t len, start;
        // In the short form the bytes 1C 02 50 00 04 mean record 2, dataset 80, length 4; the data
        // starts at p + 5 and the next dataset at p + 9. In the extended form four more length
        // bytes come before the data.
        if (b[p + 3] & kIPTCExtended) {
            if (p + 9 > n) break;
            len = int64_t(b[p + 5]) << 24 | int64_t(b[p + 6]) << 16 | int64_t(b[p + 7]) << 8 | b[p + 8];
            start = p + 9;
        } else {
            len = int64_t(b[p + 3]) << 8 | b[p + 4];
            start = p + 5;
        }
        // The sum is taken in 64 bits, so a 32-bit length cannot wrap around. Passing this test
        // also means that len fits the int cast below.
        if (start + len > n) break;
        AddBufferItem(record, dataSet, b + start, static_cast<int>(len));
        p = start + len;
    }
    fChanged = false;
}

} // namespace corvane
