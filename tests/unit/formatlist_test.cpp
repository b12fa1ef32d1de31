// The list of format descriptors: every entry filled, no code, place or name given twice, and
// every fuzz target a descriptor names exists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "image/ieformatdesc.h"
#include "image/ieformats.h"
#include "imageio/imageio.h"

using namespace corvane;

namespace {

std::set<std::string> Words(const char* text) {
    std::istringstream in(text ? text : "");
    std::set<std::string> out;
    for (std::string w; in >> w;) out.insert(w);
    return out;
}

} // namespace

TEST(FormatList, EveryDescriptorIsFilled) {
    std::set<int> codes, places;
    std::set<std::string> loadNames;
    const std::filesystem::path fuzzDir = std::filesystem::path(CORVANE_SOURCE_DIR) / "fuzz";
    ASSERT_FALSE(IEFormatDescriptors().empty());
    for (const TIEFormatDescriptor* f : IEFormatDescriptors()) {
        ASSERT_NE(f, nullptr);
        SCOPED_TRACE(f->FullName ? f->FullName : "(no name)");
        ASSERT_TRUE(f->FullName && *f->FullName);
        EXPECT_LE(std::string(f->FullName).size(), 80u);
        ASSERT_TRUE(f->Extensions && *f->Extensions);
        ASSERT_TRUE(f->LoadExtensions && *f->LoadExtensions);
        const bool flow = f->Flags & (lfMetafile | lfVideo);
        // A format is read by its reader, or by the metafile or video flow, never by nothing.
        EXPECT_TRUE(f->Read || flow);
        EXPECT_FALSE(f->Read && flow);
        // Only the video, which has no code, goes without a content test.
        EXPECT_EQ(f->Test == nullptr, bool(f->Flags & lfVideo));
        EXPECT_EQ(f->FileType == iefUnknown, bool(f->Flags & lfVideo));
        EXPECT_TRUE(codes.insert(f->FileType).second) << "code " << f->FileType << " twice";
        EXPECT_TRUE(places.insert(f->FilterPosition).second) << "place " << f->FilterPosition << " twice";
        std::string names = f->LoadExtensions;
        for (char& c : names)
            if (c == ';') c = ' ';
        for (const std::string& ext : Words(names.c_str()))
            EXPECT_TRUE(loadNames.insert(ext).second) << "." << ext << " taken by two formats";
        const std::set<std::string> targets = Words(f->FuzzTargets);
        EXPECT_FALSE(targets.empty());
        for (const std::string& t : targets) EXPECT_TRUE(std::filesystem::exists(fuzzDir / (t + ".cpp"))) << t;
        EXPECT_FALSE(Words(f->SampleFolders).empty());
        // The registry holds every format with a code, under the descriptor's name.
        if (f->FileType != iefUnknown) {
            const TIEFileFormatInfo* info = IEFileFormatGetInfo(f->FileType);
            ASSERT_NE(info, nullptr);
            EXPECT_EQ(info->FullName, f->FullName);
            EXPECT_EQ(IEFormatByType(f->FileType), f);
        }
    }
}

// An unknown code is a failed lookup, never an entry made up.
TEST(FormatList, UnknownCodesFindNothing) {
    for (int code : {-1, 0, 999}) EXPECT_EQ(IEFormatByType(code), nullptr) << code;
    EXPECT_EQ(IEFormatByExtension(""), nullptr);
    EXPECT_EQ(IEFormatByExtension("nosuch"), nullptr);
}

TEST(FormatList, UnknownCodeLoadsFail) {
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "corvane-formatlist-unknown.bin";
    { std::ofstream(file) << "not an image"; }
    TImageIO io;
    io.LoadFromFileFormat(file.string(), 999);
    EXPECT_TRUE(io.GetAborting());
    TBorrowedMemoryStream stream(reinterpret_cast<const uint8_t*>("xyz"), 3);
    io.LoadFromStreamFormat(stream, 999);
    EXPECT_TRUE(io.GetAborting());
    std::filesystem::remove(file);
}
