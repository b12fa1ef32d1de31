// libpng, opened on the first PNG (or PNG inside an icon) rather than linked: a start that reads
// no PNG maps and relocates none of it.
#pragma once

#include <png.h>

#include <csetjmp>

#include "platform/dynlib.h"

namespace corvane {

// The soname of libpng 1.6, whose ABI the headers describe.
constexpr const char* kIELibPngName = "libpng16.so.16";

#define CORVANE_LIBPNG_FUNCTIONS(X) \
    X(png_create_info_struct)       \
    X(png_create_read_struct)       \
    X(png_destroy_read_struct)      \
    X(png_error)                    \
    X(png_get_IHDR)                 \
    X(png_get_PLTE)                 \
    X(png_get_bKGD)                 \
    X(png_get_cHRM)                 \
    X(png_get_channels)             \
    X(png_get_error_ptr)            \
    X(png_get_gAMA)                 \
    X(png_get_io_ptr)               \
    X(png_get_rowbytes)             \
    X(png_get_user_chunk_ptr)       \
    X(png_get_x_pixels_per_meter)   \
    X(png_get_y_pixels_per_meter)   \
    X(png_longjmp)                  \
    X(png_read_end)                 \
    X(png_read_info)                \
    X(png_read_row)                 \
    X(png_read_update_info)         \
    X(png_set_background)           \
    X(png_set_bgr)                  \
    X(png_set_chunk_cache_max)      \
    X(png_set_chunk_malloc_max)     \
    X(png_set_expand)               \
    X(png_set_gray_to_rgb)          \
    X(png_set_interlace_handling)   \
    X(png_set_keep_unknown_chunks)  \
    X(png_set_longjmp_fn)           \
    X(png_set_packing)              \
    X(png_set_read_fn)              \
    X(png_set_read_user_chunk_fn)   \
    X(png_set_strip_16)

struct TLibPng {
    CORVANE_LIBPNG_FUNCTIONS(CORVANE_DYNLIB_POINTER)
};

// The library's functions, or nullptr when it cannot be opened (or lacks one of them).
const TLibPng* IELibPng();

// Called only once IELibPng() has opened the library.
inline const TLibPng& LibPng() { return *IELibPng(); }

// png_jmpbuf() of the headers, through the opened library.
#define CORVANE_PNG_JMPBUF(png) (*::corvane::LibPng().png_set_longjmp_fn((png), longjmp, sizeof(jmp_buf)))

} // namespace corvane
