#include "image/ieformatdesc.h"

#include "image/ieformats.h"

namespace corvane {

const TIEFormatDescriptor* IEFormatByType(int fileType) {
    if (fileType == iefUnknown) return nullptr;
    for (const TIEFormatDescriptor* d : IEFormatDescriptors())
        if (d->FileType == fileType) return d;
    return nullptr;
}

const TIEFormatDescriptor* IEFormatByExtension(std::string_view extension) {
    for (const TIEFormatDescriptor* d : IEFormatDescriptors())
        if (IEExtensionInList(d->LoadExtensions, extension)) return d;
    return nullptr;
}

} // namespace corvane
