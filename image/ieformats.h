// The registry of known file formats.
#pragma once

#include <string>
#include <string_view>

#include "image/ietypes.h"
#include "platform/streams.h"

namespace corvane {

class TIEBitmap;
class TIOParamsVals;

using TIEReadImageStream = void (*)(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress,
                                    bool preview);
using TIEWriteImageStream = void (*)(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress);
using TIETryImageStream = bool (*)(TStream& stream);

struct TIEFileFormatInfo {
    int FileType = 0;
    std::string FullName;   // at most 80 characters
    std::string Extensions; // upper case, no dots, ";"-separated; the first is the main one
    TIEReadImageStream ReadFunction = nullptr;
    TIEWriteImageStream WriteFunction = nullptr;
    TIETryImageStream TryFunction = nullptr;
};

void IEFileFormatAdd(const TIEFileFormatInfo& info);
TIEFileFormatInfo* IEFileFormatGetInfo(int fileType);
TIEFileFormatInfo* IEFileFormatGetInfo2(const std::string& extension);
std::string IEFileFormatGetExt(int fileType, int index);
int IEFileFormatGetExtCount(int fileType);
// "FULL NAME (MAIN EXTENSION)" of a registered code, as the record's type text shows it; empty when
// the code has no entry.
std::string IEFileFormatTypeText(int fileType);
void IEFileFormatRemove(int fileType);
int IEFileFormatCount();
TIEFileFormatInfo* IEFileFormatAt(int index);

// True when extension (without its dot) is one of the ";"-separated extensions of list; ASCII
// letters compare without case.
bool IEExtensionInList(std::string_view list, std::string_view extension);

// True when the name's extension belongs to a registered format; the file is not opened.
bool IsKnownFormat(const std::string& fileName);

// The extension from the last dot (dot included) of the last path component; empty when none.
std::string IEExtractFileExt(const std::string& fileName);

} // namespace corvane
