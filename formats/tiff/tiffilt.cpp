// TIFF reader: the header, the directory chain, the page's tags into the parameter record, then
// the image stage and the orientation step.
#include "formats/tiff/tiffilt.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <optional>
#include <set>
#include <string>

#include "formats/jpeg/jpegfilt.h"
#include "formats/tiff/tiffenv.h"
#include "formats/tiff/tiffjpeg.h"
#include "formats/tiff/tiffsamples.h"
#include "formats/tiff/tiffstrips.h"
#include "platform/iebytes.h"
#include "image/iepixelstore.h"
#include "image/ieproc.h"
#include "image/iereadkit.h"

namespace corvane {

namespace {

// Turns one page of a classic TIFF or BigTIFF stream into a bitmap, an optional alpha mask and a
// filled parameter record. TIFFReadStream drives the work: it reads the header, walks the
// directory chain to count pages, loads the wanted directory and copies its tags into a TTIFFPage
// for decoding and into the record for display. The tests for undecodable samples and oversized
// pages come after the record is filled, so such a page still shows its fields. Pixels then come
// from the strip or tile readers, or from the JPEG reader for old-style JPEG. The helpers share a
// TTIFFEnv, whose byte order, width and base must be set before any tag is read.
constexpr uint16_t kTIFFIntel = 0x4949;    // "II"
constexpr uint16_t kTIFFMotorola = 0x4D4D; // "MM"
// The one version number that is tested. With any other the file is read as classic TIFF with
// 4-byte offsets.
constexpr uint16_t kBigTIFFVersion = 43;   // 8-byte offsets, counts and value fields
constexpr int kTIFFHeaderSize = 8;
// Byte order mark, version, offset size and a zero take two bytes each, then the first directory's
// offset takes eight. The classic header is the first eight bytes of the same buffer.
constexpr int kBigTIFFHeaderSize = 16;
constexpr int kBigTIFFOffsetBytes = 8;
// A directory says how many entries it has; no real one has more than this.
constexpr uint64_t kMaxEntries = 65535;
constexpr double kCmPerInch = 2.54;
// Unit 2, inches, has no constant: it is the default when the tag is absent and takes the factor
// 1.0.
constexpr int kResolutionNone = 1;
constexpr int kResolutionCentimetre = 3;

// Tags looked up in the page's own directory. Some feed both the decoder and the record: the
// orientation, for one, goes to page.Orientation and to EXIF_Orientation.
enum : int {
    tagImageWidth = 256,
    tagImageLength = 257,
    tagBitsPerSample = 258,
    tagCompression = 259,
    tagPhotometric = 262,
    tagFillOrder = 266,
    tagDocumentName = 269,
    tagImageDescription = 270,
    tagMake = 271,
    tagModel = 272,
    tagStripOffsets = 273,
    tagOrientation = 274,
    tagSamplesPerPixel = 277,
    tagRowsPerStrip = 278,
    tagStripByteCounts = 279,
    tagXResolution = 282,
    tagYResolution = 283,
    tagPlanarConfig = 284,
    tagPageName = 285,
    tagXPosition = 286,
    tagYPosition = 287,
    tagT4Options = 292,
    tagResolutionUnit = 296,
    tagPageNumber = 297,
    tagSoftware = 305,
    tagDateTime = 306,
    tagPredictor = 317,
    tagWhitePoint = 318,
    tagPrimaryChromaticities = 319,
    tagColorMap = 320,
    tagTileWidth = 322,
    tagTileLength = 323,
    tagTileOffsets = 324,
    tagTileByteCounts = 325,
    tagExtraSamples = 338,
    tagSampleFormat = 339,
    tagSMinSampleValue = 340,
    tagSMaxSampleValue = 341,
    tagJPEGTables = 347,
    tagJPEGProc = 512,
    tagJPEGInterchange = 513,
    tagJPEGInterchangeLength = 514,
    tagYCbCrCoefficients = 529,
    tagYCbCrSubSampling = 530,
    tagYCbCrPositioning = 531,
    tagReferenceBlackWhite = 532,
    tagXMLPacket = 700,
    tagCopyright = 33432,
    tagExifIFD = 34665,
    tagICCProfile = 34675,
};

// Tags of the EXIF directory.
enum : int {
    tagExposureTime = 33434,
    tagFNumber = 33437,
    tagExposureProgram = 34850,
    tagISOSpeedRatings = 34855,
    tagExifVersion = 36864,
    tagDateTimeOriginal = 36867,
    tagDateTimeDigitized = 36868,
    tagCompressedBitsPerPixel = 37122,
    tagShutterSpeedValue = 37377,
    tagApertureValue = 37378,
    tagBrightnessValue = 37379,
    tagExposureBiasValue = 37380,
    tagMaxApertureValue = 37381,
    tagSubjectDistance = 37382,
    tagMeteringMode = 37383,
    tagLightSource = 37384,
    tagFlash = 37385,
    tagFocalLength = 37386,
    tagUserComment = 37510,
    tagSubsecTime = 37520,
    tagSubsecTimeOriginal = 37521,
    tagSubsecTimeDigitized = 37522,
    tagFlashpixVersion = 40960,
    tagColorSpace = 40961,
    tagPixelXDimension = 40962,
    tagPixelYDimension = 40963,
    tagRelatedSoundFile = 40964,
    tagFocalPlaneXResolution = 41486,
    tagFocalPlaneYResolution = 41487,
    tagFocalPlaneResolutionUnit = 41488,
    tagExposureIndex = 41493,
    tagSensingMethod = 41495,
    tagFileSource = 41728,
    tagSceneType = 41729,
};
constexpr size_t kUserCommentCodeSize = 8;
// Both kinds end up in the mask in the same way. An extra sample of kind 0 is not alpha by this
// tag.
constexpr int kExtraAssociatedAlpha = 1;
constexpr int kExtraUnassociatedAlpha = 2;

// Bytes of raw pixels a page may claim per byte of the stream before it is taken as broken.
// Uncompressed data use the shared rule; PackBits expands at most 64 times; LZW and the fax
// codings compress plain pages by thousands.
constexpr int64_t kPackBitsRatio = 64;
constexpr int64_t kCodedRatio = 4096;
// A floor of 256 MiB, so that a tiny file of a well-compressed blank page is not refused. See
// PlausiblePage for the numbers.
constexpr int64_t kCodedMinBytes = int64_t(256) << 20;

// Narrows by clamping, so 4294967295 becomes 2147483647 instead of wrapping to -1. An unsigned
// 64-bit argument turns signed on the way in: from 2^63 up it arrives negative.
int ToInt(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

// Converting a double outside the range of int is undefined, so the value is clamped first, and
// infinities and NaN give 0. Fractions are cut toward zero: 71.9 gives 71 and -1.5 gives -1.
int TruncToInt(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int>(std::clamp(std::trunc(v), double(INT_MIN), double(INT_MAX)));
}

// Group 3 splits on bit 0 of T4Options: 5 has it set and gives the two-dimensional value, 4 gives
// the one-dimensional one. Codes without a case, Deflate among them, become ioTIFF_UNKNOWN, and
// the caller keeps the raw code in TIFF_CompressionTag.
TIOTIFFCompression CompressionCode(int64_t c, uint32_t t4) {
    switch (c) {
    case kTIFFCompNone: return ioTIFF_UNCOMPRESSED;
    case kTIFFCompHuffman: return ioTIFF_CCITT1D;
    case kTIFFCompFax3: return (t4 & 1) ? ioTIFF_G3FAX2D : ioTIFF_G3FAX1D;
    case kTIFFCompFax4: return ioTIFF_G4FAX;
    case kTIFFCompLZW: return ioTIFF_LZW;
    case kTIFFCompOldJPEG: return ioTIFF_OLDJPEG;
    case kTIFFCompJPEG: return ioTIFF_JPEG;
    case kTIFFCompPackBits: return ioTIFF_PACKBITS;
    default: return ioTIFF_UNKNOWN;
    }
}

// Assigns every field it covers, whether or not its tag is there. Called with an empty directory
// it therefore resets them to zeros and empty strings, and nothing from an earlier load stays in
// the record.
void ReadEXIFFields(const TTIFFEnv& e, TIOParamsVals& p) {
    p.EXIF_ExposureTime = TIFFReadSingleRational(e, tagExposureTime);
    p.EXIF_FNumber = TIFFReadSingleRational(e, tagFNumber);
    p.EXIF_ExposureProgram = ToInt(TIFFReadSingleValDef(e, tagExposureProgram, 0));
    p.EXIF_ISOSpeedRatings[0] = ToInt(TIFFReadIndexValN(e, tagISOSpeedRatings, 0));
    // A file with a single rating leaves 0 here, as an element past the count reads as 0.
    p.EXIF_ISOSpeedRatings[1] = ToInt(TIFFReadIndexValN(e, tagISOSpeedRatings, 1));
    // The version is four characters with no closing zero, so it is taken from the entry's own
    // value bytes. The Flashpix version below is read likewise.
    p.EXIF_ExifVersion = TIFFReadMiniString(e, tagExifVersion);
    p.EXIF_DateTimeOriginal = TIFFReadString(e, tagDateTimeOriginal);
    p.EXIF_DateTimeDigitized = TIFFReadString(e, tagDateTimeDigitized);
    p.EXIF_CompressedBitsPerPixel = TIFFReadSingleRational(e, tagCompressedBitsPerPixel);
    p.EXIF_ShutterSpeedValue = TIFFReadSingleRational(e, tagShutterSpeedValue);
    p.EXIF_ApertureValue = TIFFReadSingleRational(e, tagApertureValue);
    p.EXIF_BrightnessValue = TIFFReadSingleRational(e, tagBrightnessValue);
    p.EXIF_ExposureBiasValue = TIFFReadSingleRational(e, tagExposureBiasValue);
    p.EXIF_MaxApertureValue = TIFFReadSingleRational(e, tagMaxApertureValue);
    p.EXIF_SubjectDistance = TIFFReadSingleRational(e, tagSubjectDistance);
    p.EXIF_MeteringMode = ToInt(TIFFReadSingleValDef(e, tagMeteringMode, 0));
    p.EXIF_LightSource = ToInt(TIFFReadSingleValDef(e, tagLightSource, 0));
    p.EXIF_Flash = ToInt(TIFFReadSingleValDef(e, tagFlash, 0));
    p.EXIF_FocalLength = TIFFReadSingleRational(e, tagFocalLength);
    // The first eight bytes name the character code and the rest is the text. A value of 20 bytes
    // gives a code of 8 and a text of 12. One of 5 bytes gives those 5 as the code and an empty
    // text.
    const std::string comment = TIFFReadString(e, tagUserComment);
    p.EXIF_UserCommentCode = comment.substr(0, std::min(comment.size(), kUserCommentCodeSize));
    p.EXIF_UserComment = comment.size() > kUserCommentCodeSize ? comment.substr(kUserCommentCodeSize) : std::string();
    p.EXIF_SubsecTime = TIFFReadString(e, tagSubsecTime);
    p.EXIF_SubsecTimeOriginal = TIFFReadString(e, tagSubsecTimeOriginal);
    p.EXIF_SubsecTimeDigitized = TIFFReadString(e, tagSubsecTimeDigitized);
    p.EXIF_FlashPixVersion = TIFFReadMiniString(e, tagFlashpixVersion);
    p.EXIF_ColorSpace = ToInt(TIFFReadSingleValDef(e, tagColorSpace, 0));
    p.EXIF_ExifImageWidth = ToInt(TIFFReadSingleValDef(e, tagPixelXDimension, 0));
    p.EXIF_ExifImageHeight = ToInt(TIFFReadSingleValDef(e, tagPixelYDimension, 0));
    p.EXIF_RelatedSoundFile = TIFFReadString(e, tagRelatedSoundFile);
    p.EXIF_FocalPlaneXResolution = TIFFReadSingleRational(e, tagFocalPlaneXResolution);
    p.EXIF_FocalPlaneYResolution = TIFFReadSingleRational(e, tagFocalPlaneYResolution);
    p.EXIF_FocalPlaneResolutionUnit = ToInt(TIFFReadSingleValDef(e, tagFocalPlaneResolutionUnit, 0));
    p.EXIF_ExposureIndex = TIFFReadSingleRational(e, tagExposureIndex);
    p.EXIF_SensingMethod = ToInt(TIFFReadSingleValDef(e, tagSensingMethod, 0));
    p.EXIF_FileSource = ToInt(TIFFReadSingleValDef(e, tagFileSource, 0));
    p.EXIF_SceneType = ToInt(TIFFReadSingleValDef(e, tagSceneType, 0));
}

// These fields carry EXIF names but live in the page's main directory, so this must be given the
// page's view, not the one of the EXIF directory. Orientation falls back to 1 and the resolution
// unit to 2, the values TIFF assumes when the tags are absent.
void ReadIFD0EXIFFields(const TTIFFEnv& e, TIOParamsVals& p) {
    p.EXIF_Make = TIFFReadString(e, tagMake);
    p.EXIF_Model = TIFFReadString(e, tagModel);
    p.EXIF_DateTime = TIFFReadString(e, tagDateTime);
    p.EXIF_Orientation = ToInt(TIFFReadSingleValDef(e, tagOrientation, 1));
    p.EXIF_XResolution = TIFFReadSingleRational(e, tagXResolution);
    p.EXIF_YResolution = TIFFReadSingleRational(e, tagYResolution);
    p.EXIF_ResolutionUnit = ToInt(TIFFReadSingleValDef(e, tagResolutionUnit, 2));
    p.EXIF_Software = TIFFReadString(e, tagSoftware);
    // Elements past the count read as 0.0, so the fixed loops here need no length test: a short
    // value just leaves zeros at the end of the array.
    for (uint32_t i = 0; i < 2; ++i) p.EXIF_WhitePoint[i] = TIFFReadRationalIndex(e, tagWhitePoint, i);
    p.EXIF_YCbCrPositioning = ToInt(TIFFReadSingleValDef(e, tagYCbCrPositioning, 0));
    for (uint32_t i = 0; i < 6; ++i)
        p.EXIF_PrimaryChromaticities[i] = TIFFReadRationalIndex(e, tagPrimaryChromaticities, i);
    for (uint32_t i = 0; i < 3; ++i) p.EXIF_YCbCrCoefficients[i] = TIFFReadRationalIndex(e, tagYCbCrCoefficients, i);
    for (uint32_t i = 0; i < 6; ++i)
        p.EXIF_ReferenceBlackWhite[i] = TIFFReadRationalIndex(e, tagReferenceBlackWhite, i);
    p.EXIF_Copyright = TIFFReadString(e, tagCopyright);
}

// The old-style JPEG page: its interchange stream handed to the JPEG reader.
void ReadOldJPEG(const TTIFFEnv& env, TIEBitmap& bitmap, TProgressRec& progress) {
    const int64_t start = TIFFReadSingleValDef(env, tagJPEGInterchange, 0);
    const int64_t length = TIFFReadSingleValDef(env, tagJPEGInterchangeLength, 0);
    // The offset counts from the TIFF header, hence Base. A start beyond the end of the stream
    // gives 0 rather than a negative size.
    const int64_t avail = std::max<int64_t>(0, env.StreamSize - (env.Base + start));
    // A missing or zero length means everything up to the end of the stream. With a start of 1000
    // in a stream of 5000 bytes and Base 0, a claimed length of 6000 is cut to 4000.
    const int64_t n = length > 0 ? std::min(length, avail) : avail;
    TMemoryStream jpeg;
    jpeg.SetSize(n);
    // The first SetSize makes room. This one, whose argument is worked out before the call, reads
    // the data and trims the stream to the bytes that really came.
    jpeg.SetSize(env.ReadAt(start, jpeg.Memory(), n));
    jpeg.SetPosition(0);
    // The JPEG reader gets a record of its own, so that what it finds does not overwrite the
    // fields already taken from the TIFF tags.
    TIOParamsVals own;
    ReadJPegStream(jpeg, bitmap, own, progress, false);
}

// Raw bytes a page's rows take against what the stream holds.
bool PlausiblePage(const TTIFFPage& page, int64_t available) {
    // The multiplications are checked. An empty result from either step makes the page implausible
    // instead of letting a wrapped, small size through.
    const auto rowLen = IECheckedRowLen(page.Width, page.Bits, page.Samples);
    const auto needed = rowLen ? IECheckedMul(*rowLen, page.Height) : std::nullopt;
    if (!needed) return false;
    if (page.Compression == kTIFFCompNone) return IEPlausibleSize(*needed, available);
    const int64_t ratio = page.Compression == kTIFFCompPackBits ? kPackBitsRatio : kCodedRatio;
    // A product that overflows means no limit. For LZW or fax data, 10,000 bytes reach 40,960,000,
    // below the floor, so up to 268,435,456 raw bytes are accepted; 100,000 bytes reach
    // 409,600,000, and that is the limit.
    const auto reach = IECheckedMul(std::max<int64_t>(available, 0), ratio);
    return *needed <= std::max(reach.value_or(INT64_MAX), kCodedMinBytes);
}

} // namespace

namespace {

// The entry count of the directory at offset; false when the file does not hold it.
bool ReadEntryCount(const TTIFFEnv& env, int64_t offset, uint64_t& count) {
    // The count is two bytes in classic TIFF and eight in BigTIFF. It is passed on exactly as the
    // file claims it, so callers must bound it before they allocate or multiply.
    uint8_t c[8] = {};
    const int n = TIFFCountBytes(env);
    if (env.ReadAt(offset, c, n) < n) return false;
    count = env.Big ? env.U64(c) : env.U16(c);
    return true;
}

} // namespace

// The old entries go first, so after a false return env.Tags is empty and not left over from
// another directory.
bool TIFFLoadIFD(TTIFFEnv& env, int64_t offset) {
    env.Tags.clear();
    uint64_t count = 0;
    if (offset < 0 || !ReadEntryCount(env, offset, count)) return false;
    const int size = TIFFEntryBytes(env);
    // Bounds the claimed count by what the stream could hold before anything is allocated. The
    // count field is not subtracted, so this can be one too many: offset 8 in a classic stream of
    // 200 bytes gives 192 / 12 = 16, while only 190 bytes, 15 whole entries, follow the count.
    const int64_t held = std::max<int64_t>(0, env.StreamSize - env.Base - offset) / size;
    const int64_t want = static_cast<int64_t>(std::min<uint64_t>({count, kMaxEntries, uint64_t(held)}));
    std::vector<uint8_t> raw(size_t(want) * size_t(size));
    // The division drops a partly read last entry, so the table ends up with complete entries
    // alone: 15 in the example above.
    const int64_t got = env.ReadAt(offset + TIFFCountBytes(env), raw.data(), int64_t(raw.size())) / size;
    env.Tags.resize(static_cast<size_t>(got));
    for (int64_t i = 0; i < got; ++i) {
        const uint8_t* p = raw.data() + i * size;
        TTIFFEntry& e = env.Tags[size_t(i)];
        e.Tag = env.U16(p);
        e.Type = env.U16(p + 2);
        // Tag and type take the first four bytes in both layouts. A BigTIFF entry goes on with an
        // 8-byte count and an 8-byte value field, 20 bytes in all; a classic one has four bytes
        // for each, 12 in all. Value is converted to host order, while Raw is copied unconverted.
        if (env.Big) {
            e.Count = env.U64(p + 4);
            e.Value = env.U64(p + 12);
            std::copy(p + 12, p + 20, e.Raw);
        } else {
            e.Count = env.U32(p + 4);
            e.Value = env.U32(p + 8);
            std::copy(p + 8, p + 12, e.Raw);
        }
    }
    return true;
}

// Without params it only counts pages into numi. With params it loads the page TIFF_ImageIndex
// names and fills the record, and it goes on to the pixels only if preview is off and a bitmap is
// given. There is no return value: refusals are reported through progress, while an index beyond
// the chain just ends the call.
void TIFFReadStream(TIEBitmap* bitmap, TStream& stream, int& numi, TIOParamsVals* params, TProgressRec& progress,
                    bool preview, std::unique_ptr<TIEMask>& alphaMask, bool relativeOffsets, bool alphaOff) {
    TTIFFEnv env;
    env.Stream = &stream;
    // With relative offsets the TIFF header is taken to stand at the stream's current position,
    // and the file's offsets count from there. Otherwise they count from the start of the stream.
    env.Base = relativeOffsets ? stream.GetPosition() : 0;
    env.StreamSize = stream.GetSize();
    int64_t viewed = 0;
    // A view shorter than the stream is ignored. Code that finds View set may thus rely on it
    // covering all StreamSize bytes.
    if (const uint8_t* view = stream.MapView(viewed); view && viewed >= env.StreamSize) env.View = view;
    uint8_t head[kBigTIFFHeaderSize] = {};
    stream.SetPosition(env.Base);
    TIEByteReader h = IEReadHeader(stream, head, kBigTIFFHeaderSize);
    // The two bytes of either mark are equal, so the mark can be read before the byte order is
    // known.
    const uint16_t order = h.U16LE();
    if (order != kTIFFIntel && order != kTIFFMotorola) {
        progress.Abort();
        return;
    }
    // Must be set before the next line, since env.U16 follows it.
    env.Intel = order == kTIFFIntel;
    env.Big = env.U16(head + 2) == kBigTIFFVersion;
    if (env.Big && (env.U16(head + 4) != kBigTIFFOffsetBytes || env.U16(head + 6) != 0)) {
        progress.Fail(ieFailUnsupported,
                      "TIFF: BigTIFF offsets of " + std::to_string(env.U16(head + 4)) + " bytes are not decoded");
        return;
    }
    const uint64_t firstIFD = env.Big ? env.U64(head + 8) : env.U32(head + 4);
    numi = 0;
    // A zero offset means there is no directory: the call ends with a count of 0 and no failure
    // reported.
    if (firstIFD == 0) return;

    // The directory chain, counting pages; a chain that comes back to a directory it passed
    // ends there.
    const int64_t index = params ? params->TIFF_ImageIndex : -1;
    bool found = false;
    std::set<uint64_t> visited;
    const uint64_t end = uint64_t(std::max<int64_t>(env.StreamSize - env.Base, 0));
    // Offsets of 8, 500 and 8 again count two pages, because the second insert of 8 fails. The
    // test against end comes before the casts to signed 64 bits below and keeps them within the
    // stream's size.
    for (uint64_t o = firstIFD; o != 0 && o < end && visited.insert(o).second;) {
        const int64_t pos = env.Base + int64_t(o);
        uint64_t count = 0;
        if (!ReadEntryCount(env, int64_t(o), count)) break;
        // Only the wanted directory is loaded. The others are merely stepped over, but the walk
        // goes on after a match because the total is needed too.
        if (numi == index) found = TIFFLoadIFD(env, int64_t(o));
        // The divisor 32 is larger than the biggest entry, 20 bytes, so the product stays below
        // two thirds of the signed range and adding pos on the next line cannot overflow.
        const auto entries = IECheckedMul(int64_t(std::min<uint64_t>(count, INT64_MAX / 32)), TIFFEntryBytes(env));
        const int64_t after = pos + TIFFCountBytes(env) + entries.value_or(INT64_MAX / 2);
        if (after >= env.StreamSize) break;
        uint8_t next[8] = {};
        env.ReadAt(after - env.Base, next, TIFFOffsetBytes(env));
        const uint64_t n = env.Big ? env.U64(next) : env.U32(next);
        ++numi;
        o = n == o ? 0 : n;
    }
    // Set before the test of found, so a caller that asked for a page that does not exist still
    // learns how many there are.
    if (params) params->TIFF_ImageCount = numi;
    if (!found) return;
    // params cannot be null here: without it index is -1, which the count never equals, and found
    // stays false.
    TIOParamsVals& rec = *params;

    // The copy shares stream, byte order and base but gets its own entries, as the page's tags are
    // still needed below. With no EXIF directory its list stays empty and ReadEXIFFields writes
    // its defaults.
    TTIFFEnv exif = env;
    exif.Tags.clear();
    const int64_t exifOffset = TIFFReadSingleValDef(env, tagExifIFD, 0);
    if (exifOffset > 0) TIFFLoadIFD(exif, exifOffset);

    TTIFFPage page;
    page.Width = TIFFReadSingleValDef(env, tagImageWidth, 0);
    page.Height = TIFFReadSingleValDef(env, tagImageLength, 0);
    // A BigTIFF count beyond what the file could hold is a broken directory, never a size.
    for (const TTIFFEntry& e : env.Tags) {
        // An unknown type has size 0 and is counted as one byte, which also keeps the division
        // below from dividing by zero.
        const int size = std::max(TIFFTypeSize(e.Type), 1);
        // A classic count has 32 bits and cannot pass the first test. Smaller counts that are
        // still too large are not refused here, as the array readers return just what the file
        // holds.
        if (e.Count > UINT32_MAX && e.Count > uint64_t(env.StreamSize) / uint64_t(size)) {
            progress.Fail(ieFailCorrupt,
                          "TIFF: tag " + std::to_string(e.Tag) + " claims " + std::to_string(e.Count) +
                              " values, more than the file holds");
            return;
        }
    }
    // Without the tag a page has one bit per sample, the TIFF default. Otherwise the first value
    // stands for all samples, which the loop below checks.
    const std::vector<uint64_t> bits = TIFFReadArrayIntegers(env, tagBitsPerSample);
    page.Bits = bits.empty() ? 1 : static_cast<int>(std::min<uint64_t>(bits[0], INT_MAX));
    // Samples of different depths are not decoded; the page's other fields are still shown.
    std::string mixedDepths;
    for (uint64_t b : bits)
        if (b != bits[0]) {
            // Lists at most eight depths: 5, 6, 5 gives "(5,6,5 bits)". The text is only kept here
            // and reported once the record is filled.
            for (size_t i = 0; i < bits.size() && i < 8; ++i) mixedDepths += (i ? "," : "") + std::to_string(bits[i]);
            mixedDepths = "TIFF: samples of different depths (" + mixedDepths + " bits) are not decoded";
            break;
        }
    const int64_t compression = TIFFReadSingleValDef(env, tagCompression, kTIFFCompNone);
    // Clamped at 0 from below for the decoder, while the record gets its codes from the unclamped
    // value.
    page.Compression = static_cast<int>(std::clamp<int64_t>(compression, 0, INT_MAX));
    // A missing tag counts as RGB. For a one-bit page of one sample the correction further down
    // then makes it white-is-zero.
    page.Photometric =
        static_cast<int>(std::min<int64_t>(TIFFReadSingleValDef(env, tagPhotometric, kTIFFPhotoRGB), INT_MAX));
    page.FillOrder = ToInt(TIFFReadSingleValDef(env, tagFillOrder, 1));
    page.Orientation = ToInt(TIFFReadSingleValDef(env, tagOrientation, 1));
    page.Samples = ToInt(TIFFReadSingleValDef(env, tagSamplesPerPixel, 1));
    const int64_t rps = TIFFReadSingleValDef(env, tagRowsPerStrip, page.Height);
    // 2^32 - 1 is TIFF's "one strip"; 0 or anything beyond the page means the same.
    page.RowsPerStrip = rps <= 0 || rps > page.Height ? page.Height : rps;
    page.Planar = ToInt(TIFFReadSingleValDef(env, tagPlanarConfig, 1));
    page.T4Options = static_cast<uint32_t>(TIFFReadSingleValDef(env, tagT4Options, 0));
    page.Predictor = ToInt(TIFFReadSingleValDef(env, tagPredictor, 1));
    page.Software = TIFFReadString(env, tagSoftware);
    // -1 marks an absent tag. The choice between tiles and strips below asks for a value above 0,
    // so a stored 0 does not make the page tiled.
    page.TileWidth = TIFFFindTAG(env, tagTileWidth) < 0 ? -1 : TIFFReadSingleValDef(env, tagTileWidth, -1);
    page.TileLength = TIFFFindTAG(env, tagTileLength) < 0 ? -1 : TIFFReadSingleValDef(env, tagTileLength, -1);
    page.ExtraSamples = ToInt(TIFFReadIndexValN(env, tagExtraSamples, 0));
    // One value per sample; writers that give the first alone, or 0, mean unsigned integers.
    if (TIFFFindTAG(env, tagSampleFormat) >= 0) page.SampleFormat = ToInt(TIFFReadIndexValN(env, tagSampleFormat, 0));
    if (page.SampleFormat == 0) page.SampleFormat = kTIFFSampleUInt;
    // SMin and SMax are touched only when the file gives a value, otherwise the page keeps its
    // initial ones.
    if (const auto v = TIFFReadArrayReals(env, tagSMinSampleValue); !v.empty()) page.SMin = v[0];
    if (const auto v = TIFFReadArrayReals(env, tagSMaxSampleValue); !v.empty()) page.SMax = v[0];
    // Presence is tested first because an absent tag would read as 0 and replace the page's
    // initial subsampling.
    if (TIFFFindTAG(env, tagYCbCrSubSampling) >= 0) {
        page.SubH = ToInt(TIFFReadIndexValN(env, tagYCbCrSubSampling, 0));
        page.SubV = ToInt(TIFFReadIndexValN(env, tagYCbCrSubSampling, 1));
    }
    // Taken only when all three coefficients are there. A shorter value would mix zeros from
    // missing elements into the set, so the page's initial ones stay. The six reference values
    // below follow the same rule.
    if (TIFFGetDataLength(env, tagYCbCrCoefficients) >= 3)
        for (uint32_t i = 0; i < 3; ++i) page.Luma[i] = TIFFReadRationalIndex(env, tagYCbCrCoefficients, i);
    if (TIFFGetDataLength(env, tagReferenceBlackWhite) >= 6)
        for (uint32_t i = 0; i < 6; ++i) page.RefBW[i] = TIFFReadRationalIndex(env, tagReferenceBlackWhite, i);

    // A one-bit RGB page is a writer's mislabelled fax or bilevel page.
    if (page.Samples == 1 && page.Bits == 1 && page.Compression >= kTIFFCompNone && page.Compression <= kTIFFCompFax4 &&
        page.Photometric == kTIFFPhotoRGB)
        page.Photometric = kTIFFPhotoWhiteIsZero;

    // The limit of 16 bits keeps the palette to 65536 entries and the shift in range.
    if (TIFFFindTAG(env, tagColorMap) >= 0 && page.Bits >= 1 && page.Bits <= 16) {
        const std::vector<uint64_t> map = TIFFReadArrayIntegers(env, tagColorMap);
        const size_t n = size_t(1) << page.Bits;
        page.ColorMap.resize(n);
        // 16-bit entries to 8 bits as the samples are scaled.
        auto at = [&](size_t i) { return i < map.size() ? IEScale16To8(uint16_t(map[i])) : uint8_t(0); };
        // The file stores all reds, then all greens, then all blues. At 8 bits n is 256, so colour
        // 5 is made of elements 5, 261 and 517. Elements missing from a short map count as 0.
        for (size_t i = 0; i < n; ++i) page.ColorMap[i] = CreateRGB(at(i), at(n + i), at(2 * n + i));
    }

    // From here the record is filled before the page is judged decodable, so that an unsupported
    // page can still be described.
    rec.BitsPerSample = page.Bits;
    rec.SamplesPerPixel = page.Samples;
    rec.Width = ToInt(page.Width);
    rec.Height = ToInt(page.Height);
    rec.TIFF_ImageCount = numi;
    rec.TIFF_Orientation = page.Orientation;
    rec.TIFF_Compression = CompressionCode(compression, page.T4Options);
    rec.TIFF_CompressionTag = static_cast<int>(std::clamp<int64_t>(compression, INT_MIN, INT_MAX));
    if (page.Photometric >= 0 && page.Photometric <= 6)
        rec.TIFF_PhotometInterpret = TIOTIFFPhotometInterpret(page.Photometric);
    else if (page.Photometric == kTIFFPhotoCIELab)
        rec.TIFF_PhotometInterpret = ioTIFF_CIELAB;
    rec.TIFF_PlanarConf = page.Planar;
    rec.TIFF_DocumentName = TIFFReadString(env, tagDocumentName);
    rec.TIFF_ImageDescription = TIFFReadString(env, tagImageDescription);
    rec.TIFF_PageName = TIFFReadString(env, tagPageName);
    rec.ICC_Profile = TIFFReadString(env, tagICCProfile);
    rec.XMP_Packet = TIFFReadString(env, tagXMLPacket);
    rec.TIFF_PageNumber = ToInt(TIFFReadIndexValN(env, tagPageNumber, 0));
    rec.TIFF_PageCount = ToInt(TIFFReadIndexValN(env, tagPageNumber, 1));
    // The first call reads the page's directory and the second the EXIF one. Swapped, each would
    // look for its tags in the wrong list.
    ReadIFD0EXIFFields(env, rec);
    ReadEXIFFields(exif, rec);
    // A page without a palette must clear the record's, or that of a page loaded earlier would
    // remain.
    if (page.ColorMap.empty())
        rec.FreeColorMap();
    else
        rec.SetColorMap(page.ColorMap.data(), static_cast<int>(page.ColorMap.size()));

    const int64_t unit = TIFFReadSingleValDef(env, tagResolutionUnit, 2);
    const double f = unit == kResolutionCentimetre ? kCmPerInch : 1.0;
    // Per centimetre the product is rarely whole: 28.346 pixels per cm is 72 dpi, not 71.
    const auto toDpi = [&](double v) {
        return unit == kResolutionCentimetre ? TruncToInt(std::round(v)) : TruncToInt(v);
    };
    rec.DpiX = toDpi(TIFFReadSingleRational(env, tagXResolution) * f);
    rec.DpiY = toDpi(TIFFReadSingleRational(env, tagYResolution) * f);
    // Without an absolute unit the two values are an aspect ratio, no resolution: the screen's
    // stands in, as for a file that gives none.
    if (unit == kResolutionNone) rec.DpiX = rec.DpiY = 0;
    // An absent resolution tag reads as 0.0 and so takes the screen's value too, each axis by
    // itself.
    if (rec.DpiX == 0) rec.DpiX = gSystemDPIX;
    if (rec.DpiY == 0) rec.DpiY = gSystemDPIY;
    rec.TIFF_XPos = TruncToInt(TIFFReadSingleRational(env, tagXPosition) * f);
    rec.TIFF_YPos = TruncToInt(TIFFReadSingleRational(env, tagYPosition) * f);

    // The refusal found while reading BitsPerSample, held back until the record was complete.
    if (!mixedDepths.empty()) {
        progress.Fail(ieFailUnsupported, mixedDepths);
        return;
    }
    if (page.Compression == kTIFFCompLZW) {
        // A decompressor set in the record takes precedence over the default. With neither, the
        // load is aborted, in preview as well, since this comes before the preview exit.
        page.LZW = rec.TIFF_LZWDecompFunc ? rec.TIFF_LZWDecompFunc : DefTIFF_LZWDECOMPFUNC;
        if (!page.LZW) {
            progress.Abort();
            return;
        }
    }
    // A preview ends here with the record filled and neither bitmap nor mask touched.
    if (preview || !bitmap) return;

    // Only process 0, or no JPEGProc tag, goes to the JPEG reader, which takes the picture from
    // the embedded stream, so the checks on the TIFF's own fields are skipped. Old-style JPEG with
    // another process passes through them.
    const bool oldJPEG = page.Compression == kTIFFCompOldJPEG && TIFFReadSingleValDef(env, tagJPEGProc, 0) == 0;
    if (!oldJPEG) {
        // Must precede the narrowing of the sizes to int for the mask and the bitmap, which would
        // otherwise clamp an oversized page instead of refusing it.
        if (page.Width <= 0 || page.Height <= 0 || page.Width > kIEMaxDimension || page.Height > kIEMaxDimension ||
            page.Bits <= 0 || page.Samples <= 0) {
            progress.Abort();
            return;
        }
        if (const std::string why = TIFFUndecodedReason(page); !why.empty()) {
            progress.Fail(ieFailUnsupported, why);
            return;
        }
        const int64_t available = env.StreamSize - env.Base;
        // Stands before the mask and bitmap are allocated, so that a small broken file cannot
        // demand a huge amount of memory.
        if (!PlausiblePage(page, available)) {
            progress.Fail(ieFailCorrupt,
                          "TIFF: a page of " + std::to_string(page.Width) + " x " + std::to_string(page.Height) +
                              " pixels is too large for the " + std::to_string(std::max<int64_t>(available, 0)) +
                              " bytes the file holds");
            return;
        }
    }

    if (!alphaOff) {
        // The first extra sample is alpha when ExtraSamples says so; four RGB samples and two of
        // eight bits carry alpha in any case, as the writers of such files mean it.
        const int extra = page.Samples - TIFFColourSamples(page.Photometric);
        const bool legacy = (page.Samples == 4 && page.ExtraSamples == 2) || (page.Samples == 2 && page.Bits == 8) ||
            (page.Samples == 4 && page.Photometric == kTIFFPhotoRGB);
        const std::vector<uint64_t> kinds = TIFFReadArrayIntegers(env, tagExtraSamples);
        // Takes the first extra sample marked as alpha. With three colour samples and kinds 0 and
        // 2, the match at i = 1 makes sample 4, counted from 0, the alpha. Kinds beyond the
        // samples the page really has are ignored.
        for (size_t i = 0; i < kinds.size() && int64_t(i) < extra; ++i)
            if (kinds[i] == kExtraAssociatedAlpha || kinds[i] == kExtraUnassociatedAlpha) {
                page.AlphaSample = TIFFColourSamples(page.Photometric) + int(i);
                break;
            }
        // An explicit mark wins. Only without one does a page of the older kinds use the first
        // sample after the colours.
        if (extra > 0 && legacy && page.AlphaSample < 0) page.AlphaSample = TIFFColourSamples(page.Photometric);
        const bool alpha = legacy || page.AlphaSample >= 0;
        if (alpha && !alphaMask) alphaMask = std::make_unique<TIEMask>();
        // A mask passed in by the caller is resized and filled even if the page has no alpha.
        if (alphaMask && !oldJPEG) {
            alphaMask->AllocateBits(ToInt(page.Width), ToInt(page.Height), 8);
            // Pixels the decoder does not reach keep 255.
            alphaMask->Fill(255);
            // The page only borrows the mask, alphaMask remains its owner.
            page.Mask = alphaMask.get();
        }
    }

    if (oldJPEG) {
        ReadOldJPEG(env, *bitmap, progress);
    } else {
        // One-bit pages stay one bit deep, except palette ones, whose two colours can be anything
        // and need the 24-bit form. All other pages become 24-bit RGB.
        const bool bilevel = page.Bits == 1 && page.Samples == 1 && page.Photometric != kTIFFPhotoPalette;
        {
            // Where the chunks will go on several threads, their first touches zero the image's
            // fresh pages side by side rather than a pass of its own beforehand.
            std::optional<TIENoPrefaultScope> banded;
            // The inner block ends this scope object right after Allocate, before decoding starts.
            if (!progress.ProgressEvent && env.View && !page.Mask) banded.emplace();
            bitmap->Allocate(ToInt(page.Width), ToInt(page.Height), bilevel ? ie1g : ie24RGB);
        }
        // Allocate's outcome is judged by the resulting size, so that the chunk readers do not
        // write rows into a bitmap that is not as large as the page.
        if (bitmap->GetWidth() != page.Width || bitmap->GetHeight() != page.Height) {
            progress.Abort();
            return;
        }
        // The tables are read once here and kept in the page for the chunk readers.
        if (page.Compression == kTIFFCompJPEG) page.JPEGTables = TIFFReadJPEGTables(env);
        const bool tiled = page.TileWidth > 0 || page.TileLength > 0;
        if (tiled) {
            page.TileOffsets = TIFFReadArrayIntegers(env, tagTileOffsets);
            page.TileByteCounts = TIFFReadArrayIntegers(env, tagTileByteCounts);
            // Some tiled pages list their tiles under the strip tags, so those are tried when the
            // tile offsets are absent. If both lists are empty nothing is decoded and no failure
            // is reported.
            if (!page.TileOffsets.empty()) {
                TIFFReadTiles(env, page, page.TileOffsets, page.TileByteCounts, *bitmap, progress);
            } else {
                page.StripOffsets = TIFFReadArrayIntegers(env, tagStripOffsets);
                page.StripByteCounts = TIFFReadArrayIntegers(env, tagStripByteCounts);
                if (!page.StripOffsets.empty())
                    TIFFReadTiles(env, page, page.StripOffsets, page.StripByteCounts, *bitmap, progress);
            }
        } else {
            page.StripOffsets = TIFFReadArrayIntegers(env, tagStripOffsets);
            page.StripByteCounts = TIFFReadArrayIntegers(env, tagStripByteCounts);
            if (!page.StripOffsets.empty()) TIFFReadStrips(env, page, *bitmap, progress);
        }
    }

    // Runs last because it works on the decoded bitmap. Orientation 1 needs no change and values
    // outside 2 to 8 are ignored. The size test covers an old-style JPEG that left no image. The
    // record's Width and Height stay as stored.
    if (rec.TIFF_EnableAdjustOrientation && page.Orientation >= 2 && page.Orientation <= 8 && bitmap->GetWidth() > 0 &&
        bitmap->GetHeight() > 0)
        IEAdjustOrientation(*bitmap, page.Orientation);
}

} // namespace corvane
