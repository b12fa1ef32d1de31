// The blocks image pixels live in. Large ones are anonymous mappings aligned to 2 MiB and
// advised for transparent huge pages: the kernel hands them out zeroed, a fresh image then
// faults in 512 times fewer pages, and freeing one is a single munmap however large it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace corvane {

// Blocks from this size on are mapped; smaller ones come from the C heap (zeroed too).
constexpr size_t kIEMappedBlockMin = size_t(1) << 20;
constexpr size_t kIEHugePageSize = size_t(2) << 20;
// Blocks from this size on have their pages zeroed by up to kIEPrefaultThreads threads at once
// when they are made, instead of one page fault at a time by the reader that fills them.
constexpr size_t kIEPrefaultMin = size_t(16) << 20;
constexpr size_t kIEPrefaultThreads = 4;

// A zero-filled block of size bytes, or nullptr when there is no memory for it.
uint8_t* IEAllocPixelBlock(size_t size);
// While one lives, a large block made on its thread is handed out at once, and its pages are
// faulted in on threads of their own while the caller fills it from the start (a decoder
// writing rows as they come): the kernel's zeroing runs beside the decode instead of before it.
// The pages are made present without writing to them, so the caller's rows are never touched;
// where the kernel cannot do that, the caller's own first touches fault them in. The threads are
// joined when the scope ends; the blocks must outlive it.
class TIEPrefaultAlongside {
public:
    TIEPrefaultAlongside();
    ~TIEPrefaultAlongside();
    TIEPrefaultAlongside(const TIEPrefaultAlongside&) = delete;
    TIEPrefaultAlongside& operator=(const TIEPrefaultAlongside&) = delete;
    // Starts the threads over [block, block + length).
    void Start(uint8_t* block, size_t length);

private:
    TIEPrefaultAlongside* fOuter;
    std::vector<std::thread> fThreads;
};

// Returns a block from IEAllocPixelBlock; size is the one it was asked for.
void IEFreePixelBlock(uint8_t* block, size_t size);

// Whether the kernel offers transparent huge pages to regions that ask for them
// (/sys/kernel/mm/transparent_hugepage/enabled is "always" or "madvise").
bool IEHugePagesOffered();

// Advises [p, p + size) for huge pages where the kernel offers them; the part of the range that
// is not 2 MiB aligned is left as it is.
void IEAdviseHugePages(void* p, size_t size);

} // namespace corvane
