// The whole-process floor of an uncompressed read: a fresh pixel block of N bytes, made as a
// reader makes its image (pages left for the bands to touch first), written once in as many bands
// as a reader of that image would use, and the process ends. Timed as a whole process beside
// corvane-info on a file whose image is N bytes: what is left above it is reading and converting.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/iepixelstore.h"
#include "image/iereadkit.h"

using namespace corvane;

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const size_t n = std::strtoull(argv[1], nullptr, 10);
    if (n == 0) return 2;
    uint8_t* block = nullptr;
    {
        const TIENoPrefaultScope leaveThePages;
        block = IEAllocPixelBlock(n);
    }
    if (!block) return 1;
    constexpr int64_t kRow = 12000;
    const int64_t rows = int64_t(n) / kRow;
    IERunInBands(rows, IEBandsFor(int64_t(n)),
                 [&](int64_t from, int64_t to) { std::memset(block + from * kRow, 0x5A, size_t((to - from) * kRow)); });
    const int ok = block[n / 2] == 0x5A || rows == 0;
    IEFreePixelBlock(block, n);
    return ok ? 0 : 1;
}
