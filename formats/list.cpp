#include "formats/list.h"

#include "formats/heif/heiffilt.h"
#include "formats/jxl/jxlfilt.h"
#include "formats/webp/webpfilt.h"
#include "image/ieformats.h"

namespace corvane {

namespace {

constexpr const TIEFormatDescriptor* kDescriptors[] = {&kWebPFormat, &kHEIFFormat, &kAVIFFormat, &kJXLFormat};

// The dispatch reads these formats through their descriptors; the registry entry gives the name,
// the extensions and a placeholder reader, as for the built-in formats.
void NullRead(TStream&, TIEBitmap&, TIOParamsVals&, TProgressRec&, bool) {}

const bool kRegistered = [] {
    for (const TIEFormatDescriptor* d : kDescriptors) {
        TIEFileFormatInfo info;
        info.FileType = d->FileType;
        info.FullName = d->FullName;
        info.Extensions = d->Extensions;
        info.ReadFunction = NullRead;
        IEFileFormatAdd(info);
    }
    return true;
}();

} // namespace

std::span<const TIEFormatDescriptor* const> IEFormatDescriptors() {
    (void)kRegistered;
    return kDescriptors;
}

const TIEFormatDescriptor* IEFormatDescriptorByType(int fileType) {
    for (const TIEFormatDescriptor* d : kDescriptors)
        if (d->FileType == fileType) return d;
    return nullptr;
}

} // namespace corvane
