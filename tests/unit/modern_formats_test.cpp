// WebP, HEIF/AVIF and JPEG XL: the readers against the libraries' own decoders, the rows against
// exiftool, the content tests, and the limits a forged header meets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/heif/heiffilt.h"
#include "formats/jxl/jxlfilt.h"
#include "image/ieformatdesc.h"
#include "formats/webp/webpfilt.h"
#include "image/ieformats.h"
#include "imageio/iepages.h"
#include "imageio/imageio.h"
#include "inforows/inforows.h"
#include "tools/iedigest.h"

using namespace corvane;

namespace {

const std::string kData = std::string(CORVANE_TEST_DATA) + "/";

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// SHA-1 of djxl's decode of path as blue, green, red rows; empty when djxl is not there.
std::string DjxlDigest(const std::string& path) {
    const std::string out = ::testing::TempDir() + "/djxl-reference.ppm";
    const std::string cmd = "djxl '" + path + "' '" + out + "' --quiet >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return {};
    const std::vector<uint8_t> ppm = ReadFile(out);
    std::remove(out.c_str());
    // P6, width, height, maxval, one white space, then the samples.
    size_t pos = 0;
    for (int fields = 0; fields < 4 && pos < ppm.size(); ++fields) {
        while (pos < ppm.size() && std::isspace(ppm[pos])) ++pos;
        while (pos < ppm.size() && !std::isspace(ppm[pos])) ++pos;
    }
    if (++pos > ppm.size()) return {};
    std::vector<uint8_t> bgr(ppm.begin() + static_cast<std::ptrdiff_t>(pos), ppm.end());
    for (size_t i = 0; i + 2 < bgr.size(); i += 3) std::swap(bgr[i], bgr[i + 2]);
    return IESha1Hex(bgr.data(), bgr.size());
}

std::string Row(const TInfoRows& rows, const std::string& caption) {
    for (const TInfoRow& r : rows)
        if (r.Parameter == caption) return r.Value;
    return "<none>";
}

struct TFixture {
    const char* File;
    int FileType;
    int Width, Height, Bits, Samples;
    // The SHA-1 of dwebp -ppm, heif-convert, djxl as tests/data/reference-digests.sh takes it; null
    // where the library's lossy float path rounds by the processor's vector units: then djxl's
    // decode on this machine is the reference.
    const char* Digest;
    // Special and EXIF rows; widths, heights, bit depths, chroma and brands as exiftool reads them.
    std::vector<std::pair<const char*, const char*>> Rows;
};

const TFixture kFixtures[] = {
    {"webp/lossy.webp",
     iefWEBP,
     64,
     48,
     8,
     3,
     "861263fc63426d1ab4d025b0890396bc2df9c5a2",
     {{"WEBP_Lossless", "false"}, {"WEBP_HasAlpha", "false"}, {"WEBP_Chunks", "VP8"}, {"WEBP_FrameCount", "1"}}},
    {"webp/lossless.webp",
     iefWEBP,
     64,
     48,
     8,
     3,
     "540744219ca748d4d26550df623f7fcb846d29ea",
     {{"WEBP_Lossless", "true"}, {"WEBP_Chunks", "VP8L"}}},
    {"webp/lossy-alpha.webp",
     iefWEBP,
     64,
     48,
     8,
     4,
     "bad3832cde32beec1f82515dd0ff1032a149ae53",
     {{"WEBP_Lossless", "false"}, {"WEBP_HasAlpha", "true"}, {"WEBP_Chunks", "VP8X, ALPH, VP8"}}},
    {"webp/lossless-alpha.webp",
     iefWEBP,
     64,
     48,
     8,
     4,
     "9cbab720d86581f43f6facb3bd0c4abd3069385e",
     {{"WEBP_Lossless", "true"}, {"WEBP_HasAlpha", "true"}}},
    {"webp/exif.webp",
     iefWEBP,
     64,
     48,
     8,
     3,
     "5329991966d3f80ad87a74aaaad67e2bd0ad8fb4",
     {{"WEBP_Chunks", "VP8X, VP8, EXIF"},
      {"EXIF_Make", "Corvane"},
      {"EXIF_Model", "Test Camera"},
      {"EXIF_XResolution", "300"},
      {"EXIF_DateTimeOriginal", "2024:05:06 07:08:09"}}},
    // img2webp: a lossless frame, then two lossy ones, three loops (webpmux -info).
    {"webp/animated.webp",
     iefWEBP,
     64,
     48,
     8,
     3,
     "540744219ca748d4d26550df623f7fcb846d29ea",
     {{"WEBP_Animated", "true"},
      {"WEBP_FrameCount", "3"},
      {"WEBP_LoopCount", "3"},
      {"WEBP_Lossless", "true"},
      {"WEBP_Background", "16777215"},
      {"WEBP_CanvasWidth", "64"},
      {"WEBP_Chunks", "VP8X, ANIM, ANMF x 3"}}},
    {"webp/wide-16383x1.webp", iefWEBP, 16383, 1, 8, 3, "e1130fc2ff3defc089d092da4c9822017f172b70", {}},

    {"heif/rgb8.heic",
     iefHEIF,
     64,
     48,
     8,
     3,
     "ce15e3e3867c410dd7a10d4505ac548a62051764",
     {{"HEIF_MajorBrand", "heic"},
      {"HEIF_CompatibleBrands", "mif1, heic, miaf"},
      {"HEIF_BitDepth", "8"},
      {"HEIF_Chroma", "HEIF_420"},
      {"HEIF_ImageCount", "1"},
      {"HEIF_HasAlpha", "false"},
      {"HEIF_ThumbnailCount", "0"}}},
    {"heif/rgba8.heic",
     iefHEIF,
     64,
     48,
     8,
     4,
     "ce15e3e3867c410dd7a10d4505ac548a62051764",
     {{"HEIF_HasAlpha", "true"}, {"HEIF_Chroma", "HEIF_420"}, {"HEIF_DepthImageCount", "0"}}},
    {"heif/rgb10.heic",
     iefHEIF,
     64,
     48,
     10,
     3,
     "dc3617ee9af188d55167b263ee1f89de40514996",
     {{"HEIF_BitDepth", "10"}, {"HEIF_Chroma", "HEIF_420"}}},
    {"heif/exif.heic",
     iefHEIF,
     64,
     48,
     8,
     3,
     "c52dc081fabd02297594b0050da12a0b70d57443",
     {{"EXIF_Make", "Corvane"}, {"EXIF_Model", "Test Camera"}, {"EXIF_XResolution", "300"}}},
    {"heif/rgb8.avif",
     iefAVIF,
     64,
     48,
     8,
     3,
     "8b21d54722aed555f544eb1983f6b9ea29603021",
     {{"HEIF_MajorBrand", "avif"},
      {"HEIF_CompatibleBrands", "avif, mif1, miaf"},
      {"HEIF_Chroma", "HEIF_420"},
      {"HEIF_HasNclx", "true"}}},
    {"heif/rgb10.avif",
     iefAVIF,
     64,
     48,
     10,
     3,
     "443c1c79d4190fc3a0f48c376024133bc5c24be6",
     {{"HEIF_BitDepth", "10"}, {"HEIF_Chroma", "HEIF_422"}}},
    {"heif/avifenc-rgba.avif",
     iefAVIF,
     64,
     48,
     8,
     4,
     "7cec6710e48c99ac1e86f33f9a89ef309e93c8f4",
     {{"HEIF_CompatibleBrands", "avif, mif1, miaf, MA1A"}, {"HEIF_Chroma", "HEIF_444"}, {"HEIF_HasAlpha", "true"}}},
    {"heif/avifenc-rgb12.avif",
     iefAVIF,
     64,
     48,
     12,
     3,
     "20188fa075ed054ba15761be43a1f02e719f02e0",
     {{"HEIF_BitDepth", "12"}, {"HEIF_Chroma", "HEIF_444"}}},

    {"jxl/lossless.jxl",
     iefJXL,
     64,
     48,
     8,
     3,
     "540744219ca748d4d26550df623f7fcb846d29ea",
     {{"JXL_Container", "false"},
      {"JXL_BitsPerSample", "8"},
      {"JXL_ExponentBits", "0"},
      {"JXL_Animated", "false"},
      {"JXL_FrameCount", "1"},
      {"JXL_Orientation", "JXL_IDENTITY"},
      {"JXL_IntensityTarget", "255"}}},
    {"jxl/lossy.jxl", iefJXL, 64, 48, 8, 3, nullptr, {{"JXL_JPEGReconstruction", "false"}}},
    {"jxl/alpha.jxl", iefJXL, 64, 48, 8, 4, "540744219ca748d4d26550df623f7fcb846d29ea", {{"JXL_HasAlpha", "true"}}},
    {"jxl/gray.jxl", iefJXL, 64, 48, 8, 1, "010ccbe7b0e891d38a4157a0f6b46ec0e3d41b2f", {}},
    {"jxl/rgb16.jxl", iefJXL, 64, 48, 16, 3, "d46eb6e7bd3cda3ec05660e81df82cd732d17ccf", {{"JXL_BitsPerSample", "16"}}},
    {"jxl/float.jxl",
     iefJXL,
     64,
     48,
     32,
     3,
     "6a7233cdbfd304c6e9776a6961c3e386437d3edc",
     {{"JXL_BitsPerSample", "32"}, {"JXL_ExponentBits", "8"}}},
    {"jxl/from-jpeg.jxl",
     iefJXL,
     64,
     48,
     8,
     3,
     "379a300493d180a675137c5244293f022288a8bd",
     {{"JXL_Container", "true"},
      {"JXL_JPEGReconstruction", "true"},
      {"EXIF_Make", "Corvane"},
      {"EXIF_DateTimeOriginal", "2024:05:06 07:08:09"}}},
    {"jxl/animated.jxl",
     iefJXL,
     64,
     48,
     8,
     4,
     "540744219ca748d4d26550df623f7fcb846d29ea",
     {{"JXL_Animated", "true"}, {"JXL_FrameCount", "3"}, {"JXL_TicksNumerator", "100"}, {"JXL_TicksDenominator", "1"}}},
};

} // namespace

TEST(ModernFormats, PixelsAsTheLibrariesOwnDecodersAndRowsAsExiftool) {
    TImageIO io;
    for (const TFixture& f : kFixtures) {
        SCOPED_TRACE(f.File);
        io.LoadFromFile(kData + f.File);
        const TIOParamsVals& p = io.GetParams();
        ASSERT_FALSE(io.GetAborting()) << IEFailureText(io.GetFailure(), p.FileType);
        EXPECT_FALSE(io.GetTruncated());
        EXPECT_EQ(p.FileType, f.FileType);
        EXPECT_EQ(p.Width, f.Width);
        EXPECT_EQ(p.Height, f.Height);
        EXPECT_EQ(p.BitsPerSample, f.Bits);
        EXPECT_EQ(p.SamplesPerPixel, f.Samples);
        const std::string reference = f.Digest ? f.Digest : DjxlDigest(kData + f.File);
        if (!reference.empty()) {
            EXPECT_EQ(IEBitmapDigest(*io.GetIEBitmap()), reference);
        }
        const TInfoRows rows = BuildSpecialInfoRows(p, kData + f.File);
        for (const auto& [caption, value] : f.Rows) EXPECT_EQ(Row(rows, caption), value) << caption;
        // Every described row has its hint.
        for (const TInfoRow& r : rows)
            EXPECT_FALSE(!r.Separator && r.Parameter.rfind("EXIF_", 0) && r.Help.empty()) << r.Parameter;
        // The file type in the registry's form; the resolution from EXIF or else the screen's.
        const TIEFormatDescriptor* d = IEFormatByType(f.FileType);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(p.GetFileTypeStr(), std::string(d->FullName) + " (" + IEFileFormatGetExt(f.FileType, 0) + ")");
        EXPECT_EQ(p.DpiX, Row(rows, "EXIF_XResolution") == "300" ? 300 : gSystemDPIX);
    }
}

TEST(ModernFormats, TransparencyReachesTheImage) {
    TImageIO io;
    for (const char* file : {"webp/lossless-alpha.webp", "heif/rgba8.heic", "jxl/alpha.jxl"}) {
        SCOPED_TRACE(file);
        io.LoadFromFile(kData + file);
        TIEBitmap* b = io.GetIEBitmap();
        ASSERT_TRUE(b->GetHasAlphaChannel());
        // The radial gradient: opaque in the middle, clear at the corners.
        EXPECT_GT(b->GetAlpha(32, 24), 200);
        EXPECT_LT(b->GetAlpha(0, 0), 50);
    }
    io.LoadFromFile(kData + "webp/lossy.webp");
    EXPECT_FALSE(io.GetIEBitmap()->GetHasAlphaChannel());
}

TEST(ModernFormats, ParametersOnlyDecodeNoPixels) {
    TImageIO io;
    for (const TFixture& f : kFixtures) {
        SCOPED_TRACE(f.File);
        io.ParamsFromFile(kData + f.File);
        EXPECT_EQ(io.GetParams().FileType, f.FileType);
        EXPECT_EQ(io.GetParams().Width, f.Width);
        EXPECT_EQ(io.GetParams().Height, f.Height);
    }
}

TEST(ModernFormats, RecognisedByContent) {
    for (const TFixture& f : kFixtures) {
        EXPECT_EQ(FindFileFormat(kData + f.File, true), f.FileType) << f.File;
    }
    const auto ftyp = [](const char* major, std::vector<const char*> compatible) {
        std::vector<uint8_t> b = {0, 0, 0, uint8_t(16 + 4 * compatible.size()), 'f', 't', 'y', 'p'};
        b.insert(b.end(), major, major + 4);
        b.insert(b.end(), 4, 0);
        for (const char* c : compatible) b.insert(b.end(), c, c + 4);
        b.resize(64, 0);
        return b;
    };
    const struct {
        const char* Name;
        std::vector<uint8_t> Bytes;
        int Expected;
    } cases[] = {
        {"heic", ftyp("heic", {"mif1", "heic"}), iefHEIF},
        {"heix", ftyp("heix", {}), iefHEIF},
        {"mif1 with heic", ftyp("mif1", {"heic"}), iefHEIF},
        {"mif1 with avif", ftyp("mif1", {"avif", "miaf"}), iefAVIF},
        {"avif", ftyp("avif", {"mif1"}), iefAVIF},
        {"avis", ftyp("avis", {"msf1"}), iefAVIF},
        {"an MP4 video", ftyp("isom", {"mp41", "avc1"}), iefUnknown},
        {"JPEG XL code stream", {0xFF, 0x0A, 0xFA, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, iefJXL},
        {"JPEG XL container", {0, 0, 0, 12, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A, 0, 0, 0, 20}, iefJXL},
        {"WebP", {'R', 'I', 'F', 'F', 30, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L'}, iefWEBP},
        {"RIFF of a video", {'R', 'I', 'F', 'F', 30, 0, 0, 0, 'A', 'V', 'I', ' ', 'L', 'I', 'S', 'T'}, iefUnknown},
    };
    for (const auto& c : cases) {
        TMemoryStream s(c.Bytes.data(), int64_t(c.Bytes.size()));
        EXPECT_EQ(FindStreamFormat(s), c.Expected) << c.Name;
    }
}

TEST(ModernFormats, NamesAndExtensionsAreKnown) {
    for (const char* name : {"a.webp", "b.HEIC", "c.heif", "d.hif", "e.avif", "f.JXL"})
        EXPECT_TRUE(IsKnownFormat(name)) << name;
    for (const TIEFormatDescriptor* d : IEFormatDescriptors()) {
        if (!d->Library) continue; // the formats read through libraries of their own
        SCOPED_TRACE(d->FullName);
        EXPECT_NE(d->Read, nullptr);
        EXPECT_NE(d->Test, nullptr);
        EXPECT_FALSE(d->FieldRows.empty());
        EXPECT_EQ(IEFormatByType(d->FileType), d);
        EXPECT_NE(IEFileFormatGetInfo(d->FileType), nullptr);
        const std::string fuzz = std::string(CORVANE_SOURCE_DIR) + "/fuzz/" + d->FuzzTargets + ".cpp";
        EXPECT_TRUE(std::ifstream(fuzz).good()) << fuzz;
        for (const TIEFieldRow& r : d->FieldRows) EXPECT_TRUE(r.Name && r.Get && r.Help && *r.Help) << r.Name;
    }
    EXPECT_EQ(IEFailureText(ieFailNoLibrary, iefWEBP), "The WebP library (libwebp.so.7) is not installed.");
    EXPECT_EQ(IEFailureText(ieFailNoLibrary, iefAVIF), "The HEIF library (libheif.so.1) is not installed.");
}

// A header that claims far more than its file holds ends the load at once, with a reason.
TEST(ModernFormats, ForgedSizesEndAtOnce) {
    // lossy.webp with the 14-bit sizes of its VP8 frame header at their largest.
    std::vector<uint8_t> webp = ReadFile(kData + "webp/lossy.webp");
    ASSERT_GT(webp.size(), 30u);
    ASSERT_EQ(std::memcmp(&webp[12], "VP8 ", 4), 0);
    webp[26] = webp[28] = 0xFF;
    webp[27] = webp[29] = 0x3F;
    // rgb8.heic with its image spatial extents (ispe) set to 65535 x 65535.
    std::vector<uint8_t> heif = ReadFile(kData + "heif/rgb8.heic");
    const auto ispe = std::search(heif.begin(), heif.end(), std::begin("ispe"), std::end("ispe") - 1);
    ASSERT_NE(ispe, heif.end());
    std::fill(ispe + 8, ispe + 16, 0);
    ispe[10] = ispe[11] = ispe[14] = ispe[15] = 0xFF;
    ASSERT_LT(heif.size(), 2048u);
    const struct {
        const char* Name;
        std::vector<uint8_t> Bytes;
        int FileType;
    } cases[] = {
        {"WebP of 16383 x 16383 in 192 bytes", webp, iefWEBP},
        {"HEIF of 65535 x 65535 in under 2 KB", heif, iefHEIF},
        // 300 frames of 1024 x 1024 in 17 KB.
        {"JPEG XL frame bomb", ReadFile(kData + "jxl/frame-bomb.jxl"), iefJXL},
    };
    TImageIO io;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TMemoryStream s(c.Bytes.data(), int64_t(c.Bytes.size()));
        const auto start = std::chrono::steady_clock::now();
        io.LoadFromStreamFormat(s, c.FileType);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_TRUE(io.GetAborting());
        EXPECT_NE(io.GetFailure(), ieFailNone);
        EXPECT_FALSE(IEFailureText(io.GetFailure(), c.FileType).empty());
    }
}

// Every cut of a file ends in a picture or a reason, never a crash.
TEST(ModernFormats, CutFilesEndWithAReason) {
    TImageIO io;
    for (const char* file : {"webp/animated.webp", "heif/rgba8.heic", "jxl/from-jpeg.jxl"}) {
        const std::vector<uint8_t> whole = ReadFile(kData + file);
        for (size_t n : {size_t(0), size_t(1), size_t(12), size_t(40), whole.size() / 2, whole.size() - 1}) {
            SCOPED_TRACE(std::string(file) + " cut at " + std::to_string(n));
            TMemoryStream s(whole.data(), int64_t(n));
            io.LoadFromStreamFormat(s, FindFileFormat(kData + file, false));
            if (io.GetAborting()) {
                EXPECT_NE(io.GetFailure(), ieFailNone);
            }
        }
    }
}

// Every frame of an animation and every top-level image of a HEIF through the page fields, each
// as the format's own tool decodes it (tests/data/reference-digests.sh): ImageMagick's -coalesce
// of the WebP (libwebp composes the same), djxl's frame files, heif-convert's image files.
TEST(ModernFormats, FramesAndImagesThroughThePageFields) {
    struct TPage {
        int Width, Height;
        const char* Digest;
    };
    const struct {
        const char* File;
        TIEPageKind Kind;
        std::vector<TPage> Pages;
    } cases[] = {
        {"webp/animated.webp",
         TIEPageKind::Frame,
         {{64, 48, "540744219ca748d4d26550df623f7fcb846d29ea"},
          {64, 48, "eafa7ea10399aefe7dc3f1823a21aa4204bd4f90"},
          {64, 48, "b0b3569907a76d95819427d0d493ddddcc8ef6fa"}}},
        {"jxl/animated.jxl",
         TIEPageKind::Frame,
         {{64, 48, "540744219ca748d4d26550df623f7fcb846d29ea"},
          {64, 48, "df489f084193fdbee60ae871c3bb596f9b4495d4"},
          {64, 48, "1e8a75fb53d87a4fcd645dbdb2ac6ace316d9b87"}}},
        // heif-enc with two pictures: the first is the primary image.
        {"heif/two-images.heic",
         TIEPageKind::Image,
         {{64, 48, "f09b0847b86b818ce6971201ba8706a6b3845e01"}, {40, 30, "609c0c4397dfad829310513ab830d9de6a83fdbe"}}},
        // A still picture is one page: no page control.
        {"webp/lossy.webp", TIEPageKind::Frame, {{64, 48, "861263fc63426d1ab4d025b0890396bc2df9c5a2"}}},
        {"jxl/lossless.jxl", TIEPageKind::Frame, {{64, 48, "540744219ca748d4d26550df623f7fcb846d29ea"}}},
        {"heif/rgb8.avif", TIEPageKind::Image, {{64, 48, "8b21d54722aed555f544eb1983f6b9ea29603021"}}},
    };
    TImageIO io;
    for (const auto& c : cases) {
        const std::string path = kData + c.File;
        const int count = int(c.Pages.size());
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(std::string(c.File) + " page " + std::to_string(i));
            IESelectPage(io.GetParams(), i);
            io.LoadFromFile(path);
            ASSERT_FALSE(io.GetAborting()) << IEFailureText(io.GetFailure(), io.GetParams().FileType);
            EXPECT_EQ(io.GetParams().Width, c.Pages[i].Width);
            EXPECT_EQ(io.GetParams().Height, c.Pages[i].Height);
            EXPECT_EQ(IEBitmapDigest(*io.GetIEBitmap()), c.Pages[i].Digest);
            const TIEPages pages = IEPagesOf(io.GetParams(), path);
            EXPECT_EQ(pages.Kind, c.Kind);
            EXPECT_EQ(pages.Count, count);
            EXPECT_EQ(pages.Index, i);
            // The parameters-only read keeps the index too.
            io.ParamsFromFile(path);
            EXPECT_EQ(IEPagesOf(io.GetParams(), path).Index, i);
        }
        // Past the last page (and before the first) nothing is read, and the load says so.
        for (int past : {count, -1}) {
            SCOPED_TRACE(std::string(c.File) + " page " + std::to_string(past));
            IESelectPage(io.GetParams(), past);
            io.LoadFromFile(path);
            EXPECT_TRUE(io.GetAborting());
            EXPECT_EQ(IEPagesOf(io.GetParams(), path).Count, count);
        }
    }
    IESelectPage(io.GetParams(), 0);
}

// An animation's frames are composed one after another: a frame whose canvases before it pass the
// file's budget is refused before the decoder starts, however many frames the file claims.
TEST(ModernFormats, LateFrameOfAHugeCanvasIsRefusedAtOnce) {
    // animated.webp grown to 20 KB by a chunk of no meaning, its canvas 8960 x 8960 (VP8X stores
    // width - 1 and height - 1 in 24 bits): the canvas passes the pixel cap, two of them do not.
    std::vector<uint8_t> webp = ReadFile(kData + "webp/animated.webp");
    ASSERT_EQ(std::memcmp(&webp[12], "VP8X", 4), 0);
    for (int at : {24, 27}) webp[at] = 0xFF, webp[at + 1] = 0x22, webp[at + 2] = 0;
    const uint32_t pad = 20480 - uint32_t(webp.size());
    webp.insert(webp.end(), {'J', 'U', 'N', 'K', uint8_t(pad), uint8_t(pad >> 8), 0, 0});
    webp.resize(webp.size() + pad, 0);
    const uint32_t riff = uint32_t(webp.size()) - 8;
    for (int i = 0; i < 4; ++i) webp[4 + i] = uint8_t(riff >> (8 * i));
    TImageIO io;
    IESelectPage(io.GetParams(), 1);
    TMemoryStream s(webp.data(), int64_t(webp.size()));
    io.LoadFromStreamFormat(s, iefWEBP);
    EXPECT_TRUE(io.GetAborting());
    EXPECT_EQ(io.GetFailure(), ieFailTooLarge);
    EXPECT_NE(io.GetFailureText().find("frame 1"), std::string::npos) << io.GetFailureText();
    IESelectPage(io.GetParams(), 0);
}

// Colour profiles and XMP packets of files made with one (cwebp -metadata icc, heif-enc and cjxl
// keep the PNG's), the XMP written by exiftool: rows as exiftool -icc_profile:all -xmp:all reads
// them (the JPEG XL's profile as it reads the PNG's: it cannot read one from a code stream).
TEST(ModernFormats, ColourProfilesAndXMPAsExiftool) {
    const struct {
        const char* File;
        const char* Description;
        const char* Version;
    } cases[] = {
        {"webp/icc-xmp.webp", "Display P3", "4.3.0"},
        {"heif/icc-xmp.heic", "Display P3", "4.3.0"},
        {"jxl/icc-xmp.jxl", "Compatible with Adobe RGB (1998)", "2.2.0"},
    };
    TImageIO io;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        io.LoadFromFile(kData + c.File);
        ASSERT_FALSE(io.GetAborting());
        const TInfoRows rows = BuildSpecialInfoRows(io.GetParams(), kData + c.File);
        EXPECT_EQ(Row(rows, "ICC_Description"), c.Description);
        EXPECT_EQ(Row(rows, "ICC_DeviceClass"), "Display Device Profile");
        EXPECT_EQ(Row(rows, "ICC_ColorSpace"), "RGB");
        EXPECT_EQ(Row(rows, "ICC_Version"), c.Version);
        EXPECT_EQ(Row(rows, "dc:title"), "Harbour at dusk");
        EXPECT_EQ(Row(rows, "dc:creator"), "Ann Example");
        EXPECT_EQ(Row(rows, "dc:subject"), "boats, sea");
        EXPECT_EQ(Row(rows, "xmp:Rating"), "4");
    }
    // Files without either have no rows of them; a JPEG XL whose colour space is given by numbers has no profile.
    for (const char* file : {"webp/lossy.webp", "heif/rgb8.heic", "jxl/lossy.jxl"}) {
        SCOPED_TRACE(file);
        io.LoadFromFile(kData + file);
        EXPECT_TRUE(io.GetParams().ICC_Profile.empty());
        EXPECT_TRUE(io.GetParams().XMP_Packet.empty());
    }
}
