// The processing component attached to the preview; the window uses it to empty the view.
#pragma once

#include "image/ietypes.h"

namespace corvane {

class TImageView;

class TImageProc {
public:
    explicit TImageProc(TImageView* view = nullptr) : fView(view) {}
    TImageView* GetAttachedView() const { return fView; }
    void SetAttachedView(TImageView* view) { fView = view; }
    TRGB Background{};

    // Empties the attached view.
    void Clear();

private:
    TImageView* fView;
};

} // namespace corvane
