// JPEG XL images through libjxl, opened on the first JPEG XL file: bare code streams and the box
// container, animations (the first frame), 8 to 16 bits and float samples.
#pragma once

#include "image/ieformatdesc.h"

namespace corvane {

constexpr int iefJXL = 18;

// The code stream's FF 0A, or the container's signature box.
bool JXLTryStream(const TIEContentProbe& probe);
void ReadJXLStream(const TIEReadCall& call);

extern const TIEFormatDescriptor kJXLFormat;

} // namespace corvane
