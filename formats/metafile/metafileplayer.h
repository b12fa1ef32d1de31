// Playback of metafile records: the device-context state GDI keeps while it plays them (the
// mapping from logical units to the output, the world transform, the selected objects, saved
// states) and the figures every record family turns into. WMF and EMF records are decoded in
// metafilewmf.cpp and metafileemf.cpp on top of this.
#pragma once

#include <functional>
#include <queue>
#include <string>
#include <vector>

#include "formats/metafile/metafile.h"
#include "platform/iebytes.h"

namespace corvane {

// GDI constants the records use.
enum : int {
    kMmText = 1,
    kMmLoMetric = 2,
    kMmHiMetric = 3,
    kMmLoEnglish = 4,
    kMmHiEnglish = 5,
    kMmTwips = 6,
    kMmIsotropic = 7,
    kMmAnisotropic = 8
};
enum : uint32_t { kEtoOpaque = 0x2, kEtoClipped = 0x4, kEtoGlyphIndex = 0x10, kEtoPdy = 0x2000 };
enum : uint32_t { kTaUpdateCp = 1 };
// LOGFONT fields are held to what they can mean: the escapement within one turn (tenths of a
// degree), the weight within GDI's 0 to 1000.
enum : int { kFullTurnTenths = 3600, kMaxFontWeight = 1000 };

class TMfPlayer {
public:
    TMfPlayer(const TMetafile& metafile, TMetafilePainter& painter, int width, int height, TMetafileStats* stats,
              int64_t maxRecords);
    void Run();

    // A logical pen: its width stays in logical units until a figure is drawn.
    struct TLogPen {
        int Style = kPsSolid;
        double Width = 0; // 0: one pixel wide whatever the mapping
        uint32_t Color = 0;
        std::vector<double> Dashes;
        std::shared_ptr<const TMfBrush> Brush;
    };
    struct TRect {
        double L = 0, T = 0, R = 0, B = 0;
    };
    // count points of a record from at on: two 16-bit (POINTS) or two 32-bit (POINTL) coordinates.
    struct TPointRun {
        TIEByteView Bytes;
        size_t At = 0;
        size_t Count = 0;
        bool Wide = false;
        TMfPoint operator[](size_t i) const {
            return Wide ? TMfPoint{double(Bytes.S32(At + 8 * i)), double(Bytes.S32(At + 8 * i + 4))}
                        : TMfPoint{double(Bytes.S16(At + 4 * i)), double(Bytes.S16(At + 4 * i + 2))};
        }
        TPointRun Part(size_t first, size_t n) const { return {Bytes, At + first * (Wide ? 8 : 4), n, Wide}; }
    };
    // The point counts of a poly-polygon: 16-bit (WMF) or 32-bit (EMF) values from at on.
    struct TCountRun {
        TIEByteView Bytes;
        size_t At = 0;
        size_t Count = 0;
        bool Wide = false;
        uint64_t operator[](size_t i) const { return Wide ? Bytes.U32(At + 4 * i) : Bytes.U16(At + 2 * i); }
    };
    struct TObject {
        enum TKind : uint8_t { okNone, okPen, okBrush, okFont, okPalette, okRegion, okOther };
        TKind Kind = okNone;
        TLogPen Pen;
        TMfBrush Brush;
        TMfFont Font;
        std::vector<TRect> Region;
    };

private:
    struct TDC {
        int MapMode = kMmText;
        TMfPoint WinOrg{0, 0}, WinExt{1, 1}, VpOrg{0, 0}, VpExt{1, 1};
        TMfMatrix World;
        TLogPen Pen;
        TMfBrush Brush;
        TMfFont Font;
        bool Winding = false;
        bool BkOpaque = true;
        uint32_t BkColor = 0xFFFFFF;
        uint32_t TextColor = 0;
        int Rop2 = 13;
        uint32_t TextAlign = 0;
        TMfPoint Cur{0, 0};
        bool ClockwiseArcs = false;
    };

    // ---- the two record families: a table from record type to the function that plays it
    void PlayWmf();
    void PlayEmf();
    bool WmfRecord(uint16_t function, const TIEByteView& r);
    bool EmfRecord(uint32_t type, const TIEByteView& r);

    // WMF records, by family (metafilewmf.cpp); false: passed over.
    bool WmfState(uint16_t function, const TIEByteView& r);
    bool WmfWindow(uint16_t function, const TIEByteView& r);
    bool WmfPoly(uint16_t function, const TIEByteView& r);
    bool WmfShape(uint16_t function, const TIEByteView& r);
    bool WmfClip(uint16_t function, const TIEByteView& r);
    bool WmfObject(uint16_t function, const TIEByteView& r);
    bool WmfCreateFont(uint16_t function, const TIEByteView& r);
    bool WmfDibPatternBrush(uint16_t function, const TIEByteView& r);
    bool WmfPatternBrush(uint16_t function, const TIEByteView& r);
    bool WmfFillRegion(uint16_t function, const TIEByteView& r);
    bool WmfTextOut(uint16_t function, const TIEByteView& r);
    bool WmfExtTextOut(uint16_t function, const TIEByteView& r);
    bool WmfPatBlt(uint16_t function, const TIEByteView& r);
    bool WmfBlt(uint16_t function, const TIEByteView& r);
    bool WmfStretchDib(uint16_t function, const TIEByteView& r);
    bool WmfSetDibToDev(uint16_t function, const TIEByteView& r);
    void WmfCreate(TObject object);
    void WmfDelete(size_t slot);
    void WmfText(const TIEByteView& r, size_t at, int count, double x, double y, uint32_t options, bool hasRect,
                 TRect rect, size_t dxAt);

    // EMF records, by family (metafileemf.cpp); false: passed over.
    bool EmfNoDrawing(uint32_t type, const TIEByteView& r);
    bool EmfMapping(uint32_t type, const TIEByteView& r);
    bool EmfTransform(uint32_t type, const TIEByteView& r);
    bool EmfState(uint32_t type, const TIEByteView& r);
    bool EmfObject(uint32_t type, const TIEByteView& r);
    bool EmfExtCreatePen(uint32_t type, const TIEByteView& r);
    bool EmfCreatePatternBrush(uint32_t type, const TIEByteView& r);
    bool EmfCreateFont(uint32_t type, const TIEByteView& r);
    bool EmfShape(uint32_t type, const TIEByteView& r);
    bool EmfPoly(uint32_t type, const TIEByteView& r);
    bool EmfPathRecord(uint32_t type, const TIEByteView& r);
    bool EmfClip(uint32_t type, const TIEByteView& r);
    bool EmfFillRgn(uint32_t type, const TIEByteView& r);
    bool EmfFrameRgn(uint32_t type, const TIEByteView& r);
    bool EmfInvertRgn(uint32_t type, const TIEByteView& r);
    bool EmfGradientFill(uint32_t type, const TIEByteView& r);
    bool EmfText(uint32_t type, const TIEByteView& r);
    bool EmfSmallText(uint32_t type, const TIEByteView& r);
    bool EmfDibBits(uint32_t type, const TIEByteView& r);
    bool EmfBlt(uint32_t type, const TIEByteView& r);
    void EmfPolyPoly(bool polygons, bool small, const TIEByteView& r);
    void GradientTriangle(const TIEByteView& r, size_t at, uint64_t vertices);
    void GradientRect(const TIEByteView& r, size_t at, uint64_t vertices, bool vertical);
    void EmfPlaceObject(uint32_t index, TObject object);
    void EmfSelect(uint32_t index);

    // ---- state
    const TMfMatrix& Output();
    const TMfMatrix& DeviceToOutput() const { return fPlayback; }
    void Changed() { fOutputValid = false; }
    TMfPoint Map(double x, double y) { return Clamp(Output().Map({x, y})); }
    static TMfPoint Clamp(TMfPoint p);
    TMfStyle Style();
    double OutputScale();
    void SaveDC();
    void RestoreDC(int relative);
    void SelectStock(uint32_t index);
    void Select(const TObject& object);
    void SetMapMode(int mode);
    void SetWorld(const TMfMatrix& m) {
        fDC.World = m;
        Changed();
    }

    // ---- figures, logical coordinates
    void Emit(TMfPath& path, bool fill, bool stroke);
    void MoveTo(double x, double y);
    void LineTo(double x, double y);
    void AddPoints(TMfPath& path, const TPointRun& points, size_t from);
    void Polyline(const TPointRun& points, bool fromCurrent);
    // One polygon of all the points, or one per count when counts are given.
    void Polygons(const TPointRun& points, const TCountRun* counts);
    void PolyBezier(const std::vector<TMfPoint>& points, bool fromCurrent);
    void PolyDraw(const std::vector<TMfPoint>& points, const std::vector<uint8_t>& kinds);
    void Rectangle(TRect r);
    void RoundRect(TRect r, double w, double h);
    void Ellipse(TRect r);
    enum TArcKind { akArc, akArcTo, akChord, akPie };
    void Arc(TRect box, TMfPoint start, TMfPoint end, TArcKind kind);
    void AngleArc(TMfPoint center, double radius, double start, double sweep);
    void AddEllipseArc(TMfPath& path, TMfPoint c, double rx, double ry, double t0, double sweep, bool connect);
    void FillRegion(const std::vector<TRect>& rects, const TMfBrush& brush, bool logical);
    void SetPixel(double x, double y, uint32_t color);

    // ---- paths, clipping, text, bitmaps
    void BeginPath();
    void EndPath() { fInPath = false; }
    void DrawRecordedPath(bool fill, bool stroke);
    void ClipRect(TRect r, TMfClipOp op);
    void ClipDeviceRects(const std::vector<TRect>& rects, TMfClipOp op);
    void ClipPath(TMfClipOp op);
    void OffsetClip(double dx, double dy);
    void Text(double x, double y, const std::u16string& text, const std::vector<double>& dx, bool pdy, uint32_t options,
              const TRect* rect);
    void Bitmap(const TMfImage& image, double sx, double sy, double sw, double sh, TRect dest, uint32_t rop);
    void PatBlt(TRect dest, uint32_t rop);

    // Pattern brushes stay alive in the object table: their pixels together are held to a budget.
    bool TakePattern(const TMfImage& image);
    TMfPath RectPath(TRect r);
    std::u16string Decode8(const uint8_t* s, size_t n, uint8_t charset) const;
    void Note(uint32_t type, bool handled);

    const TMetafile& fMf;
    TMetafilePainter& fPainter;
    TIEByteView fBytes;
    int fWidth, fHeight;
    TMetafileStats* fStats;
    int64_t fMaxRecords;
    TMfMatrix fPlayback; // device pixels to output (EMF)
    TMfMatrix fOutput;
    bool fOutputValid = false;
    TDC fDC;
    std::vector<TDC> fSaved;
    std::vector<TObject> fObjects;
    // WMF: a new object takes the lowest free slot, as GDI's table gives it. Slots from
    // fFirstUnused on were never taken; freed ones below it wait in fFreed.
    size_t fFirstUnused = 0;
    std::priority_queue<size_t, std::vector<size_t>, std::greater<size_t>> fFreed;
    TMfPath fPath; // the path bracket's figures, in output pixels
    bool fInPath = false;
    int64_t fPatternPixels = 0;
    std::vector<bool> fSeen;
    std::vector<bool> fUnhandled;
};

} // namespace corvane
