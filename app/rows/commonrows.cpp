/*
 * Gives no Common Info rows, whatever the parameters hold.
 */
#include "app/rows/inforows.h"

namespace corvane {

TInfoRows BuildCommonInfoRows(const TIOParamsVals&) { return {}; }

} // namespace corvane
