#include "formats/iej2000.h"

#include "image/iebytes.h"

namespace corvane {

namespace {
// The JP2 signature box: length 12, type "jP  ", content CR LF 0x87 LF.
constexpr uint32_t kJp2SignatureLength = 12;
constexpr uint32_t kJp2SignatureType = 0x6A502020;
constexpr uint32_t kJp2SignatureContent = 0x0D0A870A;
constexpr uint16_t kJ2kMarkerSOC = 0xFF4F;
constexpr uint16_t kJ2kMarkerSIZ = 0xFF51;
} // namespace

bool J2KTryStreamJP2(TStream& stream) {
    const int64_t start = stream.GetPosition();
    uint8_t b[12];
    IEReadPadded(stream, b, sizeof b);
    stream.SetPosition(start);
    TIEByteReader r(b, sizeof b);
    return r.U32BE() == kJp2SignatureLength && r.U32BE() == kJp2SignatureType &&
           r.U32BE() == kJp2SignatureContent;
}

bool J2KTryStreamJ2K(TStream& stream) {
    const int64_t start = stream.GetPosition();
    uint8_t b[4];
    IEReadPadded(stream, b, sizeof b);
    stream.SetPosition(start);
    TIEByteReader r(b, sizeof b);
    return r.U16BE() == kJ2kMarkerSOC && r.U16BE() == kJ2kMarkerSIZ;
}

// No JPEG 2000 decoder yet: report the file as unread.
void J2KReadStream(TStream&, TIEBitmap&, TIOParamsVals&, TProgressRec& progress, bool) {
    progress.Abort();
}

} // namespace corvane
