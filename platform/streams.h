// Byte streams and string lists the readers and the window share.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// Raised when a file cannot be opened; the message reads "Cannot open file "NAME": reason".
class EFOpenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Raised by ReadBuffer/WriteBuffer when fewer bytes than asked could be moved, and by a seek that
// fails.
class EStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TStream {
public:
    virtual ~TStream() = default;
    // Moves up to count bytes; returns how many were moved (0 at the end).
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // Returns the new position; a seek before the start clamps to 0, one that fails raises
    // EStreamError.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t GetSize();
    int64_t GetPosition() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }
    // Exact transfers: raise EStreamError on a short read or write.
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);
    // Copies count bytes from source (all of it from its start when count is 0).
    int64_t CopyFrom(TStream& source, int64_t count);
    // Bytes left between the position and the end.
    int64_t Remaining();
    // All of the stream's bytes in memory, without a copy, when the stream can offer them (a
    // file opened for reading, by a read-only mapping; a memory stream, until its next write);
    // nullptr otherwise, and then the bytes are to be read. size receives the bytes viewed. The
    // view does not move the position.
    virtual const uint8_t* MapView(int64_t& size) {
        size = 0;
        return nullptr;
    }
    // True once bytes of the view were found gone (the file was cut while viewed): they read as
    // zeros from then on, and what was read from the view since it was taken is to be doubted.
    virtual bool ViewLost() const { return false; }
    // The viewed bytes [offset, offset + count) are done with for now: their pages may leave the
    // process's resident set and are read again from the file when touched.
    virtual void ReleaseView(int64_t offset, int64_t count) {
        (void)offset;
        (void)count;
    }
    // Up to count bytes from offset, the position left where it is; several threads may read so
    // at once while nothing else uses the stream. The bytes read (short at the end), or -1 when
    // the stream cannot read at a place of its own choosing (a count of 0 asks which it is).
    virtual int64_t ReadAt(void* buffer, int64_t count, int64_t offset) {
        (void)buffer;
        (void)count;
        (void)offset;
        return -1;
    }
};

enum TFileMode : unsigned {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmShareDenyWrite = 0x0020,
    fmCreate = 0xFF00,
};

// A regular file. Seek raises EStreamError when the position cannot be set.
class TFileStream : public TStream {
public:
    // Raises EFOpenError when the file cannot be opened or is not a regular file (a FIFO, a
    // device, also through a link: reason "not a regular file"), without blocking on it.
    TFileStream(const std::string& fileName, unsigned mode = fmOpenRead | fmShareDenyWrite);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override;
    const std::string& FileName() const { return fFileName; }
    int Handle() const { return fFd; }
    // The file as it was at the first call, mapped once and kept until the stream is closed.
    const uint8_t* MapView(int64_t& size) override;
    bool ViewLost() const override;
    void ReleaseView(int64_t offset, int64_t count) override;
    int64_t ReadAt(void* buffer, int64_t count, int64_t offset) override;

private:
    std::string fFileName;
    int fFd = -1;
    bool fReadOnly = false;
    bool fMapTried = false;
    void* fMap = nullptr;
    int64_t fMapSize = 0;
    int fMapSlot = -1;
};

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    TMemoryStream(const void* data, int64_t size);
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override { return static_cast<int64_t>(fData.size()); }
    void SetSize(int64_t size);
    void Clear();
    uint8_t* Memory() { return fData.data(); }
    const uint8_t* Memory() const { return fData.data(); }
    void LoadFromStream(TStream& source);
    void LoadFromFile(const std::string& fileName);
    const uint8_t* MapView(int64_t& size) override {
        size = GetSize();
        return fData.data();
    }
    int64_t ReadAt(void* buffer, int64_t count, int64_t offset) override;

private:
    std::vector<uint8_t> fData;
    int64_t fPos = 0;
};

// A read-only stream over bytes owned by someone else (no copy).
class TBorrowedMemoryStream : public TStream {
public:
    TBorrowedMemoryStream(const void* data, int64_t size)
        : fData(static_cast<const uint8_t*>(data)), fSize(size < 0 ? 0 : size) {}
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override { return fSize; }
    const uint8_t* MapView(int64_t& size) override {
        size = fSize;
        return fData;
    }
    int64_t ReadAt(void* buffer, int64_t count, int64_t offset) override;

private:
    const uint8_t* fData;
    int64_t fSize;
    int64_t fPos = 0;
};

// An ordered list of 8-bit strings.
class TStringList {
public:
    int GetCount() const { return static_cast<int>(fItems.size()); }
    int Add(const std::string& s) {
        fItems.push_back(s);
        return GetCount() - 1;
    }
    void Clear() { fItems.clear(); }
    void Delete(int index) { fItems.erase(fItems.begin() + index); }
    void Insert(int index, const std::string& s) { fItems.insert(fItems.begin() + index, s); }
    const std::string& GetString(int index) const { return fItems.at(static_cast<size_t>(index)); }
    void SetString(int index, const std::string& s) { fItems.at(static_cast<size_t>(index)) = s; }
    const std::string& operator[](int index) const { return GetString(index); }
    int IndexOf(const std::string& s) const;
    void Assign(const TStringList& other) { fItems = other.fItems; }
    // The items joined, each followed by a line feed.
    std::string GetText() const;
    // Splits at line ends (LF, CR LF or CR).
    void SetText(const std::string& text);
    const std::vector<std::string>& Items() const { return fItems; }

private:
    std::vector<std::string> fItems;
};

} // namespace corvane
