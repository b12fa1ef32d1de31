#include "image/iepixelstore.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace corvane {

bool IEHugePagesOffered() {
    // The setting is read once, on the first call; later changes to it go unnoticed by this
    // process.
    static const bool offered = [] {
        std::FILE* f = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
        if (!f) return false;
        char text[128] = {};
        const size_t n = std::fread(text, 1, sizeof text - 1, f);
        std::fclose(f);
        text[n] = '\0';
        // The chosen mode is the bracketed one: "always [madvise] never".
        return std::strstr(text, "[always]") != nullptr || std::strstr(text, "[madvise]") != nullptr;
    }();
    return offered;
}

void IEAdviseHugePages(void* p, size_t size) {
#ifdef MADV_HUGEPAGE
    if (!p || !IEHugePagesOffered()) return;
    // Rounds the start up and the end down: 4 MiB at address 3 MiB covers 3 to 7, so only 4 to 6
    // is advised.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kIEHugePageSize - 1) & ~(kIEHugePageSize - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + size) & ~(kIEHugePageSize - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)size;
#endif
}

namespace {

thread_local bool tNoPrefault = false;

size_t MappedLength(size_t size) { return (size + kIEHugePageSize - 1) & ~(kIEHugePageSize - 1); }

// The kernel zeroes each fresh page on its first touch, on the thread that touches it: for a
// large image that is most of what reading an uncompressed file costs. The pages are touched here
// by a few threads at once, each over its own part, so that the zeroing runs side by side.
void PrefaultInParallel(uint8_t* block, size_t length) {
    if (length < kIEPrefaultMin || tNoPrefault) return;
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t parts = std::min({kIEPrefaultThreads, cores, length / (kIEPrefaultMin / 2)});
    if (parts < 2) return;
    const size_t part = ((length / parts) + kIEHugePageSize - 1) & ~(kIEHugePageSize - 1);
    auto touch = [](uint8_t* from, uint8_t* to) {
        for (volatile uint8_t* p = from; p < to; p += 4096) *p = 0;
    };
    std::vector<std::thread> threads;
    threads.reserve(parts - 1);
    uint8_t* const end = block + length;
    for (size_t i = 1; i < parts && block + i * part < end; ++i) {
        uint8_t* from = block + i * part;
        uint8_t* to = std::min(end, from + part);
        try {
            threads.emplace_back(touch, from, to);
        } catch (const std::system_error&) {
            touch(from, to); // no thread to be had: the pages are zeroed here instead
        }
    }
    touch(block, std::min(end, block + part));
    for (std::thread& t : threads) t.join();
}

} // namespace

uint8_t* IEAllocPixelBlock(size_t size) {
    if (size == 0) return nullptr;
    if (size < kIEMappedBlockMin) return static_cast<uint8_t*>(std::calloc(size, 1));
    const size_t length = MappedLength(size);
    if (length < size) return nullptr;
    // Map one huge page more than needed and trim both ends, so that the block starts on a
    // 2 MiB boundary and every page of it can be a huge one.
    const size_t reserve = length + kIEHugePageSize;
    if (reserve < length) return nullptr;
    void* raw = mmap(nullptr, reserve, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t base = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (base + kIEHugePageSize - 1) & ~(kIEHugePageSize - 1);
    if (aligned > base) munmap(raw, aligned - base);
    const uintptr_t tail = aligned + length;
    if (base + reserve > tail) munmap(reinterpret_cast<void*>(tail), base + reserve - tail);
    void* block = reinterpret_cast<void*>(aligned);
    IEAdviseHugePages(block, length);
    PrefaultInParallel(static_cast<uint8_t*>(block), length);
    return static_cast<uint8_t*>(block);
}

TIENoPrefaultScope::TIENoPrefaultScope() : fWas(tNoPrefault) { tNoPrefault = true; }
TIENoPrefaultScope::~TIENoPrefaultScope() { tNoPrefault = fWas; }

void IEFreePixelBlock(uint8_t* block, size_t size) {
    if (!block) return;
    if (size < kIEMappedBlockMin) {
        std::free(block);
        return;
    }
    // The mapping was rounded up to whole huge pages, so the same rounding is needed to release
    // all of it.
    munmap(block, MappedLength(size));
}

} // namespace corvane
