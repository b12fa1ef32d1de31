/*
 * Tells icon streams from cursor streams by the type word of the directory layout they share, and
 * accepts one only when all its entries pass. Both tests put the stream position back; the two
 * read functions decode nothing and only abort the progress record.
 */
#include "imageio/ieicocur.h"

#include <vector>

#include "image/iebytes.h"

namespace corvane {

namespace {
constexpr int kIconDirHeaderSize = 6;
constexpr int kIconDirEntrySize = 16;
constexpr uint16_t kIconTypeIcon = 1;
constexpr uint16_t kIconTypeCursor = 2;

bool TryIconDirectory(TStream& stream, uint16_t wantedType) {
    const int64_t start = stream.GetPosition();
    const int64_t size = stream.GetSize() - start;
    bool ok = false;
    // The header and one entry take 6 + 16 = 22 bytes, so at least one byte must follow them.
    if (size > 22) {
        uint8_t head[kIconDirHeaderSize];
        IEReadPadded(stream, head, sizeof head);
        TIEByteReader h(head, sizeof head);
        const uint16_t reserved = h.U16LE();
        const uint16_t type = h.U16LE();
        const uint16_t count = h.U16LE();
        // A directory longer than the stream cannot be an icon's.
        const int64_t dirBytes = int64_t(count) * kIconDirEntrySize;
        // A count of zero has to fail here: the loop below would run no checks and leave ok true.
        if (reserved == 0 && type == wantedType && count != 0 && dirBytes <= size - kIconDirHeaderSize) {
            std::vector<uint8_t> dir(size_t(count) * kIconDirEntrySize);
            IEReadPadded(stream, dir.data(), static_cast<int64_t>(dir.size()));
            TIEByteReader d(dir.data(), static_cast<int64_t>(dir.size()));
            ok = true;
            for (int i = 0; i < count && ok; ++i) {
                d.Skip(3);
                const uint8_t entryReserved = d.U8();
                d.Skip(4);
                const uint32_t dataSize = d.U32LE();
                const uint32_t dataOffset = d.U32LE();
                // Offsets count from the start of the header, and an entry's data cannot overlap
                // the directory up to and including that entry. For i = 1 the bound is 6 + 2 * 16
                // = 38.
                const int64_t afterEntry = kIconDirHeaderSize + int64_t(i + 1) * kIconDirEntrySize;
                ok = entryReserved == 0 && dataSize != 0 && int64_t(dataOffset) >= afterEntry;
            }
        }
    }
    stream.SetPosition(start);
    return ok;
}
} // namespace

bool ICOTryStream(TStream& stream) { return TryIconDirectory(stream, kIconTypeIcon); }
bool CURTryStream(TStream& stream) { return TryIconDirectory(stream, kIconTypeCursor); }

// No icon or cursor decoder yet: report the file as unread.
void ICOReadStream(TStream&, TIEBitmap&, TIOParamsVals&, bool, TProgressRec& progress,
                   std::unique_ptr<TIEMask>&, bool) {
    progress.Abort();
}

void CURReadStream(TStream&, TIEBitmap&, TIOParamsVals&, bool, TProgressRec& progress,
                   std::unique_ptr<TIEMask>&, bool) {
    progress.Abort();
}

} // namespace corvane
