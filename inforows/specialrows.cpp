// The Special Info rows: the rows of the file's format, which its descriptor gives, then the video
// rows and the metadata groups.
#include <string>

#include "inforows/inforows.h"
#include "inforows/metarows.h"
#include "image/ieformatdesc.h"
#include "image/ierows.h"
#include "inforows/profilerows.h"
#include "imageio/imageio.h"

namespace corvane {

TInfoRows BuildSpecialInfoRows(const TIOParamsVals& params, const std::string& path, TIEReadExtent extent) {
    TInfoRows rows;
    if (const TIEFormatDescriptor* format = IEFormatByType(params.FileType)) IEAppendFormatRows(*format, params, rows);
    // A video has no file-type code: its rows follow the name alone.
    const std::string ext = IEExtractFileExt(path);
    const TIEFormatDescriptor* named = ext.empty() ? nullptr : IEFormatByExtension(std::string_view(ext).substr(1));
    if (named && (named->Flags & lfVideo)) IEAppendFormatRows(*named, params, rows);
    if (extent == ieReadNothing)
        for (TInfoRow& row : rows) row.Value.clear();
    AppendMarkerRows(params, rows);
    AppendIPTCRows(params, rows);
    AppendEXIFRows(params, rows);
    AppendColorRows(params, rows);
    AppendXMPRows(params, rows);
    return rows;
}

} // namespace corvane
