#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/streams.h"

using namespace corvane;

TEST(Streams, MemoryStreamReadSeekWrite) {
    TMemoryStream m;
    m.WriteBuffer("hello world", 11);
    EXPECT_EQ(m.GetSize(), 11);
    // 11 - 5 = 6, which leaves five bytes, so the request for 8 below is cut short to 5 and the
    // next read returns 0.
    EXPECT_EQ(m.Seek(-5, TSeekOrigin::soEnd), 6);
    char buf[16] = {};
    EXPECT_EQ(m.Read(buf, 8), 5);
    EXPECT_EQ(std::string(buf, 5), "world");
    EXPECT_EQ(m.Read(buf, 1), 0);
    EXPECT_EQ(m.Seek(-100, TSeekOrigin::soCurrent), 0);
    // ReadBuffer is all or nothing: 12 bytes are asked for and only 11 exist. Read would return a
    // short count instead.
    EXPECT_THROW(m.ReadBuffer(buf, 12), EStreamError);
    // Seeking past the end is allowed, and the write then grows the stream: 20 + 1 = 21.
    m.Seek(20, TSeekOrigin::soBeginning);
    m.WriteBuffer("!", 1);
    EXPECT_EQ(m.GetSize(), 21);
}

TEST(Streams, BorrowedStreamNeverReadsPastItsBytes) {
    const char data[4] = {'a', 'b', 'c', 'd'};
    TBorrowedMemoryStream s(data, 3);
    char out[4] = {};
    EXPECT_EQ(s.Read(out, 4), 3);
    // The position is already 3, so a plain addition would overflow; the result must saturate.
    // Remaining must then be 0, not negative.
    EXPECT_EQ(s.Seek(INT64_MAX, TSeekOrigin::soCurrent), INT64_MAX);
    EXPECT_EQ(s.Read(out, 1), 0);
    EXPECT_EQ(s.Remaining(), 0);
}

TEST(Streams, FileStreamOpenErrorsNameTheFile) {
    try {
        TFileStream f("/nonexistent/dir/x.bmp");
        FAIL() << "no exception";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file \"/nonexistent/dir/x.bmp\": No such file or directory");
    }
    EXPECT_THROW(TFileStream f("/tmp"), EFOpenError);
}

// A folder of its own for the life of a test.
class TScratchFolder {
public:
    TScratchFolder() : fPath(std::filesystem::temp_directory_path() / ("corvane-streams-" + std::to_string(getpid()))) {
        std::filesystem::remove_all(fPath);
        std::filesystem::create_directories(fPath);
    }
    ~TScratchFolder() { std::filesystem::remove_all(fPath); }
    std::string operator/(const std::string& name) const { return (fPath / name).string(); }

private:
    std::filesystem::path fPath;
};

// Special files are refused at once: a FIFO would block the open or the first read for ever, a
// device reached through a link would read as an endless file.
TEST(Streams, FileStreamOpensOnlyRegularFiles) {
    TScratchFolder dir;
    ASSERT_EQ(mkfifo((dir / "x.jpg").c_str(), 0644), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "zero.jpg");
    std::filesystem::create_directory(dir / "folder.jpg");
    { TFileStream f(dir / "regular.jpg", fmCreate); }
    std::filesystem::create_symlink(dir / "regular.jpg", dir / "link.jpg");
    struct TCase {
        std::string Path;
        unsigned Mode;
        const char* Reason; // nullptr: opens
    };
    const TCase cases[] = {
        {dir / "x.jpg", fmOpenRead | fmShareDenyWrite, "not a regular file"},
        {dir / "x.jpg", fmOpenReadWrite, "not a regular file"},
        {dir / "zero.jpg", fmOpenRead, "not a regular file"},
        {"/dev/null", fmOpenRead, "not a regular file"},
        {dir / "folder.jpg", fmOpenRead, "Is a directory"},
        {dir / "link.jpg", fmOpenRead, nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Path);
        try {
            TFileStream f(c.Path, c.Mode);
            EXPECT_EQ(c.Reason, nullptr);
            // A regular file reads as usual once open: the descriptor blocks again.
            char b;
            EXPECT_EQ(f.Read(&b, 1), 0);
        } catch (const EFOpenError& e) {
            ASSERT_NE(c.Reason, nullptr) << e.what();
            EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + c.Path + "\": " + c.Reason);
        }
    }
}

// A descriptor that cannot seek (a pipe put in the file's place) raises the stream error rather
// than reporting position 0 or rewinding.
TEST(Streams, FileStreamSeekFailureRaises) {
    TScratchFolder dir;
    {
        TFileStream f(dir / "data.bin", fmCreate);
        f.WriteBuffer("0123456789", 10);
    }
    TFileStream f(dir / "data.bin");
    // A seek before the start clamps to 0; one past the end is allowed and reads nothing.
    EXPECT_EQ(f.Seek(-5, TSeekOrigin::soBeginning), 0);
    EXPECT_EQ(f.Seek(4, TSeekOrigin::soCurrent), 4);
    EXPECT_EQ(f.Seek(-100, TSeekOrigin::soCurrent), 0);
    EXPECT_EQ(f.Seek(-3, TSeekOrigin::soEnd), 7);
    EXPECT_EQ(f.Seek(5, TSeekOrigin::soEnd), 15);
    char c;
    EXPECT_EQ(f.Read(&c, 1), 0);

    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    // Puts the pipe's read end under the descriptor number f already holds, so f's later calls act
    // on the pipe. The duplicate stays open after both originals are closed.
    ASSERT_GE(dup2(pipeEnds[0], f.Handle()), 0);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    EXPECT_THROW(f.Seek(3, TSeekOrigin::soBeginning), EStreamError);
    EXPECT_THROW(f.Seek(0, TSeekOrigin::soCurrent), EStreamError);
    EXPECT_THROW(f.Seek(-1, TSeekOrigin::soEnd), EStreamError);
    EXPECT_THROW(f.GetPosition(), EStreamError);
    EXPECT_THROW(f.SetPosition(0), EStreamError);
    EXPECT_THROW(f.GetSize(), EStreamError);
}

TEST(Streams, FileStreamRoundTrip) {
    const std::string path = (std::filesystem::temp_directory_path() / "corvane_stream_test.bin").string();
    {
        TFileStream f(path, fmCreate);
        f.WriteBuffer("0123456789", 10);
    }
    TFileStream f(path);
    EXPECT_EQ(f.GetSize(), 10);
    f.SetPosition(4);
    char c;
    f.ReadBuffer(&c, 1);
    EXPECT_EQ(c, '4');
    TMemoryStream m;
    // The position is 5 after the one-byte read, yet all 10 bytes are expected: loading takes the
    // whole source, not the rest of it.
    m.LoadFromStream(f);
    EXPECT_EQ(m.GetSize(), 10);
    EXPECT_EQ(m.Memory()[9], '9');
    std::remove(path.c_str());
}

// A file opened for reading is viewed whole without moving the position; a file opened for
// writing and a plain stream offer no view; memory streams view their own bytes. A file cut
// while viewed reads as zeros where it was cut, and the view is then lost, not the process.
TEST(Streams, MapViewOfFilesAndMemory) {
    const std::string path = (std::filesystem::temp_directory_path() / "corvane_view_test.bin").string();
    const long page = sysconf(_SC_PAGESIZE);
    std::string bytes(size_t(page) * 4, 'a');
    bytes[size_t(page) * 3] = 'z';
    {
        TFileStream f(path, fmCreate);
        f.WriteBuffer(bytes.data(), int64_t(bytes.size()));
        int64_t size = -1;
        EXPECT_EQ(f.MapView(size), nullptr);
        EXPECT_EQ(size, 0);
    }
    {
        TFileStream f(path);
        f.SetPosition(5);
        int64_t size = 0;
        const uint8_t* view = f.MapView(size);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(size, int64_t(bytes.size()));
        EXPECT_EQ(f.GetPosition(), 5);
        EXPECT_EQ(f.MapView(size), view);
        EXPECT_FALSE(f.ViewLost());
        // Bytes released from the resident set read the same when touched again; ranges at odd
        // places or past the end are harmless.
        f.ReleaseView(1, int64_t(page) * 3 + 1);
        f.ReleaseView(int64_t(page) * 3, int64_t(page) * 100);
        f.ReleaseView(-4, 8);
        f.ReleaseView(size + 1, 8);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(view), bytes.size()), bytes);
        EXPECT_FALSE(f.ViewLost());
        ASSERT_EQ(::truncate(path.c_str(), off_t(page)), 0);
        EXPECT_EQ(view[0], 'a');
        EXPECT_EQ(view[size_t(page) * 3], 0); // cut away: a zero, and no bus error
        EXPECT_TRUE(f.ViewLost());
        EXPECT_EQ(view[size_t(page) * 4 - 1], 0);
    }
    std::remove(path.c_str());
    TMemoryStream m(bytes.data(), int64_t(bytes.size()));
    int64_t size = 0;
    EXPECT_EQ(m.MapView(size), m.Memory());
    EXPECT_EQ(size, int64_t(bytes.size()));
    TBorrowedMemoryStream b(bytes.data(), 3);
    EXPECT_EQ(b.MapView(size), reinterpret_cast<const uint8_t*>(bytes.data()));
    EXPECT_EQ(size, 3);
    EXPECT_FALSE(b.ViewLost());
}

TEST(Streams, StringListText) {
    TStringList l;
    // CR LF counts as one break, and lone CR or LF as one each, giving four lines. GetText joins
    // with LF and also ends the last line with one.
    l.SetText("a\r\nb\rc\nd");
    ASSERT_EQ(l.GetCount(), 4);
    EXPECT_EQ(l[3], "d");
    EXPECT_EQ(l.GetText(), "a\nb\nc\nd\n");
    EXPECT_EQ(l.IndexOf("c"), 2);
}
