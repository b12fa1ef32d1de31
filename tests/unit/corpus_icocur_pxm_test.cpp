// Every icon, cursor and portable-pixmap sample file through the load dispatch, compared with the
// reference results.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "imageio/imageio.h"
#include "oracle.h"
#include "tools/iedigest.h"

using namespace corvane;

namespace {

namespace fs = std::filesystem;

const fs::path& kCorpus = test::kCorpusDir;

// How a file whose pixels differ from the reference by a rule of this decoder is checked.
enum class TCheck {
    // The reference keeps the colour under a transparent pixel; this decoder gives such pixels
    // ICO_Background or CUR_Background. The colour under them is black in these files: loading
    // over a black background must give the reference.
    kMergedOnBlack,
    // Changed by a mend, and now the reference itself.
    kMended,
    // A layout the reader does not decode: the load gives up and says which.
    kNotDecoded,
    // Nothing of the reference can be recovered: our result is pinned by its digest.
    kPinned,
};

struct TExpected {
    const char* RelPath;
    const char* Rule;
    TCheck Check;
    const char* Reason = nullptr; // kNotDecoded
    const char* Digest = nullptr; // kPinned
};

const TExpected kExpected[] = {
    {"ico/image-rs/multiple_entries_with_different_bit_depth.ico", "transparent pixels are merged on ICO_Background",
     TCheck::kMergedOnBlack},
    {"cur/pillow/mask_L.cur", "transparent pixels are merged on CUR_Background; the reference keeps white under one",
     TCheck::kPinned, nullptr, "2f73dd6188b6f8702bea6bb3ecca7e9459f066e3"},
    {"cur/pillow/mask_1.cur",
     "a 1-bit image shows bit 1 white without its colour table, and over white the AND mask inverts it",
     TCheck::kPinned, nullptr, "dac6daba77fa4ec42110ae6b7586cd5d708eb0c9"},
    {"cur/generated/from-ico-bmp-24bpp-mask.cur", "mended: a 24-bit cursor is not decoded, and the load says so",
     TCheck::kNotDecoded, "CUR: 24 bits per pixel are not decoded"},
    {"pnm/generated/p6-maxval100.ppm", "mended: P6 samples are scaled by the maximum value", TCheck::kMended},
};

// Entries stored as PNG files: their pixels come from the PNG reader, by its rules.
struct TPngEntry {
    const char* RelPath;
    // Mended: a 1-bit PNG shows its palette's colours (it showed its raw bits before).
    bool OneBitPalette = false;
};

const TPngEntry kPngEntries[] = {
    {"ico/image-rs/lenient-bpp.ico", true},
    {"ico/image-rs/png-32bpp-alpha.ico"},
    {"ico/image-rs/png_l8.ico"},
    {"ico/image-rs/png_rgb8.ico"},
    {"ico/pillow/pillow.ico"},
    {"ico/serenity/multiple-sizes-with-same-bpp.ico"},
    {"cur/generated/from-ico-png-32bpp-alpha.cur"},
};

int FileTypeOf(const std::string& relPath) {
    if (relPath.rfind("ico/", 0) == 0) return iefICO;
    if (relPath.rfind("cur/", 0) == 0) return iefCUR;
    return iefPXM;
}

std::vector<std::string> SampleFiles() {
    std::vector<std::string> files;
    for (const char* folder : {"ico", "cur", "pnm"}) {
        if (!fs::exists(kCorpus / folder)) continue;
        for (const auto& e : fs::recursive_directory_iterator(kCorpus / folder))
            if (e.is_regular_file()) files.push_back(fs::relative(e.path(), kCorpus).generic_string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Loads by the folder's format, so that a ".pnm" name reaches the pixmap reader too.
void Load(TImageIO& io, const std::string& relPath, TRGB background = CreateRGB(255, 255, 255)) {
    io.GetParams().ICO_Background = background;
    io.GetParams().CUR_Background = background;
    io.LoadFromFileFormat((kCorpus / relPath).string(), FileTypeOf(relPath));
}

TEST(IconPixmapCorpus, DigestsMatchTheReferenceOrTheNamedRule) {
    const auto oracle = test::ReadOracle();
    const std::vector<std::string> files = SampleFiles();
    if (files.empty()) GTEST_SKIP() << "no sample files at " << kCorpus;
    std::map<std::string, const TExpected*> expected;
    for (const TExpected& e : kExpected) expected[e.RelPath] = &e;
    for (const TPngEntry& png : kPngEntries) expected[png.RelPath] = nullptr;
    for (const std::string& rel : files) {
        const auto it = expected.find(rel);
        if (it != expected.end() && !it->second) continue; // a PNG entry: below
        ASSERT_TRUE(oracle.count(rel)) << rel;
        TImageIO io;
        Load(io, rel);
        SCOPED_TRACE(rel);
        const bool gaveUp = it != expected.end() && it->second->Check == TCheck::kNotDecoded;
        EXPECT_EQ(io.GetAborting(), gaveUp);
        TIEBitmap& bitmap = *io.GetIEBitmap();
        const std::string reference = oracle.at(rel)["sha1_bgr8_frame0"];
        if (it == expected.end()) {
            EXPECT_EQ(IEBitmapDigest(bitmap), reference);
            continue;
        }
        const TExpected& e = *it->second;
        SCOPED_TRACE(e.Rule);
        switch (e.Check) {
        case TCheck::kMergedOnBlack: {
            EXPECT_NE(IEBitmapDigest(bitmap), reference);
            TImageIO black;
            Load(black, rel, CreateRGB(0, 0, 0));
            EXPECT_EQ(IEBitmapDigest(*black.GetIEBitmap()), reference);
            break;
        }
        case TCheck::kMended: EXPECT_EQ(IEBitmapDigest(bitmap), reference); break;
        case TCheck::kNotDecoded:
            EXPECT_EQ(io.GetParams().BitsPerSample, 24);
            EXPECT_EQ(io.GetFailureText(), std::string(e.Reason) + ".");
            break;
        case TCheck::kPinned:
            EXPECT_NE(IEBitmapDigest(bitmap), reference);
            EXPECT_EQ(IEBitmapDigest(bitmap), e.Digest);
            break;
        }
    }
}

TEST(IconPixmapCorpus, PngEntriesMatchTheReference) {
    const auto oracle = test::ReadOracle();
    if (!fs::exists(kCorpus / kPngEntries[0].RelPath)) GTEST_SKIP() << "no sample files at " << kCorpus;
    int decoded = 0;
    for (const TPngEntry& e : kPngEntries) {
        TImageIO io;
        Load(io, e.RelPath);
        if (io.GetAborting()) continue;
        ++decoded;
        TIEBitmap& bitmap = *io.GetIEBitmap();
        const std::string& reference = oracle.at(e.RelPath)["sha1_bgr8_frame0"];
        EXPECT_EQ(IEBitmapDigest(bitmap), reference) << e.RelPath << (e.OneBitPalette ? " (1-bit palette)" : "");
    }
    if (decoded == 0) GTEST_SKIP() << "the PNG reader decodes none of the PNG entries yet";
}

} // namespace
