/*
 * Carries a PNG's colour and XMP data into the parameter record in two stages. While chunks
 * arrive, the first iCCP and the first XMP iTXt are copied raw into a TPngMetadata; applying it
 * afterwards parses and inflates those copies, so it must come after the last chunk of interest. A
 * chunk that cannot be used leaves a note in the record instead of failing the load. Gamma and
 * chromaticities skip this path and are asked of libpng directly.
 */
#include "formats/png/pngmeta.h"

#include <cstring>

#include "image/ieicc.h"
#include "image/ieinflate.h"
#include "image/iexmp.h"
#include "platform/libz.h"

namespace corvane {

namespace {

constexpr char kXmpKeyword[] = "XML:com.adobe.xmp";
constexpr size_t kMaxKeywordLength = 79;
constexpr uint8_t kCompressionDeflate = 0;

// The keyword of a chunk: up to 79 bytes before a zero; npos when there is no such zero.
size_t KeywordEnd(const std::string& chunk) {
    // A zero at index 0 means an empty keyword and is refused; one at index 79 ends the longest
    // keyword allowed.
    const size_t zero = chunk.find('\0');
    return zero == std::string::npos || zero == 0 || zero > kMaxKeywordLength ? std::string::npos : zero;
}

// The shift drops any fraction: 4194304 bytes give "4 MiB", and so would 5000000.
std::string SizeText(int64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

void ApplyICC(const std::string& chunk, TIOParamsVals& params) {
    // Profile name, zero, compression method, the zlib stream.
    const size_t end = KeywordEnd(chunk);
    // The npos test must come first, or end + 2 would wrap round. With the zero at index 4 the
    // method is byte 5, so 6 bytes is the least size that passes, leaving an empty zlib stream.
    if (end == std::string::npos || end + 2 > chunk.size() || uint8_t(chunk[end + 1]) != kCompressionDeflate) {
        params.ICC_Note = "The colour profile was refused: the iCCP chunk is malformed.";
        return;
    }
    const auto* data = reinterpret_cast<const uint8_t*>(chunk.data()) + end + 2;
    switch (IEInflateCapped(data, chunk.size() - end - 2, kIEMaxICCProfileBytes, params.ICC_Profile)) {
    case TIEInflateResult::Ok: break;
    case TIEInflateResult::TooLarge:
        params.ICC_Note =
            "The colour profile was refused: the iCCP chunk inflates past " + SizeText(kIEMaxICCProfileBytes) + ".";
        break;
    case TIEInflateResult::Broken:
        params.ICC_Note = "The colour profile was refused: the iCCP chunk does not inflate.";
        break;
    case TIEInflateResult::NoLibrary:
        params.ICC_Note = "The colour profile was not read: " + IEZlibMissing() + ".";
        break;
    }
}

void ApplyXMP(const std::string& chunk, TIOParamsVals& params) {
    // Keyword, zero, compression flag, method, language tag, zero, translated keyword, zero, text.
    const size_t end = KeywordEnd(chunk);
    // For the XMP keyword the zero is at 17, the flag at 18, the method at 19 and the language tag
    // starts at 20. A failed step hands npos on to the next, so one test below covers them all.
    const size_t lang = end == std::string::npos || end + 3 > chunk.size() ? std::string::npos : end + 3;
    const size_t langEnd = lang == std::string::npos ? lang : chunk.find('\0', lang);
    const size_t translatedEnd = langEnd == std::string::npos ? langEnd : chunk.find('\0', langEnd + 1);
    if (translatedEnd == std::string::npos) {
        params.XMP_Note = "The XMP packet was refused: the iTXt chunk is malformed.";
        return;
    }
    const bool compressed = chunk[end + 1] != 0;
    const size_t text = translatedEnd + 1;
    if (!compressed) {
        params.XMP_Packet = chunk.substr(text);
        return;
    }
    const auto* data = reinterpret_cast<const uint8_t*>(chunk.data()) + text;
    switch (IEInflateCapped(data, chunk.size() - text, kIEMaxXMPBytes, params.XMP_Packet)) {
    case TIEInflateResult::Ok: break;
    case TIEInflateResult::TooLarge:
        params.XMP_Note = "The XMP packet was refused: the iTXt chunk inflates past " + SizeText(kIEMaxXMPBytes) + ".";
        break;
    case TIEInflateResult::Broken:
        params.XMP_Note = "The XMP packet was refused: the iTXt chunk does not inflate.";
        break;
    case TIEInflateResult::NoLibrary: params.XMP_Note = "The XMP packet was not read: " + IEZlibMissing() + "."; break;
    }
}

} // namespace

void PNGKeepMetadataChunk(const char* name, const uint8_t* data, size_t size, TPngMetadata& kept) {
    const char* bytes = reinterpret_cast<const char*>(data);
    if (std::strncmp(name, "iCCP", 4) == 0 && !kept.HasICC) {
        kept.HasICC = true;
        kept.ICCChunk.assign(bytes, size);
    } else if (std::strncmp(name, "iTXt", 4) == 0 && !kept.HasXMP && size >= sizeof kXmpKeyword &&
               std::memcmp(bytes, kXmpKeyword, sizeof kXmpKeyword) == 0) {
        // Set before the contents are parsed, so a malformed first packet still shuts out later
        // ones.
        kept.HasXMP = true;
        kept.XMPChunk.assign(bytes, size);
    }
}

void PNGApplyMetadata(const TPngMetadata& kept, TIOParamsVals& params) {
    if (kept.HasICC) ApplyICC(kept.ICCChunk, params);
    if (kept.HasXMP) ApplyXMP(kept.XMPChunk, params);
}

void PNGReadGammaChromaticities(png_structp png, png_infop info, TIOParamsVals& params) {
    double gamma = 0;
    // Without a positive gamma in the file, the record keeps the value it had.
    if (LibPng().png_get_gAMA(png, info, &gamma) && gamma > 0) params.PNG_Gamma = gamma;
    auto& c = params.PNG_Chromaticities;
    // Zeros replace all eight values when there is no cHRM, so none stay from an earlier picture.
    if (!LibPng().png_get_cHRM(png, info, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7])) c.fill(0);
}

} // namespace corvane
