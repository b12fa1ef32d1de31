// The rows of the two information tables, built without any toolkit: the window copies them
// into its list views, corvane-info prints them.
#pragma once

#include <string>
#include <vector>

#include "image/ierows.h"
#include "image/ioparams.h"

namespace corvane {

// The nine Common Info rows (captions, values, help texts).
TInfoRows BuildCommonInfoRows(const TIOParamsVals& params);

// The Special Info rows for the file just loaded from path: the format group, the video rows,
// then the metadata groups.
TInfoRows BuildSpecialInfoRows(const TIOParamsVals& params, const std::string& path);

} // namespace corvane
