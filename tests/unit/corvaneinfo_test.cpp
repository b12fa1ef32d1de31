// corvane-info run as a program: the rows it prints, its JSON form, the digest and its errors.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bmptestutil.h"
#include "tools/iedigest.h"

using namespace corvane;
using namespace corvane::test;

namespace {

namespace fs = std::filesystem;

// Starts the program through the shell and checks its exit status and what it wrote to both output
// streams. The fixture gives every test a folder of its own; Write puts input files there, and Run
// sends the streams to files in the same folder and returns them as a TRun. Many checks search the
// output for exact row text and compare positions, so they rely on files being printed in the
// order of the arguments. The statuses expected are 0 for success, also when a reader gives up on
// the contents, 1 for a file that is refused, and 2 for bad arguments.
struct TRun {
    std::string Out;
    std::string Err;
    int Status = -1;
};

// A file that cannot be opened gives an empty string, not an error, so a failed start shows up in
// the status and not here.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Inside single quotes the shell takes every character as it is except the quote itself, which has
// to close the string, be escaped and open it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class CorvaneInfo : public testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the folder, so tests run at the same time in separate
        // processes do not overwrite each other's files.
        fDir = fs::path(testing::TempDir()) /
            ("corvane-info-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(fDir);
    }
    // remove_all deletes a symbolic link itself and does not follow it, which matters for the test
    // that links to /dev/zero.
    void TearDown() override { fs::remove_all(fDir); }

    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        // The stream is a temporary that closes at the end of this statement, so the bytes are on
        // disk before the path is handed to the program.
        const std::string path = (fDir / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }

    TRun Run(const std::vector<std::string>& args) {
        std::string cmd = Quote(CORVANE_INFO_EXE);
        for (const std::string& a : args) cmd.append(" ").append(Quote(a));
        // Each run overwrites these two files, so they are read back before Run returns. A test
        // must not give its own input either of these names.
        const fs::path out = fDir / "stdout", err = fDir / "stderr";
        cmd.append(" >").append(Quote(out.string())).append(" 2>").append(Quote(err.string()));
        const int rc = std::system(cmd.c_str());
        TRun r;
        r.Out = ReadAll(out);
        r.Err = ReadAll(err);
        // system returns a wait status and not the exit code; on Linux an exit code of 2 comes
        // back as 512. If the shell did not exit normally the result is -1, which matches none of
        // the expected statuses.
        r.Status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        return r;
    }

    // A 24-bit 640 x 480 bitmap at 96 dpi.
    static std::vector<uint8_t> Photo() {
        TBmpRecipe s;
        s.Width = 640;
        s.Height = 480;
        // The value changes with both x and y, so a shifted or mirrored picture gets another
        // digest. At x 5, y 3 it is 6 * 0x010203 = 0x060C12.
        s.Pixels = StoredRows(640, 480, 24, [](int x, int y) { return uint32_t(x ^ y) * 0x010203u; });
        return BuildBmp(s);
    }

    fs::path fDir;
};

// Starts after the "==" line, which holds the path, and stops before [Special Info], so a Digest
// row can be put behind it. The 24 bits of a pixel show as 8 bits times 3 samples.
const char* const kPhotoText =
    "[Common Info]\n"
    "FileName\tphoto.bmp\n"
    "FileType\tWindows Bitmap (BMP) ver.3\n"
    "Width\t640\n"
    "Height\t480\n"
    "BitsPerSample\t8\n"
    "SamplesPerPixel\t3\n"
    "ColorMapCount\t0\n"
    "DpiX\t96\n"
    "DpiY\t96\n";

TEST_F(CorvaneInfo, TextFormShowsTheRowsOfTheWindow) {
    // The whole output is compared below, so a new row, another order or a space in place of a tab
    // fails here.
    const std::string path = Write("photo.bmp", Photo());
    const TRun r = Run({path});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(r.Out,
              "== " + path + "\n" + kPhotoText +
                  "[Special Info]\n"
                  "BMP_Compression\tBMP_UNCOMPRESSED\n"
                  "BMP_Version\tBMP_BM3\n");
}

TEST_F(CorvaneInfo, DigestRowIsTheDecodedImage) {
    const std::vector<uint8_t> bytes = Photo();
    const std::string path = Write("photo.bmp", bytes);
    // The expected digest comes from decoding the same bytes inside the test, so the program must
    // hash the decoded pixels and not the file.
    auto decoded = DecodeBmp(bytes);
    const std::string digest = IEBitmapDigest(decoded->Bitmap);
    ASSERT_EQ(digest.size(), 40u);
    const TRun r = Run({"--digest", path});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Out.find(std::string(kPhotoText) + "Digest\t" + digest + "\n[Special Info]\n"), std::string::npos)
        << r.Out;
}

TEST_F(CorvaneInfo, JsonFormHasRowsHelpAndTheAbortFlag) {
    // The good file goes first: the checks below tell the two objects apart by whether a text
    // stands before or after the second "file" key.
    const std::string good = Write("photo.bmp", Photo());
    // A bitmap name over bytes that are no bitmap: the reader gives up.
    const std::string bad = Write("broken.bmp", std::vector<uint8_t>(64, 'x'));
    const TRun r = Run({"--json", "--digest", good, bad});
    EXPECT_EQ(r.Status, 0) << r.Err;
    const std::string& o = r.Out;
    ASSERT_EQ(o.front(), '[');
    EXPECT_NE(o.find("\"file\": \"" + good + "\""), std::string::npos);
    // Rows are written without a space after the colon, while keys of the file object such as
    // "file" have one; the search texts must keep both forms.
    EXPECT_NE(o.find("{\"parameter\":\"Width\",\"value\":\"640\",\"help\":\"\"}"), std::string::npos);
    EXPECT_NE(o.find("{\"parameter\":\"DpiX\",\"value\":\"96\",\"help\":\"Specifies the DpiX (horizontal dots per "
                     "inch) of the image.\"}"),
              std::string::npos);
    // Line feeds of the help texts are escaped.
    EXPECT_NE(o.find("\"help\":\"Bits number each sample has.\\nValues handles are:\\n  1 for black & white"),
              std::string::npos);
    EXPECT_NE(o.find("{\"parameter\":\"BMP_Version\",\"value\":\"BMP_BM3\""), std::string::npos);
    const size_t second = o.find("\"file\": \"" + bad + "\"");
    ASSERT_NE(second, std::string::npos);
    // Equal results from find and rfind mean that the text does not occur twice; the next line
    // then shows that it is there and belongs to the first file.
    EXPECT_EQ(o.find("\"abort\": false"), o.rfind("\"abort\": false"));
    EXPECT_LT(o.find("\"abort\": false"), second);
    EXPECT_GT(o.find("\"abort\": true"), second);
    // Why it gave up; and nothing of the good file shows for it.
    EXPECT_GT(o.find("\"reason\": \"This is not a BMP file.\""), second);
    EXPECT_EQ(o.find("\"reason\""), o.rfind("\"reason\""));
    EXPECT_EQ(o.find("{\"parameter\":\"Width\",\"value\":\"640\""),
              o.rfind("{\"parameter\":\"Width\",\"value\":\"640\""));
    EXPECT_GT(o.find("{\"parameter\":\"Width\",\"value\":\"0\""), second);
    EXPECT_NE(o.find("\"digest\": \"da39a3ee5e6b4b0d3255bfef95601890afd80709\""), std::string::npos);
    // The digest is a Common Info row in this form too, after DpiY.
    EXPECT_NE(o.find("\"value\":\"96\",\"help\":\"Specifies the DpiY (vertical dots per inch) of the image.\"},\n"
                     "    {\"parameter\":\"Digest\",\"value\":\""),
              std::string::npos);
}

// A layout the reader does not decode: the reason names it, the header's rows are there.
TEST_F(CorvaneInfo, JsonFormNamesWhatWasNotDecoded) {
    test::TBmpRecipe recipe;
    recipe.BitCount = 4;
    recipe.Compression = 1; // BI_RLE8 under 4 bits
    // Sixteen colours fill the palette that 4 bits can address, which leaves the pairing of depth
    // and compression as the reason for giving up.
    recipe.Palette.assign(16, TRGB{1, 2, 3});
    recipe.Pixels.assign(16, 0x11);
    const std::string path = Write("rle8of4.bmp", test::BuildBmp(recipe));
    const TRun r = Run({"--json", path});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Out.find("\"abort\": true"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("\"reason\": \"BMP: 4 bits per pixel with BI_RLE8 compression are not decoded.\""),
              std::string::npos)
        << r.Out;
    // The recipe sets no width, so 4 is its default. It must be printed although no pixels were
    // decoded.
    EXPECT_NE(r.Out.find("{\"parameter\":\"Width\",\"value\":\"4\""), std::string::npos);
}

TEST_F(CorvaneInfo, JsonFormTellsAFileThatEndsEarly) {
    const std::string good = Write("photo.bmp", Photo());
    std::vector<uint8_t> bytes = Photo();
    // The pixels take 640 * 3 * 480 = 921600 bytes, so half the file still holds the headers and
    // about half of the rows.
    bytes.resize(bytes.size() / 2);
    const std::string cut = Write("cut.bmp", bytes);
    const std::string bad = Write("broken.bmp", std::vector<uint8_t>(64, 'x'));
    const TRun r = Run({"--json", good, cut, bad});
    EXPECT_EQ(r.Status, 0) << r.Err;
    const std::string& o = r.Out;
    const size_t second = o.find("\"file\": \"" + cut + "\"");
    const size_t third = o.find("\"file\": \"" + bad + "\"");
    ASSERT_NE(second, std::string::npos);
    ASSERT_NE(third, std::string::npos);
    // The flag follows the abort flag in each object; a cut file is no failed one.
    const std::string complete = "\"abort\": false,\n  \"truncated\": false\n}";
    // The closing brace is part of the text, which pins the flag as the last key of its object.
    // The checks below place it between the second and third "file" keys and allow it once.
    const std::string endsEarly = "\"abort\": false,\n  \"truncated\": true\n}";
    EXPECT_LT(o.find(complete), second);
    EXPECT_GT(o.find(endsEarly), second);
    EXPECT_LT(o.find(endsEarly), third);
    EXPECT_EQ(o.find(endsEarly), o.rfind(endsEarly));
    EXPECT_GT(o.find("\"abort\": true,\n  \"truncated\": false\n}"), third);
    // The text form has no such line.
    const TRun text = Run({cut});
    EXPECT_EQ(text.Status, 0) << text.Err;
    // Leaving out the first letter lets the search find the word with a capital or a small t.
    EXPECT_EQ(text.Out.find("runcated"), std::string::npos) << text.Out;
}

TEST_F(CorvaneInfo, SeparatorRowsInBothForms) {
    const std::string jpeg = std::string(CORVANE_CORPUS_DIR) + "/jpeg/exif-samples/BlueSquare.jpg";
    if (!fs::exists(jpeg)) GTEST_SKIP() << "no sample " << jpeg;
    const TRun text = Run({jpeg});
    EXPECT_EQ(text.Status, 0) << text.Err;
    // The metadata groups follow the format rows, each after an empty line.
    EXPECT_NE(text.Out.find("\nJPEG_OriginalHeight\t216\n\nJPEG_Marker_Count\t"), std::string::npos) << text.Out;
    const TRun json = Run({"--json", jpeg});
    // JSON has no empty line to part the groups, so an object of its own stands in the row list.
    EXPECT_NE(json.Out.find("{\"separator\":true}"), std::string::npos);
}

TEST_F(CorvaneInfo, FileThatCannotBeOpenedIsReportedAndTheOthersStillPrint) {
    const std::string good = Write("photo.bmp", Photo());
    const std::string missing = (fDir / "absent.bmp").string();
    // The missing file comes first, so the good one prints only if the program goes on after the
    // error. The status still has to be 1.
    const TRun r = Run({missing, good});
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find(missing), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("Cannot open file"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Out.find("== " + missing), std::string::npos);
    EXPECT_NE(r.Out.find("== " + good + "\n[Common Info]\nFileName\tphoto.bmp\n"), std::string::npos) << r.Out;

    // Now the missing file comes last, where a comma written too early after the good object would
    // spoil the array.
    const TRun json = Run({"--json", good, missing});
    EXPECT_EQ(json.Status, 1);
    EXPECT_NE(json.Out.find("\"file\": \"" + good + "\""), std::string::npos);
    EXPECT_EQ(json.Out.find("absent.bmp"), std::string::npos);
    // With fewer than 4 characters the subtraction below would wrap round and substr would throw.
    ASSERT_GE(json.Out.size(), 4u);
    EXPECT_EQ(json.Out.substr(json.Out.size() - 4), "}\n]\n");
}

// A FIFO would block the open for ever, a device through a link would read without end: both
// end in the open error at once, and the next file still prints.
TEST_F(CorvaneInfo, SpecialFilesEndInTheOpenError) {
    // Both names end in .jpg, so they get past the check of the name and reach the opening of the
    // file.
    const std::string fifo = (fDir / "x.jpg").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string device = (fDir / "zero.jpg").string();
    fs::create_symlink("/dev/zero", device);
    const std::string good = Write("photo.bmp", Photo());
    for (const std::string& path : {fifo, device}) {
        SCOPED_TRACE(path);
        // Run has no time limit, so a program that did open the FIFO or read the device would hang
        // the test instead of failing it.
        const TRun r = Run({path, good});
        EXPECT_EQ(r.Status, 1);
        EXPECT_NE(r.Err.find("Cannot open file \"" + path + "\": not a regular file"), std::string::npos) << r.Err;
        EXPECT_NE(r.Out.find("== " + good + "\n"), std::string::npos) << r.Out;
    }
}

TEST_F(CorvaneInfo, NameTheWindowWouldNotAcceptAndBadArguments) {
    // The bytes are a valid bitmap and just the name is wrong, so the refusal must come from the
    // name.
    const TRun r = Run({Write("notes.txt", Photo())});
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("notes.txt"), std::string::npos);
    EXPECT_EQ(r.Out, "");
    // No arguments and an unknown option are both errors of usage, told by 2 and not by the 1 of a
    // refused file.
    EXPECT_EQ(Run({}).Status, 2);
    EXPECT_EQ(Run({"--colour", "x.bmp"}).Status, 2);
}

} // namespace

TEST_F(CorvaneInfo, PagesAndMetadataGroupsInBothForms) {
    // These inputs are read in place from the test data folder. There is no skip here, so a
    // missing file fails the test.
    const std::string data = CORVANE_TEST_DATA;
    const TRun page = Run({"--json", "--page", "1", data + "/pages/frames5.gif"});
    // Pages count from 0, so page 1 is the second frame, and the GIF row has to give the same
    // index.
    EXPECT_EQ(page.Status, 0) << page.Err;
    EXPECT_NE(page.Out.find("\"page\": 1,"), std::string::npos) << page.Out;
    EXPECT_NE(page.Out.find("{\"parameter\":\"GIF_ImageIndex\",\"value\":\"1\""), std::string::npos) << page.Out;
    // Without --page a file's output has no page key, as before.
    EXPECT_EQ(Run({"--json", data + "/pages/frames5.gif"}).Out.find("\"page\""), std::string::npos);

    const TRun all = Run({"--all-pages", data + "/pages/pages3.tif"});
    EXPECT_EQ(all.Status, 0) << all.Err;
    // Every page gets a heading of its own with its number in brackets, here [0] to [2].
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(all.Out.find("== " + data + "/pages/pages3.tif [" + std::to_string(i) + "]\n"), std::string::npos);

    const TRun bad = Run({"--page", "x", data + "/pages/pages3.tif"});
    // A page that is no number counts as bad usage, hence 2, although the file itself could be
    // read.
    EXPECT_EQ(bad.Status, 2);
    EXPECT_NE(bad.Err.find("--page needs a number from 0"), std::string::npos);

    const TRun json = Run({"--json", data + "/icc/p3.jpg", data + "/xmp/tagged.png"});
    EXPECT_EQ(json.Status, 0) << json.Err;
    EXPECT_NE(json.Out.find("{\"parameter\":\"ICC_Description\",\"value\":\"Display P3\""), std::string::npos);
    EXPECT_NE(json.Out.find("{\"parameter\":\"xmp:Rating\",\"value\":\"4\""), std::string::npos);
    EXPECT_NE(Run({"--help"}).Out.find("counted from 0"), std::string::npos);
}
