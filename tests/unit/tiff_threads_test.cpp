// Strips and tiles decoded on several threads against one thread: the same pixels, abort flag,
// reason and truncated mark for the fixtures, for pages of every chunked compression made here,
// and for pages with broken chunks, where the first broken chunk in file order decides.
#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include <unistd.h>

#include "formats/tiff/tiffstrips.h"
#include "tests/unit/jpegtestutil.h"
#include "tests/unit/tifftestutil.h"
#include "tools/iedigest.h"

using namespace corvane;
using namespace corvane::tifftest;

namespace {

// The chunk threads for the scope of a test; the page's size chooses again after it.
class TThreads {
public:
    explicit TThreads(int n) { TIFFSetChunkThreads(n); }
    ~TThreads() { TIFFSetChunkThreads(0); }
    TThreads(const TThreads&) = delete;
    TThreads& operator=(const TThreads&) = delete;
};

struct TOutcome {
    std::string Digest;
    bool Aborted = false, Truncated = false;
    TIEFailure Failure = ieFailNone;
    std::string Reason;
    std::vector<uint8_t> Pixels; // the image's rows, one after the other
};

// reported: with a progress event, which keeps the reading on one thread, chunk by chunk and row
// by row through the decoders' own buffers.
TOutcome LoadFrom(TStream& s, int threads, bool reported = false) {
    const TThreads scope(threads);
    TOutcome r;
    TIEBitmap bitmap;
    bitmap.SetLocation(ieMemory);
    TIOParamsVals params;
    std::unique_ptr<TIEMask> mask;
    TProgressRec p;
    p.AbortFlag = &r.Aborted;
    p.Truncated = &r.Truncated;
    p.Failure = &r.Failure;
    p.FailureText = &r.Reason;
    if (reported) p.ProgressEvent = [](void*, int) {};
    int pages = 0;
    TIFFReadStream(&bitmap, s, pages, &params, p, false, mask, true, false);
    r.Digest = IEBitmapDigest(bitmap);
    for (int y = 0; y < bitmap.GetHeight(); ++y)
        r.Pixels.insert(r.Pixels.end(), bitmap.GetScanLine(y), bitmap.GetScanLine(y) + bitmap.GetRowLen());
    return r;
}

TOutcome Load(const std::vector<uint8_t>& file, int threads, bool reported = false) {
    TBorrowedMemoryStream s(file.data(), int64_t(file.size()));
    return LoadFrom(s, threads, reported);
}

void ExpectSame(const TOutcome& one, const TOutcome& many) {
    EXPECT_EQ(one.Digest, many.Digest);
    EXPECT_EQ(one.Aborted, many.Aborted);
    EXPECT_EQ(one.Truncated, many.Truncated);
    EXPECT_EQ(one.Failure, many.Failure);
    EXPECT_EQ(one.Reason, many.Reason);
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

constexpr uint32_t kW = 203, kH = 150, kRps = 8;

enum : uint32_t { cNone = 1, cLZW = 5, cJPEG = 7, cDeflate = 8, cPackBits = 32773 };

// A made page: RGB (or bilevel, uncompressed) in strips of 8 rows or tiles of Tile x Tile.
struct TRecipe {
    const char* Name;
    uint32_t Compression;
    uint32_t Predictor = 1;
    uint32_t Tile = 0; // 0: strips
    bool Bilevel = false;
    std::set<size_t> Corrupt = {};  // chunks whose data are replaced by garbage
    std::set<size_t> Overlong = {}; // chunks whose byte count runs past the file's end
    uint32_t Rps = kRps;
    bool Reversed = false; // the chunks' data in the file last chunk first
    size_t Cut = 0;        // the last chunks lie past the file's end, the first of them across it
};

uint8_t Sample(uint32_t x, uint32_t y, uint32_t c) { return uint8_t(x * (3 + c) + y * (5 - c) + ((x * y) >> 4)); }

std::vector<uint8_t> Encode(const TRecipe& r, std::vector<uint8_t> raw, uint32_t width, uint32_t rows) {
    const size_t rowLen = raw.size() / rows;
    if (r.Predictor == 2)
        for (uint32_t y = 0; y < rows; ++y)
            for (size_t i = rowLen - 1; i >= 3; --i) raw[y * rowLen + i] -= raw[y * rowLen + i - 3];
    switch (r.Compression) {
    case cLZW: return LZWEncode(raw);
    case cDeflate: {
        uLongf size = compressBound(uLong(raw.size()));
        std::vector<uint8_t> out(size);
        EXPECT_EQ(compress2(out.data(), &size, raw.data(), uLong(raw.size()), 6), Z_OK);
        out.resize(size);
        return out;
    }
    case cPackBits: {
        // Runs where the row repeats, literals elsewhere, never across a row.
        std::vector<uint8_t> out;
        for (uint32_t y = 0; y < rows; ++y) {
            const uint8_t* p = raw.data() + y * rowLen;
            for (size_t i = 0; i < rowLen;) {
                size_t run = 1;
                while (i + run < rowLen && run < 128 && p[i + run] == p[i]) ++run;
                if (run >= 3) {
                    out.push_back(uint8_t(257 - run));
                    out.push_back(p[i]);
                    i += run;
                    continue;
                }
                const size_t n = std::min<size_t>(128, rowLen - i);
                out.push_back(uint8_t(n - 1));
                out.insert(out.end(), p + i, p + i + n);
                i += n;
            }
        }
        return out;
    }
    case cJPEG: {
        corvane::test::TJpegRecipe jpeg;
        jpeg.Width = int(width);
        jpeg.Height = int(rows);
        jpeg.FileSpace = JCS_YCbCr;
        jpeg.Pixel = [&](int x, int y, uint8_t* px) { std::memcpy(px, &raw[size_t(y) * rowLen + size_t(x) * 3], 3); };
        return corvane::test::EncodeJpeg(jpeg);
    }
    default: return raw;
    }
}

std::vector<uint8_t> MakePage(const TRecipe& r, uint32_t cutAt = 0) {
    const uint32_t cw = r.Tile ? r.Tile : kW, ch = r.Tile ? r.Tile : r.Rps;
    const uint32_t across = (kW + cw - 1) / cw, down = (kH + ch - 1) / ch;
    TTiffWriter w;
    std::vector<std::vector<uint8_t>> chunks;
    for (uint32_t t = 0; t < across * down; ++t) {
        const uint32_t x0 = (t % across) * cw, y0 = (t / across) * ch;
        // Strips stop at the page's last row; tiles are whole, zeros past the page.
        const uint32_t rows = r.Tile ? ch : std::min(ch, kH - y0);
        const size_t rowLen = r.Bilevel ? (cw + 7) / 8 : size_t(cw) * 3;
        std::vector<uint8_t> raw(rowLen * rows, 0);
        for (uint32_t y = 0; y < rows && y0 + y < kH; ++y)
            for (uint32_t x = 0; x < cw && x0 + x < kW; ++x) {
                if (r.Bilevel) {
                    if (Sample(x0 + x, y0 + y, 0) & 0x40) raw[y * rowLen + x / 8] |= uint8_t(0x80 >> (x % 8));
                } else {
                    for (uint32_t c = 0; c < 3; ++c) raw[y * rowLen + x * 3 + c] = Sample(x0 + x, y0 + y, c);
                }
            }
        chunks.push_back(Encode(r, raw, cw, rows));
        if (r.Corrupt.count(t))
            for (size_t i = 0; i < chunks[t].size(); ++i) chunks[t][i] = uint8_t(0xFF - i * 37);
    }
    std::vector<uint32_t> offsets(chunks.size()), counts(chunks.size());
    for (size_t k = 0; k < chunks.size(); ++k) {
        const size_t t = r.Reversed ? chunks.size() - 1 - k : k;
        offsets[t] = w.AddData(chunks[t]);
        counts[t] = r.Overlong.count(t) ? 0x7FFFFFF0u : uint32_t(chunks[t].size());
    }
    // Cut: the page is made once to learn the file's size, then again with its last chunks moved
    // to where the rest of a longer file would be.
    for (size_t k = 0; cutAt > 0 && k < std::min(r.Cut, chunks.size()); ++k) {
        const size_t t = chunks.size() - std::min(r.Cut, chunks.size()) + k;
        offsets[t] = k == 0 ? cutAt - counts[t] / 2 : cutAt + uint32_t(t) * 64;
    }
    const uint32_t photometric = r.Bilevel ? 1 : r.Compression == cJPEG ? 6 : 2;
    std::vector<TTag> tags = {Long(256, {kW}), Long(257, {kH}), Short(259, {r.Compression}), Short(262, {photometric})};
    tags.push_back(r.Bilevel ? Short(258, {1}) : Short(258, {8, 8, 8}));
    tags.push_back(Short(277, {r.Bilevel ? 1u : 3u}));
    if (r.Tile) {
        tags.insert(tags.end(), {Long(322, {r.Tile}), Long(323, {r.Tile}), Long(324, offsets), Long(325, counts)});
    } else {
        tags.insert(tags.end(), {Long(273, offsets), Long(278, {r.Rps}), Long(279, counts)});
    }
    if (r.Predictor != 1) tags.push_back(Short(317, {r.Predictor}));
    std::sort(tags.begin(), tags.end(), [](const TTag& a, const TTag& b) { return a.Tag < b.Tag; });
    w.AddPage(tags);
    std::vector<uint8_t> file = w.Build();
    return r.Cut && !cutAt ? MakePage(r, uint32_t(file.size())) : file;
}

// Whether a whole RGB page made here shows its samples, blue first, at every pixel.
bool ShowsTheSamples(const TOutcome& o) {
    const size_t rowLen = o.Pixels.size() / kH;
    if (rowLen < size_t(kW) * 3) return false;
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x)
            for (uint32_t c = 0; c < 3; ++c)
                if (o.Pixels[y * rowLen + x * 3 + c] != Sample(x, y, 2 - c)) return false;
    return true;
}

// A file of the test's own, removed at the end of its scope.
class TTempFile {
public:
    explicit TTempFile(const std::vector<uint8_t>& bytes) {
        std::string name = (std::filesystem::temp_directory_path() / "corvane-tiff-XXXXXX").string();
        const int fd = mkstemp(name.data());
        if (fd < 0) return;
        fPath = name;
        const bool written = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
        ::close(fd);
        if (!written) fPath.clear();
    }
    ~TTempFile() {
        if (!fPath.empty()) std::remove(fPath.c_str());
    }
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;
    const std::string& Path() const { return fPath; }

private:
    std::string fPath;
};

} // namespace

// Every fixture, one thread against four.
TEST(TIFFThreads, FixturesDecodeAlikeOnOneThreadAndOnFour) {
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(CORVANE_TEST_DATA) + "/tiff")) {
        if (entry.path().extension() != ".tif") continue;
        SCOPED_TRACE(entry.path().filename().string());
        const std::vector<uint8_t> file = ReadFile(entry.path());
        ExpectSame(Load(file, 1), Load(file, 4));
        ++files;
    }
    EXPECT_GT(files, 0u);
}

// Pages made here in every chunked layout, whole and with broken chunks: the outcome of four
// threads (several times over, as the threads meet the chunks in another order each run), and of
// a reading that reports its progress, is the one of one thread.
TEST(TIFFThreads, MadePagesAndBrokenChunksDecodeAlikeOnOneThreadAndOnMany) {
    const TRecipe recipes[] = {
        {"none strips", cNone},
        {"packbits strips", cPackBits},
        {"lzw strips", cLZW},
        {"lzw predictor strips", cLZW, 2},
        {"deflate strips", cDeflate},
        {"deflate predictor strips", cDeflate, 2},
        {"jpeg strips", cJPEG},
        {"none tiles", cNone, 1, 32},
        {"packbits tiles", cPackBits, 1, 32},
        {"lzw tiles", cLZW, 1, 32},
        {"deflate predictor tiles", cDeflate, 2, 32},
        {"jpeg tiles", cJPEG, 1, 32},
        {"bilevel tiles of whole bytes", cNone, 1, 16, true},
        {"bilevel tiles sharing bytes", cNone, 1, 12, true},
        {"deflate, a corrupt strip", cDeflate, 1, 0, false, {7}},
        {"deflate, two corrupt strips", cDeflate, 1, 0, false, {3, 12}},
        {"deflate, cut after a corrupt strip", cDeflate, 1, 0, false, {9}, {14}},
        {"deflate, cut before a corrupt strip", cDeflate, 1, 0, false, {9}, {2}},
        {"deflate, a cut strip", cDeflate, 1, 0, false, {}, {5}},
        {"jpeg, a corrupt strip", cJPEG, 1, 0, false, {5}},
        {"jpeg, a corrupt tile", cJPEG, 1, 32, false, {10}},
        {"deflate, a corrupt tile", cDeflate, 2, 32, false, {17}},
        {"lzw, a corrupt strip", cLZW, 1, 0, false, {4}},
    };
    for (const TRecipe& r : recipes) {
        SCOPED_TRACE(r.Name);
        const std::vector<uint8_t> file = MakePage(r);
        const TOutcome one = Load(file, 1);
        // LZW reads garbage as codes of its own; the other decoders refuse it.
        if (r.Compression != cLZW) {
            EXPECT_EQ(one.Aborted, !r.Corrupt.empty());
        }
        if (r.Compression != cJPEG && !r.Bilevel && r.Corrupt.empty() && r.Overlong.empty()) {
            EXPECT_TRUE(ShowsTheSamples(one));
        }
        for (const int threads : {2, 3, 4, 4, 4}) {
            SCOPED_TRACE(threads);
            ExpectSame(one, Load(file, threads));
        }
        SCOPED_TRACE("reported");
        ExpectSame(one, Load(file, 4, true));
    }
}

// The chunks of a page in a file (viewed through its mapping, their pages released as they are
// done) decode as the same bytes in memory do, on one thread and on many, with the samples the
// page was made of: chunks of one row and of several, tiles at the page's edges, chunks in reverse
// file order, counts past the file's end and chunks the file was cut before or inside.
TEST(TIFFThreads, ChunksReadFromAFileDecodeAsTheirBytesInMemory) {
    const TRecipe recipes[] = {
        {"none strips", cNone},
        {"none strips of one row", cNone, 1, 0, false, {}, {}, 1},
        {"none strips, last first in the file", cNone, 1, 0, false, {}, {}, kRps, true},
        {"none tiles", cNone, 1, 32},
        {"none tiles, last first in the file", cNone, 1, 32, false, {}, {}, kRps, true},
        {"bilevel tiles sharing bytes", cNone, 1, 12, true},
        {"packbits strips of one row", cPackBits, 1, 0, false, {}, {}, 1},
        {"packbits tiles", cPackBits, 1, 32},
        {"none, a strip's count past the end", cNone, 1, 0, false, {}, {6}},
        {"packbits, a tile's count past the end", cPackBits, 1, 32, false, {}, {9}},
        {"none strips of one row, cut", cNone, 1, 0, false, {}, {}, 1, false, 40},
        {"none tiles, cut", cNone, 1, 32, false, {}, {}, kRps, false, 5},
        {"packbits strips, cut", cPackBits, 1, 0, false, {}, {}, kRps, false, 3},
    };
    for (const TRecipe& r : recipes) {
        SCOPED_TRACE(r.Name);
        const std::vector<uint8_t> bytes = MakePage(r);
        const TTempFile file(bytes);
        ASSERT_FALSE(file.Path().empty());
        const TOutcome viewed = Load(bytes, 1);
        EXPECT_FALSE(viewed.Aborted);
        EXPECT_EQ(viewed.Truncated, !r.Overlong.empty() || r.Cut > 0);
        if (!r.Bilevel && !viewed.Truncated) {
            EXPECT_TRUE(ShowsTheSamples(viewed));
        }
        for (const int threads : {1, 2, 4, 8, 8}) {
            SCOPED_TRACE(threads);
            TFileStream s(file.Path());
            const TOutcome read = LoadFrom(s, threads);
            ExpectSame(viewed, read);
            EXPECT_EQ(viewed.Pixels, read.Pixels);
        }
        SCOPED_TRACE("reported");
        TFileStream s(file.Path());
        ExpectSame(viewed, LoadFrom(s, 4, true));
    }
}

namespace {

// JPEG strips of 16 rows as libtiff writes them: the tables once, in JPEGTables, and each strip
// an abbreviated stream; the strips listed in own carry full tables of another quality instead.
std::vector<uint8_t> JpegTablesPage(const std::set<size_t>& own) {
    constexpr uint32_t w = 48, rows = 16, strips = 4;
    const auto pixels = [&](uint32_t strip, int quality, bool tables, std::vector<uint8_t>* tablesOut) {
        jpeg_compress_struct c{};
        jpeg_error_mgr err{};
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        unsigned char* out = nullptr;
        unsigned long size = 0;
        c.image_width = w;
        c.image_height = rows;
        c.input_components = 3;
        c.in_color_space = JCS_RGB;
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, quality, TRUE);
        if (tablesOut) {
            jpeg_mem_dest(&c, &out, &size);
            jpeg_write_tables(&c);
            tablesOut->assign(out, out + size);
            std::free(out);
            out = nullptr;
            size = 0;
        }
        jpeg_mem_dest(&c, &out, &size);
        if (!tables) jpeg_suppress_tables(&c, TRUE);
        jpeg_start_compress(&c, tables ? TRUE : FALSE);
        std::vector<uint8_t> row(size_t(w) * 3);
        while (c.next_scanline < rows) {
            for (uint32_t x = 0; x < w; ++x)
                for (uint32_t k = 0; k < 3; ++k) row[x * 3 + k] = Sample(x, strip * rows + c.next_scanline, k);
            JSAMPROW r = row.data();
            jpeg_write_scanlines(&c, &r, 1);
        }
        jpeg_finish_compress(&c);
        std::vector<uint8_t> data(out, out + size);
        std::free(out);
        jpeg_destroy_compress(&c);
        return data;
    };
    std::vector<uint8_t> tables;
    TTiffWriter writer;
    std::vector<uint32_t> offsets, counts;
    for (uint32_t s = 0; s < strips; ++s) {
        const std::vector<uint8_t> chunk =
            own.count(s) ? pixels(s, 20, true, nullptr) : pixels(s, 95, false, s == 0 ? &tables : nullptr);
        if (s == 0 && own.count(s)) pixels(s, 95, false, &tables);
        offsets.push_back(writer.AddData(chunk));
        counts.push_back(uint32_t(chunk.size()));
    }
    TTag jpegTables{347, tUndefined, {}, std::string(tables.begin(), tables.end())};
    writer.AddPage({Long(256, {w}), Long(257, {rows * strips}), Short(258, {8, 8, 8}), Short(259, {cJPEG}),
                    Short(262, {6}), Long(273, offsets), Short(277, {3}), Long(278, {rows}), Long(279, counts),
                    jpegTables});
    return writer.Build();
}

} // namespace

// One decompressor serves chunk after chunk: a chunk with tables of its own must leave the
// page's tables to the chunks after it, whichever thread meets them in whichever order.
TEST(TIFFThreads, AChunksOwnJpegTablesStayWithIt) {
    const TOutcome plain = Load(JpegTablesPage({}), 1);
    ASSERT_FALSE(plain.Aborted);
    const size_t stripBytes = plain.Pixels.size() / 4;
    for (const std::set<size_t>& own : {std::set<size_t>{1}, std::set<size_t>{0, 2}}) {
        const std::vector<uint8_t> file = JpegTablesPage(own);
        for (const int threads : {1, 2, 4}) {
            SCOPED_TRACE(threads);
            const TOutcome r = Load(file, threads);
            ASSERT_FALSE(r.Aborted);
            ASSERT_EQ(r.Pixels.size(), plain.Pixels.size());
            for (size_t s = 0; s < 4; ++s) {
                SCOPED_TRACE(s);
                const bool same = std::equal(r.Pixels.begin() + ptrdiff_t(s * stripBytes),
                                             r.Pixels.begin() + ptrdiff_t((s + 1) * stripBytes),
                                             plain.Pixels.begin() + ptrdiff_t(s * stripBytes));
                // A strip of quality 20 differs from the same rows at 95; every other is the plain page's.
                EXPECT_EQ(same, own.count(s) == 0);
            }
        }
    }
}
