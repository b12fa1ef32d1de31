// The formats that describe themselves in one descriptor each. The registry, the dispatch, the
// file-list masks and the row builder read them from here.
#pragma once

#include <span>

#include "image/ieformatdesc.h"

namespace corvane {

std::span<const TIEFormatDescriptor* const> IEFormatDescriptors();
// Null for a code no descriptor has.
const TIEFormatDescriptor* IEFormatDescriptorByType(int fileType);

} // namespace corvane
