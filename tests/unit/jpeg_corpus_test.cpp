// Every JPEG sample of the corpus through the JPEG load, against the reference results: size and
// pixel digest from ORACLE.tsv, the marker rows against the marker lists, the IPTC rows against
// exiftool's output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "inforows/inforows.h"
#include "tools/iedigest.h"
#include "imageio/imageio.h"

namespace corvane {
namespace {

const std::string kCorpus = CORVANE_CORPUS_DIR;

// Files whose pixels differ from the reference by a rule of this reader, or that the library
// cannot decode at all. Every other difference is a fault.
enum class TExpect { OtherPixels, Aborts };
struct TRule {
    TExpect Expect;
    const char* Why;
};
const std::map<std::string, TRule> kRules = {
    // The inks are converted as the library delivers them (k x ink div 255), without the Adobe
    // inversion that ImageMagick applies.
    {"jpeg/generated/im-cmyk.jpg", {TExpect::OtherPixels, "CMYK taken as delivered"}},
    {"jpeg/serenity/12-bit.jpg", {TExpect::Aborts, "12-bit samples: the library decodes 8 bits only"}},
    {"jpeg/serenity/12-bit-progressive.jpg", {TExpect::Aborts, "12-bit samples: the library decodes 8 bits only"}},
    {"broken/jpeg/synthetic/hopper-sof-zero-size.jpg", {TExpect::Aborts, "a frame of 0 x 0"}},
    {"broken/jpeg/synthetic/zero-length.jpg", {TExpect::Aborts, "no byte at all"}},
};

struct TOracleRow {
    std::string RelPath;
    std::string Width, Height, Digest, Notes;
};

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, '\t')) cells.push_back(cell);
    return cells;
}

std::vector<TOracleRow> JpegOracleRows() {
    std::vector<TOracleRow> rows;
    std::ifstream in(kCorpus + "/ORACLE.tsv");
    std::string line;
    std::getline(in, line); // the header
    while (std::getline(in, line)) {
        const std::vector<std::string> c = SplitTabs(line);
        if (c.size() < 17) continue;
        if (c[0].rfind("jpeg/", 0) != 0 && c[0].rfind("broken/jpeg/", 0) != 0) continue;
        rows.push_back({c[0], c[3], c[4], c[9], c[16]});
    }
    return rows;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// ---- the marker lists: "offset FFxx NAME length=N ..." per marker, in file order

struct TOracleMarker {
    int Code = 0;
    int Length = 0;   // the payload, without the two length bytes
    std::string Rest; // what follows the length
};

std::vector<TOracleMarker> OracleMarkersBeforeScan(const std::string& relPath) {
    std::vector<TOracleMarker> markers;
    std::istringstream in(ReadText(kCorpus + "/oracle/jpegmarkers/" + relPath + ".txt"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string offset, code, name, length;
        if (!(words >> offset >> code >> name) || code.size() != 4 || code.rfind("FF", 0) != 0) continue;
        const int c = std::stoi(code.substr(2), nullptr, 16);
        if (c == 0xDA) break; // the first scan: the library has read every marker before it
        if (!((c >= 0xE0 && c <= 0xEF) || c == 0xFE)) continue;
        words >> length;
        TOracleMarker m;
        m.Code = c;
        m.Length = std::stoi(length.substr(length.find('=') + 1)) - 2;
        std::getline(words, m.Rest);
        m.Rest.erase(0, m.Rest.find_first_not_of(' '));
        markers.push_back(m);
    }
    return markers;
}

// The bytes behind a quoted text as the marker list prints it (latin-1 characters written as
// UTF-8, other bytes as \xHH).
std::string UnquoteBytes(const std::string& quoted) {
    std::string out;
    if (quoted.size() < 2) return out;
    const std::string s = quoted.substr(1, quoted.size() - 2);
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char ch = static_cast<unsigned char>(s[i]);
        if (ch == '\\' && i + 1 < s.size()) {
            const char e = s[++i];
            if (e == 'x' && i + 2 < s.size()) {
                out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
            }
        } else if (ch >= 0xC0 && i + 1 < s.size()) {
            out += char(((ch & 0x1F) << 6) | (static_cast<unsigned char>(s[++i]) & 0x3F));
        } else {
            out += char(ch);
        }
    }
    return out;
}

// ---- exiftool's JSON: just enough to collect the IPTC values in order

class TJsonValues {
public:
    explicit TJsonValues(std::string text) : fText(std::move(text)) {}

    // Every scalar of the keys in the given group ("IPTC:"), arrays flattened, as text.
    std::vector<std::string> Group(const std::string& prefix) {
        fPrefix = prefix;
        fPos = 0;
        Value(false);
        return fOut;
    }

private:
    void Space() {
        while (fPos < fText.size() && std::isspace(static_cast<unsigned char>(fText[fPos]))) ++fPos;
    }
    std::string String() {
        std::string s;
        ++fPos; // the opening quote
        while (fPos < fText.size() && fText[fPos] != '"') {
            char ch = fText[fPos++];
            if (ch == '\\' && fPos < fText.size()) {
                ch = fText[fPos++];
                if (ch == 'u') {
                    const unsigned cp = unsigned(std::stoul(fText.substr(fPos, 4), nullptr, 16));
                    fPos += 4;
                    AppendUtf8(s, cp);
                    continue;
                }
                ch = ch == 'n' ? '\n' : ch == 'r' ? '\r' : ch == 't' ? '\t' : ch == 'b' ? '\b' : ch == 'f' ? '\f' : ch;
            }
            s += ch;
        }
        ++fPos;
        return s;
    }
    static void AppendUtf8(std::string& s, unsigned cp) {
        if (cp < 0x80) {
            s += char(cp);
        } else if (cp < 0x800) {
            s += char(0xC0 | (cp >> 6));
            s += char(0x80 | (cp & 0x3F));
        } else {
            s += char(0xE0 | (cp >> 12));
            s += char(0x80 | ((cp >> 6) & 0x3F));
            s += char(0x80 | (cp & 0x3F));
        }
    }
    void Value(bool keep) {
        Space();
        if (fPos >= fText.size()) return;
        const char ch = fText[fPos];
        if (ch == '{' || ch == '[') {
            ++fPos;
            for (;;) {
                Space();
                if (fPos >= fText.size() || fText[fPos] == '}' || fText[fPos] == ']') break;
                bool keepItem = keep;
                if (ch == '{') {
                    keepItem = String().rfind(fPrefix, 0) == 0;
                    Space();
                    ++fPos; // the colon
                }
                Value(keepItem);
                Space();
                if (fPos < fText.size() && fText[fPos] == ',') ++fPos;
            }
            ++fPos;
        } else if (ch == '"') {
            std::string s = String();
            if (keep) fOut.push_back(std::move(s));
        } else {
            const size_t end = fText.find_first_of(",]}", fPos);
            std::string scalar = fText.substr(fPos, end - fPos);
            while (!scalar.empty() && std::isspace(static_cast<unsigned char>(scalar.back()))) scalar.pop_back();
            fPos = end;
            if (keep) fOut.push_back(scalar);
        }
    }

    std::string fText;
    std::string fPrefix;
    size_t fPos = 0;
    std::vector<std::string> fOut;
};

// exiftool prints numeric datasets as numbers: "2" for the two bytes 00 02, "2006" for the text.
// ---- the rows

std::map<std::string, std::string> RowValues(const TInfoRows& rows) {
    std::map<std::string, std::string> values;
    for (const TInfoRow& r : rows)
        if (!r.Separator) values[r.Parameter] = r.Value;
    return values;
}

class JpegCorpus : public testing::TestWithParam<TOracleRow> {};

TEST_P(JpegCorpus, MatchesTheReference) {
    const TOracleRow& o = GetParam();
    const std::string path = kCorpus + "/" + o.RelPath;
    TImageIO io;
    io.LoadFromFile(path);
    const TIOParamsVals& params = io.GetParams();
    TIEBitmap& bitmap = *io.GetIEBitmap();

    // Size and pixels.
    const auto rule = kRules.find(o.RelPath);
    const bool endsEarly = o.Notes.find("Premature end") != std::string::npos;
    if (rule != kRules.end() && rule->second.Expect == TExpect::Aborts) {
        EXPECT_TRUE(io.GetAborting()) << rule->second.Why;
        EXPECT_EQ(o.Digest, "-") << "the reference decodes it";
    } else {
        EXPECT_FALSE(io.GetAborting());
        EXPECT_EQ(std::to_string(bitmap.GetWidth()), o.Width);
        EXPECT_EQ(std::to_string(bitmap.GetHeight()), o.Height);
        EXPECT_EQ(std::to_string(params.Width), o.Width);
        const std::string digest = IEBitmapDigest(bitmap);
        if (rule != kRules.end())
            EXPECT_NE(digest, o.Digest) << "no longer differs by its rule: " << rule->second.Why;
        else
            EXPECT_EQ(digest, o.Digest);
        if (rule == kRules.end() && !endsEarly) {
            EXPECT_FALSE(io.GetTruncated());
        }
    }
    if (endsEarly) {
        EXPECT_GE(params.JPEG_WarningTot, 1);
    }

    const std::map<std::string, std::string> rows = RowValues(BuildSpecialInfoRows(params, path));
    auto row = [&rows](const std::string& name) -> std::optional<std::string> {
        auto it = rows.find(name);
        return it == rows.end() ? std::nullopt : std::optional(it->second);
    };

    // Marker rows: the comment and application markers before the first scan, a leading APP0
    // left out, each shown up to its first zero byte.
    std::vector<TOracleMarker> markers = OracleMarkersBeforeScan(o.RelPath);
    if (!markers.empty() && markers.front().Code == 0xE0) markers.erase(markers.begin());
    if (markers.empty()) {
        EXPECT_FALSE(row("JPEG_Marker_Count"));
    } else {
        EXPECT_EQ(row("JPEG_Marker_Count"), std::to_string(markers.size()));
    }
    for (size_t i = 0; i < markers.size(); ++i) {
        const TOracleMarker& m = markers[i];
        SCOPED_TRACE("marker " + std::to_string(i) + " " + m.Rest);
        ASSERT_LT(int(i), params.JPEG_MarkerList->GetCount());
        EXPECT_EQ(params.JPEG_MarkerList->GetMarkerType(int(i)), m.Code);
        EXPECT_EQ(params.JPEG_MarkerList->GetMarkerLength(int(i)), m.Length);
        const std::optional<std::string> text = row("JPEG_Marker_" + std::to_string(i));
        ASSERT_TRUE(text);
        if (m.Code == 0xFE) {
            // The comment's first bytes, quoted.
            std::string shown = UnquoteBytes(m.Rest);
            const size_t zero = shown.find('\0');
            if (zero != std::string::npos || int(shown.size()) == m.Length)
                EXPECT_EQ(*text, shown.substr(0, zero));
            else
                EXPECT_EQ(text->substr(0, shown.size()), shown);
        } else {
            // "id=" and the identifier up to its zero byte, then the list's own fields.
            ASSERT_EQ(m.Rest.rfind("id=", 0), 0u);
            const std::string id = m.Rest.substr(3);
            const bool fieldsFollow = id.size() > text->size() && id.compare(0, text->size(), *text) == 0 &&
                id[text->size()] == ' ' && id.find('=', text->size()) != std::string::npos;
            EXPECT_TRUE(id == *text || fieldsFollow) << "row: " << *text;
        }
    }

    // IPTC rows: the first APP13's datasets, against exiftool's values (order of the file within
    // one tag, exiftool's order across tags: compared as sorted lists).
    const std::string json = ReadText(kCorpus + "/oracle/exiftool/" + o.RelPath + ".json");
    std::vector<std::string> expected = TJsonValues(json).Group("IPTC:");
    std::vector<std::string> ours;
    for (int i = 0; i < params.IPTC_Info->GetCount(); ++i) {
        const std::optional<std::string> text = row("IPTC_Info_" + std::to_string(i));
        ASSERT_TRUE(text);
        // Binary numbers are shown as numbers: no row draws control characters.
        EXPECT_TRUE(std::none_of(text->begin(), text->end(), [](char c) { return c >= 0 && c < 0x20 && c != '\n'; }))
            << "row: " << *text;
        ours.push_back(*text);
    }
    if (ours.empty()) {
        EXPECT_FALSE(row("IPTC_Info_Count"));
    } else {
        EXPECT_EQ(row("IPTC_Info_Count"), std::to_string(ours.size()));
    }
    ASSERT_EQ(ours.size(), expected.size());
    std::vector<bool> used(expected.size());
    for (const std::string& item : ours) {
        bool found = false;
        for (size_t j = 0; j < expected.size() && !found; ++j)
            if (!used[j] && item == expected[j]) used[j] = found = true;
        EXPECT_TRUE(found) << "IPTC item not in exiftool's list: " << item;
    }
}

std::string TestName(const testing::TestParamInfo<TOracleRow>& info) {
    std::string name = info.param.RelPath;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Oracle, JpegCorpus, testing::ValuesIn(JpegOracleRows()), TestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(JpegCorpus);

} // namespace
} // namespace corvane
