// The sample WMF and EMF files: each rendering against an independent reference rendering, by a
// loose similarity (both scaled to one size and blurred), and the records the files hold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "image/ietypes.h"
#include "imageio/imageio.h"
#include "formats/metafile/metafile.h"
#include "formats/metafile/metafilerecords.h"

#include <QImage>

using namespace corvane;
namespace fs = std::filesystem;

namespace {

const fs::path kCorpus = CORVANE_CORPUS_DIR;
constexpr int kGrid = 48;
constexpr int kBlur = 2; // box radius in grid cells

// The references their own notes mark ok, less five whose reference is off in a way these
// renderings are not: test-000, -013, -022 and -033 come from a reference device of
// non-square pixels (1280 x 800 over 320 x 240 mm), which the reference maps with one scale and
// so cuts the drawing (test-000 loses its legend); test-167 has its world-transformed ellipses
// moved and shows a line of text that lies below the frame. The files marked wrong, empty or
// partial (a hollow brush filled, a drawing moved by its bounds, an EMF+-only file left blank,
// a plain WMF squeezed onto a default page, missing lines or Symbol glyphs) are not compared.
const char* const kComparable[] = {
    "emf/libemf2svg-ea/EA-test-file-003.emf",
    "emf/libemf2svg-ea/EA-test-file-012.emf",
    "emf/libemf2svg/test-023.emf",
    "emf/libemf2svg/test-030.emf",
    "emf/libemf2svg/test-050.emf",
    "emf/libemf2svg/test-092.emf",
    "emf/libemf2svg/test-100.emf",
    "emf/libemf2svg/test-123.emf",
    "emf/libemf2svg/test-132.emf",
    "emf/libemf2svg/test-152.emf",
    "emf/libemf2svg/test-154.emf",
    "emf/libemf2svg/test-166.emf",
    "emf/libemf2svg/test-184.emf",
    "emf/libemf2svg/test-186.emf",
    "emf/libuemf/test_libuemf_ref.emf",
    "emf/libuemf/test_mm_isotropic_ref.emf",
    "emf/libuemf/test_mm_twips_ref.emf",
    "wmf/libwmf/Eg.wmf",
    "wmf/libwmf/anim0002.wmf",
    "wmf/libwmf/fjftest.wmf",
    "wmf/libwmf/sample.wmf",
    "wmf/libwmf/sample2.wmf",
    "wmf/pillow/drawing.wmf",
};

// Gray levels of an image averaged over a kGrid x kGrid lattice, then a box blur; gray(x, y)
// gives a pixel's level.
template <class TGray>
std::vector<double> Grid(int w, int h, TGray gray) {
    std::vector<double> sum(kGrid * kGrid, 0), count(kGrid * kGrid, 0);
    for (int y = 0; y < h; ++y) {
        const int gy = int(int64_t(y) * kGrid / h);
        for (int x = 0; x < w; ++x) {
            const size_t cell = size_t(gy * kGrid + int(int64_t(x) * kGrid / w));
            sum[cell] += gray(x, y);
            count[cell] += 1;
        }
    }
    std::vector<double> g(kGrid * kGrid, 255);
    for (size_t i = 0; i < g.size(); ++i)
        if (count[i] > 0) g[i] = sum[i] / count[i];
    std::vector<double> blurred(g.size());
    for (int y = 0; y < kGrid; ++y)
        for (int x = 0; x < kGrid; ++x) {
            double s = 0;
            int n = 0;
            for (int dy = -kBlur; dy <= kBlur; ++dy)
                for (int dx = -kBlur; dx <= kBlur; ++dx) {
                    const int xx = x + dx, yy = y + dy;
                    if (xx < 0 || yy < 0 || xx >= kGrid || yy >= kGrid) continue;
                    s += g[size_t(yy * kGrid + xx)];
                    ++n;
                }
            blurred[size_t(y * kGrid + x)] = s / n;
        }
    return blurred;
}

double MeanDifference(const std::vector<double>& a, const std::vector<double>& b) {
    double d = 0;
    for (size_t i = 0; i < a.size(); ++i) d += std::fabs(a[i] - b[i]);
    return d / double(a.size());
}

class MetafileCorpus : public testing::Test {
protected:
    void SetUp() override {
        fDpiX = gSystemDPIX;
        fDpiY = gSystemDPIY;
        gSystemDPIX = gSystemDPIY = 96;
    }
    void TearDown() override {
        gSystemDPIX = fDpiX;
        gSystemDPIY = fDpiY;
    }
    int fDpiX = 0, fDpiY = 0;
};

} // namespace

TEST_F(MetafileCorpus, RenderingsResembleTheReferences) {
    if (!fs::exists(kCorpus / "oracle/render")) GTEST_SKIP() << "no sample corpus";
    const std::vector<double> blank(kGrid * kGrid, 255);
    for (const char* rel : kComparable) {
        TImageIO ours;
        ours.LoadFromFile((kCorpus / rel).string());
        ASSERT_FALSE(ours.GetAborting()) << rel;
        TIEBitmap& b = *ours.GetIEBitmap();
        const std::vector<double> o = Grid(b.GetWidth(), b.GetHeight(), [&](int x, int y) {
            const uint8_t* p = b.GetScanLine(y) + 3 * x;
            return (p[0] + p[1] + p[2]) / 3.0;
        });
        // The references are PNG files; Qt reads them here, independently of the program's readers.
        const QImage reference(
            QString::fromStdString((kCorpus / "oracle/render" / (std::string(rel) + ".png")).string()));
        ASSERT_FALSE(reference.isNull()) << rel;
        const std::vector<double> r = Grid(reference.width(), reference.height(), [&](int x, int y) {
            const QRgb p = reference.pixel(x, y);
            return (qRed(p) + qGreen(p) + qBlue(p)) / 3.0;
        });
        const double diff = MeanDifference(o, r), page = MeanDifference(blank, r);
        std::printf("  %-44s %4dx%-4d difference %6.2f, blank page %6.2f\n", rel, ours.GetParams().Width,
                    ours.GetParams().Height, diff, page);
        // Well below what an empty page scores; a reference that is itself empty wants a near-empty picture.
        if (page < 2) {
            EXPECT_LT(diff, 2.0) << rel;
        } else {
            EXPECT_LT(diff, 0.5 * page) << rel;
        }
    }
}

TEST_F(MetafileCorpus, EveryFileIsWalkedToItsEnd) {
    if (!fs::exists(kCorpus / "wmf")) GTEST_SKIP() << "no sample corpus";
    TMetafileNullPainter painter;
    std::map<std::string, std::set<uint32_t>> seen, unhandled;
    for (const char* dir : {"wmf", "emf"}) {
        for (const auto& entry : fs::recursive_directory_iterator(kCorpus / dir)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
            TMetafile mf;
            ASSERT_TRUE(mf.Load(bytes)) << entry.path();
            TMetafileStats stats;
            mf.Play(painter, 200, 200, &stats);
            EXPECT_FALSE(stats.Truncated) << entry.path();
            seen[dir].insert(stats.Seen.begin(), stats.Seen.end());
            unhandled[dir].insert(stats.Unhandled.begin(), stats.Unhandled.end());
        }
    }
    for (const auto& [dir, types] : seen) {
        std::printf("  %s records met:", dir.c_str());
        for (uint32_t t : types) {
            // A type the documentation does not list keeps its number.
            const char* name = dir == "emf" ? EmfRecordName(t) : WmfRecordName(t);
            char label[16];
            if (!name) std::snprintf(label, sizeof label, "0x%x", t);
            std::printf(unhandled[dir].count(t) ? " [%s]" : " %s", name ? name : label);
        }
        std::printf("   ([..]: passed over)\n");
    }
    // Broken files end safely: an abort or a picture, never more.
    for (const auto& entry : fs::recursive_directory_iterator(kCorpus / "broken")) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".wmf" && ext != ".emf")) continue;
        TImageIO io;
        io.LoadFromFile(entry.path().string());
        if (!io.GetAborting()) {
            EXPECT_LE(io.GetParams().Width, 2799) << entry.path();
        }
    }
}
