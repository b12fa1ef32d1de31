// Targa: descriptor, load, content test and rows.
#include <string>

#include "formats/tga/ietgafil.h"
#include "image/ieformatdesc.h"

namespace corvane {

namespace {

// Each call adds one row made of the field's name, its value as text and a help sentence. Values
// are only read from params, so the rows show whatever the record holds at the time of the call,
// and the order of the calls is the order in which rows are handed to AppendRow.
void AppendTGARows(const TIOParamsVals& params, TInfoRows& rows) {
    AppendRow(rows, "TGA_XPos", DecimalText(params.TGA_XPos),
              "TGA_XPos is the top-left X coordinate where the image will be showed");
    AppendRow(rows, "TGA_YPos", DecimalText(params.TGA_YPos),
              "TGA_YPos is the top-left Y coordinate where the image will be showed");
    AppendRow(rows, "TGA_Compressed", BoolText(params.TGA_Compressed),
              "Set TGA_Compressed property to True to compress TGA image (RLE compression).");
    // Descriptor, author and image name are passed as they stand; the other fields go through a
    // helper that turns them into text first.
    AppendRow(rows, "TGA_Descriptor", params.TGA_Descriptor, "TGA_Descriptor contains the descriptor of the TGA file.");
    AppendRow(rows, "TGA_Author", params.TGA_Author, "TGA_Author contains the author name of the TGA file.");
    AppendRow(rows, "TGA_Date", DateText(params.TGA_Date), "TGA_Date contains the date/time creation of the TGA file.");
    AppendRow(rows, "TGA_ImageName", params.TGA_ImageName, "TGA_ImageName contains the image name of the TGA file.");
    AppendRow(rows, "TGA_Background", ColorText(params.TGA_Background),
              "TGA_Background contains the image background (or transparency) color.");
    AppendRow(rows, "TGA_AspectRatio", RealText(params.TGA_AspectRatio),
              "TGA_AspectRatio contains the pixel aspect ratio (pixel width/height) of the TGA image");
    AppendRow(rows, "TGA_Gamma", RealText(params.TGA_Gamma), "TGA_Gamma contains the gamma value of the TGA image");
    AppendRow(rows, "TGA_GrayLevel", BoolText(params.TGA_GrayLevel),
              "If TGA_GrayLevel is True the image will be saved as gray levels.");
}

// Preview is passed twice: the second time it fills noMask, so a preview load creates no mask
// while a full load may. Nothing is returned, so a failed read shows only in the abort flag.
void Read(const TIEReadCall& c) {
    ReadTGAStream(c.Stream, c.Bitmap, c.Params, c.Progress, c.Preview, c.Mask, c.Preview);
}

// TryTGA keeps the stream position, so no rewind is needed here after the test.
bool Test(const TIEContentProbe& p) { return TryTGA(p.Stream); }

// Adds to the caller's text instead of replacing it; the leading space separates the words, so
// "Targa" would become "Targa Compressed" when TGA_Compressed is set.
void AppendTypeSuffix(const TIOParamsVals& params, std::string& text) {
    text += params.TGA_Compressed ? " Compressed" : " Uncompressed";
}

} // namespace

// ".win" is read as Targa though the registry does not list it; ".pix", which the registry
// lists for Targa, has no load of its own and reaches the registry's placeholder.
extern const TIEFormatDescriptor kTGAFormat = {
    .FileType = iefTGA,
    .FullName = "Targa Bitmap",
    .Extensions = "TGA;TARGA;VDA;ICB;VST;PIX",
    .Writable = true,
    .LoadExtensions = "tga;targa;vda;icb;vst;win",
    .Flags = lfMask,
    .Read = Read,
    .Test = Test,
    .AppendRows = AppendTGARows,
    .AppendTypeSuffix = AppendTypeSuffix,
    .FilterPosition = 9,
    .FuzzTargets = "fuzz_tga",
    .SampleFolders = "tga",
};

} // namespace corvane
