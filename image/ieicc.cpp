/*
 * Turns an embedded ICC profile into readable facts through Little CMS, and rebuilds such a
 * profile from the APP2 segments of a JPEG. The two jobs share no state: the joining works on the
 * marker list alone, and its result is a plain byte string of the kind the reading takes. Reading
 * first makes sure the library is open, because the helpers and the closers reach it through
 * Lcms(), which dereferences the pointer unchecked. Problems come back as fields or a note, not as
 * exceptions of this code's own.
 */
#include "image/ieicc.h"

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "image/ielists.h"
#include "platform/liblcms2.h"

namespace corvane {

namespace {

// Called only once IELcms2() has opened the library.
const TLcms2& Lcms() { return *IELcms2(); }

constexpr uint8_t kJpegMarkerAPP2 = 0xE2;
// "ICC_PROFILE", its zero, then the chunk's sequence number (from 1) and the chunk count.
constexpr char kIccChunkId[] = "ICC_PROFILE";
// sizeof counts the terminating zero, so this is 12 bytes of identifier plus 2 of numbering: the
// profile bytes start at offset 14.
constexpr size_t kIccChunkHeader = sizeof kIccChunkId + 2;
// Sequence number and count are one byte each and numbering starts at 1, which leaves 255 usable
// numbers.
constexpr int kMaxIccChunks = 255;

// Lets a unique_ptr<void> own a profile handle, so that an early return still closes it.
struct TProfileCloser {
    void operator()(void* p) const { Lcms().cmsCloseProfile(p); }
};
struct TContextCloser {
    void operator()(cmsContext c) const { Lcms().cmsDeleteContext(c); }
};
using TContext = std::unique_ptr<std::remove_pointer_t<cmsContext>, TContextCloser>;

// Little CMS reports a broken profile to its log; the caller sees the failed open instead.
void QuietLog(cmsContext, cmsUInt32Number, const char*) {}

std::string Signature(uint32_t sig) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((sig >> shift) & 0xFF);
        s += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string DeviceClassName(cmsProfileClassSignature c) {
    switch (c) {
    case cmsSigInputClass: return "Input Device Profile";
    case cmsSigDisplayClass: return "Display Device Profile";
    case cmsSigOutputClass: return "Output Device Profile";
    case cmsSigLinkClass: return "DeviceLink Profile";
    case cmsSigAbstractClass: return "Abstract Profile";
    case cmsSigColorSpaceClass: return "ColorSpace Conversion Profile";
    case cmsSigNamedColorClass: return "Named Color Profile";
    // A class outside the list is still shown, by its raw four characters.
    default: return Signature(c);
    }
}

std::string IntentName(uint32_t intent) {
    switch (intent) {
    case INTENT_PERCEPTUAL: return "Perceptual";
    case INTENT_RELATIVE_COLORIMETRIC: return "Media-Relative Colorimetric";
    case INTENT_SATURATION: return "Saturation";
    case INTENT_ABSOLUTE_COLORIMETRIC: return "ICC-Absolute Colorimetric";
    // An intent outside the four standard ones is shown as its number.
    default: return std::to_string(intent);
    }
}

// Encodes one code point as one to four bytes, for example U+00E9 as C3 A9. Surrogate codes and
// values from 0x110000 up have no UTF-8 form; both end as U+FFFD, the bytes EF BF BD.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
    if (cp < 0x80)
        out += static_cast<char>(cp);
    else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x110000) {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else
        out += "\xEF\xBF\xBD";
}

// Asks Little CMS twice: with a null buffer it returns the size needed in bytes, then the second
// call fills a buffer of that size. A size below one wide character means there is no description,
// and the result is empty.
std::string Description(cmsHPROFILE h) {
    const cmsUInt32Number bytes = Lcms().cmsGetProfileInfo(h, cmsInfoDescription, "en", "US", nullptr, 0);
    if (bytes < sizeof(wchar_t)) return std::string();
    // The size is in bytes, the vector counts wide characters. The extra zeroed element guarantees
    // a terminator for the loop below.
    std::vector<wchar_t> text(bytes / sizeof(wchar_t) + 1, L'\0');
    Lcms().cmsGetProfileInfo(h, cmsInfoDescription, "en", "US", text.data(), bytes);
    std::string out;
    for (wchar_t c : text) {
        if (c == L'\0') break;
        AppendUtf8(out, static_cast<uint32_t>(c));
    }
    return out;
}

bool Near(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

// Compared by what the profile does, not by its name: the primaries and white point as the
// colorant tags give them after adaptation to D50, and the tone curves at a few points.
bool IsSRGB(cmsHPROFILE h, cmsContext context) {
    // Only an RGB profile built from a matrix and tone curves has the tags compared below; one
    // built on lookup tables alone is answered false here.
    if (Lcms().cmsGetColorSpace(h) != cmsSigRgbData || !Lcms().cmsIsMatrixShaper(h)) return false;
    const std::unique_ptr<void, TProfileCloser> reference(Lcms().cmsCreate_sRGBProfileTHR(context));
    if (!reference) return false;
    constexpr std::array<cmsTagSignature, 3> kColorants = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                                           cmsSigBlueColorantTag};
    constexpr std::array<cmsTagSignature, 3> kCurves = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (size_t i = 0; i < 3; ++i) {
        // Little CMS keeps ownership of what cmsReadTag returns, so these pointers are not freed
        // and must not be used once their profile is closed.
        const auto* ours = static_cast<const cmsCIEXYZ*>(Lcms().cmsReadTag(h, kColorants[i]));
        const auto* want = static_cast<const cmsCIEXYZ*>(Lcms().cmsReadTag(reference.get(), kColorants[i]));
        if (!ours || !want) return false;
        // The tolerance is absolute for each XYZ component and absorbs rounding: where 0.436 is
        // wanted, 0.438 passes and 0.440 does not.
        if (!Near(ours->X, want->X, 0.003) || !Near(ours->Y, want->Y, 0.003) || !Near(ours->Z, want->Z, 0.003))
            return false;
        const auto* curve = static_cast<const cmsToneCurve*>(Lcms().cmsReadTag(h, kCurves[i]));
        const auto* wantCurve = static_cast<const cmsToneCurve*>(Lcms().cmsReadTag(reference.get(), kCurves[i]));
        if (!curve || !wantCurve) return false;
        // Sampling the curves instead of comparing their parameters lets a table and a formula of
        // the same shape match. The point 0.02 lies in the straight part of the sRGB curve near
        // black, the others on its power part.
        for (float x : {0.02f, 0.1f, 0.25f, 0.5f, 0.75f, 0.9f}) {
            // At 0.5 sRGB gives about 0.214; a plain gamma of 1.8 gives about 0.287 and is told
            // apart here.
            if (!Near(Lcms().cmsEvalToneCurveFloat(curve, x), Lcms().cmsEvalToneCurveFloat(wantCurve, x), 0.01))
                return false;
        }
    }
    return true;
}

} // namespace

// Fills the record step by step, so an early return leaves Valid false and the text fields empty.
// Size is set in every case. Missing is set only when the library cannot be had, and the size test
// comes first, so an empty or oversized profile does not report a missing library.
TIEICCInfo IEReadICCProfile(const std::string& profile) {
    TIEICCInfo info;
    info.Size = static_cast<int64_t>(profile.size());
    if (profile.empty() || info.Size > kIEMaxICCProfileBytes) return info;
    if (!IELcms2()) {
        info.Missing = std::string("Little CMS (") + kIELcms2Name + ") is not installed";
        return info;
    }
    // A context of its own keeps the quiet log handler local to this read. It is declared before
    // the profile handle because destruction runs in reverse: the profile has to be closed before
    // its context is deleted.
    const TContext context(Lcms().cmsCreateContext(nullptr, nullptr));
    if (!context) return info;
    Lcms().cmsSetLogErrorHandlerTHR(context.get(), QuietLog);
    // The cast cannot cut the size, which was held to kIEMaxICCProfileBytes above.
    const std::unique_ptr<void, TProfileCloser> h(
        Lcms().cmsOpenProfileFromMemTHR(context.get(), profile.data(), static_cast<cmsUInt32Number>(profile.size())));
    if (!h) return info;
    info.Valid = true;
    info.Description = Description(h.get());
    info.DeviceClass = DeviceClassName(Lcms().cmsGetDeviceClass(h.get()));
    info.ColorSpace = Signature(Lcms().cmsGetColorSpace(h.get()));
    info.ConnectionSpace = Signature(Lcms().cmsGetPCS(h.get()));
    const uint32_t v = Lcms().cmsGetEncodedICCversion(h.get());
    // The major version is the top byte, the minor and the bug-fix numbers are the next two
    // half-bytes: 0x04300000 reads as "4.3.0".
    info.Version =
        std::to_string(v >> 24) + "." + std::to_string((v >> 20) & 0xF) + "." + std::to_string((v >> 16) & 0xF);
    info.RenderingIntent = IntentName(Lcms().cmsGetHeaderRenderingIntent(h.get()));
    info.Creator = Signature(Lcms().cmsGetHeaderCreator(h.get()));
    info.KnownSRGB = IsSRGB(h.get(), context.get());
    return info;
}

// Works in passes: the first checks the chunks and records where each sequence number lies, the
// second looks for gaps, the third appends. Nothing goes into profile until the whole set has been
// accepted, so a refusal leaves it empty.
void IEJoinJpegICCChunks(const TIEMarkerList& markers, std::string& profile, std::string& note) {
    profile.clear();
    note.clear();
    // Indexed directly by sequence number, with slot 0 unused. The added 1 keeps zero free to mean
    // "not seen yet".
    std::array<int, kMaxIccChunks + 1> chunkAt{}; // marker index + 1 of each sequence number
    // declared is 0 until the first chunk gives its count, then that count, and -1 once the
    // profile has been refused.
    int chunks = 0, declared = 0;
    for (int i = 0; i < markers.GetCount(); ++i) {
        if (markers.GetMarkerType(i) != kJpegMarkerAPP2) continue;
        const uint8_t* data = markers.GetMarkerData(i);
        const size_t length = markers.GetMarkerLength(i);
        // The length is tested first so that the identifier and the two numbering bytes can be
        // read. The comparison includes the identifier's zero; an APP2 segment of another kind is
        // passed over without being counted.
        if (!data || length < kIccChunkHeader || std::memcmp(data, kIccChunkId, sizeof kIccChunkId) != 0) continue;
        ++chunks;
        const int seq = data[sizeof kIccChunkId], count = data[sizeof kIccChunkId + 1];
        // Past the most a profile can have, or once refused, the chunks are only counted.
        if (chunks > kMaxIccChunks || declared < 0) continue;
        if (count == 0 || (declared != 0 && count != declared)) {
            note = "The colour profile was refused: its APP2 chunks disagree on their count.";
            declared = -1;
            continue;
        }
        declared = count;
        if (seq == 0 || seq > count) {
            note = "The colour profile was refused: an APP2 chunk is numbered " + std::to_string(seq) + " of " +
                std::to_string(count) + ".";
            declared = -1;
        } else if (chunkAt[size_t(seq)] != 0) {
            note = "The colour profile was refused: APP2 chunk " + std::to_string(seq) + " appears twice.";
            declared = -1;
        } else {
            chunkAt[size_t(seq)] = i + 1;
        }
    }
    // Tested after the loop, so this note replaces one set by an earlier bad chunk.
    if (chunks > kMaxIccChunks) {
        note = "The colour profile was refused: more than 255 APP2 chunks, the most a profile can have.";
        return;
    }
    if (chunks == 0 || !note.empty()) return;
    // With 3 declared and only chunks 1 and 3 found, the search stops at 2 and names it.
    for (int seq = 1; seq <= declared; ++seq) {
        if (chunkAt[size_t(seq)] == 0) {
            note = "The colour profile was refused: APP2 chunk " + std::to_string(seq) + " of " +
                std::to_string(declared) + " is missing.";
            return;
        }
    }
    // Follows the sequence numbers, not the file order: chunks stored as 2, 1 are joined as 1, 2.
    // The subtraction cannot go below zero, since shorter segments were skipped in the first pass.
    for (int seq = 1; seq <= declared; ++seq) {
        const int i = chunkAt[size_t(seq)] - 1;
        profile.append(reinterpret_cast<const char*>(markers.GetMarkerData(i)) + kIccChunkHeader,
                       markers.GetMarkerLength(i) - kIccChunkHeader);
    }
}

} // namespace corvane
