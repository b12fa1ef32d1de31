// A reader that gives up says what was wrong in its own words: every failed load of the broken
// samples of the raster readers (TIFF and the metafiles aside) carries a reason beyond the
// dispatch's fall-back text for its kind of failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "image/iebitmap.h"
#include "imageio/imageio.h"

using namespace corvane;

namespace {

namespace fs = std::filesystem;

const char* const kReaderFolders[] = {"bmp", "cur", "gif", "ico", "jp2", "jpeg", "pcx", "png", "pnm", "tga"};

std::vector<fs::path> BrokenSamples() {
    std::vector<fs::path> files;
    const fs::path root = fs::path(CORVANE_CORPUS_DIR) / "broken";
    for (const char* folder : kReaderFolders) {
        std::error_code ec;
        if (!fs::is_directory(root / folder, ec)) continue;
        for (const auto& e : fs::recursive_directory_iterator(root / folder, ec))
            if (e.is_regular_file()) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(FailureReasons, EveryFailedLoadOfABrokenSampleSaysWhatWasWrong) {
    const std::vector<fs::path> files = BrokenSamples();
    if (files.empty()) GTEST_SKIP() << "no broken samples under " << CORVANE_CORPUS_DIR;
    int failed = 0;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        TImageIO io;
        try {
            io.LoadFromFile(file.string());
        } catch (const std::exception&) {
            continue;   // the platform's failures reach the message box, not the reason
        }
        if (!io.GetAborting()) continue;
        ++failed;
        const std::string reason = io.GetFailureText();
        EXPECT_FALSE(reason.empty());
        EXPECT_NE(reason, IEFailureText(io.GetFailure(), io.GetParams().FileType))
            << "the reader gave up without saying why";
    }
    EXPECT_GT(failed, 0) << "no broken sample failed to load";
}

} // namespace
