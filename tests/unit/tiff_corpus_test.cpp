// Every TIFF sample file through the load dispatch, against the reference pixels. A file whose
// pixels differ by a rule of this reader is named with the rule.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "image/ieproc.h"
#include "imageio/imageio.h"
#include "tests/unit/oracle.h"
#include "tools/iedigest.h"

using namespace corvane;

namespace {

namespace fs = std::filesystem;
using corvane::test::kCorpusDir;

enum class TCheck {
    kBlank,      // a layout the reader does not decode: a black image of the page's size, no abort
    kAborts,     // the reader gives up
    kPinned,     // pixels by a rule of this reader: pinned by their digest
    kOriented,   // the orientation is applied; the reference keeps the stored rows
    kGray4,      // 4-bit grey scaled by 16, the reference by 17
};

struct TExpected {
    const char* RelPath;
    const char* Rule;
    TCheck Check;
    const char* Digest = nullptr;
};

constexpr const char* kColorMapRule = "colour map entries are the high bytes of the 16-bit values";
constexpr const char* kHighByteRule = "16-bit samples are reduced to their high byte";

const TExpected kExpected[] = {
    {"tiff/image-tiff/BigTIFF.tif", "BigTIFF (version 43) is not read", TCheck::kAborts},
    {"tiff/pillow/hopper_bigtiff.tif", "BigTIFF (version 43) is not read", TCheck::kAborts},
    {"tiff/pillow/tiff_tiled_planar_16bit_RGB.tiff", "tiled pages with separate planes are not read", TCheck::kAborts},
    {"tiff/image-tiff/big_g4.tif", "a 1 x 65537 Group 4 page (no reference)", TCheck::kPinned,
     "f8601036e2f29009b068c20cf8bb9d4c4fc68fbd"},
    {"tiff/image-tiff/cmyk-4c-8b.tiff", "CMYK with an alpha sample (5 samples) is not decoded", TCheck::kBlank},
    {"tiff/image-tiff/gradient-1c-32b-float.tiff", "32-bit samples are not decoded", TCheck::kBlank},
    {"tiff/image-tiff/minisblack-2c-8b-alpha.tiff", "grey with alpha is not decoded", TCheck::kBlank},
    {"tiff/image-tiff/seq-3c-24b-planar-6296c0c9.tiff", "24 bits per sample are not decoded", TCheck::kBlank},
    {"tiff/libtiffpic/smallliz.tif", "old-style JPEG with a JPEGProc value goes to the strip path: not decoded", TCheck::kBlank},
    {"tiff/libtiffpic/zackthecat.tif", "old-style JPEG with a JPEGProc value goes to the strip path: not decoded", TCheck::kBlank},
    {"tiff/libtiffpic/ycbcr-cat.tif", "YCbCr is not decoded", TCheck::kBlank},
    {"tiff/libtiffpic/off_luv32.tif", "SGI LogLuv compression is not decoded", TCheck::kBlank},
    {"tiff/libtiffpic/ladoga.tif", "Deflate compression is not decoded", TCheck::kBlank},
    {"tiff/pillow/tiff_adobe_deflate.tif", "Deflate compression is not decoded", TCheck::kBlank},
    {"tiff/serenity/krita.tif", "Deflate compression is not decoded", TCheck::kBlank},
    {"tiff/serenity/orientation.tiff", "Deflate compression is not decoded (orientation 6 turns the blank page)", TCheck::kBlank},
    {"tiff/libtiffpic-depth/flower-minisblack-32.tif", "32-bit samples are not decoded", TCheck::kBlank},
    {"tiff/libtiffpic-depth/flower-palette-16.tif", "palettes of 16-bit indices are not decoded", TCheck::kBlank},
    {"tiff/libtiffpic-depth/flower-rgb-planar-16.tif", "separate planes of 16-bit samples are not decoded", TCheck::kBlank},
    {"tiff/libtiffpic-depth/flower-separated-contig-16.tif", "16-bit CMYK is not decoded", TCheck::kBlank},
    {"tiff/libtiffpic-depth/flower-separated-planar-08.tif", "CMYK in separate planes is not decoded", TCheck::kBlank},
    {"tiff/image-tiff/palette-1c-4b.tiff", kColorMapRule, TCheck::kPinned,
     "8c115d7f0bf3c4afb984abfe4dde2789744357a7"},
    {"tiff/libtiffpic-depth/flower-palette-02.tif", kColorMapRule, TCheck::kPinned,
     "b53409b14990e1caafdf4c6b794a217391a9e61c"},
    {"tiff/libtiffpic-depth/flower-palette-08.tif", kColorMapRule, TCheck::kPinned,
     "437a824d23e26674dbd7993bf144c5920af0a8e2"},
    {"tiff/serenity/rgb_palette_alpha.tiff", kColorMapRule, TCheck::kPinned,
     "65df3ff5939d2db446b0c290c94731591e5057f0"},
    {"tiff/libtiffpic-depth/flower-minisblack-16.tif", kHighByteRule, TCheck::kPinned,
     "4ca7873f70ffeb0f204365ea321bdd2134dd1de7"},
    {"tiff/libtiffpic-depth/flower-rgb-contig-16.tif", kHighByteRule, TCheck::kPinned,
     "1e6400f1be427551f1b51db28520e5f1298f27a7"},
    {"tiff/libtiffpic/strike.tif", "associated alpha: the colours stay premultiplied", TCheck::kPinned,
     "4eb7bd1563c932ffcaa6a6bc74211279c320cadb"},
    {"tiff/pillow/hopper.Lab.tif", "CIE L*a*b* by the reader's own conversion", TCheck::kPinned,
     "2fbdefc21721c4cc3a02b31cdcbabc23bbb12653"},
    {"tiff/pillow/hopper_gray_4bpp.tif", "4-bit grey values are scaled by 16", TCheck::kGray4},
    {"tiff/pillow/g4_orientation_6.tif", "orientation 6 is applied", TCheck::kOriented},
};

std::string BlackDigest(int64_t w, int64_t h) {
    TIESha1 sha;
    std::vector<uint8_t> row(size_t(w) * 3, 0);
    for (int64_t y = 0; y < h; ++y) sha.Update(row.data(), row.size());
    return sha.FinalHex();
}

std::string Gray17Digest(TIEBitmap& b) {
    TIESha1 sha;
    std::vector<uint8_t> row(size_t(b.GetWidth()) * 3);
    for (int y = 0; y < b.GetHeight(); ++y) {
        for (int x = 0; x < b.GetWidth(); ++x) {
            const TRGB c = b.GetPixels_ie24RGB(x, y);
            row[size_t(x) * 3] = uint8_t(c.b / 16 * 17);
            row[size_t(x) * 3 + 1] = uint8_t(c.g / 16 * 17);
            row[size_t(x) * 3 + 2] = uint8_t(c.r / 16 * 17);
        }
        sha.Update(row.data(), row.size());
    }
    return sha.FinalHex();
}

TEST(CorpusTiff, EveryFileMatchesTheReferenceOrItsNamedRule) {
    const auto refs = corvane::test::ReadOracle("tiff/");
    std::vector<std::string> files;
    for (const auto& [rel, ref] : refs)
        if (fs::exists(kCorpusDir / rel)) files.push_back(rel);
    if (files.empty()) GTEST_SKIP() << "no sample files under " << kCorpusDir;
    std::map<std::string, const TExpected*> expected;
    for (const TExpected& e : kExpected) expected[e.RelPath] = &e;

    TImageIO io;
    for (const std::string& rel : files) {
        SCOPED_TRACE(rel);
        const auto& row = refs.at(rel);
        const struct {
            std::string Width, Height, Digest;
        } ref{row["width"], row["height"], row["sha1_bgr8_frame0"]};
        io.GetIEBitmap()->FreeImage();
        ASSERT_NO_THROW(io.LoadFromFile((kCorpusDir / rel).string()));
        TIOParamsVals& p = io.GetParams();
        TIEBitmap& bitmap = *io.GetIEBitmap();
        EXPECT_EQ(p.FileType, iefTIFF);
        const auto ex = expected.find(rel);
        if (ex == expected.end()) {
            EXPECT_FALSE(io.GetAborting());
            EXPECT_EQ(std::to_string(p.Width), ref.Width);
            EXPECT_EQ(std::to_string(p.Height), ref.Height);
            EXPECT_EQ(IEBitmapDigest(bitmap), ref.Digest);
            continue;
        }
        const TExpected& e = *ex->second;
        SCOPED_TRACE(e.Rule);
        switch (e.Check) {
        case TCheck::kAborts:
            EXPECT_TRUE(io.GetAborting());
            break;
        case TCheck::kBlank:
            EXPECT_FALSE(io.GetAborting());
            EXPECT_EQ(IEBitmapDigest(bitmap), BlackDigest(bitmap.GetWidth(), bitmap.GetHeight()));
            EXPECT_EQ(int64_t(bitmap.GetWidth()) * bitmap.GetHeight(), int64_t(p.Width) * p.Height);
            break;
        case TCheck::kPinned:
            EXPECT_FALSE(io.GetAborting());
            if (ref.Digest != "-") {
                EXPECT_NE(IEBitmapDigest(bitmap), ref.Digest);
            }
            EXPECT_EQ(IEBitmapDigest(bitmap), e.Digest);
            break;
        case TCheck::kGray4:
            EXPECT_NE(IEBitmapDigest(bitmap), ref.Digest);
            EXPECT_EQ(Gray17Digest(bitmap), ref.Digest);
            break;
        case TCheck::kOriented:
            EXPECT_EQ(std::to_string(bitmap.GetWidth()), ref.Height);
            _RotateEx(bitmap, 90);
            EXPECT_EQ(IEBitmapDigest(bitmap), ref.Digest);
            break;
        }
    }
}

// Broken files end in the abort flag or a picture of what they hold, never a crash; where the
// reference still made a picture, it is the same.
TEST(CorpusTiff, BrokenFilesEndSafely) {
    const auto refs = corvane::test::ReadOracle("broken/tiff/");
    std::error_code ec;
    TImageIO io;
    for (auto it = fs::recursive_directory_iterator(kCorpusDir / "broken/tiff", ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        const std::string rel = fs::relative(it->path(), kCorpusDir).generic_string();
        SCOPED_TRACE(rel);
        io.GetIEBitmap()->FreeImage();
        EXPECT_NO_THROW(io.LoadFromFile(it->path().string()));
        const auto ref = refs.find(rel);
        if (ref != refs.end() && ref->second["sha1_bgr8_frame0"] != corvane::test::kOracleNoValue) {
            EXPECT_EQ(IEBitmapDigest(*io.GetIEBitmap()), ref->second["sha1_bgr8_frame0"]);
        }
    }
}

} // namespace
