// The shared reading pieces: sizes, palettes, row writers, the row loop, the run cursor, bit readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "image/iereadkit.h"

using namespace corvane;

TEST(ReadKit, CheckedRowLen) {
    struct Case {
        int64_t width, bits, samples, planes, align;
        std::optional<int64_t> want;
    };
    const Case cases[] = {
        {1, 1, 1, 1, 1, 1},
        {9, 1, 1, 1, 1, 2},
        {9, 1, 1, 1, 4, 4},
        {3, 8, 3, 1, 4, 12},
        {5, 8, 3, 1, 4, 16},
        {3, 4, 1, 4, 1, 6},
        {7, 16, 3, 1, 1, 42},
        {0, 8, 1, 1, 1, 0},
        {int64_t(1) << 62, 8, 1, 1, 1, std::nullopt},
        {-1, 8, 1, 1, 1, std::nullopt},
        {4, 8, 1, 1, 0, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IECheckedRowLen(c.width, c.bits, c.samples, c.planes, c.align), c.want)
            << c.width << "x" << c.bits << "x" << c.samples << "x" << c.planes << " /" << c.align;
}

TEST(ReadKit, PlausibleSize) {
    EXPECT_TRUE(IEPlausibleSize(100, 100));
    EXPECT_TRUE(IEPlausibleSize(kIETruncatedMinBytes, 1)); // small claims pass the floor
    EXPECT_FALSE(IEPlausibleSize(kIETruncatedMinBytes + 1, 1));
    EXPECT_TRUE(IEPlausibleSize(16 << 20, 1 << 20));
    EXPECT_FALSE(IEPlausibleSize((16 << 20) + 1, 1 << 20));
    EXPECT_FALSE(IEPlausibleSize(10, 0)); // nothing there at all
    EXPECT_FALSE(IEPlausibleSize(-1, 10));
}

// Indices past the given colours repeat entry 0, so a pixel byte from a damaged file can index the
// table without a range check. A null table gives black, even with a count of 5.
TEST(ReadKit, PaletteFallsBackToEntryZero) {
    const TRGB two[2] = {CreateRGB(1, 2, 3), CreateRGB(4, 5, 6)};
    const TIEPalette256 pal(two, 2);
    EXPECT_EQ(pal[0], two[0]);
    EXPECT_EQ(pal[1], two[1]);
    EXPECT_EQ(pal[2], two[0]);
    EXPECT_EQ(pal[255], two[0]);
    const TIEPalette256 none(nullptr, 5);
    EXPECT_EQ(none[7], TRGB{});
}

TEST(ReadKit, ColorTablesInBothOrders) {
    const uint8_t raw[] = {10, 20, 30, 99, 40, 50, 60, 99};
    TRGB out[2];
    IEDecodeColorTable(raw, 2, 4, ieOrderBGR, out);
    EXPECT_EQ(out[0], (TRGB{10, 20, 30}));
    EXPECT_EQ(out[1], (TRGB{40, 50, 60}));
    IEDecodeColorTable(raw, 2, 3, ieOrderRGB, out);
    EXPECT_EQ(out[0], CreateRGB(10, 20, 30));
    EXPECT_EQ(out[1], CreateRGB(99, 40, 50));

    TMemoryStream s;
    s.Write(raw, 5); // one entry and a half
    s.SetPosition(0);
    TRGB read[2] = {CreateRGB(1, 1, 1), CreateRGB(1, 1, 1)};
    EXPECT_EQ(IEReadColorTable(s, 2, 3, ieOrderRGB, read), 1);
    EXPECT_EQ(read[0], CreateRGB(10, 20, 30));
    EXPECT_EQ(read[1], CreateRGB(99, 40, 0)); // the missing byte reads as zero
}

TEST(ReadKit, IndicesToBGR) {
    TRGB colors[16];
    for (int i = 0; i < 16; ++i) colors[i] = CreateRGB(uint8_t(i), uint8_t(i * 2), uint8_t(i * 3));
    const TIEPalette256 pal(colors, 16);
    struct Case {
        int bits;
        std::vector<uint8_t> src;
        int width;
        std::vector<int> want; // palette indices of the pixels
    };
    const Case cases[] = {
        {1, {0b10110000}, 4, {1, 0, 1, 1}},
        {2, {0b11011000, 0b01000000}, 5, {3, 1, 2, 0, 1}},
        {4, {0x3A, 0xF0}, 3, {3, 10, 15}},
        {8, {7, 200, 1}, 3, {7, 0, 1}}, // 200 is past the table: entry 0
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> dst(size_t(c.width) * 3 + 3, 0xEE);
        IEIndicesToBGR(c.src.data(), c.bits, c.width, pal, dst.data());
        for (int x = 0; x < c.width; ++x) {
            const TRGB want = pal[unsigned(c.want[x])];
            EXPECT_EQ(dst[x * 3 + 2], want.r) << c.bits << " bits, pixel " << x;
            EXPECT_EQ(dst[x * 3 + 1], want.g);
            EXPECT_EQ(dst[x * 3 + 0], want.b);
        }
        EXPECT_EQ(dst[size_t(c.width) * 3], 0xEE) << "wrote past the row";
    }
    // Long 8-bit rows, around the stretches they are put together in, into a row of their own
    // and in place (the indices in the last third of the row, as the run-length reader keeps them).
    TRGB all[256];
    for (int i = 0; i < 256; ++i) all[i] = CreateRGB(uint8_t(i), uint8_t(255 - i), uint8_t(i * 7));
    const TIEPalette256 full(all, 256);
    for (int width : {1023, 1024, 1025, 2048, 2049, 3001})
        for (bool inPlace : {false, true}) {
            SCOPED_TRACE(testing::Message() << width << (inPlace ? " in place" : ""));
            std::vector<uint8_t> indices(static_cast<size_t>(width));
            for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint8_t(i * 37 + i / 256);
            std::vector<uint8_t> row(size_t(width) * 3 + 1, 0xEE);
            const uint8_t* src = indices.data();
            if (inPlace)
                src = static_cast<uint8_t*>(std::memcpy(row.data() + width * 2, indices.data(), indices.size()));
            IEIndicesToBGR(src, 8, width, full, row.data());
            int wrong = 0;
            for (int x = 0; x < width; ++x) {
                const TRGB want = full[indices[size_t(x)]];
                wrong += row[x * 3] != want.b || row[x * 3 + 1] != want.g || row[x * 3 + 2] != want.r;
            }
            EXPECT_EQ(wrong, 0);
            EXPECT_EQ(row[size_t(width) * 3], 0xEE) << "wrote past the row";
        }
}

// Rows put together eight pixels at a time, against a pixel-by-pixel lookup: 1-, 2-, 4- and
// 8-bit indices at every width around the steps and long ones, tables shorter than the indices
// reach (indices past them take entry 0) and none, 8-bit ones also in place (in the row's last
// third, as the run-length reader keeps them); nothing is written past the row.
TEST(ReadKit, IndicesToBGRMatchesAPlainLookup) {
    TRGB colors[256];
    for (int i = 0; i < 256; ++i) colors[i] = CreateRGB(uint8_t(i * 5 + 3), uint8_t(255 - i), uint8_t(i * 11));
    std::vector<int> widths;
    for (int w = 0; w <= 41; ++w) widths.push_back(w);
    for (int w : {255, 256, 257, 1000, 4001}) widths.push_back(w);
    for (int bits : {1, 2, 4, 8})
        for (int count : {0, 1, 2, 3, 16, 200, 256}) {
            const TIEPalette256 pal(count ? colors : nullptr, count);
            for (int width : widths)
                for (bool inPlace : {false, true}) {
                    if (inPlace && bits != 8) continue;
                    SCOPED_TRACE(testing::Message() << bits << " bits, " << count << " entries, width " << width
                                                    << (inPlace ? ", in place" : ""));
                    std::vector<uint8_t> indices(static_cast<size_t>(width));
                    for (size_t i = 0; i < indices.size(); ++i)
                        indices[i] = uint8_t((i * 89 + i / 7 + unsigned(count)) & ((1u << bits) - 1));
                    // Packed most significant first, as the files hold them.
                    std::vector<uint8_t> packed((size_t(width) * bits + 7) / 8);
                    for (size_t i = 0; i < indices.size(); ++i)
                        packed[i * bits / 8] |= uint8_t(indices[i] << (8 - bits - i * bits % 8));
                    std::vector<uint8_t> want(size_t(width) * 3 + 8, 0xEE);
                    for (int x = 0; x < width; ++x) {
                        const unsigned i = indices[size_t(x)];
                        const TRGB c = count ? colors[int(i) < count ? i : 0] : TRGB{};
                        want[size_t(x) * 3] = c.b;
                        want[size_t(x) * 3 + 1] = c.g;
                        want[size_t(x) * 3 + 2] = c.r;
                    }
                    std::vector<uint8_t> row(want.size(), 0xEE);
                    const uint8_t* src = packed.data();
                    if (inPlace && width > 0)
                        src = static_cast<uint8_t*>(std::memcpy(row.data() + width * 2, packed.data(), packed.size()));
                    IEIndicesToBGR(src, bits, width, pal, row.data());
                    EXPECT_TRUE(std::equal(row.begin(), row.begin() + width * 3, want.begin()));
                    EXPECT_TRUE(std::all_of(row.begin() + width * 3, row.end(), [](uint8_t b) { return b == 0xEE; }))
                        << "wrote past the row";
                }
        }
}

// Every width up to a few steps of the wide path, into another row and in place: no byte past
// the row is read or written, and the tail pixels are swapped too.
TEST(ReadKit, RGBToBGRAtEveryWidth) {
    for (int width = 0; width <= 40; ++width) {
        std::vector<uint8_t> src(size_t(width) * 3), expect(size_t(width) * 3);
        // Steps of 7 do not repeat within the 120 bytes of the widest row, so a byte from the
        // wrong place cannot match by chance.
        for (int i = 0; i < width * 3; ++i) src[size_t(i)] = uint8_t(i * 7 + 1);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) expect[size_t(x * 3 + c)] = src[size_t(x * 3 + 2 - c)];
        std::vector<uint8_t> dst(src.size() + 1, 0xEE);
        IERGBToBGR(src.data(), width, dst.data());
        EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.end() - 1), expect) << width;
        EXPECT_EQ(dst.back(), 0xEE) << width;
        // Source and target are the same memory here, so a pixel must be fully loaded before its
        // swapped bytes are stored.
        std::vector<uint8_t> same = src;
        IERGBToBGR(same.data(), width, same.data());
        EXPECT_EQ(same, expect) << width;
    }
}

// Rows handed over in bands from a stream's view: the same rows, truncated mark and final position
// as the buffered loop gives, for files that hold all rows, end inside one or hold only the
// header; the wide image rows ask for bands however few the file's bytes.
TEST(ReadKit, BandedRowsMatchTheBufferedLoop) {
    struct Case {
        int64_t header, bytesThere, height, rowLen, usedLen;
    };
    const Case cases[] = {
        {0, 400, 40, 10, 10}, {7, 407, 40, 10, 10}, {7, 300, 40, 10, 10},
        {7, 396, 40, 10, 7},  {7, 395, 40, 10, 7},  {7, 3, 40, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytesThere << " bytes, header " << c.header);
        std::vector<uint8_t> bytes(size_t(c.bytesThere));
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 1);
        auto run = [&](bool banded, int64_t& pos, bool& truncated) {
            TMemoryStream s(bytes.data(), int64_t(bytes.size()));
            s.SetPosition(c.header);
            bool abort = false;
            truncated = false;
            TProgressRec p;
            p.AbortFlag = &abort;
            p.Truncated = &truncated;
            std::vector<uint8_t> rows(size_t(c.height * c.rowLen), 0xEE);
            auto take = [&](const uint8_t* src, int64_t k) {
                std::memcpy(rows.data() + k * c.rowLen, src, size_t(c.rowLen));
            };
            EXPECT_TRUE(banded ? IEReadRowsBanded(s, c.height, c.rowLen, c.usedLen, int64_t(1) << 20, p, take)
                               : IEReadRowsUsed(s, c.height, c.rowLen, c.usedLen, p, take));
            pos = s.GetPosition();
            return rows;
        };
        int64_t posA = 0, posB = 0;
        bool truncA = false, truncB = false;
        EXPECT_EQ(run(true, posA, truncA), run(false, posB, truncB));
        EXPECT_EQ(posA, posB);
        EXPECT_EQ(truncA, truncB);
    }
    EXPECT_EQ(IEBandsFor(kIEBandedMin - 1), 1);
    // Every item once, however the bands fall: more bands than items, one band, a last short band.
    for (auto [count, bands] : {std::pair{1000, 4}, {3, 8}, {7, 1}, {1, 8}, {1001, kIEMaxBands}}) {
        std::vector<std::atomic<int>> seen(static_cast<size_t>(count));
        IERunInBands(count, bands, [&](int64_t from, int64_t to) {
            for (int64_t i = from; i < to; ++i) ++seen[size_t(i)];
        });
        EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const std::atomic<int>& n) { return n == 1; }), count)
            << count << " in " << bands;
    }
}

// Bands run on threads kept from call to call: each index once per call, every band of a call at
// the same time as the others (each waits until all have begun), from several callers at once
// and from inside a band, as many times over as threads are kept.
TEST(ReadKit, BandsRunSideBySideFromEveryCaller) {
    std::atomic<int> wrong{0}, apart{0};
    const auto call = [&](int64_t count, int bands, bool nested) {
        std::vector<std::atomic<int>> seen(static_cast<size_t>(count));
        const int64_t per = (count + std::clamp<int64_t>(bands, 1, count) - 1) / std::clamp<int64_t>(bands, 1, count);
        const int64_t started = (count + per - 1) / per;
        std::atomic<int64_t> begun{0};
        IERunInBands(count, bands, [&](int64_t from, int64_t to) {
            ++begun;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (begun.load() < started && std::chrono::steady_clock::now() < until) std::this_thread::yield();
            if (begun.load() < started) ++apart;
            for (int64_t i = from; i < to; ++i) ++seen[size_t(i)];
            if (nested && from == 0)
                IERunInBands(5, 3, [&](int64_t a, int64_t b) {
                    if (a < 0 || b > 5 || a >= b) ++wrong;
                });
        });
        for (const std::atomic<int>& n : seen)
            if (n.load() != 1) ++wrong;
    };
    std::vector<std::thread> callers;
    for (int c = 0; c < 4; ++c)
        callers.emplace_back([&, c] {
            for (int round = 0; round < 40; ++round)
                for (const int bands : {1, 3, 8, 20}) call(c == 0 ? 1 + round : 1000, bands, round % 5 == c);
        });
    for (std::thread& t : callers) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(apart.load(), 0);
}

// Rows enough to be read in bands by positioned reads, straight into one area
// (IEReadRowsContiguous) or through a row handler (IEReadRowsBanded): the same bytes, truncated
// mark and final position as the row-by-row reads a progress event asks for, from memory and
// from a file, for odd row lengths that the file holds, lacks only the last row's padding of,
// ends inside a band of, or holds none of.
TEST(ReadKit, RowsReadInBandsMatchTheRowByRowRead) {
    struct Case {
        int64_t header, height, rowLen, usedLen, missing; // missing: bytes cut from the end
    };
    const Case cases[] = {
        {7, 2900, 3001, 3001, 0},
        {7, 2900, 3001, 2999, 2},
        {7, 2900, 3001, 2999, 3},
        {0, 2900, 3001, 3001, 5'000'001},
        {13, 2900, 3001, 3001, 2900 * 3001},
        // Rows longer than a band's piece buffer.
        {5, 130, 70001, 70001, 0},
        {5, 130, 70001, 70001, 3 * 70001 + 17},
    };
    ASSERT_GT(IEBandsFor(2900 * 3001), 1);
    const std::string path = testing::TempDir() + "corvane-readkit-bands.bin";
    for (const Case& c : cases)
        for (bool fromFile : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << c.missing << " bytes missing, usedLen " << c.usedLen << (fromFile ? ", file" : ", memory"));
            std::vector<uint8_t> bytes(size_t(c.header + c.height * c.rowLen - c.missing));
            for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 131 + i / 4093);
            if (fromFile) {
                std::ofstream out(path, std::ios::binary | std::ios::trunc);
                out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            }
            struct TResult {
                std::vector<uint8_t> Rows;
                bool Truncated = false;
                int64_t Position = 0;
            };
            auto run = [&](bool contiguous, bool rowByRow) {
                TMemoryStream memory(bytes.data(), int64_t(bytes.size()));
                std::unique_ptr<TFileStream> file = fromFile ? std::make_unique<TFileStream>(path) : nullptr;
                TStream& s = fromFile ? static_cast<TStream&>(*file) : memory;
                s.SetPosition(c.header);
                TResult r;
                r.Rows.assign(size_t(c.height * c.rowLen), 0xEE);
                bool abort = false;
                TProgressRec p;
                p.AbortFlag = &abort;
                p.Truncated = &r.Truncated;
                if (rowByRow) p.ProgressEvent = [](void*, int) {};
                auto take = [&](const uint8_t* src, int64_t k) {
                    std::memcpy(r.Rows.data() + k * c.rowLen, src, size_t(c.rowLen));
                };
                EXPECT_TRUE(contiguous ? IEReadRowsContiguous(s, r.Rows.data(), c.height, c.rowLen, c.usedLen, p)
                                       : IEReadRowsBanded(s, c.height, c.rowLen, c.usedLen, c.rowLen, p, take));
                r.Position = s.GetPosition();
                return r;
            };
            const TResult want = run(true, true);
            EXPECT_EQ(want.Truncated, c.usedLen + c.missing > c.rowLen);
            for (auto [contiguous, rowByRow] : {std::pair{true, false}, {false, false}, {false, true}}) {
                const TResult got = run(contiguous, rowByRow);
                EXPECT_TRUE(got.Rows == want.Rows) << contiguous << rowByRow;
                EXPECT_EQ(got.Truncated, want.Truncated) << contiguous << rowByRow;
                EXPECT_EQ(got.Position, want.Position) << contiguous << rowByRow;
            }
        }
    std::remove(path.c_str());
}

// Widths around the 16-pixel steps of the fast path, each level plain and inverted, and nothing
// written past the row.
TEST(ReadKit, GrayToBGRWidthsAndInversion) {
    for (const int width : {0, 1, 15, 16, 17, 31, 32, 33, 100}) {
        std::vector<uint8_t> src(static_cast<size_t>(width));
        for (int x = 0; x < width; ++x) src[size_t(x)] = uint8_t(x * 37 + 5);
        for (const bool invert : {false, true}) {
            std::vector<uint8_t> expect(size_t(width) * 3);
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c)
                    expect[size_t(x * 3 + c)] = invert ? uint8_t(255 - src[size_t(x)]) : src[size_t(x)];
            std::vector<uint8_t> dst(expect.size() + 1, 0xEE);
            IEGrayToBGR(src.data(), width, invert, dst.data());
            EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.end() - 1), expect) << width << " " << invert;
            EXPECT_EQ(dst.back(), 0xEE) << width;
        }
    }
}

TEST(ReadKit, ChannelWritersAndSamples) {
    uint8_t out[6];
    const uint8_t p555[] = {0x1F, 0x7C, 0xE0, 0x03}; // red and blue full; green full (little endian)
    IERGB555ToBGR(p555, 2, false, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{0xF8, 0, 0xF8, 0, 0xF8, 0}));
    const uint8_t p565be[] = {0xF8, 0x00, 0x07, 0xE0}; // red full, green full (big endian)
    IERGB565ToBGR(p565be, 2, true, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{0, 0, 0xF8, 0, 0xFC, 0}));
    const uint8_t bgrx[] = {1, 2, 3, 4, 5, 6, 7, 8};
    IEBGRXToBGR(bgrx, 2, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{1, 2, 3, 5, 6, 7}));
    uint8_t rgb[] = {1, 2, 3, 4, 5, 6};
    IERGBToBGR(rgb, 2, rgb);
    EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 6), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
    const uint8_t s16[] = {0x12, 0x34, 0xAB, 0xCD};
    IE16To8(s16, 2, false, out);
    EXPECT_EQ(out[0], 0x34);
    EXPECT_EQ(out[1], 0xCD);
    IE16To8(s16, 2, true, out);
    EXPECT_EQ(out[0], 0x12);
    EXPECT_EQ(out[1], 0xAB);
    const uint8_t packed[] = {0b10011100};
    IEUnpackSamples(packed, 2, 4, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{2, 1, 3, 0}));
    EXPECT_EQ(IEImageRow(0, 10, false), 9);
    EXPECT_EQ(IEImageRow(0, 10, true), 0);
}

TEST(ReadKit, RowLoopsCountAbortAndMarkShortData) {
    // The same table through the three loops: rows converted from a buffer, rows read straight
    // into their place, and rows read in blocks into one contiguous area.
    enum Loop { kBuffered, kInto, kContiguous };
    struct Case {
        int64_t bytesThere, height, rowLen, usedLen;
        int abortAfter; // rows handed over before the flag is raised; -1 never
        int64_t wantRows;
        bool wantTruncated;
    };
    const Case cases[] = {
        {30, 3, 10, 10, -1, 3, false},
        {25, 3, 10, 10, -1, 3, true},
        {0, 3, 10, 10, -1, 3, true},
        {30, 3, 10, 10, 1, 1, false},
        {25, 3, 10, 10, 1, 1, false},                             // stopped before the short row
        {27, 3, 10, 7, -1, 3, false},                             // only the last row's padding is missing
        {26, 3, 10, 7, -1, 3, true},                              // a pixel byte of it is missing too
        {3 << 20, 3 << 10, 1 << 10, 1 << 10, -1, 3 << 10, false}, // several blocks
        {(3 << 20) - 1, 3 << 10, 1 << 10, 1 << 10, -1, 3 << 10, true},
    };
    for (Loop loop : {kBuffered, kInto, kContiguous})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "loop " << loop << ", " << c.bytesThere << " bytes, abort after " << c.abortAfter);
            TMemoryStream s;
            std::vector<uint8_t> bytes(size_t(c.bytesThere));
            for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i / size_t(c.rowLen) + 1);
            if (!bytes.empty()) s.Write(bytes.data(), int64_t(bytes.size()));
            s.SetPosition(0);
            bool abort = false, truncated = false;
            TProgressRec p;
            p.AbortFlag = &abort;
            p.Truncated = &truncated;
            int64_t rows = 0;
            bool rowsRight = true;
            auto check = [&](const uint8_t* src, int64_t k) {
                const uint8_t want = (k + 1) * c.rowLen <= c.bytesThere ? uint8_t(k + 1) : 0;
                rowsRight =
                    rowsRight && src[c.usedLen - 1] == (k * c.rowLen + c.usedLen <= c.bytesThere ? uint8_t(k + 1) : 0);
                if (c.usedLen == c.rowLen) rowsRight = rowsRight && src[c.rowLen - 1] == want;
                if (++rows == c.abortAfter) abort = true;
            };
            std::vector<uint8_t> image(size_t(c.height * c.rowLen), 0xEE);
            if (loop == kBuffered) {
                IEReadRowsUsed(s, c.height, c.rowLen, c.usedLen, p, check);
            } else if (loop == kInto) {
                int64_t last = -1;
                IEReadRowsInto(s, c.height, c.rowLen, c.usedLen, p, [&](int64_t k) {
                    if (last >= 0) check(image.data() + last * c.rowLen, last);
                    last = k;
                    return image.data() + k * c.rowLen;
                });
                if (last >= 0 && !abort) check(image.data() + last * c.rowLen, last);
            } else {
                // Progress is the only sign of a row handed over.
                p.PerUnit = 1;
                p.ProgressEvent = [&](void*, int k) {
                    if (k > 0) check(image.data() + (k - 1) * c.rowLen, k - 1);
                };
                IEReadRowsContiguous(s, image.data(), c.height, c.rowLen, c.usedLen, p);
                if (!abort) check(image.data() + (c.height - 1) * c.rowLen, c.height - 1);
            }
            EXPECT_EQ(rows, c.wantRows);
            EXPECT_EQ(truncated, c.wantTruncated);
            EXPECT_TRUE(rowsRight);
        }
    // IEReadRows: every byte of a row counts.
    TMemoryStream s;
    const uint8_t nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    s.Write(nine, 9);
    s.SetPosition(0);
    bool abort = false, truncated = false;
    TProgressRec p;
    p.AbortFlag = &abort;
    p.Truncated = &truncated;
    EXPECT_TRUE(IEReadRows(s, 1, 10, p, [](const uint8_t*, int64_t) {}));
    EXPECT_TRUE(truncated);
    // The contiguous loop without a progress event: one read, the rest zero, the cut marked.
    s.SetPosition(0);
    truncated = false;
    uint8_t area[3 * 4];
    std::fill(std::begin(area), std::end(area), 0xEE);
    EXPECT_TRUE(IEReadRowsContiguous(s, area, 3, 4, 1, p));
    EXPECT_EQ(area[8], 9);
    EXPECT_EQ(area[9], 0);
    EXPECT_FALSE(truncated); // the last row lacks only its padding
    s.SetPosition(1);
    EXPECT_TRUE(IEReadRowsContiguous(s, area, 3, 4, 1, p));
    EXPECT_TRUE(truncated);
}

TEST(ReadKit, RowCursorStaysInTheRow) {
    uint8_t row[3 * 4 + 1];
    std::fill(std::begin(row), std::end(row), 0xEE);
    TIERowCursor c(row, 4, 3);
    const uint8_t px[3] = {1, 2, 3};
    EXPECT_EQ(c.Fill(px, 3), 3);
    const uint8_t two[6] = {7, 7, 7, 8, 8, 8};
    EXPECT_EQ(c.Copy(two, 2), 1); // cut at the row's end
    EXPECT_TRUE(c.Full());
    EXPECT_EQ(c.Fill(px, 1000), 0);
    EXPECT_EQ(c.Skip(5), 0);
    EXPECT_EQ(row[9], 7);
    EXPECT_EQ(row[12], 0xEE);
    c.Reset(row);
    EXPECT_EQ(c.Skip(3), 3);
    EXPECT_EQ(c.Fill(px, -5), 0);
    EXPECT_EQ(c.Remaining(), 1);
    // A writer of its own gets the place and the pixels that fit, and only when some do.
    int calls = 0;
    EXPECT_EQ(c.Write(4,
                      [&](uint8_t* d, int64_t k) {
                          ++calls;
                          EXPECT_EQ(d, row + 9);
                          EXPECT_EQ(k, 1);
                          d[2] = 9;
                      }),
              1);
    EXPECT_EQ(c.Write(4, [&](uint8_t*, int64_t) { ++calls; }), 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(row[11], 9);
    EXPECT_EQ(row[12], 0xEE);
}

TEST(ReadKit, BitReaderMsbFirst) {
    const uint8_t data[] = {0b10110011, 0b01011111, 0xF0};
    TIEBitReaderMSB r(data, sizeof data);
    EXPECT_EQ(r.Peek(3), 0b101u);
    EXPECT_EQ(r.Get(3), 0b101u);
    EXPECT_EQ(r.Get(9), 0b100110101u);
    r.AlignToByte();
    EXPECT_EQ(r.BitPos(), 16);
    EXPECT_EQ(r.Get(4), 0xFu);
    EXPECT_FALSE(r.Overrun());
    EXPECT_EQ(r.Peek(12), 0u); // past the end: zeros
    EXPECT_EQ(r.Get(4), 0u);
    EXPECT_TRUE(r.AtEnd());
    EXPECT_FALSE(r.Overrun());
    r.Skip(1);
    EXPECT_TRUE(r.Overrun());
    TIEBitReaderMSB empty(nullptr, 0);
    EXPECT_EQ(empty.Get(8), 0u);
    EXPECT_TRUE(empty.Overrun());
}

TEST(ReadKit, BitReaderLsbFirst) {
    const uint8_t data[] = {0b10110011, 0b01011111};
    TIEBitReaderLSB r(data, sizeof data);
    EXPECT_EQ(r.Get(3), 0b011);
    // Earlier bits become the low ones: the five left, 10110, stay at the bottom and 1111 from the
    // next byte goes above them.
    EXPECT_EQ(r.Get(9), 0b111110110);
    EXPECT_EQ(r.Get(4), 0b0101);
    // This reader signals the end with -1 in the result instead of a separate overrun flag, and
    // the failed read does not raise BytesUsed.
    EXPECT_EQ(r.Get(1), -1);
    EXPECT_EQ(r.BytesUsed(), 2);
}

// Reverses the bits inside each byte in place and keeps the byte order. 0xA5 reads the same both
// ways and so stays as it is.
TEST(ReadKit, ReversedBits) {
    uint8_t b[] = {0x01, 0x80, 0xF0, 0x00, 0xA5};
    IEReverseBits(b, sizeof b);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 5), (std::vector<uint8_t>{0x80, 0x01, 0x0F, 0x00, 0xA5}));
}
