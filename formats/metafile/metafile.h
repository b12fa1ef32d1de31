// Windows metafiles (WMF, placeable and plain, and EMF) without a toolkit: the header and its
// sizes, the record walk, and the drawing state of a GDI device context (mapping, world
// transform, saved states, object table). Drawing goes to a TMetafilePainter in output pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/metafilepainter.h"

namespace corvane {

enum class TMetafileKind : uint8_t { mkNone, mkWMF, mkPlaceableWMF, mkEMF };

// The record functions a playback met, by family, for the corpus report.
struct TMetafileStats {
    int64_t Records = 0;
    int64_t Skipped = 0;        // unknown, not drawn, or with fields that do not fit the record
    bool Truncated = false;     // the walk ended early (bad size, past the end, record cap)
    std::vector<uint32_t> Seen; // record types met, sorted, unique
    std::vector<uint32_t> Unhandled;
};

class TMetafile {
public:
    // Takes the whole file. False when it is no metafile this class reads.
    bool Load(std::vector<uint8_t> bytes);
    TMetafileKind GetKind() const { return fKind; }
    // True when the bytes given to Load began as a metafile does, whether or not they loaded.
    bool HasSignature() const { return fHasSignature; }
    bool IsEnhanced() const { return fKind == TMetafileKind::mkEMF; }
    // The size a Windows metafile graphic reports, in pixels at the given resolution: an EMF's
    // frame (0.01 mm), a placeable WMF's box in its units per inch, a plain WMF's window extent
    // at 1440 units per inch (or, without one, the extent its records reach, in pixels).
    int GetWidth(int dpiX) const;
    int GetHeight(int dpiY) const;
    // Plays the records onto an output of width x height pixels: the picture fills it.
    // maxRecords bounds the walk.
    void Play(TMetafilePainter& painter, int width, int height, TMetafileStats* stats = nullptr,
              int64_t maxRecords = kDefaultMaxRecords) const;

    static constexpr int64_t kDefaultMaxRecords = int64_t(1) << 22;

private:
    std::vector<uint8_t> fBytes;
    TMetafileKind fKind = TMetafileKind::mkNone;
    size_t fRecordsStart = 0; // first record after the headers
    // The picture frame in hundredths of a millimetre (EMF, placeable WMF converted).
    double fFrameWidthHmm = 0, fFrameHeightHmm = 0;
    // WMF: the logical window the picture spans by default.
    double fWindowX = 0, fWindowY = 0, fWindowW = 0, fWindowH = 0;
    bool fPlainWithoutExtent = false;
    bool fHasSignature = false;
    // EMF: reference device pixels per millimetre and the frame in device pixels.
    double fDevPerMmX = 0, fDevPerMmY = 0;
    double fFrameDevX = 0, fFrameDevY = 0, fFrameDevW = 0, fFrameDevH = 0;
    uint32_t fHandles = 0;

    // A plain WMF without a placeable header: its first window, or the extent its records reach.
    void ScanPlainWmfWindow();
    friend class TMfPlayer;
};

// Largest bitmap (pixels) a metafile record may unpack; a fuzzing harness lowers it.
extern int64_t gMetafileMaxBitmapPixels;

// Draws the metafile at drawWidth x drawHeight onto the raster through the platform's rasterizer;
// without one the raster keeps its background.
void IERasterizeMetafile(const TMetafile& metafile, int drawWidth, int drawHeight, uint8_t* bgr, int rasterWidth,
                         int rasterHeight, int64_t stride);

} // namespace corvane
