// Writes small PNG files into memory with libpng for the reader tests.
#pragma once

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <optional>
#include <vector>

namespace corvane::test {

// Builds a PNG file in memory from a plain description of its header, samples and optional chunks.
// A test fills in the recipe and passes it to WritePng, which hands the fields to libpng and
// gathers the written bytes through a callback into the returned vector. Samples must hold Height
// full rows, since the row pointers point straight into it. Optional chunks are written just when
// their field is filled.
struct TPngRecipe {
    int Width = 4, Height = 3;
    int Depth = 8;
    int ColorType = PNG_COLOR_TYPE_RGB;
    bool Interlaced = false;
    // Samples as stored, Width * channels per row, 16-bit samples big-endian; rows top first.
    std::vector<uint8_t> Samples;
    std::vector<png_color> Palette;
    std::vector<uint8_t> PaletteAlpha; // tRNS of a palette file
    std::optional<png_color_16> Background;
    std::optional<png_uint_32> Ppm; // pHYs, both axes
    int PhysUnit = PNG_RESOLUTION_METER;
};

// Gray and palette images both fall to the default of one; a palette sample is a single index.
inline int PngChannels(int colorType) {
    switch (colorType) {
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
    }
}

inline std::vector<uint8_t> WritePng(const TPngRecipe& r) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // An error in a libpng call below jumps back here, so the caller gets an empty vector instead
    // of half a file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t n) {
            auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            v->insert(v->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(r.Width), png_uint_32(r.Height), r.Depth, r.ColorType,
                 r.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!r.Palette.empty()) png_set_PLTE(png, info, r.Palette.data(), int(r.Palette.size()));
    if (!r.PaletteAlpha.empty()) png_set_tRNS(png, info, r.PaletteAlpha.data(), int(r.PaletteAlpha.size()), nullptr);
    if (r.Background) png_set_bKGD(png, info, &*r.Background);
    if (r.Ppm) png_set_pHYs(png, info, *r.Ppm, *r.Ppm, r.PhysUnit);
    png_write_info(png, info);
    // Rows are rounded up to whole bytes: 10 gray pixels of depth 1 need (10 + 7) / 8 = 2 bytes.
    const size_t rowBytes = (size_t(r.Width) * PngChannels(r.ColorType) * r.Depth + 7) / 8;
    std::vector<png_bytep> rows;
    for (int y = 0; y < r.Height; ++y) rows.push_back(const_cast<png_bytep>(r.Samples.data() + y * rowBytes));
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

} // namespace corvane::test
