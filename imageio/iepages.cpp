/*
 * Turns a load's parameter record into page kind, count and index through the member pointers in
 * the format descriptors, so no format needs its own case here. IESelectPage writes through the
 * same index pointers that IEPagesOf reads.
 */
#include "imageio/iepages.h"

#include <string_view>

#include "image/ieformatdesc.h"
#include "image/ieformats.h"
#include "imageio/imageio.h"

namespace corvane {

TIEPages IEPagesOf(const TIOParamsVals& params, const std::string& path) {
    TIEPages pages;
    // A video has no file-type code: its frames follow the name alone.
    const TIEFormatDescriptor* format = IEFormatByType(params.FileType);
    if (IEIsVideoFile(path)) {
        const std::string ext = IEExtractFileExt(path);
        // The lookup takes the extension without its dot, so ".avi" is passed as "avi".
        format = IEFormatByExtension(std::string_view(ext).substr(1));
    }
    // A format lacking either member pointer gives the defaults: kind Page, count 0, index 0.
    if (!format || !format->PageCount || !format->PageIndex) return pages;
    const std::string_view kind = format->PageKind ? format->PageKind : "Page";
    pages.Kind = kind == "Frame" ? TIEPageKind::Frame : kind == "Image" ? TIEPageKind::Image : TIEPageKind::Page;
    pages.Count = params.*format->PageCount;
    pages.Index = params.*format->PageIndex;
    return pages;
}

void IESelectPage(TIOParamsVals& params, int index) {
    for (const TIEFormatDescriptor* format : IEFormatDescriptors())
        if (format->PageIndex) params.*format->PageIndex = index;
}

const char* IEPageKindName(TIEPageKind kind) {
    switch (kind) {
    case TIEPageKind::Frame: return "Frame";
    case TIEPageKind::Image: return "Image";
    default: return "Page";
    }
}

} // namespace corvane
