// Pages, frames and images of a file through the record's index: what the page control and
// corvane-info --page read.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "imageio/iecodecs.h"
#include "imageio/iepages.h"
#include "imageio/imageio.h"
#include "tools/iedigest.h"

namespace corvane {
namespace {

const std::string kData = CORVANE_TEST_DATA;

TEST(Pages, VideoFramesByIndexThroughASeek) {
    // ffmpeg -i FILE -vf select=eq(n\,N) -vframes 1 -f rawvideo -pix_fmt bgr24 - | sha1sum
    const struct {
        int Frame;
        const char* Digest;
    } frames[] = {
        {0, "e95771851eee0ca342e2446d664a734b33588568"},   {1, "925f5b427e58a4336655e67f8639e77d3e8d7a67"},
        {100, "87157981bd8c97f2c3d81b1ff7202a1784aa6f24"}, {249, "18444f54c3a26ff4963dfbba18874d660764c004"},
        {3, "06786ec969561155c37bb9b228f2a72bc96abd55"},
    };
    const std::string path = kData + "/avi/frames250-mjpeg.avi";
    TImageIO io;
    for (const auto& f : frames) {
        SCOPED_TRACE(f.Frame);
        IESelectPage(io.GetParams(), f.Frame);
        io.LoadFromFile(path);
        ASSERT_FALSE(io.GetAborting());
        EXPECT_EQ(IEBitmapDigest(*io.GetIEBitmap()), f.Digest);
        const TIEPages pages = IEPagesOf(io.GetParams(), path);
        EXPECT_EQ(pages.Kind, TIEPageKind::Frame);
        EXPECT_EQ(pages.Count, 250);
        EXPECT_EQ(pages.Index, f.Frame);
    }
    // Past the last frame nothing is read, and the load says so.
    IESelectPage(io.GetParams(), 250);
    io.LoadFromFile(path);
    EXPECT_TRUE(io.GetAborting());
}

TEST(Pages, KindAndCountOfEachFormat) {
    IEInstallDefaultCodecs();
    const struct {
        const char* File;
        TIEPageKind Kind;
        int Count;
    } cases[] = {
        {"pages/pages3.tif", TIEPageKind::Page, 3},
        {"pages/frames5.gif", TIEPageKind::Frame, 5},
        {"pages/icon4.ico", TIEPageKind::Image, 4},
        {"icc/srgb.png", TIEPageKind::Page, 0},
    };
    TImageIO io;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        IESelectPage(io.GetParams(), 0);
        io.LoadFromFile(kData + "/" + c.File);
        const TIEPages pages = IEPagesOf(io.GetParams(), c.File);
        EXPECT_EQ(pages.Kind, c.Kind);
        EXPECT_EQ(pages.Count, c.Count);
        EXPECT_EQ(pages.Index, 0);
    }
    EXPECT_STREQ(IEPageKindName(TIEPageKind::Page), "Page");
    EXPECT_STREQ(IEPageKindName(TIEPageKind::Frame), "Frame");
    EXPECT_STREQ(IEPageKindName(TIEPageKind::Image), "Image");
}

// An icon directory that claims 65,535 entries in a file of a few bytes: the count is what the
// directory says, and asking for one of them reads nothing and allocates nothing.
TEST(Pages, ClaimedEntriesCostNothingUntilOneIsAsked) {
    const std::vector<uint8_t> icon = {0, 0, 1, 0, 0xFF, 0xFF};
    const std::string path = ::testing::TempDir() + "/claims.ico";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(icon.data()), std::streamsize(icon.size()));
    TImageIO io;
    IESelectPage(io.GetParams(), 0);
    io.LoadFromFile(path);
    EXPECT_EQ(IEPagesOf(io.GetParams(), path).Count, 65535);
    IESelectPage(io.GetParams(), 65534);
    io.LoadFromFile(path);
    EXPECT_TRUE(io.GetAborting());
    EXPECT_EQ(io.GetIEBitmap()->GetWidth(), 0);
}

} // namespace
} // namespace corvane
