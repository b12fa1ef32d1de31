#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/streams.h"

using namespace corvane;

TEST(Streams, MemoryStreamReadSeekWrite) {
    TMemoryStream m;
    m.WriteBuffer("hello world", 11);
    EXPECT_EQ(m.GetSize(), 11);
    EXPECT_EQ(m.Seek(-5, TSeekOrigin::soEnd), 6);
    char buf[16] = {};
    EXPECT_EQ(m.Read(buf, 8), 5);
    EXPECT_EQ(std::string(buf, 5), "world");
    EXPECT_EQ(m.Read(buf, 1), 0);
    EXPECT_EQ(m.Seek(-100, TSeekOrigin::soCurrent), 0);
    EXPECT_THROW(m.ReadBuffer(buf, 12), EStreamError);
    m.Seek(20, TSeekOrigin::soBeginning);
    m.WriteBuffer("!", 1);
    EXPECT_EQ(m.GetSize(), 21);
}

TEST(Streams, BorrowedStreamNeverReadsPastItsBytes) {
    const char data[4] = {'a', 'b', 'c', 'd'};
    TBorrowedMemoryStream s(data, 3);
    char out[4] = {};
    EXPECT_EQ(s.Read(out, 4), 3);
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
    m.LoadFromStream(f);
    EXPECT_EQ(m.GetSize(), 10);
    EXPECT_EQ(m.Memory()[9], '9');
    std::remove(path.c_str());
}

TEST(Streams, StringListText) {
    TStringList l;
    l.SetText("a\r\nb\rc\nd");
    ASSERT_EQ(l.GetCount(), 4);
    EXPECT_EQ(l[3], "d");
    EXPECT_EQ(l.GetText(), "a\nb\nc\nd\n");
    EXPECT_EQ(l.IndexOf("c"), 2);
}
