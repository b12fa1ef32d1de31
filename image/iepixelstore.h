// The blocks image pixels live in. Large ones are anonymous mappings aligned to 2 MiB and
// advised for transparent huge pages: the kernel hands them out zeroed, a fresh image then
// faults in 512 times fewer pages, and freeing one is a single munmap however large it is.
#pragma once

#include <cstddef>
#include <cstdint>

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

// While one lives, the blocks made on its thread are not prefaulted: a reader that is about to
// write every row itself on several threads has its own first touches zero the pages side by
// side, and a separate pass over them would be paid twice. The blocks are zero-filled as ever.
class TIENoPrefaultScope {
public:
    TIENoPrefaultScope();
    ~TIENoPrefaultScope();
    TIENoPrefaultScope(const TIENoPrefaultScope&) = delete;
    TIENoPrefaultScope& operator=(const TIENoPrefaultScope&) = delete;

private:
    bool fWas;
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
