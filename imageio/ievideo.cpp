#include "imageio/ievideo.h"

namespace corvane {

// No video decoder yet: no file opens.
std::unique_ptr<TIEAVIFile> IEAVIOpenFile(const std::string&) { return nullptr; }

} // namespace corvane
