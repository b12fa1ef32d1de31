// Every sample file, good and broken, through TImageIO::LoadFromFile: none may crash, hang or leak
// (the sanitizer build runs this too, with LeakSanitizer), a broken one must not pass for a clean
// read, and a clean read must have made a picture.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "image/iebitmap.h"
#include "imageio/imageio.h"
#include "oracle.h"

using namespace corvane;

namespace {

namespace fs = std::filesystem;

// A single load that takes this long is a hang (the sanitizer build is slow; no real sample comes
// near it). The guard ends the program with the file's name instead of waiting for the test's timeout.
constexpr auto kLoadBudget = std::chrono::seconds(60);

// Broken files that may still load without the abort flag or the truncated mark, each with the
// rule that lets them: the damage is in a part the picture does not need.
const std::map<std::string, const char*> kReadableDamage = {
    {"broken/bmp/bmpsuite-b/badbitssize.bmp", "the image-size field is a hint; uncompressed rows are counted"},
    {"broken/bmp/bmpsuite-b/badpalettesize.bmp", "a colour count above 256 gives the bit count's own palette"},
    {"broken/bmp/bmpsuite-b/badplanes.bmp", "the planes field is not read (it is 1 by definition)"},
    {"broken/bmp/bmpsuite-b/badrle.bmp", "run-length codes past a row's end are clipped to the row"},
    {"broken/bmp/bmpsuite-b/rletopdown.bmp", "a run-length bitmap stored top-down is read as such"},
    {"broken/bmp/bmpsuite-b/pal8badindex.bmp", "an index past the palette takes palette entry 0"},
    {"broken/jpeg/exif-samples/image01137.jpg", "a broken EXIF block is skipped; the frame is whole"},
    {"broken/jpeg/exif-samples/image02206.jpg", "a broken EXIF block is skipped; the frame is whole"},
    {"broken/jpeg/pillow/invalid-exif.jpg", "a broken EXIF block is skipped; the frame is whole"},
    {"broken/gif/pillow/no_palette.gif", "a GIF without colour tables is shown through the default palette"},
    {"broken/ico/image-rs/truncated_mask_32bpp.ico", "a 32-bit icon takes its transparency from the alpha bytes"},
    {"broken/ico/serenity/oss-fuzz-testcase-62541.ico", "the damage lies outside the 1 x 1 image read"},
    {"broken/jp2/pillow/invalid_header_length.jp2", "the code stream is whole; OpenJPEG reads past the box"},
    {"broken/tiff/pillow/tiff_wrong_bits_per_sample.tiff", "strip byte counts are recomputed from the rows"},
    {"broken/tiff/serenity/invalid_tag.tiff", "tags out of order, and one of no known type, are passed over"},
    // A metafile is played record by record; the header gives its size and a picture stands.
    {"broken/emf/libemf2svg-corrupted/bad_corrupted_2014-12-02-215400.emf", "a metafile is played as far as it goes"},
    {"broken/emf/libemf2svg-corrupted/bad_corrupted_2014-12-14-080539.emf", "a metafile is played as far as it goes"},
    {"broken/emf/libemf2svg-corrupted/bad_corrupted_2017-05-12-074000.emf", "a metafile is played as far as it goes"},
    // The first frame lies wholly before the cut.
    {"broken/avi/synthetic/mjpeg-truncated-10pct.avi", "the first frame lies before the cut"},
    {"broken/avi/synthetic/mjpeg-truncated-50pct.avi", "the first frame lies before the cut"},
};

// Broken files a reader still reads as if whole: faults found here and not mended yet. They are
// told in the output instead of failing the run; a mended reader passes them either way.
const std::map<std::string, const char*> kOpenFaults = {};

// Ends the program when one load overruns its budget: a hang fails at once, with its file named.
class THangGuard {
public:
    THangGuard() : fThread([this] { Watch(); }) {}
    ~THangGuard() {
        {
            std::lock_guard<std::mutex> lock(fLock);
            fStop = true;
        }
        fWake.notify_all();
        fThread.join();
    }
    void Start(const std::string& file) {
        std::lock_guard<std::mutex> lock(fLock);
        fFile = file;
        fDeadline = std::chrono::steady_clock::now() + kLoadBudget;
        fWake.notify_all();
    }
    void Stop() {
        std::lock_guard<std::mutex> lock(fLock);
        fFile.clear();
        fWake.notify_all();
    }

private:
    void Watch() {
        std::unique_lock<std::mutex> lock(fLock);
        while (!fStop) {
            if (fFile.empty()) {
                fWake.wait(lock);
                continue;
            }
            if (fWake.wait_until(lock, fDeadline) == std::cv_status::timeout && !fFile.empty() &&
                std::chrono::steady_clock::now() >= fDeadline) {
                std::fprintf(stderr, "hang: loading %s took longer than %lld s\n", fFile.c_str(),
                             static_cast<long long>(kLoadBudget.count()));
                std::fflush(stderr);
                std::abort();
            }
        }
    }

    std::mutex fLock;
    std::condition_variable fWake;
    std::string fFile;
    std::chrono::steady_clock::time_point fDeadline;
    bool fStop = false;
    std::thread fThread;
};

enum class TOutcome { kClean, kTruncated, kAborted, kOutOfMemory };

const char* Name(TOutcome o) {
    switch (o) {
    case TOutcome::kClean: return "clean";
    case TOutcome::kTruncated: return "truncated";
    case TOutcome::kAborted: return "aborted";
    case TOutcome::kOutOfMemory: return "out of memory";
    }
    return "?";
}

std::vector<std::string> SampleFiles() {
    std::vector<std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(test::kCorpusDir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path rel = fs::relative(it->path(), test::kCorpusDir);
        if (it->is_directory() && rel == "oracle") {
            it.disable_recursion_pending();
            continue;
        }
        // Only the format folders hold samples; the reference tables and notes lie at the top.
        if (it->is_regular_file() && rel.has_parent_path()) files.push_back(rel.generic_string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

TEST(CorpusAll, EveryFileLoadsOrFailsCleanly) {
    const std::vector<std::string> files = SampleFiles();
    if (files.empty()) GTEST_SKIP() << "no sample corpus at " << test::kCorpusDir;
    // Generous for every real sample, small enough that a bomb is refused rather than paid for.
    const int64_t cap = gIEMaxImageBytes;
    gIEMaxImageBytes = int64_t(512) << 20;
    std::map<TOutcome, int> counts;
    int brokenFiles = 0;
    {
        THangGuard guard;
        for (const std::string& rel : files) {
            SCOPED_TRACE(rel);
            const bool broken = rel.rfind("broken/", 0) == 0;
            brokenFiles += broken;
            TImageIO io;
            TOutcome outcome = TOutcome::kClean;
            guard.Start(rel);
            try {
                io.LoadFromFile((test::kCorpusDir / rel).string());
                outcome = io.GetAborting() ? TOutcome::kAborted
                    : io.GetTruncated()    ? TOutcome::kTruncated
                                           : TOutcome::kClean;
            } catch (const EIEOutOfMemory&) {
                // The clear refusal of a picture too large to hold.
                outcome = TOutcome::kOutOfMemory;
            } catch (const std::exception& e) {
                ADD_FAILURE() << "exception: " << e.what();
            }
            guard.Stop();
            ++counts[outcome];
            if (outcome == TOutcome::kClean || outcome == TOutcome::kTruncated) {
                // A read that says it made a picture has made one.
                TIEBitmap* bitmap = io.GetIEBitmap();
                EXPECT_GT(bitmap->GetWidth(), 0);
                EXPECT_GT(bitmap->GetHeight(), 0);
                EXPECT_NE(bitmap->GetPixelFormat(), ienull);
            }
            if (broken) {
                std::printf("  %-60s %s\n", rel.c_str(), Name(outcome));
                if (outcome == TOutcome::kClean && kOpenFaults.count(rel)) {
                    std::printf("  open fault: %s\n", kOpenFaults.at(rel));
                } else if (outcome == TOutcome::kClean) {
                    EXPECT_TRUE(kReadableDamage.count(rel)) << "a broken file was read as if whole";
                }
            }
        }
    }
    gIEMaxImageBytes = cap;
    EXPECT_GT(brokenFiles, 0);
    std::printf("%zu files: %d clean, %d truncated, %d aborted, %d out of memory\n", files.size(),
                counts[TOutcome::kClean], counts[TOutcome::kTruncated], counts[TOutcome::kAborted],
                counts[TOutcome::kOutOfMemory]);
}

// Every entry of the list names a sample that exists: a renamed sample must not leave a rule behind.
TEST(CorpusAll, ReadableDamageNamesExistingFiles) {
    if (!fs::is_directory(test::kCorpusDir)) GTEST_SKIP() << "no sample corpus";
    for (const auto& [rel, rule] : kReadableDamage) EXPECT_TRUE(fs::is_regular_file(test::kCorpusDir / rel)) << rel;
    for (const auto& [rel, fault] : kOpenFaults) EXPECT_TRUE(fs::is_regular_file(test::kCorpusDir / rel)) << rel;
}
