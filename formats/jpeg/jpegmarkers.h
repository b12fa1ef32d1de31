// Saving the COM and APPn markers of a JPEG stream while the library reads its header. The
// library's own saving appends each marker by walking its whole list, so that a file of tens of
// thousands of markers costs minutes; these are kept in a list of our own, in file order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace corvane {

struct TJpegSavedMarker {
    uint8_t Code;
    std::vector<uint8_t> Data; // the payload, without the length word
};

struct TJpegSavedMarkers {
    std::vector<TJpegSavedMarker> Markers;
    bool OutOfMemory = false; // a marker could not be kept; the rest of the file reads on
    int64_t Skipped = 0;      // past the most that are kept
};

// Makes the library hand every COM and APPn marker to markers (which cinfo->client_data then
// points to) instead of saving them itself. The JFIF and Adobe headers are still examined as the
// library does, so the colour transform it chooses stays the same.
void JpegSaveMarkersInto(j_decompress_ptr cinfo, TJpegSavedMarkers& markers);

} // namespace corvane
