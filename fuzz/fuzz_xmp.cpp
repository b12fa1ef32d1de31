// XMP packets: the bytes through expat and the property walk, then through the rows; and cut
// into APP1 markers through the JPEG join of a packet with its extended parts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/ielists.h"
#include "image/iexmp.h"
#include "inforows/profilerows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvane;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<TIEXMPProperty> props;
    std::string error;
    const bool ok = IEParseXMP(bytes, props, error);
    if (ok != error.empty() || (!ok && !props.empty())) __builtin_trap();

    TIOParamsVals params;
    params.XMP_Packet = bytes;
    TInfoRows rows;
    AppendXMPRows(params, rows);
    if (size > 0 && rows.empty()) __builtin_trap();

    // Markers split at each "\n": the first becomes the main packet, the others extension parts
    // whose GUID, length and offset come from the input.
    TIEMarkerList markers;
    size_t start = 0;
    for (int part = 0; start <= size; ++part) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = size;
        const std::string piece = bytes.substr(start, std::min<size_t>(end - start, 60000));
        const std::string id = part == 0 ? "http://ns.adobe.com/xap/1.0/" : "http://ns.adobe.com/xmp/extension/";
        const std::string m = id + std::string(1, '\0') + piece;
        markers.AddMarker(0xE1, m.data(), uint16_t(m.size()));
        start = end + 1;
    }
    std::string packet, extended, note;
    IEJoinJpegXMP(markers, packet, extended, note);
    if (!extended.empty() && !note.empty()) __builtin_trap();
    if (!extended.empty()) IEParseXMP(extended, props, error);
    return 0;
}
