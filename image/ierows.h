// The rows of the information tables, the text forms in which they show record values, and the
// two ways a row is appended. The forms do not depend on the process locale, so the window and
// corvane-info print the same text everywhere: "." is the decimal separator, dates are YYYY-MM-DD,
// times HH:MM:SS.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/ietypes.h"
#include "platform/streams.h"

namespace corvane {

struct TInfoRow {
    std::string Parameter;
    std::string Value;
    std::string Help;
    bool Separator = false; // an empty row between groups: no caption, no cells, no hint
};
using TInfoRows = std::vector<TInfoRow>;

// One named value of an enumeration or of a coded tag. The name is held in the entry, not pointed
// to: a table of pointers is relocated, page by page, at every start of the position-independent
// program.
struct TValueName {
    int Value;
    char Name[52];
};
using TValueNames = std::span<const TValueName>;

// Base 10, "-" when negative, no grouping.
std::string DecimalText(int64_t value);
std::string BoolText(bool value);
// The value's name from the table; a value the table does not name is shown in decimal.
std::string EnumText(int value, TValueNames names);
// The colour value red + green*256 + blue*65536, in decimal.
std::string ColorText(TRGB color);
// Up to 15 significant digits without trailing zeros; fixed notation from 1E-5 up to 15 integer
// digits, otherwise mantissa and exponent ("1E-6", "1.5E20"). "NAN", "INF", "-INF" for the rest.
std::string RealText(double value);
// The strings joined by ", "; empty for an empty or absent list.
std::string JoinTexts(const std::vector<std::string>& texts);
std::string TextListText(const TStringList* list);
// Below 1.0 the time only, a whole number the date only, otherwise date and time. A value after
// 9999-12-31 has no four-digit year and is shown as a real.
std::string DateText(TDateTime value);
// value*factor truncated toward zero, in decimal.
std::string ScaledText(double value, double factor);
// The value truncated toward zero, in decimal.
std::string IntegerPartText(double value);

void AppendRow(TInfoRows& rows, std::string caption, std::string value, std::string help);
void AppendSeparator(TInfoRows& rows);

} // namespace corvane
