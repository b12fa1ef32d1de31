// What a format tells the rest of the system about itself: one descriptor per format, kept beside
// its reader (formats/<format>/), gathered in one list (formats/list.cpp). The registry, the load
// dispatch, content detection, the file list's masks, the row builder, corvane-info and the fuzz
// script all read the descriptors; nothing else names a format.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "image/ierows.h"
#include "image/ieutils.h"
#include "image/ioparams.h"
#include "platform/streams.h"

namespace corvane {

// One reader call.
struct TIEReadCall {
    TStream& Stream;
    TIEBitmap& Bitmap;
    TIOParamsVals& Params;
    TProgressRec& Progress;
    std::unique_ptr<TIEMask>& Mask;
    bool Preview;               // parameters only: the record is filled, no pixels, no mask
    int64_t Length;             // bytes of image data in the stream; 0 when the load does not know
    const TRGB* ViewBackground; // the attached view's background colour; null without a view
};
using TIEReadEntry = void (*)(const TIEReadCall& call);

// What a content test sees. The stream stands at the starting position; the test may read from
// it and need not put it back.
struct TIEContentProbe {
    TStream& Stream;
    const uint8_t* Head; // the first kIEProbeHeadSize bytes, zeros past the end
    int64_t Size;        // bytes from the starting position to the end
};
constexpr int kIEProbeHeadSize = 16;
using TIEContentTest = bool (*)(const TIEContentProbe& probe);

enum TIELoadFlag : unsigned {
    lfMask = 1,              // the reader may make a transparency mask: hand it over to the view
    lfNoViewDpi = 2,         // the view is not given the resolution
    lfNameFirst = 4,         // FileName and FileType are stored before the reader runs
    lfMetafile = 16,         // a file load imports the metafile at its own size (no stream reader)
    lfVideo = 32,            // a file load reads the first video frame (no stream reader, no code, no registry entry)
    lfSharedLayout = 64,     // one layout under several formats (icons, cursors): the file's name decides
    lfExifOrientation = 128, // the window shows the picture turned as its EXIF orientation says
};

// ---- a Special Info row table, without a toolkit

enum TIEFieldForm : uint8_t { ffDecimal, ffBool, ffEnum, ffColor, ffReal, ffText };

struct TIEFieldName {
    int Value;
    const char* Name;
};

// One field's value, in the member its form reads.
struct TIEFieldValue {
    int64_t Int = 0;
    double Real = 0;
    TRGB Color{};
    std::string Text;
    static TIEFieldValue Of(int64_t v) {
        TIEFieldValue f;
        f.Int = v;
        return f;
    }
    static TIEFieldValue Of(double v) {
        TIEFieldValue f;
        f.Real = v;
        return f;
    }
    static TIEFieldValue Of(TRGB v) {
        TIEFieldValue f;
        f.Color = v;
        return f;
    }
    static TIEFieldValue Of(const std::string& v) {
        TIEFieldValue f;
        f.Text = v;
        return f;
    }
};

struct TIEFieldRow {
    const char* Name; // the record field's name, the row's caption
    TIEFieldForm Form;
    TIEFieldValue (*Get)(const TIOParamsVals& params);
    std::span<const TIEFieldName> Names; // for ffEnum; a value without a name shows in decimal
    const char* Help;
};

struct TIEFormatDescriptor {
    int FileType = 0;                     // the record's code; 0 for the video, which has none
    const char* FullName = nullptr;       // the registry's display name, at most 80 characters
    const char* Extensions = nullptr;     // the registry's: upper case, ";"-separated, the first is the main one
    bool Writable = false;                // the registry lists a writer (none is built: this system writes no file)
    const char* LoadExtensions = nullptr; // the names a file load takes: ";"-separated, without dots
    unsigned Flags = 0;                   // TIELoadFlag
    TIEReadEntry Read = nullptr;          // null for the metafile and video flows
    TIEContentTest Test = nullptr;        // null: not recognised by content
    // Runs after the reader of a load, also when it aborted (JPEG: IPTC and EXIF from the markers).
    void (*AfterRead)(TIOParamsVals& params) = nullptr;
    // The Special Info rows of the format's group; null: the format has none.
    void (*AppendRows)(const TIOParamsVals& params, TInfoRows& rows) = nullptr;
    // The rows as a table of record fields, for a format that gives them so; after AppendRows.
    std::span<const TIEFieldRow> FieldRows{};
    // What the file type's text adds to "FullName (EXT)", such as " LZW" or " Interlaced".
    void (*AppendTypeSuffix)(const TIOParamsVals& params, std::string& text) = nullptr;
    // A format whose files may hold several pictures: what one is called ("Page", "Frame", "Image"),
    // the record's field of how many the last load counted, and of the one a load reads.
    const char* PageKind = nullptr;
    int TIOParamsVals::*PageCount = nullptr;
    int TIOParamsVals::*PageIndex = nullptr;
    // The library the reader opens on the format's first file, as the text of its absence names
    // it ("WebP library (libwebp.so.7)"); null for a reader of our own or one always linked.
    const char* Library = nullptr;
    int FilterPosition = 0;              // place of the format's entry in the file list's type box
    const char* FuzzTargets = nullptr;   // blank-separated libFuzzer targets of its reader and its parts
    const char* SampleFolders = nullptr; // blank-separated sample folders those targets start from
};

// The format's Special Info rows: AppendRows, then the rows of FieldRows.
void IEAppendFormatRows(const TIEFormatDescriptor& format, const TIOParamsVals& params, TInfoRows& rows);

// Every built-in format, in the order of the content tests: the first that matches decides.
// Defined by the list of formats, which the base sees only through this declaration.
std::span<const TIEFormatDescriptor* const> IEFormatDescriptors();
// The descriptor of a file-type code; null for codes without one (0 included: video has no code).
const TIEFormatDescriptor* IEFormatByType(int fileType);
// The descriptor whose load extensions hold extension (without its dot, case ignored); null if none.
const TIEFormatDescriptor* IEFormatByExtension(std::string_view extension);

} // namespace corvane
