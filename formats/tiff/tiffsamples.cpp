// The samples of a TIFF page into the image. Common layouts of 8-bit samples have rows of
// their own; every other depth (1 to 32 bits, 16- to 64-bit floats) goes through 16-bit values
// scaled by the sample's depth, then to 8 bits, as the other readers of such files show them.
#include "formats/tiff/tiffsamples.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "image/iebits1.h"

namespace corvane {

namespace {

// These are the predictors TIFFUndoPredictor can reverse; TIFFUndecodedReason refuses other
// values, but only for the compressions that UsesPredictor accepts, since the field is ignored
// elsewhere.
constexpr int kPredictorNone = 1;
constexpr int kPredictorHorizontal = 2;
constexpr int kPredictorFloat = 3;
constexpr int kSampleVoid = 4; // "undefined" data: read as unsigned
// This writer's 16-bit grey holds 12-bit values in the low bits.
constexpr const char kLookAtMolli[] = "Look@Molli v1.1";

bool IsCCITT(int c) { return c == kTIFFCompHuffman || c == kTIFFCompFax3 || c == kTIFFCompFax4; }
bool IsGray(int ph) { return ph == kTIFFPhotoWhiteIsZero || ph == kTIFFPhotoBlackIsZero; }
bool UsesPredictor(int c) { return c == kTIFFCompLZW || c == kTIFFCompDeflate || c == kTIFFCompAdobeDeflate; }
bool IsFloat(const TTIFFPage& p) { return p.SampleFormat == kTIFFSampleFloat; }
bool Subsampled(const TTIFFPage& p) { return p.SubH * p.SubV > 1; }

// The photometric interpretation the decoded samples are in: compression 7 delivers YCbCr
// pages already turned into RGB.
int DecodedPhotometric(const TTIFFPage& p) {
    return p.Compression == kTIFFCompJPEG && p.Photometric == kTIFFPhotoYCbCr ? kTIFFPhotoRGB : p.Photometric;
}
// True only while the samples are still YCbCr after decompression, so JPEG pages, which arrive as
// RGB, skip the depth and subsampling checks made for raw YCbCr data.
bool YCbCrBlocks(const TTIFFPage& p) { return DecodedPhotometric(p) == kTIFFPhotoYCbCr; }

std::string Num(int64_t v) { return std::to_string(v); }

std::string Layout(const TTIFFPage& p) {
    return Num(p.Samples) + (p.Samples == 1 ? " sample of " : " samples of ") + Num(p.Bits) + " bits";
}

// 2^k for -1022 <= k <= 1023: a fraction of the short floats times it is exact, as ldexp would be
// (whose definition would bring libm into the program).
double PowerOfTwo(int k) { return std::bit_cast<double>(uint64_t(1023 + k) << 52); }

// A 16-, 24-, 32- or 64-bit float in the file's byte order.
double FloatAt(const uint8_t* p, int bytes, bool intel) {
    uint8_t b[8];
    // Bringing the bytes into one order first lets the rest of the function ignore the file's byte
    // order.
    for (int i = 0; i < bytes; ++i) b[i] = intel ? p[bytes - 1 - i] : p[i]; // most significant first
    if (bytes == 4) {
        const uint32_t u = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    if (bytes == 8) {
        uint64_t u = 0;
        for (int i = 0; i < 8; ++i) u = (u << 8) | b[i];
        double d;
        std::memcpy(&d, &u, 8);
        return d;
    }
    // Half (1, 5, 10) and the 24-bit float (1, 7, 16): sign, biased exponent, fraction.
    const int expBits = bytes == 2 ? 5 : 7, fracBits = bytes == 2 ? 10 : 16;
    const uint32_t u =
        bytes == 2 ? (uint32_t(b[0]) << 8) | b[1] : (uint32_t(b[0]) << 16) | (uint32_t(b[1]) << 8) | b[2];
    // The bias is 15 for a half and 63 for the 24-bit form. The half 0x3C00 has e = 15 and frac =
    // 0, which the last line turns into 1024 * 2^(15 - 15 - 10) = 1.0.
    const int bias = (1 << (expBits - 1)) - 1;
    const uint32_t frac = u & ((1u << fracBits) - 1);
    const int e = int((u >> fracBits) & ((1u << expBits) - 1));
    const double sign = (u >> (expBits + fracBits)) & 1 ? -1.0 : 1.0;
    // An exponent of all ones means NaN or infinity. ClampQuantum later turns NaN and minus
    // infinity into 0 and plus infinity into 65535.
    if (e == (1 << expBits) - 1) return frac ? std::nan("") : sign * HUGE_VAL;
    // Subnormals have no implied leading one and share the exponent of e = 1, so the smallest half
    // is 1 * 2^(1 - 15 - 10) = 2^-24.
    if (e == 0) return sign * (double(frac) * PowerOfTwo(1 - bias - fracBits));
    return sign * (double(frac | (1u << fracBits)) * PowerOfTwo(e - bias - fracBits));
}

// 1 to 7 bits per sample, most significant first, to one byte each.
void UnpackSamples(const uint8_t* src, int bits, int64_t count, uint8_t* dst) {
    if (bits == 1 || bits == 2 || bits == 4) {
        IEUnpackSamples(src, bits, count, dst);
        return;
    }
    // The depths left are 3, 5, 6 and 7, whose samples can straddle a byte boundary, hence the
    // two-byte window. With 3 bits, sample 2 starts at bit 6, so the window is shifted right by 16
    // - 3 - 6 = 7 and masked with 7.
    const unsigned mask = (1u << bits) - 1;
    for (int64_t i = 0; i < count; ++i) {
        const int64_t bit = i * bits;
        const unsigned two = (unsigned(src[bit >> 3]) << 8) | src[(bit >> 3) + 1];
        dst[i] = static_cast<uint8_t>((two >> (16 - bits - (bit & 7))) & mask);
    }
}

// Sample i of bits bits (up to 32), most significant first, of a packed row.
uint32_t BitsAt(const uint8_t* src, int64_t i, int bits) {
    // The value is gathered piece by piece, each piece ending at a byte boundary or at the
    // sample's end. For sample 1 of 12 bits, bit is 12: the low 4 bits of byte 1 come first, then
    // all 8 bits of byte 2. Bytes the sample does not touch are not read.
    int64_t bit = i * bits;
    uint32_t v = 0;
    for (int left = bits; left > 0;) {
        const int inByte = 8 - int(bit & 7);
        const int take = std::min(left, inByte);
        const unsigned byte = src[bit >> 3];
        v = (v << take) | ((byte >> (inByte - take)) & ((1u << take) - 1));
        left -= take;
        bit += take;
    }
    return v;
}

uint16_t ClampQuantum(double v) {
    // The limits are tested before the cast because converting a NaN or an out-of-range double to
    // an integer is undefined in C++.
    if (!(v > 0.0)) return 0; // also NaN
    if (v >= 65535.0) return 65535;
    return static_cast<uint16_t>(v + 0.5);
}

} // namespace

// The count is the number of samples the colour itself needs; grey, palette and unlisted
// interpretations need one. TIFFUndecodedReason uses it as a minimum, and Generic and
// TIFFUndoPredictor use it to tell colours from extra samples.
int TIFFColourSamples(int photometric) {
    switch (photometric) {
    case kTIFFPhotoRGB:
    case kTIFFPhotoYCbCr:
    case kTIFFPhotoCIELab: return 3;
    case kTIFFPhotoSeparated: return 4;
    default: return 1;
    }
}

// Returns the reason a page cannot be decoded, or an empty string when it can. The row converter
// and TIFFUndoPredictor make few checks of their own and rely on the combinations refused here, so
// a new layout or depth has to be admitted here and handled there together.
std::string TIFFUndecodedReason(const TTIFFPage& p) {
    const int c = p.Compression, ph = p.Photometric, b = p.Bits, s = p.Samples;
    switch (c) {
    case kTIFFCompNone:
    case kTIFFCompHuffman:
    case kTIFFCompFax3:
    case kTIFFCompFax4:
    case kTIFFCompLZW:
    case kTIFFCompJPEG:
    case kTIFFCompDeflate:
    case kTIFFCompAdobeDeflate:
    case kTIFFCompPackBits: break;
    case kTIFFCompOldJPEG: return "TIFF compression 6 with a JPEGProc value is not decoded";
    default: return "TIFF compression " + Num(c) + " is not decoded";
    }
    if (IsCCITT(c) && (b != 1 || s != 1)) return "TIFF: compression " + Num(c) + " of " + Layout(p) + " is not decoded";
    switch (ph) {
    case kTIFFPhotoWhiteIsZero:
    case kTIFFPhotoBlackIsZero:
    case kTIFFPhotoRGB:
    case kTIFFPhotoPalette:
    case kTIFFPhotoSeparated:
    case kTIFFPhotoYCbCr:
    case kTIFFPhotoCIELab: break;
    default: return "TIFF photometric interpretation " + Num(ph) + " is not decoded";
    }
    if (p.Planar == 2 && s > kTIFFMaxPlanes) return "TIFF: " + Num(s) + " separate planes are not decoded";
    // RGB555 packs all three colours into one 16-bit sample, so it is exempt from the three-sample
    // minimum below.
    const bool rgb555 = ph == kTIFFPhotoRGB && s == 1 && b == 16;
    if (s < TIFFColourSamples(ph) && !rgb555)
        return "TIFF: " + Num(s) + (s == 1 ? " sample" : " samples") + " for photometric interpretation " + Num(ph) +
            " are not decoded";
    if (p.SampleFormat == kTIFFSampleInt) return "TIFF: signed integer samples are not decoded";
    if (p.SampleFormat != kTIFFSampleUInt && p.SampleFormat != kTIFFSampleFloat && p.SampleFormat != kSampleVoid)
        return "TIFF sample format " + Num(p.SampleFormat) + " is not decoded";
    if (IsFloat(p)) {
        // These are the widths FloatAt can take apart.
        if (b != 16 && b != 24 && b != 32 && b != 64)
            return "TIFF: float samples of " + Num(b) + " bits are not decoded";
        if (ph == kTIFFPhotoPalette || ph == kTIFFPhotoYCbCr || ph == kTIFFPhotoCIELab)
            return "TIFF: float samples for photometric interpretation " + Num(ph) + " are not decoded";
    } else if (b < 1 || b > 32) {
        // 32 bits is the most that BitsAt can collect in its 32-bit result.
        return "TIFF: samples of " + Num(b) + " bits are not decoded";
    }
    if (ph == kTIFFPhotoPalette) {
        // Palette indexes travel through Generic as 16-bit values, so wider ones would not fit.
        if (b > 16) return "TIFF: palette indexes of " + Num(b) + " bits are not decoded";
        if (p.ColorMap.empty()) return "TIFF: a palette page without a colour map is not decoded";
    }
    // The Lab row conversion reads exactly three bytes a pixel.
    if (ph == kTIFFPhotoCIELab && (b != 8 || s != 3)) return "TIFF: CIE L*a*b* of " + Layout(p) + " is not decoded";
    if (YCbCrBlocks(p)) {
        if (b != 8) return "TIFF: YCbCr of " + Num(b) + " bits is not decoded";
        const auto valid = [](int f) { return f == 1 || f == 2 || f == 4; };
        if (!valid(p.SubH) || !valid(p.SubV))
            return "TIFF: YCbCr subsampling " + Num(p.SubH) + "," + Num(p.SubV) + " is not decoded";
        // Subsampled data come as blocks of luma samples with one Cb and one Cr. UnitBytes and
        // YCbCr know only that interleaved, three-sample arrangement.
        if (Subsampled(p) && (p.Planar == 2 || s != 3))
            return "TIFF: subsampled YCbCr of " + Layout(p) + (p.Planar == 2 ? " in separate planes" : "") +
                " is not decoded";
        // Undoing a predictor adds the sample one pixel to the left, a distance that has no
        // meaning inside blocks that mix luma and chroma.
        if (Subsampled(p) && p.Predictor != kPredictorNone && UsesPredictor(c))
            return "TIFF: predictor " + Num(p.Predictor) + " with subsampled YCbCr is not decoded";
    }
    if (UsesPredictor(c) && p.Predictor != kPredictorNone) {
        if (p.Predictor == kPredictorHorizontal) {
            // The sums are made on whole bytes, so packed depths such as 4 or 12 bits cannot be
            // undone.
            if (b != 8 && b != 16 && b != 32 && b != 64)
                return "TIFF: predictor 2 with samples of " + Num(b) + " bits is not decoded";
        } else if (p.Predictor == kPredictorFloat) {
            if (!IsFloat(p)) return "TIFF: predictor 3 with integer samples is not decoded";
        } else {
            return "TIFF predictor " + Num(p.Predictor) + " is not decoded";
        }
    }
    return {};
}

namespace {

// Running sums of 8-bit samples. One, three and four samples a pixel (grey, RGB, RGBA, CMYK)
// keep their sums in registers: no sample waits on the store of the one before it.
void UndoHorizontal1(uint8_t* row, int64_t n) {
    // The first sample is stored as it is and each later one as a difference modulo 256, so the
    // casts to uint8_t are part of the arithmetic: 250 followed by a stored 10 gives 4.
    uint8_t a = row[0];
    for (int64_t i = 1; i < n; ++i) row[i] = a = uint8_t(a + row[i]);
}

void UndoHorizontal3(uint8_t* row, int64_t n) {
    uint8_t a = row[0], b = row[1], c = row[2];
    // Starting at the second pixel leaves the first as the base of the sums, and the bound admits
    // whole pixels only.
    for (int64_t i = 3; i + 3 <= n; i += 3) {
        a = uint8_t(a + row[i]);
        b = uint8_t(b + row[i + 1]);
        c = uint8_t(c + row[i + 2]);
        row[i] = a;
        row[i + 1] = b;
        row[i + 2] = c;
    }
}

void UndoHorizontal4(uint8_t* row, int64_t n) {
    uint8_t a = row[0], b = row[1], c = row[2], d = row[3];
    for (int64_t i = 4; i + 4 <= n; i += 4) {
        a = uint8_t(a + row[i]);
        b = uint8_t(b + row[i + 1]);
        c = uint8_t(c + row[i + 2]);
        d = uint8_t(d + row[i + 3]);
        row[i] = a;
        row[i + 1] = b;
        row[i + 2] = c;
        row[i + 3] = d;
    }
}

void UndoHorizontal8(uint8_t* row, int64_t n, int samples) {
    switch (samples) {
    case 1: UndoHorizontal1(row, n); return;
    case 3: UndoHorizontal3(row, n); return;
    case 4: UndoHorizontal4(row, n); return;
    default:
        // Ascending order matters: row[i - samples] must already hold its final value, not its
        // difference.
        for (int64_t i = samples; i < n; ++i) row[i] = uint8_t(row[i] + row[i - samples]);
    }
}

} // namespace

// Works in place on one decompressed row and has to run before the row converter sees it. The
// result keeps the file's byte order, so the converter reads predicted and unpredicted rows alike.
void TIFFUndoPredictor(const TTIFFPage& p, bool intel, uint8_t* row, int64_t width, int samples) {
    if (!UsesPredictor(p.Compression) || width <= 1) return;
    const int bytes = p.Bits / 8;
    const int64_t n = width * samples;
    if (p.Predictor == kPredictorHorizontal) {
        // Each sample differs from its own kind only: the extra samples no row conversion reads
        // (beyond the colours, the alpha and the first four) are left as they are, so that a page
        // of hundreds of samples a pixel costs what its picture needs.
        const int used = std::min(samples, std::max({4, TIFFColourSamples(p.Photometric), p.AlphaSample + 1}));
        // Bytes need no carry. When no sample is passed over, the faster run over the whole row is
        // taken.
        if (bytes == 1) {
            if (used == samples) {
                UndoHorizontal8(row, n, samples);
                return;
            }
            for (int64_t x = 1; x < width; ++x)
                for (int c = 0; c < used; ++c)
                    row[x * samples + c] = uint8_t(row[x * samples + c] + row[(x - 1) * samples + c]);
            return;
        }
        // Differences of whole samples in the file's byte order, modulo 2^bits.
        const int64_t stride = int64_t(samples) * bytes;
        // Pixels go left to right so that q points at a sample already restored. The carry moves
        // from the least significant byte upward: little-endian FF 00 plus 02 00 gives 01 with
        // carry 1, then 01, that is 255 + 2 = 257. The carry out of the top byte is dropped, which
        // gives the modulo.
        for (int64_t x = 1; x < width; ++x) {
            for (int s = 0; s < used; ++s) {
                uint8_t* c = row + (x * samples + s) * bytes;
                const uint8_t* q = c - stride;
                unsigned carry = 0;
                for (int k = 0; k < bytes; ++k) {
                    const int at = intel ? k : bytes - 1 - k; // least significant byte first
                    const unsigned v = unsigned(c[at]) + q[at] + carry;
                    c[at] = uint8_t(v);
                    carry = v >> 8;
                }
            }
        }
        return;
    }
    if (p.Predictor == kPredictorFloat) {
        // The bytes were differenced as one run, each sample's bytes spread over planes of
        // width x samples bytes, most significant plane first.
        const int64_t total = n * bytes;
        // The sums run across plane borders, as the differences did, so they must be finished
        // before the bytes are regrouped.
        for (int64_t i = samples; i < total; ++i) row[i] = uint8_t(row[i] + row[i - samples]);
        // The regrouping needs a copy, because writing into row would overwrite plane bytes that
        // are still to be read.
        std::vector<uint8_t> planes(row, row + total);
        // Byte k of sample i sits at k * n + i. With n = 2 and 4-byte floats, sample 1 collects
        // bytes 1, 3, 5 and 7, which are stored in reverse for little-endian files.
        for (int64_t i = 0; i < n; ++i)
            for (int k = 0; k < bytes; ++k) row[i * bytes + (intel ? bytes - 1 - k : k)] = planes[size_t(k * n + i)];
    }
}

// Settles once per page which row conversion applies and builds the tables it needs, so that
// Convert only has to look them up. The layout tests go from the special cases to lGeneric: 8-bit
// CMYK gets its own row code, while 16-bit CMYK falls through to the generic path.
TTIFFRowConverter::TTIFFRowConverter(const TTIFFPage& p, bool intel) : fPage(p), fIntel(intel) {
    const int ph = DecodedPhotometric(p), s = p.Samples, b = p.Bits;
    const bool uint = !IsFloat(p);
    // Separate planes of a single sample are the same as chunky data, so they count as one plane.
    fPlanes = p.Planar == 2 && s > 1 ? s : 1;
    if (ph == kTIFFPhotoRGB && uint && b == 8 && (s == 3 || s == 4))
        fLayout = lRGB8;
    else if (ph == kTIFFPhotoRGB && s == 1 && b == 16)
        fLayout = lRGB555;
    else if (ph == kTIFFPhotoPalette && b == 8 && s == 2)
        fLayout = lPaletteAlpha;
    else if (ph == kTIFFPhotoPalette && b <= 8 && s == 1)
        fLayout = lPalette;
    else if (IsGray(ph) && uint && s == 1 && b == 8)
        fLayout = lGray8;
    else if (IsGray(ph) && s == 1 && b == 1)
        fLayout = lBilevel;
    else if (ph == kTIFFPhotoSeparated && uint && s == 4 && b == 8)
        fLayout = lCMYK;
    else if (ph == kTIFFPhotoCIELab)
        fLayout = lLab;
    else if (ph == kTIFFPhotoYCbCr)
        fLayout = lYCbCr;
    else
        fLayout = lGeneric;
    // Separate planes of samples that do not fill whole bytes are gathered sample by sample.
    if (fPlanes > 1 && b % 8 != 0 && fLayout != lYCbCr) fLayout = lGeneric;
    // A subsampled unit carries SubV image rows at once, and Convert has to be fed whole units.
    if (fLayout == lYCbCr) fUnitRows = p.SubV;
    // Set when Chunky copies three-sample JPEG rows without swapping, which is right only if the
    // JPEG decoder was asked for blue-first rows.
    fJPEGAsBGR = fLayout == lRGB8 && s == 3 && fPlanes == 1 && p.Compression == kTIFFCompJPEG;
    // Palette indexes must pass through Quanta unscaled, or they would point at the wrong colours.
    fRawIndex = ph == kTIFFPhotoPalette;
    // This table serves the 8-bit and smaller layouts and stops at 256 entries; Generic looks
    // indexes up in the page's full ColorMap instead.
    if (!p.ColorMap.empty())
        fPalette = TIEPalette256(p.ColorMap.data(), static_cast<int>(std::min<size_t>(p.ColorMap.size(), 256)));
    const bool whiteIsZero = p.Photometric == kTIFFPhotoWhiteIsZero;
    if (fLayout == lBilevel) {
        // Fax decoders deliver 1 for white; stored bits of white-is-zero pages mean the opposite.
        const int comp = p.Compression;
        fInvert = (whiteIsZero && !IsCCITT(comp)) || (p.Photometric == kTIFFPhotoBlackIsZero && IsCCITT(comp));
    } else {
        fInvert = whiteIsZero;
    }
    // Only the start of the Software field is compared, so text after the name and version does
    // not matter.
    if (p.Software.compare(0, sizeof(kLookAtMolli) - 1, kLookAtMolli) == 0) fGrayShift = 4;
    // A table of at most 32768 entries spreads each code over the full 16 bits with rounding; for
    // 4 bits, 1 becomes 4369 and 15 becomes 65535. Palette pages get it too, because Generic
    // scales their alpha with it.
    if (uint && b < 16) {
        const uint32_t max = (1u << b) - 1;
        fScale.resize(size_t(max) + 1);
        for (uint32_t v = 0; v <= max; ++v) fScale[v] = uint16_t(65535.0 * v / max + 0.5);
    }
    if (fLayout == lYCbCr) {
        // TIFF 6.0's YCbCr to RGB in 16-bit fixed point, ReferenceBlackWhite setting the codes'
        // range; chroma codes are centred on 128.
        constexpr int kShift = 16;
        constexpr int32_t kHalf = 1 << (kShift - 1);
        // Factors are kept as 16-bit fractions: a red luma weight of 0.299 gives f1 = 1.402,
        // stored as 91881. The limit of 2 bounds the products formed below.
        const auto fix = [](double v) { return int32_t(std::clamp(v, 0.0, 2.0) * (1 << kShift) + 0.5); };
        // A green weight of zero is replaced by 1, since it divides below.
        const double red = p.Luma[0], green = p.Luma[1] != 0 ? p.Luma[1] : 1.0, blue = p.Luma[2];
        const double f1 = 2 - 2 * red, f3 = 2 - 2 * blue;
        const int32_t d1 = fix(f1), d2 = -fix(red * f1 / green), d3 = fix(f3), d4 = -fix(blue * f3 / green);
        const auto code = [](double c, double black, double white, double range) {
            // Equal black and white would divide by zero, so the span falls back to 1. The clamp
            // to 4096 either way keeps a factor of at most 2 * 65536 times a code within 32 bits.
            const double span = white - black != 0 ? white - black : 1;
            return int32_t(std::clamp((c - black) * range / span, -128.0 * 32, 128.0 * 32));
        };
        for (int i = 0; i < 256; ++i) {
            const int x = i - 128;
            // Black and white references of 128 and 255 leave the chroma code unchanged, as (x -
            // 0) * 127 / 127.
            const int32_t cr = code(x, p.RefBW[4] - 128, p.RefBW[5] - 128, 127);
            const int32_t cb = code(x, p.RefBW[2] - 128, p.RefBW[3] - 128, 127);
            fCrR[i] = (d1 * cr + kHalf) >> kShift;
            fCbB[i] = (d3 * cb + kHalf) >> kShift;
            // Green depends on both chroma codes, so its two parts stay in fixed point and are
            // shifted only after YCbCrPixel has added them. The rounding half is in fCbG alone, so
            // it counts once.
            fCrG[i] = d2 * cr;
            fCbG[i] = d4 * cb + kHalf;
            // References of 0 and 255 leave luma as it is; with 16 and 235, code 126 becomes 110 *
            // 255 / 219, cut to 128.
            fYTab[i] = code(i, p.RefBW[0], p.RefBW[1], 255);
        }
    }
}

// Gives the bytes of one unit in one plane, or 0 when the checked helpers yield no size. A 5-pixel
// row with 2 x 2 subsampling needs 3 blocks of 6 bytes, so 18 bytes that cover two image rows.
int64_t TTIFFRowConverter::UnitBytes(int64_t width) const {
    if (fLayout == lYCbCr && Subsampled(fPage)) {
        const int64_t blocks = (width + fPage.SubH - 1) / fPage.SubH;
        return IECheckedMul(blocks, int64_t(fPage.SubH) * fPage.SubV + 2).value_or(0);
    }
    return IECheckedRowLen(width, fPage.Bits, fPlanes > 1 ? 1 : fPage.Samples).value_or(0);
}

// Returns null when the page keeps no mask, so callers test the pointer before storing alpha.
// SetFull(false) goes with each row handed out, as its values may be less than opaque.
uint8_t* TTIFFRowConverter::MaskRow(int64_t y) const {
    if (!fPage.Mask) return nullptr;
    fPage.Mask->SetFull(false);
    return fPage.Mask->GetScanLine(static_cast<int>(y));
}

// Writes n pixels starting at column x0 of row y. planes holds one pointer per plane, or just one
// for chunky data; rows matters only to subsampled YCbCr, where one unit fills several image rows.
void TTIFFRowConverter::Convert(const uint8_t* const* planes, TIEBitmap& bitmap, int64_t x0, int64_t n, int64_t y,
                                int64_t rows) {
    const uint8_t* src = planes[0];
    // Three 8-bit colour planes go straight into the blue-first image row, without the detour
    // through fChunky.
    if (fPlanes == 3 && fLayout == lRGB8) {
        uint8_t* d = bitmap.GetScanLine(static_cast<int>(y)) + 3 * x0;
        const uint8_t *red = planes[0], *green = planes[1], *blue = planes[2];
        for (int64_t i = 0; i < n; ++i, d += 3) {
            d[0] = blue[i];
            d[1] = green[i];
            d[2] = red[i];
        }
        return;
    }
    if (fPlanes > 1 && fLayout != lGeneric) {
        // Whole-byte samples of separate planes: interleaved into one chunky row.
        const int bytes = fPage.Bits / 8, s = fPage.Samples;
        fChunky.resize(size_t(n) * size_t(s) * size_t(bytes));
        for (int k = 0; k < s; ++k) {
            const uint8_t* q = planes[k];
            uint8_t* d = fChunky.data() + size_t(k) * size_t(bytes);
            for (int64_t i = 0; i < n; ++i, q += bytes, d += size_t(s) * size_t(bytes))
                std::memcpy(d, q, size_t(bytes));
        }
        src = fChunky.data();
    }
    // This path fetches its own scan lines, since one unit can span several.
    if (fLayout == lYCbCr) {
        YCbCr(src, bitmap, x0, n, y, rows);
        return;
    }
    uint8_t* dst = bitmap.GetScanLine(static_cast<int>(y));
    if (fLayout == lGeneric)
        Generic(planes, dst, x0, n, y);
    else
        Chunky(src, dst, x0, n, y);
}

void TTIFFRowConverter::Chunky(const uint8_t* src, uint8_t* dst, int64_t x0, int64_t n, int64_t y) {
    const int s = fPage.Samples;
    uint8_t* d = dst + 3 * x0;
    switch (fLayout) {
    case lRGB8: {
        uint8_t* m = s == 4 ? MaskRow(y) : nullptr;
        if (s == 3) {
            if (fJPEGAsBGR)
                std::memcpy(d, src, static_cast<size_t>(n) * 3);
            else
                IERGBToBGR(src, static_cast<int>(n), d);
            break;
        }
        for (int64_t i = 0; i < n; ++i, src += 4, d += 3) {
            d[0] = src[2];
            d[1] = src[1];
            d[2] = src[0];
            if (m) m[x0 + i] = src[3];
        }
        break;
    }
    case lRGB555: IERGB555ToBGR(src, static_cast<int>(n), false, d); break;
    case lPaletteAlpha: {
        uint8_t* m = MaskRow(y);
        for (int64_t i = 0; i < n; ++i, src += 2, d += 3) {
            IEPutBGR(d, fPalette[src[0]]);
            if (m) m[x0 + i] = uint8_t(255 - src[1]);
        }
        break;
    }
    case lPalette:
        // Small indexes are widened to a byte each so that the lookup below serves every depth up
        // to 8.
        if (fPage.Bits < 8) {
            fUnpacked.resize(size_t(n) * size_t(s) + 8);
            UnpackSamples(src, fPage.Bits, n * s, fUnpacked.data());
            src = fUnpacked.data();
        }
        for (int64_t i = 0; i < n; ++i, src += s, d += 3) IEPutBGR(d, fPalette[src[0]]);
        break;
    case lGray8: IEGrayToBGR(src, static_cast<int>(n), fInvert, d); break;
    case lBilevel: {
        const uint8_t flip = fInvert ? 0xFF : 0x00;
        // Whole bytes can be flipped only if the chunk starts on a byte boundary of the image row.
        // The last byte is written whole, so up to 7 bits beyond n are replaced too; other starts
        // go bit by bit and touch only their own pixels.
        if ((x0 & 7) == 0) {
            uint8_t* o = dst + x0 / 8;
            const int64_t bytes = (n + 7) / 8;
            for (int64_t i = 0; i < bytes; ++i) o[i] = uint8_t(src[i] ^ flip);
        } else {
            for (int64_t i = 0; i < n; ++i) IESetBit1(dst, x0 + i, IEGetBit1(src, i) != fInvert);
        }
        break;
    }
    case lCMYK:
        for (int64_t i = 0; i < n; ++i, src += 4, d += 3) {
            // Ink amounts become light by taking them from 255, and black scales all three
            // colours. With cyan 55 and black 55, red is 200 * 200 / 255, cut to 156.
            const unsigned k = 255 - src[3];
            d[2] = uint8_t(k * (255 - src[0]) / 255);
            d[1] = uint8_t(k * (255 - src[1]) / 255);
            d[0] = uint8_t(k * (255 - src[2]) / 255);
        }
        break;
    case lLab:
        for (int64_t i = 0; i < n; ++i, src += 3, d += 3) IECIELAB2RGB(src[0], src[1], src[2], d[2], d[1], d[0]);
        break;
    case lYCbCr:
    // Convert hands these two layouts to their own methods, so they do not arrive here.
    case lGeneric: break;
    }
}

// Reads count samples, starting at sample index first and moving step samples each time, and
// writes them stride apart in out. Results cover 0 to 65535 whatever the depth, except palette
// indexes, which stay raw.
void TTIFFRowConverter::Quanta(const uint8_t* src, int64_t first, int64_t step, int64_t count, uint16_t* out,
                               int stride) const {
    const int b = fPage.Bits;
    if (IsFloat(fPage)) {
        const int bytes = b / 8;
        const double lo = fPage.SMin, span = fPage.SMax - fPage.SMin;
        // The page's SMin to SMax range is stretched over 16 bits; an empty or infinite range
        // falls back to 0 to 1. With -1 to 1, the value 0 gives 32767.5, rounded to 32768.
        const double scale = span > 0 && std::isfinite(span) ? 65535.0 / span : 65535.0;
        const double base = span > 0 && std::isfinite(span) ? lo : 0.0;
        src += first * bytes;
        for (int64_t i = 0; i < count; ++i, src += step * bytes, out += stride)
            *out = ClampQuantum((FloatAt(src, bytes, fIntel) - base) * scale);
        return;
    }
    if (b == 8) {
        // Multiplying by 257 repeats the byte in both halves, so 255 becomes exactly 65535.
        const uint16_t f = fRawIndex ? 1 : 257;
        src += first;
        for (int64_t i = 0; i < count; ++i, src += step, out += stride) *out = uint16_t(*src * f);
    } else if (b == 16) {
        const int hi = fIntel ? 1 : 0;
        src += 2 * first;
        for (int64_t i = 0; i < count; ++i, src += 2 * step, out += stride) {
            uint16_t v = uint16_t((src[hi] << 8) | src[1 - hi]);
            // The 12-bit value is cut to its upper 8 bits and spread again: 4095 becomes 255 and
            // then 65535. The minimum caps values that use more than 12 bits.
            if (fGrayShift == 4 && !fRawIndex) v = uint16_t(std::min(v >> 4, 255) * 257);
            *out = v;
        }
    } else if (b < 16) {
        for (int64_t i = 0, at = first; i < count; ++i, at += step, out += stride) {
            const uint32_t v = BitsAt(src, at, b);
            *out = fRawIndex ? uint16_t(v) : fScale[v];
        }
    } else if (b == 32) {
        src += 4 * first;
        for (int64_t i = 0; i < count; ++i, src += 4 * step, out += stride) {
            uint64_t v = 0;
            // Since 2^32 - 1 = 65535 * 65537, the division below maps the largest sample to
            // exactly 65535.
            for (int k = 0; k < 4; ++k) v = (v << 8) | src[fIntel ? 3 - k : k];
            *out = uint16_t(v / 65537);
        }
    } else {
        const double max = double((uint64_t(1) << b) - 1);
        // Of the depths from 17 to 31 only 24 fills whole bytes and follows the file's byte order;
        // the others are packed most significant bit first.
        if (b % 8 == 0) {
            const int bytes = b / 8;
            src += first * bytes;
            for (int64_t i = 0; i < count; ++i, src += step * bytes, out += stride) {
                uint32_t v = 0;
                for (int k = 0; k < bytes; ++k) v = (v << 8) | src[fIntel ? bytes - 1 - k : k];
                *out = ClampQuantum(65535.0 * v / max);
            }
        } else {
            for (int64_t i = 0, at = first; i < count; ++i, at += step, out += stride)
                *out = ClampQuantum(65535.0 * BitsAt(src, at, b) / max);
        }
    }
}

void TTIFFRowConverter::Generic(const uint8_t* const* planes, uint8_t* dst, int64_t x0, int64_t n, int64_t y) {
    const int s = fPage.Samples;
    const int ph = DecodedPhotometric(fPage);
    // Only the colour samples and the alpha are converted; further extra samples are passed over.
    const int colours = std::min(ph == kTIFFPhotoRGB || ph == kTIFFPhotoSeparated ? TIFFColourSamples(ph) : 1, s);
    const int a = fPage.AlphaSample >= colours && fPage.AlphaSample < s && fPage.Mask ? fPage.AlphaSample : -1;
    // Room for four inks and an alpha. For RGB with alpha in sample 5, the list becomes 0, 1, 2, 5
    // and m is 4, so alpha is the last value of each pixel.
    int picked[5] = {0, 1, 2, 3, 0};
    int m = colours;
    if (a >= 0) picked[m++] = a;
    fQuanta.resize(size_t(n) * size_t(m));
    uint16_t* q = fQuanta.data();
    for (int j = 0; j < m; ++j) {
        const int k = picked[j];
        // In separate planes a sample's neighbours lie side by side; in chunky data they are a
        // whole pixel of s samples apart. Either way fQuanta ends up interleaved, m values a
        // pixel.
        if (fPlanes > 1)
            Quanta(planes[k], 0, 1, n, q + j, m);
        else
            Quanta(planes[0], k, s, n, q + j, m);
    }
    uint8_t* d = dst + 3 * x0;
    switch (ph) {
    case kTIFFPhotoWhiteIsZero:
    case kTIFFPhotoBlackIsZero:
        for (int64_t i = 0; i < n; ++i, d += 3) {
            const uint16_t v = q[size_t(i) * size_t(m)];
            // The inversion is done at 16 bits, before the reduction to 8.
            d[0] = d[1] = d[2] = IEScale16To8(fInvert ? uint16_t(65535 - v) : v);
        }
        break;
    case kTIFFPhotoPalette: {
        const std::vector<TRGB>& map = fPage.ColorMap;
        for (int64_t i = 0; i < n; ++i, d += 3) {
            const uint16_t v = q[size_t(i) * size_t(m)];
            // An index beyond the colour map gives a default TRGB instead of reading past its end.
            IEPutBGR(d, v < map.size() ? map[v] : TRGB{});
        }
        break;
    }
    case kTIFFPhotoRGB:
        for (int64_t i = 0; i < n; ++i, d += 3) {
            const uint16_t* p = q + size_t(i) * size_t(m);
            d[0] = IEScale16To8(p[2]);
            d[1] = IEScale16To8(p[1]);
            d[2] = IEScale16To8(p[0]);
        }
        break;
    case kTIFFPhotoSeparated:
        for (int64_t i = 0; i < n; ++i, d += 3) {
            const uint16_t* p = q + size_t(i) * size_t(m);
            // The same ink arithmetic as the 8-bit CMYK row, but in 16-bit range and rounded by
            // ClampQuantum.
            const double k = 65535.0 - p[3];
            d[2] = IEScale16To8(ClampQuantum(k * (65535.0 - p[0]) / 65535.0));
            d[1] = IEScale16To8(ClampQuantum(k * (65535.0 - p[1]) / 65535.0));
            d[0] = IEScale16To8(ClampQuantum(k * (65535.0 - p[2]) / 65535.0));
        }
        break;
    default: break;
    }
    if (a >= 0) {
        if (uint8_t* mask = MaskRow(y)) {
            // Quanta leaves all samples of a palette page unscaled, alpha included, so alpha is
            // scaled here: a 4-bit 15 becomes 65535. A 16-bit alpha already covers the full range.
            const bool raw = fRawIndex && fPage.Bits < 16 && !fScale.empty();
            for (int64_t i = 0; i < n; ++i) {
                const uint16_t v = q[size_t(i) * size_t(m) + size_t(m - 1)];
                mask[x0 + i] = IEScale16To8(raw ? fScale[std::min<size_t>(v, fScale.size() - 1)] : v);
            }
        }
    }
}

void TTIFFRowConverter::YCbCrPixel(int yy, int cb, int cr, uint8_t* d) const {
    const int32_t base = fYTab[yy];
    // Chroma can push a colour outside 0 to 255, so each sum is clamped before it is narrowed to a
    // byte.
    d[2] = uint8_t(std::clamp(base + fCrR[cr], 0, 255));
    d[1] = uint8_t(std::clamp(base + int32_t((int64_t(fCbG[cb]) + fCrG[cr]) >> 16), 0, 255));
    d[0] = uint8_t(std::clamp(base + fCbB[cb], 0, 255));
}

void TTIFFRowConverter::YCbCr(const uint8_t* src, TIEBitmap& bitmap, int64_t x0, int64_t n, int64_t y, int64_t rows) {
    const int h = fPage.SubH, v = fPage.SubV;
    // Without subsampling each pixel carries its own Cb and Cr, and further samples, alpha among
    // them, may follow.
    if (h * v == 1) {
        const int s = fPage.Samples;
        uint8_t* d = bitmap.GetScanLine(static_cast<int>(y)) + 3 * x0;
        const int a = fPage.AlphaSample;
        uint8_t* m = a >= 0 ? MaskRow(y) : nullptr;
        for (int64_t i = 0; i < n; ++i, src += s, d += 3) {
            YCbCrPixel(src[0], src[1], src[2], d);
            if (m) m[x0 + i] = src[a];
        }
        return;
    }
    // Blocks of h x v luma samples followed by one Cb and one Cr for the whole block.
    const int block = h * v + 2;
    // Rounded up, because the last block may hang over the right edge: 5 pixels with h = 2 take 3
    // blocks, and the test on x below drops the sixth column.
    const int64_t blocks = (n + h - 1) / h;
    // The last unit of a page or chunk may cover fewer than v image rows, so rows limits the loop
    // too.
    for (int64_t j = 0; j < rows && j < v; ++j) {
        uint8_t* row = bitmap.GetScanLine(static_cast<int>(y + j)) + 3 * x0;
        // Every image row walks the same blocks from the start, since each block holds the luma of
        // all v rows.
        const uint8_t* b = src;
        for (int64_t bx = 0; bx < blocks; ++bx, b += block) {
            // For 2 x 2 blocks the bytes are four luma samples, row by row, then Cb at offset 4
            // and Cr at offset 5. The luma of row 1, column 0 is therefore at 1 * 2 + 0 = 2.
            const int cb = b[h * v], cr = b[h * v + 1];
            for (int i = 0; i < h; ++i) {
                const int64_t x = bx * h + i;
                if (x >= n) break;
                YCbCrPixel(b[j * h + i], cb, cr, row + 3 * x);
            }
        }
    }
}

} // namespace corvane
