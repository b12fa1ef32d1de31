// XMP packets: the properties of a packet in document order, read with expat, and the joining
// of a JPEG's APP1 packet with its extended part.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

class TIEMarkerList;

// No packet (nor a JPEG's extended part) larger than this is read.
constexpr int64_t kIEMaxXMPBytes = int64_t(16) << 20;

struct TIEXMPProperty {
    std::string Name;      // "dc:title"; a field of a structure "exif:Flash/exif:Fired", of an
                           // array's structure "xmpMM:History[2]/stEvt:action"
    std::string Value;     // arrays joined by ", ", a language alternative's items with their language
    std::string Namespace; // the URI of the property's own (outermost) namespace
};

// The properties of packet in document order. False when the packet is not well-formed XML or
// uses what XMP forbids (a document type declaration, which is where entity bombs live): error
// then says why and props holds nothing.
bool IEParseXMP(const std::string& packet, std::vector<TIEXMPProperty>& props, std::string& error);

// The packet of a JPEG's first APP1 "http://ns.adobe.com/xap/1.0/" marker and, when there are
// "http://ns.adobe.com/xmp/extension/" markers, the extended packet they join into. An extended
// packet whose parts disagree or leave a gap is refused: extended is left empty and note says why.
void IEJoinJpegXMP(const TIEMarkerList& markers, std::string& packet, std::string& extended, std::string& note);

} // namespace corvane
