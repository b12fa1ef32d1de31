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

// How the pages of a large block are faulted in. Before: by a few threads while it is made, so
// that it is handed out present. Alongside: it is handed out at once and threads of their own
// make its pages present while the caller fills it from the start (a decoder writing rows as
// they come), without writing to them, so the caller's rows are never touched; where the kernel
// cannot do that, the caller's own first touches fault them in. ByCaller: by the caller's first
// touches alone, for a caller that fills it on threads of its own, or that gives back other
// memory as it fills this one.
enum class TIEPrefault { Before, Alongside, ByCaller };

// While one lives, the blocks made on its thread are faulted in as it says; the threads it
// starts are joined when it ends, and the blocks must outlive it.
class TIEPrefaultScope {
public:
    explicit TIEPrefaultScope(TIEPrefault mode);
    ~TIEPrefaultScope();
    TIEPrefaultScope(const TIEPrefaultScope&) = delete;
    TIEPrefaultScope& operator=(const TIEPrefaultScope&) = delete;
    TIEPrefault Mode() const { return fMode; }
    // Starts the threads of Alongside over [block, block + length).
    void Start(uint8_t* block, size_t length);

private:
    TIEPrefault fMode;
    TIEPrefaultScope* fOuter;
    std::vector<std::thread> fThreads;
};

// While one lives, the blocks made on its thread are not prefaulted: a reader that is about to
// write every row itself on several threads has its own first touches zero the pages side by
// side, and a separate pass over them would be paid twice. The blocks are zero-filled as ever.
class TIENoPrefaultScope : public TIEPrefaultScope {
public:
    TIENoPrefaultScope() : TIEPrefaultScope(TIEPrefault::ByCaller) {}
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
