// A preview that keeps the transparency mask a load hands to it.
#pragma once

#include <memory>

#include "image/iebitmap.h"

namespace corvane::test {

class TMaskRecordingView : public TIEAttachedView {
public:
    TMaskRecordingView() : fRaster(IECreateHeapPlatformBitmap()) {}
    TIEPlatformBitmap* GetPlatformBitmap() override { return fRaster.get(); }
    bool HasAlphaChannel() const override { return static_cast<bool>(Mask); }
    void RemoveAlphaChannel() override { Mask.reset(); }
    void SetAlphaFromMask(const TIEMask& mask) override { Mask = std::make_unique<TIEMask>(mask); }
    int GetDpiX() const override { return 96; }
    int GetDpiY() const override { return 96; }
    void SetDpi(int, int) override {}
    TRGB GetBackground() const override { return TRGB{}; }
    void Update() override {}

    std::unique_ptr<TIEMask> Mask; // what the view shows as alpha

private:
    std::unique_ptr<TIEPlatformBitmap> fRaster;
};

} // namespace corvane::test
