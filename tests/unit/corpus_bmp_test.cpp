// Every BMP sample file through the load dispatch, compared with the reference results.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/iedigest.h"
#include "imageio/imageio.h"
#include "oracle.h"

using namespace corvane;

namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = test::kCorpusDir;
// Marks a reference column that holds no result; such a column is not compared.
constexpr const char* kNoValue = test::kOracleNoValue;

// How a file whose pixels differ from the reference by a rule of this decoder is checked.
enum class TCheck {
    // The reference widens a channel of n bits by repeating its top bits; this decoder shifts
    // it left. Repeating the bits of our values must give the reference.
    kWidenedByShift,
    // Nothing of the reference can be recovered: our result is pinned by its digest.
    kPinned,
    // The reader gives up.
    kAborts,
    // Changed by a mend, and now the reference itself.
    kMended,
};

// One exception to the plain comparison with the reference. Check selects the test, and the fields
// after it matter only to the kinds named beside them.
struct TExpected {
    // Must equal the path BmpFiles gives: relative to kCorpus, with "/" between folders.
    const char* RelPath;
    // Shown with a failed check, so it should state the decoder's rule and not just the symptom.
    const char* Rule;
    TCheck Check;
    int Bits[3] = {0, 0, 0};      // kWidenedByShift: bits of blue, green, red
    // Has to be set for kPinned, since it is compared with a std::string there and must not be
    // null.
    const char* Digest = nullptr; // kPinned
};

// A file not listed here must match the reference exactly, and an entry whose file is not found
// fails the test at its end. The empty braces in pinned entries leave Bits at zero so that the
// digest can follow by position.
const TExpected kExpected[] = {
    {"bmp/bmpsuite-g/pal1bg.bmp", "mended: a 1-bit bitmap shows the colours of its 2-colour table", TCheck::kMended},
    {"bmp/bmpsuite-g/rgb16.bmp", "5-bit channels are widened by a shift", TCheck::kWidenedByShift, {5, 5, 5}},
    {"bmp/bmpsuite-g/rgb16-565.bmp",
     "5- and 6-bit channels are widened by a shift",
     TCheck::kWidenedByShift,
     {5, 6, 5}},
    {"bmp/image-rs/V3_A1_R5_G5_B5.bmp", "5-bit channels are widened by a shift", TCheck::kWidenedByShift, {5, 5, 5}},
    {"bmp/image-rs/V4_R5_G6_B5.bmp",
     "5- and 6-bit channels are widened by a shift",
     TCheck::kWidenedByShift,
     {5, 6, 5}},
    {"bmp/bmpsuite-q/rgb32-111110.bmp",
     "channels wider than 8 bits are narrowed by a shift (truncated, not rounded)",
     TCheck::kPinned,
     {},
     "a83dd0680a98585c31898b1a9254e91152318c7b"},
    {"broken/bmp/bmpsuite-b/badrle.bmp",
     "run-length data write no pixel outside the current image row",
     TCheck::kPinned,
     {},
     "1d9ed3ff4f77c8357f52ffbbaa90cfbfc7ff37c5"},
    {"broken/bmp/bmpsuite-b/rletopdown.bmp", "run-length data cannot be stored top-down (negative height)",
     TCheck::kAborts},
    // No reference: ImageMagick does not read these.
    {"bmp/bmpsuite-q/pal8oversizepal.bmp",
     "a colours-used field above 256 counts as 0: a 256-entry table",
     TCheck::kPinned,
     {},
     "e6d17887837ab8a2179569ffe25e16c759e14b99"},
    {"bmp/bmpsuite-q/rgba32abf.bmp",
     "alpha bit fields: the colour masks apply, the alpha mask is not used",
     TCheck::kPinned,
     {},
     "3f127cd0da4ac5e2d738d880b08c96db82371e31"},
    {"bmp/image-rs/rgb24rle24.bmp", "24-bit run-length data are not decoded", TCheck::kAborts},
    {"broken/bmp/bmpsuite-b/badpalettesize.bmp",
     "a colours-used field above 256 counts as 0: a 256-entry table",
     TCheck::kPinned,
     {},
     "e6d17887837ab8a2179569ffe25e16c759e14b99"},
    {"broken/bmp/bmpsuite-b/badplanes.bmp",
     "the planes field is ignored",
     TCheck::kPinned,
     {},
     "a7ae8703792ac2b2a8725b047f8d1fbf084c5688"},
    {"broken/bmp/bmpsuite-b/badwidth.bmp", "a negative width gives no image", TCheck::kAborts},
    {"broken/bmp/bmpsuite-b/reallybig.bmp", "rows out of all proportion to the data are not allocated",
     TCheck::kAborts},
    {"broken/bmp/synthetic/pal8rle-truncated-50pct.bmp",
     "decoding stops at the end of the run-length data",
     TCheck::kPinned,
     {},
     "15227289fa8e27cf92dc852c1a4d79f5edef5017"},
    {"broken/bmp/synthetic/rgb24-truncated-10pct.bmp",
     "a short file is decoded from what it holds, the rest black",
     TCheck::kPinned,
     {},
     "e36a3c691bebfd787ad7a90b1e04021993ac6a04"},
    {"broken/bmp/synthetic/rgb24-truncated-50pct.bmp",
     "a short file is decoded from what it holds, the rest black",
     TCheck::kPinned,
     {},
     "1187161fbf4c25ab577ac129e1fb978cae6579e7"},
    {"broken/bmp/synthetic/zero-length.bmp", "an empty file has no signature", TCheck::kAborts},
};

// The bitmap's pixels as blue, green, red rows, mapped by f(b, g, r) -> TRGB.
template <class F>
std::string MappedDigest(TIEBitmap& bitmap, F f) {
    // Hashes rows from the top down, three bytes per pixel and no row padding. The result is
    // compared with the same reference column as IEBitmapDigest, so the byte order and layout here
    // must not change on their own.
    TIESha1 sha;
    std::vector<uint8_t> row(size_t(bitmap.GetWidth()) * 3);
    for (int y = 0; y < bitmap.GetHeight(); ++y) {
        for (int x = 0; x < bitmap.GetWidth(); ++x) {
            // A 1-bit pixel becomes full white or black; any other format is read through the
            // 24-bit accessor.
            TRGB c;
            if (bitmap.GetPixelFormat() == ie1g)
                c = bitmap.GetPixels_ie1g(x, y) ? TRGB{255, 255, 255} : TRGB{0, 0, 0};
            else
                c = bitmap.GetPixels_ie24RGB(x, y);
            const TRGB m = f(c);
            row[size_t(x) * 3] = m.b;
            row[size_t(x) * 3 + 1] = m.g;
            row[size_t(x) * 3 + 2] = m.r;
        }
        sha.Update(row.data(), row.size());
    }
    return sha.FinalHex();
}

// Fills the low bits that a left shift left at zero with the channel's own top bits. With 5 bits,
// 31 is stored as 0xF8; 0xF8 >> 5 is 7, and together they give 0xFF. Likewise 16 is stored as 128
// and becomes 132. One repeat fills the byte only for 4 bits or more; the table uses 5 and 6.
uint8_t Replicate(uint8_t c, int bits) { return uint8_t(c | (c >> bits)); }

std::vector<std::string> BmpFiles() {
    std::vector<std::string> files;
    for (const char* dir : {"bmp", "broken/bmp"}) {
        std::error_code ec;
        // With the error code a missing folder gives no files instead of an exception, and an
        // error on the way ends the walk of that folder.
        for (auto it = fs::recursive_directory_iterator(kCorpus / dir, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file()) files.push_back(fs::relative(it->path(), kCorpus).generic_string());
    }
    // Directory order is unspecified; sorting keeps the load order the same from run to run.
    std::sort(files.begin(), files.end());
    return files;
}

// Each file is loaded once and then takes one of three ways: no table entry means a full match
// with the reference, kAborts means no picture, and the remaining kinds go through the switch. The
// set of files seen is held against the table at the end.
TEST(CorpusBmp, EveryFileMatchesTheReferenceOrItsNamedRule) {
    const std::vector<std::string> files = BmpFiles();
    // Without samples the test is skipped; going on would report every table entry as stale.
    if (files.empty()) GTEST_SKIP() << "no sample files under " << kCorpus;
    const auto oracle = test::ReadOracle();
    std::map<std::string, const TExpected*> expected;
    // The pointers stay valid because kExpected lives as long as the program.
    for (const TExpected& e : kExpected) expected[e.RelPath] = &e;
    std::set<std::string> seen;

    // One object loads all the files in turn, so state left by an earlier load would show up here
    // as a wrong result.
    TImageIO io;
    for (const std::string& rel : files) {
        SCOPED_TRACE(rel);
        seen.insert(rel);
        const auto ref = oracle.find(rel);
        // Ends the whole test, not just this file, because ref is dereferenced further down.
        ASSERT_NE(ref, oracle.end()) << "no reference row";
        // Drops the previous picture, so that a load that gives up cannot be judged by the pixels
        // of the file before it.
        io.GetIEBitmap()->FreeImage();
        // Broken files too must report failure through the abort flag and not by throwing.
        ASSERT_NO_THROW(io.LoadFromFile((kCorpus / rel).string()));
        TIOParamsVals& p = io.GetParams();
        TIEBitmap& bitmap = *io.GetIEBitmap();
        // Holds for aborted loads as well, even the empty file: the type is checked before the
        // cases part.
        EXPECT_EQ(p.FileType, iefBMP);

        const auto ex = expected.find(rel);
        if (ex == expected.end()) {
            EXPECT_FALSE(io.GetAborting());
            EXPECT_FALSE(io.GetTruncated());
            EXPECT_EQ(std::to_string(p.Width), ref->second["width"]);
            EXPECT_EQ(std::to_string(p.Height), ref->second["height"]);
            EXPECT_EQ(IEBitmapDigest(bitmap), ref->second["sha1_bgr8_frame0"]);
            continue;
        }
        const TExpected& e = *ex->second;
        SCOPED_TRACE(e.Rule);
        // Handled ahead of the switch, since an aborted load has no size or pixels to compare.
        if (e.Check == TCheck::kAborts) {
            EXPECT_TRUE(io.GetAborting());
            EXPECT_EQ(bitmap.GetPixelFormat(), ienull);
            continue;
        }
        // The truncated mark is not checked for listed files, as some of the pinned ones are cut
        // short.
        EXPECT_FALSE(io.GetAborting());
        // Files without a reference result skip the size check and rest on their pinned digest.
        if (ref->second["width"] != kNoValue) {
            EXPECT_EQ(std::to_string(p.Width), ref->second["width"]);
            EXPECT_EQ(std::to_string(p.Height), ref->second["height"]);
        }
        switch (e.Check) {
        case TCheck::kMended: EXPECT_EQ(IEBitmapDigest(bitmap), ref->second["sha1_bgr8_frame0"]); break;
        case TCheck::kWidenedByShift:
            // Fails once the decoder gives the reference pixels by itself, so an entry that is no
            // longer needed cannot stay unnoticed. The pinned case does the same below.
            EXPECT_NE(IEBitmapDigest(bitmap), ref->second["sha1_bgr8_frame0"]);
            // Shows that the widening is the only difference: after the bits are repeated, every
            // pixel must equal the reference.
            EXPECT_EQ(
                MappedDigest(
                    bitmap,
                    [&](TRGB c) {
                        // Bits runs blue, green, red. With {5, 6, 5} a full green of 0xFC gets
                        // 0xFC >> 6, which is 3, and becomes 0xFF.
                        return TRGB{Replicate(c.b, e.Bits[0]), Replicate(c.g, e.Bits[1]), Replicate(c.r, e.Bits[2])};
                    }),
                ref->second["sha1_bgr8_frame0"]);
            break;
        case TCheck::kPinned:
            EXPECT_EQ(IEBitmapDigest(bitmap), e.Digest);
            if (ref->second["sha1_bgr8_frame0"] != kNoValue) {
                EXPECT_NE(IEBitmapDigest(bitmap), ref->second["sha1_bgr8_frame0"]);
            }
            break;
        // Not reached, as these entries have already continued above; it keeps the switch complete
        // over TCheck.
        case TCheck::kAborts: break;
        }
    }
    // An exception for a file that is no longer there would hide nothing, but says the table is stale.
    for (const TExpected& e : kExpected) EXPECT_TRUE(seen.count(e.RelPath)) << "stale entry " << e.RelPath;
}

} // namespace
