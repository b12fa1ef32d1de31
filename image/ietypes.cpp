#include "image/ietypes.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace corvane {

int gSystemDPIX = 96;
int gSystemDPIY = 96;

namespace {

constexpr int64_t kDaysPer400Years = 146097;

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

} // namespace

TDateTime EncodeDate(int year, int month, int day) {
    // A month past December runs on into the next year and a day past the month's end into the
    // next month, so that every input gives a day. chrono's years stop at 32767: whole 400-year
    // Gregorian cycles are counted apart.
    const int64_t months = int64_t(year) * 12 + (int64_t(month) - 1);
    const int64_t y = FloorDiv(months, 12);
    const auto m = static_cast<unsigned>(months - y * 12 + 1);
    const int64_t cycles = FloorDiv(y - 2000, 400);
    const std::chrono::sys_days first{std::chrono::year{static_cast<int>(y - cycles * 400)} / std::chrono::month{m} /
                                      1};
    return static_cast<TDateTime>((first - kDateTimeEpoch).count() + cycles * kDaysPer400Years + (int64_t(day) - 1));
}

std::chrono::year_month_day DecodeDate(int64_t dayNumber) {
    return std::chrono::year_month_day{kDateTimeEpoch + std::chrono::days{dayNumber}};
}

TDateTime Date() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

int PixelsPerMeterToDpi(int64_t ppm) {
    // Banker's rounding, as the platform's Round does.
    return static_cast<int>(std::rint(static_cast<double>(ppm) / 100.0 * 2.54));
}

int IEDpiFromPpm(int64_t ppm, int systemDpi) {
    const int dpi = ppm > 0 ? PixelsPerMeterToDpi(ppm) : 0;
    return dpi > 0 ? dpi : systemDpi;
}

} // namespace corvane
