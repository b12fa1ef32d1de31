// Recognition of a format from the content of a stream or a file.
#include <cctype>
#include <cstring>

#include "formats/iej2000.h"
#include "formats/ietgafil.h"
#include "formats/jpeg/jpegfilt.h"
#include "formats/pngfilt.h"
#include "image/iebytes.h"
#include "imageio/ieicocur.h"
#include "imageio/iepxm.h"
#include "imageio/imageio.h"

namespace corvane {

namespace {

// The first bytes the signature tests look at.
constexpr int kHeadSize = 16;

// The image component's own stream saving puts these five-byte tags (a name and a zero) in front
// of JPEG, PCX and TIFF data; they are not the JFIF marker of a JPEG file.
constexpr char kStreamTagJpeg[5] = {'J', 'F', 'I', 'F', 0};
constexpr char kStreamTagPcx[5] = {'P', 'C', 'X', '2', 0};
constexpr char kStreamTagTiff[5] = {'T', 'I', 'F', 'F', 0};
constexpr char kPcxTag[4] = {'P', 'C', 'X', 0};
constexpr uint8_t kPcxManufacturer = 0x0A;
constexpr uint8_t kPcxHighestVersion = 5;

bool StartsWith(const uint8_t* head, const char* tag, size_t n) { return std::memcmp(head, tag, n) == 0; }

// Runs one content test from the start position and puts the position back.
template <class F>
bool TestAt(TStream& stream, int64_t start, F test) {
    stream.SetPosition(start);
    const bool ok = test();
    stream.SetPosition(start);
    return ok;
}

int DetectStreamFormat(TStream& stream, int64_t start, int64_t size) {
    for (int i = 0; i < IEFileFormatCount(); ++i) {
        const TIEFileFormatInfo* entry = IEFileFormatAt(i);
        if (entry && entry->TryFunction && TestAt(stream, start, [&] { return entry->TryFunction(stream); }))
            return entry->FileType;
    }

    uint8_t head[kHeadSize];
    stream.SetPosition(start);
    IEReadPadded(stream, head, kHeadSize);
    stream.SetPosition(start);

    if (size > 12 && StartsWith(head, kStreamTagJpeg, 5)) return iefJPEG;
    if (size > 13 && StartsWith(head, "GIF", 3)) return iefGIF;
    if (size > 12 && StartsWith(head, kStreamTagPcx, 5)) return iefPCX;
    if (size > 4 && StartsWith(head, kPcxTag, 4)) return iefPCX;
    if (size > 14 && StartsWith(head, "BM", 2)) return iefBMP;
    if (size > 128 && head[0] == kPcxManufacturer && head[1] <= kPcxHighestVersion) return iefPCX;
    if (size > 12 && StartsWith(head, kStreamTagTiff, 5)) return iefTIFF;
    // Byte order mark alone: the 42 that follows is not checked.
    if (size > 8 && (StartsWith(head, "II", 2) || StartsWith(head, "MM", 2))) return iefTIFF;
    if (size > 8 && TestAt(stream, start, [&] { return IsPNGStream(stream); })) return iefPNG;
    if (TestAt(stream, start, [&] { return ICOTryStream(stream); })) return iefICO;
    if (TestAt(stream, start, [&] { return CURTryStream(stream); })) return iefCUR;
    if (TestAt(stream, start, [&] { return TryTGA(stream); })) return iefTGA;
    if (TestAt(stream, start, [&] { return TryPXM(stream); })) return iefPXM;
    if (TestAt(stream, start, [&] { return JpegTryStream(stream) >= 0; })) return iefJPEG;
    if (TestAt(stream, start, [&] { return J2KTryStreamJP2(stream); })) return iefJP2;
    if (TestAt(stream, start, [&] { return J2KTryStreamJ2K(stream); })) return iefJ2K;
    return iefUnknown;
}

std::string LowerCase(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

int FindStreamFormat(TStream& stream) {
    const int64_t start = stream.GetPosition();
    // The tests measure what lies from the start on.
    const int64_t size = stream.GetSize() - start;
    int result = iefUnknown;
    try {
        result = DetectStreamFormat(stream, start, size);
    } catch (...) {
        // A failing stream or content test ends the recognition: nothing was recognised.
        result = iefUnknown;
    }
    stream.SetPosition(start);
    return result;
}

int FindFileFormat(const std::string& fileName, bool verifyExtension) {
    int result = iefUnknown;
    try {
        TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
        result = FindStreamFormat(file);
    } catch (...) {
        return iefUnknown;
    }
    if (verifyExtension) {
        const std::string ext = LowerCase(IEExtractFileExt(fileName));
        const TIEFileFormatInfo* entry = ext.size() > 1 ? IEFileFormatGetInfo2(ext.substr(1)) : nullptr;
        if (!entry) return iefUnknown;
        // Icons and cursors share one layout: the name decides which of the two it is.
        if (result == iefICO || result == iefCUR) return entry->FileType;
        if (entry->FileType != result) return iefUnknown;
    }
    return result;
}

} // namespace corvane
