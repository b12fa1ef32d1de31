// Small types shared by the record, the image and the readers.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace corvane {

// A colour stored blue, green, red.
struct TRGB {
    uint8_t b = 0;
    uint8_t g = 0;
    uint8_t r = 0;
    bool operator==(const TRGB&) const = default;
};
static_assert(sizeof(TRGB) == 3);

inline TRGB CreateRGB(uint8_t r, uint8_t g, uint8_t b) { return TRGB{b, g, r}; }
// Colour value with red in the low byte: r + g*256 + b*65536.
inline uint32_t TRGB2TColor(TRGB c) { return c.r | (uint32_t(c.g) << 8) | (uint32_t(c.b) << 16); }
inline TRGB TColor2TRGB(uint32_t c) { return TRGB{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)}; }

// Days since 30 December 1899; the fraction is the time of day.
using TDateTime = double;
inline constexpr std::chrono::sys_days kDateTimeEpoch{std::chrono::year{1899} / 12 / 30};
TDateTime Date(); // today at 0:00, local time
TDateTime EncodeDate(int year, int month, int day);
// The proleptic Gregorian date of a whole day number of TDateTime.
std::chrono::year_month_day DecodeDate(int64_t dayNumber);

// A date that is today's until one is set: today is worked out (and with it the local time zone
// read) only when the value is asked for, not when a record is reset.
class TIETodayOrDate {
public:
    TIETodayOrDate() = default;
    TIETodayOrDate(TDateTime value) : fValue(value), fSet(true) {}
    static TIETodayOrDate Today() { return TIETodayOrDate(); }
    operator TDateTime() const { return fSet ? fValue : Date(); }

private:
    TDateTime fValue = 0.0;
    bool fSet = false;
};

// Screen resolution, read at start-up; used when a file gives none.
extern int gSystemDPIX;
extern int gSystemDPIY;

// Round(pixels per metre / 100 * 2.54) with halves to even; 0 gives 0 (callers substitute the
// system resolution).
int PixelsPerMeterToDpi(int64_t ppm);
// A resolution stored in pixels per metre (BMP, icons, PNG) in dots per inch; one that comes out
// below 1 gives systemDpi.
int IEDpiFromPpm(int64_t ppm, int systemDpi);

// Progress callback: sender, percentage 0..100.
using TIEProgressEvent = std::function<void(void* sender, int per)>;

// Why a reader gave up, when it knows.
enum TIEFailure : uint8_t {
    ieFailNone,
    ieFailEmpty,       // the file holds no bytes
    ieFailNotFormat,   // the bytes are not of the format the reader reads
    ieFailUnsupported, // a compression or layout the reader has no decoding for
    ieFailCorrupt,     // the data contradict themselves or end before they make sense
    ieFailTooLarge,    // the picture is larger than can be held
    ieFailNoVideo,     // a video file without a video stream (sound only)
    ieFailNoLibrary,   // the library that reads the format is not installed
};

struct TProgressRec {
    TIEProgressEvent ProgressEvent;
    void* Sender = nullptr;
    int Done = 0;
    double PerUnit = 0.0;
    bool* AbortFlag = nullptr;
    // Set by a reader whose file ended before the data it needed. Where its rules still make a
    // picture of what is there (the rest zero, or filled in by the decoder) and do not abort,
    // this is the only trace of the cut.
    bool* Truncated = nullptr;
    // The reason of the abort; the first one given stays.
    TIEFailure* Failure = nullptr;
    // What a reader did not decode, in words ("BMP: 4 bits per pixel with BI_RLE8 compression are
    // not decoded"), given with ieFailUnsupported.
    std::string* FailureText = nullptr;

    // The reader's per-unit call: reports Trunc(units * PerUnit) and tells whether to stop.
    bool Step(int64_t unitsDone) {
        if (ProgressEvent) ProgressEvent(Sender, static_cast<int>(static_cast<double>(unitsDone) * PerUnit));
        return AbortFlag && *AbortFlag;
    }
    void Abort() {
        if (AbortFlag) *AbortFlag = true;
    }
    void Fail(TIEFailure why) {
        if (Failure && *Failure == ieFailNone) *Failure = why;
        Abort();
    }
    // A layout the reader has no decoding for: the load ends, and says which one. A picture is
    // decoded or the load says it is not; it is never left blank as if it were read.
    void NotDecoded(std::string what) { Fail(ieFailUnsupported, std::move(what)); }
    // A reason with the words that say what exactly was wrong.
    void Fail(TIEFailure why, std::string what) {
        if (Failure && *Failure == ieFailNone) {
            *Failure = why;
            if (FailureText) *FailureText = std::move(what);
        }
        Abort();
    }
    // Nothing was there to read (the image asked for is not listed), which the reader does not
    // count as its failure; a load that wanted a picture fails, and says why in these words.
    void NothingRead(std::string what) {
        if (Failure && *Failure == ieFailNone && FailureText && FailureText->empty()) *FailureText = std::move(what);
    }
    bool Aborted() const { return AbortFlag && *AbortFlag; }
    void MarkTruncated() {
        if (Truncated) *Truncated = true;
    }
};

} // namespace corvane
