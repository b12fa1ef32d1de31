// In-process decode times of one file, for the results table: our decoder through TImageIO, and
// the format's own library where the bench links it (libtiff: every strip or tile decoded into a
// reused buffer; giflib: DGifSlurp of all frames). Prints the median milliseconds of repeated
// decodes (at least 3, until a second has passed or 15 were made); exit status 1 when the file
// could not be decoded.
// Usage: peer_decode ours|libtiff|giflib FILE
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imageio/iecodecs.h"
#include "imageio/imageio.h"

#ifdef CORVANE_PEER_TIFF
#include <tiffio.h>
#endif
#ifdef CORVANE_PEER_GIF
#include <gif_lib.h>
#endif

namespace {

bool DecodeOurs(const char* path) {
    static corvane::TImageIO io;
    io.LoadFromFile(path);
    return !io.GetAborting() && io.GetIEBitmap()->GetWidth() > 0;
}

#ifdef CORVANE_PEER_TIFF
bool DecodeTiff(const char* path) {
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    TIFF* t = TIFFOpen(path, "r");
    if (!t) return false;
    static std::vector<unsigned char> buffer;
    bool ok = true;
    if (TIFFIsTiled(t)) {
        buffer.resize(size_t(TIFFTileSize(t)));
        for (uint32_t i = 0, n = TIFFNumberOfTiles(t); i < n && ok; ++i)
            ok = TIFFReadEncodedTile(t, i, buffer.data(), tmsize_t(buffer.size())) >= 0;
    } else {
        buffer.resize(size_t(TIFFStripSize(t)));
        for (uint32_t i = 0, n = TIFFNumberOfStrips(t); i < n && ok; ++i)
            ok = TIFFReadEncodedStrip(t, i, buffer.data(), tmsize_t(buffer.size())) >= 0;
    }
    TIFFClose(t);
    return ok;
}
#endif

#ifdef CORVANE_PEER_GIF
bool DecodeGif(const char* path) {
    int error = 0;
    GifFileType* g = DGifOpenFileName(path, &error);
    if (!g) return false;
    const bool ok = DGifSlurp(g) == GIF_OK && g->ImageCount > 0;
    DGifCloseFile(g, &error);
    return ok;
}
#endif

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ours|libtiff|giflib FILE\n", argv[0]);
        return 2;
    }
    std::function<bool(const char*)> decode;
    if (std::strcmp(argv[1], "ours") == 0) {
        corvane::IEInstallDefaultCodecs();
        decode = DecodeOurs;
    }
#ifdef CORVANE_PEER_TIFF
    if (std::strcmp(argv[1], "libtiff") == 0) decode = DecodeTiff;
#endif
#ifdef CORVANE_PEER_GIF
    if (std::strcmp(argv[1], "giflib") == 0) decode = DecodeGif;
#endif
    if (!decode) return 2;
    if (!decode(argv[2])) return 1; // also the warm-up: the file is in the page cache after it
    std::vector<double> ms;
    const auto start = std::chrono::steady_clock::now();
    while (ms.size() < 3 || (ms.size() < 15 && std::chrono::steady_clock::now() - start < std::chrono::seconds(1))) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!decode(argv[2])) return 1;
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%.2f\n", ms[ms.size() / 2]);
    return 0;
}
