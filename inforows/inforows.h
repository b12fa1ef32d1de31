// The rows of the two information tables, built without any toolkit: the window copies them
// into its list views, corvane-info prints them.
#pragma once

#include <string>
#include <vector>

#include "image/ierows.h"
#include "image/ioparams.h"
#include "imageio/imageio.h"

namespace corvane {

// The nine Common Info rows (captions, values, help texts). After a load that read nothing of
// the file only its name is a fact: the other values stay empty rather than show the record's
// defaults as if they were read.
TInfoRows BuildCommonInfoRows(const TIOParamsVals& params, TIEReadExtent extent = ieReadWhole);

// The Special Info rows for the file just loaded from path: the format group, the video rows,
// then the metadata groups. After a load that read nothing the format and video rows keep their
// captions and help with empty values; the metadata groups hold only what was found.
TInfoRows BuildSpecialInfoRows(const TIOParamsVals& params, const std::string& path,
                               TIEReadExtent extent = ieReadWhole);

} // namespace corvane
