#include "formats/tiff/ieexif.h"

namespace corvane {

// No EXIF parser yet: nothing is read.
bool LoadEXIFFromStandardBuffer(const void*, int, TIOParamsVals&) { return false; }

} // namespace corvane
