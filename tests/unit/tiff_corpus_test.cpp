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

// Names how a listed file departs from the reference. A file with no row in kExpected has no check
// here and must match the reference in width, height and digest.
enum class TCheck {
    kAborts,   // a layout the reader does not decode: the abort flag with the reason, the size read
    kPinned,   // pixels by a rule of this reader: pinned by their digest
    kOriented, // the orientation is applied; the reference keeps the stored rows
};

// One exception, keyed by its path under the corpus folder. Digest is read for kPinned alone, so
// such a row must give one: it is compared as a C string and may not stay null. Rule is shown in
// the trace of a failing check.
struct TExpected {
    const char* RelPath;
    const char* Rule;
    TCheck Check;
    const char* Digest = nullptr;
};

constexpr const char* kCMYKRule = "CMYK to RGB by the reader's own rounding, within 1 of the reference";
constexpr const char* kAssociatedRule = "associated alpha: the colours stay premultiplied";
constexpr const char* kOldJPEGRule = "old-style JPEG with a JPEGProc value: not decoded, said so";

// RelPath must be spelled as the oracle spells it, since the rows are looked up by that text. Of
// two rows with the same path the later one would win, and a row whose path the oracle lacks is
// never looked up.
const TExpected kExpected[] = {
    {"tiff/image-tiff/big_g4.tif", "a 1 x 65537 Group 4 page (no reference)", TCheck::kPinned,
     "f8601036e2f29009b068c20cf8bb9d4c4fc68fbd"},
    {"tiff/image-tiff/cmyk-4c-8b.tiff", kCMYKRule, TCheck::kPinned, "25d60baa515b9d29b796532507bc6f33cac975ea"},
    {"tiff/libtiffpic-depth/flower-separated-contig-16.tif", kCMYKRule, TCheck::kPinned,
     "c589ce0317c3b643abdec61c6abcaacfc5aa6507"},
    {"tiff/libtiffpic-depth/flower-separated-planar-08.tif", kCMYKRule, TCheck::kPinned,
     "3e41471921eabae640557594c135f79fa11b988e"},
    {"tiff/image-tiff/minisblack-2c-8b-alpha.tiff", kAssociatedRule, TCheck::kPinned,
     "fdbdde1ceca2e850f69fb361d66ab7597d25a084"},
    {"tiff/libtiffpic/strike.tif", kAssociatedRule, TCheck::kPinned, "4eb7bd1563c932ffcaa6a6bc74211279c320cadb"},
    {"tiff/image-tiff/seq-3c-24b-planar-6296c0c9.tiff",
     "24-bit planar samples (0x000000, 0x640000, 0xC80000 ...) read as stored; the reference misreads them",
     TCheck::kPinned, "31a1b28f128d7b895976be4e1900118c324dcfe2"},
    {"tiff/libtiffpic/ycbcr-cat.tif", "YCbCr 2 x 2 as libtiff's RGBA reading gives it; the reference misreads it",
     TCheck::kPinned, "5eff38e3c9630914bf8a8827d5b7ffc23e05d16b"},
    {"tiff/libtiffpic/smallliz.tif", kOldJPEGRule, TCheck::kAborts},
    {"tiff/libtiffpic/zackthecat.tif", kOldJPEGRule, TCheck::kAborts},
    {"tiff/libtiffpic/off_luv32.tif", "SGI LogLuv compression: not decoded, said so", TCheck::kAborts},
    {"tiff/pillow/hopper.Lab.tif", "CIE L*a*b* by the reader's own conversion", TCheck::kPinned,
     "2fbdefc21721c4cc3a02b31cdcbabc23bbb12653"},
    {"tiff/pillow/g4_orientation_6.tif", "orientation 6 is applied", TCheck::kOriented},
    {"tiff/serenity/orientation.tiff", "orientation 6 is applied", TCheck::kOriented},
};

TEST(CorpusTiff, EveryFileMatchesTheReferenceOrItsNamedRule) {
    const auto refs = corvane::test::ReadOracle("tiff/");
    std::vector<std::string> files;
    // Oracle rows whose sample is not on disk are dropped, so a partial corpus checks what it has.
    // With no sample at all the test is skipped instead of passing without a check.
    for (const auto& [rel, ref] : refs)
        if (fs::exists(kCorpusDir / rel)) files.push_back(rel);
    if (files.empty()) GTEST_SKIP() << "no sample files under " << kCorpusDir;
    std::map<std::string, const TExpected*> expected;
    for (const TExpected& e : kExpected) expected[e.RelPath] = &e;

    // One reader serves all the files, so each load also shows that nothing is carried over from
    // the one before it.
    TImageIO io;
    for (const std::string& rel : files) {
        SCOPED_TRACE(rel);
        const auto& row = refs.at(rel);
        // The oracle's values stay text, so the numbers of the load are turned into strings for
        // the comparisons below.
        const struct { std::string Width, Height, Digest; } ref{row["width"], row["height"], row["sha1_bgr8_frame0"]};
        // The previous picture has to go first: after a load that makes none, the digest would
        // otherwise be that of the file before.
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
            // Undecoded, and the load says what was not decoded.
            EXPECT_TRUE(io.GetAborting());
            // An undecoded layout must be told apart from damaged data, so the kind of failure is
            // checked as well as the words of its reason.
            EXPECT_EQ(io.GetFailure(), ieFailUnsupported);
            EXPECT_NE(io.GetFailureText().find("not decoded"), std::string::npos) << io.GetFailureText();
            EXPECT_EQ(std::to_string(p.Width), ref.Width);
            break;
        case TCheck::kPinned:
            EXPECT_FALSE(io.GetAborting());
            // A pinned file must differ from the reference as well as match its own digest. If the
            // reader comes to agree with the reference, this check fails and shows that the row is
            // no longer needed. A "-" means there is no reference digest to differ from.
            if (ref.Digest != "-") {
                EXPECT_NE(IEBitmapDigest(bitmap), ref.Digest);
            }
            EXPECT_EQ(IEBitmapDigest(bitmap), e.Digest);
            break;
        case TCheck::kOriented:
            // A quarter turn exchanges the sides, so the width now equals the reference's height.
            // This has to be checked before the next line, which turns the bitmap itself back to
            // the stored rows.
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
    // The error code keeps a missing folder from throwing: the loop then runs zero times and the
    // test passes.
    std::error_code ec;
    TImageIO io;
    for (auto it = fs::recursive_directory_iterator(kCorpusDir / "broken/tiff", ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        // The generic form has forward slashes on each platform, as the oracle's keys do.
        const std::string rel = fs::relative(it->path(), kCorpusDir).generic_string();
        SCOPED_TRACE(rel);
        io.GetIEBitmap()->FreeImage();
        EXPECT_NO_THROW(io.LoadFromFile(it->path().string()));
        const auto ref = refs.find(rel);
        // A file without a reference row, or with one that has no digest, is only required to load
        // without an exception.
        if (ref != refs.end() && ref->second["sha1_bgr8_frame0"] != corvane::test::kOracleNoValue) {
            EXPECT_EQ(IEBitmapDigest(*io.GetIEBitmap()), ref->second["sha1_bgr8_frame0"]);
        }
    }
}

} // namespace
