#include "image/iememmap.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace corvane {

std::string DefTEMPPATH;

namespace {
// Short fixed prefix of the temporary image files.
constexpr const char* kTempPrefix = "iet";
} // namespace

// The system's folder as the C++ library finds it (TMPDIR, TMP, TEMP, TEMPDIR, else /tmp, and only
// when it is a folder), asked of the system directly: the library's file system code would bring
// its streams and locales into every program that links the image library.
std::string IETempFolder() {
    if (!DefTEMPPATH.empty()) return DefTEMPPATH;
    const char* dir = nullptr;
    for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"})
        if (!dir) dir = secure_getenv(name);
    if (!dir) dir = "/tmp";
    struct stat st {};
    if (*dir == '\0' || stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) return "/tmp";
    return dir;
}

TIEMemoryMapped::~TIEMemoryMapped() { Free(); }

// The folder and every missing one above it; a failure shows when the file cannot be made in it.
static void CreateFolders(const std::string& folder) {
    struct stat st {};
    if (folder.empty() || stat(folder.c_str(), &st) == 0) return;
    for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1))
        mkdir(folder.substr(0, slash).c_str(), 0777);
    mkdir(folder.c_str(), 0777);
}

// A file with no name in the folder, so that its space returns when the process ends, however it
// ends: made without a name where the file system can, else named and unlinked at once, before
// any space is reserved for it.
static int CreateUnnamedFile(const std::string& folder) {
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string templ = folder;
    if (templ.back() != '/') templ += '/';
    templ += kTempPrefix;
    templ += "XXXXXX";
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) unlink(name.data());
    return fd;
}

bool TIEMemoryMapped::Create(int64_t size) {
    Free();
    if (size <= 0) return false;
    const std::string folder = IETempFolder();
    CreateFolders(folder);
    const int fd = CreateUnnamedFile(folder);
    if (fd < 0) return false;
    bool ok = posix_fallocate(fd, 0, static_cast<off_t>(size)) == 0;
    struct stat st {};
    ok = ok && fstat(fd, &st) == 0 && st.st_size == static_cast<off_t>(size);
    if (!ok) {
        close(fd);
        return false;
    }
    fFd = fd;
    fSize = size;
    fFileName = "/proc/self/fd/" + std::to_string(fd);
    return true;
}

uint8_t* TIEMemoryMapped::Map(int64_t offset, int64_t length) {
    if (fFd < 0 || offset < 0 || length <= 0 || offset > fSize - length) return nullptr;
    const int64_t start = offset & ~(kViewAlignment - 1);
    // Rows are asked for one after another: a view that reaches on past the row serves the rows
    // that follow without mapping again (one mapping per row makes a tall image cost a system
    // call per row).
    const int64_t viewLength = std::max(offset - start + length, std::min(kViewMinLength, fSize - start));
    // A caller asking again for bytes the current view already covers keeps it.
    if (fView && offset >= fViewStart && offset + length <= fViewStart + fViewLength)
        return static_cast<uint8_t*>(fView) + (offset - fViewStart);
    Unmap();
    void* v = mmap(nullptr, static_cast<size_t>(viewLength), PROT_READ | PROT_WRITE, MAP_SHARED, fFd,
                   static_cast<off_t>(start));
    if (v == MAP_FAILED) return nullptr;
    fView = v;
    fViewStart = start;
    fViewLength = viewLength;
    return static_cast<uint8_t*>(v) + (offset - start);
}

void TIEMemoryMapped::Unmap() {
    if (fView) munmap(fView, static_cast<size_t>(fViewLength));
    fView = nullptr;
    fViewStart = 0;
    fViewLength = 0;
}

void TIEMemoryMapped::Free() {
    Unmap();
    if (fFd >= 0) close(fFd);
    fFd = -1;
    fSize = 0;
    fFileName.clear();
}

} // namespace corvane
