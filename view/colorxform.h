// The preview's colour management: the picture as the file's colour profile says it looks, in
// the sRGB of the screen. Only what is shown is converted; the image keeps its decoded pixels.
#pragma once

#include <array>
#include <memory>
#include <string>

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
    bool Active() const { return fEnabled && (fTransform || fGrayTable); }
    // Converts an ARGB32 premultiplied image in place.
    void Apply(QImage& image) const;

private:
    void Reset();
    void FromRGBProfile(void* profile);

    void* fTransform = nullptr; // cmsHTRANSFORM
    std::unique_ptr<std::array<uint8_t, 256>> fGrayTable;
    bool fEnabled = true;
};

} // namespace corvane
