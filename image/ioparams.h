// The record of everything known about the image file read last.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "image/ietypes.h"
#include "image/ioformatfields.h"
#include "platform/streams.h"

namespace corvane {

// Forward declarations suffice for the members held by unique_ptr, provided the constructor and
// destructor are defined where these types are complete.
class TIEAttachedView;
class TIEBitmap;
class TIEMarkerList;
class TIEIPTCInfoList;

// File-type codes; also the keys of the format registry.
enum : int {
    // The values are spelled out because they serve as registry keys; renumbering one would break
    // whatever looks a format up by it.
    iefUnknown = 0,
    iefTIFF = 1,
    iefGIF = 2,
    iefJPEG = 3,
    iefPCX = 4,
    iefBMP = 5,
    iefICO = 6,
    iefCUR = 7,
    iefPNG = 8,
    iefWMF = 9,
    iefEMF = 10,
    iefTGA = 11,
    iefPXM = 12,
    iefJP2 = 13,
    iefJ2K = 14,
};

enum TIOTIFFCompression : uint8_t {
    ioTIFF_UNCOMPRESSED,
    ioTIFF_CCITT1D,
    ioTIFF_G3FAX1D,
    ioTIFF_G3FAX2D,
    ioTIFF_G4FAX,
    ioTIFF_LZW,
    ioTIFF_OLDJPEG,
    ioTIFF_JPEG,
    ioTIFF_PACKBITS,
    ioTIFF_UNKNOWN
};
enum TIOTIFFPhotometInterpret : uint8_t {
    ioTIFF_WHITEISZERO,
    ioTIFF_BLACKISZERO,
    ioTIFF_RGB,
    ioTIFF_RGBPALETTE,
    ioTIFF_TRANSPMASK,
    ioTIFF_CMYK,
    ioTIFF_YCBCR,
    ioTIFF_CIELAB
};
enum TIOJPEGColorspace : uint8_t { ioJPEG_RGB, ioJPEG_GRAYLEV, ioJPEG_YCbCr, ioJPEG_CMYK, ioJPEG_YCbCrK };
enum TIOJPEGDctMethod : uint8_t { ioJPEG_ISLOW, ioJPEG_IFAST, ioJPEG_FLOAT };
// The ordinal is not the divisor: ioJPEG_QUARTER is 3, not 4.
enum TIOJPEGScale : uint8_t { ioJPEG_AUTOCALC, ioJPEG_FULLSIZE, ioJPEG_HALF, ioJPEG_QUARTER, ioJPEG_EIGHTH };
enum TIOJ2000ColorSpace : uint8_t { ioJ2000_GRAYLEV, ioJ2000_RGB, ioJ2000_YCbCr };
enum TIOJ2000ScalableBy : uint8_t { ioJ2000_Rate, ioJ2000_Resolution };
enum TIOPCXCompression : uint8_t { ioPCX_UNCOMPRESSED, ioPCX_RLE };
enum TIOBMPVersion : uint8_t { ioBMP_BM, ioBMP_BM3, ioBMP_BMOS2V1, ioBMP_BMOS2V2 };
enum TIOBMPCompression : uint8_t { ioBMP_UNCOMPRESSED, ioBMP_RLE };
// This is a subset of PNG's filters with its own numbering: Paeth is 2 here but type 4 in a PNG
// row.
enum TIOPNGFilter : uint8_t { ioPNG_FILTER_NONE, ioPNG_FILTER_SUB, ioPNG_FILTER_PAETH };

// LZW codec entry points. The TIFF decoder returns the next decoded row, or nullptr on error;
// the first call (state null) creates the state over data, a call with null data frees it.
struct TTIFFLZWState;
using TTIFFLZWDecompFunc = uint8_t* (*)(const uint8_t* data, int64_t dataLen, int rowLen, TTIFFLZWState** state);
// Writing is not part of this system: the compression hooks of the record stay empty.
using TTIFFLZWCompFunc = void (*)();
// The GIF decoder reads from the stream (at the minimum-code-size byte) into width*height indices.
using TGIFLZWDecompFunc = bool (*)(TStream& source, int height, int width, bool interlaced, uint8_t* out);
using TGIFLZWCompFunc = void (*)();

// These are plain function pointers, so a replacement must be a free function or a captureless
// lambda. State between TIFF rows travels through the state argument.
extern TTIFFLZWDecompFunc DefTIFF_LZWDECOMPFUNC;
extern TTIFFLZWCompFunc DefTIFF_LZWCOMPFUNC;
extern TGIFLZWDecompFunc DefGIF_LZWDECOMPFUNC;
extern TGIFLZWCompFunc DefGIF_LZWCOMPFUNC;

// What the record needs of the component that owns it: the view whose raster and resolution
// are the defaults of a reset.
class TIEParamsOwner {
public:
    virtual ~TIEParamsOwner() = default;
    virtual TIEAttachedView* GetAttachedView() const = 0;
};

class TIOParamsVals : public TIOWebPFields, public TIOHEIFFields, public TIOJXLFields {
public:
    explicit TIOParamsVals(TIEParamsOwner* owner = nullptr);
    // Defined out of line because destroying the unique_ptr members needs their complete types,
    // which this header does not have.
    ~TIOParamsVals();
    // A memberwise copy would leave two records owning one ColorMap array. Declaring these also
    // suppresses moves, so contents pass between records through Assign.
    TIOParamsVals(const TIOParamsVals&) = delete;
    TIOParamsVals& operator=(const TIOParamsVals&) = delete;

    void SetDefaultParams();
    void ResetInfo();
    void ResetEXIF();
    void Assign(const TIOParamsVals& source);
    // The EXIF values alone (not EXIF_HasData, not the thumbnail).
    void AssignEXIFValues(const TIOParamsVals& source);
    std::string GetFileTypeStr() const;

    // Replaces the palette with count entries (copied); count 0 or null frees it.
    void SetColorMap(const TRGB* colors, int count);
    // The icon reader calls this before looking for a colour table, so a 24-bit image does not
    // keep the palette of the image read before it.
    void FreeColorMap();

    // The indexed EXIF accessors do no range check; i must lie within the array's declared size,
    // here 0 or 1.
    double GetEXIF_WhitePoint(int i) const { return EXIF_WhitePoint[i]; }
    void SetEXIF_WhitePoint(int i, double v) { EXIF_WhitePoint[i] = v; }
    double GetEXIF_PrimaryChromaticities(int i) const { return EXIF_PrimaryChromaticities[i]; }
    void SetEXIF_PrimaryChromaticities(int i, double v) { EXIF_PrimaryChromaticities[i] = v; }
    double GetEXIF_YCbCrCoefficients(int i) const { return EXIF_YCbCrCoefficients[i]; }
    void SetEXIF_YCbCrCoefficients(int i, double v) { EXIF_YCbCrCoefficients[i] = v; }
    double GetEXIF_ReferenceBlackWhite(int i) const { return EXIF_ReferenceBlackWhite[i]; }
    void SetEXIF_ReferenceBlackWhite(int i, double v) { EXIF_ReferenceBlackWhite[i] = v; }
    int GetEXIF_ISOSpeedRatings(int i) const { return EXIF_ISOSpeedRatings[i]; }
    void SetEXIF_ISOSpeedRatings(int i, int v) { EXIF_ISOSpeedRatings[i] = v; }

    TIEParamsOwner* fOwner = nullptr;
    // Bits per channel, not per pixel. The icon reader stores 4 and 1 for a 16-colour image and 8
    // and 3 for a 32-bit icon, whose alpha is not counted, but 32 and 1 for a 32-bit cursor.
    int BitsPerSample = 8;
    int SamplesPerPixel = 3;
    // The icon reader fills the size before its preview return and its range checks, so a size
    // here does not prove that pixels were decoded.
    int Width = 0;
    int Height = 0;
    // Dots per inch. Icon files give pixels per metre, and the reader falls back to the system
    // resolution when that is zero or negative.
    int DpiX = 0;
    int DpiY = 0;
    int FileType = 0;

    TIOTIFFCompression TIFF_Compression = ioTIFF_UNCOMPRESSED;
    // The Compression tag as stored: TIFF_Compression names only the codes it knows.
    int TIFF_CompressionTag = 1;
    int TIFF_ImageIndex = 0;
    TIOTIFFPhotometInterpret TIFF_PhotometInterpret = ioTIFF_RGB;
    int TIFF_PlanarConf = 1;
    int TIFF_XPos = 0;
    int TIFF_YPos = 0;
    std::string TIFF_DocumentName;
    std::string TIFF_ImageDescription;
    std::string TIFF_PageName;
    int TIFF_PageNumber = 0;
    int TIFF_PageCount = 0;
    // 1 is TIFF's normal orientation, with the first row at the top and the first column at the
    // left.
    int TIFF_Orientation = 1;
    TTIFFLZWDecompFunc TIFF_LZWDecompFunc = nullptr;
    TTIFFLZWCompFunc TIFF_LZWCompFunc = nullptr;
    bool TIFF_EnableAdjustOrientation = true;

    std::string GIF_Version = "GIF89a";
    int GIF_ImageIndex = 0;
    int GIF_XPos = 0;
    int GIF_YPos = 0;
    int GIF_DelayTime = 0;
    // Tells whether GIF_TranspColor means anything; its default is black, which is also a valid
    // transparent colour.
    bool GIF_FlagTranspColor = false;
    TRGB GIF_TranspColor{};
    bool GIF_Interlaced = false;
    int GIF_WinWidth = 0;
    int GIF_WinHeight = 0;
    TRGB GIF_Background{};
    int GIF_Ratio = 0;
    std::unique_ptr<TStringList> GIF_Comments;
    TGIFLZWDecompFunc GIF_LZWDecompFunc = nullptr;
    TGIFLZWCompFunc GIF_LZWCompFunc = nullptr;

    TIOJPEGColorspace JPEG_ColorSpace = ioJPEG_YCbCr;
    int JPEG_Quality = 50;
    TIOJPEGDctMethod JPEG_DCTMethod = ioJPEG_ISLOW;
    bool JPEG_OptimalHuffman = false;
    int JPEG_Smooth = 0;
    bool JPEG_Progressive = false;
    TIOJPEGScale JPEG_Scale = ioJPEG_FULLSIZE;
    std::unique_ptr<TIEMarkerList> JPEG_MarkerList;
    int JPEG_ScaleDivisor = 1;
    int JPEG_WarningTot = 0;
    int JPEG_WarningCode = 0;
    int JPEG_OriginalWidth = 0;
    int JPEG_OriginalHeight = 0;

    TIOJ2000ColorSpace J2000_ColorSpace = ioJ2000_RGB;
    double J2000_Rate = 1.0;
    TIOJ2000ScalableBy J2000_ScalableBy = ioJ2000_Rate;
    int PCX_Version = 5;
    TIOPCXCompression PCX_Compression = ioPCX_RLE;
    TIOBMPVersion BMP_Version = ioBMP_BM3;
    TIOBMPCompression BMP_Compression = ioBMP_UNCOMPRESSED;
    // Zero-based, and set before the read. With 3 images in the directory, index 3 or -1 makes the
    // reader return without an image and without aborting.
    int ICO_ImageIndex = 0;
    // Fills the masked pixels of palette icons. White is special for 1-bit icons: masked pixels
    // have their colour bit inverted. A 32-bit icon read without a mask is blended onto it:
    // channel 0 with alpha 128 over 255 gives (0 + 255 * 127 + 127) / 255 = 127.
    TRGB ICO_Background{255, 255, 255};
    int CUR_ImageIndex = 0;
    // Taken from the directory words that hold planes and bit count in an icon, which is why a
    // cursor's depth is never read from its directory bit count.
    int CUR_XHotSpot = 0;
    int CUR_YHotSpot = 0;
    TRGB CUR_Background{255, 255, 255};

    bool PNG_Interlaced = false;
    TRGB PNG_Background{};
    TIOPNGFilter PNG_Filter = ioPNG_FILTER_NONE;
    int PNG_Compression = 5;
    int TGA_XPos = 0;
    int TGA_YPos = 0;
    bool TGA_Compressed = true;
    std::string TGA_Descriptor;
    std::string TGA_Author;
    TIETodayOrDate TGA_Date = 0.0;
    std::string TGA_ImageName;
    TRGB TGA_Background{};
    double TGA_AspectRatio = 1.0;
    double TGA_Gamma = 2.2;
    bool TGA_GrayLevel = false;

    std::unique_ptr<TIEIPTCInfoList> IPTC_Info;
    std::unique_ptr<TStringList> PXM_Comments;

    // The zeros and empty strings below cannot tell a missing tag from a stored zero, so this flag
    // is kept separately.
    bool EXIF_HasData = false;
    std::unique_ptr<TIEBitmap> EXIF_Thumbnail;
    std::string EXIF_ImageDescription;
    std::string EXIF_Make;
    std::string EXIF_Model;
    // EXIF orientations run from 1 to 8, so 0 means none was given, unlike TIFF_Orientation, which
    // starts at the normal 1.
    int EXIF_Orientation = 0;
    double EXIF_XResolution = 0;
    double EXIF_YResolution = 0;
    int EXIF_ResolutionUnit = 0;
    std::string EXIF_Software;
    std::string EXIF_DateTime;
    std::array<double, 2> EXIF_WhitePoint{};
    // Three x, y pairs, in the order red, green, blue.
    std::array<double, 6> EXIF_PrimaryChromaticities{};
    std::array<double, 3> EXIF_YCbCrCoefficients{};
    int EXIF_YCbCrPositioning = 0;
    // A black and white reference pair for each of the three components.
    std::array<double, 6> EXIF_ReferenceBlackWhite{};
    std::string EXIF_Copyright;
    double EXIF_ExposureTime = 0;
    double EXIF_FNumber = 0;
    int EXIF_ExposureProgram = 0;
    std::array<int, 2> EXIF_ISOSpeedRatings{};
    std::string EXIF_ExifVersion;
    std::string EXIF_DateTimeOriginal;
    std::string EXIF_DateTimeDigitized;
    double EXIF_CompressedBitsPerPixel = 0;
    double EXIF_ShutterSpeedValue = 0;
    double EXIF_ApertureValue = 0;
    double EXIF_BrightnessValue = 0;
    double EXIF_ExposureBiasValue = 0;
    double EXIF_MaxApertureValue = 0;
    double EXIF_SubjectDistance = 0;
    int EXIF_MeteringMode = 0;
    int EXIF_LightSource = 0;
    int EXIF_Flash = 0;
    double EXIF_FocalLength = 0;
    std::string EXIF_SubsecTime;
    std::string EXIF_SubsecTimeOriginal;
    std::string EXIF_SubsecTimeDigitized;
    std::string EXIF_FlashPixVersion;
    int EXIF_ColorSpace = 0;
    int EXIF_ExifImageWidth = 0;
    int EXIF_ExifImageHeight = 0;
    std::string EXIF_RelatedSoundFile;
    double EXIF_FocalPlaneXResolution = 0;
    double EXIF_FocalPlaneYResolution = 0;
    int EXIF_FocalPlaneResolutionUnit = 0;
    double EXIF_ExposureIndex = 0;
    int EXIF_SensingMethod = 0;
    int EXIF_FileSource = 0;
    int EXIF_SceneType = 0;
    std::string EXIF_UserComment;
    // EXIF puts a character code in front of the comment text; it has its own field here, apart
    // from EXIF_UserComment.
    std::string EXIF_UserCommentCode;

    int AVI_FrameCount = 0;
    int AVI_FrameDelayTime = 0;
    std::string FileName;
    TRGB* ColorMap = nullptr; // ColorMapCount entries, owned
    int ColorMapCount = 0;
    int GIF_ImageCount = 0;
    int TIFF_ImageCount = 0;
    // Entries of the icon or cursor directory; the frame of a video a load reads (kept by a reset,
    // like the page indices).
    int ICO_ImageCount = 0;
    int CUR_ImageCount = 0;
    int AVI_FrameIndex = 0;

    // The embedded colour profile as stored (the JPEG chunks joined), the XMP packet and a JPEG's
    // extended XMP packet. A part the reader refused leaves its field empty and says why in the note.
    std::string ICC_Profile;
    std::string ICC_Note;
    std::string XMP_Packet;
    std::string XMP_ExtendedPacket;
    std::string XMP_Note;
    // PNG gAMA and cHRM (white x, y, then red, green, blue x, y); 0 when the file has none.
    double PNG_Gamma = 0;
    std::array<double, 8> PNG_Chromaticities{};
};

} // namespace corvane
