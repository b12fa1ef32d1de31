// The temporary file behind a bitmap of location ieFile, mapped one view at a time.
#pragma once

#include <cstdint>
#include <string>

namespace corvane {

class TIEMemoryMapped {
public:
    TIEMemoryMapped() = default;
    ~TIEMemoryMapped();
    TIEMemoryMapped(const TIEMemoryMapped&) = delete;
    TIEMemoryMapped& operator=(const TIEMemoryMapped&) = delete;

    // Creates a new temporary file of exactly size bytes (its blocks reserved, so that writing
    // through a view can never fault on a full disk) in the temporary folder, with no name
    // there: nothing is left behind when the process ends or the creation fails.
    bool Create(int64_t size);
    // A view of the file that holds [offset, offset + length): the current one when it does,
    // else a new one (the previous view is unmapped) from the 64 KiB boundary below offset, at
    // least kViewMinLength long where the file is. nullptr when the mapping fails.
    uint8_t* Map(int64_t offset, int64_t length);
    void Unmap();
    // Unmaps and closes the file, which frees its space.
    void Free();

    bool IsOpen() const { return fFd >= 0; }
    int64_t GetSize() const { return fSize; }
    // The path this process reaches the open file by (/proc/self/fd/N); empty when none is open.
    const std::string& GetFileName() const { return fFileName; }

    static constexpr int64_t kViewAlignment = 65536;
    static constexpr int64_t kViewMinLength = int64_t(1) << 20;

private:
    int fFd = -1;
    int64_t fSize = 0;
    std::string fFileName;
    void* fView = nullptr;
    int64_t fViewStart = 0;
    int64_t fViewLength = 0;
};

// Where temporary image files go when not empty; else the system temporary folder.
extern std::string DefTEMPPATH;

// The folder temporary image files go to: DefTEMPPATH when set, else the system's.
std::string IETempFolder();

} // namespace corvane
