/*
 * Gives no Special Info rows, whatever the parameters or path.
 */
#include "app/rows/inforows.h"

namespace corvane {

TInfoRows BuildSpecialInfoRows(const TIOParamsVals&, const std::string&) { return {}; }

} // namespace corvane
