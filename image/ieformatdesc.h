// What a format tells the rest of the system about itself: its code, names and extensions, how
// its content is recognised, its reader in one call, and the Special Info rows of its fields.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "image/ieutils.h"
#include "image/ioparams.h"
#include "platform/streams.h"

namespace corvane {

// One reader call.
struct TIEReadCall {
    TStream& Stream;
    TIEBitmap& Bitmap;
    TIOParamsVals& Params;
    TProgressRec& Progress;
    std::unique_ptr<TIEMask>& Mask;
    bool Preview;                  // parameters only: the record is filled, no pixels, no mask
    int64_t Length;                // bytes of image data in the stream; 0 when the load does not know
    const TRGB* ViewBackground;    // the attached view's background colour; null without a view
};
using TIEReadEntry = void (*)(const TIEReadCall& call);

// What a content test sees. The stream stands at the starting position; the test may read from
// it and need not put it back.
struct TIEContentProbe {
    TStream& Stream;
    const uint8_t* Head;           // the first kIEProbeHeadSize bytes, zeros past the end
    int64_t Size;                  // bytes from the starting position to the end
};
constexpr int kIEProbeHeadSize = 16;
using TIEContentTest = bool (*)(const TIEContentProbe& probe);

// ---- a Special Info row table, without a toolkit

enum TIEFieldForm : uint8_t { ffDecimal, ffBool, ffEnum, ffColor, ffReal, ffText };

struct TIEFieldName {
    int Value;
    const char* Name;
};

// One field's value, in the member its form reads.
struct TIEFieldValue {
    int64_t Int = 0;
    double Real = 0;
    TRGB Color{};
    std::string Text;
    static TIEFieldValue Of(int64_t v) { TIEFieldValue f; f.Int = v; return f; }
    static TIEFieldValue Of(double v) { TIEFieldValue f; f.Real = v; return f; }
    static TIEFieldValue Of(TRGB v) { TIEFieldValue f; f.Color = v; return f; }
    static TIEFieldValue Of(const std::string& v) { TIEFieldValue f; f.Text = v; return f; }
};

struct TIEFieldRow {
    const char* Name;              // the record field's name, the row's caption
    TIEFieldForm Form;
    TIEFieldValue (*Get)(const TIOParamsVals& params);
    std::span<const TIEFieldName> Names;   // for ffEnum; a value without a name shows in decimal
    const char* Help;
};

struct TIEFormatDescriptor {
    int FileType;
    const char* FullName;          // the registry's display name
    const char* Extensions;        // upper case, no dots, ";"-separated; the first is the main one
    bool Transparency;             // the reader may make a mask
    TIEReadEntry Read;
    TIEContentTest Test;
    std::span<const TIEFieldRow> SpecialRows;
    const char* FuzzTarget;
    const char* Library;           // the library the reader opens, as the missing-library text names it
};

} // namespace corvane
