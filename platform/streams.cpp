#include "platform/streams.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

// Works by really moving to the end and back, so the stream must be able to seek.
int64_t TStream::GetSize() {
    const int64_t pos = GetPosition();
    const int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(pos, TSeekOrigin::soBeginning);
    return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
    int64_t done = 0;
    auto* p = static_cast<uint8_t*>(buffer);
    while (done < count) {
        const int64_t n = Read(p + done, count - done);
        // Read may deliver less than asked, so only a result of 0 or below while bytes are missing
        // is an error. Bytes read before the throw stay consumed.
        if (n <= 0) throw EStreamError("Stream read error");
        done += n;
    }
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
    // There is no retry loop here: a derived Write has to take the whole count in one call.
    if (Write(buffer, count) != count) throw EStreamError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    if (count == 0) {
        source.SetPosition(0);
        count = source.GetSize();
    }
    // The buffer is at most 1 MiB: a copy of 2 MiB + 5 bytes runs as two full blocks and one of 5.
    // An empty source gives an empty buffer and returns 0.
    std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(count, 1 << 20)));
    int64_t done = 0;
    while (done < count) {
        const int64_t n = std::min<int64_t>(count - done, static_cast<int64_t>(buf.size()));
        source.ReadBuffer(buf.data(), n);
        WriteBuffer(buf.data(), n);
        done += n;
    }
    return done;
}

int64_t TStream::Remaining() {
    const int64_t pos = GetPosition();
    const int64_t size = GetSize();
    // A seek may leave the position past the end, which counts as nothing left.
    return size > pos ? size - pos : 0;
}

// ---- file stream

namespace {

[[noreturn]] void RaiseOpenError(const std::string& fileName, const char* reason) {
    throw EFOpenError("Cannot open file \"" + fileName + "\": " + reason);
}

// Reads errno, so it must directly follow the failed call.
[[noreturn]] void RaiseSeekError() { throw EStreamError(std::string("Stream seek error: ") + std::strerror(errno)); }

constexpr const char* kNotRegular = "not a regular file";

} // namespace

TFileStream::TFileStream(const std::string& fileName, unsigned mode) : fFileName(fileName) {
    // Opened without blocking, so that a FIFO cannot hold the caller in open (nor a device
    // become its terminal); only a regular file is kept, then read as usual.
    int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (mode == fmCreate) {
        flags |= O_RDWR | O_CREAT | O_TRUNC;
    } else {
        switch (mode & 0x3) {
        case fmOpenWrite: flags |= O_WRONLY; break;
        case fmOpenReadWrite: flags |= O_RDWR; break;
        default:
            flags |= O_RDONLY;
            fReadOnly = true;
            break;
        }
    }
    fFd = ::open(fileName.c_str(), flags, 0644);
    if (fFd < 0) RaiseOpenError(fileName, std::strerror(errno));
    struct stat st {};
    const char* reason = nullptr;
    if (::fstat(fFd, &st) != 0)
        reason = std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        reason = std::strerror(EISDIR);
    else if (!S_ISREG(st.st_mode))
        reason = kNotRegular;
    // The status flags the descriptor has are the ones it was opened with: no need to ask for them.
    else if (::fcntl(fFd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        reason = std::strerror(errno);
    if (reason) {
        ::close(fFd);
        fFd = -1;
        RaiseOpenError(fileName, reason);
    }
}

// ---- views of files
//
// A page of a mapped file that another program cut away raises SIGBUS when touched. The views are
// kept in a table the handler looks in: a fault inside one puts zero pages in place of the view
// from the faulting page on and marks the view lost, and the read that faulted goes on with zeros;
// the reader then sees ViewLost() and treats the file as cut. A fault anywhere else goes to the
// handler that was there before.

namespace {

struct TViewSlot {
    std::atomic<uintptr_t> Begin{0};
    std::atomic<uintptr_t> End{0};
    std::atomic<bool> Lost{false};
};
constexpr int kViewSlots = 64;
TViewSlot gViews[kViewSlots];
struct sigaction gPreviousBus {};
uintptr_t gPageSize = 4096;

void OnBusError(int sig, siginfo_t* info, void* context) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    for (TViewSlot& v : gViews) {
        const uintptr_t begin = v.Begin.load(std::memory_order_acquire), end = v.End.load(std::memory_order_acquire);
        if (begin == 0 || at < begin || at >= end) continue;
        const uintptr_t page = at & ~(gPageSize - 1);
        if (::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
                   0) == MAP_FAILED)
            break;
        v.Lost.store(true, std::memory_order_release);
        return;
    }
    if (gPreviousBus.sa_flags & SA_SIGINFO) {
        gPreviousBus.sa_sigaction(sig, info, context);
        return;
    }
    if (gPreviousBus.sa_handler != SIG_DFL && gPreviousBus.sa_handler != SIG_IGN) {
        gPreviousBus.sa_handler(sig);
        return;
    }
    // The default action: the fault repeats on return and ends the process.
    ::sigaction(SIGBUS, &gPreviousBus, nullptr);
}

bool InstallBusHandler() {
    static const bool installed = [] {
        const long page = ::sysconf(_SC_PAGESIZE);
        if (page > 0) gPageSize = static_cast<uintptr_t>(page);
        struct sigaction sa {};
        sa.sa_sigaction = OnBusError;
        sa.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        return ::sigaction(SIGBUS, &sa, &gPreviousBus) == 0;
    }();
    return installed;
}

// A free slot claimed for [begin, end) (end rounded up to whole pages), or -1 when all are taken.
int ClaimViewSlot(uintptr_t begin, uintptr_t end) {
    end = (end + gPageSize - 1) & ~(gPageSize - 1);
    for (int i = 0; i < kViewSlots; ++i) {
        uintptr_t expected = 0;
        if (gViews[i].Begin.compare_exchange_strong(expected, uintptr_t(1), std::memory_order_acq_rel)) {
            gViews[i].Lost.store(false, std::memory_order_relaxed);
            gViews[i].End.store(end, std::memory_order_release);
            gViews[i].Begin.store(begin, std::memory_order_release);
            return i;
        }
    }
    return -1;
}

void ReleaseViewSlot(int i) {
    gViews[i].End.store(0, std::memory_order_release);
    gViews[i].Begin.store(0, std::memory_order_release);
}

} // namespace

TFileStream::~TFileStream() {
    if (fMap) {
        ReleaseViewSlot(fMapSlot);
        ::munmap(fMap, static_cast<size_t>(fMapSize));
    }
    if (fFd >= 0) ::close(fFd);
}

bool TFileStream::ViewLost() const { return fMap && gViews[fMapSlot].Lost.load(std::memory_order_acquire); }

const uint8_t* TFileStream::MapView(int64_t& size) {
    if (!fMapTried) {
        fMapTried = true;
        struct stat st {};
        // A file opened for writing may change under the view; an empty one cannot be mapped.
        if (fReadOnly && ::fstat(fFd, &st) == 0 && st.st_size > 0 &&
            static_cast<uint64_t>(st.st_size) <= static_cast<uint64_t>(SIZE_MAX)) {
            void* p = InstallBusHandler()
                ? ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fFd, 0)
                : MAP_FAILED;
            if (p != MAP_FAILED) {
                const uintptr_t begin = reinterpret_cast<uintptr_t>(p);
                fMapSlot = ClaimViewSlot(begin, begin + static_cast<uintptr_t>(st.st_size));
                if (fMapSlot < 0) {
                    ::munmap(p, static_cast<size_t>(st.st_size)); // too many views open: read instead
                } else {
                    fMap = p;
                    fMapSize = static_cast<int64_t>(st.st_size);
                }
            }
        }
    }
    size = fMap ? fMapSize : 0;
    return static_cast<const uint8_t*>(fMap);
}

void TFileStream::ReleaseView(int64_t offset, int64_t count) {
    if (!fMap || offset < 0 || count <= 0 || offset >= fMapSize) return;
    // Whole pages inside the range only: the pages at its ends may hold bytes still in use.
    const int64_t page = ::sysconf(_SC_PAGESIZE);
    const int64_t from = (offset + page - 1) / page * page;
    const int64_t to = (offset + std::min(count, fMapSize - offset)) / page * page;
    if (to > from) ::madvise(static_cast<uint8_t*>(fMap) + from, static_cast<size_t>(to - from), MADV_DONTNEED);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
    if (count <= 0) return 0;
    int64_t done = 0;
    auto* p = static_cast<uint8_t*>(buffer);
    while (done < count) {
        const ssize_t n = ::read(fFd, p + done, static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30)));
        if (n < 0 && errno == EINTR) continue;
        // End of file and a read error both end the loop; the caller sees just a short count.
        if (n <= 0) break;
        done += n;
    }
    return done;
}

int64_t TFileStream::ReadAt(void* buffer, int64_t count, int64_t offset) {
    // The stream is opened on regular files only: every one of them reads at a position.
    if (count <= 0 || offset < 0) return 0;
    int64_t done = 0;
    auto* p = static_cast<uint8_t*>(buffer);
    while (done < count) {
        const ssize_t n = ::pread(fFd, p + done, static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30)),
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    int64_t done = 0;
    auto* p = static_cast<const uint8_t*>(buffer);
    while (done < count) {
        const ssize_t n = ::write(fFd, p + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    // The target is made absolute first, so that one before the start clamps to 0 and a failing
    // seek is told from it: a stream that cannot seek raises rather than being misread.
    int64_t base = 0;
    // With a size of 100, soEnd and -30 give 70, while soEnd and -130 give -30, which becomes 0.
    if (origin != TSeekOrigin::soBeginning) {
        const off_t b = ::lseek(fFd, 0, origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END);
        if (b < 0) RaiseSeekError();
        base = static_cast<int64_t>(b);
        if (origin == TSeekOrigin::soCurrent && offset == 0) return base;
    }
    int64_t target;
    if (__builtin_add_overflow(base, offset, &target)) target = offset < 0 ? 0 : INT64_MAX;
    if (target < 0) target = 0;
    const off_t r = ::lseek(fFd, static_cast<off_t>(target), SEEK_SET);
    if (r < 0) RaiseSeekError();
    return static_cast<int64_t>(r);
}

int64_t TFileStream::GetSize() {
    struct stat st {};
    // Unlike the base version, fstat leaves the file offset alone.
    if (::fstat(fFd, &st) == 0 && S_ISREG(st.st_mode)) return static_cast<int64_t>(st.st_size);
    return TStream::GetSize();
}

// ---- memory streams

static int64_t SeekIn(int64_t pos, int64_t size, int64_t offset, TSeekOrigin origin) {
    // Shared by both memory streams. The result is not limited to size, so a position past the end
    // is allowed.
    int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? pos : size;
    int64_t r;
    if (__builtin_add_overflow(base, offset, &r)) r = offset < 0 ? 0 : INT64_MAX;
    return r < 0 ? 0 : r;
}

TMemoryStream::TMemoryStream(const void* data, int64_t size) {
    if (size > 0) fData.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
    const int64_t size = GetSize();
    // Also keeps size - fPos below from going negative after a seek past the end.
    if (count <= 0 || fPos >= size) return 0;
    const int64_t n = std::min(count, size - fPos);
    std::memcpy(buffer, fData.data() + fPos, static_cast<size_t>(n));
    fPos += n;
    return n;
}

namespace {
int64_t CopyAt(const uint8_t* data, int64_t size, void* buffer, int64_t count, int64_t offset) {
    if (count <= 0 || offset < 0 || offset >= size) return 0;
    const int64_t n = std::min(count, size - offset);
    std::memcpy(buffer, data + offset, static_cast<size_t>(n));
    return n;
}
} // namespace

int64_t TMemoryStream::ReadAt(void* buffer, int64_t count, int64_t offset) {
    return CopyAt(fData.data(), GetSize(), buffer, count, offset);
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    const int64_t end = fPos + count;
    // Writing past the end fills the gap with zeros: size 10, position 15 and 5 bytes give size
    // 20, with bytes 10 to 14 zero.
    if (end > GetSize()) fData.resize(static_cast<size_t>(end));
    std::memcpy(fData.data() + fPos, buffer, static_cast<size_t>(count));
    fPos = end;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    fPos = SeekIn(fPos, GetSize(), offset, origin);
    return fPos;
}

void TMemoryStream::SetSize(int64_t size) {
    fData.resize(static_cast<size_t>(std::max<int64_t>(size, 0)));
    if (fPos > size) fPos = size;
}

void TMemoryStream::Clear() {
    fData.clear();
    // clear alone would keep the allocated memory.
    fData.shrink_to_fit();
    fPos = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
    source.SetPosition(0);
    const int64_t size = source.GetSize();
    fData.resize(static_cast<size_t>(std::max<int64_t>(size, 0)));
    fPos = 0;
    // If this throws, the old contents are already gone.
    if (size > 0) source.ReadBuffer(fData.data(), size);
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
    TFileStream f(fileName);
    LoadFromStream(f);
}

int64_t TBorrowedMemoryStream::Read(void* buffer, int64_t count) {
    if (count <= 0 || fPos >= fSize) return 0;
    const int64_t n = std::min(count, fSize - fPos);
    std::memcpy(buffer, fData + fPos, static_cast<size_t>(n));
    fPos += n;
    return n;
}

int64_t TBorrowedMemoryStream::ReadAt(void* buffer, int64_t count, int64_t offset) {
    return CopyAt(fData, fSize, buffer, count, offset);
}

int64_t TBorrowedMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    fPos = SeekIn(fPos, fSize, offset, origin);
    return fPos;
}

// ---- string list

int TStringList::IndexOf(const std::string& s) const {
    for (size_t i = 0; i < fItems.size(); ++i)
        if (fItems[i] == s) return static_cast<int>(i);
    return -1;
}

std::string TStringList::GetText() const {
    std::string r;
    for (const auto& s : fItems) {
        r += s;
        r += '\n';
    }
    return r;
}

void TStringList::SetText(const std::string& text) {
    fItems.clear();
    std::string cur;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            fItems.push_back(cur);
            cur.clear();
            // CR LF counts as one line end; otherwise it would add an extra empty item.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            cur += c;
        }
    }
    // Keeps a last line without a line end. "a\n\nb" gives "a", "" and "b", while "a\n" gives just
    // "a", so text from GetText splits back into the same items if none contains a line end.
    if (!cur.empty()) fItems.push_back(cur);
}

} // namespace corvane
