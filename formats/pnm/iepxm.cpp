#include "formats/pnm/iepxm.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "image/iebits1.h"
#include "platform/iebytes.h"
#include "image/iereadkit.h"

namespace corvane {

namespace {
// The most header tokens the content test looks at before giving up.
constexpr int kPxmTryTokenLimit = 501;
// Longer tokens are consumed but kept only this long (no number or magic is longer).
constexpr size_t kPxmMaxTokenLength = 64;
constexpr size_t kPxmMaxCommentLength = 65536;
// Numbers saturate here instead of overflowing (no real size or sample comes near).
constexpr int64_t kPxmNumberCap = int64_t(1) << 40;
// Above this maximum value the binary samples are two bytes, most significant first.
constexpr int64_t kPxmMaxByteSample = 255;
constexpr size_t kPxmScanBlock = 1 << 16;

inline bool IsAlnum(int c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The text of the file read in blocks: header tokens (runs of letters and digits; any other
// character separates them; "#" starts a comment to the end of the line, one token, trimmed),
// the numbers of the text rasters and the characters of "P1" rows.
class TPXMScanner {
public:
    explicit TPXMScanner(TStream& stream) : fStream(stream), fStart(stream.GetPosition()) {}

    // The next header token, or false at the end of the stream.
    bool NextToken(std::string& token, bool& isComment) {
        token.clear();
        isComment = false;
        fNegative = false;
        int c = Get();
        while (c >= 0 && !IsAlnum(c) && c != '#') {
            fNegative = c == '-';
            c = Get();
        }
        if (c < 0) return false;
        if (c == '#') {
            isComment = true;
            for (c = Get(); c >= 0 && c != '\n' && c != '\r'; c = Get())
                if (token.size() < kPxmMaxCommentLength) token.push_back(static_cast<char>(c));
            Trim(token);
            fTokenEnd = fConsumed;
            return true;
        }
        for (; c >= 0 && IsAlnum(c); c = Get())
            if (token.size() < kPxmMaxTokenLength) token.push_back(static_cast<char>(c));
        // The character that ended the token belongs to it; a comment it opens is still read.
        fTokenEnd = fConsumed;
        if (c == '#') Unget();
        return true;
    }

    // The next raster number: a token that is no number gives 0; comments are passed over.
    // False at the end of the stream.
    bool NextValue(int64_t& value) {
        int c = Get();
        for (;;) {
            while (c >= 0 && !IsAlnum(c) && c != '#') c = Get();
            if (c != '#') break;
            c = SkipLine();
        }
        if (c < 0) return false;
        int64_t v = 0;
        bool number = true;
        for (; c >= 0 && IsAlnum(c); c = Get()) {
            if (c >= '0' && c <= '9')
                v = v < kPxmNumberCap ? v * 10 + (c - '0') : v;
            else
                number = false;
        }
        if (c == '#') Unget();
        value = number ? v : 0;
        return true;
    }

    // The next "0" or "1" of a text bitmap; other characters and comments are passed over.
    // -1 at the end of the stream.
    int NextBit() {
        for (int c = Get(); c >= 0; c = Get()) {
            if (c == '0' || c == '1') return c - '0';
            if (c == '#') {
                c = SkipLine();
                if (c < 0) break;
            }
        }
        return -1;
    }

    // Where the binary data begin: right after the character that ended the last header token.
    int64_t DataPosition() const { return fStart + fTokenEnd; }
    // The last token came right after a minus sign: a negative number, though "-" separates.
    bool TokenNegative() const { return fNegative; }

private:
    int Get() {
        if (fPos == fLen) {
            const int64_t r = fStream.Read(fBuf.data(), static_cast<int64_t>(fBuf.size()));
            fPos = 0;
            fLen = r > 0 ? static_cast<size_t>(r) : 0;
            if (fLen == 0) return -1;
        }
        ++fConsumed;
        return fBuf[fPos++];
    }
    // Only ever right after a Get that returned a character.
    void Unget() {
        --fPos;
        --fConsumed;
    }
    int SkipLine() {
        int c = Get();
        while (c >= 0 && c != '\n' && c != '\r') c = Get();
        return c;
    }
    static void Trim(std::string& s) {
        size_t b = 0, e = s.size();
        while (b < e && IsBlank(static_cast<unsigned char>(s[b]))) ++b;
        while (e > b && IsBlank(static_cast<unsigned char>(s[e - 1]))) --e;
        s = s.substr(b, e - b);
    }

    TStream& fStream;
    int64_t fStart;
    std::array<uint8_t, kPxmScanBlock> fBuf;
    size_t fPos = 0;
    size_t fLen = 0;
    int64_t fConsumed = 0;
    int64_t fTokenEnd = 0;
    bool fNegative = false;
};

// A decimal token as a number; -1 when it is not one (saturates instead of overflowing).
int64_t PxmTokenValue(const std::string& token) {
    if (token.empty()) return -1;
    int64_t v = 0;
    for (char ch : token) {
        if (ch < '0' || ch > '9') return -1;
        v = v < kPxmNumberCap ? v * 10 + (ch - '0') : v;
    }
    return v;
}

bool IsMagic(const std::string& token) {
    return token.size() == 2 && token[0] == 'P' && token[1] >= '1' && token[1] <= '6';
}

// Trunc(value / maximum x 255), kept to the low 8 bits as the sample is stored.
inline uint8_t ScaleSample(int64_t value, int64_t maximum) { return static_cast<uint8_t>(value * 255 / maximum); }

struct TPXMHeader {
    char Kind = 0; // '1'..'6'; 0 when the first token is no magic
    int64_t Width = -1;
    int64_t Height = -1;
    int64_t MaxValue = -1;
    std::string WidthText, HeightText; // as the header wrote them
};

// The header, its comments appended to the record as they come.
TPXMHeader ReadHeader(TPXMScanner& scanner, TStringList& comments) {
    TPXMHeader h;
    std::string token;
    bool isComment = false;
    int fields = 0; // magic, width, height, maximum value taken so far
    int wanted = 4;
    while (fields < wanted && scanner.NextToken(token, isComment)) {
        if (isComment) {
            comments.Add(token);
            continue;
        }
        switch (fields++) {
        case 0:
            h.Kind = IsMagic(token) ? token[1] : 0;
            // A bitmap has no maximum value.
            if (h.Kind == '1' || h.Kind == '4') {
                h.MaxValue = 1;
                wanted = 3;
            }
            break;
        case 1: h.Width = PxmTokenValue(token); break;
        case 2: h.Height = PxmTokenValue(token); break;
        default: h.MaxValue = PxmTokenValue(token); break;
        }
        // "-8" is a number below 1, not 8.
        if (fields > 1 && scanner.TokenNegative()) {
            int64_t& field = fields == 2 ? h.Width : fields == 3 ? h.Height : h.MaxValue;
            if (field > 0) field = -field;
            token.insert(token.begin(), '-');
        }
        if (fields == 2) h.WidthText = token;
        if (fields == 3) h.HeightText = token;
    }
    return h;
}

// The row loop of the text rasters: row(y) decodes image row y and returns false when the data
// ran out. Progress counts each finished row; the abort flag is tested between rows.
template <class F>
void TextRows(int height, TProgressRec& progress, F&& row) {
    for (int y = 0; y < height; ++y) {
        if (progress.Aborted()) return;
        if (!row(y)) {
            progress.MarkTruncated();
            return;
        }
        progress.Done = y + 1;
        progress.Step(y + 1);
    }
}

// The binary rasters through the buffered row loop, with the progress reported after each row;
// without a progress event, rows of an image whose rows any thread may write (one not kept in a
// temporary file) are converted in bands side by side.
template <class F>
void BinaryRows(TStream& stream, TIEBitmap& bitmap, int height, int64_t rowLen, TProgressRec& progress, F&& row) {
    if (!progress.ProgressEvent && bitmap.GetLocation() != ieFile) {
        IEReadRowsBanded(stream, height, rowLen, rowLen, int64_t(bitmap.GetRowLen()), progress,
                         [&](const uint8_t* src, int64_t k) { row(src, static_cast<int>(k)); });
        progress.Done = height;
        return;
    }
    TProgressRec loop;
    loop.AbortFlag = progress.AbortFlag;
    loop.Truncated = progress.Truncated;
    IEReadRows(stream, height, rowLen, loop, [&](const uint8_t* src, int64_t k) {
        row(src, static_cast<int>(k));
        progress.Done = static_cast<int>(k + 1);
        progress.Step(k + 1);
    });
}

// Sample values to 8 bits, Trunc(v / maximum x 255) each, for every value the samples can hold.
std::vector<uint8_t> ScaleTable(int64_t maximum, bool twoBytes) {
    std::vector<uint8_t> table(twoBytes ? 65536 : 256);
    for (size_t v = 0; v < table.size(); ++v) table[v] = ScaleSample(static_cast<int64_t>(v), maximum);
    return table;
}

inline unsigned Sample16(const uint8_t* p) { return (unsigned(p[0]) << 8) | p[1]; }

// P6 rows: red, green and blue samples of one or two bytes, brought to blue, green, red.
void DecodeBinaryColour(TStream& stream, TIEBitmap& bitmap, const TPXMHeader& h, TProgressRec& progress) {
    const int w = static_cast<int>(h.Width), height = static_cast<int>(h.Height);
    const bool twoBytes = h.MaxValue > kPxmMaxByteSample;
    if (twoBytes) {
        // Two-byte samples cannot go in unscaled: each is brought to 8 bits as a graymap's is.
        const std::vector<uint8_t> table = ScaleTable(h.MaxValue, true);
        BinaryRows(stream, bitmap, height, h.Width * 6, progress, [&](const uint8_t* src, int y) {
            uint8_t* dst = bitmap.GetScanLine(y);
            for (int x = 0; x < w; ++x, src += 6, dst += 3) {
                dst[0] = table[Sample16(src + 4)];
                dst[1] = table[Sample16(src + 2)];
                dst[2] = table[Sample16(src)];
            }
        });
    } else if (h.MaxValue == kPxmMaxByteSample) {
        BinaryRows(stream, bitmap, height, h.Width * 3, progress,
                   [&](const uint8_t* src, int y) { IERGBToBGR(src, w, bitmap.GetScanLine(y)); });
    } else {
        // Samples run from 0 to the maximum value, as for a graymap: brought to 0..255.
        const std::vector<uint8_t> table = ScaleTable(h.MaxValue, false);
        BinaryRows(stream, bitmap, height, h.Width * 3, progress, [&](const uint8_t* src, int y) {
            uint8_t* dst = bitmap.GetScanLine(y);
            for (int x = 0; x < w; ++x, src += 3, dst += 3) {
                dst[0] = table[src[2]];
                dst[1] = table[src[1]];
                dst[2] = table[src[0]];
            }
        });
    }
}

void DecodeBinary(TStream& stream, TIEBitmap& bitmap, const TPXMHeader& h, TProgressRec& progress) {
    const int w = static_cast<int>(h.Width), height = static_cast<int>(h.Height);
    const bool twoBytes = h.MaxValue > kPxmMaxByteSample;
    switch (h.Kind) {
    case '4': {
        // Bit set = black, the opposite of the image's 1-bit rows.
        const int64_t rowLen = (h.Width + 7) / 8;
        BinaryRows(stream, bitmap, height, rowLen, progress, [&](const uint8_t* src, int y) {
            uint8_t* dst = bitmap.GetScanLine(y);
            for (int64_t i = 0; i < rowLen; ++i) dst[i] = static_cast<uint8_t>(~src[i]);
        });
        break;
    }
    case '5': {
        // Each sample's gray pixel, blue, green, red and a spare byte, so that a pixel goes in as
        // one four-byte store that the next pixel partly overwrites.
        const std::vector<uint8_t> scale = ScaleTable(h.MaxValue, twoBytes);
        std::vector<std::array<uint8_t, 4>> gray(scale.size());
        for (size_t v = 0; v < scale.size(); ++v) gray[v] = {scale[v], scale[v], scale[v], 0};
        BinaryRows(stream, bitmap, height, h.Width * (twoBytes ? 2 : 1), progress, [&](const uint8_t* src, int y) {
            uint8_t* dst = bitmap.GetScanLine(y);
            int x = 0;
            if (twoBytes)
                for (; x + 1 < w; ++x, dst += 3) std::memcpy(dst, gray[Sample16(src + 2 * x)].data(), 4);
            else
                for (; x + 1 < w; ++x, dst += 3) std::memcpy(dst, gray[src[x]].data(), 4);
            // The last pixel of the row: the fourth byte may lie past it.
            std::memcpy(dst, gray[twoBytes ? Sample16(src + 2 * x) : src[x]].data(), 3);
        });
        break;
    }
    case '6': DecodeBinaryColour(stream, bitmap, h, progress); break;
    default: break;
    }
}

void DecodeText(TPXMScanner& scanner, TIEBitmap& bitmap, const TPXMHeader& h, TProgressRec& progress) {
    const int w = static_cast<int>(h.Width), height = static_cast<int>(h.Height);
    switch (h.Kind) {
    case '1':
        // "0" is white, "1" black; the image's 1-bit rows show a set bit as white.
        TextRows(height, progress, [&](int y) {
            uint8_t* dst = bitmap.GetScanLine(y);
            for (int x = 0; x < w; ++x) {
                const int bit = scanner.NextBit();
                if (bit < 0) return false;
                IESetBit1(dst, x, bit == 0);
            }
            return true;
        });
        break;
    case '2':
        TextRows(height, progress, [&](int y) {
            uint8_t* dst = bitmap.GetScanLine(y);
            int64_t v = 0;
            for (int x = 0; x < w; ++x, dst += 3) {
                if (!scanner.NextValue(v)) return false;
                dst[0] = dst[1] = dst[2] = ScaleSample(v, h.MaxValue);
            }
            return true;
        });
        break;
    case '3':
        TextRows(height, progress, [&](int y) {
            uint8_t* dst = bitmap.GetScanLine(y);
            int64_t r = 0, g = 0, b = 0;
            for (int x = 0; x < w; ++x, dst += 3) {
                if (!scanner.NextValue(r) || !scanner.NextValue(g) || !scanner.NextValue(b)) return false;
                dst[0] = ScaleSample(b, h.MaxValue);
                dst[1] = ScaleSample(g, h.MaxValue);
                dst[2] = ScaleSample(r, h.MaxValue);
            }
            return true;
        });
        break;
    default: break;
    }
}

// Bytes the raster needs at the least: a text sample takes one character and a separator.
int64_t MinRasterBytes(const TPXMHeader& h) {
    const bool twoBytes = h.MaxValue > kPxmMaxByteSample;
    std::optional<int64_t> n;
    switch (h.Kind) {
    case '1': n = IECheckedMul(h.Width, h.Height); break;
    case '2': n = IECheckedArea(h.Width, h.Height, 2); break;
    case '3': n = IECheckedArea(h.Width, h.Height, 6); break;
    case '4': n = IECheckedMul((h.Width + 7) / 8, h.Height); break;
    case '5': n = IECheckedArea(h.Width, h.Height, twoBytes ? 2 : 1); break;
    case '6': n = IECheckedArea(h.Width, h.Height, twoBytes ? 6 : 3); break;
    default: break;
    }
    return n ? *n : -1;
}
} // namespace

bool TryPXM(TStream& stream) {
    const int64_t start = stream.GetPosition();
    TPXMScanner tokens(stream);
    std::string token;
    bool isComment = false;
    int seen = 0; // non-comment tokens taken: magic, width, height
    int64_t width = -1, height = -1;
    bool ok = true;
    for (int n = 0; n < kPxmTryTokenLimit && seen < 3 && tokens.NextToken(token, isComment); ++n) {
        if (isComment) continue;
        if (seen == 0) {
            ok = IsMagic(token);
            if (!ok) break;
        } else if (seen == 1) {
            width = PxmTokenValue(token);
        } else {
            height = PxmTokenValue(token);
        }
        ++seen;
    }
    stream.SetPosition(start);
    return ok && seen == 3 && width > 0 && height > 0;
}

void PXMReadStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress, bool preview) {
    params.PXM_Comments->Clear();
    TPXMScanner scanner(stream);
    const TPXMHeader h = ReadHeader(scanner, *params.PXM_Comments);
    if (h.Width < 1 || h.Height < 1) {
        const bool width = h.Width < 1;
        const std::string& text = width ? h.WidthText : h.HeightText;
        progress.Fail(ieFailCorrupt,
                      std::string("PNM: the ") + (width ? "width" : "height") +
                          (text.empty() ? " is missing" : " \"" + text + "\" is not a number of 1 or more"));
        return;
    }
    if (h.Width > INT_MAX || h.Height > INT_MAX) {
        progress.Fail(ieFailTooLarge,
                      "PNM: a picture of " + IESizeText(h.Width, h.Height) + " is larger than can be held");
        return;
    }
    params.FreeColorMap();
    params.Width = static_cast<int>(h.Width);
    params.Height = static_cast<int>(h.Height);
    params.DpiX = gSystemDPIX;
    params.DpiY = gSystemDPIY;
    progress.PerUnit = 100.0 / static_cast<double>(h.Height);
    progress.Done = 0;

    const bool bitmapKind = h.Kind == '1' || h.Kind == '4';
    // Samples are scaled by the maximum value: one below 1 leaves nothing to scale by.
    if (h.Kind == 0) {
        progress.Fail(ieFailNotFormat, "PNM: the file does not begin with a magic number from P1 to P6");
        return;
    }
    if (!bitmapKind && h.MaxValue < 1) {
        progress.Fail(ieFailCorrupt,
                      h.MaxValue < 0 ? std::string("PNM: the maximum value is missing or below 1")
                                     : "PNM: the maximum value " + std::to_string(h.MaxValue) + " is not 1 or more");
        return;
    }
    const bool colour = h.Kind == '3' || h.Kind == '6';
    params.BitsPerSample = bitmapKind ? 1 : h.MaxValue > kPxmMaxByteSample ? 16 : 8;
    params.SamplesPerPixel = colour ? 3 : 1;
    if (preview) return;

    const bool binary = h.Kind >= '4';
    if (binary) stream.SetPosition(scanner.DataPosition());
    // A raster beyond what the stream can hold, by far, is a broken header.
    const int64_t available = std::max<int64_t>(0, stream.GetSize() - scanner.DataPosition());
    if (h.Width > kIEMaxDimension || h.Height > kIEMaxDimension) {
        progress.Fail(ieFailTooLarge,
                      "PNM: a picture of " + IESizeText(h.Width, h.Height) + " is larger than can be held");
        return;
    }
    if (!IEPlausibleSize(MinRasterBytes(h), available)) {
        progress.Fail(ieFailCorrupt,
                      "PNM: the raster of " + IESizeText(h.Width, h.Height) + " is more than the " +
                          std::to_string(available) + " bytes of data can hold");
        return;
    }
    // The binary rasters write each row of the image themselves.
    if (!(binary ? IEAllocateImageForBands : IEAllocateImage)(bitmap, h.Width, h.Height, bitmapKind ? ie1g : ie24RGB,
                                                              progress, "PNM"))
        return;
    if (binary)
        DecodeBinary(stream, bitmap, h, progress);
    else
        DecodeText(scanner, bitmap, h, progress);
}

} // namespace corvane
