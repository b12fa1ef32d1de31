// The view of one TIFF directory and the routines that read tag values through it. The TIFF
// reader uses them for the page and its EXIF directory; the EXIF parser reads through them too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/streams.h"

namespace corvane {

// TIFF field types (TIFF 6.0, section 2).
enum : uint16_t {
    kTIFFByte = 1,
    kTIFFAscii = 2,
    kTIFFShort = 3,
    kTIFFLong = 4,
    kTIFFRational = 5,
    kTIFFSByte = 6,
    kTIFFUndefined = 7,
    kTIFFSShort = 8,
    kTIFFSLong = 9,
    kTIFFSRational = 10,
    kTIFFFloat = 11,
    kTIFFDouble = 12,
    kTIFFIFD = 13,
    kTIFFLong8 = 16,
    kTIFFSLong8 = 17,
    kTIFFIFD8 = 18 // the last three: BigTIFF
};

// One directory entry in host order. Raw keeps the value bytes as stored (four, or eight in a
// BigTIFF file), so a value that fits in the entry is read from its own bytes in the file's
// byte order.
struct TTIFFEntry {
    uint16_t Tag = 0;
    uint16_t Type = 0;
    uint64_t Count = 0;
    uint64_t Value = 0; // the value field as one number of its width
    uint8_t Raw[8] = {};
};

struct TTIFFEnv {
    bool Intel = true; // "II"; false for "MM"
    bool Big = false;  // BigTIFF: 8-byte offsets, counts and value fields
    TStream* Stream = nullptr;
    std::vector<TTIFFEntry> Tags; // in file order
    int64_t Base = 0;             // stream position of the TIFF header
    int64_t StreamSize = 0;
    // The stream's bytes [0, StreamSize) in memory when the stream offers them (TStream::MapView),
    // else null: strips and tiles are then read rather than viewed.
    const uint8_t* View = nullptr;

    uint16_t U16(const uint8_t* p) const { return Intel ? uint16_t(p[0] | (p[1] << 8)) : uint16_t((p[0] << 8) | p[1]); }
    uint32_t U32(const uint8_t* p) const {
        return Intel ? uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24)
                     : (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    }
    uint64_t U64(const uint8_t* p) const {
        const uint64_t a = U32(p), b = U32(p + 4);
        return Intel ? a | (b << 32) : (a << 32) | b;
    }
    // Bytes a value fits in to sit inside its entry.
    int InlineBytes() const { return Big ? 8 : 4; }
    // Reads up to n bytes at base + offset; returns the count read (the file may end first).
    int64_t ReadAt(int64_t offset, void* out, int64_t n) const;
};

// Bytes of one value of a field type; 0 for an unknown type.
int TIFFTypeSize(uint16_t type);

// Index of the first entry with the tag, -1 when absent.
int TIFFFindTAG(const TTIFFEnv& env, int tag);
// The entry's count, 0 when absent.
uint64_t TIFFGetDataLength(const TTIFFEnv& env, int tag);
// The first value as an integer; def when absent. SHORT from the first two value bytes, LONG
// from all four, byte-sized types from the first byte; any other type gives the raw field.
int64_t TIFFReadSingleValDef(const TTIFFEnv& env, int tag, int64_t def);
// Element i of a SHORT, LONG or (BigTIFF) LONG8 value; 0 when absent, of another type or
// i >= count.
uint64_t TIFFReadIndexValN(const TTIFFEnv& env, int tag, uint64_t i);
// All elements of a SHORT, LONG or LONG8 value: as many as the file really holds of the count.
std::vector<uint64_t> TIFFReadArrayIntegers(const TTIFFEnv& env, int tag);
// All elements of a FLOAT or DOUBLE value (integer types converted), as far as the file holds
// them; empty when absent.
std::vector<double> TIFFReadArrayReals(const TTIFFEnv& env, int tag);
// Numerator / denominator (a denominator of 0 counts as 1); 0.0 when absent. RATIONAL is two
// unsigned numbers, SRATIONAL two signed ones.
double TIFFReadSingleRational(const TTIFFEnv& env, int tag);
// The same for element i; 0.0 when absent or i >= count.
double TIFFReadRationalIndex(const TTIFFEnv& env, int tag, uint32_t i);
// The count bytes of the value as stored (with the terminating zero TIFF ASCII values carry),
// as far as the file holds them; empty when absent.
std::string TIFFReadString(const TTIFFEnv& env, int tag);
// The value bytes of the entry itself (at most four; of a longer value its first four); empty
// when absent.
std::string TIFFReadMiniString(const TTIFFEnv& env, int tag);

} // namespace corvane

namespace corvane {

// Reads the directory at offset (from the TIFF header) into env.Tags: as many complete entries
// as the stream holds of those it announces. False when not even the entry count is there.
bool TIFFLoadIFD(TTIFFEnv& env, int64_t offset);
// Bytes of a directory's entry count, of one entry and of the next-directory offset.
inline int TIFFCountBytes(const TTIFFEnv& env) { return env.Big ? 8 : 2; }
inline int TIFFEntryBytes(const TTIFFEnv& env) { return env.Big ? 20 : 12; }
inline int TIFFOffsetBytes(const TTIFFEnv& env) { return env.Big ? 8 : 4; }

} // namespace corvane
