// Every GIF sample file through the load dispatch, compared with the reference results: the
// first frame alone, at its own size, each pixel its table's colour.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "imageio/imageio.h"
#include "oracle.h"
#include "tools/iedigest.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// Files the reader gives up on, and why.
const std::map<std::string, const char*> kAborts = {
    {"broken/gif/pillow/decompression_bomb.gif", "a frame larger than its data could ever decode to is refused"},
    {"broken/gif/synthetic/garbage.gif", "no GIF signature"},
    {"broken/gif/synthetic/hopper-header-corrupt.gif", "the damaged blocks leave no frame the decoder accepts"},
    {"broken/gif/synthetic/zero-length.gif", "no GIF signature"},
};

// The reference rows, keyed by path under the corpus folder, decide what is loaded; a file without
// a row is not looked at. Each row goes one of two ways: listed in kAborts, it must end aborted
// with no image; otherwise its size and digest must match.
TEST(CorpusGif, EveryFileMatchesTheReferenceOrItsNamedRule) {
    auto rows = ReadOracle("gif/");
    rows.merge(ReadOracle("broken/gif/"));
    if (rows.empty() || !std::filesystem::exists(kCorpusDir / "gif"))
        GTEST_SKIP() << "no sample files under " << kCorpusDir;
    std::set<std::string> seen;
    TImageIO io;
    for (const auto& [rel, ref] : rows) {
        SCOPED_TRACE(rel);
        seen.insert(rel);
        // One TImageIO serves all rows, so the previous picture goes first; otherwise the ienull
        // check of a refused file could meet the pixels of the file before it.
        io.GetIEBitmap()->FreeImage();
        ASSERT_NO_THROW(io.LoadFromFile((kCorpusDir / rel).string()));
        TIOParamsVals& p = io.GetParams();
        // Checked ahead of the abort branch: even a file with no GIF signature must come out as
        // iefGIF.
        EXPECT_EQ(p.FileType, iefGIF);
        const auto abort = kAborts.find(rel);
        if (abort != kAborts.end()) {
            SCOPED_TRACE(abort->second);
            EXPECT_TRUE(io.GetAborting());
            EXPECT_EQ(io.GetIEBitmap()->GetPixelFormat(), ienull);
            continue;
        }
        EXPECT_FALSE(io.GetAborting());
        EXPECT_EQ(std::to_string(p.Width), ref["width"]);
        EXPECT_EQ(std::to_string(p.Height), ref["height"]);
        EXPECT_EQ(IEBitmapDigest(*io.GetIEBitmap()), ref["sha1_bgr8_frame0"]);
    }
    // A kAborts key with no reference row would go untested without notice, so a renamed or
    // dropped sample shows up here.
    for (const auto& [rel, rule] : kAborts) EXPECT_TRUE(seen.count(rel)) << "stale entry " << rel;
}

// Frames, comments and the graphic control of the selected frame in real files.
TEST(CorpusGif, FrameCountsCommentsAndTransparency) {
    const auto path = [](const char* rel) { return (kCorpusDir / rel).string(); };
    if (!std::filesystem::exists(path("gif/pillow/multiple_comments.gif"))) GTEST_SKIP();
    TImageIO io;
    io.LoadFromFile(path("gif/pillow/multiple_comments.gif"));
    EXPECT_GE(io.GetParams().GIF_Comments->GetCount(), 2);
    EXPECT_GE(io.GetParams().GIF_ImageCount, 2);

    io.LoadFromFile(path("gif/pillow/second_frame_comment.gif"));
    EXPECT_GE(io.GetParams().GIF_Comments->GetCount(), 1) << "a comment after the read frame is collected too";

    io.LoadFromFile(path("gif/generated/gif89a-transparent.gif"));
    ASSERT_FALSE(io.GetAborting());
    EXPECT_TRUE(io.GetParams().GIF_FlagTranspColor);
    // Index transparency must end as an alpha channel in the component's bitmap, not just as a
    // flag in the record.
    EXPECT_TRUE(io.GetIEBitmap()->GetHasAlphaChannel());

    io.LoadFromFile(path("gif/image-rs/interlaced.gif"));
    EXPECT_TRUE(io.GetParams().GIF_Interlaced);
}

} // namespace
