#include "imageio/iepages.h"

#include "imageio/imageio.h"

namespace corvane {

TIEPages IEPagesOf(const TIOParamsVals& params, const std::string& path) {
    TIEPages pages;
    if (IEIsVideoFile(path)) {
        pages.Kind = TIEPageKind::Frame;
        pages.Count = params.AVI_FrameCount;
        pages.Index = params.AVI_FrameIndex;
        return pages;
    }
    switch (params.FileType) {
    case iefTIFF:
        pages.Count = params.TIFF_ImageCount;
        pages.Index = params.TIFF_ImageIndex;
        break;
    case iefGIF:
        pages.Kind = TIEPageKind::Frame;
        pages.Count = params.GIF_ImageCount;
        pages.Index = params.GIF_ImageIndex;
        break;
    case iefICO:
        pages.Kind = TIEPageKind::Image;
        pages.Count = params.ICO_ImageCount;
        pages.Index = params.ICO_ImageIndex;
        break;
    case iefCUR:
        pages.Kind = TIEPageKind::Image;
        pages.Count = params.CUR_ImageCount;
        pages.Index = params.CUR_ImageIndex;
        break;
    default: break;
    }
    return pages;
}

void IESelectPage(TIOParamsVals& params, int index) {
    params.TIFF_ImageIndex = index;
    params.GIF_ImageIndex = index;
    params.ICO_ImageIndex = index;
    params.CUR_ImageIndex = index;
    params.AVI_FrameIndex = index;
}

const char* IEPageKindName(TIEPageKind kind) {
    switch (kind) {
    case TIEPageKind::Frame: return "Frame";
    case TIEPageKind::Image: return "Image";
    default: return "Page";
    }
}

} // namespace corvane
