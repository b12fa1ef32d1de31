// JPEG 2000 files and bare code streams: descriptors, load, content tests and rows.
#include <string>

#include "formats/jpeg2000/iej2000.h"
#include "image/ieformatdesc.h"

namespace corvane {

namespace {

// The numbers match the J2000_ColorSpace values 0 to 2, which also index kSpaces in
// AppendTypeSuffix, so a new colour space needs an entry in both tables.
constexpr TValueName kJ2000ColorSpaceNames[] = {{0, "J2000_GRAYLEV"}, {1, "J2000_RGB"}, {2, "J2000_YCbCr"}};

constexpr TValueName kJ2000ScalableByNames[] = {{0, "J2000_Rate"}, {1, "J2000_Resolution"}};

// Enum values go through the name tables above and the rate through RealText, so the rows show
// names, not bare numbers.
void AppendJ2000Rows(const TIOParamsVals& params, TInfoRows& rows) {
    AppendRow(rows, "J2000_ColorSpace", EnumText(params.J2000_ColorSpace, kJ2000ColorSpaceNames),
              "Specifies the saved/loaded color space. \n"
              "Allowed values:\n"
              "J2000_GRAYLEV : gray scale image\n"
              "J2000_RGB : RGB image\n"
              "J2000_YcbCr : YcbCr image");
    AppendRow(rows, "J2000_Rate", RealText(params.J2000_Rate),
              "Specifies the compression rate to apply. \n"
              "Allowed values from 0 to 1, where 1 is no compression (lossless mode).");
    AppendRow(rows, "J2000_ScalableBy", EnumText(params.J2000_ScalableBy, kJ2000ScalableByNames),
              "Specifies the progression order. \n"
              "It can be:\n"
              "J2000_Rate : layer-resolution-component-position (LRCP) progressive (i.e., rate scalable)\n"
              "J2000_Resolution : resolution-layer-component-position (RLCP) progressive (i.e., resolution scalable)");
}

// J2KReadStream is not told which of the two formats it was called for, which lets both
// descriptors share this function.
void Read(const TIEReadCall& c) { J2KReadStream(c.Stream, c.Bitmap, c.Params, c.Progress, c.Preview); }

bool TestJP2(const TIEContentProbe& p) { return J2KTryStreamJP2(p.Stream); }
bool TestJ2K(const TIEContentProbe& p) { return J2KTryStreamJ2K(p.Stream); }

// The leading space parts the suffix from the text already there: a value of 1 appends " RGB". A
// value of 3 or more has no entry in kSpaces and leaves the text as it was.
void AppendTypeSuffix(const TIOParamsVals& params, std::string& text) {
    static const char* const kSpaces[] = {" Gray level", " RGB", " YCbCr"};
    if (params.J2000_ColorSpace < 3) text += kSpaces[params.J2000_ColorSpace];
}

} // namespace

// A const object at namespace scope has internal linkage by default; extern makes the descriptor
// visible to other source files.
extern const TIEFormatDescriptor kJP2Format = {
    .FileType = iefJP2,
    .FullName = "JPEG2000",
    .Extensions = "JP2",
    .Writable = true,
    .LoadExtensions = "jp2",
    .Flags = 0,
    .Read = Read,
    .Test = TestJP2,
    .AppendRows = AppendJ2000Rows,
    .AppendTypeSuffix = AppendTypeSuffix,
    .FilterPosition = 11,
    .FuzzTargets = "fuzz_j2k",
    .SampleFolders = "jp2",
};
// A bare code stream gets no format rows.
extern const TIEFormatDescriptor kJ2KFormat = {
    .FileType = iefJ2K,
    .FullName = "JPEG2000 Code Stream",
    .Extensions = "J2K;JPC;J2C",
    .Writable = true,
    .LoadExtensions = "j2k;jpc;j2c",
    .Flags = 0,
    .Read = Read,
    .Test = TestJ2K,
    .AppendTypeSuffix = AppendTypeSuffix,
    .FilterPosition = 12,
    .FuzzTargets = "fuzz_j2k",
    .SampleFolders = "jp2",
};

} // namespace corvane
