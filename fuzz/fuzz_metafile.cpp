// Metafile records: the header and size rules, the record walk and the Qt painter behind it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/iebitmap.h"
#include "formats/metafile/metafile.h"
#include "platform/qt/qtmetafile.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool kReady = [] {
        gIEMaxImageBytes = int64_t(64) << 20;
        // Bitmaps inside records are held small, so that the refusal of larger ones is reached.
        gMetafileMaxBitmapPixels = int64_t(1) << 18;
        IEInstallQtMetafileRasterizer();
        return true;
    }();
    (void)kReady;
    TMetafile metafile;
    if (!metafile.Load(std::vector<uint8_t>(data, data + size))) return 0;
    (void)metafile.GetWidth(96);
    (void)metafile.GetHeight(96);
    // A small raster: the walk and the painter's arithmetic are under test, not pixel volume.
    constexpr int kWidth = 48, kHeight = 40;
    std::vector<uint8_t> raster(size_t(kWidth) * kHeight * 3, 255);
    IERasterizeMetafile(metafile, kWidth + 1, kHeight + 1, raster.data(), kWidth, kHeight, int64_t(kWidth) * 3);
    return 0;
}
