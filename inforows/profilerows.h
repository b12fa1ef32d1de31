// The colour group (the embedded ICC profile, a PNG's gamma and chromaticities) and the XMP group
// of the Special Info table, each after a separator and only when the file carries it.
#pragma once

#include "inforows/inforows.h"

namespace corvane {

void AppendColorRows(const TIOParamsVals& params, TInfoRows& rows);
void AppendXMPRows(const TIOParamsVals& params, TInfoRows& rows);

// The hint of an XMP property: what it holds for the common ones, else its namespace.
std::string XMPPropertyHelp(const std::string& name, const std::string& namespaceUri);

} // namespace corvane
