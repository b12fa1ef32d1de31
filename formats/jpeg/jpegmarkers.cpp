#include "formats/jpeg/jpegmarkers.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace corvane {

namespace {

constexpr int kAppMarkerCount = 16;
// More markers than any real file holds; those past them are skipped unread, so that neither the
// list nor the table built from it grows with a hostile file's count.
constexpr size_t kMaxSavedMarkers = 4096;
// "JFIF\0", version (2), units, X density (2), Y density (2), thumbnail size (2).
constexpr size_t kJfifHeaderSize = 14;
// "Adobe", version (2), flags (2 + 2), transform.
constexpr size_t kAdobeHeaderSize = 12;

// The next byte of the source; false when the source cannot give one (a suspending source,
// which ours never is).
bool NextByte(j_decompress_ptr cinfo, uint8_t& out) {
    jpeg_source_mgr* src = cinfo->src;
    if (src->bytes_in_buffer == 0 && !src->fill_input_buffer(cinfo)) return false;
    out = *src->next_input_byte++;
    --src->bytes_in_buffer;
    return true;
}

void ExamineJfif(j_decompress_ptr cinfo, const std::vector<uint8_t>& d) {
    if (d.size() < kJfifHeaderSize || std::memcmp(d.data(), "JFIF", 5) != 0) return;
    cinfo->saw_JFIF_marker = TRUE;
    cinfo->JFIF_major_version = d[5];
    cinfo->JFIF_minor_version = d[6];
    cinfo->density_unit = d[7];
    cinfo->X_density = static_cast<UINT16>((d[8] << 8) | d[9]);
    cinfo->Y_density = static_cast<UINT16>((d[10] << 8) | d[11]);
}

void ExamineAdobe(j_decompress_ptr cinfo, const std::vector<uint8_t>& d) {
    if (d.size() < kAdobeHeaderSize || std::memcmp(d.data(), "Adobe", 5) != 0) return;
    cinfo->saw_Adobe_marker = TRUE;
    cinfo->Adobe_transform = d[11];
}

boolean SaveMarker(j_decompress_ptr cinfo) {
    auto& store = *static_cast<TJpegSavedMarkers*>(cinfo->client_data);
    uint8_t hi = 0, lo = 0;
    if (!NextByte(cinfo, hi) || !NextByte(cinfo, lo)) return FALSE;
    const unsigned length = (unsigned(hi) << 8) | lo;
    // A length word below 2 is bogus: nothing follows that belongs to the marker.
    if (length < 2) return TRUE;
    const size_t payload = length - 2;
    const int code = cinfo->unread_marker;
    const bool header = code == JPEG_APP0 || code == JPEG_APP0 + 14;
    if (store.Markers.size() >= kMaxSavedMarkers && !header) {
        ++store.Skipped;
        if (payload > 0) cinfo->src->skip_input_data(cinfo, static_cast<long>(payload));
        return TRUE;
    }
    std::vector<uint8_t> data;
    try {
        data.resize(payload);
    } catch (const std::bad_alloc&) {
        store.OutOfMemory = true;
        cinfo->src->skip_input_data(cinfo, static_cast<long>(payload));
        return TRUE;
    }
    jpeg_source_mgr* src = cinfo->src;
    for (size_t got = 0; got < payload;) {
        if (src->bytes_in_buffer == 0 && !src->fill_input_buffer(cinfo)) return FALSE;
        const size_t n = std::min(payload - got, src->bytes_in_buffer);
        std::memcpy(data.data() + got, src->next_input_byte, n);
        src->next_input_byte += n;
        src->bytes_in_buffer -= n;
        got += n;
    }
    if (code == JPEG_APP0)
        ExamineJfif(cinfo, data);
    else if (code == JPEG_APP0 + 14)
        ExamineAdobe(cinfo, data);
    if (store.Markers.size() >= kMaxSavedMarkers) {
        ++store.Skipped;
        return TRUE;
    }
    try {
        store.Markers.push_back(TJpegSavedMarker{static_cast<uint8_t>(code), std::move(data)});
    } catch (const std::bad_alloc&) {
        store.OutOfMemory = true;
    }
    return TRUE;
}

} // namespace

void JpegSaveMarkersInto(j_decompress_ptr cinfo, TJpegSavedMarkers& markers) {
    cinfo->client_data = &markers;
    jpeg_set_marker_processor(cinfo, JPEG_COM, SaveMarker);
    for (int i = 0; i < kAppMarkerCount; ++i) jpeg_set_marker_processor(cinfo, JPEG_APP0 + i, SaveMarker);
}

} // namespace corvane
