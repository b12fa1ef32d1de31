#include "view/colorxform.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string_view>

#include <QImage>
#include <lcms2.h>

#include "image/ieicc.h"
#include "image/ioparams.h"

namespace corvane {

namespace {

// The PNG default when cHRM is missing: the primaries and white point of sRGB.
constexpr cmsCIExyYTRIPLE kSRGBPrimaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
constexpr cmsCIExyY kD65 = {0.3127, 0.3290, 1.0};

void QuietLog(cmsContext, cmsUInt32Number, const char*) {}

// Each a few ten kilobytes: the profiles of a photo library's cameras and programs, and the gammas
// of a PNG test suite, all in.
constexpr size_t kCachedSources = 64;

struct TProfile {
    cmsHPROFILE H = nullptr;
    explicit TProfile(cmsHPROFILE h) : H(h) {}
    ~TProfile() {
        if (H) cmsCloseProfile(H);
    }
};

} // namespace

TDisplayColor::TDisplayColor() {
    // Broken profiles are common: they show uncorrected, not as messages on the terminal.
    cmsSetLogErrorHandler(QuietLog);
}

TDisplayColor::~TDisplayColor() = default;

TDisplayColor::TConversion TDisplayColor::FromRGBProfile(void* profile) {
    const TProfile srgb(cmsCreate_sRGBProfile());
    TConversion c;
    if (const cmsHTRANSFORM t = cmsCreateTransform(static_cast<cmsHPROFILE>(profile), TYPE_BGRA_8_PREMUL, srgb.H,
                                                   TYPE_BGRA_8_PREMUL, INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA))
        c.Transform = std::shared_ptr<void>(t, [](void* h) { cmsDeleteTransform(static_cast<cmsHTRANSFORM>(h)); });
    return c;
}

TDisplayColor::TConversion TDisplayColor::FromICC(const TIOParamsVals& params) {
    const TProfile in(
        cmsOpenProfileFromMem(params.ICC_Profile.data(), static_cast<cmsUInt32Number>(params.ICC_Profile.size())));
    if (!in.H || IEReadICCProfile(params.ICC_Profile).KnownSRGB) return {};
    if (cmsGetColorSpace(in.H) == cmsSigRgbData) return FromRGBProfile(in.H);
    if (cmsGetColorSpace(in.H) != cmsSigGrayData || params.SamplesPerPixel != 1) return {};
    // The reader gives gray as equal red, green and blue: one table serves all three.
    const TProfile srgb(cmsCreate_sRGBProfile());
    const cmsHTRANSFORM t = cmsCreateTransform(in.H, TYPE_GRAY_8, srgb.H, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    if (!t) return {};
    auto table = std::make_shared<std::array<uint8_t, 256>>();
    for (int v = 0; v < 256; ++v) {
        const uint8_t gray = static_cast<uint8_t>(v);
        uint8_t rgb[3];
        cmsDoTransform(t, &gray, rgb, 1);
        (*table)[size_t(v)] = rgb[1];
    }
    cmsDeleteTransform(t);
    TConversion c;
    c.GrayTable = std::move(table);
    return c;
}

TDisplayColor::TConversion TDisplayColor::FromPNGGamma(const TIOParamsVals& params) {
    const auto& c = params.PNG_Chromaticities;
    const bool chrm = c[0] > 0 && c[1] > 0;
    // What nearly every PNG writer puts in for sRGB (1/2.2 and sRGB's primaries) is taken as
    // sRGB, as browsers take it.
    const std::array<double, 8> srgb = {kD65.x,
                                        kD65.y,
                                        kSRGBPrimaries.Red.x,
                                        kSRGBPrimaries.Red.y,
                                        kSRGBPrimaries.Green.x,
                                        kSRGBPrimaries.Green.y,
                                        kSRGBPrimaries.Blue.x,
                                        kSRGBPrimaries.Blue.y};
    bool srgbPrimaries = true;
    for (size_t i = 0; chrm && i < c.size(); ++i) srgbPrimaries = srgbPrimaries && std::fabs(c[i] - srgb[i]) < 0.01;
    if (std::fabs(params.PNG_Gamma - 1.0 / 2.2) < 0.005 && srgbPrimaries) return {};
    const cmsCIExyY white = chrm ? cmsCIExyY{c[0], c[1], 1.0} : kD65;
    const cmsCIExyYTRIPLE primaries =
        chrm ? cmsCIExyYTRIPLE{{c[2], c[3], 1.0}, {c[4], c[5], 1.0}, {c[6], c[7], 1.0}} : kSRGBPrimaries;
    // gAMA is the encoding exponent: the samples are decoded with its inverse.
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.0 / params.PNG_Gamma);
    if (!curve) return {};
    cmsToneCurve* curves[3] = {curve, curve, curve};
    const TProfile in(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(curve);
    return in.H ? FromRGBProfile(in.H) : TConversion{};
}

void TDisplayColor::SetSource(const TIOParamsVals& params) {
    fShown = {};
    const bool icc = !params.ICC_Profile.empty();
    if (!icc && !(params.PNG_Gamma > 0)) return;
    // A gray profile's table depends on the samples being gray, so that is part of the key. A
    // profile goes in by its length and a 64-bit hash of its bytes (some are hundreds of kilobytes).
    std::string key(1, icc ? (params.SamplesPerPixel == 1 ? 'g' : 'p') : 'a');
    if (icc) {
        const uint64_t size = params.ICC_Profile.size();
        const uint64_t hash = std::hash<std::string_view>{}(
            std::string_view(reinterpret_cast<const char*>(params.ICC_Profile.data()), params.ICC_Profile.size()));
        key.append(reinterpret_cast<const char*>(&size), sizeof size);
        key.append(reinterpret_cast<const char*>(&hash), sizeof hash);
    } else {
        key.append(reinterpret_cast<const char*>(&params.PNG_Gamma), sizeof params.PNG_Gamma);
        key.append(reinterpret_cast<const char*>(params.PNG_Chromaticities.data()), sizeof params.PNG_Chromaticities);
    }
    const auto hit = std::find_if(fCache.begin(), fCache.end(), [&](const TCached& e) { return e.Key == key; });
    if (hit != fCache.end()) {
        std::rotate(fCache.begin(), hit, hit + 1);
    } else {
        if (fCache.size() >= kCachedSources) fCache.pop_back();
        fCache.insert(fCache.begin(), {std::move(key), icc ? FromICC(params) : FromPNGGamma(params)});
    }
    fShown = fCache.front().Conversion;
}

void TDisplayColor::Apply(QImage& image) const {
    if (!Active() || image.format() != QImage::Format_ARGB32_Premultiplied) return;
    for (int y = 0; y < image.height(); ++y) {
        uint8_t* row = image.scanLine(y);
        if (fShown.Transform) {
            cmsDoTransform(static_cast<cmsHTRANSFORM>(fShown.Transform.get()), row, row,
                           static_cast<cmsUInt32Number>(image.width()));
            continue;
        }
        const auto& table = *fShown.GrayTable;
        auto* px = reinterpret_cast<uint32_t*>(row);
        for (int x = 0; x < image.width(); ++x) {
            const uint32_t p = px[x];
            const uint32_t a = p >> 24;
            if (a == 0) continue;
            // Premultiplied: the table is for the colour, so it goes through the unpremultiplied value.
            const uint32_t g = std::min<uint32_t>(255, ((p >> 8) & 0xFF) * 255 / a);
            const uint32_t v = table[g] * a / 255;
            px[x] = (a << 24) | (v << 16) | (v << 8) | v;
        }
    }
}

} // namespace corvane
