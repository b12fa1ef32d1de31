// A reader that gives up says what was wrong in its own words: every failed load of the broken
// samples of the raster readers (TIFF and the metafiles aside) carries a reason beyond the
// dispatch's fall-back text for its kind of failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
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
            continue; // the platform's failures reach the message box, not the reason
        }
        if (!io.GetAborting()) continue;
        ++failed;
        const std::string reason = io.GetFailureText();
        EXPECT_FALSE(reason.empty());
        // An empty file and bytes of no format say so plainly; every other failure in the reader's words.
        if (io.GetFailure() != ieFailEmpty && io.GetFailure() != ieFailNotFormat) {
            EXPECT_NE(reason, IEFailureText(io.GetFailure(), io.GetParams().FileType))
                << "the reader gave up without saying why";
        }
    }
    EXPECT_GT(failed, 0) << "no broken sample failed to load";
}

// Files made here, so that the readers' words are checked without the samples too: an empty file
// says so plainly in every reader, and bytes of no format are not that reader's format.
TEST(FailureReasons, EmptyAndForeignFilesAreNamedByTheirReader) {
    struct TCase {
        const char* Extension;
        const char* Format; // the reason's opening words
    };
    const TCase cases[] = {
        {"bmp", "BMP: "},  {"gif", "GIF: "},       {"tga", "Targa: "}, {"pcx", "PCX: "}, {"png", "PNG: "},
        {"jpg", "JPEG: "}, {"jp2", "JPEG 2000: "}, {"ico", "ICO: "},   {"cur", "CUR: "},
    };
    const fs::path dir = fs::path(testing::TempDir()) / "corvane-failreasons";
    fs::create_directories(dir);
    const auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path.string();
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Extension);
        TImageIO empty;
        empty.LoadFromFile(write(std::string("empty.") + c.Extension, {}));
        EXPECT_TRUE(empty.GetAborting());
        EXPECT_EQ(empty.GetFailure(), ieFailEmpty);
        EXPECT_EQ(empty.GetFailureText(), "The file is empty.");

        // A directory of 30840 icons made of "x": the icon readers find its data outside the file.
        TImageIO foreign;
        foreign.LoadFromFile(write(std::string("text.") + c.Extension, std::vector<uint8_t>(64, 'x')));
        EXPECT_TRUE(foreign.GetAborting());
        if (foreign.GetFailure() == ieFailNotFormat) {
            EXPECT_EQ(foreign.GetFailureText().rfind("This is not a ", 0), 0u) << foreign.GetFailureText();
        } else {
            EXPECT_EQ(foreign.GetFailureText().rfind(c.Format, 0), 0u) << foreign.GetFailureText();
            EXPECT_NE(foreign.GetFailureText(), IEFailureText(foreign.GetFailure(), foreign.GetParams().FileType));
        }
    }
    fs::remove_all(dir);
}

// A file whose directory does not list the picture asked for fails at the dispatch, with the
// reader's words for what it found.
TEST(FailureReasons, APictureNotListedIsNamedByTheReader) {
    const fs::path dir = fs::path(testing::TempDir()) / "corvane-notlisted";
    fs::create_directories(dir);
    const fs::path gif = dir / "frameless.gif";
    const uint8_t bytes[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B};
    std::ofstream(gif, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    TImageIO io;
    io.LoadFromFile(gif.string());
    EXPECT_TRUE(io.GetAborting());
    EXPECT_EQ(io.GetFailureText(), "GIF: the file holds 0 frames, none at index 0.");
    fs::remove_all(dir);
}

} // namespace
