// The colour profile and XMP groups: rows against exiftool's reading of the same files, and the
// refusals of hostile metadata.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/ieicc.h"
#include "image/ielists.h"
#include "image/iexmp.h"
#include "imageio/iecodecs.h"
#include "imageio/imageio.h"
#include "inforows/inforows.h"
#include "inforows/profilerows.h"

namespace corvane {
namespace {

// Checks how colour profiles and XMP packets in image files become information rows, and how
// damaged or oversized ones become a refusal text. Whole-file tests read a fixture, in some cases
// splice a marker or chunk into it, load it through RowsOf and look single rows up with ValueOf.
// Others pass a marker list, a packet or filled parameters directly to the joining, parsing or row
// functions. The helpers that build bytes must frame markers and chunks correctly, so that a
// refusal is caused by the metadata and not by the container. ReadFixture returns an empty vector
// when the file cannot be opened.
std::vector<uint8_t> ReadFixture(const std::string& relative) {
    std::ifstream in(std::string(CORVANE_TEST_DATA) + "/" + relative, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The Special Info rows of a file read from memory as the given format.
TInfoRows RowsOf(const std::vector<uint8_t>& bytes, int fileType, const std::string& name) {
    // The codecs are installed on each call, before the load, so a test also works when it is run
    // alone.
    IEInstallDefaultCodecs();
    TImageIO io;
    TMemoryStream stream(bytes.data(), int64_t(bytes.size()));
    io.LoadFromStreamFormat(stream, fileType);
    return BuildSpecialInfoRows(io.GetParams(), name);
}

// Returns the first matching row that is not a separator. A missing row gives a text naming the
// caption, so it cannot be mistaken for a row with an empty value, and tests can expect the
// absence itself, as in "(no row ICC_Description)".
std::string ValueOf(const TInfoRows& rows, const std::string& caption) {
    for (const TInfoRow& r : rows)
        if (!r.Separator && r.Parameter == caption) return r.Value;
    return "(no row " + caption + ")";
}

struct TIccCase {
    const char* File;
    int FileType;
    // exiftool -icc_profile:all: Profile Description, Profile Class, Color Space Data, Profile Version.
    const char* Description;
    const char* Class;
    const char* ColorSpace;
    const char* Version;
    // Compared as the row text "true" or "false".
    bool KnownSRGB;
};

// Each of the four profiles is embedded in a JPEG, a PNG and a TIFF with the same expected values,
// so the rows must not depend on the container.
constexpr TIccCase kIccCases[] = {
    {"srgb.jpg", iefJPEG, "sRGB", "Display Device Profile", "RGB", "2.3.0", true},
    {"srgb.png", iefPNG, "sRGB", "Display Device Profile", "RGB", "2.3.0", true},
    {"srgb.tif", iefTIFF, "sRGB", "Display Device Profile", "RGB", "2.3.0", true},
    {"adobergb.jpg", iefJPEG, "Compatible with Adobe RGB (1998)", "Display Device Profile", "RGB", "2.2.0", false},
    {"adobergb.png", iefPNG, "Compatible with Adobe RGB (1998)", "Display Device Profile", "RGB", "2.2.0", false},
    {"adobergb.tif", iefTIFF, "Compatible with Adobe RGB (1998)", "Display Device Profile", "RGB", "2.2.0", false},
    {"p3.jpg", iefJPEG, "Display P3", "Display Device Profile", "RGB", "4.3.0", false},
    {"p3.png", iefPNG, "Display P3", "Display Device Profile", "RGB", "4.3.0", false},
    {"p3.tif", iefTIFF, "Display P3", "Display Device Profile", "RGB", "4.3.0", false},
    {"gray.jpg", iefJPEG, "Gray", "Display Device Profile", "GRAY", "2.3.0", false},
    {"gray.png", iefPNG, "Gray", "Display Device Profile", "GRAY", "2.3.0", false},
    {"gray.tif", iefTIFF, "Gray", "Display Device Profile", "GRAY", "2.3.0", false},
};

TEST(ColorRows, ProfilesReadAsExiftoolReadsThem) {
    for (const TIccCase& c : kIccCases) {
        SCOPED_TRACE(c.File);
        const std::vector<uint8_t> bytes = ReadFixture(std::string("icc/") + c.File);
        // Ends the whole test, not just this case, because an empty file would otherwise show up
        // as a list of missing rows.
        ASSERT_FALSE(bytes.empty());
        const TInfoRows rows = RowsOf(bytes, c.FileType, c.File);
        EXPECT_EQ(ValueOf(rows, "ICC_Description"), c.Description);
        EXPECT_EQ(ValueOf(rows, "ICC_DeviceClass"), c.Class);
        EXPECT_EQ(ValueOf(rows, "ICC_ColorSpace"), c.ColorSpace);
        EXPECT_EQ(ValueOf(rows, "ICC_Version"), c.Version);
        // The connection space and the rendering intent are the same for every fixture, so they
        // are not columns of the table.
        EXPECT_EQ(ValueOf(rows, "ICC_ConnectionSpace"), "XYZ");
        EXPECT_EQ(ValueOf(rows, "ICC_RenderingIntent"), "Perceptual");
        EXPECT_EQ(ValueOf(rows, "ICC_KnownSRGB"), c.KnownSRGB ? "true" : "false");
        // The group comes after the format's rows, behind a separator of its own.
        size_t first = 0;
        while (first < rows.size() && rows[first].Parameter != "ICC_Description") ++first;
        ASSERT_LT(first, rows.size());
        EXPECT_TRUE(rows[first - 1].Separator);
    }
}

TEST(ColorRows, Jpeg2000ColourBoxesOfTheCorpus) {
    // exiftool -icc_profile:ProfileDescription of the same files.
    const struct {
        const char* File;
        const char* Description;
    } cases[] = {
        {"jp2/openjpeg-conformance/file8.jp2", "Restricted ICC profile describing greyscale version of ROMM-RGB"},
        {"jp2/pillow/balloon_eciRGBv2_aware.jp2", "eciRGB v2"},
    };
    for (const auto& c : cases) {
        std::ifstream in(std::string(CORVANE_CORPUS_DIR) + "/" + c.File, std::ios::binary);
        // The corpus lies outside the test data and may be absent. The skip returns from the test,
        // so the first file that cannot be opened also leaves the later ones unchecked.
        if (!in) GTEST_SKIP() << "corpus not present";
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(ValueOf(RowsOf(bytes, iefJP2, c.File), "ICC_Description"), c.Description) << c.File;
    }
}

TEST(ColorRows, NoProfileNoGroup) {
    const TInfoRows rows = RowsOf(ReadFixture("pages/pages3.tif"), iefTIFF, "pages3.tif");
    // rfind with position 0 can match at the start alone, so this is a prefix test. It also rules
    // out an ICC_Profile row with a refusal text: a file without a profile is not an error.
    for (const TInfoRow& r : rows) EXPECT_EQ(r.Parameter.rfind("ICC_", 0), std::string::npos) << r.Parameter;
}

TEST(ColorRows, BrokenProfileSaysSo) {
    TIOParamsVals params;
    // The text goes into the parameters directly, so the row builder is tested without a file
    // reader. 200 letters are no valid profile, and their count must come back in the message.
    params.ICC_Profile = std::string(200, 'x');
    TInfoRows rows;
    AppendColorRows(params, rows);
    // Two rows mean the group's opening row and one message, with no half-read ICC fields after
    // it.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].Parameter, "ICC_Profile");
    EXPECT_EQ(rows[1].Value, "The colour profile could not be read (200 bytes).");
}

// ---- JPEG chunks

void AddIccChunk(TIEMarkerList& list, int seq, int count, const std::string& data) {
    // The length 12 takes in the literal's closing zero, which is part of the identifier; without
    // the length the string would stop at 11 characters.
    std::string m("ICC_PROFILE", 12);
    m += char(seq);
    m += char(count);
    m += data;
    list.AddMarker(0xE2, m.data(), uint16_t(m.size()));
}

TEST(JpegIccChunks, JoinedInSequenceOrderAndChecked) {
    struct TCase {
        const char* Name;
        std::vector<std::pair<int, int>> Chunks; // sequence number, count
        const char* Profile;                     // the chunks' data are "a", "b", ... by position
        const char* Note;
    };
    // Each faulty case breaks one rule, and the note tells which. In "past the count" chunk 2 is
    // absent as well, but the bad number 3 of 2 is what gets reported. In "counts disagree" the
    // numbers 1 and 2 are fine and only the counts 2 and 3 clash.
    const TCase cases[] = {
        {"in order", {{1, 3}, {2, 3}, {3, 3}}, "abc", ""},
        {"out of order", {{3, 3}, {1, 3}, {2, 3}}, "bca", ""},
        {"missing", {{1, 3}, {3, 3}}, "", "The colour profile was refused: APP2 chunk 2 of 3 is missing."},
        {"twice", {{1, 2}, {1, 2}, {2, 2}}, "", "The colour profile was refused: APP2 chunk 1 appears twice."},
        {"counts disagree",
         {{1, 2}, {2, 3}},
         "",
         "The colour profile was refused: its APP2 chunks disagree on their count."},
        {"number zero", {{0, 2}, {1, 2}}, "", "The colour profile was refused: an APP2 chunk is numbered 0 of 2."},
        {"past the count", {{1, 2}, {3, 2}}, "", "The colour profile was refused: an APP2 chunk is numbered 3 of 2."},
        {"none", {}, "", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TIEMarkerList list;
        list.AddMarker(0xE2, "FPXR", 4); // another APP2 use, not a chunk
        for (size_t i = 0; i < c.Chunks.size(); ++i)
            AddIccChunk(list, c.Chunks[i].first, c.Chunks[i].second, std::string(1, char('a' + i)));
        std::string profile, note;
        // Success fills the profile and leaves the note empty; a refusal does the reverse, so no
        // partly joined profile gets through. With no chunks both stay empty, even though the FPXR
        // marker is in the list.
        IEJoinJpegICCChunks(list, profile, note);
        // "out of order": chunk 1 is "b", 2 is "c", 3 is "a".
        EXPECT_EQ(profile, c.Profile);
        EXPECT_EQ(note, c.Note);
    }
}

// SOI, then the markers, then the rest of a real JPEG (after its own SOI).
std::vector<uint8_t> JpegWithMarkers(const std::vector<std::string>& app2) {
    const std::vector<uint8_t> base = ReadFixture("icc/gray.jpg");
    std::vector<uint8_t> out = {0xFF, 0xD8};
    for (const std::string& m : app2) {
        // A JPEG segment length counts its own two bytes but not the FF E2 before it: a 15-byte
        // marker is written with length 17, as 00 11.
        const size_t len = m.size() + 2;
        out.insert(out.end(), {0xFF, 0xE2, uint8_t(len >> 8), uint8_t(len)});
        out.insert(out.end(), m.begin(), m.end());
    }
    out.insert(out.end(), base.begin() + 2, base.end());
    return out;
}

TEST(JpegIccChunks, SixtyFiveThousandChunksAreRefused) {
    std::vector<std::string> markers;
    for (int i = 0; i < 65535; ++i) {
        std::string m("ICC_PROFILE", 12);
        // The numbers run 1 to 255 and start again, so i = 254 gives 255 and i = 255 gives 1. Each
        // chunk is valid by itself with the count 255, and the refusal has to come from how many
        // there are, before the repeated numbers are reported.
        m += char(1 + i % 255);
        m += char(255);
        m += 'x';
        markers.push_back(m);
    }
    const TInfoRows rows = RowsOf(JpegWithMarkers(markers), iefJPEG, "many.jpg");
    EXPECT_EQ(ValueOf(rows, "ICC_Profile"),
              "The colour profile was refused: more than 255 APP2 chunks, the most a profile can have.");
    // The base JPEG carries a readable profile of its own, "Gray" in kIccCases. It comes after the
    // added markers and must not be shown once the chunks are refused.
    EXPECT_EQ(ValueOf(rows, "ICC_Description"), "(no row ICC_Description)");
    // The marker list keeps the first 4096; the rest are skipped unread.
    EXPECT_EQ(ValueOf(rows, "JPEG_Marker_Count"), "4096");
}

// ---- PNG

void AppendChunk(std::vector<uint8_t>& png, const char* type, const std::string& data) {
    const uint32_t n = uint32_t(data.size());
    png.insert(png.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    // Kept as an index and not a pointer, because the inserts below may move the vector's storage.
    const size_t typeAt = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    const uLong crc = crc32(0, png.data() + typeAt, uInt(4 + data.size()));
    png.insert(png.end(), {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)});
}

// A PNG fixture with the chunk put in right after IHDR.
std::vector<uint8_t> PngWithChunk(const char* type, const std::string& data) {
    const std::vector<uint8_t> base = ReadFixture("icc/gray.png");
    // The PNG signature takes 8 bytes. The IHDR chunk takes 25: 4 for the length, 4 for the type,
    // 13 of data and 4 for the CRC.
    constexpr size_t kAfterIhdr = 8 + 25;
    std::vector<uint8_t> out(base.begin(), base.begin() + kAfterIhdr);
    AppendChunk(out, type, data);
    // The base's own iCCP, if any, comes later and is not the first.
    out.insert(out.end(), base.begin() + kAfterIhdr, base.end());
    return out;
}

// Compresses the given number of zero bytes into a zlib stream without ever holding them all: the
// same 1 MiB block is fed again and again. For 64 MiB the outer loop runs 64 times, and the last
// pass asks deflate to finish the stream. Zero bytes of input still make one pass and give a valid
// empty stream.
std::string Deflated(size_t zeros) {
    z_stream z{};
    deflateInit(&z, 9);
    std::string out;
    const std::vector<unsigned char> in(1 << 20, 0);
    unsigned char buf[1 << 16];
    size_t left = zeros;
    int flush = Z_NO_FLUSH;
    do {
        const size_t part = std::min(left, in.size());
        z.next_in = const_cast<unsigned char*>(in.data());
        z.avail_in = uInt(part);
        left -= part;
        // Z_FINISH may be passed only with the last block, since no more input can follow it.
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        // A full output buffer means deflate may have more to give, so it is called again with an
        // empty one. Once room is left over, the whole input block has been used and next_in can
        // be reset.
        do {
            z.next_out = buf;
            z.avail_out = sizeof buf;
            deflate(&z, flush);
            out.append(reinterpret_cast<char*>(buf), sizeof buf - z.avail_out);
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    return out;
}

// 64 MiB of zeros in about 64 KiB, made once.
const std::string& ZipBomb() {
    // 64 MiB is four times the 16 MiB at which the readers stop inflating. The size_t cast makes
    // the shift run in the type that Deflated takes.
    static const std::string bomb = Deflated(size_t(64) << 20);
    return bomb;
}

TEST(PngMetadata, IccpZipBombIsRefused) {
    // An iCCP chunk starts with a profile name, a zero and the compression method 0, and the zlib
    // stream follows. The explicit length 6 is needed because the string would otherwise end at
    // the first zero.
    const std::string data = std::string("bomb\0\0", 6) + ZipBomb();
    const TInfoRows rows = RowsOf(PngWithChunk("iCCP", data), iefPNG, "bomb.png");
    EXPECT_EQ(ValueOf(rows, "ICC_Profile"), "The colour profile was refused: the iCCP chunk inflates past 16 MiB.");
}

// compressBound gives the worst-case size for the buffer, and compress then overwrites n with the
// real one. Without the resize the unused zeros would stay behind the stream.
std::string Compressed(const std::string& text) {
    uLongf n = compressBound(uLong(text.size()));
    std::string out(n, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()));
    out.resize(n);
    return out;
}

TEST(PngMetadata, CompressedXmpAndItsBomb) {
    const std::string packet =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:Rating='2'/></rdf:RDF></x:xmpmeta>";
    // Keyword, zero, compressed, method 0, empty language and translated keyword.
    const std::string head("XML:com.adobe.xmp\0\1\0\0\0", 22);
    EXPECT_EQ(ValueOf(RowsOf(PngWithChunk("iTXt", head + Compressed(packet)), iefPNG, "a.png"), "xmp:Rating"), "2");
    // The same valid header is used as in the line above, so the size of the inflated text is the
    // sole cause of the refusal.
    EXPECT_EQ(ValueOf(RowsOf(PngWithChunk("iTXt", head + ZipBomb()), iefPNG, "a.png"), "XMP_Packet"),
              "The XMP packet was refused: the iTXt chunk inflates past 16 MiB.");
    // Another keyword's text is no XMP.
    const std::string other("Comment\0\0\0\0\0", 12);
    EXPECT_EQ(ValueOf(RowsOf(PngWithChunk("iTXt", other + packet), iefPNG, "a.png"), "xmp:Rating"),
              "(no row xmp:Rating)");
}

TEST(PngMetadata, MalformedChunksAreRefused) {
    // With no zero byte the profile name never ends, so no compressed data can be found.
    EXPECT_EQ(ValueOf(RowsOf(PngWithChunk("iCCP", "no zero here"), iefPNG, "a.png"), "ICC_Profile"),
              "The colour profile was refused: the iCCP chunk is malformed.");
    // The name, its zero and method 0 are in order here, and only the data is no zlib stream. That
    // is why the message differs from the one for a malformed chunk.
    EXPECT_EQ(ValueOf(RowsOf(PngWithChunk("iCCP", std::string("p\0\0garbage", 10)), iefPNG, "a.png"), "ICC_Profile"),
              "The colour profile was refused: the iCCP chunk does not inflate.");
    // 19 bytes are the 17 of the keyword, its zero and the compression flag. The chunk ends before
    // the method, the language and the translated keyword.
    EXPECT_EQ(
        ValueOf(RowsOf(PngWithChunk("iTXt", std::string("XML:com.adobe.xmp\0\0", 19)), iefPNG, "a.png"), "XMP_Packet"),
        "The XMP packet was refused: the iTXt chunk is malformed.");
}

// A packet whose entities each expand to ten of the one before. lol2 stands for 10 copies of "lol"
// and lol9 for 100,000,000, so expanding dc:format would give 300 million characters from a text
// of about a thousand.
const char* const kLaughs =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE lolz [<!ENTITY lol \"lol\">"
    "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
    "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">"
    "<!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">"
    "<!ENTITY lol5 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">"
    "<!ENTITY lol6 \"&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;\">"
    "<!ENTITY lol7 \"&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;\">"
    "<!ENTITY lol8 \"&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;\">"
    "<!ENTITY lol9 \"&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;\">]>"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:format>&lol9;</dc:format>"
    "</rdf:Description></rdf:RDF></x:xmpmeta>";

TEST(PngMetadata, XmpBillionLaughsIsRefused) {
    // All five bytes after the keyword are zero, which marks the text as uncompressed, so the
    // inflate limit plays no part here.
    const std::string chunk = std::string("XML:com.adobe.xmp\0\0\0\0\0", 22) + kLaughs;
    const TInfoRows rows = RowsOf(PngWithChunk("iTXt", chunk), iefPNG, "laughs.png");
    // The message names the declaration itself, so the packet is turned down for having one,
    // whatever its entities would expand to.
    EXPECT_EQ(ValueOf(rows, "XMP_Packet"),
              "The XMP packet could not be read: it has a document type declaration (entity definitions), "
              "which XMP does not allow.");
    // The rest of the file reads as before.
    EXPECT_EQ(ValueOf(rows, "ICC_Description"), "Gray");
}

// ---- XMP

struct TXmpCase {
    const char* File;
    int FileType;
};

// One set of expected values serves all four files, so the same properties must come out of each
// container.
constexpr TXmpCase kXmpCases[] = {
    {"tagged.jpg", iefJPEG}, {"tagged.png", iefPNG}, {"tagged.tif", iefTIFF}, {"tagged.gif", iefGIF}};

TEST(XmpRows, PacketsReadAsExiftoolReadsThem) {
    for (const TXmpCase& c : kXmpCases) {
        SCOPED_TRACE(c.File);
        const TInfoRows rows = RowsOf(ReadFixture(std::string("xmp/") + c.File), c.FileType, c.File);
        // exiftool -xmp:all: XMP Toolkit, Title, Title (de), Rating, Subject, Creator, Creator Tool.
        EXPECT_EQ(ValueOf(rows, "x:xmptk"), "Image::ExifTool 12.57");
        // With more than one language each text is preceded by its language in brackets. A lone
        // x-default text stands without it, as "dc:title = Only" in ShapesOfProperties shows.
        EXPECT_EQ(ValueOf(rows, "dc:title"), "[x-default] Harbour at dusk, [de] Hafen am Abend");
        EXPECT_EQ(ValueOf(rows, "xmp:Rating"), "4");
        // List items are joined with a comma and a space. The last two bytes are the UTF-8 form of
        // an e with an acute accent.
        EXPECT_EQ(ValueOf(rows, "dc:subject"), "harbour, boats, evening, Caf\xC3\xA9");
        EXPECT_EQ(ValueOf(rows, "dc:creator"), "Ada Lovelace, Charles Babbage");
        EXPECT_EQ(ValueOf(rows, "xmp:CreatorTool"), "corvane fixtures");
        // Document order, as exiftool wrote them.
        std::vector<std::string> names;
        // XMP rows are picked out by the colon between prefix and name. JPEG_ rows are left out
        // first, since the list must hold XMP names alone for the order to be compared.
        for (const TInfoRow& r : rows)
            if (r.Parameter.find(':') != std::string::npos && r.Parameter.rfind("JPEG_", 0) != 0)
                names.push_back(r.Parameter);
        EXPECT_EQ(names,
                  (std::vector<std::string>{"x:xmptk", "dc:creator", "dc:subject", "dc:title", "xmp:CreatorTool",
                                            "xmp:Rating"}));
    }
}

// Covers the ways RDF can write a property. Known namespaces get their usual prefix whatever the
// packet calls them: xap becomes xmp, mm becomes xmpMM and evt becomes stEvt, while the unknown my
// stays. Fields of a structure are joined with a slash and list items are counted from 1. The
// three History items write a structure as parseType Resource, as a nested Description and as
// attributes of the item, and all three must give the same kind of name.
TEST(XmpParse, ShapesOfProperties) {
    const std::string packet =
        "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
        "<x:xmpmeta xmlns:x='adobe:ns:meta/' x:xmptk='Kit 1'><rdf:RDF "
        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description rdf:about='' xmlns:xap='http://ns.adobe.com/xap/1.0/' xap:Rating='3'"
        " xmlns:exif='http://ns.adobe.com/exif/1.0/' xmlns:mm='http://ns.adobe.com/xap/1.0/mm/'"
        " xmlns:evt='http://ns.adobe.com/xap/1.0/sType/ResourceEvent#' xmlns:my='urn:example:'>"
        "<dc:title xmlns:dc='http://purl.org/dc/elements/1.1/'><rdf:Alt><rdf:li "
        "xml:lang='x-default'>Only</rdf:li></rdf:Alt></dc:title>"
        "<exif:Flash rdf:parseType='Resource'><exif:Fired>False</exif:Fired><exif:Mode>2</exif:Mode></exif:Flash>"
        "<mm:History><rdf:Seq><rdf:li rdf:parseType='Resource'><evt:action>saved</evt:action></rdf:li>"
        "<rdf:li><rdf:Description evt:action='converted'/></rdf:li><rdf:li evt:action='short'/></rdf:Seq></mm:History>"
        "<my:link rdf:resource='http://example.org/'/>"
        "<my:note>  spaced  </my:note>"
        "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
    std::vector<TIEXMPProperty> props;
    std::string error;
    // Zero bytes after the packet must not count against it, although they are not legal XML
    // characters.
    ASSERT_TRUE(IEParseXMP(packet + std::string(40, '\0'), props, error)) << error;
    std::vector<std::string> got;
    for (const TIEXMPProperty& p : props) got.push_back(p.Name + " = " + p.Value);
    EXPECT_EQ(got,
              (std::vector<std::string>{
                  "x:xmptk = Kit 1", "xmp:Rating = 3", "dc:title = Only", "exif:Flash/exif:Fired = False",
                  "exif:Flash/exif:Mode = 2", "xmpMM:History[1]/stEvt:action = saved",
                  "xmpMM:History[2]/stEvt:action = converted", "xmpMM:History[3]/stEvt:action = short",
                  "my:link = http://example.org/", "my:note = spaced"}));
    // The indexes follow the expected list above: 1 is xmp:Rating and 3 is exif:Flash/exif:Fired.
    // The namespace is the full address declared in the packet, not the prefix.
    EXPECT_EQ(props[1].Namespace, "http://ns.adobe.com/xap/1.0/");
    EXPECT_NE(XMPPropertyHelp("xmp:Rating", props[1].Namespace).find("rating"), std::string::npos);
    EXPECT_NE(XMPPropertyHelp("exif:Flash/exif:Fired", props[3].Namespace).find("EXIF"), std::string::npos);
}

TEST(XmpParse, BrokenPacketsGiveOneRow) {
    const struct {
        std::string Packet;
        const char* Error;
    } cases[] = {
        {"<x:xmpmeta", "it is not well-formed XML (unclosed token at line 1)"},
        {"<a><b></a>", "it is not well-formed XML (mismatched tag at line 1)"},
        {kLaughs, "it has a document type declaration (entity definitions), which XMP does not allow"},
        {std::string(70, '<').replace(0, 70,
                                      [] {
                                          // The 70 placeholder characters are replaced by 70 start
                                          // tags without end tags. The nesting limit of 64 must be
                                          // reported before the parser reaches the end and finds
                                          // them unclosed.
                                          std::string s;
                                          for (int i = 0; i < 70; ++i) s += "<a>";
                                          return s;
                                      }()),
         "it nests deeper than 64 levels"},
        {"<r>" +
             [] {
                 // Together with the outer r this makes 200002 elements, just over the limit. They
                 // are siblings, so the depth never passes 2 and the nesting limit stays out of
                 // it.
                 std::string s;
                 for (int i = 0; i < 200001; ++i) s += "<a/>";
                 return s;
             }() +
             "</r>",
         "it has more than 200000 elements"},
    };
    for (const auto& c : cases) {
        std::vector<TIEXMPProperty> props;
        std::string error;
        EXPECT_FALSE(IEParseXMP(c.Packet, props, error));
        EXPECT_EQ(error, c.Error);
        // A failed parse hands back no properties, not even those of elements read before the
        // error.
        EXPECT_TRUE(props.empty());
    }
    TIOParamsVals params;
    params.XMP_Packet = "<broken";
    TInfoRows rows;
    // Through the row builder the same kind of failure becomes a single XMP_Packet message after
    // the group's opening row.
    AppendXMPRows(params, rows);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].Parameter, "XMP_Packet");
}

// The zero is added as a string of its own because it ends the identifier in the segment; a
// literal converted to a string would lose it.
std::string App1(const std::string& id, const std::string& body) { return id + std::string(1, '\0') + body; }

// Lays out one part of an extended packet: the GUID, the full length and this part's offset as
// big-endian 32-bit numbers, then the data. A full length of 5 at offset 0 gives 00 00 00 05 00 00
// 00 00. The GUIDs passed in are 32 characters long, with no separator after them.
std::string ExtensionPart(const std::string& guid, uint32_t full, uint32_t offset, const std::string& data) {
    std::string s = guid;
    for (uint32_t v : {full, offset})
        for (int shift = 24; shift >= 0; shift -= 8) s += char((v >> shift) & 0xFF);
    return App1("http://ns.adobe.com/xmp/extension/", s + data);
}

// The main packet names a GUID, and the parts carrying that GUID are put together by their
// offsets. The blocks below cover a complete set, a missing part, the GUID written as an element
// and an absurd length.
TEST(JpegXmp, ExtendedPacketJoinedFromItsParts) {
    const std::string guid = "0123456789ABCDEF0123456789ABCDEF";
    const std::string main =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description xmlns:xmpNote='http://ns.adobe.com/xmp/note/' xmpNote:HasExtendedXMP='" +
        guid + "'/></rdf:RDF></x:xmpmeta>";
    const std::string ext =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/' dc:source='far'/></rdf:RDF></x:xmpmeta>";
    const auto add = [](TIEMarkerList& list, const std::string& m) {
        list.AddMarker(0xE1, m.data(), uint16_t(m.size()));
    };
    {
        TIEMarkerList list;
        add(list, App1("http://ns.adobe.com/xap/1.0/", main));
        // The tail from byte 20 on is added before the head, so joining the parts in file order
        // would give a broken packet.
        add(list, ExtensionPart(guid, uint32_t(ext.size()), 20, ext.substr(20)));
        // This part belongs to another GUID. It must be left out, and the empty note below shows
        // that it is not treated as an error.
        add(list, ExtensionPart("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", 5, 0, "other"));
        add(list, ExtensionPart(guid, uint32_t(ext.size()), 0, ext.substr(0, 20)));
        std::string packet, extended, note;
        IEJoinJpegXMP(list, packet, extended, note);
        EXPECT_EQ(packet, main);
        EXPECT_EQ(extended, ext);
        EXPECT_EQ(note, "");
        TIOParamsVals params;
        params.XMP_Packet = packet;
        params.XMP_ExtendedPacket = extended;
        TInfoRows rows;
        AppendXMPRows(params, rows);
        // dc:source exists only in the extended packet and the GUID only in the main one, so the
        // rows must come from both.
        EXPECT_EQ(ValueOf(rows, "dc:source"), "far");
        EXPECT_EQ(ValueOf(rows, "xmpNote:HasExtendedXMP"), guid);
    }
    {
        TIEMarkerList list;
        add(list, App1("http://ns.adobe.com/xap/1.0/", main));
        // Only the first 20 bytes are there, so the note must count the remaining ext.size() - 20
        // as missing.
        add(list, ExtensionPart(guid, uint32_t(ext.size()), 0, ext.substr(0, 20)));
        std::string packet, extended, note;
        IEJoinJpegXMP(list, packet, extended, note);
        EXPECT_EQ(extended, "");
        EXPECT_EQ(note,
                  "The extended XMP was refused: " + std::to_string(ext.size() - 20) + " of its " +
                      std::to_string(ext.size()) + " bytes are missing.");
    }
    {
        // The GUID written as an element, as XMP allows.
        const std::string asElement =
            "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
            "<rdf:Description xmlns:xmpNote='http://ns.adobe.com/xmp/note/'><xmpNote:HasExtendedXMP>" +
            guid + "</xmpNote:HasExtendedXMP></rdf:Description></rdf:RDF></x:xmpmeta>";
        TIEMarkerList list;
        add(list, App1("http://ns.adobe.com/xap/1.0/", asElement));
        add(list, ExtensionPart(guid, uint32_t(ext.size()), 0, ext));
        std::string packet, extended, note;
        IEJoinJpegXMP(list, packet, extended, note);
        EXPECT_EQ(extended, ext);
    }
    {
        TIEMarkerList list;
        add(list, App1("http://ns.adobe.com/xap/1.0/", main));
        // The claimed length is refused as such: with a single byte of data the note could also
        // have counted missing bytes, but it names the claim.
        add(list, ExtensionPart(guid, 0x7FFFFFFF, 0, "x"));
        std::string packet, extended, note;
        IEJoinJpegXMP(list, packet, extended, note);
        EXPECT_EQ(note, "The extended XMP was refused: it claims 2147483647 bytes.");
    }
}

} // namespace
} // namespace corvane
