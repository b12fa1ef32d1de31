/*
 * Turns the colour profile, the PNG gamma and the XMP packets held in the parameters into rows of
 * name, value and help text. The colour and the XMP group each test first whether there is
 * anything to show, so a file without such data gets no stray separator. The profile and the
 * packets go through their parsers here, and a failed parse becomes a row that tells the reason
 * instead of ending the table. Two constant tables supply the help of the XMP rows, looked up by
 * property name and by namespace address.
 */
#include "inforows/profilerows.h"

#include <vector>

#include "image/ieicc.h"
#include "image/iexmp.h"
#include "image/ierows.h"

namespace corvane {

namespace {

// The texts are held in the entries: a table of pointers is relocated at every start.
struct TNamespaceHint {
    // Fixed sizes keep the text inside the entry. The longest address below has 44 characters plus
    // the closing zero, so 48 is enough; a longer literal does not compile until the size is
    // raised.
    char Uri[48];
    char Text[88];
};

// Addresses are compared whole, not by prefix, so the entry ending in xap/1.0/ does not catch
// xap/1.0/rights/ and the order of entries is free. The final slash is part of the address and
// must stay.
constexpr TNamespaceHint kNamespaceHints[] = {
    {"adobe:ns:meta/", "The XMP toolkit (the library) that wrote the packet."},
    {"http://purl.org/dc/elements/1.1/",
     "Dublin Core: the common description of a resource (title, creator, subject, rights)."},
    {"http://ns.adobe.com/xap/1.0/", "XMP basic: dates, rating, label and the tool that made the file."},
    {"http://ns.adobe.com/xap/1.0/rights/", "XMP rights management."},
    {"http://ns.adobe.com/xap/1.0/mm/", "XMP media management: document identifiers and the editing history."},
    {"http://ns.adobe.com/photoshop/1.0/",
     "Photoshop: the IPTC fields as Photoshop writes them (headline, credit, city, ...)."},
    {"http://ns.adobe.com/exif/1.0/", "EXIF: the camera's capture settings in XMP form."},
    {"http://cipa.jp/exif/1.0/", "EXIF 2.3 and later: lens and capture details in XMP form."},
    {"http://ns.adobe.com/exif/1.0/aux/", "Auxiliary EXIF: lens and camera serial numbers."},
    {"http://ns.adobe.com/tiff/1.0/", "TIFF: the image's TIFF tags in XMP form."},
    {"http://ns.adobe.com/camera-raw-settings/1.0/", "Camera Raw: the development settings of Adobe's raw converter."},
    {"http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/", "IPTC Core: the IPTC photo metadata in XMP form."},
};

struct TPropertyHint {
    char Name[24];
    char Text[96];
};

// The key is the prefixed name exactly as the row shows it, case included. A property that arrives
// under another prefix finds no entry here and is explained by its namespace alone.
constexpr TPropertyHint kPropertyHints[] = {
    {"dc:title", "The title or name of the image."},
    {"dc:description", "A description of the image's content (the caption)."},
    {"dc:creator", "The authors of the image, in order of precedence."},
    {"dc:subject", "Keywords describing the image's content."},
    {"dc:rights", "The copyright and other rights statements."},
    {"dc:format", "The media type of the file."},
    {"xmp:Rating", "The user's rating: 1 to 5 stars, 0 unrated, -1 rejected."},
    {"xmp:Label", "A word or short phrase that marks the image as a member of a user-defined collection."},
    {"xmp:CreatorTool", "The program that first created the file."},
    {"xmp:CreateDate", "When the image was created."},
    {"xmp:ModifyDate", "When the file was last changed."},
    {"xmp:MetadataDate", "When the metadata was last changed."},
    {"photoshop:Headline", "A short synopsis of the content."},
    {"photoshop:Credit", "Who is to be credited when the image is published."},
    {"photoshop:City", "The city the image shows."},
    {"photoshop:Country", "The country the image shows."},
    {"photoshop:DateCreated", "When the content was created (not the file)."},
    {"photoshop:ColorMode",
     "The colour mode: 0 bitmap, 1 gray, 2 indexed, 3 RGB, 4 CMYK, 7 multichannel, 8 duotone, 9 Lab."},
    {"photoshop:ICCProfile", "The name of the colour profile the image was edited in."},
    {"exif:DateTimeOriginal", "When the picture was taken."},
    {"exif:ExposureTime", "Exposure time in seconds."},
    {"exif:FNumber", "The F-number of the lens."},
    {"exif:FocalLength", "Focal length of the lens in millimetres."},
    {"exif:ISOSpeedRatings", "The sensitivity the camera was set to."},
};

// The value is spelled out as a word, since a row holds text.
std::string KnownText(bool known) { return known ? "true" : "false"; }

// Ends in one of three ways: the note alone when there are no profile bytes, one row of failure
// when they cannot be read, or the full set of rows.
void AppendICCRows(const TIOParamsVals& params, TInfoRows& rows) {
    // The caller comes here only with a profile or a note, so without profile bytes the note is
    // not empty.
    if (params.ICC_Profile.empty()) {
        AppendRow(rows, "ICC_Profile", params.ICC_Note, "Why the file's colour profile was not read.");
        return;
    }
    const TIEICCInfo icc = IEReadICCProfile(params.ICC_Profile);
    // A non-empty Missing means that the reading library is absent, an empty one that the bytes
    // are no valid profile, and both the value and the help follow it. With 560 bytes and nothing
    // missing the value reads "The colour profile could not be read (560 bytes)."
    if (!icc.Valid) {
        AppendRow(
            rows, "ICC_Profile",
            "The colour profile could not be read (" + DecimalText(icc.Size) + " bytes)" +
                (icc.Missing.empty() ? std::string() : ": " + icc.Missing) + ".",
            icc.Missing.empty()
                ? "The file embeds a colour profile that is not a valid ICC profile; the preview is shown uncorrected."
                : "The library that reads colour profiles is missing; the preview is shown uncorrected.");
        return;
    }
    AppendRow(rows, "ICC_Description", icc.Description, "The profile's own name (its description tag).");
    AppendRow(rows, "ICC_DeviceClass", icc.DeviceClass,
              "What kind of device or space the profile describes: input (camera, scanner), display, output "
              "(printer), a colour space, a device link, abstract or named colours.");
    AppendRow(rows, "ICC_ColorSpace", icc.ColorSpace, "The colour space of the image data the profile applies to.");
    AppendRow(rows, "ICC_ConnectionSpace", icc.ConnectionSpace,
              "The profile connection space (XYZ or Lab) through which the profile converts colours.");
    AppendRow(rows, "ICC_Version", icc.Version, "The version of the ICC profile format the profile follows.");
    AppendRow(rows, "ICC_RenderingIntent", icc.RenderingIntent,
              "The rendering intent the profile's header names as its default.");
    AppendRow(rows, "ICC_Creator", icc.Creator, "The four-character signature of the profile's creator.");
    AppendRow(rows, "ICC_Size", DecimalText(icc.Size), "The size of the embedded profile in bytes.");
    AppendRow(rows, "ICC_KnownSRGB", KnownText(icc.KnownSRGB),
              "True when the profile is sRGB by its primaries, white point and tone curves, whatever its name.");
}

} // namespace

// A note without a profile still opens the group, so that the reason is seen. A gamma of 0 or
// below counts as absent.
void AppendColorRows(const TIOParamsVals& params, TInfoRows& rows) {
    const bool profile = !params.ICC_Profile.empty() || !params.ICC_Note.empty();
    if (!profile && params.PNG_Gamma <= 0) return;
    AppendSeparator(rows);
    if (profile) AppendICCRows(params, rows);
    if (params.PNG_Gamma > 0) {
        AppendRow(rows, "PNG_Gamma", RealText(params.PNG_Gamma),
                  "The gamma of the gAMA chunk: the power that takes the stored samples to light intensity "
                  "(0.45455 for the usual 1/2.2). Without a profile the preview applies it, as web browsers do.");
        // These values are shown only beside a gamma. The first two are the white point, and when
        // neither is above 0 the chunk counts as absent and the row is left out.
        const auto& c = params.PNG_Chromaticities;
        if (c[0] > 0 || c[1] > 0) {
            std::vector<std::string> texts;
            for (double v : c) texts.push_back(RealText(v));
            AppendRow(rows, "PNG_Chromaticities", JoinTexts(texts),
                      "The cHRM chunk: white point x, y, then red, green and blue x, y.");
        }
    }
}

// Joins what is known of the property and of its namespace. For dc:title in the Dublin Core
// namespace the result is two lines, the title's text and then the namespace's; an unlisted
// property of that namespace gets the second line alone.
std::string XMPPropertyHelp(const std::string& name, const std::string& namespaceUri) {
    std::string text;
    for (const TPropertyHint& p : kPropertyHints)
        if (name == p.Name) text = p.Text;
    for (const TNamespaceHint& n : kNamespaceHints) {
        if (namespaceUri != n.Uri) continue;
        return text.empty() ? n.Text : text + "\n" + n.Text;
    }
    // Reached only for an unlisted namespace: a known property keeps its own text, and otherwise
    // the address itself is quoted.
    return text.empty() ? "An XMP property of the namespace " + namespaceUri + "." : text;
}

void AppendXMPRows(const TIOParamsVals& params, TInfoRows& rows) {
    if (params.XMP_Packet.empty() && params.XMP_Note.empty()) return;
    AppendSeparator(rows);
    // Both packets are parsed separately through this one function, so a broken one yields a
    // single row under its caption and the other still shows its properties. Properties gathered
    // before an error are dropped with the local list.
    const auto packetRows = [&rows](const std::string& packet, const char* caption) {
        std::vector<TIEXMPProperty> props;
        std::string error;
        if (!IEParseXMP(packet, props, error)) {
            AppendRow(rows, caption, "The XMP packet could not be read: " + error + ".",
                      "The file's XMP packet is broken or was refused; the rest of the file reads as before.");
            return;
        }
        for (const TIEXMPProperty& p : props) AppendRow(rows, p.Name, p.Value, XMPPropertyHelp(p.Name, p.Namespace));
    };
    if (!params.XMP_Packet.empty()) packetRows(params.XMP_Packet, "XMP_Packet");
    if (!params.XMP_ExtendedPacket.empty()) packetRows(params.XMP_ExtendedPacket, "XMP_ExtendedPacket");
    // The note comes in addition to the packets' rows, because one part may have been read while
    // another was not.
    if (!params.XMP_Note.empty())
        AppendRow(rows, "XMP_Packet", params.XMP_Note, "Why a part of the file's XMP was not read.");
}

} // namespace corvane
