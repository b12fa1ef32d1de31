#include "formats/gif/giffilter.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "formats/gif/giflzw.h"
#include "platform/iebytes.h"
#include "image/iereadkit.h"
#include "image/iexmp.h"

namespace corvane {

namespace {

constexpr int kGifScreenDescriptorSize = 13;
constexpr int kGifImageDescriptorSize = 9;
constexpr int kGifGraphicControlSize = 6;   // block size, packed, delay (2), index, terminator
constexpr int kGifMaxColors = 256;

constexpr uint8_t kGifExtension = 0x21;
constexpr uint8_t kGifImageSeparator = 0x2C;
constexpr uint8_t kGifTrailer = 0x3B;
constexpr uint8_t kGifGraphicControlLabel = 0xF9;
constexpr uint8_t kGifCommentLabel = 0xFE;
constexpr uint8_t kGifApplicationLabel = 0xFF;
// The application block of an XMP packet. The packet's bytes follow as they are, so a reader
// that walks sub-blocks lands on a "magic trailer" of 0x01, 0xFF down to 0x00, then the terminator.
constexpr char kGifXmpApplication[] = "XMP DataXMP";
constexpr size_t kGifXmpApplicationSize = sizeof kGifXmpApplication - 1;
constexpr size_t kGifXmpTrailerSize = 258;

constexpr uint8_t kGifColorTableFlag = 0x80;
constexpr uint8_t kGifInterlaceFlag = 0x40;
constexpr uint8_t kGifTableSizeBits = 0x07;
constexpr uint8_t kGifTransparencyFlag = 0x01;

// LZW output cannot outgrow its input by more than this: a code of at least 3 bits stands for at
// most a whole table's string. A frame larger than the data left could ever give is refused.
constexpr int64_t kGifMaxBytesPerDataByte = 4096 * 8 / 3 + 1;

struct TGifColorTable {
    TRGB Colors[kGifMaxColors] = {};
    int Count = 0;
    int Bits = 0;   // size bits + 1
};

// A frame without any colour table shows its indices as grays.
TGifColorTable GrayTable() {
    TGifColorTable t;
    t.Count = kGifMaxColors;
    t.Bits = 8;
    for (int i = 0; i < kGifMaxColors; ++i) t.Colors[i] = CreateRGB(uint8_t(i), uint8_t(i), uint8_t(i));
    return t;
}

void ReadColorTable(TStream& stream, uint8_t packed, TGifColorTable& table) {
    table.Bits = (packed & kGifTableSizeBits) + 1;
    table.Count = 1 << table.Bits;
    // The file's order is red, green, blue.
    IEReadColorTable(stream, table.Count, 3, ieOrderRGB, table.Colors);
}

struct TGraphicControl {
    bool Transparent = false;
    int Delay = 0;
    int TransparentIndex = 0;
};

// Each non-empty comment sub-block, up to its first NUL, is one line.
class TCommentSink final : public TGIFSubBlockSink {
public:
    explicit TCommentSink(TStringList& list) : fList(list) {}
    void Piece(const uint8_t* bytes, int64_t n) override { fText.append(reinterpret_cast<const char*>(bytes), n); }
    void BlockEnd() override {
        const size_t nul = fText.find('\0');
        if (nul != std::string::npos) fText.resize(nul);
        if (!fText.empty()) fList.Add(fText);
        fText.clear();
    }

private:
    TStringList& fList;
    std::string fText;
};

bool Report(TProgressRec& progress, int per) {
    if (progress.ProgressEvent) progress.ProgressEvent(progress.Sender, per);
    return progress.Aborted();
}

bool AtEnd(TStream& stream) { return stream.GetPosition() >= stream.GetSize(); }

// The code-size byte and the data sub-blocks of a frame that is not decoded.
void SkipImageData(TStream& stream) {
    uint8_t codeSize;
    if (IEReadPadded(stream, &codeSize, 1) == 1) GIFSkipSubBlocks(stream);
}

inline bool IsBlackWhite(const TGifColorTable& t) {
    return t.Count == 2 && t.Colors[0] == CreateRGB(0, 0, 0) && t.Colors[1] == CreateRGB(255, 255, 255);
}

// Index 1 is a set bit, most significant bit first; the bits after the row's end stay 0.
void IndicesToBits(const uint8_t* src, int width, uint8_t* dst) {
    std::memset(dst, 0, static_cast<size_t>((width + 7) / 8));
    for (int x = 0; x < width; ++x)
        if (src[x] == 1) dst[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
}

std::vector<uint8_t> AllocateIndices(int64_t area) {
    if (gIEMaxImageBytes > 0 && area > gIEMaxImageBytes)
        throw EIEOutOfMemory("Not enough memory for a GIF frame of " + std::to_string(area) + " pixels");
    try {
        return std::vector<uint8_t>(static_cast<size_t>(area));
    } catch (const std::bad_alloc&) {
        throw EIEOutOfMemory("Not enough memory for a GIF frame of " + std::to_string(area) + " pixels");
    }
}

// Reads the rest of an application extension whose label has been read: when it is the first XMP
// packet, into the record; else skipped.
void ReadApplicationExtension(TStream& stream, TIOParamsVals& params) {
    const int64_t at = stream.GetPosition();
    uint8_t id[1 + kGifXmpApplicationSize] = {};
    if (IEReadPadded(stream, id, sizeof id) < int64_t(sizeof id) || id[0] != kGifXmpApplicationSize ||
        std::memcmp(id + 1, kGifXmpApplication, kGifXmpApplicationSize) != 0 || !params.XMP_Packet.empty()) {
        stream.SetPosition(at);
        GIFSkipSubBlocks(stream);
        return;
    }
    const int64_t start = stream.GetPosition();
    GIFSkipSubBlocks(stream);
    const int64_t length = stream.GetPosition() - start;
    if (length > kIEMaxXMPBytes) {
        params.XMP_Note = "The XMP packet was refused: it is larger than " + std::to_string(kIEMaxXMPBytes >> 20) + " MiB.";
        return;
    }
    std::string raw(static_cast<size_t>(length), '\0');
    stream.SetPosition(start);
    raw.resize(static_cast<size_t>(std::max<int64_t>(0, IEReadPadded(stream, raw.data(), length))));
    stream.SetPosition(start + length);
    bool trailer = raw.size() >= kGifXmpTrailerSize && uint8_t(raw[raw.size() - kGifXmpTrailerSize]) == 0x01;
    for (size_t k = 1; trailer && k < kGifXmpTrailerSize; ++k)
        trailer = uint8_t(raw[raw.size() - kGifXmpTrailerSize + k]) == uint8_t(k < kGifXmpTrailerSize - 1 ? 256 - k : 0);
    raw.resize(trailer ? raw.size() - kGifXmpTrailerSize : raw.empty() ? 0 : raw.size() - 1);
    params.XMP_Packet = std::move(raw);
}

} // namespace

void ReadGifStream(TStream& stream, TIEBitmap& bitmap, int& numi, TIOParamsVals& params,
                   TProgressRec& progress, bool preview, std::unique_ptr<TIEMask>& mask, bool noMask) {
    numi = 0;
    if (Report(progress, 0)) return;
    TGraphicControl control;
    const int wanted = params.GIF_ImageIndex;

    uint8_t head[kGifScreenDescriptorSize];
    TIEByteReader h = IEReadHeader(stream, head, sizeof head);
    if (std::memcmp(head, "GIF", 3) != 0) {
        progress.Abort();
        return;
    }
    params.GIF_Version.assign(reinterpret_cast<const char*>(head), 6);
    h.Skip(6);
    params.GIF_WinWidth = h.U16LE();
    params.GIF_WinHeight = h.U16LE();
    const uint8_t screenPacked = h.U8();
    const uint8_t backgroundIndex = h.U8();
    params.GIF_Ratio = h.U8();
    params.DpiX = gSystemDPIX;
    params.DpiY = gSystemDPIY;
    params.SamplesPerPixel = 1;

    TGifColorTable global;
    const bool hasGlobal = (screenPacked & kGifColorTableFlag) != 0;
    if (hasGlobal) {
        ReadColorTable(stream, screenPacked, global);
        params.GIF_Background = TIEPalette256(global.Colors, global.Count)[backgroundIndex];
    }

    if (AtEnd(stream)) progress.Abort();
    const TGIFLZWDecompFunc decode = params.GIF_LZWDecompFunc ? params.GIF_LZWDecompFunc : DefGIF_LZWDECOMPFUNC;

    while (!progress.Aborted()) {
        uint8_t introducer;
        if (IEReadPadded(stream, &introducer, 1) < 1) {
            // The end of the stream stands for the trailer; the status still tells the cut.
            progress.MarkTruncated();
            break;
        }
        if (introducer == kGifTrailer) break;

        if (introducer == kGifExtension) {
            uint8_t label = 0;
            IEReadPadded(stream, &label, 1);
            if (label == kGifGraphicControlLabel && numi == wanted) {
                uint8_t raw[kGifGraphicControlSize];
                TIEByteReader g = IEReadHeader(stream, raw, sizeof raw);
                g.Skip(1);
                control.Transparent = (g.U8() & kGifTransparencyFlag) != 0;
                control.Delay = g.U16LE();
                control.TransparentIndex = g.U8();
            } else if (label == kGifCommentLabel) {
                TCommentSink sink(*params.GIF_Comments);
                GIFWalkSubBlocks(stream, &sink);
            } else if (label == kGifApplicationLabel) {
                ReadApplicationExtension(stream, params);
            } else {
                GIFSkipSubBlocks(stream);
            }
            continue;
        }
        if (introducer != kGifImageSeparator) continue;

        uint8_t raw[kGifImageDescriptorSize];
        TIEByteReader d = IEReadHeader(stream, raw, sizeof raw);
        const int left = d.U16LE();
        const int top = d.U16LE();
        const int width = d.U16LE();
        const int height = d.U16LE();
        const uint8_t packed = d.U8();
        TGifColorTable local;
        const bool hasLocal = (packed & kGifColorTableFlag) != 0;
        if (hasLocal) ReadColorTable(stream, packed, local);

        if (numi != wanted) {
            SkipImageData(stream);
            ++numi;
            continue;
        }
        if (Report(progress, 30)) break;

        const TGifColorTable& table = hasLocal ? local : hasGlobal ? global : GrayTable();
        const TIEPalette256 palette(table.Colors, table.Count);
        const bool interlaced = (packed & kGifInterlaceFlag) != 0;
        params.GIF_TranspColor = palette[static_cast<unsigned>(control.TransparentIndex)];
        params.GIF_XPos = left;
        params.GIF_YPos = top;
        params.Width = width;
        params.Height = height;
        params.GIF_DelayTime = control.Delay;
        params.GIF_FlagTranspColor = control.Transparent;
        params.GIF_Interlaced = interlaced;

        std::vector<uint8_t> indices;
        if (preview) {
            SkipImageData(stream);
        } else {
            const int64_t area = int64_t(width) * height;
            const int64_t start = stream.GetPosition();
            const int64_t remaining = std::max<int64_t>(0, stream.GetSize() - start);
            const auto reach = IECheckedMul(remaining, kGifMaxBytesPerDataByte);
            if (!reach || area > *reach) {
                progress.Abort();
                break;
            }
            indices = AllocateIndices(area);
            if (decode) decode(stream, height, width, interlaced, indices.data());
            // A decoder that fails puts the stream back: an unchanged position is the failure.
            if (stream.GetPosition() == start) {
                progress.Abort();
                break;
            }
            if (Report(progress, 70)) break;
        }

        params.BitsPerSample = table.Bits;
        params.SetColorMap(table.Colors, table.Count);

        if (!preview) {
            const bool oneBit = IsBlackWhite(table);
            bitmap.Allocate(width, height, oneBit ? ie1g : ie24RGB);
            TIEMask* m = nullptr;
            if (!noMask) {
                m = &IEPrepareMask(mask, width, height);
            }
            const uint8_t transparent = static_cast<uint8_t>(control.TransparentIndex);
            for (int y = 0; y < height; ++y) {
                const uint8_t* src = indices.data() + int64_t(y) * width;
                if (oneBit) IndicesToBits(src, width, bitmap.GetScanLine(y));
                else IEIndicesToBGR(src, 8, width, palette, bitmap.GetScanLine(y));
                if (m && control.Transparent) {
                    uint8_t* mrow = m->GetScanLine(y);
                    for (int x = 0; x < width; ++x)
                        if (src[x] == transparent) mrow[x] = 0;
                }
            }
        }
        ++numi;
    }

    params.GIF_ImageCount = numi;
    if (!progress.Aborted()) Report(progress, 100);
}

void ReadGif(const std::string& fileName, TIEBitmap& bitmap, int& numi, TIOParamsVals& params,
             TProgressRec& progress, std::unique_ptr<TIEMask>& mask, bool noMask) {
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    ReadGifStream(stream, bitmap, numi, params, progress, false, mask, noMask);
}

} // namespace corvane
