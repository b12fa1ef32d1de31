/*
 * Keeps the record of one image file's properties and read settings: how it is built, reset,
 * copied between records and turned into a type text. SetDefaultParams is the base of the resets:
 * the constructor runs it once the owned lists exist, and ResetInfo wraps it, saving beforehand
 * what steers a read and putting it back afterwards. Assign copies one record into another,
 * handing the EXIF values to AssignEXIFValues and the palette to SetColorMap. Fields outside the
 * WebP, HEIF and JPEG XL groups are handled one by one, so a new one needs its own line in both
 * the reset and the copy, and in ResetInfo too if a caller sets it to steer a read.
 */
#include "image/ioparams.h"

#include <cstring>

#include "image/iebitmap.h"
#include "image/ieformats.h"
#include "image/ieformatdesc.h"
#include "image/ielists.h"

namespace corvane {

// Null until a program installs the library's codecs (IEInstallDefaultCodecs) at its start.
TTIFFLZWDecompFunc DefTIFF_LZWDECOMPFUNC = nullptr;
TTIFFLZWCompFunc DefTIFF_LZWCOMPFUNC = nullptr;
TGIFLZWDecompFunc DefGIF_LZWDECOMPFUNC = nullptr;
TGIFLZWCompFunc DefGIF_LZWCOMPFUNC = nullptr;

// The lists are created before SetDefaultParams runs because it calls Clear on each of them
// without a null check. Width, Height and the resolution start from the zeros of the header's
// initialisers and change here only if the owner already has a view to offer.
TIOParamsVals::TIOParamsVals(TIEParamsOwner* owner) : fOwner(owner) {
    ColorMap = nullptr;
    EXIF_Thumbnail.reset();
    JPEG_MarkerList = std::make_unique<TIEMarkerList>();
    IPTC_Info = std::make_unique<TIEIPTCInfoList>();
    PXM_Comments = std::make_unique<TStringList>();
    GIF_Comments = std::make_unique<TStringList>();
    SetDefaultParams();
}

// The palette is a raw array and must be freed by hand; the lists and the thumbnail go with their
// unique_ptrs. Defining the destructor here rather than in the header lets those unique_ptrs
// delete classes the header only declares.
TIOParamsVals::~TIOParamsVals() { FreeColorMap(); }

// Pointer and count are cleared together so that ColorMapCount never describes a freed array.
// Calling it again without a palette does nothing, since delete[] accepts null.
void TIOParamsVals::FreeColorMap() {
    delete[] ColorMap;
    ColorMap = nullptr;
    ColorMapCount = 0;
}

// The old palette goes first, whatever the arguments, so colors must not point into this record's
// own ColorMap: it would be read after being freed.
void TIOParamsVals::SetColorMap(const TRGB* colors, int count) {
    FreeColorMap();
    // A negative count has to be turned away before the casts below, where it would become a huge
    // size_t.
    if (!colors || count <= 0) return;
    ColorMap = new TRGB[static_cast<size_t>(count)];
    std::memcpy(ColorMap, colors, sizeof(TRGB) * static_cast<size_t>(count));
    // Set last, so if the allocation throws the record is left with a null palette and a count of
    // 0, which still agree.
    ColorMapCount = count;
}

// Resets the settings that steer a read as well as what a file told; ResetInfo is the variant that
// keeps the former. It may run at any time after construction, and it drops the palette and the
// thumbnail.
void TIOParamsVals::SetDefaultParams() {
    FreeColorMap();
    FileName.clear();
    FileType = 0;
    BitsPerSample = 8;
    SamplesPerPixel = 3;
    // Size and resolution come from the attached view, not from constants. Without an owner or a
    // view all four keep their present values; with a view that has no bitmap, only the resolution
    // is taken.
    if (fOwner) {
        if (TIEAttachedView* view = fOwner->GetAttachedView()) {
            if (TIEPlatformBitmap* bmp = view->GetPlatformBitmap()) {
                Width = bmp->GetWidth();
                Height = bmp->GetHeight();
            }
            DpiX = view->GetDpiX();
            DpiY = view->GetDpiY();
        }
    }

    // Assigning a fresh group brings back the initialisers written in its struct, for instance 2
    // for HEIF_ColorPrimaries. The frame and image indices inside the groups go to 0 here too,
    // which is why ResetInfo saves them.
    static_cast<TIOWebPFields&>(*this) = TIOWebPFields();
    static_cast<TIOHEIFFields&>(*this) = TIOHEIFFields();
    static_cast<TIOJXLFields&>(*this) = TIOJXLFields();
    GIF_Version = "GIF89a";
    GIF_ImageIndex = 0;
    GIF_XPos = 0;
    GIF_YPos = 0;
    GIF_DelayTime = 0;
    GIF_FlagTranspColor = false;
    GIF_TranspColor = TRGB{};
    GIF_Interlaced = false;
    GIF_WinWidth = 0;
    GIF_WinHeight = 0;
    GIF_Background = TRGB{};
    GIF_Ratio = 0;
    GIF_Comments->Clear();
    // The hook is copied from the global at this moment. A record built before the codecs are
    // installed therefore holds null until SetDefaultParams runs again or the field is set
    // directly; ResetInfo does not pick the new global up, as it restores the record's own hook.
    GIF_LZWDecompFunc = DefGIF_LZWDECOMPFUNC;
    GIF_LZWCompFunc = DefGIF_LZWCOMPFUNC;
    GIF_ImageCount = 0;

    TIFF_Compression = ioTIFF_UNCOMPRESSED;
    // Has to agree with TIFF_Compression above: 1 is the stored tag value for uncompressed data.
    TIFF_CompressionTag = 1;
    TIFF_ImageIndex = 0;
    TIFF_PhotometInterpret = ioTIFF_RGB;
    TIFF_PlanarConf = 1;
    TIFF_XPos = 0;
    TIFF_YPos = 0;
    TIFF_DocumentName.clear();
    TIFF_ImageDescription.clear();
    TIFF_PageName.clear();
    TIFF_PageNumber = 0;
    TIFF_PageCount = 0;
    // 1 is TIFF's normal orientation, first row at the top and first column at the left.
    // EXIF_Orientation is a separate field and resets to 0 instead, which is not one of the eight
    // orientations.
    TIFF_Orientation = 1;
    TIFF_LZWDecompFunc = DefTIFF_LZWDECOMPFUNC;
    TIFF_LZWCompFunc = DefTIFF_LZWCOMPFUNC;
    TIFF_EnableAdjustOrientation = true;
    TIFF_ImageCount = 0;

    JPEG_ColorSpace = ioJPEG_YCbCr;
    JPEG_Quality = 50;
    JPEG_DCTMethod = ioJPEG_ISLOW;
    JPEG_OptimalHuffman = false;
    JPEG_Smooth = 0;
    JPEG_Progressive = false;
    JPEG_Scale = ioJPEG_FULLSIZE;
    JPEG_MarkerList->Clear();
    // Matches ioJPEG_FULLSIZE above. The two part ways in ResetInfo: a caller's ioJPEG_HALF is
    // kept in JPEG_Scale, while the divisor still returns to 1.
    JPEG_ScaleDivisor = 1;
    JPEG_WarningTot = 0;
    JPEG_WarningCode = 0;
    JPEG_OriginalWidth = 0;
    JPEG_OriginalHeight = 0;

    J2000_ColorSpace = ioJ2000_RGB;
    J2000_Rate = 1.0;
    J2000_ScalableBy = ioJ2000_Rate;
    PCX_Version = 5;
    PCX_Compression = ioPCX_RLE;
    BMP_Version = ioBMP_BM3;
    BMP_Compression = ioBMP_UNCOMPRESSED;
    ICO_ImageIndex = 0;
    ICO_Background = CreateRGB(255, 255, 255);
    CUR_ImageIndex = 0;
    CUR_XHotSpot = 0;
    CUR_YHotSpot = 0;
    CUR_Background = CreateRGB(255, 255, 255);
    PNG_Interlaced = false;
    PNG_Background = TRGB{};
    PNG_Filter = ioPNG_FILTER_NONE;
    PNG_Compression = 5;
    TGA_XPos = 0;
    TGA_YPos = 0;
    TGA_Compressed = true;
    TGA_Descriptor.clear();
    TGA_Author.clear();
    // The one default that depends on the day of the call; it replaces the 0.0 of the header as
    // soon as the constructor runs.
    TGA_Date = TIETodayOrDate::Today();
    TGA_ImageName.clear();
    TGA_Background = TRGB{};
    TGA_AspectRatio = 1.0;
    TGA_Gamma = 2.2;
    TGA_GrayLevel = false;
    AVI_FrameCount = 0;
    AVI_FrameDelayTime = 0;
    AVI_FrameIndex = 0;
    ICO_ImageCount = 0;
    CUR_ImageCount = 0;
    ICC_Profile.clear();
    ICC_Note.clear();
    XMP_Packet.clear();
    XMP_ExtendedPacket.clear();
    XMP_Note.clear();
    PNG_Gamma = 0;
    PNG_Chromaticities.fill(0);
    IPTC_Info->Clear();
    PXM_Comments->Clear();
    // The EXIF part has its own method so that it can also be cleared alone, leaving the rest of
    // the record as it is.
    ResetEXIF();
}

// Everything a file tells goes back to its default before the next file is read, so that no
// value of an earlier file shows for one whose reader gives up early. What a caller sets to
// steer a read stays: page and frame indices, the JPEG scale and method, the background
// colours, the orientation switch and the codec hooks; the name and code, which the load sets.
void TIOParamsVals::ResetInfo() {
    // Real copies, not references: SetDefaultParams clears these very members, and a reference
    // would see the cleared value.
    const std::string fileName = FileName;
    const int fileType = FileType;
    // Only the indices are saved, not the counts beside them. With TIFF_ImageIndex at 3 and
    // TIFF_ImageCount at 5, the index is 3 again after the reset and the count is 0.
    const int tiffIndex = TIFF_ImageIndex, gifIndex = GIF_ImageIndex, icoIndex = ICO_ImageIndex,
              curIndex = CUR_ImageIndex, aviIndex = AVI_FrameIndex, webpIndex = WEBP_FrameIndex,
              heifIndex = HEIF_ImageIndex, jxlIndex = JXL_FrameIndex;
    const TIOJPEGScale jpegScale = JPEG_Scale;
    const TIOJPEGDctMethod dctMethod = JPEG_DCTMethod;
    // These three backgrounds are kept; those of GIF, TGA and WebP are not saved and return to
    // their defaults.
    const TRGB icoBackground = ICO_Background, curBackground = CUR_Background, pngBackground = PNG_Background;
    const bool adjustOrientation = TIFF_EnableAdjustOrientation;
    const TTIFFLZWDecompFunc tiffDecomp = TIFF_LZWDecompFunc;
    const TTIFFLZWCompFunc tiffComp = TIFF_LZWCompFunc;
    const TGIFLZWDecompFunc gifDecomp = GIF_LZWDecompFunc;
    const TGIFLZWCompFunc gifComp = GIF_LZWCompFunc;

    SetDefaultParams();
    // Not the view's present raster and resolution: those are the last file's.
    Width = 0;
    Height = 0;
    // SetDefaultParams leaves the resolution alone when there is no view, so setting it here gives
    // the same result with and without one.
    DpiX = gSystemDPIX;
    DpiY = gSystemDPIY;

    // The restoring must follow SetDefaultParams, which overwrites each of these fields. A setting
    // saved above but missing below would silently fall back to its default.
    FileName = fileName;
    FileType = fileType;
    TIFF_ImageIndex = tiffIndex;
    GIF_ImageIndex = gifIndex;
    ICO_ImageIndex = icoIndex;
    CUR_ImageIndex = curIndex;
    AVI_FrameIndex = aviIndex;
    WEBP_FrameIndex = webpIndex;
    HEIF_ImageIndex = heifIndex;
    JXL_FrameIndex = jxlIndex;
    JPEG_Scale = jpegScale;
    JPEG_DCTMethod = dctMethod;
    ICO_Background = icoBackground;
    CUR_Background = curBackground;
    PNG_Background = pngBackground;
    TIFF_EnableAdjustOrientation = adjustOrientation;
    TIFF_LZWDecompFunc = tiffDecomp;
    TIFF_LZWCompFunc = tiffComp;
    GIF_LZWDecompFunc = gifDecomp;
    GIF_LZWCompFunc = gifComp;
}

// Zero or empty is the reset state of each value, so a 0 in a field does not by itself tell a
// missing tag from a stored zero. EXIF fields belong to no group: a new one needs a line here and
// one in AssignEXIFValues.
void TIOParamsVals::ResetEXIF() {
    EXIF_HasData = false;
    EXIF_Thumbnail.reset();
    EXIF_ImageDescription.clear();
    EXIF_Make.clear();
    EXIF_Model.clear();
    EXIF_Orientation = 0;
    EXIF_XResolution = 0;
    EXIF_YResolution = 0;
    EXIF_ResolutionUnit = 0;
    EXIF_Software.clear();
    EXIF_DateTime.clear();
    EXIF_WhitePoint.fill(0);
    EXIF_PrimaryChromaticities.fill(0);
    EXIF_YCbCrCoefficients.fill(0);
    EXIF_YCbCrPositioning = 0;
    EXIF_ReferenceBlackWhite.fill(0);
    EXIF_Copyright.clear();
    EXIF_ExposureTime = 0;
    EXIF_FNumber = 0;
    EXIF_ExposureProgram = 0;
    EXIF_ISOSpeedRatings.fill(0);
    EXIF_ExifVersion.clear();
    EXIF_DateTimeOriginal.clear();
    EXIF_DateTimeDigitized.clear();
    EXIF_CompressedBitsPerPixel = 0;
    EXIF_ShutterSpeedValue = 0;
    EXIF_ApertureValue = 0;
    EXIF_BrightnessValue = 0;
    EXIF_ExposureBiasValue = 0;
    EXIF_MaxApertureValue = 0;
    EXIF_SubjectDistance = 0;
    EXIF_MeteringMode = 0;
    EXIF_LightSource = 0;
    EXIF_Flash = 0;
    EXIF_FocalLength = 0;
    EXIF_SubsecTime.clear();
    EXIF_SubsecTimeOriginal.clear();
    EXIF_SubsecTimeDigitized.clear();
    EXIF_FlashPixVersion.clear();
    EXIF_ColorSpace = 0;
    EXIF_ExifImageWidth = 0;
    EXIF_ExifImageHeight = 0;
    EXIF_RelatedSoundFile.clear();
    EXIF_FocalPlaneXResolution = 0;
    EXIF_FocalPlaneYResolution = 0;
    EXIF_FocalPlaneResolutionUnit = 0;
    EXIF_ExposureIndex = 0;
    EXIF_SensingMethod = 0;
    EXIF_FileSource = 0;
    EXIF_SceneType = 0;
    EXIF_UserComment.clear();
    EXIF_UserCommentCode.clear();
}

// Leaves fOwner alone, so this record stays tied to its own component and a later SetDefaultParams
// asks its own view. The LZW hooks and the read settings are copied along with the file's values.
void TIOParamsVals::Assign(const TIOParamsVals& s) {
    // More than a shortcut: on self-assignment SetColorMap would free the palette and then copy
    // from the freed memory.
    if (&s == this) return;
    // The cast picks the group's own assignment, which takes just that base part of s. A plain
    // assignment to *this would name the record's operator=, which is deleted.
    static_cast<TIOWebPFields&>(*this) = s;
    static_cast<TIOHEIFFields&>(*this) = s;
    static_cast<TIOJXLFields&>(*this) = s;
    BitsPerSample = s.BitsPerSample;
    SamplesPerPixel = s.SamplesPerPixel;
    Width = s.Width;
    Height = s.Height;
    DpiX = s.DpiX;
    DpiY = s.DpiY;
    FileType = s.FileType;

    TIFF_Compression = s.TIFF_Compression;
    TIFF_CompressionTag = s.TIFF_CompressionTag;
    TIFF_ImageIndex = s.TIFF_ImageIndex;
    TIFF_PhotometInterpret = s.TIFF_PhotometInterpret;
    TIFF_PlanarConf = s.TIFF_PlanarConf;
    TIFF_XPos = s.TIFF_XPos;
    TIFF_YPos = s.TIFF_YPos;
    TIFF_DocumentName = s.TIFF_DocumentName;
    TIFF_ImageDescription = s.TIFF_ImageDescription;
    TIFF_PageName = s.TIFF_PageName;
    TIFF_PageNumber = s.TIFF_PageNumber;
    TIFF_PageCount = s.TIFF_PageCount;
    TIFF_Orientation = s.TIFF_Orientation;
    TIFF_LZWDecompFunc = s.TIFF_LZWDecompFunc;
    TIFF_LZWCompFunc = s.TIFF_LZWCompFunc;
    TIFF_EnableAdjustOrientation = s.TIFF_EnableAdjustOrientation;

    GIF_Version = s.GIF_Version;
    GIF_ImageIndex = s.GIF_ImageIndex;
    GIF_XPos = s.GIF_XPos;
    GIF_YPos = s.GIF_YPos;
    GIF_DelayTime = s.GIF_DelayTime;
    GIF_FlagTranspColor = s.GIF_FlagTranspColor;
    GIF_TranspColor = s.GIF_TranspColor;
    GIF_Interlaced = s.GIF_Interlaced;
    GIF_WinWidth = s.GIF_WinWidth;
    GIF_WinHeight = s.GIF_WinHeight;
    GIF_Background = s.GIF_Background;
    GIF_Ratio = s.GIF_Ratio;
    // The list objects are held by unique_ptr and cannot be assigned as pointers, so each record
    // keeps its own object and fills it through the list's Assign. This relies on the constructor
    // having created the lists in both records.
    GIF_Comments->Assign(*s.GIF_Comments);
    GIF_LZWDecompFunc = s.GIF_LZWDecompFunc;
    GIF_LZWCompFunc = s.GIF_LZWCompFunc;

    JPEG_ColorSpace = s.JPEG_ColorSpace;
    JPEG_Quality = s.JPEG_Quality;
    JPEG_DCTMethod = s.JPEG_DCTMethod;
    JPEG_OptimalHuffman = s.JPEG_OptimalHuffman;
    JPEG_Smooth = s.JPEG_Smooth;
    JPEG_Progressive = s.JPEG_Progressive;
    JPEG_Scale = s.JPEG_Scale;
    JPEG_MarkerList->Assign(s.JPEG_MarkerList.get());
    JPEG_ScaleDivisor = s.JPEG_ScaleDivisor;
    JPEG_WarningTot = s.JPEG_WarningTot;
    JPEG_WarningCode = s.JPEG_WarningCode;
    JPEG_OriginalWidth = s.JPEG_OriginalWidth;
    JPEG_OriginalHeight = s.JPEG_OriginalHeight;

    J2000_ColorSpace = s.J2000_ColorSpace;
    J2000_Rate = s.J2000_Rate;
    J2000_ScalableBy = s.J2000_ScalableBy;
    PCX_Version = s.PCX_Version;
    PCX_Compression = s.PCX_Compression;
    BMP_Version = s.BMP_Version;
    BMP_Compression = s.BMP_Compression;
    ICO_ImageIndex = s.ICO_ImageIndex;
    ICO_Background = s.ICO_Background;
    CUR_ImageIndex = s.CUR_ImageIndex;
    CUR_XHotSpot = s.CUR_XHotSpot;
    CUR_YHotSpot = s.CUR_YHotSpot;
    CUR_Background = s.CUR_Background;

    PNG_Interlaced = s.PNG_Interlaced;
    PNG_Background = s.PNG_Background;
    PNG_Filter = s.PNG_Filter;
    PNG_Compression = s.PNG_Compression;
    TGA_XPos = s.TGA_XPos;
    TGA_YPos = s.TGA_YPos;
    TGA_Compressed = s.TGA_Compressed;
    TGA_Descriptor = s.TGA_Descriptor;
    TGA_Author = s.TGA_Author;
    TGA_Date = s.TGA_Date;
    TGA_ImageName = s.TGA_ImageName;
    TGA_Background = s.TGA_Background;
    TGA_AspectRatio = s.TGA_AspectRatio;
    TGA_Gamma = s.TGA_Gamma;
    TGA_GrayLevel = s.TGA_GrayLevel;

    IPTC_Info->Assign(s.IPTC_Info.get());
    PXM_Comments->Assign(*s.PXM_Comments);

    EXIF_HasData = s.EXIF_HasData;
    if (s.EXIF_Thumbnail) {
        if (!EXIF_Thumbnail) EXIF_Thumbnail = std::make_unique<TIEBitmap>();
        EXIF_Thumbnail->Assign(*s.EXIF_Thumbnail);
    }
    AssignEXIFValues(s);

    AVI_FrameCount = s.AVI_FrameCount;
    AVI_FrameDelayTime = s.AVI_FrameDelayTime;
    FileName = s.FileName;
    // Goes through SetColorMap so that this record gets an array of its own; copying the pointer
    // would make both destructors free the same one. A source without a palette passes null and
    // leaves this record without one.
    SetColorMap(s.ColorMap, s.ColorMapCount);
    GIF_ImageCount = s.GIF_ImageCount;
    TIFF_ImageCount = s.TIFF_ImageCount;
    ICO_ImageCount = s.ICO_ImageCount;
    CUR_ImageCount = s.CUR_ImageCount;
    AVI_FrameIndex = s.AVI_FrameIndex;
    ICC_Profile = s.ICC_Profile;
    ICC_Note = s.ICC_Note;
    XMP_Packet = s.XMP_Packet;
    XMP_ExtendedPacket = s.XMP_ExtendedPacket;
    XMP_Note = s.XMP_Note;
    PNG_Gamma = s.PNG_Gamma;
    PNG_Chromaticities = s.PNG_Chromaticities;
}

// Can be called without Assign to take over the EXIF values while this record's file name, size
// and other fields stay. Assign copies EXIF_HasData itself, so a direct caller has to look after
// that flag.
void TIOParamsVals::AssignEXIFValues(const TIOParamsVals& s) {
    EXIF_ImageDescription = s.EXIF_ImageDescription;
    EXIF_Make = s.EXIF_Make;
    EXIF_Model = s.EXIF_Model;
    EXIF_Orientation = s.EXIF_Orientation;
    EXIF_XResolution = s.EXIF_XResolution;
    EXIF_YResolution = s.EXIF_YResolution;
    EXIF_ResolutionUnit = s.EXIF_ResolutionUnit;
    EXIF_Software = s.EXIF_Software;
    EXIF_DateTime = s.EXIF_DateTime;
    EXIF_WhitePoint = s.EXIF_WhitePoint;
    EXIF_PrimaryChromaticities = s.EXIF_PrimaryChromaticities;
    EXIF_YCbCrCoefficients = s.EXIF_YCbCrCoefficients;
    EXIF_YCbCrPositioning = s.EXIF_YCbCrPositioning;
    EXIF_ReferenceBlackWhite = s.EXIF_ReferenceBlackWhite;
    EXIF_Copyright = s.EXIF_Copyright;
    EXIF_ExposureTime = s.EXIF_ExposureTime;
    EXIF_FNumber = s.EXIF_FNumber;
    EXIF_ExposureProgram = s.EXIF_ExposureProgram;
    EXIF_ISOSpeedRatings = s.EXIF_ISOSpeedRatings;
    EXIF_ExifVersion = s.EXIF_ExifVersion;
    EXIF_DateTimeOriginal = s.EXIF_DateTimeOriginal;
    EXIF_DateTimeDigitized = s.EXIF_DateTimeDigitized;
    EXIF_CompressedBitsPerPixel = s.EXIF_CompressedBitsPerPixel;
    EXIF_ShutterSpeedValue = s.EXIF_ShutterSpeedValue;
    EXIF_ApertureValue = s.EXIF_ApertureValue;
    EXIF_BrightnessValue = s.EXIF_BrightnessValue;
    EXIF_ExposureBiasValue = s.EXIF_ExposureBiasValue;
    EXIF_MaxApertureValue = s.EXIF_MaxApertureValue;
    EXIF_SubjectDistance = s.EXIF_SubjectDistance;
    EXIF_MeteringMode = s.EXIF_MeteringMode;
    EXIF_LightSource = s.EXIF_LightSource;
    EXIF_Flash = s.EXIF_Flash;
    EXIF_FocalLength = s.EXIF_FocalLength;
    EXIF_SubsecTime = s.EXIF_SubsecTime;
    EXIF_SubsecTimeOriginal = s.EXIF_SubsecTimeOriginal;
    EXIF_SubsecTimeDigitized = s.EXIF_SubsecTimeDigitized;
    EXIF_FlashPixVersion = s.EXIF_FlashPixVersion;
    EXIF_ColorSpace = s.EXIF_ColorSpace;
    EXIF_ExifImageWidth = s.EXIF_ExifImageWidth;
    EXIF_ExifImageHeight = s.EXIF_ExifImageHeight;
    EXIF_RelatedSoundFile = s.EXIF_RelatedSoundFile;
    EXIF_FocalPlaneXResolution = s.EXIF_FocalPlaneXResolution;
    EXIF_FocalPlaneYResolution = s.EXIF_FocalPlaneYResolution;
    EXIF_FocalPlaneResolutionUnit = s.EXIF_FocalPlaneResolutionUnit;
    EXIF_ExposureIndex = s.EXIF_ExposureIndex;
    EXIF_SensingMethod = s.EXIF_SensingMethod;
    EXIF_FileSource = s.EXIF_FileSource;
    EXIF_SceneType = s.EXIF_SceneType;
    EXIF_UserComment = s.EXIF_UserComment;
    EXIF_UserCommentCode = s.EXIF_UserCommentCode;
}

// Starts from the general text for the FileType code and lets the format's descriptor add details.
// The hook receives the whole record, so its suffix can depend on other fields. A code without a
// descriptor, or a descriptor without the hook, yields the general text alone.
std::string TIOParamsVals::GetFileTypeStr() const {
    std::string r = IEFileFormatTypeText(FileType);
    if (const TIEFormatDescriptor* format = IEFormatByType(FileType); format && format->AppendTypeSuffix)
        format->AppendTypeSuffix(*this, r);
    return r;
}

} // namespace corvane
