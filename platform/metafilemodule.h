// The metafile painter over Qt lives in a module of its own (libcorvane_metafile_qt.so), opened
// when the first metafile is drawn: a program that draws none never maps Qt Gui, its fonts or X11.
// The module sees only the painter interface and the plain types of platform/metafilepainter.h; the
// record walk stays in the program and calls back into the module's painter.
#pragma once

#include <cstdint>
#include <string>

#include "platform/metafilepainter.h"

namespace corvane {

// The module's entry, found by this name: draws over the 24-bit rows (blue, green, red) at bgr,
// stride bytes apart, width x height pixels, already filled with the background.
using TMetafileModuleEntry = void (*)(int abiVersion, TMetafilePlayFn play, const void* context, uint8_t* bgr,
                                      int width, int height, int64_t stride);
inline constexpr const char* kMetafileModuleEntryName = "CorvaneMetafileModuleRasterize";
inline constexpr const char* kMetafileModuleFile = "libcorvane_metafile_qt.so";
// Changes whenever the painter interface or the types it passes change.
inline constexpr int kMetafileModuleAbi = 1;

// Makes gMetafileRasterizer the module's, opened at its first use. Until then nothing is loaded.
void IEInstallMetafileModuleRasterizer();

// Where the module was found, looking for it now if it was not yet; empty when it is nowhere.
std::string IEMetafileModulePath();

} // namespace corvane
