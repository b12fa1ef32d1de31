/*
 * Reads HEIF and AVIF pictures through libheif, which is opened at run time, and offers them to
 * the program as two format descriptors with one reader and one table of field rows. The format
 * tests look at the file's brands alone and need no library. A read loads the whole stream, checks
 * the brands, opens a library context on the bytes, picks an image, records its properties in the
 * params and, unless only a preview is wanted, decodes the pixels into the bitmap and mask. Each
 * step relies on what the one before left in the params or in the owned library objects, so their
 * order matters.
 */
#include "formats/heif/heiffilt.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include <libheif/heif.h>

#include "formats/exif/ieexif.h"
#include "image/iebitmap.h"
#include "image/ieicc.h"
#include "image/iexmp.h"
#include "platform/iebytes.h"
#include "image/ielibread.h"
#include "platform/dynlib.h"

namespace corvane {

namespace {

// ---- the library, opened on the first HEIF or AVIF file

#define CORVANE_HEIF_FUNCTIONS(X)                       \
    X(heif_init)                                        \
    X(heif_context_alloc)                               \
    X(heif_context_free)                                \
    X(heif_context_set_maximum_image_size_limit)        \
    X(heif_context_read_from_memory_without_copy)       \
    X(heif_context_get_number_of_top_level_images)      \
    X(heif_context_get_primary_image_ID)                \
    X(heif_context_get_list_of_top_level_image_IDs)     \
    X(heif_context_get_image_handle)                    \
    X(heif_image_handle_release)                        \
    X(heif_image_handle_get_width)                      \
    X(heif_image_handle_get_height)                     \
    X(heif_image_handle_has_alpha_channel)              \
    X(heif_image_handle_get_luma_bits_per_pixel)        \
    X(heif_image_handle_get_number_of_depth_images)     \
    X(heif_image_handle_get_number_of_thumbnails)       \
    X(heif_image_handle_get_nclx_color_profile)         \
    X(heif_nclx_color_profile_free)                     \
    X(heif_image_handle_get_number_of_metadata_blocks)  \
    X(heif_image_handle_get_list_of_metadata_block_IDs) \
    X(heif_image_handle_get_metadata_size)              \
    X(heif_image_handle_get_metadata)                   \
    X(heif_image_handle_get_metadata_content_type)      \
    X(heif_image_handle_get_raw_color_profile_size)     \
    X(heif_image_handle_get_raw_color_profile)          \
    X(heif_decoding_options_alloc)                      \
    X(heif_decoding_options_free)                       \
    X(heif_decode_image)                                \
    X(heif_image_get_plane_readonly)                    \
    X(heif_image_get_width)                             \
    X(heif_image_get_height)                            \
    X(heif_image_release)

// One pointer for each function in the list above, under the function's own name. To use another
// library function, add it to the list; declaration and binding follow from there.
struct THeifLib {
// decltype takes just the type from the library's header, so the pointer has the right signature
// while the program needs no link to the library.
#define CORVANE_HEIF_POINTER(name) decltype(&::name) name = nullptr;
    CORVANE_HEIF_FUNCTIONS(CORVANE_HEIF_POINTER)
#undef CORVANE_HEIF_POINTER
    bool Ok = false;
};

// The static is initialised once, even when several threads arrive together. A failure is kept as
// well: if the library is missing or a function is absent, every later call returns null without
// another try.
const THeifLib* HeifLib() {
    static const THeifLib lib = [] {
        // Static, so that the library object outlives this lambda; the pointers copied out of it
        // are used until the process ends.
        static const TDynLib so("libheif.so.1");
        THeifLib l;
        bool ok = true;
// Bind stands to the left of &&, so it runs for every name even after one has failed.
#define CORVANE_HEIF_BIND(name) ok = so.Bind(l.name, #name) && ok;
        CORVANE_HEIF_FUNCTIONS(CORVANE_HEIF_BIND)
#undef CORVANE_HEIF_BIND
        // Loads the decoder plugins; kept for the life of the process.
        l.Ok = ok && l.heif_init(nullptr).code == heif_error_Ok;
        return l;
    }();
    return lib.Ok ? &lib : nullptr;
}

// The largest side the library may accept from a header; its own ceiling, named here so that it
// holds whatever the library's default.
constexpr int kHeifMaxSide = 32768;

// The side the library is held to for a file of fileBytes: a square of the pixels the file can
// back. The library checks it also against the size a grid of tiles declares for its whole
// picture, which it allocates before it decodes a tile.
int HeifSideLimit(int64_t fileBytes) {
    // Small files get a fixed allowance of pixels; beyond it the allowance grows with the file's
    // length.
    const int64_t pixels = std::max(kIELibFreePixels, fileBytes * kIELibPixelsPerByte);
    // Doubles up to the first power of two whose square covers the pixels. For 50,000,000 pixels,
    // 4096 squared is about 16.8 million and too small, 8192 squared is about 67 million, so the
    // side is 8192. The sum is done in 64 bits because 32768 squared would nearly fill an int and
    // larger squares would not fit.
    int64_t side = 1;
    while (side < kHeifMaxSide && side * side < pixels) side *= 2;
    return int(std::min<int64_t>(side, kHeifMaxSide));
}

// Owns what the library hands out during one read, so that each early return releases it. Pass it
// by reference: a copy would release the same pointers twice.
struct THeifObjects {
    const THeifLib& L;
    heif_context* Context = nullptr;
    heif_image_handle* Handle = nullptr;
    heif_image* Image = nullptr;
    heif_decoding_options* Options = nullptr;
    // Members still null were never obtained and are skipped. The context goes last, after the
    // image and the handle that were made from it.
    ~THeifObjects() {
        if (Image) L.heif_image_release(Image);
        if (Options) L.heif_decoding_options_free(Options);
        if (Handle) L.heif_image_handle_release(Handle);
        if (Context) L.heif_context_free(Context);
    }
};

// The subcode is looked at first, because a limit that was exceeded should read as too large
// whatever main code comes with it. Callers also come here when the call reports success but gave
// no object; that ends as corrupt.
TIEFailure FailureOf(const heif_error& e) {
    if (e.subcode == heif_suberror_Security_limit_exceeded || e.code == heif_error_Memory_allocation_error)
        return ieFailTooLarge;
    if (e.code == heif_error_Unsupported_feature || e.code == heif_error_Unsupported_filetype) return ieFailUnsupported;
    return ieFailCorrupt;
}

std::string JoinBrands(const std::vector<std::string>& brands) {
    std::string s;
    for (const std::string& b : brands) s += (s.empty() ? "" : ", ") + b;
    return s;
}

// The EXIF block: a big-endian offset, then that many bytes before the TIFF header.
void ReadExif(const THeifLib& L, const heif_image_handle* h, TIOParamsVals& params) {
    heif_item_id id = 0;
    // There is room for one id, so a single Exif block is considered; without one the params stay
    // as they are.
    if (L.heif_image_handle_get_list_of_metadata_block_IDs(h, "Exif", &id, 1) != 1) return;
    const size_t size = L.heif_image_handle_get_metadata_size(h, id);
    // The size is checked before the buffer is allocated, and 4 bytes are the least that can hold
    // the offset.
    if (size < 4 || size > size_t(kIELibMaxFileBytes)) return;
    std::vector<uint8_t> block(size);
    if (L.heif_image_handle_get_metadata(h, id, block.data()).code != heif_error_Ok) return;
    const uint32_t skip = TIEByteReader(block.data(), 4).U32BE();
    // The comparison keeps the unsigned subtraction from wrapping and leaves at least one byte to
    // parse. With a block of 100 bytes and an offset of 6, the TIFF header is at byte 10 and 90
    // bytes are passed on.
    if (skip < size - 4) LoadEXIFFromTIFFBlock(block.data() + 4 + skip, size - 4 - skip, params);
}

// The colour profile and the XMP packet (a "mime" block of type application/rdf+xml).
void ReadProfiles(const THeifLib& L, const heif_image_handle* h, TIOParamsVals& params) {
    if (const size_t size = L.heif_image_handle_get_raw_color_profile_size(h); size > 0) {
        // A profile over the limit is not loaded; a note for the user takes its place and the read
        // goes on. The shift by 20 turns bytes into MiB.
        if (int64_t(size) > kIEMaxICCProfileBytes) {
            params.ICC_Note = "The colour profile was refused: it is larger than " +
                std::to_string(kIEMaxICCProfileBytes >> 20) + " MiB.";
        } else {
            params.ICC_Profile.resize(size);
            // The buffer already has its full size when the call fails, so it is emptied again;
            // otherwise zeros would pass for a profile.
            if (L.heif_image_handle_get_raw_color_profile(h, params.ICC_Profile.data()).code != heif_error_Ok)
                params.ICC_Profile.clear();
        }
    }
    // Blocks are items of the file: a count beyond what its bytes can list is not believed.
    constexpr int kMaxBlocks = 256;
    heif_item_id ids[kMaxBlocks];
    // The library is told the capacity of ids, and the minimum keeps the loop inside the array
    // whatever number it returns. Zero or less runs no loop.
    const int n = std::min(L.heif_image_handle_get_list_of_metadata_block_IDs(h, "mime", ids, kMaxBlocks), kMaxBlocks);
    for (int i = 0; i < n; ++i) {
        const char* type = L.heif_image_handle_get_metadata_content_type(h, ids[i]);
        // Other kinds of data may be stored as mime blocks too, so the content type decides. A
        // block without one is passed over.
        if (!type || std::strcmp(type, "application/rdf+xml") != 0) continue;
        const size_t size = L.heif_image_handle_get_metadata_size(h, ids[i]);
        if (int64_t(size) > kIEMaxXMPBytes) {
            params.XMP_Note =
                "The XMP packet was refused: it is larger than " + std::to_string(kIEMaxXMPBytes >> 20) + " MiB.";
        } else {
            params.XMP_Packet.resize(size);
            if (L.heif_image_handle_get_metadata(h, ids[i], params.XMP_Packet.data()).code != heif_error_Ok)
                params.XMP_Packet.clear();
        }
        // The first XMP block ends the search, also when it was refused for its size or could not
        // be read.
        break;
    }
}

// The rows of the top-level image id, whose handle o holds.
void ReadRecord(const THeifLib& L, THeifObjects& o, const std::vector<uint8_t>& file, heif_item_id id,
                TIOParamsVals& params) {
    const heif_image_handle* h = o.Handle;
    heif_item_id primary = 0;
    // The result is not tested here: PickImage has made the same call on this context and gives up
    // when it fails.
    L.heif_context_get_primary_image_ID(o.Context, &primary);
    params.HEIF_PrimaryID = static_cast<int>(primary);
    params.HEIF_BitDepth = L.heif_image_handle_get_luma_bits_per_pixel(h);
    params.HEIF_HasAlpha = L.heif_image_handle_has_alpha_channel(h) != 0;
    params.HEIF_DepthImageCount = L.heif_image_handle_get_number_of_depth_images(h);
    params.HEIF_ThumbnailCount = L.heif_image_handle_get_number_of_thumbnails(h);
    // The chroma format is read from the file's own boxes, by the item id, not through the handle.
    params.HEIF_Chroma = HEIFItemChroma(file.data(), int64_t(file.size()), id);
    heif_color_profile_nclx* nclx = nullptr;
    if (L.heif_image_handle_get_nclx_color_profile(h, &nclx).code == heif_error_Ok && nclx) {
        params.HEIF_HasNclx = true;
        params.HEIF_ColorPrimaries = nclx->color_primaries;
        params.HEIF_TransferCharacteristics = nclx->transfer_characteristics;
        params.HEIF_MatrixCoefficients = nclx->matrix_coefficients;
        params.HEIF_FullRange = nclx->full_range_flag != 0;
    }
    // A value the library will not take fails the call after the profile was made: freed either way.
    if (nclx) L.heif_nclx_color_profile_free(nclx);
    // These are the sizes the library reports before decoding. ReadHEIFStream checks them against
    // the pixel cap, a preview ends with them, and Decode replaces them with those of the decoded
    // picture.
    params.Width = L.heif_image_handle_get_width(h);
    params.Height = L.heif_image_handle_get_height(h);
    // The library gives -1 when it cannot tell the depth; the general field is then 1, while
    // HEIF_BitDepth keeps the -1 and Decode treats it as not deep.
    params.BitsPerSample = std::max(params.HEIF_BitDepth, 1);
    // Counts the channels of the coded picture, not of the bitmap: monochrome with alpha gives 2,
    // colour without alpha 3. An undefined chroma format counts as colour.
    params.SamplesPerPixel = (params.HEIF_Chroma == ioHEIF_MONOCHROME ? 1 : 3) + (params.HEIF_HasAlpha ? 1 : 0);
    params.FreeColorMap();
    params.DpiX = gSystemDPIX;
    params.DpiY = gSystemDPIY;
    ReadExif(L, h, params);
    ReadProfiles(L, h, params);
}

// The image of the handle as red, green, blue (and alpha), transformations applied, into the picture.
bool Decode(const THeifLib& L, THeifObjects& o, const TIEReadCall& c) {
    // ReadRecord must have filled both fields from this same handle, as they choose the sample
    // layout, the bytes per pixel and whether a mask is made.
    const bool alpha = c.Params.HEIF_HasAlpha, deep = c.Params.HEIF_BitDepth > 8;
    // Above 8 bits each sample takes two bytes, low byte first; otherwise one. Monochrome pictures
    // are asked for as RGB too, so the loop below has one kind of input to handle for each depth.
    const heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                    : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    o.Options = L.heif_decoding_options_alloc();
    if (!o.Options) return false;
    // Keeps deep samples at their depth, as the 16-bit layouts need; the reduction to the bitmap's
    // 8 bits happens row by row below.
    o.Options->convert_hdr_to_8bit = 0;
    const heif_error e = L.heif_decode_image(o.Handle, &o.Image, heif_colorspace_RGB, chroma, o.Options);
    if (e.code != heif_error_Ok || !o.Image) {
        c.Progress.Fail(FailureOf(e));
        return false;
    }
    int stride = 0;
    // The plane belongs to o.Image and is valid until that is released. Rows lie stride bytes
    // apart, which may be more than the pixels take.
    const uint8_t* plane = L.heif_image_get_plane_readonly(o.Image, heif_channel_interleaved, &stride);
    const int w = L.heif_image_get_width(o.Image, heif_channel_interleaved);
    const int h = L.heif_image_get_height(o.Image, heif_channel_interleaved);
    const int channels = alpha ? 4 : 3;
    // A row must hold all its pixels, or the conversion would read past it: 100 pixels with alpha
    // at 16 bits need a stride of at least 800.
    if (!plane || w <= 0 || h <= 0 || stride < w * channels * (deep ? 2 : 1)) {
        c.Progress.Fail(ieFailCorrupt);
        return false;
    }
    // A rotation swaps the sides the header gave.
    c.Params.Width = w;
    c.Params.Height = h;
    // The mask is requested only for a picture with alpha, and the loop below uses c.Mask under
    // the same condition.
    if (!IEAllocateTrueColor(c.Bitmap, w, h, alpha ? &c.Mask : nullptr, c.Progress)) return false;
    c.Progress.PerUnit = 100.0 / h;
    for (int y = 0; y < h; ++y) {
        // The product is formed in 64 bits: row 20,000 at a stride of 120,000 starts at byte
        // 2,400,000,000, beyond the range of int.
        const uint8_t* src = plane + int64_t(y) * stride;
        uint8_t* a = alpha ? c.Mask->GetScanLine(y) : nullptr;
        // The deep converter also gets the bit depth, because 10-bit and 12-bit samples fill just
        // part of their 16 bits. The cast reads them in the machine's byte order, which matches
        // the layout asked for on a little-endian machine.
        if (deep)
            IEInterleaved16ToBGR(reinterpret_cast<const uint16_t*>(src), w, channels, c.Params.HEIF_BitDepth,
                                 c.Bitmap.GetScanLine(y), a);
        else
            IEInterleavedToBGR(src, w, channels, false, c.Bitmap.GetScanLine(y), a);
        // When Step asks to stop, the rows converted so far stay in the bitmap and the function
        // still returns true.
        if (c.Progress.Step(y + 1)) break;
    }
    return true;
}

// The item id of top-level image index. Images go primary first, then the others in file order,
// so that image 0 is the one a viewer shows. False when the load ends here (the file lists no
// such image: nothing read, or a count the file cannot hold).
bool PickImage(const THeifLib& L, heif_context* ctx, int64_t fileBytes, TIOParamsVals& params, heif_item_id& id,
               TProgressRec& progress) {
    const int count = L.heif_context_get_number_of_top_level_images(ctx), index = params.HEIF_ImageIndex;
    // Stored before the tests below, so the count is there for the caller even when the requested
    // index does not exist. A negative count becomes 0.
    params.HEIF_ImageCount = std::max(count, 0);
    // Every image is an item entry of a dozen bytes or more.
    if (count <= 0 || count > fileBytes / 12) {
        progress.Fail(ieFailCorrupt, "HEIF: the file lists " + std::to_string(count) + " top-level images");
        return false;
    }
    // An index outside the list is reported as nothing read and not as a corrupt file, since the
    // file itself may be in order.
    if (index < 0 || index >= count) {
        progress.NothingRead("HEIF: the file holds " + std::to_string(count) + (count == 1 ? " image" : " images") +
                             ", none at index " + std::to_string(index));
        return false;
    }
    heif_item_id primary = 0;
    if (L.heif_context_get_primary_image_ID(ctx, &primary).code != heif_error_Ok) {
        progress.Fail(ieFailCorrupt, "HEIF: the file names no primary image");
        return false;
    }
    // The primary image needs no list; its id is enough.
    if (index == 0) {
        id = primary;
        return true;
    }
    std::vector<heif_item_id> ids(static_cast<size_t>(count));
    // The library may list fewer ids than it counted. The list is cut to what was filled in, so
    // that unused zero entries are not taken for ids.
    const int listed = std::min(L.heif_context_get_list_of_top_level_image_IDs(ctx, ids.data(), count), count);
    ids.resize(size_t(std::max(listed, 0)));
    // Moves the primary id to the front and leaves the others in their order: with ids 3, 7, 9 and
    // primary 7 the list becomes 7, 3, 9, so index 1 means item 3.
    std::stable_partition(ids.begin(), ids.end(), [&](heif_item_id i) { return i == primary; });
    if (size_t(index) >= ids.size()) {
        progress.Fail(ieFailCorrupt, "HEIF: the file's images cannot be listed");
        return false;
    }
    id = ids[size_t(index)];
    return true;
}

// Judges by the first 256 bytes at most, which hold the major brand and up to 60 compatible ones
// (16 bytes, then 4 for each). Brands beyond that play no part in the test.
bool TryType(const TIEContentProbe& p, int type) {
    uint8_t head[256];
    const int64_t got = IEReadPadded(p.Stream, head, std::min<int64_t>(p.Size, sizeof head));
    THEIFBrands brands;
    return ReadHEIFBrands(head, got, brands) && HEIFTypeOfBrands(brands) == type;
}

} // namespace

// The comparison with the probe's head comes first, so the stream is read only when the type at
// byte 4 is ftyp. HEIFTypeOfBrands gives one answer for a file, so this test and the AVIF one
// below cannot both accept it.
bool HEIFTryStream(const TIEContentProbe& p) { return std::memcmp(p.Head + 4, "ftyp", 4) == 0 && TryType(p, iefHEIF); }
bool AVIFTryStream(const TIEContentProbe& p) { return std::memcmp(p.Head + 4, "ftyp", 4) == 0 && TryType(p, iefAVIF); }

void ReadHEIFStream(const TIEReadCall& c) {
    // Must be declared before the library objects further down: locals are destroyed in reverse
    // order, and the context refers to these bytes until it is freed.
    std::vector<uint8_t> file;
    if (!IEReadWholeStream(c.Stream, file, c.Progress)) return;
    THEIFBrands brands;
    // Either type will do, as both descriptors use this function; only brands that give neither
    // are turned away.
    if (!ReadHEIFBrands(file.data(), int64_t(file.size()), brands) || HEIFTypeOfBrands(brands) == 0) {
        c.Progress.Fail(ieFailNotFormat);
        return;
    }
    // Stored before the library is opened, so the brands are known even where it is not installed.
    c.Params.HEIF_MajorBrand = brands.Major;
    c.Params.HEIF_CompatibleBrands = JoinBrands(brands.Compatible);
    const THeifLib* L = HeifLib();
    if (!L) return c.Progress.Fail(ieFailNoLibrary);
    THeifObjects o{*L};
    o.Context = L->heif_context_alloc();
    if (!o.Context) {
        c.Progress.Fail(ieFailTooLarge);
        return;
    }
    // Has to come before the read, because the library applies the limit while it parses the file.
    L->heif_context_set_maximum_image_size_limit(o.Context, HeifSideLimit(int64_t(file.size())));
    // The library keeps pointers into file instead of a copy, so the vector must not be resized or
    // moved from while the context lives.
    heif_error e = L->heif_context_read_from_memory_without_copy(o.Context, file.data(), file.size(), nullptr);
    if (e.code != heif_error_Ok) {
        c.Progress.Fail(FailureOf(e));
        return;
    }
    heif_item_id id = 0;
    // PickImage has already told the progress record why when it returns false.
    if (!PickImage(*L, o.Context, int64_t(file.size()), c.Params, id, c.Progress)) return;
    e = L->heif_context_get_image_handle(o.Context, id, &o.Handle);
    if (e.code != heif_error_Ok || !o.Handle) {
        c.Progress.Fail(FailureOf(e));
        return;
    }
    // Fills in the width and height that the check below needs.
    ReadRecord(*L, o, file, id, c.Params);
    // The decoder allocates the picture the header claims: checked first.
    if (const TIEFailure why = IECheckPixelCap(c.Params.Width, c.Params.Height, int64_t(file.size()));
        why != ieFailNone) {
        c.Progress.Fail(why);
        return;
    }
    // A preview stops after the size check, so a picture that is too large is reported in a
    // preview as well.
    if (c.Preview) return;
    Decode(*L, o, c);
}

namespace {

// The undefined value has a row too, as HEIFItemChroma returns it when it finds no configuration
// it can read.
constexpr TIEFieldName kChromaNames[] = {{ioHEIF_MONOCHROME, "HEIF_MONOCHROME"},
                                         {ioHEIF_420, "HEIF_420"},
                                         {ioHEIF_422, "HEIF_422"},
                                         {ioHEIF_444, "HEIF_444"},
                                         {ioHEIF_UNDEFINED, "HEIF_UNDEFINED"}};
// ISO/IEC 23091-2 (H.273), the values real files use.
constexpr TIEFieldName kPrimariesNames[] = {{1, "BT.709"},
                                            {2, "unspecified"},
                                            {4, "BT.470 M"},
                                            {5, "BT.470 BG"},
                                            {6, "BT.601"},
                                            {7, "SMPTE 240M"},
                                            {8, "generic film"},
                                            {9, "BT.2020"},
                                            {10, "XYZ"},
                                            {11, "SMPTE RP 431-2"},
                                            {12, "SMPTE EG 432-1 (Display P3)"},
                                            {22, "EBU Tech. 3213-E"}};
// 0 and 3 have no row because the standard reserves them.
constexpr TIEFieldName kTransferNames[] = {{1, "BT.709"},
                                           {2, "unspecified"},
                                           {4, "gamma 2.2"},
                                           {5, "gamma 2.8"},
                                           {6, "BT.601"},
                                           {7, "SMPTE 240M"},
                                           {8, "linear"},
                                           {9, "logarithmic 100:1"},
                                           {10, "logarithmic 316:1"},
                                           {11, "IEC 61966-2-4"},
                                           {12, "BT.1361"},
                                           {13, "sRGB"},
                                           {14, "BT.2020 10-bit"},
                                           {15, "BT.2020 12-bit"},
                                           {16, "PQ (SMPTE ST 2084)"},
                                           {17, "SMPTE ST 428-1"},
                                           {18, "HLG"}};
// Here 0 is a real value, unlike in the two tables above: the samples are red, green and blue with
// no conversion to luma and chroma.
constexpr TIEFieldName kMatrixNames[] = {{0, "identity (RGB)"},
                                         {1, "BT.709"},
                                         {2, "unspecified"},
                                         {4, "FCC"},
                                         {5, "BT.470 BG"},
                                         {6, "BT.601"},
                                         {7, "SMPTE 240M"},
                                         {8, "YCgCo"},
                                         {9, "BT.2020 non-constant luminance"},
                                         {10, "BT.2020 constant luminance"},
                                         {11, "SMPTE ST 2085"},
                                         {12, "chromaticity-derived non-constant luminance"},
                                         {13, "chromaticity-derived constant luminance"},
                                         {14, "ICtCp"}};

// Makes the getter of a row. Converting to int64_t lets one form serve numbers, flags and
// enumerations; the row's format says how the value is shown.
#define CORVANE_HEIF_INT(field) [](const TIOParamsVals& p) { return TIEFieldValue::Of(int64_t(p.field)); }

// The rows show what ReadHEIFStream, PickImage and ReadRecord put into the params, so they are
// complete after a preview. Enumeration rows carry their name table in the fourth place, the
// others leave it empty. A new field needs an assignment in the reader as well as a row here.
constexpr TIEFieldRow kHEIFRows[] = {
    {"HEIF_MajorBrand",
     ffText,
     [](const TIOParamsVals& p) { return TIEFieldValue::Of(p.HEIF_MajorBrand); },
     {},
     "The major brand of the file type box: heic for HEVC pictures, avif for AV1 pictures, mif1 for the image\nformat "
     "itself."},
    {"HEIF_CompatibleBrands",
     ffText,
     [](const TIOParamsVals& p) { return TIEFieldValue::Of(p.HEIF_CompatibleBrands); },
     {},
     "The brands of the specifications the file also complies with."},
    {"HEIF_ImageCount",
     ffDecimal,
     CORVANE_HEIF_INT(HEIF_ImageCount),
     {},
     "Number of top-level images in the file (thumbnails, alpha and depth images not counted)."},
    {"HEIF_ImageIndex",
     ffDecimal,
     CORVANE_HEIF_INT(HEIF_ImageIndex),
     {},
     "The index (from 0) of the image shown: 0 is the primary image, the others follow in file order."},
    {"HEIF_PrimaryID",
     ffDecimal,
     CORVANE_HEIF_INT(HEIF_PrimaryID),
     {},
     "Item id of the primary image, the one a viewer shows first."},
    {"HEIF_BitDepth",
     ffDecimal,
     CORVANE_HEIF_INT(HEIF_BitDepth),
     {},
     "Bits per sample of the image's luma: 8, 10 or 12.\nDeeper pictures are shown with their top 8 bits."},
    {"HEIF_Chroma", ffEnum, CORVANE_HEIF_INT(HEIF_Chroma), kChromaNames,
     "Chroma format of the coded picture.\nHEIF_420 has chroma at half width and half height, HEIF_422 at half width,\n"
     "HEIF_444 at full size, HEIF_MONOCHROME has none."},
    {"HEIF_HasAlpha",
     ffBool,
     CORVANE_HEIF_INT(HEIF_HasAlpha),
     {},
     "True when the image has an alpha image (transparency)."},
    {"HEIF_DepthImageCount",
     ffDecimal,
     CORVANE_HEIF_INT(HEIF_DepthImageCount),
     {},
     "Number of depth images that belong to the image."},
    {"HEIF_ThumbnailCount", ffDecimal, CORVANE_HEIF_INT(HEIF_ThumbnailCount), {}, "Number of thumbnails of the image."},
    {"HEIF_HasNclx",
     ffBool,
     CORVANE_HEIF_INT(HEIF_HasNclx),
     {},
     "True when the image carries colour information as numbers (an nclx colour box);\n"
     "the four rows below show it."},
    {"HEIF_ColorPrimaries", ffEnum, CORVANE_HEIF_INT(HEIF_ColorPrimaries), kPrimariesNames,
     "Colour primaries, as ISO/IEC 23091-2 numbers them."},
    {"HEIF_TransferCharacteristics", ffEnum, CORVANE_HEIF_INT(HEIF_TransferCharacteristics), kTransferNames,
     "Transfer characteristics (the tone curve), as ISO/IEC 23091-2 numbers them."},
    {"HEIF_MatrixCoefficients", ffEnum, CORVANE_HEIF_INT(HEIF_MatrixCoefficients), kMatrixNames,
     "Matrix coefficients from red, green, blue to luma and chroma, as ISO/IEC 23091-2 numbers them."},
    {"HEIF_FullRange",
     ffBool,
     CORVANE_HEIF_INT(HEIF_FullRange),
     {},
     "True when the samples use their full range, false for the video range (16 to 235 at 8 bits)."},
};

#undef CORVANE_HEIF_INT

} // namespace

// A const object at namespace level is private to its source file unless declared extern, which
// lets other files refer to this one. PageCount and PageIndex name the params members through
// which PickImage reports the number of images and receives the wanted one.
extern const TIEFormatDescriptor kHEIFFormat = {
    .FileType = iefHEIF,
    .FullName = "HEIF image",
    .Extensions = "HEIC;HEIF;HIF",
    .LoadExtensions = "heic;heif;hif",
    .Flags = lfMask,
    .Read = ReadHEIFStream,
    .Test = HEIFTryStream,
    .FieldRows = kHEIFRows,
    .PageKind = "Image",
    .PageCount = &TIOParamsVals::HEIF_ImageCount,
    .PageIndex = &TIOParamsVals::HEIF_ImageIndex,
    .Library = "HEIF library (libheif.so.1)",
    .FilterPosition = 16,
    .FuzzTargets = "fuzz_heif",
    .SampleFolders = "heif",
};

// Shares the reader, the field rows and the library with the HEIF descriptor. The test tells the
// two apart by brands, so an AVIF picture under a heic extension still matches here; the reader
// itself accepts both.
extern const TIEFormatDescriptor kAVIFFormat = {
    .FileType = iefAVIF,
    .FullName = "AVIF image",
    .Extensions = "AVIF",
    .LoadExtensions = "avif",
    .Flags = lfMask,
    .Read = ReadHEIFStream,
    .Test = AVIFTryStream,
    .FieldRows = kHEIFRows,
    .PageKind = "Image",
    .PageCount = &TIOParamsVals::HEIF_ImageCount,
    .PageIndex = &TIOParamsVals::HEIF_ImageIndex,
    .Library = "HEIF library (libheif.so.1)",
    .FilterPosition = 17,
    .FuzzTargets = "fuzz_heif",
    .SampleFolders = "heif",
};

} // namespace corvane
