// The preview's colour management: the picture as the file's colour profile says it looks, in
// the sRGB of the screen. Only what is shown is converted; the image keeps its decoded pixels.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

class QImage;

namespace corvane {

class TIOParamsVals;

class TDisplayColor {
public:
    TDisplayColor();
    ~TDisplayColor();
    TDisplayColor(const TDisplayColor&) = delete;
    TDisplayColor& operator=(const TDisplayColor&) = delete;

    // The file's embedded RGB or gray profile; without one, a PNG's gAMA (and cHRM) as web
    // browsers take them. Anything else (no colour information, a CMYK or Lab profile the reader
    // has already turned into RGB, an sRGB profile) leaves the picture as it is.
    void SetSource(const TIOParamsVals& params);
    void SetEnabled(bool enabled) { fEnabled = enabled; }
    bool Enabled() const { return fEnabled; }
    // True when Apply changes pixels.
    bool Active() const { return fEnabled && (fShown.Transform || fShown.GrayTable); }
    // Converts an ARGB32 premultiplied image in place.
    void Apply(QImage& image) const;

private:
    // A source's conversion to sRGB; neither part set: the picture is shown as it is.
    struct TConversion {
        std::shared_ptr<void> Transform; // cmsHTRANSFORM
        std::shared_ptr<const std::array<uint8_t, 256>> GrayTable;
    };
    static TConversion FromICC(const TIOParamsVals& params);
    static TConversion FromPNGGamma(const TIOParamsVals& params);
    static TConversion FromRGBProfile(void* profile);

    TConversion fShown;
    // The last sources' conversions, the newest first: the files of one folder mostly share one
    // camera's or one program's profile, and making a transform costs more than reading a small
    // file. Keyed by the profile's bytes (their hash) or the gamma and primaries.
    struct TCached {
        std::string Key;
        TConversion Conversion;
    };
    std::vector<TCached> fCache;
    bool fEnabled = true;
};

} // namespace corvane
