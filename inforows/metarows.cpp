/*
 * Turns the metadata of a parameter record into caption, value and help rows, in three groups:
 * JPEG markers, IPTC items and EXIF fields. Each Append function first checks that its group holds
 * something, then adds a separator and its rows to the caller's list, so an empty group leaves the
 * list as it was. The groups share no state; their order in the table is the order in which the
 * caller appends them. Small text functions turn coded, fractional and binary values into what the
 * rows show.
 */
#include "inforows/metarows.h"

#include <algorithm>
#include <vector>

#include "image/ierows.h"
#include "image/ielists.h"

namespace corvane {

namespace {

// A name gives first the side where row 0 of the stored picture belongs, then the side of its
// column 0. Code 1 is upright; code 6, "right side top", has row 0 at the right and column 0 at
// the top, so the picture needs a quarter turn clockwise to stand upright.
constexpr TValueName kEXIFOrientationNames[] = {
    {1, "top left side"}, {2, "top right side"}, {3, "bottom right side"}, {4, "bottom left side"},
    {5, "left side top"}, {6, "right side top"}, {7, "right side bottom"}, {8, "left side bottom"}};
// Serves two rows, EXIF_ResolutionUnit and EXIF_FocalPlaneResolutionUnit, so a changed text shows
// in both.
constexpr TValueName kEXIFResolutionUnitNames[] = {{1, "no-unit"}, {2, "inch"}, {3, "centimeter"}};
constexpr TValueName kEXIFYCbCrPositioningNames[] = {{1, "center of pixel array"}, {2, "datum point"}};
constexpr TValueName kEXIFExposureProgramNames[] = {{1, "means manual control"},
                                                    {2, "program normal"},
                                                    {3, "aperture priority"},
                                                    {4, "shutter priority"},
                                                    {5, "program creative (slow program)"},
                                                    {6, "program action(high-speed program)"},
                                                    {7, "portrait mode"},
                                                    {8, "landscape mode"}};
// A code is not a position: 255 stands in the seventh entry, so each name has to carry its own
// number.
constexpr TValueName kEXIFMeteringModeNames[] = {{0, "unknown"},    {2, "center weighted average"}, {3, "spot"},
                                                 {4, "multi-spot"}, {5, "multi-segment"},           {6, "partial"},
                                                 {255, "other"}};
// Codes 17 to 22 are standard illuminants. The digits of D55, D65 and D75 are the colour
// temperature in hundreds of kelvin, so D65 is about 6500 K.
constexpr TValueName kEXIFLightSourceNames[] = {{0, "unknown"},
                                                {1, "daylight"},
                                                {2, "fluorescent"},
                                                {3, "tungsten"},
                                                {10, "flash"},
                                                {17, "standard light A"},
                                                {18, "standard light B"},
                                                {19, "standard light C"},
                                                {20, "D55"},
                                                {21, "D65"},
                                                {22, "D75"},
                                                {255, "other"}};
// The code is a set of bits: bit 0 says that the flash fired, bits 1 and 2 tell about the strobe
// return. So 5 is 1 + 4, fired with no return detected, and 7 is 1 + 2 + 4, fired with a return.
constexpr TValueName kEXIFFlashNames[] = {{0, "flash did not fire"},
                                          {1, "flash fired"},
                                          {5, "flash fired but strobe return light not detected"},
                                          {7, "flash fired and strobe return light detected"}};

// Help texts that several rows share.
constexpr const char* kResolutionHelp =
    "Display/Print resolution of image. \n"
    "Default value is 1/72inch, but it has no mean because personal computer doesn't use this value to display/print "
    "out.";
// The combining described here is left to the person reading the table: the three sub-second rows
// show their digits alone, and the date rows are shown without them.
constexpr const char* kSubsecTimeHelp =
    "Some of digicam can take 2~30 pictures per second, \n"
    "but DateTime/DateTimeOriginal/DateTimeDigitized tag can't record the sub-second time. \n"
    "SubsecTime tag is used to record it.\n"
    "For example, DateTimeOriginal = '1996:09:01 09:15:30', SubSecTimeOriginal = '130', Combined original time is "
    "'1996:09:01 09:15:30.130'";
// Shared by the X and Y rows of the focal plane resolution.
constexpr const char* kFocalPlaneResolutionHelp =
    "Pixel density at CCD's position. \n"
    "If you have MegaPixel digicam and take a picture by lower resolution(e.g.VGA mode), \n"
    "this value is re-sampled by picture resolution. \n"
    "In such case, FocalPlaneResolution is not same as CCD's actual resolution.";

// Chromaticities are fractions of one: the white point shows them in ten-thousandths, the
// primaries in thousandths, the units their help texts quote.
std::string WhitePointText(const TIOParamsVals& params) {
    // Index 0 is x and index 1 is y. For D65 x is 0.3127, and 0.3127 * 10000 = 3127, the numerator
    // quoted in the help text of the row.
    return JoinTexts(
        {ScaledText(params.GetEXIF_WhitePoint(0), 10000), ScaledText(params.GetEXIF_WhitePoint(1), 10000)});
}

std::string ChromaticitiesText(const TIOParamsVals& params) {
    // The six values are x and y of red, then of green, then of blue, and the order of the pushes
    // is the order shown. A red x of 0.64 is 0.64 * 1000 = 640 thousandths.
    std::vector<std::string> parts;
    for (int i = 0; i < 6; ++i) parts.push_back(ScaledText(params.GetEXIF_PrimaryChromaticities(i), 1000));
    return JoinTexts(parts);
}

std::string ISOSpeedRatingsText(const TIOParamsVals& params) {
    // Both slots of the record are passed on, without a test whether the file gave a second
    // rating.
    return JoinTexts({DecimalText(params.GetEXIF_ISOSpeedRatings(0)), DecimalText(params.GetEXIF_ISOSpeedRatings(1))});
}

std::string YCbCrCoefficientsText(const TIOParamsVals& params) {
    // The weights of red, green and blue, in this order. They are fractions that usually add up to
    // one, 0.299 + 0.587 + 0.114 = 1, so they are formatted as reals and not by their integer
    // part.
    std::vector<std::string> parts;
    for (int i = 0; i < 3; ++i) parts.push_back(RealText(params.GetEXIF_YCbCrCoefficients(i)));
    return JoinTexts(parts);
}

std::string ReferenceBlackWhiteText(const TIOParamsVals& params) {
    // Three pairs, black before white: indices 0 and 1 belong to Y or red, 2 and 3 to Cb or green,
    // 4 and 5 to Cr or blue. The values do not tell which colour model applies, so the help text
    // of the row explains both.
    std::vector<std::string> parts;
    for (int i = 0; i < 6; ++i) parts.push_back(IntegerPartText(params.GetEXIF_ReferenceBlackWhite(i)));
    return JoinTexts(parts);
}

} // namespace

// Shows marker data as text up to its first zero byte. The bytes J F I F 0 1 1 with length 7 give
// "JFIF": the zero is found at offset 4, so end - data is 4. What precedes the zero is copied
// unchanged, control characters included.
std::string MarkerDataText(const uint8_t* data, int64_t length) {
    // Must come before the search: a negative length would put the end of the range before its
    // start.
    if (!data || length <= 0) return {};
    // Marker data need not contain a zero. The search then stops at data + length, and the whole
    // block becomes the text.
    const uint8_t* end = std::find(data, data + length, uint8_t{0});
    return std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(end - data));
}

// Three markers give the count row with 3, then JPEG_Marker_0 to JPEG_Marker_2: the captions
// number the markers by their place in the list, not by their marker type.
void AppendMarkerRows(const TIOParamsVals& params, TInfoRows& rows) {
    const TIEMarkerList* markers = params.JPEG_MarkerList.get();
    // A record without a marker list counts as one with no markers, so the loop below never uses a
    // null pointer.
    const int n = markers ? markers->GetCount() : 0;
    if (n <= 0) return;
    // Comes after the test for an empty list, otherwise a file without markers would get a
    // separator with nothing under it.
    AppendSeparator(rows);
    AppendRow(rows, "JPEG_Marker_Count", DecimalText(n), "Returns the markers count.");
    for (int i = 0; i < n; ++i)
        AppendRow(rows, "JPEG_Marker_" + DecimalText(i),
                  MarkerDataText(markers->GetMarkerData(i), markers->GetMarkerLength(i)), "Get marker data.");
}

// The datasets IIM stores as a binary number of two bytes, most significant first: the model
// and record versions, the file format and its version. Their raw bytes would be control
// characters.
bool IsBinaryIPTCNumber(int record, int dataSet) {
    // Goes by the numbers alone: 1:00, 1:20, 1:22 and 2:00. Whether the item really has two bytes
    // is tested by IPTCItemText.
    return (record == 1 && (dataSet == 0 || dataSet == 20 || dataSet == 22)) || (record == 2 && dataSet == 0);
}

// The name is held in the entry, not pointed to: a table of pointers is relocated at every start.
struct TIPTCDataSet {
    // One byte is enough for either number: the largest dataset in the table is 202.
    uint8_t Record;
    uint8_t DataSet;
    // Sized for the longest name, "ObjectData Preview File Format Version": 38 characters and the
    // closing zero make 39. A longer name needs a larger array, or the table does not compile.
    char Name[39];
};

// The IPTC-IIM 4.2 names of the envelope (1) and application (2) records.
constexpr TIPTCDataSet kIPTCDataSets[] = {
    {1, 0, "Model Version"},
    {1, 5, "Destination"},
    {1, 20, "File Format"},
    {1, 22, "File Format Version"},
    {1, 30, "Service Identifier"},
    {1, 40, "Envelope Number"},
    {1, 50, "Product ID"},
    {1, 60, "Envelope Priority"},
    {1, 70, "Date Sent"},
    {1, 80, "Time Sent"},
    {1, 90, "Coded Character Set"},
    {1, 100, "UNO"},
    {1, 120, "ARM Identifier"},
    {1, 122, "ARM Version"},
    {2, 0, "Record Version"},
    {2, 3, "Object Type Reference"},
    {2, 4, "Object Attribute Reference"},
    {2, 5, "Object Name"},
    {2, 7, "Edit Status"},
    {2, 8, "Editorial Update"},
    {2, 10, "Urgency"},
    {2, 12, "Subject Reference"},
    {2, 15, "Category"},
    {2, 20, "Supplemental Category"},
    {2, 22, "Fixture Identifier"},
    {2, 25, "Keywords"},
    {2, 26, "Content Location Code"},
    {2, 27, "Content Location Name"},
    {2, 30, "Release Date"},
    {2, 35, "Release Time"},
    {2, 37, "Expiration Date"},
    {2, 38, "Expiration Time"},
    {2, 40, "Special Instructions"},
    {2, 42, "Action Advised"},
    {2, 45, "Reference Service"},
    {2, 47, "Reference Date"},
    {2, 50, "Reference Number"},
    {2, 55, "Date Created"},
    {2, 60, "Time Created"},
    {2, 62, "Digital Creation Date"},
    {2, 63, "Digital Creation Time"},
    {2, 65, "Originating Program"},
    {2, 70, "Program Version"},
    {2, 75, "Object Cycle"},
    {2, 80, "By-line"},
    {2, 85, "By-line Title"},
    {2, 90, "City"},
    {2, 92, "Sub-location"},
    {2, 95, "Province/State"},
    {2, 100, "Country/Primary Location Code"},
    {2, 101, "Country/Primary Location Name"},
    {2, 103, "Original Transmission Reference"},
    {2, 105, "Headline"},
    {2, 110, "Credit"},
    {2, 115, "Source"},
    {2, 116, "Copyright Notice"},
    {2, 118, "Contact"},
    {2, 120, "Caption/Abstract"},
    {2, 122, "Writer/Editor"},
    {2, 125, "Rasterized Caption"},
    {2, 130, "Image Type"},
    {2, 131, "Image Orientation"},
    {2, 135, "Language Identifier"},
    {2, 150, "Audio Type"},
    {2, 151, "Audio Sampling Rate"},
    {2, 152, "Audio Sampling Resolution"},
    {2, 153, "Audio Duration"},
    {2, 154, "Audio Outcue"},
    {2, 200, "ObjectData Preview File Format"},
    {2, 201, "ObjectData Preview File Format Version"},
    {2, 202, "ObjectData Preview Data"},
};

// "2:05 Object Name", the number as the standard writes it; a dataset it does not name, the number alone.
std::string IPTCDataSetText(int record, int dataSet) {
    // Pads the dataset to two digits: 5 becomes "05", while 120 stays as it is and gives "2:120".
    // The test for a negative number keeps a zero from being put before a minus sign.
    std::string text = DecimalText(record) + ":" + (dataSet >= 0 && dataSet < 10 ? "0" : "") + DecimalText(dataSet);
    // Both numbers have to match, since the records reuse dataset numbers: 1:20 is "File Format"
    // but 2:20 is "Supplemental Category".
    for (const TIPTCDataSet& d : kIPTCDataSets)
        if (d.Record == record && d.DataSet == dataSet) return text + " " + d.Name;
    return text;
}

std::string IPTCItemText(const TIEIPTCInfoList& items, int i) {
    std::string text = items.GetStrings(i);
    // Both tests are needed: a two-character text in another dataset, say a city, must stay text,
    // and an item of another length has no pair of bytes to combine. The bytes 0x01 0x90 become 1
    // * 256 + 144 = 400. The casts to uint8_t keep a byte such as 0x90 from turning negative where
    // char is signed.
    if (text.size() == 2 && IsBinaryIPTCNumber(items.GetRecordNumber(i), items.GetDataSet(i)))
        return DecimalText((uint8_t(text[0]) << 8) | uint8_t(text[1]));
    return text;
}

// Makes one row for each item, not for each dataset, so a dataset that repeats, as 2:25 Keywords
// may, gets several rows.
void AppendIPTCRows(const TIOParamsVals& params, TInfoRows& rows) {
    const TIEIPTCInfoList* items = params.IPTC_Info.get();
    const int n = items ? items->GetCount() : 0;
    if (n <= 0) return;
    AppendSeparator(rows);
    AppendRow(rows, "IPTC_Info_Count", DecimalText(n), "Returns the items count.");
    // The caption holds only the position in the list. What the item means stands in the first
    // line of its help, for example "2:05 Object Name".
    for (int i = 0; i < n; ++i)
        AppendRow(rows, "IPTC_Info_" + DecimalText(i), IPTCItemText(*items, i),
                  IPTCDataSetText(items->GetRecordNumber(i), items->GetDataSet(i)) +
                      "\nReturns the string associated to the item.");
}

void AppendEXIFRows(const TIOParamsVals& params, TInfoRows& rows) {
    // This flag decides for the whole group. Once it is set, all the rows below are added, also
    // for tags that the file left out, and those show whatever the record holds for them.
    if (!params.EXIF_HasData) return;
    AppendSeparator(rows);
    AppendRow(rows, "EXIF_ImageDescription", params.EXIF_ImageDescription, "Describes the image");
    AppendRow(rows, "EXIF_Make", params.EXIF_Make, "");
    AppendRow(rows, "EXIF_Model", params.EXIF_Model, "Shows model number of digicam");
    AppendRow(rows, "EXIF_Orientation", EnumText(params.EXIF_Orientation, kEXIFOrientationNames),
              "The orientation of the camera relative to the scene, when the image was captured");
    // The two resolutions need the unit row below them: 72 with unit code 2 is 72 dots per inch,
    // but with code 3 it is 72 per centimeter, about 183 per inch.
    AppendRow(rows, "EXIF_XResolution", RealText(params.EXIF_XResolution), kResolutionHelp);
    AppendRow(rows, "EXIF_YResolution", RealText(params.EXIF_YResolution), kResolutionHelp);
    AppendRow(rows, "EXIF_ResolutionUnit", EnumText(params.EXIF_ResolutionUnit, kEXIFResolutionUnitNames),
              "Unit of XResolution/YResolution.");
    AppendRow(rows, "EXIF_Software", params.EXIF_Software,
              "Shows firmware(internal software of digicam) version number");
    // Dates go into the row as the record holds them. They are not parsed, so a field filled with
    // spaces passes through as well.
    AppendRow(rows, "EXIF_DateTime", params.EXIF_DateTime,
              "Date/Time of image was last modified. \n"
              "Data format is 'YYYY:MM:DD HH:MM:SS'");
    AppendRow(rows, "EXIF_WhitePoint", WhitePointText(params),
              "Defines chromaticity of white point of the image.\n"
              "If the image uses CIE Standard Illumination D65(known as international standard of 'daylight'), the "
              "values are '3127/10000,3290/10000'.");
    AppendRow(rows, "EXIF_PrimaryChromaticities", ChromaticitiesText(params),
              "Defines chromaticity of the primaries of the image.\n"
              "If the image uses CCIR Recommendation 709 primaries, values are "
              "'640/1000,330/1000,300/1000,600/1000,150/1000,0/1000'.");
    AppendRow(rows, "EXIF_YCbCrCoefficients", YCbCrCoefficientsText(params),
              "When image format is YCbCr, this value shows a constant to translate it to RGB format.\n"
              "In usual, values are '0.299/0.587/0.114'.");
    AppendRow(rows, "EXIF_YCbCrPositioning", EnumText(params.EXIF_YCbCrPositioning, kEXIFYCbCrPositioningNames),
              "When image format is YCbCr and uses 'Subsampling' (cropping of chroma data, all the digicam do that), \n"
              "defines the chroma sample point of subsampling pixel array.");
    AppendRow(rows, "EXIF_ReferenceBlackWhite", ReferenceBlackWhiteText(params),
              "Shows reference value of black point/white point. \n"
              "In case of YCbCr format, first 2 show black/white of Y, next 2 are Cb, last 2 are Cr. \n"
              "In case of RGB format, first 2 show black/white of R, next 2 are G, last 2 are B.");
    AppendRow(rows, "EXIF_Copyright", params.EXIF_Copyright, "Shows copyright information");
    // A plain number of seconds, so 1/125 second is the value 0.008. EXIF_ShutterSpeedValue
    // further down expresses an exposure time on the logarithmic APEX scale instead.
    AppendRow(rows, "EXIF_ExposureTime", RealText(params.EXIF_ExposureTime),
              "Exposure time (reciprocal of shutter speed). Unit is second.");
    AppendRow(rows, "EXIF_FNumber", RealText(params.EXIF_FNumber),
              "The actual F-number(F-stop) of lens when the image was taken.");
    AppendRow(rows, "EXIF_ExposureProgram", EnumText(params.EXIF_ExposureProgram, kEXIFExposureProgramNames),
              "Exposure program that the camera used when image was taken.");
    AppendRow(rows, "EXIF_ISOSpeedRatings", ISOSpeedRatingsText(params),
              "CCD sensitivity equivalent to Ag-Hr film speedrate.");
    // A version is passed on as text and not through DecimalText, because its leading zero belongs
    // to it: '0210' is not 210. The same holds for EXIF_FlashPixVersion.
    AppendRow(rows, "EXIF_ExifVersion", params.EXIF_ExifVersion,
              "Exif version number.\n"
              "If the picture is based on Exif V2.1, value is '0210'.");
    AppendRow(rows, "EXIF_DateTimeOriginal", params.EXIF_DateTimeOriginal,
              "Date/Time of original image taken. \n"
              "This value should not be modified by user program. \n"
              "Data format is 'YYYY:MM:DD HH:MM:SS'.\n"
              "If clock has not set or digicam doesn't have clock, the field may be filled with spaces.");
    AppendRow(rows, "EXIF_DateTimeDigitized", params.EXIF_DateTimeDigitized,
              "Date/Time of image digitized. \n"
              "Usually, it contains the same value of DateTimeOriginal. \n"
              "Data format is 'YYYY:MM:DD HH:MM:SS'. \n"
              "If clock has not set or digicam doesn't have clock, the field may be filled with spaces.");
    AppendRow(rows, "EXIF_CompressedBitsPerPixel", RealText(params.EXIF_CompressedBitsPerPixel),
              "The average compression ratio of JPEG (rough estimate)");
    // Shows the APEX number itself, not seconds. A value of 4 stands for 1 / 2^4 = 1/16 second,
    // and each step of one halves the time.
    AppendRow(
        rows, "EXIF_ShutterSpeedValue", RealText(params.EXIF_ShutterSpeedValue),
        "Shutter speed by APEX value. \n"
        "To convert this value to ordinary 'Shutter Speed'; calculate this value's power of 2, then reciprocal. \n"
        "For example, if the ShutterSpeedValue is '4', shutter speed is 1/(24)=1/16 second.");
    // Also shown unconverted, while EXIF_FNumber above gives the ordinary F-number. A value of 5
    // means 1.4142^5, about 5.66, the stop marked F5.6.
    AppendRow(
        rows, "EXIF_ApertureValue", RealText(params.EXIF_ApertureValue),
        "The actual aperture value of lens when the image was taken. Unit is APEX. \n"
        "To convert this value to ordinary F-number (F-stop), calculate this value's power of root 2 (=1.4142). \n"
        "For example, if the ApertureValue is '5', F-number is 1.41425 = F5.6.");
    // The sensitivities in the help text follow from its formula: 100 / 3.125 = 32 = 2^5 gives 5
    // for ISO 100, and 400 / 3.125 = 128 = 2^7 gives 7 for ISO 400.
    AppendRow(rows, "EXIF_BrightnessValue", RealText(params.EXIF_BrightnessValue),
              "Brightness of taken subject, unit is APEX. \n"
              "To calculate Exposure(Ev) from BrigtnessValue(Bv), you must add SensitivityValue(Sv).\n"
              "Ev=Bv+Sv   Sv=log2(ISOSpeedRating/3.125)\n"
              "ISO100:Sv=5, ISO200:Sv=6, ISO400:Sv=7, ISO125:Sv=5.32.");
    AppendRow(rows, "EXIF_ExposureBiasValue", RealText(params.EXIF_ExposureBiasValue),
              "Exposure bias(compensation) value of taking picture. Unit is APEX(EV).");
    // On the same scale as EXIF_ApertureValue: 3 means 1.4142^3, about F2.8.
    AppendRow(rows, "EXIF_MaxApertureValue", RealText(params.EXIF_MaxApertureValue),
              "Maximum aperture value of lens. \n"
              "You can convert to F-number by calculating power of root 2 (same process of ApertureValue).");
    AppendRow(rows, "EXIF_SubjectDistance", RealText(params.EXIF_SubjectDistance),
              "Distance to focus point, unit is meter.");
    AppendRow(rows, "EXIF_MeteringMode", EnumText(params.EXIF_MeteringMode, kEXIFMeteringModeNames),
              "Exposure metering method.");
    AppendRow(rows, "EXIF_LightSource", EnumText(params.EXIF_LightSource, kEXIFLightSourceNames),
              "Light source, actually this means white balance setting.");
    AppendRow(rows, "EXIF_Flash", EnumText(params.EXIF_Flash, kEXIFFlashNames), "Flash");
    AppendRow(rows, "EXIF_FocalLength", RealText(params.EXIF_FocalLength),
              "Focal length of lens used to take image. \n"
              "Unit is millimeter.");
    AppendRow(rows, "EXIF_SubsecTime", params.EXIF_SubsecTime, kSubsecTimeHelp);
    AppendRow(rows, "EXIF_SubsecTimeOriginal", params.EXIF_SubsecTimeOriginal, kSubsecTimeHelp);
    AppendRow(rows, "EXIF_SubsecTimeDigitized", params.EXIF_SubsecTimeDigitized, kSubsecTimeHelp);
    AppendRow(rows, "EXIF_FlashPixVersion", params.EXIF_FlashPixVersion,
              "Stores FlashPix version. \n"
              "If the image data is based on FlashPix formar Ver.1.0, value is '0100'.");
    // Shown as a bare number without a name table, so the help text has to carry the meaning of 1
    // and 65535.
    AppendRow(rows, "EXIF_ColorSpace", DecimalText(params.EXIF_ColorSpace),
              "Defines Color Space. \n"
              "DCF image must use sRGB color space so value is always '1'. \n"
              "If the picture uses the other color space, value is '65535':Uncalibrated.");
    // The size that the EXIF tags state, not Width and Height of the record. The two can differ,
    // for instance when a program resized the picture and kept the old tags.
    AppendRow(rows, "EXIF_ExifImageWidth", DecimalText(params.EXIF_ExifImageWidth), "Size of main image.");
    AppendRow(rows, "EXIF_ExifImageHeight", DecimalText(params.EXIF_ExifImageHeight), "Size of main image.");
    AppendRow(rows, "EXIF_RelatedSoundFile", params.EXIF_RelatedSoundFile,
              "If this digicam can record audio data with image, shows name of audio data.");
    // Pixels per unit on the sensor, in the unit of the row that follows the two: 6000 pixels at
    // 4000 per centimeter cover 1.5 centimeters.
    AppendRow(rows, "EXIF_FocalPlaneXResolution", RealText(params.EXIF_FocalPlaneXResolution),
              kFocalPlaneResolutionHelp);
    AppendRow(rows, "EXIF_FocalPlaneYResolution", RealText(params.EXIF_FocalPlaneYResolution),
              kFocalPlaneResolutionHelp);
    AppendRow(rows, "EXIF_FocalPlaneResolutionUnit",
              EnumText(params.EXIF_FocalPlaneResolutionUnit, kEXIFResolutionUnitNames),
              "Unit of FocalPlaneXResoluton/FocalPlaneYResolution.");
    AppendRow(rows, "EXIF_ExposureIndex", RealText(params.EXIF_ExposureIndex),
              "Same as ISOSpeedRatings but data type is unsigned rational. \n"
              "Only Kodak's digicam uses this tag instead of ISOSpeedRating.");
    // This row and the next two show plain code numbers, as no name tables exist for them here.
    AppendRow(rows, "EXIF_SensingMethod", DecimalText(params.EXIF_SensingMethod),
              "Shows type of image sensor unit. \n"
              "'2' means 1 chip color area sensor, most of all digicam use this type.");
    AppendRow(rows, "EXIF_FileSource", DecimalText(params.EXIF_FileSource), "Indicates the image source.");
    AppendRow(rows, "EXIF_SceneType", DecimalText(params.EXIF_SceneType), "Indicates the type of scene.");
}

} // namespace corvane
