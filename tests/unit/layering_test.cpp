// The floors of the source tree: every include runs down.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct TFloor {
    const char* Folder;
    std::vector<std::string> Forbidden; // include prefixes this floor may not use
};

std::vector<std::string> IncludesOf(const fs::path& file) {
    // The pattern allows blanks around the # and takes either quotes or angle brackets; group 1 is
    // the bare path. Being static, it is compiled once for the whole walk.
    static const std::regex kInclude(R"re(^\s*#\s*include\s*[<"]([^>"]+)[>"])re");
    std::vector<std::string> out;
    std::ifstream in(file);
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_search(line, m, kInclude)) out.push_back(m[1]);
    return out;
}

} // namespace

TEST(Layering, IncludesRunDown) {
    const std::vector<std::string> above = {"inforows/", "view/", "browse/", "app/", "tools/"};
    auto plus = [&](std::vector<std::string> v) {
        v.insert(v.end(), above.begin(), above.end());
        return v;
    };
    // The floors are listed from the bottom up, and each forbids the floors above it. For "image"
    // that is its own two entries plus the five in above.
    const std::vector<TFloor> floors = {
        {"platform", plus({"image/", "formats/", "imageio/"})},
        {"image", plus({"formats/", "imageio/"})},
        {"formats", plus({"imageio/"})},
        {"imageio", above},
        {"inforows", {"view/", "browse/", "app/", "tools/"}},
    };
    const fs::path root = CORVANE_SOURCE_DIR;
    int files = 0;
    for (const TFloor& floor : floors) {
        for (const auto& entry : fs::recursive_directory_iterator(root / floor.Folder)) {
            const fs::path& p = entry.path();
            if (p.extension() != ".h" && p.extension() != ".cpp") continue;
            // The metafile renderer draws with Qt's painter behind its interface.
            const bool qtAllowed = p.parent_path().filename() == "qt";
            ++files;
            for (const std::string& inc : IncludesOf(p)) {
                // rfind with position 0 can match at the start only, so it yields 0 for "app/x.h"
                // against "app/" and npos for "image/app/x.h".
                for (const std::string& bad : floor.Forbidden)
                    EXPECT_NE(inc.rfind(bad, 0), 0u) << p << " includes " << inc;
                if (!qtAllowed) {
                    EXPECT_NE(inc.rfind("Q", 0), 0u) << p << " includes " << inc;
                }
            }
        }
    }
    // Without a source file the loops would check nothing and the test would pass, hence the
    // count.
    EXPECT_GT(files, 0);
}

// A format is named only in its own folder, the list of descriptors and the tests: the rest of the
// tree asks the descriptors. The record's codes and TImageIO's loads by format name stay, being
// the interface of the record and of the component.
TEST(Layering, FormatCodesOnlyInTheirFolders) {
    static const std::regex kCode(
        R"re(\bief(TIFF|GIF|JPEG|PCX|BMP|ICO|CUR|PNG|WMF|EMF|TGA|PXM|JP2|J2K|WEBP|HEIF|AVIF|JXL)\b)re");
    static const std::regex kNamedLoad(
        R"re(^(void TImageIO::LoadFrom(File|Stream)\w+\(| *if \(const TIEFormatDescriptor\* entry = IEFormatByType\(iefJP2\)))re");
    const fs::path root = CORVANE_SOURCE_DIR;
    for (const char* folder : {"app", "browse", "image", "imageio", "inforows", "platform", "tools", "view"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const fs::path& p = entry.path();
            if (p.extension() != ".h" && p.extension() != ".cpp") continue;
            if (p.filename() == "ioparams.h") continue; // the record's codes
            std::ifstream in(p);
            std::string line;
            for (int n = 1; std::getline(in, line); ++n)
                if (std::regex_search(line, kCode) && !std::regex_search(line, kNamedLoad))
                    ADD_FAILURE() << p << ":" << n << " names a format: " << line;
        }
    }
}
