// What the decoder benchmarks share: writing their fixture files, a plain read of a file, and
// a peer command run on the same file.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "image/ieutils.h"
#include "image/ioparams.h"
#include "platform/streams.h"

namespace corvane::bench {

inline std::string WriteBenchFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = "/tmp/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::fclose(f);
    return path;
}

// The file's bytes into a buffer of their size, the least any decoder must do.
inline void PlainRead(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        TFileStream s(path);
        const int64_t size = s.GetSize();
        std::unique_ptr<uint8_t[]> buf(new uint8_t[static_cast<size_t>(size)]);
        s.ReadBuffer(buf.get(), size);
        benchmark::DoNotOptimize(buf.get());
    }
}

// Opens the file and decodes it per iteration: read(stream, bitmap, params, progress).
template <class Read>
void DecodeLoop(benchmark::State& state, const std::string& path, Read read) {
    for (auto _ : state) {
        TFileStream s(path);
        TIEBitmap bitmap;
        TIOParamsVals params;
        bool aborting = false;
        TProgressRec progress;
        progress.AbortFlag = &aborting;
        read(s, bitmap, params, progress);
        if (aborting) state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(bitmap.GetScanLine(0));
    }
}

// Runs a shell command per iteration (a peer decoder on the same file).
inline void RunCommand(benchmark::State& state, const std::string& cmd) {
    for (auto _ : state) {
        if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0) {
            state.SkipWithError(("cannot run: " + cmd).c_str());
            break;
        }
    }
}

} // namespace corvane::bench
