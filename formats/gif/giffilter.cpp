#include "formats/gif/giffilter.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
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
constexpr int kGifGraphicControlSize = 6; // block size, packed, delay (2), index, terminator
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
    int Bits = 0; // size bits + 1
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
        params.XMP_Note =
            "The XMP packet was refused: it is larger than " + std::to_string(kIEMaxXMPBytes >> 20) + " MiB.";
        return;
    }
    std::string raw(static_cast<size_t>(length), '\0');
    stream.SetPosition(start);
    raw.resize(static_cast<size_t>(std::max<int64_t>(0, IEReadPadded(stream, raw.data(), length))));
    stream.SetPosition(start + length);
    bool trailer = raw.size() >= kGifXmpTrailerSize && uint8_t(raw[raw.size() - kGifXmpTrailerSize]) == 0x01;
    for (size_t k = 1; trailer && k < kGifXmpTrailerSize; ++k)
        trailer =
            uint8_t(raw[raw.size() - kGifXmpTrailerSize + k]) == uint8_t(k < kGifXmpTrailerSize - 1 ? 256 - k : 0);
    raw.resize(trailer ? raw.size() - kGifXmpTrailerSize : raw.empty() ? 0 : raw.size() - 1);
    params.XMP_Packet = std::move(raw);
}

struct TGifScreen {
    TGifColorTable Global;
    bool HasGlobal = false;
};

struct TGifFrame {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    uint8_t Packed = 0;
    TGifColorTable Local;
    bool HasLocal = false;
};

// ---- header: the signature, the logical screen and the global colour table

bool ReadScreen(TStream& stream, TIOParamsVals& params, TProgressRec& progress, TGifScreen& screen) {
    uint8_t head[kGifScreenDescriptorSize];
    int64_t got = 0;
    TIEByteReader h = IEReadHeader(stream, head, sizeof head, &got);
    if (std::memcmp(head, "GIF", 3) != 0) {
        IEFailSignature(progress, got, "GIF", "the file does not begin with \"GIF\"");
        return false;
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

    screen.HasGlobal = (screenPacked & kGifColorTableFlag) != 0;
    if (screen.HasGlobal) {
        ReadColorTable(stream, screenPacked, screen.Global);
        params.GIF_Background = TIEPalette256(screen.Global.Colors, screen.Global.Count)[backgroundIndex];
    }
    // The blocks are still looked for (there are none): the frame count is recorded all the same.
    if (AtEnd(stream)) progress.Fail(ieFailCorrupt, "GIF: the file ends before its first block");
    return true;
}

// The graphic control of the wanted frame and the comments; any other extension is passed over.
void ReadExtension(TStream& stream, TIOParamsVals& params, TGraphicControl& control, bool wantedFrame) {
    uint8_t label = 0;
    IEReadPadded(stream, &label, 1);
    if (label == kGifGraphicControlLabel && wantedFrame) {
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
}

TGifFrame ReadFrameDescriptor(TStream& stream) {
    uint8_t raw[kGifImageDescriptorSize];
    TIEByteReader d = IEReadHeader(stream, raw, sizeof raw);
    TGifFrame f;
    for (int* field : {&f.Left, &f.Top, &f.Width, &f.Height}) *field = d.U16LE();
    f.Packed = d.U8();
    f.HasLocal = (f.Packed & kGifColorTableFlag) != 0;
    if (f.HasLocal) ReadColorTable(stream, f.Packed, f.Local);
    return f;
}

// The graphic control's fields, its transparent colour through the frame's palette.
void RecordControl(TIOParamsVals& params, const TIEPalette256& palette, const TGraphicControl& control) {
    params.GIF_TranspColor = palette[static_cast<unsigned>(control.TransparentIndex)];
    params.GIF_DelayTime = control.Delay;
    params.GIF_FlagTranspColor = control.Transparent;
}

void RecordFrame(TIOParamsVals& params, const TGifFrame& f) {
    params.GIF_XPos = f.Left;
    params.GIF_YPos = f.Top;
    params.Width = f.Width;
    params.Height = f.Height;
    params.GIF_Interlaced = (f.Packed & kGifInterlaceFlag) != 0;
}

// ---- plan and decode: the frame's indices, its area checked against what the data left can give

bool DecodeIndices(TStream& stream, const TGifFrame& f, int frameIndex, TGIFLZWDecompFunc decode,
                   TProgressRec& progress, std::vector<uint8_t>& indices) {
    const int64_t area = int64_t(f.Width) * f.Height;
    const int64_t start = stream.GetPosition();
    const int64_t remaining = std::max<int64_t>(0, stream.GetSize() - start);
    const auto reach = IECheckedMul(remaining, kGifMaxBytesPerDataByte);
    if (!reach || area > *reach) {
        progress.Fail(ieFailCorrupt,
                      "GIF: frame " + std::to_string(frameIndex) + " of " + IESizeText(f.Width, f.Height) +
                          " is more than the " + std::to_string(remaining) + " bytes left in the file can hold");
        return false;
    }
    indices = AllocateIndices(area);
    // A large frame is one long call of the decoder: it is heard from while it reads.
    TIEProgressStream heard(stream, progress);
    if (decode) decode(heard, f.Height, f.Width, (f.Packed & kGifInterlaceFlag) != 0, indices.data());
    if (progress.Aborted()) return false;
    // A decoder that fails puts the stream back: an unchanged position is the failure.
    if (stream.GetPosition() == start) {
        progress.Fail(ieFailCorrupt,
                      "GIF: the LZW data of frame " + std::to_string(frameIndex) + " could not be decoded");
        return false;
    }
    return true;
}

// The indices through the palette into the image; the transparent index clears the mask.
void WriteFrame(TIEBitmap& bitmap, std::unique_ptr<TIEMask>& mask, bool noMask, const TGifFrame& f,
                const TGifColorTable& table, const TIEPalette256& palette, const TGraphicControl& control,
                const std::vector<uint8_t>& indices) {
    const int width = f.Width, height = f.Height;
    const bool oneBit = IsBlackWhite(table);
    bitmap.Allocate(width, height, oneBit ? ie1g : ie24RGB);
    TIEMask* m = noMask ? nullptr : &IEPrepareMask(mask, width, height);
    const uint8_t transparent = static_cast<uint8_t>(control.TransparentIndex);
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = indices.data() + int64_t(y) * width;
        if (oneBit)
            IndicesToBits(src, width, bitmap.GetScanLine(y));
        else
            IEIndicesToBGR(src, 8, width, palette, bitmap.GetScanLine(y));
        if (m && control.Transparent) {
            uint8_t* mrow = m->GetScanLine(y);
            for (int x = 0; x < width; ++x)
                if (src[x] == transparent) mrow[x] = 0;
        }
    }
}

// The wanted frame: its record fields, then (unless only the parameters are wanted) its pixels.
// False when the read ends here.
bool ReadFrame(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress, bool preview,
               std::unique_ptr<TIEMask>& mask, bool noMask, const TGifScreen& screen, const TGifFrame& f,
               int frameIndex, const TGraphicControl& control, TGIFLZWDecompFunc decode) {
    const TGifColorTable& table = f.HasLocal ? f.Local : screen.HasGlobal ? screen.Global : GrayTable();
    const TIEPalette256 palette(table.Colors, table.Count);
    RecordControl(params, palette, control);
    RecordFrame(params, f);

    std::vector<uint8_t> indices;
    if (preview) {
        SkipImageData(stream);
    } else {
        if (!DecodeIndices(stream, f, frameIndex, decode, progress, indices)) return false;
        if (Report(progress, 70)) return false;
    }
    params.BitsPerSample = table.Bits;
    params.SetColorMap(table.Colors, table.Count);
    if (!preview) WriteFrame(bitmap, mask, noMask, f, table, palette, control, indices);
    return true;
}

} // namespace

void ReadGifStream(TStream& stream, TIEBitmap& bitmap, int& numi, TIOParamsVals& params, TProgressRec& progress,
                   bool preview, std::unique_ptr<TIEMask>& mask, bool noMask) {
    numi = 0;
    if (Report(progress, 0)) return;
    TGraphicControl control;
    const int wanted = params.GIF_ImageIndex;
    TGifScreen screen;
    if (!ReadScreen(stream, params, progress, screen)) return;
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
            ReadExtension(stream, params, control, numi == wanted);
            continue;
        }
        if (introducer != kGifImageSeparator) continue;

        const TGifFrame frame = ReadFrameDescriptor(stream);
        if (numi != wanted) {
            SkipImageData(stream);
            ++numi;
            continue;
        }
        if (Report(progress, 30)) break;
        if (!ReadFrame(stream, bitmap, params, progress, preview, mask, noMask, screen, frame, numi, control, decode))
            break;
        ++numi;
    }

    params.GIF_ImageCount = numi;
    if (numi <= wanted)
        progress.NothingRead("GIF: the file holds " + std::to_string(numi) + (numi == 1 ? " frame" : " frames") +
                             ", none at index " + std::to_string(wanted));
    if (!progress.Aborted()) Report(progress, 100);
}

void ReadGif(const std::string& fileName, TIEBitmap& bitmap, int& numi, TIOParamsVals& params, TProgressRec& progress,
             std::unique_ptr<TIEMask>& mask, bool noMask) {
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    ReadGifStream(stream, bitmap, numi, params, progress, false, mask, noMask);
}

} // namespace corvane
