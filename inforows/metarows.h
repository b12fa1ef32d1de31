// The metadata groups that follow the format rows of the Special Info table: the JPEG markers,
// the IPTC items and the EXIF tags, each after a separator and only when the record holds them.
#pragma once

#include <cstdint>
#include <string>

#include "inforows/inforows.h"

namespace corvane {

void AppendMarkerRows(const TIOParamsVals& params, TInfoRows& rows);
void AppendIPTCRows(const TIOParamsVals& params, TInfoRows& rows);
void AppendEXIFRows(const TIOParamsVals& params, TInfoRows& rows);

// A marker's data as text: its bytes up to the first zero byte, never more than length bytes.
std::string MarkerDataText(const uint8_t* data, int64_t length);

} // namespace corvane
