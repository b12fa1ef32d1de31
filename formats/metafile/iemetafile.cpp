#include "formats/metafile/iemetafile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "formats/metafile/metafile.h"
#include "platform/streams.h"

namespace corvane {

namespace {

// The larger side of a metafile raster.
constexpr int64_t kMaxMetafileSide = 2800;
// A metafile is read whole; beyond this it is refused rather than held in memory.
constexpr int64_t kMaxMetafileBytes = int64_t(512) << 20;

// A metafile that cannot be shown leaves the record as every failed load does: no file name and
// no file type beside whatever the other fields still hold.
void Fail(TIOParamsVals& params, TProgressRec& progress, TIEFailure why) {
    params.FileName.clear();
    params.FileType = iefUnknown;
    progress.Fail(why);
}

// ieFailNone when the whole file is in bytes.
TIEFailure ReadWhole(const std::string& fileName, std::vector<uint8_t>& bytes) {
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    const int64_t size = file.GetSize();
    if (size <= 0) return ieFailEmpty;
    if (size > kMaxMetafileBytes) return ieFailTooLarge;
    bytes.resize(size_t(size));
    return file.Read(bytes.data(), size) == size ? ieFailNone : ieFailCorrupt;
}

// Rows of rowBytes at top, top + step, ... filled with the background colour (blue, green, red).
void FillRows(uint8_t* top, int64_t step, int64_t rowBytes, int rows, TRGB background) {
    for (int64_t i = 0; i + 3 <= rowBytes; i += 3) {
        top[i] = background.b;
        top[i + 1] = background.g;
        top[i + 2] = background.r;
    }
    for (int y = 1; y < rows; ++y) std::memcpy(top + y * step, top, size_t(rowBytes));
}

// The distance from each row of the image to the next when all its rows stay in memory at one
// distance apart (upwards for a bottom-up image); nullopt for rows mapped one at a time from a
// file or placed apart.
std::optional<int64_t> EvenRowStep(TIEBitmap& bitmap, int64_t rowBytes) {
    const int rows = bitmap.GetHeight();
    if (bitmap.GetLocation() == ieFile || rows <= 0) return std::nullopt;
    const auto at = [&](int y) { return reinterpret_cast<uintptr_t>(bitmap.GetScanLine(y)); };
    const uintptr_t top = at(0);
    if (top == 0) return std::nullopt;
    if (rows == 1) return rowBytes;
    const int64_t step = int64_t(at(1) - top);
    if (step < rowBytes && step > -rowBytes) return std::nullopt;
    for (int y = 2; y < rows; ++y)
        if (int64_t(at(y) - top) != step * y) return std::nullopt;
    return step;
}

} // namespace

void IEImportMetafile(const std::string& fileName, int width, int height, TRGB background, TIEBitmap& bitmap,
                      TIOParamsVals& params, TProgressRec& progress) {
    std::vector<uint8_t> bytes;
    TMetafile metafile;
    if (const TIEFailure why = ReadWhole(fileName, bytes); why != ieFailNone) {
        Fail(params, progress, why);
        return;
    }
    if (!metafile.Load(std::move(bytes))) {
        // A metafile's signature over a header that does not hold is a broken metafile.
        Fail(params, progress, metafile.HasSignature() ? ieFailCorrupt : ieFailNotFormat);
        return;
    }
    const int64_t ownWidth = metafile.GetWidth(gSystemDPIX), ownHeight = metafile.GetHeight(gSystemDPIY);
    int64_t w = width, h = height;
    if (w < 0 && h < 0) {
        w = ownWidth;
        h = ownHeight;
    } else if (w < 0) {
        w = ownHeight > 0 ? ownWidth * h / ownHeight : 0;
    } else if (h < 0) {
        h = ownWidth > 0 ? ownHeight * w / ownWidth : 0;
    }
    // A negative size is as empty as a zero one: the header's box or frame is broken.
    if (w <= 0 || h <= 0) {
        Fail(params, progress, ieFailCorrupt);
        return;
    }
    if (w > kMaxMetafileSide || h > kMaxMetafileSide) {
        if (w >= h) {
            h = h * kMaxMetafileSide / w;
            w = kMaxMetafileSide;
        } else {
            w = w * kMaxMetafileSide / h;
            h = kMaxMetafileSide;
        }
    }
    // The raster is one pixel narrower and lower than the picture drawn onto it; a picture of
    // one pixel leaves nothing to show.
    const int rasterWidth = int(w - 1), rasterHeight = int(h - 1);
    if (rasterWidth <= 0 || rasterHeight <= 0) {
        Fail(params, progress, ieFailCorrupt);
        return;
    }
    params.FileType = metafile.IsEnhanced() ? iefEMF : iefWMF;
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 3;
    params.Width = rasterWidth;
    params.Height = rasterHeight;
    params.DpiX = gSystemDPIX;
    params.DpiY = gSystemDPIY;
    params.FreeColorMap();

    // The picture is drawn onto the image's rows filled with the background, in place when the
    // rows lie evenly spaced in memory, else on a raster of its own copied into them.
    const int64_t rowBytes = int64_t(rasterWidth) * 3;
    bitmap.Allocate(rasterWidth, rasterHeight, ie24RGB);
    if (bitmap.GetWidth() != rasterWidth || bitmap.GetHeight() != rasterHeight) {
        Fail(params, progress, ieFailTooLarge);
        return;
    }
    if (const std::optional<int64_t> step = EvenRowStep(bitmap, rowBytes)) {
        uint8_t* const top = bitmap.GetScanLine(0);
        FillRows(top, *step, rowBytes, rasterHeight, background);
        IERasterizeMetafile(metafile, int(w), int(h), top, rasterWidth, rasterHeight, *step);
        return;
    }
    std::vector<uint8_t> raster(size_t(rowBytes) * size_t(rasterHeight));
    FillRows(raster.data(), rowBytes, rowBytes, rasterHeight, background);
    IERasterizeMetafile(metafile, int(w), int(h), raster.data(), rasterWidth, rasterHeight, rowBytes);
    for (int y = 0; y < rasterHeight; ++y)
        std::copy_n(raster.data() + size_t(y) * size_t(rowBytes), size_t(rowBytes), bitmap.GetScanLine(y));
}

} // namespace corvane
