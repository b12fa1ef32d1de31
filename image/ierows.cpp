#include "image/ierows.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>

namespace corvane {

namespace {

constexpr int kRealDigits = 15;
constexpr int64_t kMSecsPerDay = 86400000;
// 9999-12-31 as a day number from 1899-12-30: the last day a four-digit year can show.
constexpr double kMaxDateDay = 2958465.0;

std::string DayText(int64_t dayNumber) {
    const std::chrono::year_month_day date = DecodeDate(dayNumber);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()));
    return buf;
}

// The time of day shows whole seconds of the value rounded to milliseconds.
std::string TimeOfDayText(int64_t msecs) {
    const int64_t secs = msecs / 1000;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                  static_cast<int>(secs % 60));
    return buf;
}

int64_t FractionToMSecs(double fraction) {
    return std::llround(std::fabs(fraction) * static_cast<double>(kMSecsPerDay));
}

// Decimal text of the truncated value; the real form where no 64-bit integer can hold it.
std::string TruncatedText(double value) {
    const double t = std::trunc(value);
    if (std::isfinite(t) && std::fabs(t) < 9.2e18) return DecimalText(static_cast<int64_t>(t));
    return RealText(t);
}

} // namespace

std::string DecimalText(int64_t value) { return std::to_string(value); }

std::string BoolText(bool value) { return value ? "true" : "false"; }

std::string EnumText(int value, TValueNames names) {
    for (const TValueName& n : names)
        if (n.Value == value) return n.Name;
    return DecimalText(value);
}

std::string ColorText(TRGB color) { return DecimalText(TRGB2TColor(color)); }

std::string RealText(double value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    if (value == 0) return "0";

    // Scientific form rounds to the 15 digits once; the text is then laid out from them.
    char buf[64];
    const int length = std::snprintf(buf, sizeof buf, "%.*e", kRealDigits - 1, value);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buf) return "0";
    const std::string sci(buf, static_cast<size_t>(length));

    const bool negative = sci[0] == '-';
    const size_t ePos = sci.find('e');
    std::string digits;
    for (size_t i = negative ? 1 : 0; i < ePos; ++i)
        if (sci[i] != '.') digits += sci[i];
    const int exponent = std::stoi(sci.substr(ePos + 1));
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string out = negative ? "-" : "";
    const int n = static_cast<int>(digits.size());
    if (exponent >= -5 && exponent < kRealDigits) {
        if (exponent >= 0) {
            if (n <= exponent + 1) {
                out += digits + std::string(static_cast<size_t>(exponent + 1 - n), '0');
            } else {
                out.append(digits, 0, static_cast<size_t>(exponent + 1));
                out += '.';
                out.append(digits, static_cast<size_t>(exponent + 1), std::string::npos);
            }
        } else {
            out += "0.";
            out.append(static_cast<size_t>(-exponent - 1), '0');
            out += digits;
        }
    } else {
        out += digits[0];
        if (n > 1) {
            out += '.';
            out.append(digits, 1, std::string::npos);
        }
        out += 'E';
        out += std::to_string(exponent);
    }
    return out;
}

std::string JoinTexts(const std::vector<std::string>& texts) {
    std::string out;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += ", ";
        out += texts[i];
    }
    return out;
}

std::string TextListText(const TStringList* list) { return list ? JoinTexts(list->Items()) : std::string(); }

std::string DateText(TDateTime value) {
    if (!std::isfinite(value)) return RealText(value);
    if (value < 1.0) {
        // Before 1899-12-31 only the time is shown; a negative value's time is its fraction's size.
        const int64_t ms = FractionToMSecs(value - std::trunc(value));
        return TimeOfDayText(ms >= kMSecsPerDay ? 0 : ms);
    }
    if (value >= kMaxDateDay + 1.0) return RealText(value);
    int64_t day = static_cast<int64_t>(value);
    int64_t ms = FractionToMSecs(value - static_cast<double>(day));
    if (ms >= kMSecsPerDay) {
        ++day;
        ms -= kMSecsPerDay;
    }
    if (static_cast<double>(day) > kMaxDateDay) return RealText(value);
    if (ms == 0) return DayText(day);
    return DayText(day) + " " + TimeOfDayText(ms);
}

std::string ScaledText(double value, double factor) { return TruncatedText(value * factor); }

std::string IntegerPartText(double value) { return TruncatedText(value); }

// A string value is shown up to its first zero byte: records keep the terminating zero of TIFF
// and EXIF strings as the file stores it, and whatever follows it is no part of the text.
void AppendRow(TInfoRows& rows, std::string caption, std::string value, std::string help) {
    if (const size_t zero = value.find('\0'); zero != std::string::npos) value.resize(zero);
    rows.push_back(TInfoRow{std::move(caption), std::move(value), std::move(help), false});
}

void AppendSeparator(TInfoRows& rows) {
    TInfoRow separator;
    separator.Separator = true;
    rows.push_back(std::move(separator));
}

} // namespace corvane
