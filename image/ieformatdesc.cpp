/*
 * Finds a format's descriptor by type code or extension, scanning the list in order so that the
 * first match wins, and turns a descriptor's field table into text rows.
 */
#include "image/ieformatdesc.h"

#include "image/ieformats.h"

namespace corvane {

const TIEFormatDescriptor* IEFormatByType(int fileType) {
    // Tested before the scan, so this code gives null even if a descriptor carries it.
    if (fileType == iefUnknown) return nullptr;
    for (const TIEFormatDescriptor* d : IEFormatDescriptors())
        if (d->FileType == fileType) return d;
    return nullptr;
}

const TIEFormatDescriptor* IEFormatByExtension(std::string_view extension) {
    for (const TIEFormatDescriptor* d : IEFormatDescriptors())
        if (IEExtensionInList(d->LoadExtensions, extension)) return d;
    return nullptr;
}

void IEAppendFormatRows(const TIEFormatDescriptor& format, const TIOParamsVals& params, TInfoRows& rows) {
    if (format.AppendRows) format.AppendRows(params, rows);
    for (const TIEFieldRow& f : format.FieldRows) {
        // Get must fill the member that Form reads; any other stays at its default and would show
        // as 0 or empty text.
        const TIEFieldValue v = f.Get(params);
        std::string text;
        switch (f.Form) {
        case ffDecimal: text = DecimalText(v.Int); break;
        case ffBool: text = BoolText(v.Int != 0); break;
        case ffEnum:
            // The number stands unless a name matches; if a value is listed twice, the last name
            // wins.
            text = DecimalText(v.Int);
            for (const TIEFieldName& n : f.Names)
                if (n.Value == v.Int) text = n.Name;
            break;
        case ffColor: text = ColorText(v.Color); break;
        case ffReal: text = RealText(v.Real); break;
        case ffText: text = v.Text; break;
        }
        AppendRow(rows, f.Name, text, f.Help);
    }
}

} // namespace corvane
