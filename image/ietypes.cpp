#include "image/ietypes.h"

#include <cmath>
#include <ctime>

namespace corvane {

int gSystemDPIX = 96;
int gSystemDPIY = 96;

TDateTime EncodeDate(int year, int month, int day) {
    // Days from the civil date to 1899-12-30 (proleptic Gregorian).
    auto daysFromCivil = [](int y, int m, int d) {
        y -= m <= 2;
        const int era = (y >= 0 ? y : y - 399) / 400;
        const int yoe = y - era * 400;
        const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return era * 146097 + doe - 719468;
    };
    return static_cast<TDateTime>(daysFromCivil(year, month, day) - daysFromCivil(1899, 12, 30));
}

TDateTime Date() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

int PixelsPerMeterToDpi(int64_t ppm) {
    // Banker's rounding, as the platform's Round does.
    return static_cast<int>(std::nearbyint(static_cast<double>(ppm) / 100.0 * 2.54));
}

} // namespace corvane
