#include "formats/exif/ieexif.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>
#include <cstring>
#include <memory>

#include "formats/tiff/tiffilt.h"
#include "image/iebitmap.h"

namespace corvane {

namespace {
// "Exif" and its terminating zero, then one pad byte; the TIFF header follows.
constexpr char kExifIdentifier[] = "Exif";
constexpr int kExifHeaderSize = 6;
// A thumbnail's pixels can take a few dozen times the bytes of its block (a JPEG thumbnail of
// 160 x 120 in 2 KB takes 22 times); a picture a block claims beyond that is refused, not made.
constexpr int64_t kThumbnailBytesPerBlockByte = 64;
constexpr int64_t kThumbnailMinBytes = 256 << 10;
constexpr int64_t kThumbnailMaxBytes = 4 << 20;

// One pass of the TIFF reader over the block. A picture beyond the bound ends the pass with an
// empty thumbnail: the block claimed what it cannot hold, which is no shortage of memory.
void ReadBlock(TStream& stream, TIOParamsVals& t, TIEBitmap& thumbnail, TProgressRec& progress) {
    std::unique_ptr<TIEMask> noMask;
    int pages = 0;
    try {
        TIFFReadStream(&thumbnail, stream, pages, &t, progress, false, noMask, true, true);
    } catch (const EIEOutOfMemory&) {
        thumbnail.FreeImage();
        progress.Abort();
    }
}
} // namespace

bool LoadEXIFFromStandardBuffer(const void* buffer, int length, TIOParamsVals& params) {
    const auto* b = static_cast<const uint8_t*>(buffer);
    if (!b || length < int(sizeof kExifIdentifier) || std::memcmp(b, kExifIdentifier, sizeof kExifIdentifier) != 0)
        return false;
    // The block is a small TIFF file of its own, read by the TIFF reader into a record of its own.
    TIOParamsVals t(params.fOwner);
    TBorrowedMemoryStream stream(b + kExifHeaderSize, length > kExifHeaderSize ? length - kExifHeaderSize : 0);
    bool aborting = false;
    TProgressRec progress;
    progress.AbortFlag = &aborting;
    if (!params.EXIF_Thumbnail) params.EXIF_Thumbnail = std::make_unique<TIEBitmap>();
    TIEBitmap& thumbnail = *params.EXIF_Thumbnail;
    const int64_t before = thumbnail.GetMaxBytes();
    thumbnail.SetMaxBytes(
        std::clamp(int64_t(length) * kThumbnailBytesPerBlockByte, kThumbnailMinBytes, kThumbnailMaxBytes));
    // IFD0 with the EXIF directory; an EXIF block's IFD0 holds no picture to decode.
    t.TIFF_ImageIndex = 0;
    ReadBlock(stream, t, thumbnail, progress);
    params.EXIF_HasData = true;
    params.AssignEXIFValues(t);
    params.EXIF_ImageDescription = t.TIFF_ImageDescription;
    // IFD1: the thumbnail. What this pass writes into the record is not kept.
    t.TIFF_ImageIndex = 1;
    aborting = false;
    stream.SetPosition(0);
    ReadBlock(stream, t, thumbnail, progress);
    thumbnail.SetMaxBytes(before);
    return true;
}

bool LoadEXIFFromTIFFBlock(const uint8_t* data, size_t length, TIOParamsVals& params) {
    constexpr int kExifUnitCentimetre = 3;
    constexpr double kCentimetresPerInch = 2.54;
    if (!data || length == 0 || length > size_t(std::numeric_limits<int>::max() - kExifHeaderSize)) return false;
    bool read = false;
    if (length >= size_t(kExifHeaderSize) && std::memcmp(data, kExifIdentifier, sizeof kExifIdentifier) == 0) {
        read = LoadEXIFFromStandardBuffer(data, int(length), params);
    } else {
        std::vector<uint8_t> payload(kExifHeaderSize, 0);
        std::memcpy(payload.data(), kExifIdentifier, sizeof kExifIdentifier);
        payload.insert(payload.end(), data, data + length);
        read = LoadEXIFFromStandardBuffer(payload.data(), int(payload.size()), params);
    }
    if (!read) return false;
    const double f = params.EXIF_ResolutionUnit == kExifUnitCentimetre ? kCentimetresPerInch : 1.0;
    const auto dpi = [](double v, int fallback) {
        return v >= 1.0 && v < double(std::numeric_limits<int>::max()) ? int(v) : fallback;
    };
    params.DpiX = dpi(std::trunc(params.EXIF_XResolution * f), params.DpiX);
    params.DpiY = dpi(std::trunc(params.EXIF_YResolution * f), params.DpiY);
    return true;
}

} // namespace corvane
