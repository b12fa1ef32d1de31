// The one list of the built-in formats. Adding a format is a folder under formats/ with its
// reader and its descriptor, and one line here.
#include "image/ieformatdesc.h"

namespace corvane {

extern const TIEFormatDescriptor kWebPFormat, kHEIFFormat, kAVIFFormat, kJXLFormat;
extern const TIEFormatDescriptor kGIFFormat, kPCXFormat, kBMPFormat, kTIFFFormat, kWMFFormat, kEMFFormat, kPNGFormat,
    kICOFormat, kCURFormat, kTGAFormat, kPXMFormat, kJPEGFormat, kJP2Format, kJ2KFormat, kAVIFormat;

namespace {

// In the order of the content tests. The signatures up to the metafiles start with bytes no other
// of them starts with; from PNG on each test may match what a later one would, so their order stands:
// the Targa header has no signature at all, and a JPEG start is looked for anywhere in the first
// 100 bytes. (The JPEG stream tag starts with a byte none of the tests before it accepts.)
// The formats read through libraries of their own come first: each starts with a signature none
// of the tests after it accepts, while the Targa and icon tests would take some of their bytes.
const TIEFormatDescriptor* const kFormats[] = {
    &kWebPFormat, &kHEIFFormat, &kAVIFFormat, &kJXLFormat, &kGIFFormat, &kPCXFormat, &kBMPFormat,
    &kTIFFFormat, &kWMFFormat,  &kEMFFormat,  &kPNGFormat, &kICOFormat, &kCURFormat, &kTGAFormat,
    &kPXMFormat,  &kJPEGFormat, &kJP2Format,  &kJ2KFormat, &kAVIFormat,
};

} // namespace

std::span<const TIEFormatDescriptor* const> IEFormatDescriptors() { return kFormats; }

} // namespace corvane
