// Runs a stream reader over bytes made in a test and keeps what it left: the record, the image,
// the mask, the abort and truncation flags and the progress calls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "image/ieutils.h"
#include "image/ioparams.h"
#include "platform/streams.h"

namespace corvane::test {

struct TReaderRun {
    TIOParamsVals Params;
    TIEBitmap Bitmap;
    std::unique_ptr<TIEMask> Mask;
    bool Aborted = false;
    bool Truncated = false;
    std::vector<int> Progress;

    TRGB Pixel(int x, int y) {
        if (Bitmap.GetPixelFormat() == ie1g) return Bitmap.GetPixels_ie1g(x, y) ? TRGB{255, 255, 255} : TRGB{};
        return Bitmap.GetPixels_ie24RGB(x, y);
    }
    // Every pixel, row by row.
    std::vector<TRGB> Pixels() {
        std::vector<TRGB> v;
        for (int y = 0; y < Bitmap.GetHeight(); ++y)
            for (int x = 0; x < Bitmap.GetWidth(); ++x) v.push_back(Pixel(x, y));
        return v;
    }
};

using TReaderCall = std::function<void(TStream&, TReaderRun&, TProgressRec&)>;

// Without progress events the reader may share the rows out among threads.
inline std::unique_ptr<TReaderRun> RunReader(const std::vector<uint8_t>& bytes, const TReaderCall& call,
                                             bool progressEvents = true) {
    auto run = std::make_unique<TReaderRun>();
    TMemoryStream stream(bytes.data(), int64_t(bytes.size()));
    TProgressRec progress;
    progress.AbortFlag = &run->Aborted;
    progress.Truncated = &run->Truncated;
    TReaderRun* r = run.get();
    if (progressEvents) progress.ProgressEvent = [r](void*, int per) { r->Progress.push_back(per); };
    call(stream, *run, progress);
    return run;
}

inline void AppendLE(std::vector<uint8_t>& v, uint64_t x, int bytes) {
    for (int i = 0; i < bytes; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

} // namespace corvane::test
