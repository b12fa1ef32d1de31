// Every PNG sample file through the load dispatch, compared with the reference results. Where the
// reference applies what this reader leaves alone (colour-space chunks, rounding of 16-bit
// samples, the palette of 1-bit data), the file is compared with its samples as stored
// (tests/data/png/asstored.tsv, made by ImageMagick from the file without those chunks).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "image/iereadkit.h"
#include "imageio/imageio.h"
#include "oracle.h"
#include "tools/iedigest.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// The facts about a file that decide which reference applies to it: depth and colour type from its
// header, and the names of the chunks it has.
struct TPngChunks {
    int Depth = 0, ColorType = 0;
    std::set<std::string> Kinds;
};

// Walks the chunks itself, without the reader under test, so a mistake there cannot choose its own
// reference.
TPngChunks ScanChunks(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TPngChunks c;
    // Starts behind the 8-byte signature and goes on while a chunk's length and name still fit.
    for (size_t i = 8; i + 8 <= d.size();) {
        const uint32_t n = uint32_t(d[i]) << 24 | uint32_t(d[i + 1]) << 16 | uint32_t(d[i + 2]) << 8 | d[i + 3];
        const std::string kind(reinterpret_cast<const char*>(&d[i + 4]), 4);
        if (kind == "IHDR" && i + 18 <= d.size()) {
            // The header's data begins 8 bytes into the chunk with width and height, 4 bytes each,
            // so depth is at 16 and colour type at 17.
            c.Depth = d[i + 16];
            c.ColorType = d[i + 17];
        }
        c.Kinds.insert(kind);
        // Length, name and check value add 12 bytes to the data: a header chunk with 13 bytes at
        // offset 8 puts the next one at 33.
        i += 12 + size_t(n);
    }
    return c;
}

// Returns digests by relative path. Without the table the map is empty, and the test then fails on
// the first undamaged file.
std::map<std::string, std::string> ReadAsStored() {
    std::map<std::string, std::string> rows;
    std::ifstream in(std::string(CORVANE_TEST_DATA) + "/png/asstored.tsv");
    std::string rel, digest;
    while (in >> rel >> digest) rows[rel] = digest;
    return rows;
}

const std::set<std::string> kMendedOneBitPalette = {
    "png/pngsuite/basn3p01.png",
    "png/pngsuite/s01i3p01.png",
    "png/pngsuite/s04i3p01.png",
    "png/pngsuite/s04n3p01.png",
};

TEST(CorpusPng, EveryFileMatchesTheReferenceOrItsNamedRule) {
    auto rows = ReadOracle("png/");
    rows.merge(ReadOracle("broken/png/"));
    if (rows.empty() || !std::filesystem::exists(kCorpusDir / "png"))
        GTEST_SKIP() << "no sample files under " << kCorpusDir;
    const auto asStored = ReadAsStored();
    TImageIO io;
    for (const auto& [rel, ref] : rows) {
        SCOPED_TRACE(rel);
        io.GetIEBitmap()->FreeImage();
        ASSERT_NO_THROW(io.LoadFromFile((kCorpusDir / rel).string()));
        TIOParamsVals& p = io.GetParams();
        TIEBitmap& b = *io.GetIEBitmap();
        EXPECT_EQ(p.FileType, iefPNG);
        if (rel.rfind("broken/", 0) == 0) {
            SCOPED_TRACE("libpng's error on a damaged or cut file ends the read with the abort flag");
            EXPECT_TRUE(io.GetAborting());
            continue;
        }
        ASSERT_FALSE(io.GetAborting());
        EXPECT_EQ(std::to_string(p.Width), ref["width"]);
        EXPECT_EQ(std::to_string(p.Height), ref["height"]);
        const auto stored = asStored.find(rel);
        ASSERT_NE(stored, asStored.end()) << "tests/data/png/asstored.tsv lacks the file";

        const TPngChunks c = ScanChunks((kCorpusDir / rel).string());
        const bool colourSpace = c.Kinds.count("gAMA") || c.Kinds.count("cHRM") || c.Kinds.count("sRGB") ||
            c.Kinds.count("iCCP") || c.Kinds.count("sBIT");
        // These files changed with the mend that a 1-bit palette file shows its palette's colours
        // (they kept their raw bits before): they are compared as every other file.
        EXPECT_EQ(kMendedOneBitPalette.count(rel) == 1, c.Depth == 1 && c.ColorType == 3);
        const std::string ours = IEBitmapDigest(b);
        if (colourSpace || c.Depth == 16) {
            SCOPED_TRACE(colourSpace ? "gAMA, cHRM, sRGB, iCCP and sBIT are not applied: samples as stored"
                                     : "16-bit samples keep their high byte (the reference rounds)");
            EXPECT_EQ(ours, stored->second);
        } else {
            EXPECT_EQ(ours, ref["sha1_bgr8_frame0"]);
            EXPECT_EQ(stored->second, ref["sha1_bgr8_frame0"]) << "the as-stored table is stale";
        }
    }
}

} // namespace
