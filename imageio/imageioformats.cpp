#include "imageio/imageioformats.h"

#include <cstring>
#include <iterator>
#include <vector>

#include "formats/bmpfilt.h"
#include "formats/giffilter.h"
#include "formats/iej2000.h"
#include "formats/ietgafil.h"
#include "formats/jpeg/jpegfilt.h"
#include "formats/list.h"
#include "formats/pcxfilter.h"
#include "formats/pngfilt.h"
#include "formats/tiff/tiffilt.h"
#include "image/iebytes.h"
#include "image/ieformats.h"
#include "imageio/ieicocur.h"
#include "imageio/iepxm.h"

namespace corvane {

namespace {

// ---- the readers, adapted to one call. With Preview no mask is made.

void ReadTIFF(const TIEReadCall& c) {
    int numi = 0;
    TIFFReadStream(&c.Bitmap, c.Stream, numi, &c.Params, c.Progress, c.Preview, c.Mask, true, c.Preview);
}

void ReadGIF(const TIEReadCall& c) {
    int numi = 0;
    ReadGifStream(c.Stream, c.Bitmap, numi, c.Params, c.Progress, c.Preview, c.Mask, c.Preview);
}

void ReadJPEG(const TIEReadCall& c) { ReadJPegStream(c.Stream, c.Bitmap, c.Params, c.Progress, c.Preview); }

// The PCX reader is given the stream's whole size in every load.
void ReadPCX(const TIEReadCall& c) {
    ReadPcxStream(c.Stream, c.Bitmap, c.Params, c.Stream.GetSize(), c.Progress, c.Preview);
}

void ReadBMP(const TIEReadCall& c) { BMPReadStream(c.Stream, c.Bitmap, c.Length, c.Params, c.Progress, c.Preview); }

void ReadICO(const TIEReadCall& c) {
    ICOReadStream(c.Stream, c.Bitmap, c.Params, c.Preview, c.Progress, c.Mask, c.Preview);
}

void ReadCUR(const TIEReadCall& c) {
    CURReadStream(c.Stream, c.Bitmap, c.Params, c.Preview, c.Progress, c.Mask, c.Preview);
}

void ReadPNG(const TIEReadCall& c) {
    // The view's background stays when the file has no background chunk.
    if (c.ViewBackground) c.Params.PNG_Background = *c.ViewBackground;
    ReadPNGStream(c.Stream, c.Bitmap, c.Params, c.Progress, c.Preview, c.Mask, c.Preview);
}

void ReadTGA(const TIEReadCall& c) {
    ReadTGAStream(c.Stream, c.Bitmap, c.Params, c.Progress, c.Preview, c.Mask, c.Preview);
}

void ReadPXM(const TIEReadCall& c) { PXMReadStream(c.Stream, c.Bitmap, c.Params, c.Progress, c.Preview); }

void ReadJ2000(const TIEReadCall& c) { J2KReadStream(c.Stream, c.Bitmap, c.Params, c.Progress, c.Preview); }

// ---- the content tests

// The image component's own stream saving puts these five-byte tags (a name and a zero) in front
// of JPEG, PCX and TIFF data; they are not the JFIF marker of a JPEG file.
constexpr char kStreamTagJpeg[5] = {'J', 'F', 'I', 'F', 0};
constexpr char kStreamTagPcx[5] = {'P', 'C', 'X', '2', 0};
constexpr char kStreamTagTiff[5] = {'T', 'I', 'F', 'F', 0};
constexpr char kPcxTag[4] = {'P', 'C', 'X', 0};
constexpr uint8_t kPcxManufacturer = 0x0A;
constexpr uint8_t kPcxHighestVersion = 5;

bool StartsWith(const uint8_t* head, const char* tag, size_t n) { return std::memcmp(head, tag, n) == 0; }

bool IsGIF(const TIEContentProbe& p) { return p.Size > 13 && StartsWith(p.Head, "GIF", 3); }

bool IsPCX(const TIEContentProbe& p) {
    return (p.Size > 12 && StartsWith(p.Head, kStreamTagPcx, 5)) || (p.Size > 4 && StartsWith(p.Head, kPcxTag, 4)) ||
           (p.Size > 128 && p.Head[0] == kPcxManufacturer && p.Head[1] <= kPcxHighestVersion);
}

bool IsBMP(const TIEContentProbe& p) { return p.Size > 14 && StartsWith(p.Head, "BM", 2); }

// The byte order mark alone: the 42 that follows is not checked.
bool IsTIFF(const TIEContentProbe& p) {
    return (p.Size > 12 && StartsWith(p.Head, kStreamTagTiff, 5)) ||
           (p.Size > 8 && (StartsWith(p.Head, "II", 2) || StartsWith(p.Head, "MM", 2)));
}

// A placeable metafile's key, or the header of a plain one: type 1 (memory) or 2 (disk), a
// header of 9 words, version 1.0 or 3.0.
constexpr uint8_t kPlaceableWmfKey[4] = {0xD7, 0xCD, 0xC6, 0x9A};
bool IsWMF(const TIEContentProbe& p) {
    if (p.Size > 22 && std::memcmp(p.Head, kPlaceableWmfKey, 4) == 0) return true;
    const unsigned type = p.Head[0] | (p.Head[1] << 8), words = p.Head[2] | (p.Head[3] << 8);
    const unsigned version = p.Head[4] | (p.Head[5] << 8);
    return p.Size >= 18 && (type == 1 || type == 2) && words == 9 && (version == 0x0100 || version == 0x0300);
}

// The header record (type 1) with the " EMF" signature at byte 40.
bool IsEMF(const TIEContentProbe& p) {
    if (p.Size < 88 || std::memcmp(p.Head, "\x01\0\0\0", 4) != 0) return false;
    uint8_t signature[4] = {};
    p.Stream.Seek(40, TSeekOrigin::soCurrent);
    return IEReadPadded(p.Stream, signature, 4) == 4 && std::memcmp(signature, " EMF", 4) == 0;
}

bool IsPNG(const TIEContentProbe& p) { return p.Size > 8 && IsPNGStream(p.Stream); }
bool IsICO(const TIEContentProbe& p) { return ICOTryStream(p.Stream); }
bool IsCUR(const TIEContentProbe& p) { return CURTryStream(p.Stream); }
bool IsTGA(const TIEContentProbe& p) { return TryTGA(p.Stream); }
bool IsPXM(const TIEContentProbe& p) { return TryPXM(p.Stream); }

bool IsJPEG(const TIEContentProbe& p) {
    return (p.Size > 12 && StartsWith(p.Head, kStreamTagJpeg, 5)) || JpegTryStream(p.Stream) >= 0;
}

bool IsJP2(const TIEContentProbe& p) { return J2KTryStreamJP2(p.Stream); }
bool IsJ2K(const TIEContentProbe& p) { return J2KTryStreamJ2K(p.Stream); }

// In the order of the content tests. The signatures up to the metafiles start with bytes no other
// of them starts with; from PNG on each test may match what a later one would, so their order stands:
// the Targa header has no signature at all, and a JPEG start is looked for anywhere in the first
// 100 bytes. (The JPEG stream tag starts with a byte none of the tests before it accepts.)
constexpr TIELoadEntry kEntries[] = {
    {iefGIF, "gif", lfMask, ReadGIF, IsGIF},
    {iefPCX, "pcx", lfNameFirst, ReadPCX, IsPCX},
    {iefBMP, "bmp;dib;rle", 0, ReadBMP, IsBMP},
    {iefTIFF, "tif;tiff;fax;g3n;g3f", lfMask, ReadTIFF, IsTIFF},
    {iefWMF, "wmf", lfMetafile, nullptr, IsWMF},
    {iefEMF, "emf", lfMetafile, nullptr, IsEMF},
    {iefPNG, "png", lfMask, ReadPNG, IsPNG},
    {iefICO, "ico", lfMask, ReadICO, IsICO},
    {iefCUR, "cur", lfMask, ReadCUR, IsCUR},
    // ".win" is read as Targa though the registry does not list it; ".pix", which the registry
    // lists for Targa, has no load of its own and reaches the registry's placeholder.
    {iefTGA, "tga;targa;vda;icb;vst;win", lfMask, ReadTGA, IsTGA},
    {iefPXM, "pxm;ppm;pgm;pbm", lfNoViewDpi, ReadPXM, IsPXM},
    {iefJPEG, "jpg;jpeg;jpe", lfJpegMetadata, ReadJPEG, IsJPEG},
    {iefJP2, "jp2", 0, ReadJ2000, IsJP2},
    {iefJ2K, "j2k;jpc;j2c", 0, ReadJ2000, IsJ2K},
    {iefUnknown, "avi", lfVideo, nullptr, nullptr},
};

} // namespace

// The described formats come first: each starts with a signature of its own, which none of the
// tests above accepts, and the Targa and icon tests would take some of their first bytes.
std::span<const TIELoadEntry> IELoadEntries() {
    static const std::vector<TIELoadEntry> entries = [] {
        std::vector<TIELoadEntry> v;
        for (const TIEFormatDescriptor* d : IEFormatDescriptors())
            v.push_back({d->FileType, d->Extensions, d->Transparency ? unsigned(lfMask) : 0u, d->Read, d->Test});
        v.insert(v.end(), std::begin(kEntries), std::end(kEntries));
        return v;
    }();
    return entries;
}

const TIELoadEntry* IELoadEntryByType(int fileType) {
    if (fileType == iefUnknown) return nullptr;
    for (const TIELoadEntry& e : IELoadEntries())
        if (e.FileType == fileType) return &e;
    return nullptr;
}

const TIELoadEntry* IELoadEntryByExtension(std::string_view extension) {
    for (const TIELoadEntry& e : IELoadEntries())
        if (IEExtensionInList(e.Extensions, extension)) return &e;
    return nullptr;
}

} // namespace corvane
