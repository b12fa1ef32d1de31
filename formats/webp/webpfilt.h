// WebP images through libwebp (lossy, lossless, alpha, animation), opened on the first WebP file.
#pragma once

#include "image/ieformatdesc.h"

namespace corvane {

constexpr int iefWEBP = 15;

// RIFF....WEBP
bool WebPTryStream(const TIEContentProbe& probe);
void ReadWebPStream(const TIEReadCall& call);

extern const TIEFormatDescriptor kWebPFormat;

} // namespace corvane
