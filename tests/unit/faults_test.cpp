// Faults from outside the file's bytes: a file that shrinks while it is read, and a temporary
// folder that is full or cannot be written for the file-mapped image store.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bmptestutil.h"
#include "image/iebitmap.h"
#include "image/iememmap.h"
#include "imageio/imageio.h"
#include "jpegtestutil.h"
#include "oracle.h"
#include "tools/iedigest.h"

using namespace corvane;

namespace {

namespace fs = std::filesystem;
using test::TBytes;

class TTempDir {
public:
    TTempDir() {
        std::string templ = (fs::temp_directory_path() / "corvane-faults-XXXXXX").string();
        fPath = mkdtemp(templ.data()) ? templ : std::string();
    }
    ~TTempDir() {
        std::error_code ec;
        fs::remove_all(fPath, ec);
    }
    const std::string& Path() const { return fPath; }
    std::string File(const std::string& name) const { return fPath + "/" + name; }

private:
    std::string fPath;
};

void WriteFile(const std::string& path, const TBytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TBytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return TBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A 24-bit bitmap of 2.4 MB: its rows are read in several blocks.
TBytes LargeBmp() {
    test::TBmpRecipe r;
    r.Width = 1024;
    r.Height = 768;
    r.Pixels.resize(size_t(test::FileRowLen(r.Width, 24)) * size_t(r.Height));
    for (size_t i = 0; i < r.Pixels.size(); ++i) r.Pixels[i] = uint8_t(i * 7 + i / 1920);
    return test::BuildBmp(r);
}

TBytes LargeJpeg(bool progressive) {
    test::TJpegRecipe r;
    r.Width = 1024;
    r.Height = 768;
    r.Quality = 95;
    r.Progressive = progressive;
    r.Pixel = [](int x, int y, uint8_t* px) { test::Texture(x, y, px, 3); };
    return test::EncodeJpeg(r);
}

// The largest sample of a format folder: the most bytes still to come when the file shrinks.
TBytes LargestSample(const std::string& folder) {
    fs::path best;
    uintmax_t bestSize = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(test::kCorpusDir / folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file() && it->file_size() > bestSize && it->file_size() < (4u << 20)) {
            best = it->path();
            bestSize = it->file_size();
        }
    return best.empty() ? TBytes() : ReadFile(best);
}

struct TOutcome {
    bool Aborted = false;
    bool Truncated = false;
    std::string Digest; // of a picture read without either mark
};

TOutcome Outcome(TImageIO& io) {
    TOutcome o;
    o.Aborted = io.GetAborting();
    o.Truncated = io.GetTruncated();
    if (!o.Aborted && !o.Truncated && io.GetIEBitmap()->GetWidth() > 0) o.Digest = IEBitmapDigest(*io.GetIEBitmap());
    return o;
}

// A stream over bytes that lose their second half once a quarter has been read (past the headers
// and the format's detection), as a file cut by another program while it is read: the size it
// reports shrinks with them.
class TShrinkingStream : public TStream {
public:
    explicit TShrinkingStream(TBytes bytes) : fBytes(std::move(bytes)), fSize(int64_t(fBytes.size())) {}
    int64_t Read(void* buffer, int64_t count) override {
        const int64_t n = std::clamp<int64_t>(fSize - fPos, 0, std::max<int64_t>(count, 0));
        // Bytes the whole file would have given: the reader met the cut.
        if (n < count && fPos < int64_t(fBytes.size())) fDenied = true;
        if (n > 0) std::memcpy(buffer, fBytes.data() + fPos, size_t(n));
        fPos += n;
        if (fPos > int64_t(fBytes.size()) / 4 && fSize == int64_t(fBytes.size())) fSize = int64_t(fBytes.size()) / 2;
        return n;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        const int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? fPos : fSize;
        fPos = std::max<int64_t>(0, base + offset);
        return fPos;
    }
    int64_t GetSize() override { return fSize; }
    bool Denied() const { return fDenied; }

private:
    TBytes fBytes;
    bool fDenied = false;
    int64_t fSize;
    int64_t fPos = 0;
};

struct TShrinkCase {
    const char* Name;
    const char* FileName;
    std::function<TBytes()> Make;
    // A fault of the reader found by this test and not mended yet: the case is skipped with it
    // while it shows, and passes once the reader is right.
    const char* OpenFault = nullptr;
};

// The case by its name in test reports.
[[maybe_unused]] void PrintTo(const TShrinkCase& c, std::ostream* os) { *os << c.Name; }

class ShrinkingFile : public ::testing::TestWithParam<TShrinkCase> {};

} // namespace

// The file on disk is cut to half at the reader's first progress report, and a stream shrinks
// under the reader once a quarter is read. A reader that met the cut ends early or aborts; one
// that had taken all it needs before may read cleanly, but then shows the whole file's picture.
TEST_P(ShrinkingFile, EndsEarlyOrAbortsNeverReadsGarbage) {
    const TShrinkCase& c = GetParam();
    const TBytes bytes = c.Make();
    if (bytes.empty()) GTEST_SKIP() << "no sample for " << c.Name;
    TTempDir dir;
    const std::string path = dir.File(c.FileName);
    WriteFile(path, bytes);
    TImageIO whole;
    whole.LoadFromFile(path);
    const TOutcome full = Outcome(whole);

    for (const bool byFile : {true, false}) {
        SCOPED_TRACE(byFile ? "file cut at the first progress report" : "stream shrinking after its first read");
        TImageIO io;
        bool metTheCut = false;
        if (byFile) {
            WriteFile(path, bytes);
            bool cut = false;
            io.OnProgress = [&](void*, int) {
                if (!cut) {
                    ASSERT_EQ(::truncate(path.c_str(), off_t(bytes.size() / 2)), 0);
                }
                cut = true;
            };
            io.LoadFromFile(path);
        } else {
            TShrinkingStream stream(bytes);
            io.LoadFromStream(stream);
            metTheCut = stream.Denied();
        }
        const TOutcome o = Outcome(io);
        const bool readAsWhole =
            metTheCut ? !o.Aborted && !o.Truncated : !o.Aborted && !o.Truncated && o.Digest != full.Digest;
        if (readAsWhole && c.OpenFault) GTEST_SKIP() << "open fault of the reader: " << c.OpenFault;
        if (metTheCut) {
            EXPECT_TRUE(o.Aborted || o.Truncated) << "a cut file was read as if whole";
        } else if (!o.Aborted && !o.Truncated) {
            EXPECT_EQ(o.Digest, full.Digest) << "a clean read of a cut file shows other pixels than the whole file";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, ShrinkingFile,
                         ::testing::Values(TShrinkCase{"bmp", "rows.bmp", LargeBmp},
                                           TShrinkCase{"jpeg_baseline", "photo.jpg", [] { return LargeJpeg(false); }},
                                           TShrinkCase{"jpeg_progressive", "layers.jpg",
                                                       [] { return LargeJpeg(true); }},
                                           TShrinkCase{"tiff", "sample.tif", [] { return LargestSample("tiff"); }},
                                           TShrinkCase{"gif", "sample.gif", [] { return LargestSample("gif"); }},
                                           TShrinkCase{"png", "sample.png", [] { return LargestSample("png"); }},
                                           TShrinkCase{"pcx", "sample.pcx", [] { return LargestSample("pcx"); }},
                                           TShrinkCase{"tga", "sample.tga", [] { return LargestSample("tga"); }},
                                           TShrinkCase{"ico", "sample.ico", [] { return LargestSample("ico"); }},
                                           TShrinkCase{"pnm", "sample.ppm", [] { return LargestSample("pnm"); }},
                                           TShrinkCase{"jp2", "sample.jp2", [] { return LargestSample("jp2"); }}),
                         [](const ::testing::TestParamInfo<TShrinkCase>& i) { return std::string(i.param.Name); });

// ---- the file-mapped store on a temporary folder that cannot take the image

namespace {

// Holds DefTEMPPATH for the scope of a test.
class TTempPath {
public:
    explicit TTempPath(std::string path) : fSaved(DefTEMPPATH) { DefTEMPPATH = std::move(path); }
    ~TTempPath() { DefTEMPPATH = fSaved; }
    TTempPath(const TTempPath&) = delete;
    TTempPath& operator=(const TTempPath&) = delete;

private:
    std::string fSaved;
};

// A tmpfs of 64 KiB mounted for the test (root only); unmounted when the test ends.
class TTinyDisk {
public:
    explicit TTinyDisk(const std::string& at) : fAt(at) {
        fs::create_directories(at);
        fMounted = ::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") == 0;
    }
    ~TTinyDisk() {
        if (fMounted) ::umount2(fAt.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return fMounted; }

private:
    std::string fAt;
    bool fMounted = false;
};

// Writes every row, then reads every row back: the store behind the image holds them all.
void ExpectRowsHold(TIEBitmap& b) {
    for (int y = 0; y < b.GetHeight(); ++y) std::memset(b.GetScanLine(y), y & 0xFF, size_t(b.GetRowLen()));
    for (int y = 0; y < b.GetHeight(); ++y) {
        const uint8_t* row = b.GetScanLine(y);
        ASSERT_EQ(row[0], uint8_t(y & 0xFF)) << "row " << y;
        ASSERT_EQ(row[b.GetRowLen() - 1], uint8_t(y & 0xFF)) << "row " << y;
    }
}

enum class TBadTemp { kFullDisk, kNotAFolder };

class BadTempFolder : public ::testing::TestWithParam<TBadTemp> {};

} // namespace

// An image meant for a temporary file whose folder is full, or cannot be made, goes to memory:
// it is allocated, holds its rows, and a load through it reads as it does anywhere.
TEST_P(BadTempFolder, FileStoreFallsBackToMemory) {
    TTempDir dir;
    std::string folder;
    std::unique_ptr<TTinyDisk> disk;
    if (GetParam() == TBadTemp::kFullDisk) {
        folder = dir.File("tiny");
        disk = std::make_unique<TTinyDisk>(folder);
        if (!disk->Mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    } else {
        // A regular file where the folder should be: it can neither be made nor written.
        WriteFile(dir.File("plain"), TBytes{1, 2, 3});
        folder = dir.File("plain") + "/images";
    }
    const TTempPath temp(folder);
    {
        TIEBitmap b;
        b.SetFileThreshold(4096);
        b.Allocate(1000, 500, ie24RGB); // 1.5 MB: far more than the folder takes
        EXPECT_EQ(b.GetLocation(), ieMemory);
        EXPECT_EQ(b.GetWidth(), 1000);
        ExpectRowsHold(b);
    }
    {
        // The same through a load: a bitmap file larger than the folder, with the small threshold.
        const TBytes bmp = LargeBmp();
        const std::string path = dir.File("rows.bmp");
        WriteFile(path, bmp);
        TImageIO io;
        io.GetIEBitmap()->SetFileThreshold(4096);
        io.LoadFromFile(path);
        EXPECT_FALSE(io.GetAborting());
        EXPECT_FALSE(io.GetTruncated());
        TImageIO reference;
        {
            const TTempPath normal("");
            reference.LoadFromFile(path);
        }
        EXPECT_EQ(IEBitmapDigest(*io.GetIEBitmap()), IEBitmapDigest(*reference.GetIEBitmap()));
    }
    if (disk) {
        // What fitted is in use while the image lives; nothing stays on the disk afterwards.
        EXPECT_TRUE(fs::is_empty(folder));
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, BadTempFolder, ::testing::Values(TBadTemp::kFullDisk, TBadTemp::kNotAFolder),
                         [](const ::testing::TestParamInfo<TBadTemp>& i) {
                             return std::string(i.param == TBadTemp::kFullDisk ? "FullDisk" : "NotAFolder");
                         });

// An image that fits the tiny disk is kept there, so the fall-back above is the disk's doing.
TEST(BadTempFolderControl, SmallImageUsesTheTinyDisk) {
    TTempDir dir;
    const std::string folder = dir.File("tiny");
    TTinyDisk disk(folder);
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    const TTempPath temp(folder);
    TIEBitmap b;
    b.SetFileThreshold(1024);
    b.Allocate(100, 100, ie24RGB); // 30 KB
    EXPECT_EQ(b.GetLocation(), ieFile);
    ExpectRowsHold(b);
}
