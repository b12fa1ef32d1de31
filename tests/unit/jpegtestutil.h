// Builds JPEG files with the library's own encoder for the reader and load tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "image/iebitmap.h"

namespace corvane::test {

using TBytes = std::vector<uint8_t>;
using TPixelFunc = std::function<void(int x, int y, uint8_t* px)>;

struct TMarker {
    int Code;
    std::string Data;
};

struct TJpegRecipe {
    int Width = 64;
    int Height = 48;
    int Components = 3;
    J_COLOR_SPACE InSpace = JCS_RGB;
    J_COLOR_SPACE FileSpace = JCS_UNKNOWN; // JCS_UNKNOWN: the library's default for InSpace
    TPixelFunc Pixel;
    int Quality = 90;
    bool Baseline = true; // false: tables may hold 16-bit values, as cjpeg writes without -baseline
    bool Progressive = false;
    bool Arithmetic = false;
    bool JFIF = true; // false drops the JFIF header the colour space would have
    int DensityUnit = 0;
    int XDensity = 1;
    int YDensity = 1;
    std::vector<TMarker> Markers;      // written after the JFIF header
    std::vector<jpeg_scan_info> Scans; // a scan script of our own; empty: the library's
    int LumaH = 0;                     // sampling factors of the first component (the others 1); 0: the library's
    int LumaV = 0;
    int AdobeMarker = -1; // 0 or 1 overrides whether the Adobe marker is written
};

// Smooth colour ramps with a little deterministic noise: enough detail that the DCT methods and
// the scaled decodes differ.
inline void Texture(int x, int y, uint8_t* px, int components) {
    uint32_t h = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
    h ^= h >> 13;
    for (int c = 0; c < components; ++c) px[c] = uint8_t((x * (3 + c) + y * (5 - c) + int((h >> (c * 3)) & 31)) & 0xFF);
}

inline void Uniform(const std::vector<uint8_t>& value, uint8_t* px) { std::memcpy(px, value.data(), value.size()); }

// Holds the image-size cap for the scope of a test.
class TImageCap {
public:
    explicit TImageCap(int64_t bytes) : fSaved(gIEMaxImageBytes) { gIEMaxImageBytes = bytes; }
    ~TImageCap() { gIEMaxImageBytes = fSaved; }
    TImageCap(const TImageCap&) = delete;
    TImageCap& operator=(const TImageCap&) = delete;

private:
    int64_t fSaved;
};

inline TBytes EncodeJpeg(const TJpegRecipe& recipe) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = JDIMENSION(recipe.Width);
    cinfo.image_height = JDIMENSION(recipe.Height);
    cinfo.input_components = recipe.Components;
    cinfo.in_color_space = recipe.InSpace;
    jpeg_set_defaults(&cinfo);
    if (recipe.FileSpace != JCS_UNKNOWN || recipe.InSpace == JCS_UNKNOWN)
        jpeg_set_colorspace(&cinfo, recipe.FileSpace == JCS_UNKNOWN ? recipe.InSpace : recipe.FileSpace);
    jpeg_set_quality(&cinfo, recipe.Quality, recipe.Baseline ? TRUE : FALSE);
    if (recipe.LumaH > 0 && recipe.LumaV > 0) {
        cinfo.comp_info[0].h_samp_factor = recipe.LumaH;
        cinfo.comp_info[0].v_samp_factor = recipe.LumaV;
        for (int c = 1; c < cinfo.num_components; ++c)
            cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    }
    if (recipe.AdobeMarker >= 0) cinfo.write_Adobe_marker = recipe.AdobeMarker ? TRUE : FALSE;
    if (recipe.Progressive) jpeg_simple_progression(&cinfo);
    if (!recipe.Scans.empty()) {
        cinfo.scan_info = recipe.Scans.data();
        cinfo.num_scans = int(recipe.Scans.size());
    }
    cinfo.arith_code = recipe.Arithmetic ? TRUE : FALSE;
    if (!recipe.JFIF) cinfo.write_JFIF_header = FALSE;
    cinfo.density_unit = UINT8(recipe.DensityUnit);
    cinfo.X_density = UINT16(recipe.XDensity);
    cinfo.Y_density = UINT16(recipe.YDensity);
    jpeg_start_compress(&cinfo, TRUE);
    for (const TMarker& m : recipe.Markers)
        jpeg_write_marker(&cinfo, m.Code, reinterpret_cast<const JOCTET*>(m.Data.data()), unsigned(m.Data.size()));
    std::vector<uint8_t> row(size_t(recipe.Width) * size_t(recipe.Components));
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = int(cinfo.next_scanline);
        for (int x = 0; x < recipe.Width; ++x) {
            uint8_t* px = &row[size_t(x) * size_t(recipe.Components)];
            if (recipe.Pixel)
                recipe.Pixel(x, y, px);
            else
                Texture(x, y, px, recipe.Components);
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    TBytes bytes(out, out + outSize);
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return bytes;
}

// The library's own decode of the bytes, blue-green-red, rows top first, no padding.
struct TReference {
    int Width = 0;
    int Height = 0;
    TBytes Pixels;
};

inline TReference ReferenceDecode(const TBytes& file, J_DCT_METHOD dct = JDCT_ISLOW, unsigned denom = 1) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_BGR;
    cinfo.dct_method = dct;
    cinfo.scale_num = 1;
    cinfo.scale_denom = denom;
    jpeg_start_decompress(&cinfo);
    TReference ref;
    ref.Width = int(cinfo.output_width);
    ref.Height = int(cinfo.output_height);
    ref.Pixels.resize(size_t(ref.Width) * 3 * size_t(ref.Height));
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW r = &ref.Pixels[size_t(cinfo.output_scanline) * size_t(ref.Width) * 3];
        jpeg_read_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return ref;
}

} // namespace corvane::test
