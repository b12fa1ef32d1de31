// The codecs the library brings along.
#pragma once

namespace corvane {

// Installs the GIF and TIFF LZW decoders into the record's default hooks (DefGIF_LZWDECOMPFUNC,
// DefTIFF_LZWDECOMPFUNC); the compression hooks stay empty, as nothing here writes. Every program
// that reads images calls it once at start, before it makes its I/O components: a record takes
// the hooks when it is made.
void IEInstallDefaultCodecs();

} // namespace corvane
