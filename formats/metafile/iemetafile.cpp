#include "formats/metafile/iemetafile.h"

#include <algorithm>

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

    // The picture is drawn onto the filled raster, then copied into the image's rows.
    const size_t stride = size_t(rasterWidth) * 3;
    std::vector<uint8_t> raster(stride * size_t(rasterHeight));
    for (size_t i = 0; i < raster.size(); i += 3) {
        raster[i] = background.b;
        raster[i + 1] = background.g;
        raster[i + 2] = background.r;
    }
    IERasterizeMetafile(metafile, int(w), int(h), raster.data(), rasterWidth, rasterHeight, int64_t(stride));
    bitmap.Allocate(rasterWidth, rasterHeight, ie24RGB);
    for (int y = 0; y < rasterHeight; ++y)
        std::copy_n(raster.data() + size_t(y) * stride, stride, bitmap.GetScanLine(y));
}

} // namespace corvane
