// Windows metafiles and enhanced metafiles: descriptors and content tests. A file load imports
// them by name at their own size; they have no stream reader and no format rows.
#include <cstring>
#include <string>

#include "platform/iebytes.h"
#include "image/ieformatdesc.h"

namespace corvane {

namespace {

// A placeable metafile's key, or the header of a plain one: type 1 (memory) or 2 (disk), a
// header of 9 words, version 1.0 or 3.0.
constexpr uint8_t kPlaceableWmfKey[4] = {0xD7, 0xCD, 0xC6, 0x9A};
bool TestWMF(const TIEContentProbe& p) {
    if (p.Size > 22 && std::memcmp(p.Head, kPlaceableWmfKey, 4) == 0) return true;
    const unsigned type = p.Head[0] | (p.Head[1] << 8), words = p.Head[2] | (p.Head[3] << 8);
    const unsigned version = p.Head[4] | (p.Head[5] << 8);
    return p.Size >= 18 && (type == 1 || type == 2) && words == 9 && (version == 0x0100 || version == 0x0300);
}

// The header record (type 1) with the " EMF" signature at byte 40.
bool TestEMF(const TIEContentProbe& p) {
    if (p.Size < 88 || std::memcmp(p.Head, "\x01\0\0\0", 4) != 0) return false;
    uint8_t signature[4] = {};
    p.Stream.Seek(40, TSeekOrigin::soCurrent);
    return IEReadPadded(p.Stream, signature, 4) == 4 && std::memcmp(signature, " EMF", 4) == 0;
}

} // namespace

extern const TIEFormatDescriptor kWMFFormat = {
    .FileType = iefWMF,
    .FullName = "Windows Metafile",
    .Extensions = "WMF",
    .Writable = false,
    .LoadExtensions = "wmf",
    .Flags = lfMetafile,
    .Test = TestWMF,
    .FilterPosition = 7,
    .FuzzTargets = "fuzz_metafile",
    .SampleFolders = "wmf",
};

extern const TIEFormatDescriptor kEMFFormat = {
    .FileType = iefEMF,
    .FullName = "Enhanced Windows Metafile",
    .Extensions = "EMF",
    .Writable = false,
    .LoadExtensions = "emf",
    .Flags = lfMetafile,
    .Test = TestEMF,
    .FilterPosition = 8,
    .FuzzTargets = "fuzz_metafile",
    .SampleFolders = "emf",
};

} // namespace corvane
