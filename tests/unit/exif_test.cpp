// The EXIF block of a JPEG's APP1 marker: the parser, its thumbnail, the rows it fills, and the
// values of the sample cameras against exiftool's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "formats/exif/ieexif.h"
#include "image/iebitmap.h"
#include "image/ielists.h"
#include "imageio/imageio.h"
#include "inforows/inforows.h"
#include "jpegtestutil.h"
#include "oracle.h"

using namespace corvane;
using namespace corvane::test;
namespace fs = std::filesystem;

namespace {

// A TIFF structure in either byte order: IFD0, the EXIF directory (pointed to from IFD0 when it
// has entries) and IFD1, then the values that do not fit in their entries.
class TExifBlock {
public:
    // The values index fDirs here and dirs and next in Tiff, which writes the directories in this
    // same order; the offsets computed there rely on it.
    enum TDir { kIFD0, kExif, kIFD1 };
    explicit TExifBlock(bool bigEndian = false) : fBig(bigEndian) {}

    // Values are turned into bytes in the block's byte order as they are added. The count is of
    // values, not bytes: {200, 400} gives count 2 and four bytes, which still fit in the entry
    // itself.
    void Short(TDir d, uint16_t tag, std::vector<uint16_t> v) {
        std::string b;
        for (uint16_t x : v) Put16(b, x);
        Add(d, tag, 3, uint32_t(v.size()), b);
    }
    void Long(TDir d, uint16_t tag, std::vector<uint32_t> v) {
        std::string b;
        for (uint32_t x : v) Put32(b, x);
        Add(d, tag, 4, uint32_t(v.size()), b);
    }
    // Each pair takes eight bytes, so a rational is written behind the directories and never
    // inside its entry. The sign flag changes only the type, from 5 to 10; a negative numerator is
    // passed as its 32-bit two's complement.
    void Rational(TDir d, uint16_t tag, std::vector<std::pair<uint32_t, uint32_t>> v, bool isSigned = false) {
        std::string b;
        for (auto [n, dd] : v) {
            Put32(b, n);
            Put32(b, dd);
        }
        Add(d, tag, isSigned ? 10 : 5, uint32_t(v.size()), b);
    }
    // The count is the length of the text as given, so a terminating zero is stored only when the
    // caller includes it, as in std::string("NIKON\0", 6).
    void Ascii(TDir d, uint16_t tag, const std::string& text) { Add(d, tag, 2, uint32_t(text.size()), text); }
    void Undefined(TDir d, uint16_t tag, const std::string& bytes) { Add(d, tag, 7, uint32_t(bytes.size()), bytes); }

    // The APP1 payload: "Exif", two zero bytes, the TIFF structure.
    std::string App1() const { return std::string("Exif\0\0", 6) + Tiff(); }

    // Lays the block out in two steps: the directory sizes fix every offset first, then the
    // entries are written while their larger values gather in tail. It sorts and extends copies of
    // the directories, so it can be called again with the same result.
    std::string Tiff() const {
        std::vector<TEntry> dirs[3] = {fDirs[0], fDirs[1], fDirs[2]};
        // Two bytes for the entry count, twelve for each entry and four for the offset of the next
        // directory. An empty directory is not written and takes no room.
        auto size = [](const std::vector<TEntry>& e) { return e.empty() ? 0u : uint32_t(2 + 12 * e.size() + 4); };
        // The pointer must be in IFD0 before the sizes are taken, since it adds twelve bytes to
        // everything behind it. Its four bytes are a placeholder: the offset of the EXIF directory
        // is not known yet and is filled in while writing.
        if (!dirs[kExif].empty()) dirs[kIFD0].push_back({34665, 4, 1, std::string(4, '\0')});
        // TIFF wants entries in ascending tag order, while tests add them in any order. The stable
        // sort keeps entries of equal tags as they were added.
        for (auto& d : dirs) std::stable_sort(d.begin(), d.end(), [](auto& a, auto& b) { return a.Tag < b.Tag; });
        // Offsets count from the byte order mark, whose header takes 8 bytes. With two entries in
        // IFD0 (pointer included), one in the EXIF directory and seven in IFD1, the sizes are 30,
        // 18 and 90: atExif is 38, at1 is 56 and the values start at 146.
        const uint32_t at0 = 8, atExif = at0 + size(dirs[kIFD0]), at1 = atExif + size(dirs[kExif]);
        uint32_t data = at1 + size(dirs[kIFD1]);
        std::string out = fBig ? std::string("MM\0*", 4) : std::string("II*\0", 4);
        Put32(out, dirs[kIFD0].empty() ? 0 : at0);
        std::string tail;
        // IFD1 is reached only through the link that ends IFD0. For it to be linked the block
        // needs an entry in IFD0, or one in the EXIF directory, which brings the pointer entry
        // with it.
        const uint32_t next[3] = {dirs[kIFD1].empty() ? 0 : at1, 0, 0};
        for (int d : {kIFD0, kExif, kIFD1}) {
            if (dirs[d].empty()) continue;
            Put16(out, uint16_t(dirs[d].size()));
            // A copy, because the pointer entry's bytes are replaced below.
            for (TEntry e : dirs[d]) {
                if (e.Tag == 34665) {
                    e.Bytes.clear();
                    Put32(e.Bytes, atExif);
                }
                Put16(out, e.Tag);
                Put16(out, e.Type);
                Put32(out, e.Count);
                // A value of up to four bytes sits in the entry itself, at its left end in both
                // byte orders, and zeros fill the rest. A larger one leaves its offset there.
                if (e.Bytes.size() <= 4) {
                    out += e.Bytes + std::string(4 - e.Bytes.size(), '\0');
                } else {
                    Put32(out, data + uint32_t(tail.size()));
                    tail += e.Bytes;
                    // Keeps the next value at an even offset, as TIFF asks. "E950\0" has five
                    // bytes and takes six, while its count stays 5.
                    if (tail.size() & 1) tail += '\0';
                }
            }
            Put32(out, next[d]);
        }
        return out + tail;
    }

private:
    // Bytes are already in the block's byte order; Count is in units of Type.
    struct TEntry {
        uint16_t Tag, Type;
        uint32_t Count;
        std::string Bytes;
    };
    void Add(TDir d, uint16_t tag, uint16_t type, uint32_t count, const std::string& bytes) {
        fDirs[d].push_back({tag, type, count, bytes});
    }
    void Put16(std::string& s, uint16_t v) const {
        // The casts keep the low byte: 300 is 0x012C, written 01 2C in big-endian order and 2C 01
        // in little-endian.
        const char b[2] = {char(fBig ? v >> 8 : v), char(fBig ? v : v >> 8)};
        s.append(b, 2);
    }
    void Put32(std::string& s, uint32_t v) const {
        for (int i = 0; i < 4; ++i) s += char(v >> (fBig ? 24 - 8 * i : 8 * i));
    }
    bool fBig;
    std::vector<TEntry> fDirs[3];
};

bool Parse(const std::string& app1, TIOParamsVals& p) {
    return LoadEXIFFromStandardBuffer(app1.data(), int(app1.size()), p);
}

// The first row of that name wins. The marker text tells a missing row from one with an empty
// value.
std::string RowValue(const TInfoRows& rows, const std::string& name) {
    for (const TInfoRow& r : rows)
        if (!r.Separator && r.Parameter == name) return r.Value;
    return "<none>";
}

int RowIndex(const TInfoRows& rows, const std::string& name) {
    for (size_t i = 0; i < rows.size(); ++i)
        if (!rows[i].Separator && rows[i].Parameter == name) return int(i);
    return -1;
}

} // namespace

TEST(Exif, ValuesOfBothDirectoriesInBothByteOrders) {
    for (bool big : {false, true}) {
        TExifBlock b(big);
        b.Ascii(TExifBlock::kIFD0, 271, std::string("NIKON\0", 6));
        b.Short(TExifBlock::kIFD0, 274, {6});
        b.Rational(TExifBlock::kIFD0, 282, {{300, 1}});
        b.Rational(TExifBlock::kExif, 33434, {{1, 125}});
        // The numerator is stored as 0xFFFFFFFE. Read as unsigned it would give about 1.4 thousand
        // million instead of -2/3.
        b.Rational(TExifBlock::kExif, 37380, {{uint32_t(-2), 3}}, true); // SRATIONAL -2/3
        b.Rational(TExifBlock::kExif, 37382, {{7, 0}});                  // a zero denominator counts as 1
        b.Short(TExifBlock::kExif, 34855, {200, 400});
        b.Undefined(TExifBlock::kExif, 41728, std::string("\3", 1));
        b.Undefined(TExifBlock::kExif, 36864, "0230");
        TIOParamsVals p;
        ASSERT_TRUE(Parse(b.App1(), p)) << big;
        EXPECT_TRUE(p.EXIF_HasData);
        EXPECT_EQ(p.EXIF_Make, std::string("NIKON\0", 6)); // kept as stored
        EXPECT_EQ(p.EXIF_Orientation, 6);
        EXPECT_DOUBLE_EQ(p.EXIF_XResolution, 300);
        EXPECT_DOUBLE_EQ(p.EXIF_ExposureTime, 0.008);
        EXPECT_NEAR(p.EXIF_ExposureBiasValue, -2.0 / 3, 1e-12);
        EXPECT_DOUBLE_EQ(p.EXIF_SubjectDistance, 7);
        EXPECT_EQ(p.EXIF_ISOSpeedRatings[0], 200);
        EXPECT_EQ(p.EXIF_ISOSpeedRatings[1], 400);
        EXPECT_EQ(p.EXIF_FileSource, 3);
        EXPECT_EQ(p.EXIF_ExifVersion, "0230");
        EXPECT_EQ(p.EXIF_ResolutionUnit, 2); // absent: its default
    }
}

TEST(Exif, UserCommentSplitsItsCharacterCode) {
    TExifBlock b;
    // Eight bytes of code and nine of text make 17, an odd length, so a zero byte follows in the
    // block. The comment must end by its count and not take in that zero.
    b.Undefined(TExifBlock::kExif, 37510, std::string("ASCII\0\0\0", 8) + "nine byte");
    TIOParamsVals p;
    ASSERT_TRUE(Parse(b.App1(), p));
    EXPECT_EQ(p.EXIF_UserCommentCode, std::string("ASCII\0\0\0", 8));
    EXPECT_EQ(p.EXIF_UserComment, "nine byte");
}

TEST(Exif, OtherIdentifiersChangeNothing) {
    TIOParamsVals p;
    // Set beforehand, so that a refused block can be seen to leave the parameters alone.
    p.EXIF_Make = "kept";
    const std::string xmp("http://ns.adobe.com/xap/1.0/\0<x/>", 34);
    EXPECT_FALSE(Parse(xmp, p));
    EXPECT_FALSE(Parse(std::string("Exif", 4), p)); // no terminating zero
    EXPECT_FALSE(LoadEXIFFromStandardBuffer(nullptr, 0, p));
    EXPECT_EQ(p.EXIF_Make, "kept");
    EXPECT_FALSE(p.EXIF_HasData);
}

TEST(Exif, BrokenBlocksStillCountAsData) {
    // Neither "II" nor "MM", an IFD0 offset of 0, a directory pointing at itself, counts of
    // 2^32 - 1, a thumbnail claiming more than the block: data, at the reader's defaults.
    TExifBlock self;
    self.Long(TExifBlock::kIFD1, 273, {0xFFFFFF00});
    self.Long(TExifBlock::kIFD1, 279, {0xFFFFFFFF});
    self.Short(TExifBlock::kIFD1, 256, {60000});
    self.Short(TExifBlock::kIFD1, 257, {60000});
    std::string loop = self.App1();
    std::ifstream kept(std::string(CORVANE_TEST_DATA) + "/regress/exif/thumbnail-1bit-258x39169.bin", std::ios::binary);
    const std::string claims = std::string("Exif\0\0", 6) + std::string(std::istreambuf_iterator<char>(kept), {});
    // If the file could not be opened, the case would shrink to the bare six-byte identifier and
    // no longer test a thumbnail's claims.
    ASSERT_GT(claims.size(), 1000u);
    // The explicit lengths carry the strings past their embedded zeros. In the fourth, the
    // directory at offset 8 holds one entry with count 0xFFFFFFFF and value offset 8, and its next
    // link is 8 again. The last has the identifier with a single zero, which is enough to be
    // accepted, unlike the four bytes refused in the test above.
    const std::string cases[] = {
        claims,
        std::string("Exif\0\0XX\0*\0\0\0\x08", 14),
        std::string("Exif\0\0II*\0\0\0\0\0", 14),
        std::string("Exif\0\0II*\0\x08\0\0\0\x01\0\x0F\x01\x02\0\xFF\xFF\xFF\xFF\x08\0\0\0\x08\0\0\0", 32),
        loop,
        std::string("Exif\0", 5),
    };
    // Each case starts from fresh parameters. In the size limit below, the 256 KiB floor decides
    // for blocks up to 4096 bytes; beyond that it is 64 times the block.
    for (const std::string& c : cases) {
        TIOParamsVals p;
        EXPECT_TRUE(Parse(c, p));
        EXPECT_TRUE(p.EXIF_HasData);
        ASSERT_TRUE(p.EXIF_Thumbnail);
        // Never more than a bounded multiple of the block.
        EXPECT_LE(int64_t(p.EXIF_Thumbnail->GetRowLen()) * p.EXIF_Thumbnail->GetHeight(),
                  std::max<int64_t>(64 * int64_t(c.size()), 256 << 10));
    }
}

TEST(Exif, RowsOfChromaticityAndOrientation) {
    TExifBlock b;
    b.Rational(TExifBlock::kIFD0, 318, {{3127, 10000}, {3290, 10000}});
    b.Rational(TExifBlock::kIFD0, 319, {{64, 100}, {33, 100}, {3, 10}, {6, 10}, {15, 100}, {6, 100}});
    b.Short(TExifBlock::kIFD0, 274, {8});
    TIOParamsVals p;
    // Parse sees only the APP1 bytes, so the test names the file type itself.
    p.FileType = iefJPEG;
    ASSERT_TRUE(Parse(b.App1(), p));
    const TInfoRows rows = BuildSpecialInfoRows(p, "/p/a.jpg");
    // The white point is expected in ten-thousandths, 3127/10000 as 3127, but the primaries in
    // thousandths: 64/100 as 640 and 3/10 as 300.
    EXPECT_EQ(RowValue(rows, "EXIF_WhitePoint"), "3127, 3290");
    EXPECT_EQ(RowValue(rows, "EXIF_PrimaryChromaticities"), "640, 330, 300, 600, 150, 60");
    EXPECT_EQ(RowValue(rows, "EXIF_Orientation"), "left side bottom");
}

TEST(Exif, JpegLoadShowsMarkersIptcAndExifInOrder) {
    TExifBlock b;
    b.Ascii(TExifBlock::kIFD0, 272, std::string("E950\0", 5));
    b.Rational(TExifBlock::kExif, 33434, {{1, 60}});
    // A 2 x 2 uncompressed gray thumbnail in IFD1.
    b.Short(TExifBlock::kIFD1, 256, {2});
    b.Short(TExifBlock::kIFD1, 257, {2});
    b.Short(TExifBlock::kIFD1, 258, {8});
    b.Short(TExifBlock::kIFD1, 262, {1});
    // The strip starts at offset 0 of the TIFF structure, so the four pixels are the header bytes
    // "II*\0" and no pixel data has to be added.
    b.Long(TExifBlock::kIFD1, 273, {0});
    b.Short(TExifBlock::kIFD1, 277, {1});
    b.Long(TExifBlock::kIFD1, 279, {4});
    // The resource length 0x0B is 11: eight bytes of dataset (1C 02 19, the length 3, "key") and
    // three zeros. The twelfth byte pads the resource to an even length.
    const std::string iptc =
        std::string("Photoshop 3.0\0008BIM\x04\x04\0\0\0\0\0\x0B\x1C\x02\x19\0\x03key\0\0\0\0", 38);
    TJpegRecipe recipe;
    recipe.Markers = {{JPEG_APP0 + 13, iptc}, {JPEG_APP0 + 1, b.App1()}};
    const TBytes file = EncodeJpeg(recipe);

    // One object does both loads, so the second can show that neither values nor thumbnail of the
    // first remain.
    TImageIO io;
    TMemoryStream s(file.data(), int64_t(file.size()));
    io.LoadFromStreamJpeg(s);
    const TIOParamsVals& p = io.GetParams();
    ASSERT_TRUE(p.EXIF_HasData);
    ASSERT_TRUE(p.EXIF_Thumbnail);
    EXPECT_EQ(p.EXIF_Thumbnail->GetWidth(), 2);
    const TInfoRows rows = BuildSpecialInfoRows(p, "/p/a.jpg");
    const int markers = RowIndex(rows, "JPEG_Marker_Count"), items = RowIndex(rows, "IPTC_Info_Count"),
              exif = RowIndex(rows, "EXIF_ImageDescription");
    // With this check the two comparisons below also prove that the other rows exist, since a
    // missing row has index -1.
    EXPECT_GE(markers, 0);
    EXPECT_LT(markers, items);
    EXPECT_LT(items, exif);
    // The block sets only a few tags, yet 48 rows are expected: absent tags get their row too.
    int exifRows = 0;
    for (const TInfoRow& r : rows) exifRows += !r.Separator && r.Parameter.rfind("EXIF_", 0) == 0;
    EXPECT_EQ(exifRows, 48);
    // The terminating zero stored with the model is not part of the row's text.
    EXPECT_EQ(RowValue(rows, "EXIF_Model"), "E950");
    EXPECT_EQ(RowValue(rows, "IPTC_Info_0"), "key");

    // A JPEG without EXIF next: no thumbnail, no EXIF rows.
    TJpegRecipe plain;
    const TBytes other = EncodeJpeg(plain);
    TMemoryStream s2(other.data(), int64_t(other.size()));
    io.LoadFromStreamJpeg(s2);
    EXPECT_FALSE(io.GetParams().EXIF_HasData);
    EXPECT_FALSE(io.GetParams().EXIF_Thumbnail);
    EXPECT_EQ(RowIndex(BuildSpecialInfoRows(io.GetParams(), "/p/b.jpg"), "EXIF_Make"), -1);
}

TEST(Exif, TiffWithAnExifDirectoryShowsNoMetadataGroup) {
    TExifBlock b;
    b.Short(TExifBlock::kIFD0, 256, {1});
    b.Short(TExifBlock::kIFD0, 257, {1});
    b.Short(TExifBlock::kIFD0, 258, {8});
    b.Short(TExifBlock::kIFD0, 262, {1});
    // The single pixel is the first byte of the header, so the structure is a complete 1 x 1 gray
    // image by itself.
    b.Long(TExifBlock::kIFD0, 273, {0});
    b.Long(TExifBlock::kIFD0, 279, {1});
    b.Rational(TExifBlock::kExif, 33434, {{1, 125}});
    const std::string tiff = b.Tiff();
    TImageIO io;
    TMemoryStream s(tiff.data(), int64_t(tiff.size()));
    io.LoadFromStreamTIFF(s);
    // Without this check a failed load would pass the test too, as it would have no EXIF rows
    // either.
    EXPECT_FALSE(io.GetAborting());
    EXPECT_FALSE(io.GetParams().EXIF_HasData);
    EXPECT_EQ(RowIndex(BuildSpecialInfoRows(io.GetParams(), "/p/a.tif"), "EXIF_ExposureTime"), -1);
}

// ---- the sample cameras

namespace {

// exiftool's JSON (one key a line) as key -> text, quotes removed.
std::map<std::string, std::string> ExiftoolValues(const fs::path& json) {
    std::map<std::string, std::string> out;
    std::ifstream in(json);
    // The value is matched lazily so that a trailing comma stays outside it. The raw string needs
    // its own delimiter because the pattern contains a closing parenthesis followed by a quote.
    static const std::regex kLine(R"re(^\s*"([^"]+)":\s*(.*?),?\s*$)re");
    std::smatch m;
    for (std::string line; std::getline(in, line);) {
        // Lines without a key, such as the braces, are passed over.
        if (!std::regex_match(line, m, kLine)) continue;
        std::string v = m[2];
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        out[m[1]] = v;
    }
    return out;
}

// Whether our real agrees with exiftool's text at the precision exiftool prints: "1/135" is
// an exposure time rounded to a whole denominator, "21.3 mm" a value rounded to its decimals.
bool SameAtExiftoolPrecision(double ours, const std::string& text) {
    const size_t slash = text.find('/');
    if (slash != std::string::npos) {
        const double num = std::stod(text.substr(0, slash)), den = std::stod(text.substr(slash + 1));
        // Compares denominators: 0.0074 against "1/135" gives 135.14, within half a unit.
        // Comparing the quotients would need a different tolerance for each denominator.
        if (num == 1 && ours > 0) return std::fabs(1 / ours - den) <= 0.5 + 1e-9;
        return std::fabs(ours - num / den) <= 1e-9;
    }
    // The conversion stops at the first character that is not part of the number, so a unit such
    // as " mm" does no harm.
    const double want = std::stod(text);
    const size_t dot = text.find('.');
    int decimals = 0;
    if (dot != std::string::npos)
        while (dot + 1 + size_t(decimals) < text.size() &&
               std::isdigit(static_cast<unsigned char>(text[dot + 1 + size_t(decimals)])))
            ++decimals;
    // Half a unit of the last printed decimal: "21.3 mm" has one decimal and allows 0.05, so 21.34
    // agrees and 21.36 does not. Text without a point allows 0.5.
    return std::fabs(ours - want) <= 0.5 * std::pow(10.0, -decimals) + 1e-9;
}

std::string TrimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

} // namespace

// Every corpus JPEG with an EXIF block: the rows agree with exiftool for the tags both show.
// Allowed differences, each by its rule: numbers are compared as numbers at the precision exiftool
// prints them (the rows show rationals as reals, exiftool rounds them to fractions or decimals and
// adds units); exiftool drops trailing blanks of strings.
TEST(Exif, CorpusAgreesWithExiftool) {
    struct TTag {
        const char* Row;
        const char* Exiftool;
        bool Number;
    };
    // The names differ in places: exiftool calls DateTime ModifyDate and DateTimeDigitized
    // CreateDate.
    const TTag tags[] = {
        {"EXIF_Make", "EXIF:Make", false},
        {"EXIF_Model", "EXIF:Model", false},
        {"EXIF_Software", "EXIF:Software", false},
        {"EXIF_DateTime", "EXIF:ModifyDate", false},
        {"EXIF_DateTimeOriginal", "EXIF:DateTimeOriginal", false},
        {"EXIF_DateTimeDigitized", "EXIF:CreateDate", false},
        {"EXIF_ExifVersion", "EXIF:ExifVersion", false},
        {"EXIF_FlashPixVersion", "EXIF:FlashpixVersion", false},
        {"EXIF_XResolution", "EXIF:XResolution", true},
        {"EXIF_YResolution", "EXIF:YResolution", true},
        {"EXIF_ExposureTime", "EXIF:ExposureTime", true},
        {"EXIF_FNumber", "EXIF:FNumber", true},
        {"EXIF_FocalLength", "EXIF:FocalLength", true},
        {"EXIF_ExifImageWidth", "EXIF:ExifImageWidth", true},
        {"EXIF_ExifImageHeight", "EXIF:ExifImageHeight", true},
    };
    int files = 0, compared = 0;
    for (const auto& [rel, row] : test::ReadOracle("jpeg/")) {
        const fs::path file = test::kCorpusDir / rel;
        const fs::path json = test::kCorpusDir / "oracle/exiftool" / (rel + ".json");
        if (!fs::exists(file) || !fs::exists(json)) continue;
        const auto ref = ExiftoolValues(json);
        if (!ref.count("EXIF:ExifVersion") && !ref.count("EXIF:Make")) continue;
        TImageIO io;
        io.LoadFromFile(file.string());
        if (!io.GetParams().EXIF_HasData) continue; // EXIF not in the first APP1 marker
        ++files;
        const TInfoRows rows = BuildSpecialInfoRows(io.GetParams(), file.string());
        for (const TTag& t : tags) {
            auto it = ref.find(t.Exiftool);
            if (it == ref.end() || it->second.empty() || it->second == "undef") continue;
            const std::string ours = RowValue(rows, t.Row);
            if (t.Number) {
                if (!std::isdigit(static_cast<unsigned char>(it->second[0]))) continue; // "inf", "Unknown"
                EXPECT_TRUE(SameAtExiftoolPrecision(std::stod(ours), it->second))
                    << rel << " " << t.Row << ": " << ours << " against " << it->second;
            } else {
                EXPECT_EQ(TrimRight(ours), TrimRight(it->second)) << rel << " " << t.Row;
            }
            ++compared;
        }
    }
    if (files == 0) GTEST_SKIP() << "no sample JPEGs beside the project";
    // Guards against a run in which nearly every tag was skipped: on average more than one tag a
    // file must have been compared.
    EXPECT_GT(compared, files);
}
