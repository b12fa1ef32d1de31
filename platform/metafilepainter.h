// The drawing primitives of Windows metafiles in output pixels and the painter interface that
// draws them: what the platform's painter (platform/qt, built into a module of its own) sees of a
// metafile. The records and their walk live with the metafile reader.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

struct TMfPoint {
    double X = 0;
    double Y = 0;
};

// x' = M11 x + M21 y + Dx, y' = M12 x + M22 y + Dy (the layout of a GDI XFORM).
struct TMfMatrix {
    double M11 = 1, M12 = 0, M21 = 0, M22 = 1, Dx = 0, Dy = 0;
    TMfPoint Map(TMfPoint p) const { return {M11 * p.X + M21 * p.Y + Dx, M12 * p.X + M22 * p.Y + Dy}; }
    // This transform first, then next.
    TMfMatrix Then(const TMfMatrix& next) const;
    double Determinant() const { return M11 * M22 - M12 * M21; }
    bool Invert(TMfMatrix& out) const;
};

// A figure list in output pixels.
struct TMfPath {
    enum TOp : uint8_t { opMove, opLine, opCubic /* three points */, opClose };
    std::vector<TOp> Ops;
    std::vector<TMfPoint> Points;
    void MoveTo(TMfPoint p);
    void LineTo(TMfPoint p);
    void CubicTo(TMfPoint c1, TMfPoint c2, TMfPoint p);
    void Close();
    void Append(const TMfPath& other);
    bool IsEmpty() const { return Ops.empty(); }
    void Clear() {
        Ops.clear();
        Points.clear();
    }
};

// 32-bit pixels 0xAARRGGBB, rows top-down.
struct TMfImage {
    int Width = 0;
    int Height = 0;
    std::vector<uint32_t> Pixels;
    bool HasAlpha = false;
};

// Pen and brush styles of GDI.
enum : int { kPsSolid = 0, kPsNull = 5, kPsUserStyle = 7, kPsStyleMask = 0xF, kPsGeometric = 0x10000 };
enum : int { kBsSolid = 0, kBsNull = 1, kBsHatched = 2, kBsPattern = 3, kBsDibPattern = 5, kBsDibPatternPt = 6 };

// Colours are COLORREF values: red in the low byte.
struct TMfBrush {
    int Style = 0; // BS_SOLID 0, BS_NULL 1, BS_HATCHED 2, BS_PATTERN 3, BS_DIBPATTERN 5
    uint32_t Color = 0xFFFFFF;
    int Hatch = 0; // HS_HORIZONTAL .. HS_DIAGCROSS; 6 to 11 solid in the brush, text or background colour
    std::shared_ptr<const TMfImage> Pattern; // BS_PATTERN, BS_DIBPATTERN
    bool Monochrome = false;                 // a 1-bit pattern: set bits take the background, clear the text colour
};

struct TMfPen {
    int Style = 0;    // PS_SOLID .. PS_NULL (low 4 bits), end cap and join bits above
    double Width = 1; // output pixels; 0 or below 1 draws one pixel wide
    uint32_t Color = 0;
    std::vector<double> Dashes;            // PS_USERSTYLE lengths in output pixels
    std::shared_ptr<const TMfBrush> Brush; // a geometric pen's own brush (hatch, pattern)
};

struct TMfFont {
    int Height = 0; // logical units: below 0 the character height, above 0 the cell height
    int Width = 0;
    int Escapement = 0; // tenths of a degree, counter-clockwise
    int Weight = 400;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    uint8_t CharSet = 0;
    uint8_t PitchAndFamily = 0;
    std::string FaceName; // UTF-8
};

// What a primitive is drawn with.
struct TMfStyle {
    TMfPen Pen;
    TMfBrush Brush;
    bool Winding = false; // polygon fill mode WINDING (ALTERNATE otherwise)
    bool BkOpaque = true; // background mode OPAQUE
    uint32_t BkColor = 0xFFFFFF;
    uint32_t TextColor = 0;
    int Rop2 = 13; // R2_COPYPEN
};

// One run of text, placed in output pixels.
struct TMfText {
    std::u16string Text;
    TMfPoint Origin;              // the reference point
    std::vector<double> Advances; // per character, output pixels along the baseline; may be empty
    uint32_t Align = 0;           // TA_* bits
    double Height = 0;            // the font's height in output pixels (sign as in the font)
    double WidthScale = 1;        // horizontal over vertical scale of the mapping
    double AverageWidth = 0;      // the font's character width in output pixels; 0: its own
    double Angle = 0;             // degrees, counter-clockwise on the screen
    TMfFont Font;
    bool Opaque = false;  // ETO_OPAQUE: OpaqueBox is filled with the background colour
    bool Clipped = false; // ETO_CLIPPED: drawn only inside ClipBox
    TMfPath OpaqueBox;
    TMfPath ClipBox;
};

enum class TMfClipOp : uint8_t { coAnd = 1, coOr = 2, coXor = 3, coDiff = 4, coCopy = 5 };

// Raster operations of a block transfer, by their GDI ternary codes (high word).
constexpr uint32_t kMfSrcCopy = 0x00CC0020, kMfSrcPaint = 0x00EE0086, kMfSrcAnd = 0x008800C6, kMfSrcInvert = 0x00660046,
                   kMfPatCopy = 0x00F00021, kMfPatInvert = 0x005A0049, kMfDstInvert = 0x00550009,
                   kMfBlackness = 0x00000042, kMfWhiteness = 0x00FF0062, kMfSrcErase = 0x00440328,
                   kMfNotSrcCopy = 0x00330008, kMfMergeCopy = 0x00C000CA, kMfNotSrcErase = 0x001100A6,
                   kMfMergePaint = 0x00BB0226;
// Not a ternary code: alpha blending, the source's constant alpha in the low byte (AlphaBlend,
// TransparentBlt).
constexpr uint32_t kMfAlphaBlendFlag = 0x80000000;

// Draws in output pixels: (0,0) is the top-left corner of the picture.
class TMetafilePainter {
public:
    virtual ~TMetafilePainter() = default;
    virtual void DrawPath(const TMfPath& path, const TMfStyle& style, bool fill, bool stroke) = 0;
    // Returns the advance of the run in output pixels along its baseline.
    virtual double DrawText(const TMfText& text, const TMfStyle& style) = 0;
    // Draws the source rectangle of image onto the parallelogram (topLeft, topRight, bottomLeft).
    virtual void DrawImage(const TMfImage& image, double sx, double sy, double sw, double sh, TMfPoint topLeft,
                           TMfPoint topRight, TMfPoint bottomLeft, uint32_t rop, const TMfStyle& style) = 0;
    // Fills with the brush under a raster operation without a source (PatBlt).
    virtual void FillWithRop(const TMfPath& area, uint32_t rop, const TMfStyle& style) = 0;
    virtual void Clip(const TMfPath& area, TMfClipOp op) = 0;
    // Moves the clipping region by whole output pixels.
    virtual void OffsetClip(int dx, int dy) = 0;
    virtual void ResetClip() = 0;
    virtual void Save() = 0;
    virtual void Restore() = 0;
};

// Draws nothing: for walks that only look (the extent of a plain WMF, counting records).
class TMetafileNullPainter : public TMetafilePainter {
public:
    void DrawPath(const TMfPath&, const TMfStyle&, bool, bool) override {}
    double DrawText(const TMfText&, const TMfStyle&) override { return 0; }
    void DrawImage(const TMfImage&, double, double, double, double, TMfPoint, TMfPoint, TMfPoint, uint32_t,
                   const TMfStyle&) override {}
    void FillWithRop(const TMfPath&, uint32_t, const TMfStyle&) override {}
    void Clip(const TMfPath&, TMfClipOp) override {}
    void OffsetClip(int, int) override {}
    void ResetClip() override {}
    void Save() override {}
    void Restore() override {}
};

// Plays the records of one metafile onto the painter given.
using TMetafilePlayFn = void (*)(const void* context, TMetafilePainter& painter);

// Draws a playback onto a raster of 24-bit rows (blue, green, red), already filled with the
// background: bgr points at row 0, stride bytes apart. The platform installs one (the Qt painter).
using TMetafileRasterizer = void (*)(TMetafilePlayFn play, const void* context, uint8_t* bgr, int width, int height,
                                     int64_t stride);
extern TMetafileRasterizer gMetafileRasterizer;

} // namespace corvane
