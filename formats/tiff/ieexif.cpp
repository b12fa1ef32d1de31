#include "formats/tiff/ieexif.h"

#include <cstring>
#include <memory>

#include "formats/tiff/tiffilt.h"
#include "image/iebitmap.h"

namespace corvane {

namespace {
// "Exif" and its terminating zero, then one pad byte; the TIFF header follows.
constexpr char kExifIdentifier[] = "Exif";
constexpr int kExifHeaderSize = 6;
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
    std::unique_ptr<TIEMask> noMask;
    int pages = 0;
    // IFD0 with the EXIF directory; an EXIF block's IFD0 holds no picture to decode.
    t.TIFF_ImageIndex = 0;
    TIFFReadStream(params.EXIF_Thumbnail.get(), stream, pages, &t, progress, false, noMask, true, true);
    params.EXIF_HasData = true;
    params.AssignEXIFValues(t);
    params.EXIF_ImageDescription = t.TIFF_ImageDescription;
    // IFD1: the thumbnail. What this pass writes into the record is not kept.
    t.TIFF_ImageIndex = 1;
    aborting = false;
    stream.SetPosition(0);
    TIFFReadStream(params.EXIF_Thumbnail.get(), stream, pages, &t, progress, false, noMask, true, true);
    return true;
}

} // namespace corvane
