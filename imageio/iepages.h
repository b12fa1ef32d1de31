// The pages of a file that holds more than one picture: TIFF pages, GIF and video frames, the
// entries of an icon or cursor. Nothing here reads a page; it says how many the last load found
// and steers which one the next load reads.
#pragma once

#include <string>

#include "image/ioparams.h"

namespace corvane {

enum class TIEPageKind { Page, Frame, Image };

struct TIEPages {
    TIEPageKind Kind = TIEPageKind::Page;
    int Count = 0; // as the last load counted them; 0 or 1 for a file of one picture
    int Index = 0; // the one shown, from 0
};

// The pages of the file the record describes, read from path.
TIEPages IEPagesOf(const TIOParamsVals& params, const std::string& path);
// Makes the next load of a file read its picture index (from 0) of every kind of file.
void IESelectPage(TIOParamsVals& params, int index);
// "Page", "Frame" or "Image".
const char* IEPageKindName(TIEPageKind kind);

} // namespace corvane
