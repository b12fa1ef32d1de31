// The first frame of AVI videos through the I/O component, and the video layer under it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/iebitmap.h"
#include "imageio/imageio.h"
#include "formats/video/ievideo.h"
#include "oracle.h"
#include "platform/videoframes.h"
#include "tools/iedigest.h"

using namespace corvane;
namespace fs = std::filesystem;

namespace {

const fs::path kData = fs::path(CORVANE_TEST_DATA) / "avi";

// A file that cannot be opened gives an empty vector, which callers notice when the tag they look
// for is not found.
std::vector<uint8_t> ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A copy of a fixture, changed, in a folder of the test's own.
class AviFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps test programs running at the same time out of each
        // other's folder.
        fDir = fs::temp_directory_path() / ("corvane-avi-" + std::to_string(::getpid()));
        fs::create_directories(fDir);
    }
    void TearDown() override { fs::remove_all(fDir); }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const fs::path p = fDir / name;
        // The stream is a temporary, destroyed at the end of this statement; that flushes and
        // closes the file before its path is handed to a reader.
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p.string();
    }
    fs::path fDir;
};

// Gives the offset of the first match at or after from, or npos. The caller must keep from within
// the buffer, as it is added to begin() unchecked.
size_t Find(const std::vector<uint8_t>& b, const char* tag, size_t from = 0) {
    auto it = std::search(b.begin() + std::ptrdiff_t(from), b.end(), tag, tag + std::strlen(tag));
    return it == b.end() ? std::string::npos : size_t(it - b.begin());
}

// Overwrites four bytes, lowest first, without changing the length: 100000 (0x000186A0) is stored
// as A0 86 01 00. The caller must make sure that at + 4 lies within the buffer.
void PutLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

} // namespace

TEST(Avi, FirstFrameAndStreamValues) {
    // Delay is the frame time in whole milliseconds: 25 frames a second give 40, and 30000/1001
    // gives 33.37, cut to 33.
    struct Case {
        const char* File;
        int Frames, Delay, Bits, Samples, Width, Height;
    };
    // ffmpeg -f lavfi -i testsrc=size=16x12:rate=R ... (tests/data/avi/README)
    const Case cases[] = {
        {"frames250-mjpeg.avi", 250, 40, 8, 3, 16, 12}, // a codec decoding to true colour
        {"audio-first.avi", 5, 40, 8, 3, 16, 12},       // the video stream after an audio stream
        {"pal8.avi", 3, 40, 8, 1, 16, 12},              // palette frames shown in true colour
        {"ntsc-bgr24.avi", 3, 33, 8, 3, 16, 12},        // 30000/1001
    };
    for (const Case& c : cases) {
        // A new component for each file, so no value can be left over from the one before.
        TImageIO io;
        io.LoadFromFile((kData / c.File).string());
        const TIOParamsVals& p = io.GetParams();
        EXPECT_FALSE(io.GetAborting()) << c.File;
        EXPECT_EQ(p.AVI_FrameCount, c.Frames) << c.File;
        EXPECT_EQ(p.AVI_FrameDelayTime, c.Delay) << c.File;
        EXPECT_EQ(p.BitsPerSample, c.Bits) << c.File;
        EXPECT_EQ(p.SamplesPerPixel, c.Samples) << c.File;
        EXPECT_EQ(p.Width, c.Width) << c.File;
        EXPECT_EQ(p.Height, c.Height) << c.File;
        EXPECT_EQ(p.ColorMapCount, 0) << c.File;
        EXPECT_EQ(p.FileType, iefUnknown) << c.File;
        // The bitmap is true colour in every case, even for pal8.avi, whose SamplesPerPixel of 1
        // still describes the stream.
        EXPECT_EQ(io.GetIEBitmap()->GetPixelFormat(), ie24RGB) << c.File;
        EXPECT_EQ(io.GetIEBitmap()->GetWidth(), c.Width) << c.File;
    }
}

TEST_F(AviFiles, NotAVideoLeavesThePictureAndSetsTheFlag) {
    const std::string text = Write("notes.avi", {'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't', '\n'});
    const std::string audio = (test::kCorpusDir / "avi/generated/audio-only-no-video.avi").string();
    for (const std::string& name : {text, audio}) {
        // The corpus file may not be there; the text file is always written, so at least one case
        // runs.
        if (!fs::exists(name)) continue;
        TImageIO io;
        // A good video is loaded first, so there are a picture and non-zero frame values to
        // compare with: the failed load must reset the values to 0 but leave the picture's digest
        // as it was.
        io.LoadFromFile((kData / "pal8.avi").string());
        const std::string before = IEBitmapDigest(*io.GetIEBitmap());
        io.LoadFromFile(name);
        EXPECT_TRUE(io.GetAborting()) << name;
        EXPECT_EQ(io.GetParams().AVI_FrameCount, 0) << name;
        EXPECT_EQ(io.GetParams().AVI_FrameDelayTime, 0) << name;
        EXPECT_EQ(io.GetParams().FileName, name);
        EXPECT_EQ(IEBitmapDigest(*io.GetIEBitmap()), before) << name;
        EXPECT_EQ(io.OpenAVIFile(name), 0);
    }
}

// A video that does not open says why, and counts as read not at all: the tables show none of
// the record's defaults for it.
TEST_F(AviFiles, AFailedOpenTellsWhy) {
    // Each kind of refusal has its own code and text: no bytes at all, bytes of no known format,
    // and a real AVI that holds only sound.
    const struct {
        std::string File;
        TIEFailure Failure;
        const char* Text;
    } cases[] = {
        {Write("empty.avi", {}), ieFailEmpty, "The file is empty."},
        {Write("words.avi", {'n', 'o', ' ', 'v', 'i', 'd', 'e', 'o', '\n'}), ieFailNotFormat,
         "Its format is not known."},
        {(kData / "audio-only.avi").string(), ieFailNoVideo, "The file has no video stream."},
    };
    for (const auto& c : cases) {
        TImageIO io;
        io.LoadFromFile(c.File);
        EXPECT_TRUE(io.GetAborting()) << c.File;
        EXPECT_EQ(io.GetFailure(), c.Failure) << c.File;
        EXPECT_EQ(IEFailureText(io.GetFailure(), io.GetParams().FileType), c.Text) << c.File;
        EXPECT_EQ(io.GetReadExtent(), ieReadNothing) << c.File;
    }
}

TEST_F(AviFiles, UndecodableFramesKeepThePictureButFail) {
    // Every frame of the MJPEG fixture overwritten with zeros: the stream opens, no frame decodes.
    std::vector<uint8_t> b = ReadAll(kData / "frames250-mjpeg.avi");
    // The search for frames starts at the movi list, so a matching byte sequence in the headers is
    // not taken for a chunk.
    const size_t movi = Find(b, "movi");
    ASSERT_NE(movi, std::string::npos);
    for (size_t at = Find(b, "00dc", movi); at != std::string::npos && at + 8 <= b.size();
         at = Find(b, "00dc", at + 8)) {
        // A chunk is a four-byte tag, a four-byte little-endian length and then the data, so the
        // length is at at + 4 and the data at at + 8.
        const uint32_t len = uint32_t(b[at + 4]) | (uint32_t(b[at + 5]) << 8) | (uint32_t(b[at + 6]) << 16) |
            (uint32_t(b[at + 7]) << 24);
        // Only the data is zeroed. Tags and lengths stay, so the chunk structure remains readable,
        // and the end is clamped to the buffer in case a length reaches past it.
        std::fill(b.begin() + std::ptrdiff_t(at + 8), b.begin() + std::ptrdiff_t(std::min(b.size(), at + 8 + len)), 0);
    }
    const std::string broken = Write("zeros.avi", b);
    TImageIO io;
    io.LoadFromFile((kData / "pal8.avi").string());
    const std::string before = IEBitmapDigest(*io.GetIEBitmap());
    io.LoadFromFile(broken);
    EXPECT_TRUE(io.GetAborting());
    // The stream itself opened, so its frame count and frame time are reported although no frame
    // decodes; a file that is no video reports 0 for both.
    EXPECT_EQ(io.GetParams().AVI_FrameCount, 250);
    EXPECT_EQ(io.GetParams().AVI_FrameDelayTime, 40);
    EXPECT_EQ(IEBitmapDigest(*io.GetIEBitmap()), before);
}

TEST_F(AviFiles, RateZeroGivesNoFrameTime) {
    std::vector<uint8_t> b = ReadAll(kData / "ntsc-bgr24.avi");
    const size_t strh = Find(b, "strh");
    ASSERT_NE(strh, std::string::npos);
    // The 8 skips the tag and length of the chunk; the rate follows 24 bytes of other fields in
    // the stream header.
    PutLe32(b, strh + 8 + 24, 0); // dwRate
    TImageIO io;
    io.LoadFromFile(Write("rate0.avi", b));
    // A frame time cannot be derived from a rate of zero, so it is 0, while the frame count is
    // still read.
    EXPECT_EQ(io.GetParams().AVI_FrameDelayTime, 0);
    EXPECT_EQ(io.GetParams().AVI_FrameCount, 3);
}

TEST(Avi, OpenFramesInAnyOrderAndASecondFile) {
    TImageIO io;
    // OpenAVIFile returns the number of frames, and LoadFromAVI takes a zero-based index, so 0 to
    // 249 are valid here.
    ASSERT_EQ(io.OpenAVIFile((kData / "frames250-mjpeg.avi").string()), 250);
    io.LoadFromAVI(0);
    const std::string first = IEBitmapDigest(*io.GetIEBitmap());
    // Jumps ahead and back again: frame 0 must give the same digest the second time, whatever was
    // decoded in between.
    io.LoadFromAVI(130);
    EXPECT_FALSE(io.GetAborting());
    const std::string later = IEBitmapDigest(*io.GetIEBitmap());
    EXPECT_NE(first, later);
    io.LoadFromAVI(0);
    EXPECT_EQ(IEBitmapDigest(*io.GetIEBitmap()), first);
    io.LoadFromAVI(250); // past the last frame: nothing happens
    EXPECT_EQ(IEBitmapDigest(*io.GetIEBitmap()), first);

    // Opening another file closes the first.
    ASSERT_EQ(io.OpenAVIFile((kData / "pal8.avi").string()), 3);
    io.LoadFromAVI(0);
    EXPECT_EQ(io.GetIEBitmap()->GetWidth(), 16);
    // The values now describe the second file, whose palette frames have one sample per pixel,
    // where the first had three.
    EXPECT_EQ(io.GetParams().SamplesPerPixel, 1);
    io.CloseAVIFile();
    io.LoadFromAVI(0); // nothing open: nothing happens
    // Closing the file does not clear the values: the count of the last opened file is still
    // there.
    EXPECT_EQ(io.GetParams().AVI_FrameCount, 3);
}

TEST(Avi, StreamHeaderOfTheFirstVideoStream) {
    TFileStream s((kData / "audio-first.avi").string());
    TVideoStreamHeader h;
    ASSERT_TRUE(ReadVideoStreamHeader(s, h));
    // Rate divided by Scale is frames per second, here 25. The max keeps a Scale of zero from
    // dividing by zero.
    EXPECT_EQ(h.Rate / std::max<uint32_t>(h.Scale, 1), 25u);
    EXPECT_EQ(h.Length, 5u);
    EXPECT_EQ(h.BitCount, 24);
    // In a bitmap header, compression 0 means plain uncompressed RGB.
    EXPECT_EQ(h.Compression, 0u);
    // A valid RIFF start of 12 bytes whose length of 4 covers just the form type, so no header
    // list follows and the reader must return false.
    const uint8_t riffOnly[] = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '};
    TMemoryStream m(riffOnly, sizeof riffOnly);
    EXPECT_FALSE(ReadVideoStreamHeader(m, h));
}

// The first frame of every sample video against the reference; those without a reference abort.
TEST(Avi, CorpusFirstFrames) {
    const auto oracle = test::ReadOracle();
    int checked = 0;
    for (const auto& [rel, row] : oracle) {
        if (row["format"] != "avi" && row["format"] != "broken-avi") continue;
        const fs::path p = test::kCorpusDir / rel;
        if (!fs::exists(p)) continue;
        TImageIO io;
        io.LoadFromFile(p.string());
        // The expected digest comes from the reference table. Its no-value mark means the
        // reference has no frame for this file, and then the load has to abort.
        const std::string want = row["sha1_bgr8_frame0"];
        if (want == test::kOracleNoValue) {
            EXPECT_TRUE(io.GetAborting()) << rel;
        } else {
            EXPECT_FALSE(io.GetAborting()) << rel;
            EXPECT_EQ(IEBitmapDigest(*io.GetIEBitmap()), want) << rel;
            EXPECT_EQ(std::to_string(io.GetParams().Width), row["width"]) << rel;
        }
        ++checked;
    }
    // Without this the test would pass having compared nothing when the sample folder is absent.
    if (checked == 0) GTEST_SKIP() << "no sample videos beside the project";
}

// Every refusal of a video names its reason: the files are the fixtures, changed one field at a time.
TEST_F(AviFiles, RefusalsNameTheirReason) {
    const std::vector<uint8_t> pal8 = ReadAll(kData / "pal8.avi"), mjpeg = ReadAll(kData / "frames250-mjpeg.avi");
    // The buffer is taken by value, so each case changes its own copy and the fixtures stay intact
    // for the next.
    auto changed = [](std::vector<uint8_t> b, const std::function<void(std::vector<uint8_t>&)>& change) {
        change(b);
        return b;
    };
    // The offsets are found once in the originals and stay valid in the changed copies, because
    // the changes overwrite bytes in place and never insert or remove any.
    const size_t strf = Find(pal8, "strf");
    ASSERT_NE(strf, std::string::npos);
    const size_t movi = Find(mjpeg, "movi");
    ASSERT_NE(movi, std::string::npos);
    // The two cut files end at chosen points. The first keeps the word movi and four bytes after
    // it, so no complete frame chunk remains; the second stops right before the strf tag, so the
    // stream has no format.
    struct TCase {
        const char* Name;
        std::vector<uint8_t> File;
        TIEFailure Why;
    } cases[] = {
        {"no bytes", {}, ieFailEmpty},
        {"text", {'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't', '\n'}, ieFailNotFormat},
        {"no video stream",
         changed(ReadAll(kData / "audio-first.avi"),
                 [](std::vector<uint8_t>& b) {
                     // Every occurrence of the video type is replaced by one of the same length,
                     // which leaves a well-formed AVI in which no stream counts as video.
                     for (size_t at = Find(b, "vids"); at != std::string::npos; at = Find(b, "vids", at + 4))
                         std::memcpy(&b[at], "txts", 4);
                 }),
         ieFailNoVideo},
        {"100000 x 100000 frame",
         changed(pal8,
                 [&](std::vector<uint8_t>& b) {
                     // After the 8 bytes of tag and length comes the bitmap header: its width is
                     // at offset 4 and its height at offset 8.
                     PutLe32(b, strf + 8 + 4, 100000);
                     PutLe32(b, strf + 8 + 8, 100000);
                 }),
         ieFailTooLarge},
        {"movi cut before its first frame",
         std::vector<uint8_t>(mjpeg.begin(), mjpeg.begin() + std::ptrdiff_t(movi + 8)), ieFailCorrupt},
        {"header list cut", std::vector<uint8_t>(pal8.begin(), pal8.begin() + std::ptrdiff_t(strf)), ieFailCorrupt},
        {"garbage frames",
         changed(mjpeg,
                 [&](std::vector<uint8_t>& b) {
                     for (size_t at = Find(b, "00dc", movi); at != std::string::npos && at + 8 <= b.size();
                          at = Find(b, "00dc", at + 8)) {
                         const size_t len = size_t(b[at + 4]) | (size_t(b[at + 5]) << 8) | (size_t(b[at + 6]) << 16);
                         // The noise depends only on the byte's position, so the file is the same
                         // on every run. The min keeps the last chunk within the buffer.
                         for (size_t i = at + 8; i < std::min(b.size(), at + 8 + len); ++i)
                             b[i] = uint8_t(i * 37 + (i >> 7));
                     }
                 }),
         ieFailCorrupt},
    };
    for (const TCase& c : cases) {
        TImageIO io;
        // All cases reuse one file name; opening it for output truncates what the case before
        // wrote.
        io.LoadFromFile(Write("refused.avi", c.File));
        EXPECT_TRUE(io.GetAborting()) << c.Name;
        EXPECT_EQ(int(io.GetFailure()), int(c.Why)) << c.Name;
        EXPECT_FALSE(IEFailureText(io.GetFailure(), io.GetParams().FileType).empty()) << c.Name;
    }
    EXPECT_EQ(IEFailureText(ieFailNoVideo, iefUnknown), "The file has no video stream.");
}
