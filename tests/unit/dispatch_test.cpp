// Content recognition and the load dispatch of the image component.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bmptestutil.h"
#include "image/iebitmap.h"
#include "imageio/imageio.h"
#include "image/ieformatdesc.h"
#include "tools/iedigest.h"

using namespace corvane;
using namespace corvane::test;

namespace {

using TBytes = std::vector<uint8_t>;

// The head comes first and zeros fill the rest up to size. A size smaller than the head cuts the
// head instead of growing the buffer, so a row that tests a length rule must pass the full length
// it wants, as 129 and 128 do around the PCX rule.
TBytes Bytes(std::initializer_list<uint8_t> head, size_t size) {
    TBytes b(head);
    b.resize(size, 0);
    return b;
}

// Like Bytes, for readable signatures. A tag with a NUL inside needs the std::string(text, count)
// form at the call, because a plain literal converts only up to its first NUL.
TBytes Text(const std::string& s, size_t size) {
    TBytes b(s.begin(), s.end());
    b.resize(size, 0);
    return b;
}

// The filler is 0x20 and not zero, so the bytes before the marker are spaces. The copy is not
// bounded: offset plus the number of bytes must stay within size, as 100 + 4 does within 120.
TBytes At(size_t offset, std::initializer_list<uint8_t> bytes, size_t size) {
    TBytes b(size, 0x20);
    std::copy(bytes.begin(), bytes.end(), b.begin() + offset);
    return b;
}

// An icon (type 1) or cursor (type 2) directory with one entry pointing just past it.
TBytes IconDirectory(uint16_t type, size_t size = 64) {
    // The 6 byte header holds a reserved word, the type and a count of 1. Only the low byte of
    // type is stored, which is enough for 1 and 2.
    TBytes b = {0, 0, uint8_t(type), 0, 1, 0};
    // These 16 bytes bring the directory to 22 bytes. The entry gives 40 bytes of data at offset
    // 22, so the picture would end at 62 and fits the default size of 64. With a size of 22 the
    // directory is whole but nothing follows it.
    TBytes entry = {16, 16, 0, 0, 1, 0, 32, 0, 40, 0, 0, 0, 22, 0, 0, 0};
    b.insert(b.end(), entry.begin(), entry.end());
    b.resize(size, 0);
    return b;
}

// Every other byte is zero, width and height included, so this is enough to be recognised or
// routed as Targa but holds no picture.
TBytes Targa(size_t size = 64) {
    TBytes b(size, 0);
    b[2] = 2;   // uncompressed true colour
    b[16] = 24; // bits per pixel
    return b;
}

// Recognition starts at position 0 here; the shifted variant further down covers a stream that is
// already part way in.
int Detect(const TBytes& bytes) {
    TMemoryStream s(bytes.data(), int64_t(bytes.size()));
    return FindStreamFormat(s);
}

// Content tests of formats added at run time come first.
bool TryZz(TStream& s) {
    // The buffer starts as zeros, so a stream of fewer than two bytes compares as no match. The
    // read moves the stream by up to two bytes and does not move it back; putting the position
    // back is left to the recognition.
    uint8_t h[2] = {};
    s.Read(h, 2);
    return h[0] == 'Z' && h[1] == 'Z';
}
// The code is the key for both adding and removing the format. It has to differ from the codes of
// the built-in formats and from the other run-time codes used here, 78 and 79.
constexpr int kRuntimeType = 77;

// Name goes into the failure message, which is the way to tell which row broke, since both tests
// walk the whole table in one loop.
struct TDetectCase {
    const char* Name;
    TBytes Data;
    int Expected;
};

// One row per test of the recognition, in its order, with the boundary just below each size rule.
const TDetectCase kDetectCases[] = {
    {"1 runtime try function", Text("ZZBM", 40), kRuntimeType},
    {"2 JFIF stream tag, 13 bytes", Text(std::string("JFIF\0", 5), 13), iefJPEG},
    {"2 JFIF stream tag, 12 bytes", Text(std::string("JFIF\0", 5), 12), iefUnknown},
    {"3 GIF, 14 bytes", Text("GIF89a", 14), iefGIF},
    {"3 GIF, 13 bytes", Text("GIF89a", 13), iefUnknown},
    {"4 PCX2 stream tag", Text(std::string("PCX2\0", 5), 13), iefPCX},
    {"5 PCX tag, 5 bytes", Text(std::string("PCX\0", 4), 5), iefPCX},
    {"5 PCX tag, 4 bytes", Text(std::string("PCX\0", 4), 4), iefUnknown},
    {"6 BM, 15 bytes", Text("BM", 15), iefBMP},
    {"6 BM, 20 bytes", Text("BM", 20), iefBMP},
    {"6 BM, 14 bytes", Text("BM", 14), iefUnknown},
    {"6 BM before a JPEG marker further in",
     [] {
         // A JPEG marker at offset 20 lies inside the range where the JPEG test would find it, as
         // the row with offset 60 shows. The row therefore fails if the JPEG search ever runs
         // before the BM test.
         TBytes b = Text("BM", 40);
         b[20] = 0xFF;
         b[21] = 0xD8;
         b[22] = 0xFF;
         return b;
     }(),
     iefBMP},
    {"7 PCX manufacturer, 129 bytes", Bytes({0x0A, 5}, 129), iefPCX},
    {"7 PCX manufacturer, version 6", Bytes({0x0A, 6}, 129), iefUnknown},
    {"7 PCX manufacturer, 128 bytes", Bytes({0x0A, 5}, 128), iefUnknown},
    {"8 TIFF stream tag", Text(std::string("TIFF\0", 5), 13), iefTIFF},
    {"9 II without 42", Text("II", 9), iefTIFF},
    {"9 MM without 42", Text("MMxx", 9), iefTIFF},
    {"9 II, 8 bytes", Text("II", 8), iefUnknown},
    {"metafile: placeable key", Bytes({0xD7, 0xCD, 0xC6, 0x9A}, 40), iefWMF},
    {"metafile: plain disk header", Bytes({2, 0, 9, 0, 0, 3}, 40), iefWMF},
    {"metafile: plain header of another version", Bytes({2, 0, 9, 0, 0, 2}, 40), iefUnknown},
    {"metafile: EMF header record",
     [] {
         TBytes b = Bytes({1, 0, 0, 0}, 100);
         // The signature sits at byte 40 of the header record. Four bytes are copied, without the
         // literal's closing NUL. The row after this one has the same record type without the
         // signature and must stay unknown.
         std::memcpy(&b[40], " EMF", 4);
         return b;
     }(),
     iefEMF},
    {"metafile: record 1 without the signature", Bytes({1, 0, 0, 0}, 100), iefUnknown},
    {"10 PNG signature", Bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, 9), iefPNG},
    {"11 icon directory", IconDirectory(1), iefICO},
    {"11 icon directory, 22 bytes", IconDirectory(1, 22), iefUnknown},
    {"11 icon directory longer than the file",
     [] {
         TBytes b = IconDirectory(1);
         // The count becomes 65535 entries. At 16 bytes an entry plus the 6 byte header, the
         // directory would need 1048566 bytes, far more than the 64 present.
         b[4] = b[5] = 0xFF;
         return b;
     }(),
     iefUnknown},
    {"11 icon entry pointing into the directory",
     [] {
         TBytes b = IconDirectory(1);
         // Byte 18 is the low byte of the entry's data offset (6 header bytes plus 12 into the
         // entry). The directory ends at 22, so 21 is the nearest offset that still overlaps it.
         b[18] = 21;
         return b;
     }(),
     iefUnknown},
    {"12 cursor directory", IconDirectory(2), iefCUR},
    {"13 Targa header", Targa(), iefTGA},
    // The line feed after "P6" is Targa image type 10 and byte 16 a pixel depth of 24.
    {"13 Targa bytes that open a pixmap",
     [] {
         TBytes b = Text("P6\n2 1\n255\n", 40);
         // The pixmap header takes 11 bytes, so byte 16 lies in the padding and can be set without
         // disturbing the text that must win.
         b[16] = 24;
         return b;
     }(),
     iefPXM},
    {"14 portable pixmap", Text("P6\n2 1\n255\nabcdef", 17), iefPXM},
    {"15 JPEG SOI at offset 0", At(0, {0xFF, 0xD8, 0xFF, 0xE0}, 40), iefJPEG},
    {"15 JPEG SOI at offset 60", At(60, {0xFF, 0xD8, 0xFF, 0xE0}, 80), iefJPEG},
    {"15 JPEG SOI at offset 99", At(99, {0xFF, 0xD8, 0xFF, 0xE0}, 120), iefJPEG},
    {"15 JPEG SOI at offset 100", At(100, {0xFF, 0xD8, 0xFF, 0xE0}, 120), iefUnknown},
    {"15 short BM stream falls through to the JPEG test", At(0, {'B', 'M', 0, 0xFF, 0xD8, 0xFF}, 14), iefJPEG},
    {"16 JP2 signature box", Bytes({0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A}, 40), iefJP2},
    {"17 J2K code stream", Bytes({0xFF, 0x4F, 0xFF, 0x51}, 40), iefJ2K},
    {"17 J2K with SIZ missing", Bytes({0xFF, 0x4F, 0xFF, 0x52}, 40), iefUnknown},
    {"18 nothing known", Text("hello, world", 40), iefUnknown},
    {"18 empty stream", TBytes(), iefUnknown},
};

class DispatchDetect : public testing::Test {
protected:
    // Registered once for the whole suite, because both tests walk the same table and its first
    // row depends on this format. The try function is also asked about the other rows, so it must
    // decline them.
    static void SetUpTestSuite() {
        TIEFileFormatInfo info;
        info.FileType = kRuntimeType;
        info.FullName = "Runtime Test Format";
        info.Extensions = "ZZF";
        info.TryFunction = TryZz;
        IEFileFormatAdd(info);
    }
    // The registry is shared by the process, so a format left behind would take part in the
    // recognition of the tests that follow.
    static void TearDownTestSuite() { IEFileFormatRemove(kRuntimeType); }
};

// EXPECT keeps the loop going after a mismatch, so one run lists every row that changed.
TEST_F(DispatchDetect, EveryTestInItsOrder) {
    for (const TDetectCase& c : kDetectCases) EXPECT_EQ(Detect(c.Data), c.Expected) << c.Name;
}

TEST_F(DispatchDetect, MeasuresFromThePositionAndPutsItBack) {
    for (const TDetectCase& c : kDetectCases) {
        // Four leading bytes make a size rule that counts the whole stream visible. The 13 byte
        // GIF row becomes 17 bytes long, which would pass a 14 byte minimum unless the length is
        // taken from position 4.
        TBytes shifted = Text("junk", 4);
        shifted.insert(shifted.end(), c.Data.begin(), c.Data.end());
        TMemoryStream s(shifted.data(), int64_t(shifted.size()));
        s.SetPosition(4);
        EXPECT_EQ(FindStreamFormat(s), c.Expected) << c.Name;
        // The position is checked for recognised and unknown rows alike, so a caller can hand the
        // same stream straight to a reader after asking for its format.
        EXPECT_EQ(s.GetPosition(), 4) << c.Name;
    }
}

// A stream whose reads fail: recognition ends with nothing found.
class TFailingStream : public TMemoryStream {
public:
    using TMemoryStream::TMemoryStream;
    // Only reading fails. Size and position still work as in the base class, so the recognition
    // can measure the stream and restore its position although it gets no bytes.
    int64_t Read(void*, int64_t) override { throw EStreamError("read failed"); }
};

// A format added at run time for the length of a test.
class TRuntimeFormat {
public:
    // Either function may be null: the raising format has no reader and the out-of-memory format
    // no content test. Registration happens in the constructor, so the object must live as long as
    // the loads that rely on it.
    TRuntimeFormat(int fileType, const char* extensions, TIETryImageStream test, TIEReadImageStream read)
        : fFileType(fileType) {
        TIEFileFormatInfo info;
        info.FileType = fileType;
        info.Extensions = extensions;
        info.TryFunction = test;
        info.ReadFunction = read;
        IEFileFormatAdd(info);
    }
    // Removal in the destructor also covers a test that leaves early through a failed ASSERT or an
    // exception.
    ~TRuntimeFormat() { IEFileFormatRemove(fFileType); }
    // A copy would remove the same code a second time, and the first of the two to go would
    // unregister the format while the other still needs it.
    TRuntimeFormat(const TRuntimeFormat&) = delete;
    TRuntimeFormat& operator=(const TRuntimeFormat&) = delete;

private:
    int fFileType;
};

// A content test of a format added at run time that raises something other than a stream error.
bool TryRaising(TStream&) { throw 42; }
// Kept apart from kRuntimeType and kOutOfMemoryType so that removing one run-time format cannot
// remove another.
constexpr int kRaisingType = 78;

TEST(Dispatch, ContentTestThatRaisesEndsTheRecognition) {
    const TRuntimeFormat raising(kRaisingType, "RAI", TryRaising, nullptr);
    const TBytes bytes = Text("..BM", 40);
    TMemoryStream s(bytes.data(), int64_t(bytes.size()));
    // From position 2 the stream reads as "BM" with 38 bytes left, which would be a bitmap. The
    // unknown result thus proves that the recognition stops at the exception and does not go on to
    // the built-in tests. The thrown int is no std::exception, so a handler for that type alone
    // would let it out.
    s.SetPosition(2);
    EXPECT_EQ(FindStreamFormat(s), iefUnknown);
    EXPECT_EQ(s.GetPosition(), 2);
}

TEST(Dispatch, FailingStreamIsRecognisedAsNothing) {
    // The same bytes on a readable stream give iefBMP, so the unknown result below comes from the
    // failed read and not from the content.
    const TBytes bytes = Text("BM", 40);
    TFailingStream s(bytes.data(), int64_t(bytes.size()));
    EXPECT_EQ(FindStreamFormat(s), iefUnknown);
    EXPECT_EQ(s.GetPosition(), 0);
}

// ---- the table of formats

// The registry lists the names, the dispatch table reads them: a format added to one and not the
// other, or under another code, shows here.
TEST(DispatchTable, EveryRegisteredExtensionReachesItsFormat) {
    // The loop counts through the codes, so it needs them to be consecutive from iefTIFF to
    // iefJ2K. A format numbered after iefJ2K is not covered until this upper bound moves.
    for (int code = iefTIFF; code <= iefJ2K; ++code) {
        const TIEFormatDescriptor* byType = IEFormatByType(code);
        ASSERT_NE(byType, nullptr) << code;
        EXPECT_EQ(byType->FileType, code);
        ASSERT_GT(IEFileFormatGetExtCount(code), 0) << code;
        for (int i = 0; i < IEFileFormatGetExtCount(code); ++i) {
            const std::string ext = IEFileFormatGetExt(code, i);
            const TIEFormatDescriptor* byName = IEFormatByExtension(ext);
            // The Targa row lists ".pix", for which no load routine exists.
            if (ext == "PIX") {
                EXPECT_EQ(byName, nullptr);
                continue;
            }
            ASSERT_NE(byName, nullptr) << ext;
            // The pointers are compared, not just the codes: both lookups must return the very
            // same row, so a second row with an equal FileType would fail here.
            EXPECT_EQ(byName, byType) << ext;
        }
    }
    // A video has no code: no load by code reaches the video routines.
    EXPECT_EQ(IEFormatByType(iefUnknown), nullptr);
    ASSERT_NE(IEFormatByExtension("AVI"), nullptr);
    // The lower case name checks that the lookup ignores case, while the line before uses upper
    // case.
    EXPECT_TRUE(IEFormatByExtension("avi")->Flags & lfVideo);
    EXPECT_EQ(IEFormatByExtension("WIN"), IEFormatByType(iefTGA));
}

TEST(Dispatch, AcceptedFilesAreTheKnownFormatsAndVideos) {
    // The cases fix how the extension is found: the last dot after the last slash counts.
    // "/p.avi/file" has its dot in a directory, "x.avi.txt" ends in txt, and "name." has an empty
    // extension. Being accepted is not the same as being loadable: ".win" is refused here although
    // it has a load routine, and ".pix" is accepted although it has none.
    struct TCase {
        const char* Name;
        bool Accepted;
    } cases[] = {
        {"/p/photo.JPG", true},  {"/p/scan.tiff", true}, {"/p/a.pix", true},     {"/p/clip.avi", true},
        {"/p/clip.AVI", true},   {"/p/clip.aVi", true},  {"/p/scan.win", false}, {"/p/notes.txt", false},
        {"/p/README", false},    {"/p/name.", false},    {"/p/", false},         {"/p.avi/file", false},
        {"/p/x.avi.txt", false},
    };
    for (const TCase& c : cases) EXPECT_EQ(IEIsAcceptedFile(c.Name), c.Accepted) << c.Name;
    EXPECT_TRUE(IEIsVideoFile("/p/clip.AVI"));
    EXPECT_FALSE(IEIsVideoFile("/p/photo.jpg"));
}

// A name is judged from the formats' own table until the registry is first used, and from the
// registry afterwards: both must give the same answer for every extension. 0 when they do.
int KnownNamesBeforeAndAfterTheRegistry() {
    // The return statement at the end reads entries 0, 6 and 7 by index, so further fixed names
    // belong after the eighth.
    std::vector<std::string> names = {"/p/scan.win", "/p/notes.txt", "/p/README",   "/p/name.",
                                      "/p.jpg/x",    "/p/x.jpg.txt", "/p/clip.avi", "/p/a.JpG"};
    for (const TIEFormatDescriptor* d : IEFormatDescriptors())
        for (const char* list : {d->Extensions, d->LoadExtensions}) {
            const std::string all = list ? list : "";
            // Splits a list at its semicolons. For "A;BC" the first round takes 0 to 1, the second
            // starts at 2, finds no semicolon and ends at the size of 4, and the next start of 5
            // ends the loop. An empty list still gives one round, which adds the name "/p/a." with
            // no extension.
            for (size_t start = 0; start <= all.size();) {
                const size_t end = std::min(all.find(';', start), all.size());
                std::string ext = all.substr(start, end - start);
                names.push_back("/p/a." + ext);
                // The cast to unsigned char is needed because tolower is undefined for negative
                // values other than EOF.
                for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                names.push_back("/p/a." + ext);
                start = end + 1;
            }
        }
    std::vector<bool> before;
    // All answers have to be gathered before the next statement, which is the first use of the
    // registry. Asking for a name and comparing it in a single loop after that point would test
    // the registry against itself.
    for (const std::string& n : names) before.push_back(IsKnownFormat(n));
    if (IEFileFormatCount() <= 0) return 2;
    for (size_t i = 0; i < names.size(); ++i)
        if (IsKnownFormat(names[i]) != before[i]) {
            // The name goes to stderr because the function runs in a child process, whose exit
            // code can only tell that some name differed.
            std::fprintf(stderr, "%s\n", names[i].c_str());
            return 1;
        }
    // Exit code 3 guards against two answers that agree but are both wrong: "scan.win" and
    // "clip.avi" must be unknown and "a.JpG" known. Code 1 means a difference and 2 an empty
    // registry.
    return before[0] || before[6] || !before[7] ? 3 : 0; // a video has no registry entry
}

// In a fresh process, where nothing has built the registry yet.
TEST(Dispatch, KnownFormatsAreTheSameBeforeAndAfterTheRegistryIsBuilt) {
    // The threadsafe style runs the test program again for the child, instead of only forking. A
    // forked child would inherit a registry that earlier tests had already built, and the "before"
    // half would test nothing.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(KnownNamesBeforeAndAfterTheRegistry()), testing::ExitedWithCode(0), "");
}

// ---- loads through files

class DispatchFiles : public testing::Test {
protected:
    void SetUp() override {
        // The test's own name is part of the path, so different tests running side by side in
        // separate processes do not delete each other's files.
        fDir = std::filesystem::path(testing::TempDir()) /
            ("corvane-dispatch-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::create_directories(fDir);
    }
    void TearDown() override { std::filesystem::remove_all(fDir); }

    std::string Write(const std::string& name, const TBytes& bytes) {
        const std::string path = (fDir / name).string();
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before the caller gets its path. Writing to a name used before
        // replaces its content.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }

    static TBytes SmallBmp() {
        TBmpRecipe s;
        s.Width = 3;
        s.Height = 2;
        // Each pixel is a grey of x * 50 + y * 100, repeated in all three bytes. The values run
        // from 0 at (0, 0) to 200 at (2, 1), so they fit a byte, and (2, 0) is 100.
        s.Pixels = StoredRows(3, 2, 24, [](int x, int y) { return uint32_t(x * 50 + y * 100) * 0x010101u; });
        return BuildBmp(s);
    }

    // Loads a 3 x 2 bitmap first, so that what a later load leaves unchanged can be seen.
    void LoadKnownPicture(TImageIO& io) {
        // This load also fires the events of io, so tests that count finishing events attach their
        // handler after calling this.
        io.LoadFromFile(Write("known.bmp", SmallBmp()));
        // A failed ASSERT in a helper leaves only the helper. The test goes on, with fKnownDigest
        // still empty if the load did not get that far.
        ASSERT_FALSE(io.GetAborting());
        ASSERT_EQ(io.GetIEBitmap()->GetWidth(), 3);
        fKnownDigest = IEBitmapDigest(*io.GetIEBitmap());
    }

    std::filesystem::path fDir;
    // Set by LoadKnownPicture and empty before it; comparing with it has a meaning only in tests
    // that made that call.
    std::string fKnownDigest;
};

TEST_F(DispatchFiles, BmpLoadPublishesNameTypeAndPixels) {
    TImageIO io;
    int finished = 0;
    std::vector<int> progress;
    io.OnFinishWork = [&](TImageIO*) { ++finished; };
    io.OnProgress = [&](void* sender, int per) {
        EXPECT_EQ(sender, &io);
        progress.push_back(per);
    };
    const std::string path = Write("photo.BMP", SmallBmp());
    io.LoadFromFile(path);
    EXPECT_FALSE(io.GetAborting());
    EXPECT_EQ(io.GetParams().FileName, path);
    EXPECT_EQ(io.GetParams().FileType, iefBMP);
    EXPECT_EQ(io.GetParams().Width, 3);
    EXPECT_EQ(io.GetIEBitmap()->GetHeight(), 2);
    EXPECT_EQ(io.GetIEBitmap()->GetPixels_ie24RGB(2, 0), (TRGB{100, 100, 100}));
    EXPECT_EQ(finished, 1);
    // The picture has two rows and progress is reported as 0 and 50. There is no closing 100, so
    // the end of a load has to be taken from OnFinishWork.
    EXPECT_EQ(progress, (std::vector<int>{0, 50}));
}

TEST_F(DispatchFiles, ContentDecidesWhenTheNamedReaderWouldRejectTheFirstBytes) {
    TImageIO io;
    // Bitmap bytes under a JPEG name: the JPEG reader would find no JPEG there; the content is read.
    const std::string lying = Write("really-a-bitmap.JPG", SmallBmp());
    io.LoadFromFile(lying);
    EXPECT_EQ(io.GetParams().FileType, iefBMP);
    // The content type is set when the bytes overruled the name. It goes back to 0 when the reader
    // of the name or a fixed format routine was used, as the next two loads show.
    EXPECT_EQ(io.GetContentFileType(), iefBMP);
    EXPECT_FALSE(io.GetAborting());
    EXPECT_EQ(io.GetParams().FileName, lying);
    // The routine of a format reads that format, whatever the bytes.
    io.LoadFromFileJpeg(lying);
    EXPECT_EQ(io.GetParams().FileType, iefJPEG);
    EXPECT_TRUE(io.GetAborting());
    EXPECT_EQ(io.GetContentFileType(), 0);
    EXPECT_EQ(io.GetFailure(), ieFailNotFormat);
    // Bytes of no known format stay with the name's reader.
    io.LoadFromFile(Write("noise.jpg", TBytes(100, 'z')));
    EXPECT_EQ(io.GetParams().FileType, iefJPEG);
    EXPECT_EQ(io.GetContentFileType(), 0);
    EXPECT_TRUE(io.GetAborting());
    // ".dib" and ".rle" are bitmaps too.
    for (const char* name : {"a.dib", "b.Rle"}) {
        io.LoadFromFile(Write(name, SmallBmp()));
        EXPECT_EQ(io.GetParams().FileType, iefBMP) << name;
        EXPECT_FALSE(io.GetAborting()) << name;
    }
}

TEST_F(DispatchFiles, AFailedReadShowsNoValueOfTheFileBefore) {
    TImageIO io;
    io.LoadFromFile(Write("good.bmp", SmallBmp()));
    ASSERT_FALSE(io.GetAborting());
    // This refers to the record inside io, so the checks after the second load see its new values
    // without asking again.
    const TIOParamsVals& p = io.GetParams();
    // Without a width above zero at this point, the zero expected further down would prove nothing
    // about the reset.
    ASSERT_GT(p.Width, 0);
    io.LoadFromFile(Write("empty.jpg", TBytes()));
    EXPECT_TRUE(io.GetAborting());
    EXPECT_EQ(io.GetFailure(), ieFailEmpty);
    EXPECT_EQ(p.Width, 0);
    EXPECT_EQ(p.Height, 0);
    EXPECT_EQ(p.DpiX, gSystemDPIX);
    EXPECT_EQ(p.ColorMapCount, 0);
    EXPECT_EQ(p.BMP_Version, ioBMP_BM3); // the default, not the bitmap's
    EXPECT_EQ(p.FileType, iefJPEG);
}

TEST_F(DispatchFiles, FailureReasons) {
    struct TCase {
        const char* Name;
        TBytes Bytes;
        TIEFailure Want;
        const char* Text;
    };
    const TBytes bmp = SmallBmp();
    // The first 14 bytes are the file header, so the cut falls 6 bytes into the info header. The
    // BM mark is intact, which makes this corrupt data rather than a foreign format.
    const TBytes cut(bmp.begin(), bmp.begin() + 20);
    TBytes depth7 = bmp, wide = bmp;
    depth7[28] = 7;                                            // a bit count no bitmap has
    wide[18] = 0, wide[19] = 0, wide[20] = 0x20, wide[21] = 0; // 2^21 pixels a row
    const TCase cases[] = {
        {"depth7.bmp", depth7, ieFailUnsupported, "Its compression or layout is not supported."},
        {"wide.bmp", wide, ieFailTooLarge, "The picture is too large to hold."},
        {"empty.bmp", {}, ieFailEmpty, "The file is empty."},
        {"text.bmp", TBytes(64, 'x'), ieFailNotFormat, "This is not a BMP file."},
        {"cut.bmp", cut, ieFailCorrupt, "Its data are corrupt."},
        {"good.bmp", bmp, ieFailNone, ""},
    };
    for (const TCase& c : cases) {
        // A new object for each case keeps the failure reason of one file from showing up in the
        // next.
        TImageIO io;
        io.LoadFromFile(Write(c.Name, c.Bytes));
        EXPECT_EQ(io.GetFailure(), c.Want) << c.Name;
        EXPECT_EQ(IEFailureText(io.GetFailure(), io.GetParams().FileType), c.Text) << c.Name;
    }
    EXPECT_EQ(IEFailureText(ieFailUnsupported, iefBMP), "Its compression or layout is not supported.");
    EXPECT_EQ(IEFailureText(ieFailTooLarge, iefBMP), "The picture is too large to hold.");
}

TEST_F(DispatchFiles, WinGoesToTheTargaRoutineThoughItIsNotKnown) {
    TImageIO io;
    LoadKnownPicture(io);
    // The header gives a width and height of zero, so the checks cover the routing, the type and
    // the name, and not any pixels.
    const std::string path = Write("scan.win", Targa());
    EXPECT_FALSE(IsKnownFormat(path));
    io.LoadFromFile(path);
    EXPECT_EQ(io.GetParams().FileType, iefTGA);
    EXPECT_EQ(io.GetParams().FileName, path);
}

TEST_F(DispatchFiles, PixReachesThePlaceholderOfTheTargaRow) {
    TImageIO io;
    LoadKnownPicture(io);
    const std::string path = Write("scan.pix", Targa());
    EXPECT_TRUE(IsKnownFormat(path));
    int finished = 0;
    io.OnFinishWork = [&](TImageIO*) { ++finished; };
    io.LoadFromFile(path);
    // Reported as Targa, nothing decoded: the picture of the file before stays.
    EXPECT_FALSE(io.GetAborting());
    EXPECT_EQ(io.GetParams().FileType, iefTGA);
    EXPECT_EQ(io.GetParams().FileName, path);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The rest of the description is left open.
    EXPECT_EQ(io.GetParams().GetFileTypeStr().rfind("Targa Bitmap (TGA) ", 0), 0u);
    EXPECT_EQ(IEBitmapDigest(*io.GetIEBitmap()), fKnownDigest);
}

TEST_F(DispatchFiles, UnregisteredExtensionSetsTheAbortFlagOnly) {
    TImageIO io;
    LoadKnownPicture(io);
    // The bytes are a complete bitmap, so the content does not rescue an unregistered extension.
    // Besides raising the abort flag, the load empties the file name and type of the record, while
    // the pixels stay.
    io.LoadFromFile(Write("notes.xyz", SmallBmp()));
    EXPECT_TRUE(io.GetAborting());
    EXPECT_EQ(io.GetParams().FileName, "");
    EXPECT_EQ(io.GetParams().FileType, iefUnknown);
    EXPECT_EQ(IEBitmapDigest(*io.GetIEBitmap()), fKnownDigest);
    // A name without any extension goes the same way.
    io.LoadFromFile(Write("README", SmallBmp()));
    EXPECT_TRUE(io.GetAborting());
    EXPECT_EQ(io.GetParams().FileType, iefUnknown);
}

TEST_F(DispatchFiles, EmptyNameChangesNothing) {
    TImageIO io;
    LoadKnownPicture(io);
    const std::string before = io.GetParams().FileName;
    // Counted from here, after the known picture has loaded, so zero at the end means that the
    // empty name started no load.
    int finished = 0;
    io.OnFinishWork = [&](TImageIO*) { ++finished; };
    io.LoadFromFile("");
    EXPECT_FALSE(io.GetAborting());
    EXPECT_EQ(io.GetParams().FileName, before);
    EXPECT_EQ(io.GetParams().FileType, iefBMP);
    EXPECT_EQ(io.GetParams().Width, 3);
    EXPECT_EQ(IEBitmapDigest(*io.GetIEBitmap()), fKnownDigest);
    EXPECT_EQ(finished, 0);
}

TEST_F(DispatchFiles, FileThatCannotBeOpenedRaisesAndKeepsTheRecord) {
    TImageIO io;
    LoadKnownPicture(io);
    const std::string before = io.GetParams().FileName;
    int finished = 0;
    io.OnFinishWork = [&](TImageIO*) { ++finished; };
    for (const char* name : {"missing.bmp", "missing.png", "missing.jp2", "missing.pix"}) {
        const std::string path = (fDir / name).string();
        // The exception must come before the record is touched: name, type and width are still
        // those of the known picture after every failed attempt.
        EXPECT_THROW(io.LoadFromFile(path), EFOpenError) << name;
        EXPECT_EQ(io.GetParams().FileName, before) << name;
        EXPECT_EQ(io.GetParams().FileType, iefBMP) << name;
        EXPECT_EQ(io.GetParams().Width, 3) << name;
    }
    EXPECT_EQ(IEBitmapDigest(*io.GetIEBitmap()), fKnownDigest);
    // The finishing event runs for the per-format routines also when they raise.
    EXPECT_EQ(finished, 3);
}

TEST_F(DispatchFiles, TruncationLastsUntilTheNextLoad) {
    TImageIO io;
    const TBytes whole = SmallBmp();
    // Six bytes are missing from the end of the pixel data. Such a file still loads without the
    // abort flag and is marked as truncated instead.
    const TBytes cut(whole.begin(), whole.end() - 6);
    const std::string cutPath = Write("cut.bmp", cut);
    const std::string wholePath = Write("whole.bmp", whole);
    // Every way the next load can go clears it.
    const std::pair<const char*, std::function<void()>> nextLoads[] = {
        {"a complete file", [&] { io.LoadFromFile(wholePath); }},
        {"a file that cannot be opened",
         [&] { EXPECT_THROW(io.LoadFromFile((fDir / "missing.bmp").string()), EFOpenError); }},
        {"a name no routine takes", [&] { io.LoadFromFile(Write("notes.xyz", cut)); }},
        {"a parameters-only read", [&] { io.ParamsFromFile(wholePath); }},
        {"a stream load",
         [&] {
             TMemoryStream stream(whole.data(), int64_t(whole.size()));
             io.LoadFromStream(stream);
         }},
    };
    for (const auto& [name, load] : nextLoads) {
        SCOPED_TRACE(name);
        // The truncated file is loaded again in every round, and the ASSERT on its flag makes sure
        // that the load under test really had something to clear.
        io.LoadFromFile(cutPath);
        ASSERT_FALSE(io.GetAborting());
        ASSERT_TRUE(io.GetTruncated());
        load();
        EXPECT_FALSE(io.GetTruncated());
    }
}

TEST_F(DispatchFiles, JpegTwoThousandLoadsPublishTheirCodes) {
    TImageIO io;
    const TBytes junk = Text("not a code stream", 40);
    io.LoadFromFile(Write("a.J2C", junk));
    EXPECT_TRUE(io.GetAborting()); // the reader gives up on these bytes
    EXPECT_EQ(io.GetParams().FileType, iefJ2K);
    EXPECT_EQ(io.GetParams().FileName, (fDir / "a.J2C").string());
    // The extension "bin" plays no part: with an explicit code the caller decides which reader
    // runs and which type is published, even if the reader then gives up.
    io.LoadFromFileFormat(Write("b.bin", junk), iefJP2);
    EXPECT_EQ(io.GetParams().FileType, iefJP2);
    TMemoryStream stream(junk.data(), int64_t(junk.size()));
    io.LoadFromStreamFormat(stream, iefJ2K);
    EXPECT_EQ(io.GetParams().FileType, iefJ2K);
    EXPECT_EQ(io.GetParams().FileName, "");
    // The stream load of both formats leaves the code to its caller.
    LoadKnownPicture(io);
    // The load before has read from this stream, so it has to be rewound. The known picture was
    // loaded to put iefBMP into the record, which makes it visible that LoadFromStreamJ2000 leaves
    // the type alone but clears the name.
    stream.SetPosition(0);
    io.LoadFromStreamJ2000(stream);
    EXPECT_TRUE(io.GetAborting());
    EXPECT_EQ(io.GetParams().FileType, iefBMP);
    EXPECT_EQ(io.GetParams().FileName, "");
}

TEST_F(DispatchFiles, CodesWithoutAStreamReaderGoToTheRegistry) {
    TImageIO io;
    LoadKnownPicture(io);
    const TBytes junk = Text("whatever", 40);
    // A metafile is imported by name; on a stream its code reaches the registry's placeholder.
    for (const int code : {iefWMF, iefEMF}) {
        TMemoryStream stream(junk.data(), int64_t(junk.size()));
        // The placeholder publishes the code and decodes nothing, so a load without the abort flag
        // does not imply a new picture.
        io.LoadFromStreamFormat(stream, code);
        EXPECT_FALSE(io.GetAborting()) << code;
        EXPECT_EQ(io.GetParams().FileType, code);
        EXPECT_EQ(IEBitmapDigest(*io.GetIEBitmap()), fKnownDigest) << code;
    }
    // Code 0 is nobody's, a video's neither.
    io.LoadFromFileFormat(Write("clip.avi", junk), iefUnknown);
    EXPECT_TRUE(io.GetAborting());
    EXPECT_EQ(io.GetParams().FileType, iefUnknown);
    EXPECT_EQ(io.GetParams().FileName, "");
}

// A reader of a format added at run time that cannot have its memory.
void ReadOutOfMemory(TStream&, TIEBitmap&, TIOParamsVals&, TProgressRec&, bool) {
    throw EIEOutOfMemory("Not enough memory for the test");
}
constexpr int kOutOfMemoryType = 79;

// Memory that cannot be had is no broken file: it reaches the caller (the window's message box)
// from every load, after the load's finishing step, the record as the file before left it.
TEST_F(DispatchFiles, OutOfMemoryReachesTheCallerOfEveryLoad) {
    const TRuntimeFormat failing(kOutOfMemoryType, "OOM", nullptr, ReadOutOfMemory);
    // Takes the cap when it is created and puts it back when the test ends, by whatever way. The
    // cap is global, so a value of 8 left behind would make later loads in the process fail.
    struct TRestoreCap {
        int64_t Cap = gIEMaxImageBytes;
        ~TRestoreCap() { gIEMaxImageBytes = Cap; }
    } restoreCap;

    TImageIO io;
    // Has to come before the cap is lowered, since this bitmap would no longer fit either.
    LoadKnownPicture(io);
    const std::string before = io.GetParams().FileName;
    const TBytes bmp = SmallBmp();
    const std::string path = Write("big.bmp", bmp);
    const std::string oomPath = Write("data.oom", bmp);
    TMemoryStream stream(bmp.data(), int64_t(bmp.size()));
    int finished = 0;
    io.OnFinishWork = [&](TImageIO*) { ++finished; };
    // Three by two pixels are more than the cap allows.
    gIEMaxImageBytes = 8;
    const std::pair<const char*, std::function<void()>> loads[] = {
        {"LoadFromFile", [&] { io.LoadFromFile(path); }},
        {"LoadFromFileFormat", [&] { io.LoadFromFileFormat(path, iefBMP); }},
        {"LoadFromFileBMP", [&] { io.LoadFromFileBMP(path); }},
        {"LoadFromStream",
         [&] {
             // The loads share one stream and a failed one may leave it part way in, so each
             // stream load starts by rewinding.
             stream.SetPosition(0);
             io.LoadFromStream(stream);
         }},
        {"LoadFromStreamFormat",
         [&] {
             stream.SetPosition(0);
             io.LoadFromStreamFormat(stream, iefBMP);
         }},
        {"LoadFromStreamBMP",
         [&] {
             stream.SetPosition(0);
             io.LoadFromStreamBMP(stream);
         }},
    };
    for (const auto& [name, load] : loads) {
        finished = 0;
        EXPECT_THROW(load(), EIEOutOfMemory) << name;
        // Exactly one event per load: the finishing step runs although the exception passes
        // through it, and it does not run twice where one load calls another.
        EXPECT_EQ(finished, 1) << name;
        EXPECT_EQ(io.GetParams().FileName, before) << name;
    }
    EXPECT_THROW(io.LoadFromFile(oomPath), EIEOutOfMemory);
    stream.SetPosition(0);
    EXPECT_THROW(io.LoadFromStreamFormat(stream, kOutOfMemoryType), EIEOutOfMemory);
    // Reading the parameters only reports no format, as for any exception there.
    EXPECT_NO_THROW(io.ParamsFromFileFormat(oomPath, kOutOfMemoryType));
    EXPECT_EQ(io.GetParams().FileType, iefUnknown);
}

TEST_F(DispatchFiles, FindFileFormatVerifiesTheExtension) {
    const TBytes icon = IconDirectory(1);
    // Icon and cursor files share a layout, so with verification on, icon content is accepted
    // under either name and the name decides. With verification off, the content alone gives
    // iefICO. A GIF name over bitmap bytes has no such kinship and gives iefUnknown.
    EXPECT_EQ(FindFileFormat(Write("pointer.cur", icon), true), iefCUR);
    EXPECT_EQ(FindFileFormat(Write("pointer.ico", icon), true), iefICO);
    EXPECT_EQ(FindFileFormat(Write("pointer.cur", icon), false), iefICO);
    EXPECT_EQ(FindFileFormat(Write("picture.gif", SmallBmp()), true), iefUnknown);
    EXPECT_EQ(FindFileFormat(Write("picture.gif", SmallBmp()), false), iefBMP);
    EXPECT_EQ(FindFileFormat(Write("picture.xyz", SmallBmp()), true), iefUnknown);
    // A file that is not there gives iefUnknown here, whereas a load of such a name raises
    // EFOpenError.
    EXPECT_EQ(FindFileFormat((fDir / "absent.bmp").string(), false), iefUnknown);
}

TEST_F(DispatchFiles, ParamsOnlyLeavesTheImageAlone) {
    TImageIO io;
    LoadKnownPicture(io);
    TBmpRecipe s;
    s.Width = 40;
    s.Height = 30;
    s.BitCount = 8;
    s.Compression = 1;
    s.Palette = {TRGB{1, 2, 3}};
    s.ColorsUsed = 1;
    // In 8 bit run-length data the pair 0, 1 ends the bitmap, so the file is complete without
    // drawing a single pixel. The test needs just the header values.
    s.Pixels = {0, 1};
    int finished = 0;
    io.OnFinishWork = [&](TImageIO*) { ++finished; };
    const std::string path = Write("rle.bmp", BuildBmp(s));
    io.ParamsFromFile(path);
    EXPECT_EQ(io.GetParams().FileType, iefBMP);
    EXPECT_EQ(io.GetParams().FileName, path);
    EXPECT_EQ(io.GetParams().Width, 40);
    EXPECT_EQ(io.GetParams().BMP_Compression, ioBMP_RLE);
    EXPECT_EQ(IEBitmapDigest(*io.GetIEBitmap()), fKnownDigest);
    EXPECT_EQ(finished, 1);
    // A failed read gives file type 0.
    io.ParamsFromFileFormat(Write("bad.bmp", Text("XX", 40)), iefBMP);
    EXPECT_EQ(io.GetParams().FileType, iefUnknown);
}

// A preview that records what the load asks of it.
class TFakeView : public TIEAttachedView {
public:
    // The raster lives on the heap, so no window is needed. The view owns it, and
    // GetPlatformBitmap lends a pointer that is valid as long as the view is.
    TFakeView() : fRaster(IECreateHeapPlatformBitmap()) {}
    TIEPlatformBitmap* GetPlatformBitmap() override { return fRaster.get(); }
    bool HasAlphaChannel() const override { return Alpha; }
    void RemoveAlphaChannel() override { Alpha = false; }
    // The mask's content is ignored; only the fact that it was handed over is recorded, both as
    // the new alpha state and as a count.
    void SetAlphaFromMask(const TIEMask&) override {
        Alpha = true;
        ++MaskHandOvers;
    }
    int GetDpiX() const override { return DpiX; }
    int GetDpiY() const override { return DpiY; }
    void SetDpi(int x, int y) override {
        DpiX = x;
        DpiY = y;
        ++DpiCalls;
    }
    TRGB GetBackground() const override { return TRGB{}; }
    void Update() override { ++Updates; }

    // Public so that a test can set the state before a load and read the counters after it. The
    // counters are never reset, so checks after several loads compare running totals.
    bool Alpha = false;
    int MaskHandOvers = 0;
    int DpiX = 0, DpiY = 0, DpiCalls = 0;
    int Updates = 0;

private:
    std::unique_ptr<TIEPlatformBitmap> fRaster;
};

TEST(Dispatch, TransparencyHandOver) {
    TIEMask mask;
    mask.AllocateBits(2, 2, 8);
    struct TCase {
        bool ViewAlpha;
        bool WithMask;
        bool AlphaAfter;
        int HandOvers;
    } cases[] = {{false, true, true, 1}, {true, true, true, 0}, {true, false, false, 0}, {false, false, false, 0}};
    for (const TCase& c : cases) {
        TFakeView view;
        view.Alpha = c.ViewAlpha;
        IEHandOverTransparency(view, c.WithMask ? &mask : nullptr);
        EXPECT_EQ(view.Alpha, c.AlphaAfter) << c.ViewAlpha << c.WithMask;
        EXPECT_EQ(view.MaskHandOvers, c.HandOvers) << c.ViewAlpha << c.WithMask;
    }
}

TEST_F(DispatchFiles, LoadWritesIntoTheViewAndPublishesToIt) {
    TFakeView view;
    TImageIO io(&view);
    // Set beforehand so that its removal can be seen: the 24 bit bitmap brings no mask.
    view.Alpha = true;
    TBmpRecipe s;
    s.Width = 3;
    s.Height = 2;
    // 2834 pixels per metre times 0.0254 is 71.98, which rounds to the 72 expected below. The
    // vertical value stays at the recipe's default, for which 96 is expected.
    s.PpmX = 2834;
    s.Pixels = StoredRows(3, 2, 24, [](int, int) { return 0x102030u; });
    io.LoadFromFile(Write("view.bmp", BuildBmp(s)));
    ASSERT_FALSE(io.GetAborting());
    // The reader wrote the view's own raster; an earlier alpha channel is gone.
    EXPECT_EQ(view.GetPlatformBitmap()->GetWidth(), 3);
    // The first member of TRGB matches the lowest byte of the stored value 0x102030, so the
    // expected triple reads in reverse order.
    EXPECT_EQ(io.GetIEBitmap()->GetPixels_ie24RGB(2, 1), (TRGB{0x30, 0x20, 0x10}));
    EXPECT_FALSE(view.Alpha);
    EXPECT_EQ(view.DpiX, 72);
    EXPECT_EQ(view.DpiY, 96);
    EXPECT_EQ(view.DpiCalls, 1);
    EXPECT_EQ(view.Updates, 1);
    // An aborted read still publishes; a pixmap load does not give the view a resolution.
    io.LoadFromFile(Write("broken.bmp", Text("XX", 40)));
    EXPECT_TRUE(io.GetAborting());
    EXPECT_EQ(view.DpiCalls, 2);
    EXPECT_EQ(view.Updates, 2);
    io.LoadFromFile(Write("gray.pgm", Text("P5\n1 1\n255\nx", 14)));
    EXPECT_EQ(view.DpiCalls, 2);
    EXPECT_EQ(view.Updates, 3);
}

TEST_F(DispatchFiles, ReaderExceptionReachesTheCallerAfterTheFinish) {
    TImageIO io;
    LoadKnownPicture(io);
    const std::string before = io.GetParams().FileName;
    int finished = 0;
    io.OnFinishWork = [&](TImageIO*) { ++finished; };
    const TBytes bytes = SmallBmp();
    TFailingStream failing(bytes.data(), int64_t(bytes.size()));
    // The stream fails at its first read, so the exception arrives before anything of the new
    // picture could replace the record or the pixels.
    EXPECT_THROW(io.LoadFromStreamBMP(failing), EStreamError);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(io.GetParams().FileName, before);
    EXPECT_EQ(io.GetParams().FileType, iefBMP);
    EXPECT_EQ(IEBitmapDigest(*io.GetIEBitmap()), fKnownDigest);
    // Reading the parameters only swallows it and reports no format.
    EXPECT_NO_THROW(io.ParamsFromStreamFormat(failing, iefBMP));
    EXPECT_EQ(io.GetParams().FileType, iefUnknown);
    // The second event comes from the parameters-only read, which runs the finishing step although
    // it swallows the exception.
    EXPECT_EQ(finished, 2);
}

TEST(Dispatch, StreamLoadRecognisesTheContentAndLeavesNoName) {
    TImageIO io;
    TBmpRecipe s;
    s.Width = 2;
    s.Height = 2;
    s.Pixels = StoredRows(2, 2, 24, [](int, int) { return 0x102030u; });
    TBytes bytes = Text("pre", 3);
    const TBytes bmp = BuildBmp(s);
    bytes.insert(bytes.end(), bmp.begin(), bmp.end());
    TMemoryStream stream(bytes.data(), int64_t(bytes.size()));
    // The bitmap begins 3 bytes in. Its header holds offsets counted from the start of the bitmap,
    // so a reader that took them from the start of the stream would miss the pixels by 3 bytes.
    stream.SetPosition(3);
    io.LoadFromStream(stream);
    EXPECT_FALSE(io.GetAborting());
    EXPECT_EQ(io.GetParams().FileType, iefBMP);
    EXPECT_EQ(io.GetParams().FileName, "");
    EXPECT_EQ(io.GetIEBitmap()->GetPixels_ie24RGB(1, 1), (TRGB{0x30, 0x20, 0x10}));

    // Content nobody knows: the abort flag, the picture kept.
    const std::string digest = IEBitmapDigest(*io.GetIEBitmap());
    const TBytes junk = Text("hello, world", 40);
    TMemoryStream other(junk.data(), int64_t(junk.size()));
    io.LoadFromStream(other);
    EXPECT_TRUE(io.GetAborting());
    EXPECT_EQ(io.GetParams().FileType, iefUnknown);
    EXPECT_EQ(IEBitmapDigest(*io.GetIEBitmap()), digest);
}

} // namespace
