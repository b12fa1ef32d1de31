// Every PCX, Targa and JPEG 2000 sample through the load dispatch, compared with the reference
// digests; where this decoder follows a rule of its own, the test names it and checks it.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "oracle.h"
#include "image/ieformats.h"
#include "imageio/imageio.h"
#include "tools/iedigest.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// Loads the sample files one after another with a single TImageIO and compares what it decodes
// with the reference table. A file without an entry in kExpected must match in size and digest,
// with no abort and no truncation. For a listed file, TCheck picks the test: a mapped file has its
// pixels rebuilt by MappedDigest, following the TMapping bits of its entry, and that digest must
// then equal the reference. A last pass over kExpected reports entries whose file did not turn up.
// A separate test reads the metadata of one Targa file.
enum TMapping : unsigned {
    kAsIs = 0,
    // The reference shows a set bit of a 1-bit PCX black: our picture in negative.
    kNegative = 1,
    // The reference keeps a Targa's rows and columns as stored: bottom-up files come out upside
    // down and right-to-left files mirrored.
    kStoredOrder = 2,
    // The reference widens 5-bit channels by v * 255 / 31; we shift them left by 3.
    kScaledFive = 4,
};

// kMapped wants a digest unlike the reference that becomes equal to it after the mapping. kPinned
// compares with a digest kept in the table. kAborts wants a load that gives up and leaves no
// image. kNotRead wants a file that no format claims, and does not load it.
enum class TCheck { kMapped, kPinned, kAborts, kNotRead };

// Mapping is read for kMapped alone, Digest and Truncated for kPinned alone. A kPinned entry must
// give a Digest, since comparing a std::string with a null pointer is undefined. RelPath has to be
// spelled as CorpusFiles returns it, or the lookup misses it.
struct TExpected {
    const char* RelPath;
    const char* Rule;
    TCheck Check;
    // TMapping bits, which can be joined: a 5-bit file stored bottom-up needs kScaledFive |
    // kStoredOrder.
    unsigned Mapping = kAsIs;
    const char* Digest = nullptr; // kPinned
    bool Truncated = false;
};

const char* const kMono = "a 1-bit PCX shows its bits as they are, a set bit white";
const char* const kStored = "a Targa is shown in the order its descriptor names";
const char* const kFive = "5-bit Targa channels are widened by a shift";
const char* const kShort = "a short file is decoded from what it holds, the rest from zero bytes";
const char* const kOnlyComp0 = "the reference gives component 0 alone, subsampled; we map it to the image grid";

// RelPath becomes a map key, so a second entry for the same file would replace the first. A
// kMapped entry also claims that the plain result differs from the reference, as does a kPinned
// one where the reference has a digest. Once the decoder agrees with the reference, the entry has
// to go.
const TExpected kExpected[] = {
    {"pcx/generated/ffmpeg-monob.pcx", kMono, TCheck::kMapped, kNegative},
    {"pcx/generated/netpbm-1bit-mono.pcx", kMono, TCheck::kMapped, kNegative},
    {"pcx/pillow/pil184.pcx", kMono, TCheck::kMapped, kNegative},
    {"pcx/generated/im-multipage.dcx", "DCX, the multi-page container of PCX images, is not read", TCheck::kNotRead},
    {"pcx/pillow/hopper.dcx", "DCX, the multi-page container of PCX images, is not read", TCheck::kNotRead},
    {"broken/pcx/pillow/ossfuzz-4836216264589312.pcx", "an encoding byte other than 0 or 1", TCheck::kAborts},
    {"broken/pcx/synthetic/im-24bit-header-corrupt.pcx", "an encoding byte other than 0 or 1", TCheck::kAborts},
    {"broken/pcx/synthetic/zero-length.pcx", "an empty file has no manufacturer byte", TCheck::kAborts},
    {"broken/pcx/synthetic/im-24bit-truncated-10pct.pcx", kShort, TCheck::kPinned, kAsIs,
     "b5cee36bb51982d5a225956eb4d9966a4f29b2c7", true},

    {"tga/generated/im-palette-raw.tga", kStored, TCheck::kMapped, kStoredOrder},
    {"tga/generated/im-rgba-raw.tga", kStored, TCheck::kMapped, kStoredOrder},
    {"tga/image-rs/bottom_right.tga", kStored, TCheck::kMapped, kStoredOrder},
    {"tga/image-rs/top_right.tga", kStored, TCheck::kMapped, kStoredOrder},
    {"tga/pillow-common/200x32_l_bl_raw.tga", kStored, TCheck::kMapped, kStoredOrder},
    {"tga/pillow-common/200x32_p_bl_raw.tga", kStored, TCheck::kMapped, kStoredOrder},
    {"tga/pillow-common/200x32_rgba_bl_raw.tga", kStored, TCheck::kMapped, kStoredOrder},
    {"tga/pillow/rgb32rle.tga", kStored, TCheck::kMapped, kStoredOrder},
    {"tga/pillow/rgb32rle_top_right.tga", kStored, TCheck::kMapped, kStoredOrder},
    {"tga/pillow/tga_id_field.tga", kStored, TCheck::kMapped, kStoredOrder},
    {"tga/serenity/buggie-bottom-left-compressed.tga", kStored, TCheck::kMapped, kStoredOrder},
    {"tga/generated/ffmpeg-rgb555-rle.tga", kFive, TCheck::kMapped, kScaledFive},
    {"tga/image-rs/b5-attrib.tga", kFive, TCheck::kMapped, kScaledFive},
    {"tga/image-rs/b5-noattrib.tga", kFive, TCheck::kMapped, kScaledFive},
    {"tga/image-rs/b5-cmap.tga", kFive, TCheck::kMapped, kScaledFive | kStoredOrder},
    {"tga/image-rs/ccm8.tga", kFive, TCheck::kMapped, kScaledFive | kStoredOrder},
    {"tga/image-rs/ucm8.tga", kFive, TCheck::kMapped, kScaledFive | kStoredOrder},
    {"tga/image-rs/utc16.tga", kFive, TCheck::kMapped, kScaledFive | kStoredOrder},
    {"tga/pillow/p_16.tga", kFive, TCheck::kMapped, kScaledFive | kStoredOrder},
    {"tga/pillow/rgba16.tga", kFive, TCheck::kMapped, kScaledFive | kStoredOrder},
    // The same picture as b5-noattrib; the reference does not read it.
    {"tga/image-rs/b5-unused-cmap.tga", "a colour map beside true-colour pixels is passed over", TCheck::kPinned, kAsIs,
     "81eb4190b311ac800c0812a0a860b12584d44614"},
    {"tga/pillow/la.tga", "16-bit gray pixels are a gray byte and an alpha byte (the reference reads 5-5-5)",
     TCheck::kPinned, kAsIs, "58a4b2bde6069cf7a34064ba11e268f3d80a5073"},
    {"tga/pillow-common/200x32_la_tl_rle.tga",
     "16-bit gray pixels are a gray byte and an alpha byte (the reference reads 5-5-5)", TCheck::kPinned, kAsIs,
     "3210f1d19d743a2e24e2f4e015bc9c91da7e712d"},
    {"broken/tga/pillow/cross_scan_line_truncated.tga", kShort, TCheck::kPinned, kAsIs,
     "7cb41fea50720b48be0c145e1473982b23e9ab77", true},
    {"broken/tga/synthetic/utc24-truncated-10pct.tga", kShort, TCheck::kPinned, kAsIs,
     "07259d626ff2ba5137bfb96fb9a219c991729d22", true},
    {"broken/tga/synthetic/garbage.tga", "no known image type and depth", TCheck::kAborts},
    {"broken/tga/synthetic/utc24-header-corrupt.tga", "no known image type and depth", TCheck::kAborts},
    {"broken/tga/synthetic/zero-length.tga", "an empty file has no header", TCheck::kAborts},

    {"jp2/openjpeg-conformance/p0_02.j2k", kOnlyComp0, TCheck::kPinned, kAsIs,
     "bce384027eb233a0ca11ec34a2dc6decd35bc376"},
    {"jp2/pillow/00r0_gray_l.jp2", kOnlyComp0, TCheck::kPinned, kAsIs, "b66c9815867dd0bfdecdc92c3c926d62cf8ce888"},
    {"jp2/openjpeg-nonregression/issue411-ycc420.jp2",
     "YCbCr goes through this reader's tables, subsampled chroma repeated", TCheck::kPinned, kAsIs,
     "b169926e76ffa05c9194e2e436286d2c45bf25a7"},
    {"jp2/openjpeg-conformance/p1_07.j2k", "decoded by the library; the reference does not read it", TCheck::kPinned,
     kAsIs, "cf1211283bdd8db9657e96195afcda87ca275285"},
    {"jp2/serenity/kakadu-lossless-cmyk-u8-prog1-layers1-res6.jp2",
     "CMYK is none of the colour spaces gray, RGB, YCbCr", TCheck::kAborts},
    {"jp2/pillow/balloon_eciRGBv2_aware.jp2", "the code stream ends inside its main header", TCheck::kAborts},
    {"broken/jp2/openjpeg/broken.jpc", "the library cannot decode it", TCheck::kAborts},
    {"broken/jp2/openjpeg/broken1.jp2", "the library cannot decode it", TCheck::kAborts},
    {"broken/jp2/openjpeg/issue1438.j2k", "a size far beyond what the stream holds", TCheck::kAborts},
    {"broken/jp2/synthetic/16bit.cropped-truncated-50pct.j2k", "a cut code stream is not decoded", TCheck::kAborts},
    {"broken/jp2/synthetic/test-card-lossless-truncated-50pct.jp2", "a cut code stream is not decoded",
     TCheck::kAborts},
    {"broken/jp2/synthetic/garbage.jp2", "neither signature", TCheck::kAborts},
    {"broken/jp2/synthetic/magic-then-garbage.jp2", "the library cannot decode it", TCheck::kAborts},
    {"broken/jp2/synthetic/test-card-lossless-header-corrupt.jp2", "the library cannot decode it", TCheck::kAborts},
};

// Turns a set bit into white, which kNegative then makes the black of the reference. Whatever is
// not ie1g is read as 24-bit RGB, so a mapped file must decode to one of these two formats.
TRGB PixelAt(TIEBitmap& b, int x, int y) {
    if (b.GetPixelFormat() == ie1g) return b.GetPixels_ie1g(x, y) ? TRGB{255, 255, 255} : TRGB{};
    return b.GetPixels_ie24RGB(x, y);
}

// Our pixels as the reference would show them under the mapping; descriptor is the Targa
// header's last byte (bit 4 right to left, bit 5 top down).
std::string MappedDigest(TIEBitmap& b, unsigned mapping, uint8_t descriptor) {
    // Our picture is upright, so turning it over again gives the stored order of a bottom-up file:
    // descriptor 0x00 flips the rows, 0x20 leaves them.
    const bool flip = (mapping & kStoredOrder) && !(descriptor & 0x20);
    // 0x30 mirrors without flipping, 0x10 does both. Without kStoredOrder the descriptor has no
    // effect, which is why a PCX file may pass through here with whatever its byte 17 holds.
    const bool flop = (mapping & kStoredOrder) && (descriptor & 0x10);
    auto map = [&](uint8_t c) -> uint8_t {
        if (mapping & kNegative) c = uint8_t(255 - c);
        // The shift left by 3 loses nothing, so c >> 3 gives back the 5-bit value. For 16 we show
        // 128 and the reference 16 * 255 / 31 = 131; for 31 we show 248 and the reference 255. The
        // product must come first, as 255 / 31 alone is cut to 8.
        if (mapping & kScaledFive) c = uint8_t((c >> 3) * 255 / 31);
        return c;
    };
    TIESha1 sha;
    // Three bytes a pixel, blue first and no padding at the row's end: the layout the reference
    // digest is taken over.
    std::vector<uint8_t> row(size_t(b.GetWidth()) * 3);
    for (int y = 0; y < b.GetHeight(); ++y) {
        for (int x = 0; x < b.GetWidth(); ++x) {
            // x and y walk the output and the source is looked up mirrored: with flop and a width
            // of 200, output column 0 comes from column 199.
            const TRGB c = PixelAt(b, flop ? b.GetWidth() - 1 - x : x, flip ? b.GetHeight() - 1 - y : y);
            row[size_t(x) * 3] = map(c.b);
            row[size_t(x) * 3 + 1] = map(c.g);
            row[size_t(x) * 3 + 2] = map(c.r);
        }
        sha.Update(row.data(), row.size());
    }
    return sha.FinalHex();
}

// Takes the byte straight from the file, so the stored order does not depend on the reader under
// test. The buffer starts as zeros, so a file shorter than 18 bytes gives 0.
uint8_t TgaDescriptor(const std::string& rel) {
    std::ifstream in(kCorpusDir / rel, std::ios::binary);
    char h[18] = {};
    in.read(h, sizeof h);
    return uint8_t(h[17]);
}

TEST(CorpusPcxTgaJ2k, EveryFileMatchesTheReferenceOrItsNamedRule) {
    const auto files = CorpusFiles({"pcx", "tga", "jp2", "broken/pcx", "broken/tga", "broken/jp2"});
    if (files.empty()) GTEST_SKIP() << "no sample files under " << kCorpusDir;
    const auto oracle = ReadOracle();
    std::map<std::string, const TExpected*> expected;
    for (const TExpected& e : kExpected) expected[e.RelPath] = &e;
    std::set<std::string> seen;

    // One object serves all the files, so flags or parameters left over from one load would show
    // as a failure in a later one.
    TImageIO io;
    for (const std::string& rel : files) {
        SCOPED_TRACE(rel);
        seen.insert(rel);
        const auto ref = oracle.find(rel);
        // Ends the whole test, because ref is dereferenced next. A kNotRead file needs a row too,
        // though its digest is not compared.
        ASSERT_NE(ref, oracle.end()) << "no reference row";
        const std::string refDigest = ref->second["sha1_bgr8_frame0"];
        const auto ex = expected.find(rel);
        const TExpected* e = ex == expected.end() ? nullptr : ex->second;
        const std::string path = (kCorpusDir / rel).string();
        if (e && e->Check == TCheck::kNotRead) {
            SCOPED_TRACE(e->Rule);
            EXPECT_FALSE(IsKnownFormat(path));
            continue;
        }
        // Empties the bitmap first, so that the ienull check of kAborts speaks of this load and
        // not of the previous file's picture.
        io.GetIEBitmap()->FreeImage();
        // Broken files have to end in the abort flag, not in an exception.
        ASSERT_NO_THROW(io.LoadFromFile(path));
        TIEBitmap& bitmap = *io.GetIEBitmap();
        if (!e) {
            EXPECT_FALSE(io.GetAborting());
            EXPECT_FALSE(io.GetTruncated());
            EXPECT_EQ(std::to_string(io.GetParams().Width), ref->second["width"]);
            EXPECT_EQ(std::to_string(io.GetParams().Height), ref->second["height"]);
            EXPECT_EQ(IEBitmapDigest(bitmap), refDigest);
            continue;
        }
        SCOPED_TRACE(e->Rule);
        switch (e->Check) {
        case TCheck::kAborts:
            EXPECT_TRUE(io.GetAborting());
            EXPECT_EQ(bitmap.GetPixelFormat(), ienull);
            break;
        case TCheck::kMapped:
            EXPECT_FALSE(io.GetAborting());
            // Proves that the mapping is needed; if the plain digest already matched, the entry
            // would be out of date.
            EXPECT_NE(IEBitmapDigest(bitmap), refDigest);
            EXPECT_EQ(MappedDigest(bitmap, e->Mapping, TgaDescriptor(rel)), refDigest);
            break;
        case TCheck::kPinned:
            EXPECT_FALSE(io.GetAborting());
            EXPECT_EQ(io.GetTruncated(), e->Truncated);
            EXPECT_EQ(IEBitmapDigest(bitmap), e->Digest);
            // A file the reference could not read has no digest in its row, so there is nothing to
            // differ from.
            if (refDigest != kOracleNoValue) {
                EXPECT_NE(IEBitmapDigest(bitmap), refDigest);
            }
            break;
        // These files left the loop body before the load; the case keeps the switch complete.
        case TCheck::kNotRead: break;
        }
    }
    // Catches a misspelt path as well as a removed file, either of which would leave a rule
    // unchecked without a word.
    for (const TExpected& e : kExpected) EXPECT_TRUE(seen.count(e.RelPath)) << "stale entry " << e.RelPath;
}

} // namespace

namespace {

TEST(CorpusPcxTgaJ2k, TargaExtensionAreaOfARealFile) {
    const std::string path = (kCorpusDir / "tga/generated/ext-area-bgr24-raw.tga").string();
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no sample files under " << kCorpusDir;
    TImageIO io;
    io.LoadFromFile(path);
    const TIOParamsVals& p = io.GetParams();
    EXPECT_EQ(p.TGA_Author, "Corpus Author");
    EXPECT_EQ(p.TGA_ImageName, "job-42");
    // Dates count in days with the time as a fraction: 23:59:58 is 86398 seconds, so 86398 / 86400
    // is added to the whole day.
    EXPECT_DOUBLE_EQ(p.TGA_Date, EncodeDate(1999, 12, 31) + (23 * 3600 + 59 * 60 + 58) / 86400.0);
    // The extension area stores this ratio as two 16-bit integers, so the expected value is a
    // quotient and not a rounded decimal.
    EXPECT_DOUBLE_EQ(p.TGA_AspectRatio, 10.0 / 11.0);
    EXPECT_DOUBLE_EQ(p.TGA_Gamma, 2.2);
    EXPECT_FALSE(p.TGA_Compressed);
    EXPECT_EQ(p.GetFileTypeStr(), "Targa Bitmap (TGA) Uncompressed");
}

} // namespace
