// OpenJPEG, opened on the first JPEG 2000 file rather than linked: only that format needs it, and
// every start of a program that reads none would pay for mapping and relocating it.
#pragma once

#include <openjpeg.h>

namespace corvane {

#define CORVANE_OPENJPEG_FUNCTIONS(X)     \
    X(opj_codec_set_threads)              \
    X(opj_create_decompress)              \
    X(opj_decode)                         \
    X(opj_destroy_codec)                  \
    X(opj_end_decompress)                 \
    X(opj_has_thread_support)             \
    X(opj_image_destroy)                  \
    X(opj_read_header)                    \
    X(opj_set_default_decoder_parameters) \
    X(opj_set_error_handler)              \
    X(opj_set_info_handler)               \
    X(opj_set_warning_handler)            \
    X(opj_setup_decoder)                  \
    X(opj_stream_create)                  \
    X(opj_stream_destroy)                 \
    X(opj_stream_set_read_function)       \
    X(opj_stream_set_seek_function)       \
    X(opj_stream_set_skip_function)       \
    X(opj_stream_set_user_data)           \
    X(opj_stream_set_user_data_length)

struct TOpenJpeg {
#define CORVANE_OPENJPEG_POINTER(name) decltype(&::name) name = nullptr;
    CORVANE_OPENJPEG_FUNCTIONS(CORVANE_OPENJPEG_POINTER)
#undef CORVANE_OPENJPEG_POINTER
};

// The library's functions, or nullptr when it cannot be opened (or lacks one of them).
const TOpenJpeg* IEOpenJpeg();

} // namespace corvane
