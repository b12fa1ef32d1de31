/*
 * Sets two default LZW hooks by plain assignment; a repeated call stores the same values.
 */
#include "imageio/iecodecs.h"

#include "formats/gif/giflzw.h"
#include "formats/tiff/tiflzw.h"
#include "image/ioparams.h"

namespace corvane {

void IEInstallDefaultCodecs() {
    DefGIF_LZWDECOMPFUNC = GIFLZWDecompress;
    DefTIFF_LZWDECOMPFUNC = TIFFLZWDecompress;
}

} // namespace corvane
