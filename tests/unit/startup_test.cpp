// What corvane-info starts with: the libraries its dynamic section names (and theirs), none of
// Qt Gui, X11 or the font stack; the metafile painter comes from its module when first drawn.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <elf.h>

#include "imageio/imageio.h"
#include "platform/libexpat.h"
#include "platform/liblcms2.h"
#include "platform/libm.h"
#include "platform/libpng.h"
#include "platform/libz.h"
#include "platform/metafilemodule.h"
#include "tests/sanitizers.h"
#include "tests/unit/metafiletestutil.h"
#include "tools/iedigest.h"

using namespace corvane;

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

template <class T>
bool At(const std::vector<uint8_t>& f, uint64_t offset, T& out) {
    if (offset > f.size() || f.size() - offset < sizeof(T)) return false;
    std::memcpy(&out, f.data() + offset, sizeof(T));
    return true;
}

struct TDynamic {
    bool Ok = false;
    std::vector<std::string> Needed;
    std::vector<std::string> RunPath;
};

// DT_NEEDED and DT_RUNPATH/DT_RPATH of a 64-bit ELF file, read from its PT_DYNAMIC segment; the
// string table's address is turned into a file offset through the PT_LOAD segments.
TDynamic ReadDynamic(const std::string& path) {
    TDynamic d;
    const std::vector<uint8_t> f = ReadFile(path);
    Elf64_Ehdr eh;
    if (!At(f, 0, eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return d;
    std::vector<Elf64_Phdr> loads;
    Elf64_Phdr dyn{};
    bool haveDyn = false;
    for (uint64_t i = 0; i < eh.e_phnum; ++i) {
        Elf64_Phdr ph;
        if (!At(f, eh.e_phoff + i * sizeof(Elf64_Phdr), ph)) return d;
        if (ph.p_type == PT_LOAD) loads.push_back(ph);
        if (ph.p_type == PT_DYNAMIC) {
            dyn = ph;
            haveDyn = true;
        }
    }
    d.Ok = true;
    if (!haveDyn) return d; // a static program needs nothing
    std::vector<uint64_t> needed, runPath;
    uint64_t strtab = 0;
    for (uint64_t off = dyn.p_offset; off + sizeof(Elf64_Dyn) <= dyn.p_offset + dyn.p_filesz;
         off += sizeof(Elf64_Dyn)) {
        Elf64_Dyn e;
        if (!At(f, off, e) || e.d_tag == DT_NULL) break;
        if (e.d_tag == DT_NEEDED) needed.push_back(e.d_un.d_val);
        if (e.d_tag == DT_RUNPATH || e.d_tag == DT_RPATH) runPath.push_back(e.d_un.d_val);
        if (e.d_tag == DT_STRTAB) strtab = e.d_un.d_ptr;
    }
    uint64_t strOffset = 0;
    bool mapped = false;
    for (const Elf64_Phdr& l : loads)
        if (strtab >= l.p_vaddr && strtab < l.p_vaddr + l.p_filesz) {
            strOffset = strtab - l.p_vaddr + l.p_offset;
            mapped = true;
        }
    if (!mapped) {
        d.Ok = false;
        return d;
    }
    auto str = [&](uint64_t index) {
        std::string s;
        for (uint64_t p = strOffset + index; p < f.size() && f[p]; ++p) s += char(f[p]);
        return s;
    };
    for (uint64_t n : needed) d.Needed.push_back(str(n));
    for (uint64_t r : runPath) {
        const std::string list = str(r);
        size_t start = 0;
        for (size_t colon; (colon = list.find(':', start)) != std::string::npos; start = colon + 1)
            d.RunPath.push_back(list.substr(start, colon - start));
        d.RunPath.push_back(list.substr(start));
    }
    return d;
}

// Every library the program maps at its start: its needs and theirs, found as the loader finds
// them (run path, then the system's folders).
std::set<std::string> LoadedAtStart(const std::string& program, std::vector<std::string>& unresolved) {
    const std::vector<std::string> system = {
        "/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib64", "/usr/lib64", "/lib", "/usr/lib",
        "/usr/local/lib"};
    std::set<std::string> seen;
    std::vector<std::pair<std::string, std::vector<std::string>>> todo = {{program, {}}};
    while (!todo.empty()) {
        const auto [path, inheritedRunPath] = todo.back();
        todo.pop_back();
        const TDynamic d = ReadDynamic(path);
        if (!d.Ok) continue;
        const std::vector<std::string> runPath = d.RunPath.empty() ? inheritedRunPath : d.RunPath;
        for (const std::string& name : d.Needed) {
            if (!seen.insert(name).second) continue;
            std::string found;
            std::vector<std::string> dirs = runPath;
            dirs.insert(dirs.end(), system.begin(), system.end());
            for (const std::string& dir : dirs)
                if (fs::exists(fs::path(dir) / name)) {
                    found = (fs::path(dir) / name).string();
                    break;
                }
            if (found.empty())
                unresolved.push_back(name);
            else
                todo.push_back({found, runPath});
        }
    }
    return seen;
}

} // namespace

TEST(Startup, CorvaneInfoMapsNoToolkitGraphicsOrFontLibrary) {
    std::vector<std::string> unresolved;
    const std::set<std::string> libs = LoadedAtStart(CORVANE_INFO_EXE, unresolved);
    ASSERT_FALSE(libs.empty()) << "no dynamic section read from " << CORVANE_INFO_EXE;
    EXPECT_TRUE(libs.count("libc.so.6")) << "the walk found the C library";
    const char* forbidden[] = {"libQt6Gui", "libQt6Widgets", "libX11",      "libxcb",      "libEGL",  "libGL",
                               "libOpenGL", "libfontconfig", "libfreetype", "libharfbuzz", "libdbus", "libQt6DBus"};
    for (const std::string& lib : libs)
        for (const char* f : forbidden) EXPECT_NE(lib.rfind(f, 0), 0u) << CORVANE_INFO_EXE << " maps " << lib;
    for (const std::string& name : unresolved) ADD_FAILURE() << "not found: " << name;
}

// The libraries of one format or one kind of metadata are opened on their first file, not
// mapped by every start.
TEST(Startup, CorvaneInfoOpensOneFormatsLibrariesOnFirstUse) {
    std::vector<std::string> unresolved;
    const std::set<std::string> libs = LoadedAtStart(CORVANE_INFO_EXE, unresolved);
    ASSERT_TRUE(libs.count("libjpeg.so.62")) << "the walk found the JPEG library the program links";
    const char* later[] = {"libpng",  "liblcms2", "libexpat",   "libz.",       "libopenjp2", "libwebp",
                           "libheif", "libjxl",   "libavcodec", "libavformat", "libcrypto"};
    for (const std::string& lib : libs)
        for (const char* l : later) EXPECT_NE(lib.rfind(l, 0), 0u) << CORVANE_INFO_EXE << " maps " << lib;
#ifndef CORVANE_ASAN
    // The sanitizers' runtime needs libm itself; the program, linked as shipped, does not.
    EXPECT_FALSE(libs.count("libm.so.6")) << CORVANE_INFO_EXE << " maps libm";
#endif
}

// Declared, never defined: no library has it.
extern "C" void corvane_absent_function();

namespace {

// The same opening over a library that is not installed and over one that lacks a function.
#define CORVANE_TEST_ONE(X) X(inflateEnd)
#define CORVANE_TEST_LACKING(X) X(inflateEnd) X(corvane_absent_function)
struct TOneFunction {
    CORVANE_TEST_ONE(CORVANE_DYNLIB_POINTER)
};
struct TLackingFunction {
    CORVANE_TEST_LACKING(CORVANE_DYNLIB_POINTER)
};
CORVANE_DYNLIB_TABLE(TOneFunction, AbsentLibrary, "libcorvane-absent.so.0", CORVANE_TEST_ONE)
CORVANE_DYNLIB_TABLE(TLackingFunction, LackingLibrary, kIEZlibName, CORVANE_TEST_LACKING)
CORVANE_DYNLIB_TABLE(TOneFunction, PresentLibrary, kIEZlibName, CORVANE_TEST_ONE)

} // namespace

TEST(Startup, LibraryTableIsNullWhenTheLibraryOrAFunctionIsMissing) {
    EXPECT_EQ(AbsentLibrary(), nullptr);
    EXPECT_EQ(LackingLibrary(), nullptr);
    ASSERT_NE(PresentLibrary(), nullptr);
    EXPECT_NE(PresentLibrary()->inflateEnd, nullptr);
    // Asked again, the first answer stands.
    EXPECT_EQ(AbsentLibrary(), nullptr);
    EXPECT_EQ(PresentLibrary(), PresentLibrary());
}

TEST(Startup, LibrariesOpenedOnFirstUseHaveEveryFunction) {
    EXPECT_TRUE(IELibPng()) << kIELibPngName;
    EXPECT_TRUE(IELcms2()) << kIELcms2Name;
    EXPECT_TRUE(IEExpat()) << kIEExpatName;
    EXPECT_TRUE(IEZlib()) << kIEZlibName;
    EXPECT_TRUE(IELibm()) << kIELibmName;
}

// corvane-info's calls of these functions land in the forwarders; this program calls libm itself.
extern "C" {
double __wrap_atan2(double, double);
double __wrap_cos(double);
double __wrap_fmod(double, double);
double __wrap_hypot(double, double);
double __wrap_pow(double, double);
double __wrap_sin(double);
void __wrap_sincos(double, double*, double*);
double __wrap_tan(double);
}

TEST(Startup, LibmForwardersGiveTheLibrarysOwnResults) {
    const auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    // Arguments in both orders, signs and quadrants, a huge argument of the trigonometric ones;
    // read through volatile, so that the compiler works out none of the results itself.
    volatile double xs[] = {0.0, -0.0, 0.5, -1.25, 3.0, 1e-300, 123456.789, -1e22, 0.1 + 0.2};
    for (double x : xs) {
        EXPECT_TRUE(same(__wrap_cos(x), std::cos(x))) << x;
        EXPECT_TRUE(same(__wrap_sin(x), std::sin(x))) << x;
        EXPECT_TRUE(same(__wrap_tan(x), std::tan(x))) << x;
        double s = 0, c = 0;
        __wrap_sincos(x, &s, &c);
        EXPECT_TRUE(same(s, std::sin(x)) && same(c, std::cos(x))) << x;
        for (double y : xs) {
            EXPECT_TRUE(same(__wrap_atan2(x, y), std::atan2(x, y))) << x << ", " << y;
            EXPECT_TRUE(same(__wrap_hypot(x, y), std::hypot(x, y))) << x << ", " << y;
            EXPECT_TRUE(same(__wrap_pow(x, y), std::pow(x, y))) << x << ", " << y;
            if (y != 0) {
                EXPECT_TRUE(same(__wrap_fmod(x, y), std::fmod(x, y))) << x << ", " << y;
            }
        }
    }
}

TEST(Startup, ElfReaderSeesQtGuiInTheMetafileModule) {
    // The check above would pass on a reader that sees nothing: the module does need Qt Gui.
    const std::string module = IEMetafileModulePath();
    ASSERT_FALSE(module.empty()) << "the metafile module was not found";
    const TDynamic d = ReadDynamic(module);
    ASSERT_TRUE(d.Ok);
    bool gui = false;
    for (const std::string& n : d.Needed) gui = gui || n.rfind("libQt6Gui", 0) == 0;
    EXPECT_TRUE(gui);
}

TEST(Startup, CorvaneInfoDrawsMetafilesThroughTheModule) {
    using namespace corvane::mftest;
    TEmf e;
    e.Rec(EMR_CREATEBRUSHINDIRECT, {1, 0, int32_t(Rgb(255, 0, 0)), 0}); // solid red
    e.Rec(EMR_SELECTOBJECT, {1});
    e.Rec(EMR_SETMAPMODE, {8}); // MM_ANISOTROPIC: a window of 2 x 2 ...
    e.Rec(EMR_SETWINDOWEXTEX, {2, 2});
    e.Rec(EMR_SETVIEWPORTEXTEX, {2646, 2646}); // ... over the frame (100 pixels at 96 dpi)
    e.Rec(EMR_RECTANGLE, {0, 0, 1, 2});        // over the left half
    const fs::path path = fs::path(testing::TempDir()) / "corvane-startup.emf";
    const std::vector<uint8_t> bytes = e.Build(2646, 2646);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    TImageIO io;
    io.LoadFromFile(path.string());
    ASSERT_FALSE(io.GetAborting());
    TIEBitmap& b = *io.GetIEBitmap();
    ASSERT_GT(b.GetHeight(), 30);
    ASSERT_GT(b.GetWidth(), 30);
    const uint8_t* inside = b.GetScanLine(b.GetHeight() / 4) + 3 * (b.GetWidth() / 4);
    EXPECT_EQ(inside[2], 255);
    EXPECT_EQ(inside[1], 0) << "the rectangle is drawn";
    const std::string digest = IEBitmapDigest(b);

    const std::string cmd = std::string("'") + CORVANE_INFO_EXE + "' --digest '" + path.string() + "'";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    std::string out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    EXPECT_EQ(pclose(p), 0);
    EXPECT_NE(out.find(digest), std::string::npos) << out;
    fs::remove(path);
}
