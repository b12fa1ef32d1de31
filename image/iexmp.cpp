/*
 * Turns an XMP packet, which is RDF written as XML, into a flat list of named text values, and
 * gathers the packet and its extension from the APP1 markers of a JPEG. Parsing runs in two
 * passes: expat's callbacks build a tree of nodes held in one vector and linked by index, then a
 * walker goes down from the root and emits name, value and namespace URI. The callbacks share the
 * tree through expat's user data, and a refusal in one of them stops the parse and supplies the
 * error text. Joining the JPEG parts parses the packet first, because a property in it names the
 * extension that belongs to it.
 */
#include "image/iexmp.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "image/ielists.h"
#include "platform/libexpat.h"

namespace corvane {

namespace {

// Called only once IEExpat() has opened the library.
const TExpat& Expat() { return *IEExpat(); }

constexpr uint8_t kJpegMarkerAPP1 = 0xE1;
// sizeof counts the closing zero of both identifiers. The marker data holds that zero too, so
// comparing sizeof bytes also checks that the identifier ends there.
constexpr char kXmpId[] = "http://ns.adobe.com/xap/1.0/";
constexpr char kXmpExtensionId[] = "http://ns.adobe.com/xmp/extension/";
// After the extension's identifier and its zero: the GUID of the whole (32 hex digits), its full
// length and this part's offset, both 32-bit big-endian.
constexpr size_t kXmpGuidLength = 32;
// 35 bytes of identifier with its zero, 32 of GUID and 8 for the two numbers: the part's own bytes
// start at 75.
constexpr size_t kXmpExtensionHeader = sizeof kXmpExtensionId + kXmpGuidLength + 8;

constexpr char kRdf[] = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr char kXmpMeta[] = "adobe:ns:meta/";
constexpr char kXml[] = "http://www.w3.org/XML/1998/namespace";
// Expat gives names as URI, separator, local name, separator, prefix.
constexpr char kNameSeparator = '\x01';
// A packet nests a few levels and holds some thousand elements; a tree deeper or larger than this
// is no XMP a reader needs to follow, and holding it would cost far more than its bytes.
constexpr int kMaxDepth = 64;
constexpr size_t kMaxNodes = 200000;

// The texts are held in the entries: a table of pointers is relocated at every start.
struct TPrefix {
    // A literal that does not fit with its closing zero does not compile. The longest URI below
    // takes 49 of the 52 bytes.
    char Uri[52];
    char Prefix[16];
};
// The prefixes the namespaces are known by, whatever a packet declares.
constexpr TPrefix kKnownPrefixes[] = {
    {"http://purl.org/dc/elements/1.1/", "dc"},
    {"http://ns.adobe.com/xap/1.0/", "xmp"},
    {"http://ns.adobe.com/xap/1.0/rights/", "xmpRights"},
    {"http://ns.adobe.com/xap/1.0/mm/", "xmpMM"},
    {"http://ns.adobe.com/xap/1.0/sType/ResourceEvent#", "stEvt"},
    {"http://ns.adobe.com/xap/1.0/sType/ResourceRef#", "stRef"},
    {"http://ns.adobe.com/photoshop/1.0/", "photoshop"},
    {"http://ns.adobe.com/exif/1.0/", "exif"},
    {"http://ns.adobe.com/exif/1.0/aux/", "aux"},
    {"http://cipa.jp/exif/1.0/", "exifEX"},
    {"http://ns.adobe.com/tiff/1.0/", "tiff"},
    {"http://ns.adobe.com/camera-raw-settings/1.0/", "crs"},
    {"http://ns.adobe.com/lightroom/1.0/", "lr"},
    {"http://ns.adobe.com/pdf/1.3/", "pdf"},
    {"http://ns.adobe.com/xmp/note/", "xmpNote"},
    {"http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/", "Iptc4xmpCore"},
    {"http://iptc.org/std/Iptc4xmpExt/2008-02-29/", "Iptc4xmpExt"},
};

// Names are compared by URI and local part. The prefix is the packet's free choice and serves for
// display alone.
struct TName {
    std::string Uri, Local, Prefix;
    bool Is(const char* uri, const char* local) const { return Uri == uri && Local == local; }
    // The table's prefix wins over the declared one, so a packet that binds "foo" to the Dublin
    // Core URI still gives "dc:title". Lookups by name, such as the one for
    // xmpNote:HasExtendedXMP, rely on this.
    std::string QName() const {
        for (const TPrefix& p : kKnownPrefixes)
            if (Uri == p.Uri) return std::string(p.Prefix) + ":" + Local;
        if (!Prefix.empty()) return Prefix + ":" + Local;
        return Local;
    }
};

// Takes one to three parts: a bare local name has no namespace, two parts come from a default
// namespace without a prefix, and three parts carry the prefix last.
TName SplitName(const XML_Char* raw) {
    TName n;
    const std::string s = raw;
    const size_t a = s.find(kNameSeparator);
    if (a == std::string::npos) {
        n.Local = s;
        return n;
    }
    n.Uri = s.substr(0, a);
    const size_t b = s.find(kNameSeparator, a + 1);
    n.Local = s.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    if (b != std::string::npos) n.Prefix = s.substr(b + 1);
    return n;
}

struct TNode {
    TName Name;
    std::vector<std::pair<TName, std::string>> Attributes;
    // Indices into TTree::Nodes rather than pointers, since the vector moves its nodes when it
    // grows.
    std::vector<size_t> Children;
    std::string Text;
};

struct TTree {
    std::vector<TNode> Nodes;
    // The elements started and not yet ended, outermost first. The last one receives text and
    // children, and the size is the current depth.
    std::vector<size_t> Open;
    std::string Error;
    XML_Parser Parser = nullptr;
    bool Refused = false;

    // The first reason stays. XML_FALSE makes the stop final, so XML_Parse returns an error; expat
    // may still deliver a few callbacks before that, which is why the handlers test Refused.
    void Fail(const std::string& why) {
        if (Error.empty()) Error = why;
        Refused = true;
        Expat().XML_StopParser(Parser, XML_FALSE);
    }
};

void XMLCALL StartElement(void* data, const XML_Char* name, const XML_Char** atts) {
    auto& t = *static_cast<TTree*>(data);
    if (t.Refused) return;
    // Tested before the push: with 64 elements open, the 65th level is refused. This also bounds
    // the walker's recursion later.
    if (t.Open.size() >= size_t(kMaxDepth))
        return t.Fail("it nests deeper than " + std::to_string(kMaxDepth) + " levels");
    if (t.Nodes.size() >= kMaxNodes) return t.Fail("it has more than " + std::to_string(kMaxNodes) + " elements");
    TNode node;
    node.Name = SplitName(name);
    // atts alternates names and values and ends with a null pointer.
    for (int i = 0; atts[i] && atts[i + 1]; i += 2) node.Attributes.emplace_back(SplitName(atts[i]), atts[i + 1]);
    t.Nodes.push_back(std::move(node));
    const size_t index = t.Nodes.size() - 1;
    // The parent is looked up by index after the push, because a reference taken before it could
    // dangle once the vector has grown.
    if (!t.Open.empty()) t.Nodes[t.Open.back()].Children.push_back(index);
    t.Open.push_back(index);
}

void XMLCALL EndElement(void* data, const XML_Char*) {
    auto& t = *static_cast<TTree*>(data);
    // A refused start pushes nothing, so starts and ends need not pair up after a refusal.
    if (!t.Open.empty()) t.Open.pop_back();
}

void XMLCALL CharacterData(void* data, const XML_Char* s, int len) {
    auto& t = *static_cast<TTree*>(data);
    // Expat may hand over one run of text in several pieces, and s has no closing zero: the pieces
    // are appended by length.
    if (!t.Refused && !t.Open.empty()) t.Nodes[t.Open.back()].Text.append(s, size_t(len));
}

// XMP allows no document type declaration; refusing it refuses every entity before expat
// could expand one.
void XMLCALL StartDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<TTree*>(data)->Fail(
        "it has a document type declaration (entity definitions), which XMP does not allow");
}

void XMLCALL EntityDecl(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                        const XML_Char*, const XML_Char*) {
    // A second barrier behind the doctype handler. If both fire, the doctype message is the one
    // kept.
    static_cast<TTree*>(data)->Fail("it defines entities, which XMP does not allow");
}

// Strips the four XML white space characters at both ends; text of nothing else becomes empty.
std::string Trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return std::string();
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// Holds references to the tree and the output list, so both must outlive it. Entries are appended
// in document order, with "/" between the levels of a path.
class TWalker {
public:
    TWalker(const TTree& tree, std::vector<TIEXMPProperty>& out) : fTree(tree), fOut(out) {}

    // Searches downwards until it meets rdf:RDF, so the packet may have the xmpmeta wrapper or go
    // without it. The children of rdf:RDF are resources with an empty path.
    void Document(size_t root) {
        const TNode& n = fTree.Nodes[root];
        if (n.Name.Is(kXmpMeta, "xmpmeta"))
            if (const std::string toolkit = Attribute(n, kXmpMeta, "xmptk"); !toolkit.empty())
                Emit("x:xmptk", toolkit, kXmpMeta);
        if (n.Name.Is(kRdf, "RDF")) {
            for (size_t c : n.Children) Resource(c, std::string(), std::string());
            return;
        }
        for (size_t c : n.Children) Document(c);
    }

private:
    const TNode& Node(size_t i) const { return fTree.Nodes[i]; }

    // Keeps attributes such as rdf:about and xml:lang, and those without a namespace, from being
    // emitted as properties.
    static bool IsSyntax(const TName& name) { return name.Uri == kRdf || name.Uri == kXml || name.Uri.empty(); }

    // Attributes that are properties (a structure written in its short form), not syntax.
    static bool HasFields(const TNode& n) {
        for (const auto& [name, value] : n.Attributes)
            if (!IsSyntax(name)) return true;
        return false;
    }

    // A missing attribute and an empty one both give an empty string, and the callers treat them
    // alike.
    std::string Attribute(const TNode& n, const char* uri, const char* local) const {
        for (const auto& [name, value] : n.Attributes)
            if (name.Is(uri, local)) return value;
        return std::string();
    }

    void Emit(const std::string& name, const std::string& value, const std::string& uri) {
        fOut.push_back(TIEXMPProperty{name, value, uri});
    }

    // The fields of a resource: its attributes, then its property elements.
    void Resource(size_t i, const std::string& path, const std::string& uri) {
        const TNode& n = Node(i);
        // uri is empty at the top level alone. Below it the outermost property's namespace is
        // passed on, so xmpMM:DerivedFrom/stRef:instanceID is listed under the xmpMM URI.
        for (const auto& [name, value] : n.Attributes)
            if (!IsSyntax(name)) Emit(path + name.QName(), value, uri.empty() ? name.Uri : uri);
        for (size_t c : n.Children) Property(c, path, uri);
    }

    // The order of the tests matters: a link in rdf:resource first, then parseType="Resource",
    // then an element without children, and last the forms that its first child tells apart.
    void Property(size_t i, const std::string& path, const std::string& outerUri) {
        const TNode& p = Node(i);
        const std::string name = path + p.Name.QName();
        const std::string uri = outerUri.empty() ? p.Name.Uri : outerUri;
        if (const std::string resource = Attribute(p, kRdf, "resource"); !resource.empty()) {
            Emit(name, resource, uri);
            return;
        }
        if (Attribute(p, kRdf, "parseType") == "Resource") {
            // The element is itself the resource here, with no Description between. Its parseType
            // attribute counts as syntax and is not emitted.
            Resource(i, name + "/", uri);
            return;
        }
        if (p.Children.empty()) {
            // Qualifiers written as attributes of a simple property come after its value.
            Emit(name, Trimmed(p.Text), uri);
            // A structure in short form also lands here: an empty xmpMM:DerivedFrom with the
            // attribute stRef:instanceID="a" gives xmpMM:DerivedFrom with an empty value, then
            // xmpMM:DerivedFrom/stRef:instanceID with "a".
            for (const auto& [qualifier, value] : p.Attributes)
                if (!IsSyntax(qualifier)) Emit(name + "/" + qualifier.QName(), value, uri);
            return;
        }
        const size_t c = p.Children.front();
        const TNode& inner = Node(c);
        if (inner.Name.Is(kRdf, "Bag") || inner.Name.Is(kRdf, "Seq") || inner.Name.Is(kRdf, "Alt")) {
            Array(inner, name, uri, inner.Name.Local == "Alt");
        } else if (inner.Name.Is(kRdf, "Description")) {
            Resource(c, name + "/", uri);
        } else {
            // A structure whose fields stand directly inside the property, without a Description
            // around them.
            for (size_t k : p.Children) Property(k, name + "/", uri);
        }
    }

    // Plain items become one entry: a Bag of "a" and "b" gives "a, b", an Alt of two languages
    // "[en] Hello, [de] Hallo". One structured item is enough to list the whole array by number.
    // An array without items is emitted with an empty value.
    void Array(const TNode& array, const std::string& name, const std::string& uri, bool alternative) {
        std::string joined;
        std::vector<size_t> items;
        bool simple = true;
        for (size_t k : array.Children) {
            const TNode& item = Node(k);
            if (!item.Name.Is(kRdf, "li")) continue;
            items.push_back(k);
            if (!item.Children.empty() || Attribute(item, kRdf, "parseType") == "Resource" || HasFields(item))
                simple = false;
        }
        if (simple) {
            // A single x-default text has no other language to be told from, so it goes without
            // the mark.
            const bool onlyDefault = items.size() == 1 && Attribute(Node(items[0]), kXml, "lang") == "x-default";
            for (size_t k : items) {
                const TNode& item = Node(k);
                if (!joined.empty()) joined += ", ";
                const std::string lang = Attribute(item, kXml, "lang");
                if (alternative && !lang.empty() && !onlyDefault) joined += "[" + lang + "] ";
                joined += Trimmed(item.Text);
            }
            Emit(name, joined, uri);
            return;
        }
        // An array of structures: each item's fields under its number, from 1.
        for (size_t n = 0; n < items.size(); ++n) {
            const TNode& item = Node(items[n]);
            // Gives paths such as xmpMM:History[1]/stEvt:action.
            const std::string itemPath = name + "[" + std::to_string(n + 1) + "]/";
            // The fields sit either in a Description inside the item or on the item itself, as
            // child elements or as attributes.
            if (!item.Children.empty() && Node(item.Children.front()).Name.Is(kRdf, "Description"))
                Resource(item.Children.front(), itemPath, uri);
            else
                Resource(items[n], itemPath, uri);
        }
    }

    const TTree& fTree;
    std::vector<TIEXMPProperty>& fOut;
};

struct TParserCloser {
    // Runs on each way out of IEParseXMP once the parser exists, exceptions included.
    void operator()(XML_Parser p) const { Expat().XML_ParserFree(p); }
};

uint32_t BigEndian32(const uint8_t* p) {
    // Each byte is widened before the shift: as a plain int, 0x80 or more shifted by 24 would
    // reach the sign bit. The bytes 00 00 01 02 give 258.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

} // namespace

// On failure, error holds a clause starting with "it" or "the", for the caller to put into a
// sentence, and props stays empty. True with no props means well-formed XML without properties.
bool IEParseXMP(const std::string& packet, std::vector<TIEXMPProperty>& props, std::string& error) {
    props.clear();
    error.clear();
    if (int64_t(packet.size()) > kIEMaxXMPBytes) {
        error = "it is larger than " + std::to_string(kIEMaxXMPBytes >> 20) + " MiB";
        return false;
    }
    // Must come before the first use of Expat(), which dereferences this pointer unchecked.
    if (!IEExpat()) {
        error = std::string("the XML library expat (") + kIEExpatName + ") is not installed";
        return false;
    }
    const std::unique_ptr<XML_ParserStruct, TParserCloser> parser(Expat().XML_ParserCreateNS(nullptr, kNameSeparator));
    if (!parser) throw std::bad_alloc();
    TTree tree;
    tree.Parser = parser.get();
    // Adds the prefix as the third part of each name; without it SplitName would leave Prefix
    // empty.
    Expat().XML_SetReturnNSTriplet(parser.get(), 1);
    Expat().XML_SetUserData(parser.get(), &tree);
    Expat().XML_SetElementHandler(parser.get(), StartElement, EndElement);
    Expat().XML_SetCharacterDataHandler(parser.get(), CharacterData);
    Expat().XML_SetStartDoctypeDeclHandler(parser.get(), StartDoctype);
    Expat().XML_SetEntityDeclHandler(parser.get(), EntityDecl);
    Expat().XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    // A packet's trailing padding may hold zeros: the XML ends before them.
    size_t length = packet.size();
    while (length > 0 && packet[length - 1] == '\0') --length;
    // The whole packet goes in as the final piece, so an element left open is an error. A packet
    // of zeros alone has length 0 here and fails too.
    const XML_Status status = Expat().XML_Parse(parser.get(), packet.data(), static_cast<int>(length), XML_TRUE);
    // Tested before the status, which after a stop would say merely that parsing was aborted.
    if (tree.Refused) {
        error = tree.Error;
        return false;
    }
    if (status != XML_STATUS_OK) {
        error = std::string("it is not well-formed XML (") +
            Expat().XML_ErrorString(Expat().XML_GetErrorCode(parser.get())) + " at line " +
            std::to_string(Expat().XML_GetCurrentLineNumber(parser.get())) + ")";
        return false;
    }
    if (tree.Nodes.empty()) return true;
    // Starts arrive in document order, so node 0 is the root element.
    TWalker(tree, props).Document(0);
    return true;
}

// The packet is returned even when it does not parse. A note is written when the named extension
// is refused; without a packet or a named extension all that is missing stays empty and the note
// with it.
void IEJoinJpegXMP(const TIEMarkerList& markers, std::string& packet, std::string& extended, std::string& note) {
    packet.clear();
    extended.clear();
    note.clear();
    bool havePacket = false;
    for (int i = 0; i < markers.GetCount() && !havePacket; ++i) {
        if (markers.GetMarkerType(i) != kJpegMarkerAPP1) continue;
        const char* data = reinterpret_cast<const char*>(markers.GetMarkerData(i));
        const size_t length = markers.GetMarkerLength(i);
        // The length test comes first and keeps memcmp inside the marker. The first marker that
        // matches supplies the packet.
        if (!data || length < sizeof kXmpId || std::memcmp(data, kXmpId, sizeof kXmpId) != 0) continue;
        packet.assign(data + sizeof kXmpId, length - sizeof kXmpId);
        havePacket = true;
    }
    if (!havePacket) return;
    // The packet names its extension by the GUID (an MD5 in hex) of the extension's bytes.
    std::vector<TIEXMPProperty> props;
    std::string error, guid;
    if (!IEParseXMP(packet, props, error)) return;
    for (const TIEXMPProperty& p : props)
        if (p.Name == "xmpNote:HasExtendedXMP") guid = p.Value;
    if (guid.empty()) return;

    // The parts in any order; each byte of the whole is covered once.
    uint32_t fullLength = 0;
    // Bytes are counted once even if a part is repeated, so a duplicate cannot stand in for a gap:
    // of 10 bytes, the part 0 to 5 sent twice covers 6, and 4 are missing.
    uint64_t covered = 0;
    std::vector<bool> seen;
    for (int i = 0; i < markers.GetCount(); ++i) {
        if (markers.GetMarkerType(i) != kJpegMarkerAPP1) continue;
        const uint8_t* data = markers.GetMarkerData(i);
        const size_t length = markers.GetMarkerLength(i);
        if (!data || length < kXmpExtensionHeader || std::memcmp(data, kXmpExtensionId, sizeof kXmpExtensionId) != 0)
            continue;
        // The minimum keeps memcmp inside a short guid; the length test after it then turns down
        // any guid that is not 32 characters.
        if (std::memcmp(data + sizeof kXmpExtensionId, guid.data(), std::min(guid.size(), kXmpGuidLength)) != 0 ||
            guid.size() != kXmpGuidLength)
            continue; // a part of another extension, which the packet does not name
        const uint32_t full = BigEndian32(data + sizeof kXmpExtensionId + kXmpGuidLength);
        const uint32_t offset = BigEndian32(data + sizeof kXmpExtensionId + kXmpGuidLength + 4);
        const size_t partLength = length - kXmpExtensionHeader;
        // The first matching part sets the length for all. Its claim is checked before the buffer
        // is allocated.
        if (extended.empty()) {
            if (int64_t(full) > kIEMaxXMPBytes) {
                note = "The extended XMP was refused: it claims " + std::to_string(full) + " bytes.";
                return;
            }
            fullLength = full;
            extended.assign(full, '\0');
            seen.assign(full, false);
        }
        // The sum is made in 64 bits: offset 4294967290 plus 10 would wrap to 4 in 32 bits and
        // pass. The loop and the copy below rely on this bound.
        if (full != fullLength || uint64_t(offset) + partLength > fullLength) {
            note = "The extended XMP was refused: its parts disagree on its length.";
            extended.clear();
            return;
        }
        for (size_t k = 0; k < partLength; ++k) {
            if (seen[offset + k]) continue;
            seen[offset + k] = true;
            ++covered;
        }
        std::memcpy(extended.data() + offset, data + kXmpExtensionHeader, partLength);
    }
    // An extension with gaps is dropped whole, since the bytes not covered would still be the
    // zeros it was filled with.
    if (!extended.empty() && covered != fullLength) {
        note = "The extended XMP was refused: " + std::to_string(fullLength - covered) + " of its " +
            std::to_string(fullLength) + " bytes are missing.";
        extended.clear();
    }
}

} // namespace corvane
