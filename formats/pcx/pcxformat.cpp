// PaintBrush PCX: descriptor, load, content test and rows.
#include <cstring>
#include <string>

#include "formats/pcx/pcxfilter.h"
#include "image/ieformatdesc.h"

namespace corvane {

namespace {

constexpr TValueName kPCXCompressionNames[] = {{0, "PCX_UNCOMPRESSED"}, {1, "PCX_RLE"}};

void AppendPCXRows(const TIOParamsVals& params, TInfoRows& rows) {
    AppendRow(rows, "PCX_Compression", EnumText(params.PCX_Compression, kPCXCompressionNames),
              "PCX_Compression is the compression type for PCX image format.\n"
              "PCX_UNCOMPRESSED is uncompressed PCX (incompatible with most PCX readers).\n"
              "PCX_RLE is compressed PCX (standard PCX).");
    AppendRow(rows, "PCX_Version", DecimalText(params.PCX_Version), "PCX version (5 is the default).");
}

// The image component's own stream saving puts a five-byte tag (a name and a zero) in front of
// PCX data; an older form has four.
constexpr char kStreamTagPcx[5] = {'P', 'C', 'X', '2', 0};
constexpr char kPcxTag[4] = {'P', 'C', 'X', 0};
constexpr uint8_t kPcxManufacturer = 0x0A;
constexpr uint8_t kPcxHighestVersion = 5;

// The PCX reader is given the stream's whole size in every load.
void Read(const TIEReadCall& c) {
    ReadPcxStream(c.Stream, c.Bitmap, c.Params, c.Stream.GetSize(), c.Progress, c.Preview);
}

bool Test(const TIEContentProbe& p) {
    return (p.Size > 12 && std::memcmp(p.Head, kStreamTagPcx, 5) == 0) ||
        (p.Size > 4 && std::memcmp(p.Head, kPcxTag, 4) == 0) ||
        (p.Size > 128 && p.Head[0] == kPcxManufacturer && p.Head[1] <= kPcxHighestVersion);
}

void AppendTypeSuffix(const TIOParamsVals& params, std::string& text) {
    if (params.PCX_Compression == ioPCX_UNCOMPRESSED) text += " Uncompressed";
}

} // namespace

extern const TIEFormatDescriptor kPCXFormat = {
    .FileType = iefPCX,
    .FullName = "PaintBrush",
    .Extensions = "PCX",
    .Writable = true,
    .LoadExtensions = "pcx",
    .Flags = lfNameFirst,
    .Read = Read,
    .Test = Test,
    .AppendRows = AppendPCXRows,
    .AppendTypeSuffix = AppendTypeSuffix,
    .FilterPosition = 2,
    .FuzzTargets = "fuzz_pcx",
    .SampleFolders = "pcx",
};

} // namespace corvane
