// The formats of the load dispatch: one entry per format, with its reader adapted to one call,
// its extensions, its load steps and its content test. The file loads, the stream loads, the
// parameters-only reads and the content recognition of TImageIO all choose from this table.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "image/ieformatdesc.h"
#include "image/ieutils.h"
#include "image/ioparams.h"
#include "platform/streams.h"

namespace corvane {

enum TIELoadFlag : unsigned {
    lfMask = 1,          // the reader may make a transparency mask: hand it over to the view
    lfNoViewDpi = 2,     // the view is not given the resolution
    lfNameFirst = 4,     // FileName and FileType are stored before the reader runs
    lfJpegMetadata = 8,  // after the reader: IPTC from the first APP13, EXIF from the first APP1
    lfMetafile = 16,     // a file load imports the metafile at its own size (no stream reader)
    lfVideo = 32,        // a file load reads the first video frame (no stream reader, no code)
};

struct TIELoadEntry {
    int FileType;
    const char* Extensions;        // the names a file load takes: ";"-separated, without dots
    unsigned Flags;
    TIEReadEntry Read;             // null for the metafile and video flows
    TIEContentTest Test;           // null: not recognised by content
};

// Every entry. The content tests run in this order and the first that matches decides.
std::span<const TIELoadEntry> IELoadEntries();
// The entry of a file-type code; null for codes without one (0 included: video has no code).
const TIELoadEntry* IELoadEntryByType(int fileType);
// The entry whose extensions hold extension (given without its dot, case ignored); null if none.
const TIELoadEntry* IELoadEntryByExtension(std::string_view extension);

} // namespace corvane
