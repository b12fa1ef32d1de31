// The copy floor for a picture of N bytes: milliseconds of a memcpy between two buffers that are
// already in memory (best of several), printed alone.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const size_t n = std::strtoull(argv[1], nullptr, 10);
    if (n == 0) return 2;
    std::vector<unsigned char> a(n, 1), b(n, 2);
    double best = 1e9;
    for (int i = 0; i < 7; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        std::memcpy(b.data(), a.data(), n);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (ms < best) best = ms;
        a[i] = b[n - 1 - i];
    }
    std::printf("%.2f\n", best);
    return 0;
}
