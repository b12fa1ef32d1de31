// Embedded ICC colour profiles: what a profile says of itself, read with Little CMS, and the
// joining of a JPEG's APP2 chunks into one profile.
#pragma once

#include <cstdint>
#include <string>

namespace corvane {

class TIEMarkerList;

// No embedded profile is larger than this; a PNG's is inflated no further.
constexpr int64_t kIEMaxICCProfileBytes = int64_t(16) << 20;

struct TIEICCInfo {
    bool Valid = false;          // Little CMS took the profile
    std::string Description;     // UTF-8
    std::string DeviceClass;     // "Display Device Profile", ...
    std::string ColorSpace;      // the data colour space: "RGB", "GRAY", "CMYK", ...
    std::string ConnectionSpace; // "XYZ" or "Lab"
    std::string Version;         // "4.3.0"
    std::string RenderingIntent; // "Perceptual", ...
    std::string Creator;         // the header's four-character signature
    int64_t Size = 0;            // bytes as embedded
    bool KnownSRGB = false;      // RGB with the sRGB primaries, white point and curve
    std::string Missing;         // why the profile was not read at all: the library is missing
};

TIEICCInfo IEReadICCProfile(const std::string& profile);

// Joins the APP2 "ICC_PROFILE" chunks of a marker list in their sequence order. A profile whose
// chunks disagree on their count, repeat or miss one, or are more than a profile can have is
// refused: profile is left empty and note says why. No chunk at all leaves both empty.
void IEJoinJpegICCChunks(const TIEMarkerList& markers, std::string& profile, std::string& note);

} // namespace corvane
