/*
 * Checks two lists of metadata, the IPTC datasets and the markers of a JPEG file, through small
 * byte arrays written out by hand. The helpers build APP13 payloads and pass them to the IPTC
 * parser, and the tests then read items back by index. Both lists are also written to a memory
 * stream, compared byte by byte with the expected layout and loaded again. Damaged input has two
 * outcomes: the IPTC parser stops and keeps what it has, while the stream loaders throw
 * EStreamError.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/ielists.h"

using namespace corvane;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// Takes no terminating zero along, which is why App13 adds the zero after "Photoshop 3.0" as a
// part of its own.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// An APP13 payload: "Photoshop 3.0", 0, "8BIM", resource 0x0404, empty name, size, then data.
Bytes App13(const Bytes& iptc) {
    // The size goes in high byte first: the 17 bytes of the first test become 00 00 00 11. No pad
    // byte follows an odd size.
    const uint32_t n = static_cast<uint32_t>(iptc.size());
    return Cat({Text("Photoshop 3.0"),
                {0},
                Text("8BIM"),
                {0x04, 0x04, 0x00, 0x00},
                {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)},
                iptc});
}

void Load(TIEIPTCInfoList& l, const Bytes& b) { l.LoadFromStandardBuffer(b.data(), static_cast<int>(b.size())); }

} // namespace

// Each dataset is 0x1C, record, dataset number, a two-byte length with the high byte first, then
// the data. The payload holds 5 + 2 and 5 + 5 bytes, and 0x78 is dataset 120.
TEST(IPTC, TwoDatasetsAfterPhotoshopHeader) {
    TIEIPTCInfoList l;
    Load(l,
         App13({0x1C, 0x02, 0x00, 0x00, 0x02, 0x00, 0x02, 0x1C, 0x02, 0x78, 0x00, 0x05, 0x48, 0x65, 0x6C, 0x6C, 0x6F}));
    ASSERT_EQ(l.GetCount(), 2);
    EXPECT_EQ(l.GetRecordNumber(0), 2);
    EXPECT_EQ(l.GetDataSet(0), 0);
    // The explicit length 2 is needed: built from the literal alone, the string would end at its
    // first zero and be empty.
    EXPECT_EQ(l.GetStrings(0), std::string("\x00\x02", 2)); // zero bytes kept
    EXPECT_EQ(l.GetRecordNumber(1), 2);
    EXPECT_EQ(l.GetDataSet(1), 120);
    EXPECT_EQ(l.GetStrings(1), "Hello");
    EXPECT_FALSE(l.GetChanged());
    // An index outside the list gives an empty string here, where the marker list's getters throw.
    EXPECT_EQ(l.GetStrings(2), "");
    EXPECT_EQ(l.GetStrings(-1), "");
}

// The cases without an APP13 header show that the parser also takes bare datasets. In the extended
// form the length field 0x80 0x04 says that a four-byte length follows, here 3 for "abc".
TEST(IPTC, ParseStops) {
    struct Case {
        const char* what;
        Bytes data;
        std::vector<std::string> items;
    } cases[] = {
        {"no tag byte", App13({0x01, 0x02, 0x03}), {}},
        {"empty", {}, {}},
        {"extended dataset", {0x1C, 0x02, 0x78, 0x80, 0x04, 0x00, 0x00, 0x00, 0x03, 0x61, 0x62, 0x63}, {"abc"}},
        {"length beyond the end keeps earlier items",
         {0x1C, 0x02, 0x05, 0x00, 0x01, 0x41, 0x1C, 0x02, 0x78, 0x00, 0x09, 0x42, 0x43},
         {"A"}},
        {"extended length field beyond the end",
         {0x1C, 0x02, 0x05, 0x00, 0x01, 0x41, 0x1C, 0x02, 0x78, 0x80, 0x04, 0x00},
         {"A"}},
        {"huge extended length", {0x1C, 0x02, 0x78, 0x80, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0x61}, {}},
        {"next resource ends the parse",
         {0x1C, 0x02, 0x05, 0x00, 0x01, 0x41, '8', 'B', 'I', 'M', 0x1C, 0x02, 0x05, 0x00, 0x01, 0x42},
         {"A"}},
        {"fewer than six bytes from the tag", {0x1C, 0x02, 0x05, 0x00, 0x00}, {}},
        {"exactly six bytes, empty dataset", {0x1C, 0x02, 0x05, 0x00, 0x00, 0x99}, {""}},
        {"dataset ending on the last byte", {0x1C, 0x02, 0x05, 0x00, 0x01, 0x41}, {"A"}},
    };
    for (const Case& c : cases) {
        TIEIPTCInfoList l;
        Load(l, c.data);
        // The count has to be checked first: GetStrings returns "" for a missing item too, so a
        // lost empty dataset would otherwise pass.
        ASSERT_EQ(l.GetCount(), static_cast<int>(c.items.size())) << c.what;
        for (size_t i = 0; i < c.items.size(); ++i) EXPECT_EQ(l.GetStrings(static_cast<int>(i)), c.items[i]) << c.what;
    }
    // A null buffer leaves the list empty even when the length given with it is 10.
    TIEIPTCInfoList l;
    l.LoadFromStandardBuffer(nullptr, 10);
    EXPECT_EQ(l.GetCount(), 0);
}

// Adding an item and clearing the list set the changed flag; loading from a standard buffer resets
// it.
TEST(IPTC, ChangedFlagAndAssign) {
    TIEIPTCInfoList l;
    EXPECT_FALSE(l.GetChanged());
    EXPECT_EQ(l.AddBufferItem(2, 25, "key", 3), 0);
    EXPECT_TRUE(l.GetChanged());
    Load(l, {0x1C, 0x02, 0x05, 0x00, 0x01, 0x41});
    EXPECT_FALSE(l.GetChanged());
    l.Clear();
    EXPECT_TRUE(l.GetChanged());

    TIEIPTCInfoList src;
    src.AddBufferItem(1, 90, "\x1B%G", 3);
    src.AddBufferItem(2, 5, "title", 5);
    TIEIPTCInfoList dst;
    // This item must be gone after Assign: the count is then 2, not 3, so Assign replaces and does
    // not append.
    dst.AddBufferItem(9, 9, "x", 1);
    dst.Assign(&src);
    ASSERT_EQ(dst.GetCount(), 2);
    EXPECT_EQ(dst.GetDataSet(0), 90);
    EXPECT_EQ(dst.GetStrings(1), "title");
    dst.Assign(nullptr);
    EXPECT_EQ(dst.GetCount(), 2);
    // Assigning a list to itself must keep its items; clearing the target before copying would
    // lose them.
    dst.Assign(&dst);
    EXPECT_EQ(dst.GetCount(), 2);
}

TEST(IPTC, StreamRoundTripAndLayout) {
    TIEIPTCInfoList l;
    l.AddBufferItem(2, 120, "Hi", 2);
    // The temporary string dies at the end of this statement, so the list needs its own copy of
    // the bytes by the time SaveToStream runs.
    l.AddBufferItem(2, 0, std::string("\0\0", 2).data(), 2);
    TMemoryStream s;
    l.SaveToStream(s);
    // Four zero bytes, the count, then record, dataset, length and data for each item. The numbers
    // are four bytes, low byte first, unlike the lengths in the APP13 form. The total is 8 + 14 +
    // 14 = 36 bytes.
    const Bytes expect = {0, 0, 0,   0,   2, 0, 0, 0, 2, 0, 0, 0, 120, 0, 0, 0, 2, 0,
                          0, 0, 'H', 'i', 2, 0, 0, 0, 0, 0, 0, 0, 2,   0, 0, 0, 0, 0};
    ASSERT_EQ(s.GetSize(), static_cast<int64_t>(expect.size()));
    EXPECT_EQ(Bytes(s.Memory(), s.Memory() + s.GetSize()), expect);
    s.SetPosition(0);
    TIEIPTCInfoList r;
    r.LoadFromStream(s);
    ASSERT_EQ(r.GetCount(), 2);
    EXPECT_EQ(r.GetStrings(0), "Hi");
    EXPECT_EQ(r.GetStrings(1), std::string("\0\0", 2));
    // Loading from a stream leaves the flag set, while LoadFromStandardBuffer clears it.
    EXPECT_TRUE(r.GetChanged());
}

TEST(Markers, AddFindAndAssign) {
    TIEMarkerList m;
    m.AddMarker(0xE1, "Exif\0\0", 6);
    m.AddMarker(0xFE, "hello", 5);
    m.AddMarker(0xE1, "second", 6);
    m.AddMarker(0xE0, nullptr, 0);
    ASSERT_EQ(m.GetCount(), 4);
    // Types may repeat: 0xE1 is at 0 and 2, and IndexOf gives the first.
    EXPECT_EQ(m.IndexOf(0xE1), 0);
    EXPECT_EQ(m.IndexOf(0xFE), 1);
    EXPECT_EQ(m.IndexOf(0xED), -1);
    EXPECT_EQ(m.GetMarkerType(2), 0xE1);
    EXPECT_EQ(m.GetMarkerLength(1), 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.GetMarkerData(1)), 5), "hello");
    EXPECT_EQ(m.GetMarkerLength(3), 0);
    EXPECT_THROW(m.GetMarkerType(4), std::out_of_range);
    EXPECT_THROW(m.GetMarkerData(-1), std::out_of_range);

    TIEMarkerList c;
    c.AddMarker(0xE5, "z", 1);
    c.Assign(&m);
    ASSERT_EQ(c.GetCount(), 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.GetMarkerData(2)), 6), "second");
    EXPECT_NE(c.GetMarkerData(2), m.GetMarkerData(2)); // a copy
    c.Assign(nullptr);
    EXPECT_EQ(c.GetCount(), 4);
    c.Clear();
    EXPECT_EQ(c.GetCount(), 0);

    // The largest payload a marker can hold.
    std::vector<uint8_t> big(65535, 0x5A);
    c.AddMarker(0xE2, big.data(), 65535);
    EXPECT_EQ(c.GetMarkerLength(0), 65535);
}

TEST(Markers, StreamRoundTripAndLayout) {
    TIEMarkerList m;
    m.AddMarker(0xFE, "ab", 2);
    m.AddMarker(0xE0, "JFIF", 4);
    TMemoryStream s;
    m.SaveToStream(s);
    // One zero byte, a four-byte count, then for each marker a type byte, a four-byte size and the
    // payload, numbers low byte first.
    const Bytes expect = {0, 2, 0, 0, 0, 0xFE, 2, 0, 0, 0, 'a', 'b', 0xE0, 4, 0, 0, 0, 'J', 'F', 'I', 'F'};
    EXPECT_EQ(Bytes(s.Memory(), s.Memory() + s.GetSize()), expect);
    s.SetPosition(0);
    TIEMarkerList r;
    // Loading must drop this marker, or the count below would be 3.
    r.AddMarker(0xE9, "old", 3);
    r.LoadFromStream(s);
    ASSERT_EQ(r.GetCount(), 2);
    EXPECT_EQ(r.GetMarkerType(0), 0xFE);
    EXPECT_EQ(r.GetMarkerType(1), 0xE0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.GetMarkerData(1)), 4), "JFIF");
}

// Counts and sizes from a stream are checked against what it still holds before anything is
// allocated: a short or lying stream raises the stream's read error.
TEST(Markers, HostileStreams) {
    // The sizes probe separate limits. 65535 is allowed for a marker but only three bytes follow;
    // 0x00010000 is 65536, one too many; 0xFFFFFFFF would be -1 if read as signed.
    struct Case {
        const char* what;
        Bytes data;
    } cases[] = {
        {"huge count, no markers", {0, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"size beyond the stream", {0, 1, 0, 0, 0, 0xE1, 0xFF, 0xFF, 0x00, 0x00, 1, 2, 3}},
        {"size above a marker's 65535", {0, 1, 0, 0, 0, 0xE1, 0x00, 0x00, 0x01, 0x00}},
        {"size of 4 GiB", {0, 1, 0, 0, 0, 0xE1, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"truncated header", {0, 1, 0}},
    };
    for (const Case& c : cases) {
        TMemoryStream s(c.data.data(), static_cast<int64_t>(c.data.size()));
        TIEMarkerList m;
        EXPECT_THROW(m.LoadFromStream(s), EStreamError) << c.what;
    }
    // A negative count reads nothing.
    const Bytes neg = {0, 0xFF, 0xFF, 0xFF, 0xFF};
    // The four 0xFF bytes are a count of -1, which gives an empty list and no exception.
    TMemoryStream s(neg.data(), 5);
    TIEMarkerList m;
    m.LoadFromStream(s);
    EXPECT_EQ(m.GetCount(), 0);
}

// The count comes after four bytes here, not one. A length of 0x7FFFFFFF with one byte left and a
// length of -1 must both throw, as must a record number cut after three of its four bytes.
TEST(IPTC, HostileStreams) {
    struct Case {
        const char* what;
        Bytes data;
    } cases[] = {
        {"huge count, no items", {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"length beyond the stream", {0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 'x'}},
        {"negative length", {0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"truncated record", {0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0}},
    };
    for (const Case& c : cases) {
        TMemoryStream s(c.data.data(), static_cast<int64_t>(c.data.size()));
        TIEIPTCInfoList l;
        EXPECT_THROW(l.LoadFromStream(s), EStreamError) << c.what;
    }
}
