// Metafile headers, the record walk and the device-context state of GDI playback.
#include "formats/metafile/metafile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "formats/metafile/metafileplayer.h"
#include "formats/metafile/metafilerecords.h"

namespace corvane {

// Reads metafile headers into one set of fields and starts the drawing, beside the matrix and path
// arithmetic that goes with it. Load takes the bytes, settles the kind and fills the window or
// frame, the start of the records and the handle count; GetWidth and GetHeight then turn those
// into pixels for a given resolution, so Load must come first. IERasterizeMetafile passes a
// callback to the installed rasterizer, which calls back into Play with a painter.
int64_t gMetafileMaxBitmapPixels = int64_t(1) << 24;

// ---- small geometry

TMfMatrix TMfMatrix::Then(const TMfMatrix& n) const {
    // The result applies this matrix first and n second, with points as row vectors: doubling and
    // then moving by 10 takes x = 3 to 16, while the other order gives 26.
    TMfMatrix r;
    r.M11 = M11 * n.M11 + M12 * n.M21;
    r.M12 = M11 * n.M12 + M12 * n.M22;
    r.M21 = M21 * n.M11 + M22 * n.M21;
    r.M22 = M21 * n.M12 + M22 * n.M22;
    r.Dx = Dx * n.M11 + Dy * n.M21 + n.Dx;
    r.Dy = Dx * n.M12 + Dy * n.M22 + n.Dy;
    return r;
}

// On false out is left untouched. It must be a different object from this matrix, since M11 is
// still read after out.M11 is written.
bool TMfMatrix::Invert(TMfMatrix& out) const {
    const double d = Determinant();
    if (!std::isfinite(d) || std::fabs(d) < 1e-300) return false;
    out.M11 = M22 / d;
    out.M12 = -M12 / d;
    out.M21 = -M21 / d;
    out.M22 = M11 / d;
    // The inverse offset is the old offset taken through the inverted 2x2 part, so these lines
    // must follow the four above.
    out.Dx = -(Dx * out.M11 + Dy * out.M21);
    out.Dy = -(Dx * out.M12 + Dy * out.M22);
    return true;
}

// Ops and Points advance together: a move or a line owns one point, a cubic three, a close none.
// Whoever walks a path must step through Points by that count.
void TMfPath::MoveTo(TMfPoint p) {
    Ops.push_back(opMove);
    Points.push_back(p);
}
void TMfPath::LineTo(TMfPoint p) {
    // A path has to begin with a move, so a line on an empty path starts at its own end and has no
    // length.
    if (Ops.empty()) MoveTo(p);
    Ops.push_back(opLine);
    Points.push_back(p);
}
void TMfPath::CubicTo(TMfPoint c1, TMfPoint c2, TMfPoint p) {
    // With no current point the curve starts at its first control point.
    if (Ops.empty()) MoveTo(c1);
    Ops.push_back(opCubic);
    Points.push_back(c1);
    Points.push_back(c2);
    Points.push_back(p);
}
void TMfPath::Close() {
    // Closing an empty or just closed path adds nothing.
    if (!Ops.empty() && Ops.back() != opClose) Ops.push_back(opClose);
}
void TMfPath::Append(const TMfPath& o) {
    Ops.insert(Ops.end(), o.Ops.begin(), o.Ops.end());
    Points.insert(Points.end(), o.Points.begin(), o.Points.end());
}

// ---- loading and sizes

namespace {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr uint32_t kEmfSignature = 0x464D4520; // " EMF"
constexpr size_t kPlaceableHeaderSize = 22;
constexpr size_t kWmfHeaderSize = 18;
constexpr size_t kEmfMinHeaderSize = 88;
constexpr double kHmmPerInch = 2540.0;

bool IsWmfHeader(const TIEByteView& b, size_t at) {
    const uint16_t type = b.U16(at), words = b.U16(at + 2), version = b.U16(at + 4);
    return b.Has(at, kWmfHeaderSize) && (type == 1 || type == 2) && words == 9 &&
        (version == 0x0100 || version == 0x0300);
}

// Windows rounds MulDiv results half away from zero.
int MulDiv(int64_t a, int64_t b, int64_t c) {
    // A zero divisor gives -1 and a result beyond the int range gives 0. Otherwise 1000 * 96 /
    // 1440 = 66.67 becomes 67, and -0.5 becomes -1.
    if (c == 0) return -1;
    const double r = double(a) * double(b) / double(c);
    const double v = r < 0 ? -std::floor(-r + 0.5) : std::floor(r + 0.5);
    if (!(std::fabs(v) < 2147483647.0)) return 0;
    return int(v);
}

} // namespace

bool TMetafile::Load(std::vector<uint8_t> bytes) {
    fBytes = std::move(bytes);
    fKind = TMetafileKind::mkNone;
    const TIEByteView b(fBytes.data(), fBytes.size());
    // Set before the headers are checked in full, so that after a false return HasSignature still
    // tells a broken metafile from some other file.
    fHasSignature =
        b.U32(0) == kPlaceableKey || IsWmfHeader(b, 0) || (b.U32(0) == EMR_HEADER && b.U32(40) == kEmfSignature);
    if (b.U32(0) == kPlaceableKey && IsWmfHeader(b, kPlaceableHeaderSize)) {
        fKind = TMetafileKind::mkPlaceableWMF;
        const int left = b.S16(6), top = b.S16(8), right = b.S16(10), bottom = b.S16(12);
        int inch = b.U16(14);
        if (inch == 0) inch = 1440;
        fWindowX = left;
        fWindowY = top;
        fWindowW = right - left;
        fWindowH = bottom - top;
        // The graphic keeps the box as hundredths of a millimetre, rounded once.
        fFrameWidthHmm = MulDiv(right - left, int64_t(kHmmPerInch), inch);
        fFrameHeightHmm = MulDiv(bottom - top, int64_t(kHmmPerInch), inch);
        // The header gives its own size in 16-bit words: 9 words are 18 bytes, so the records
        // start at 22 + 18 = 40.
        fRecordsStart = kPlaceableHeaderSize + size_t(b.U16(kPlaceableHeaderSize + 2)) * 2;
        fHandles = b.U16(kPlaceableHeaderSize + 10);
        return true;
    }
    if (IsWmfHeader(b, 0)) {
        fKind = TMetafileKind::mkWMF;
        fRecordsStart = size_t(b.U16(2)) * 2;
        fHandles = b.U16(10);
        ScanPlainWmfWindow();
        return true;
    }
    if (b.U32(0) == EMR_HEADER && b.U32(40) == kEmfSignature && b.Has(0, kEmfMinHeaderSize)) {
        const uint32_t headerSize = b.U32(4);
        // The records start where the header ends, so its stated size must cover the fields read
        // below and stay inside the file.
        if (headerSize < kEmfMinHeaderSize || headerSize > fBytes.size()) return false;
        fKind = TMetafileKind::mkEMF;
        fRecordsStart = headerSize;
        const double fl = b.S32(24), ft = b.S32(28), fr = b.S32(32), fb = b.S32(36);
        fFrameWidthHmm = fr - fl;
        fFrameHeightHmm = fb - ft;
        const double devX = b.S32(72), devY = b.S32(76), mmX = b.S32(80), mmY = b.S32(84);
        // Device pixels per millimetre, from the reference device's size in both units; 96 dpi
        // stands in when either is not positive.
        fDevPerMmX = devX > 0 && mmX > 0 ? devX / mmX : 96.0 / 25.4;
        fDevPerMmY = devY > 0 && mmY > 0 ? devY / mmY : 96.0 / 25.4;
        // The frame is in hundredths of a millimetre: at 4 pixels per millimetre a width of 2540
        // gives 101.6 device pixels.
        fFrameDevX = fl / 100.0 * fDevPerMmX;
        fFrameDevY = ft / 100.0 * fDevPerMmY;
        fFrameDevW = (fr - fl) / 100.0 * fDevPerMmX;
        fFrameDevH = (fb - ft) / 100.0 * fDevPerMmY;
        if (!(std::fabs(fFrameDevW) > 1e-9) || !(std::fabs(fFrameDevH) > 1e-9)) {
            // No frame: the bounds (device pixels) stand in for it.
            const double bl = b.S32(8), bt = b.S32(12), br = b.S32(16), bb = b.S32(20);
            fFrameDevX = bl;
            fFrameDevY = bt;
            // The bounds include their last pixel, hence the 1.
            fFrameDevW = br - bl + 1;
            fFrameDevH = bb - bt + 1;
        }
        // Some writers give a frame that misses the drawing their bounds (device pixels) record:
        // the drawing is then placed by its bounds, keeping the frame's size.
        const double bl = b.S32(8), bt = b.S32(12), br = b.S32(16) + 1.0, bb = b.S32(20) + 1.0;
        if (br > bl && bb > bt) {
            // A frame may run backwards, so its edges are put in order before the overlap is
            // measured.
            const double fx0 = std::min(fFrameDevX, fFrameDevX + fFrameDevW),
                         fx1 = std::max(fFrameDevX, fFrameDevX + fFrameDevW);
            const double fy0 = std::min(fFrameDevY, fFrameDevY + fFrameDevH),
                         fy1 = std::max(fFrameDevY, fFrameDevY + fFrameDevH);
            const double ix = std::max(0.0, std::min(br, fx1) - std::max(bl, fx0));
            const double iy = std::max(0.0, std::min(bb, fy1) - std::max(bt, fy0));
            // The frame moves when it covers less than half the area of the bounds: for bounds of
            // 100 by 100, an overlap of 40 by 100 moves it and one of 50 by 100 does not.
            if (ix * iy < 0.5 * (br - bl) * (bb - bt)) {
                fFrameDevX = bl;
                fFrameDevY = bt;
            }
        }
        fHandles = b.U16(56);
        return true;
    }
    fBytes.clear();
    return false;
}

int TMetafile::GetWidth(int dpiX) const {
    if (fKind == TMetafileKind::mkWMF) {
        // Without an extent the window's units are taken as pixels, whatever the resolution;
        // otherwise 1440 units make an inch.
        if (fPlainWithoutExtent) return int(std::min(std::fabs(fWindowW), 2147483647.0));
        return MulDiv(int64_t(std::fabs(fWindowW)), dpiX, 1440);
    }
    if (fKind == TMetafileKind::mkNone) return 0;
    // The sign is kept here, unlike for a plain WMF, so a reversed box or frame gives a negative
    // width, which IEImportMetafile refuses.
    return MulDiv(int64_t(fFrameWidthHmm), dpiX, int64_t(kHmmPerInch));
}

int TMetafile::GetHeight(int dpiY) const {
    if (fKind == TMetafileKind::mkWMF) {
        if (fPlainWithoutExtent) return int(std::min(std::fabs(fWindowH), 2147483647.0));
        return MulDiv(int64_t(std::fabs(fWindowH)), dpiY, 1440);
    }
    if (fKind == TMetafileKind::mkNone) return 0;
    return MulDiv(int64_t(fFrameHeightHmm), dpiY, int64_t(kHmmPerInch));
}

namespace {

// Lives on the stack of IERasterizeMetafile, so the pointer to it is good only until the
// rasterizer returns.
struct TPlayContext {
    const TMetafile* Metafile;
    int DrawWidth, DrawHeight;
};

void PlayInto(const void* context, TMetafilePainter& painter) {
    const auto* c = static_cast<const TPlayContext*>(context);
    c->Metafile->Play(painter, c->DrawWidth, c->DrawHeight);
}

} // namespace

void IERasterizeMetafile(const TMetafile& metafile, int drawWidth, int drawHeight, uint8_t* bgr, int rasterWidth,
                         int rasterHeight, int64_t stride) {
    // With no rasterizer installed the raster keeps what the caller filled it with.
    if (!gMetafileRasterizer) return;
    const TPlayContext context{&metafile, drawWidth, drawHeight};
    gMetafileRasterizer(PlayInto, &context, bgr, rasterWidth, rasterHeight, stride);
}

} // namespace corvane
