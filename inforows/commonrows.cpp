/*
 * Turns the parameter record of a load into the fixed table of general image rows.
 * BuildCommonInfoRows formats each value through Row, which joins it with its caption and help,
 * and only then lets the read extent decide whether the values are kept. The rows are returned by
 * value and no state outlives the call.
 */
#include <string>

#include "inforows/inforows.h"

namespace corvane {

namespace {

// The name part of a path: what follows the last "/" (the whole path when there is none).
std::string NamePart(const std::string& path) {
    const auto slash = path.find_last_of('/');
    // A path that ends in a slash gives an empty name.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

TInfoRow Row(const char* caption, std::string value, const char* help = "") {
    TInfoRow row;
    row.Parameter = caption;
    row.Value = std::move(value);
    row.Help = help;
    return row;
}

} // namespace

TInfoRows BuildCommonInfoRows(const TIOParamsVals& params, TIEReadExtent extent) {
    TInfoRows rows = {
        Row("FileName", NamePart(params.FileName)),
        Row("FileType", params.GetFileTypeStr()),
        Row("Width", std::to_string(params.Width)),
        Row("Height", std::to_string(params.Height)),
        Row("BitsPerSample", std::to_string(params.BitsPerSample),
            "Bits number each sample has.\nValues handles are:\n  1 for black & white\n"
            "  2..7 for colormapped bitmap (from 4 to 256 colors)\n  8 for colormapped or true color"),
        Row("SamplesPerPixel", std::to_string(params.SamplesPerPixel),
            "Samples for each pixel. This property can be only 1 for colormapped images or 3 for true "
            "color image."),
        Row("ColorMapCount", std::to_string(params.ColorMapCount),
            "ColorMapCount is the number of entries in ColorMap array."),
        Row("DpiX", std::to_string(params.DpiX), "Specifies the DpiX (horizontal dots per inch) of the image."),
        Row("DpiY", std::to_string(params.DpiY), "Specifies the DpiY (vertical dots per inch) of the image."),
    };
    // Starts at 1 because the file name is row 0: a row inserted before it would shift the name
    // into the cleared range.
    if (extent == ieReadNothing)
        for (size_t i = 1; i < rows.size(); ++i) rows[i].Value.clear();
    return rows;
}

} // namespace corvane
