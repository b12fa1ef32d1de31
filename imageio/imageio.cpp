#include "imageio/imageio.h"

#include <cctype>
#include <cmath>
#include <exception>
#include <limits>

#include "formats/bmpfilt.h"
#include "formats/giffilter.h"
#include "formats/iej2000.h"
#include "formats/ietgafil.h"
#include "formats/jpeg/jpegfilt.h"
#include "formats/pcxfilter.h"
#include "formats/pngfilt.h"
#include "formats/tiff/ieexif.h"
#include "formats/tiff/tiffilt.h"
#include "imageio/ieicocur.h"
#include "imageio/iemetafile.h"
#include "imageio/iepxm.h"
#include "imageio/ievideo.h"

namespace corvane {

struct TImageIO::TImpl {
    // The transparency of the last load, when its reader produced one.
    std::unique_ptr<TIEMask> Mask;
    std::unique_ptr<TIEAVIFile> AVIFile;
    TIEAVIStreamInfo AVIInfo;
};

namespace {

constexpr uint8_t kJpegMarkerAPP1 = 0xE1;    // EXIF
constexpr uint8_t kJpegMarkerAPP13 = 0xED;   // IPTC

std::string LowerCase(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool OneOf(const std::string& ext, std::initializer_list<const char*> list) {
    for (const char* e : list)
        if (ext == e) return true;
    return false;
}

// Runs the finishing step when the scope ends, also when a reader raised. A failure of the
// finishing step itself cannot replace the exception in flight.
template <class F>
class TFinally {
public:
    explicit TFinally(F f) : fF(std::move(f)), fExceptions(std::uncaught_exceptions()) {}
    ~TFinally() noexcept(false) {
        if (std::uncaught_exceptions() > fExceptions) {
            try { fF(); } catch (...) {}
        } else {
            fF();
        }
    }
    TFinally(const TFinally&) = delete;
    TFinally& operator=(const TFinally&) = delete;

private:
    F fF;
    int fExceptions;
};

std::unique_ptr<TFileStream> OpenForReading(const std::string& fileName) {
    return std::make_unique<TFileStream>(fileName, fmOpenRead | fmShareDenyWrite);
}

} // namespace

// ---- construction and the view

TImageIO::TImageIO(TIEAttachedView* view) : fImpl(std::make_unique<TImpl>()), fView(view) {
    fBitmap = std::make_unique<TIEBitmap>();
    WrapViewBitmap();
    fParams = std::make_unique<TIOParamsVals>(this);
}

TImageIO::~TImageIO() { CloseAVIFile(); }

void TImageIO::SetAttachedView(TIEAttachedView* view) {
    fView = view;
    WrapViewBitmap();
}

// The target image is the view's raster. A view may replace its raster between loads, so the
// wrapper is renewed whenever the view hands out a different one.
void TImageIO::WrapViewBitmap() {
    if (fView) {
        TIEPlatformBitmap* raster = fView->GetPlatformBitmap();
        if (raster && fBitmap->GetPlatformBitmap() != raster) fBitmap->EncapsulateTBitmap(raster);
    } else if (fBitmap->IsWrapped()) {
        fBitmap = std::make_unique<TIEBitmap>();
    }
}

void TImageIO::PrepareTransparency() {
    if (fView) fView->RemoveAlphaChannel();
    else fBitmap->RemoveAlphaChannel();
    fImpl->Mask.reset();
}

void TImageIO::HandOverTransparency() {
    const TIEMask* mask = fImpl->Mask.get();
    if (fView) {
        IEHandOverTransparency(*fView, mask);
        return;
    }
    // Without a view the image keeps the transparency as its own alpha plane.
    if (mask && mask->GetWidth() == fBitmap->GetWidth() && mask->GetHeight() == fBitmap->GetHeight() &&
        fBitmap->GetWidth() > 0 && fBitmap->GetHeight() > 0)
        fBitmap->GetAlphaChannel()->CopyFromTIEMask(*mask);
    else
        fBitmap->RemoveAlphaChannel();
}

void IEHandOverTransparency(TIEAttachedView& view, const TIEMask* mask) {
    if (mask && !view.HasAlphaChannel()) view.SetAlphaFromMask(*mask);
    else if (!mask && view.HasAlphaChannel()) view.RemoveAlphaChannel();
}

void TImageIO::UpdateView() {
    if (fView) fView->Update();
}

void TImageIO::FinishWork() {
    if (OnFinishWork) OnFinishWork(this);
}

// ---- the load skeleton

void TImageIO::ClearOutcome() {
    fAborting = false;
    fTruncated = false;
}

void TImageIO::TrackOutcome(TProgressRec& progress) {
    progress.AbortFlag = &fAborting;
    progress.Truncated = &fTruncated;
}

void TImageIO::RunLoad(const std::string* fileName, TStream* stream, int fileType, unsigned flags,
                       const TReadStep& read) {
    ClearOutcome();
    TProgressRec progress;
    TrackOutcome(progress);
    TFinally finish([this] { FinishWork(); });
    if (!fBitmap) return;
    WrapViewBitmap();
    // Opened before anything is reset: a file that cannot be opened leaves the record as it was.
    std::unique_ptr<TFileStream> file;
    if (fileName) file = OpenForReading(*fileName);
    TStream& source = file ? *file : *stream;

    fParams->ResetInfo();
    progress.ProgressEvent = OnProgress;
    progress.Sender = this;
    PrepareTransparency();
    if (flags & lfNameFirst) {
        fParams->FileName = fileName ? *fileName : std::string();
        fParams->FileType = fileType;
    }
    read(source, progress);
    if (flags & lfMask) HandOverTransparency();
    // AutoAdjustDPI would resample here; this system never turns it on.
    file.reset();

    fParams->FileName = fileName ? *fileName : std::string();
    fParams->FileType = fileType;
    if (fView && !(flags & lfNoViewDpi)) fView->SetDpi(fParams->DpiX, fParams->DpiY);
    UpdateView();
}

// Runs after the reader, also when it aborted: only the first APP13 and the first APP1 count.
void TImageIO::ApplyJpegMetadata() {
    TIEMarkerList& markers = *fParams->JPEG_MarkerList;
    int i = markers.IndexOf(kJpegMarkerAPP13);
    if (i >= 0) fParams->IPTC_Info->LoadFromStandardBuffer(markers.GetMarkerData(i), markers.GetMarkerLength(i));
    i = markers.IndexOf(kJpegMarkerAPP1);
    if (i >= 0 && LoadEXIFFromStandardBuffer(markers.GetMarkerData(i), markers.GetMarkerLength(i), *fParams))
        JpegResolutionFromExif(*fParams);
}

// ---- per-format file loads

void TImageIO::LoadFromFileTIFF(const std::string& fileName) {
    RunLoad(&fileName, nullptr, iefTIFF, lfMask, [this](TStream& s, TProgressRec& p) {
        int numi = 0;
        TIFFReadStream(fBitmap.get(), s, numi, fParams.get(), p, false, fImpl->Mask, true, false);
    });
}

// GIF and PCX readers are named by file in the units; the load opens the file once itself and
// hands the stream to the stream reader, as ReadGif and ReadPcx do.
void TImageIO::LoadFromFileGif(const std::string& fileName) {
    RunLoad(&fileName, nullptr, iefGIF, lfMask, [this](TStream& s, TProgressRec& p) {
        int numi = 0;
        ReadGifStream(s, *fBitmap, numi, *fParams, p, false, fImpl->Mask, false);
    });
}

void TImageIO::LoadFromFileJpeg(const std::string& fileName) {
    RunLoad(&fileName, nullptr, iefJPEG, 0, [this](TStream& s, TProgressRec& p) {
        ReadJPegStream(s, *fBitmap, *fParams, p, false);
        ApplyJpegMetadata();
    });
}

void TImageIO::LoadFromFilePCX(const std::string& fileName) {
    RunLoad(&fileName, nullptr, iefPCX, lfNameFirst, [this](TStream& s, TProgressRec& p) {
        ReadPcxStream(s, *fBitmap, *fParams, s.GetSize(), p, false);
    });
}

void TImageIO::LoadFromFileBMP(const std::string& fileName) {
    RunLoad(&fileName, nullptr, iefBMP, 0, [this](TStream& s, TProgressRec& p) {
        BMPReadStream(s, *fBitmap, s.GetSize(), *fParams, p, false);
    });
}

void TImageIO::LoadFromFileICO(const std::string& fileName) {
    RunLoad(&fileName, nullptr, iefICO, lfMask, [this](TStream& s, TProgressRec& p) {
        ICOReadStream(s, *fBitmap, *fParams, false, p, fImpl->Mask, false);
    });
}

void TImageIO::LoadFromFileCUR(const std::string& fileName) {
    RunLoad(&fileName, nullptr, iefCUR, lfMask, [this](TStream& s, TProgressRec& p) {
        CURReadStream(s, *fBitmap, *fParams, false, p, fImpl->Mask, false);
    });
}

void TImageIO::LoadFromFilePNG(const std::string& fileName) {
    RunLoad(&fileName, nullptr, iefPNG, lfMask, [this](TStream& s, TProgressRec& p) {
        // The view's background stays when the file has no background chunk.
        if (fView) fParams->PNG_Background = fView->GetBackground();
        ReadPNGStream(s, *fBitmap, *fParams, p, false, fImpl->Mask, false);
    });
}

void TImageIO::LoadFromFileTGA(const std::string& fileName) {
    RunLoad(&fileName, nullptr, iefTGA, lfMask, [this](TStream& s, TProgressRec& p) {
        ReadTGAStream(s, *fBitmap, *fParams, p, false, fImpl->Mask, false);
    });
}

void TImageIO::LoadFromFilePXM(const std::string& fileName) {
    RunLoad(&fileName, nullptr, iefPXM, lfNoViewDpi, [this](TStream& s, TProgressRec& p) {
        PXMReadStream(s, *fBitmap, *fParams, p, false);
    });
}

void TImageIO::LoadFromFileJP2(const std::string& fileName) { LoadFromFileJ2000(fileName, iefJP2); }
void TImageIO::LoadFromFileJ2K(const std::string& fileName) { LoadFromFileJ2000(fileName, iefJ2K); }

void TImageIO::LoadFromFileJ2000(const std::string& fileName, int fileType) {
    ClearOutcome();
    TFinally finish([this] { FinishWork(); });
    if (!fBitmap) return;
    {
        std::unique_ptr<TFileStream> file = OpenForReading(fileName);
        LoadJ2000(*file);
    }
    fParams->FileName = fileName;
    fParams->FileType = fileType;
    UpdateView();
}

// The JPEG 2000 stream load: the skeleton up to the view's resolution, without publishing a
// name or a code (the callers know which of the two formats they asked for).
void TImageIO::LoadJ2000(TStream& stream) {
    ClearOutcome();
    TProgressRec progress;
    TrackOutcome(progress);
    if (!fBitmap) return;
    WrapViewBitmap();
    fParams->ResetInfo();
    progress.ProgressEvent = OnProgress;
    progress.Sender = this;
    PrepareTransparency();
    J2KReadStream(stream, *fBitmap, *fParams, progress, false);
    fParams->FileName.clear();
    if (fView) fView->SetDpi(fParams->DpiX, fParams->DpiY);
}

void TImageIO::ImportMetafile(const std::string& fileName, int width, int height) {
    ClearOutcome();
    TFinally finish([this] { FinishWork(); });
    if (width == 0 || height == 0 || !fBitmap) return;
    WrapViewBitmap();
    TProgressRec progress;
    TrackOutcome(progress);
    progress.ProgressEvent = OnProgress;
    progress.Sender = this;
    fParams->ResetInfo();
    const TRGB background = fView ? fView->GetBackground() : TRGB{255, 255, 255};
    IEImportMetafile(fileName, width, height, background, *fBitmap, *fParams, progress);
    if (fAborting) return;
    fParams->FileName = fileName;
    if (fView) fView->SetDpi(fParams->DpiX, fParams->DpiY);
    // A metafile raster is opaque.
    PrepareTransparency();
    UpdateView();
}

// ---- dispatch by name

void TImageIO::LoadFromFile(const std::string& fileName) {
    if (!fBitmap || fileName.empty()) return;
    const std::string ext = LowerCase(IEExtractFileExt(fileName));
    if (OneOf(ext, {".jpg", ".jpeg", ".jpe"})) LoadFromFileJpeg(fileName);
    else if (ext == ".jp2") LoadFromFileJP2(fileName);
    else if (OneOf(ext, {".j2k", ".jpc", ".j2c"})) LoadFromFileJ2K(fileName);
    else if (ext == ".png") LoadFromFilePNG(fileName);
    else if (OneOf(ext, {".tif", ".tiff", ".fax", ".g3n", ".g3f"})) LoadFromFileTIFF(fileName);
    else if (ext == ".pcx") LoadFromFilePCX(fileName);
    else if (ext == ".gif") LoadFromFileGif(fileName);
    else if (OneOf(ext, {".wmf", ".emf"})) ImportMetafile(fileName, -1, -1);
    else if (OneOf(ext, {".bmp", ".dib", ".rle"})) LoadFromFileBMP(fileName);
    else if (ext == ".cur") LoadFromFileCUR(fileName);
    else if (ext == ".ico") LoadFromFileICO(fileName);
    else if (OneOf(ext, {".tga", ".targa", ".vda", ".icb", ".vst", ".win"})) LoadFromFileTGA(fileName);
    else if (OneOf(ext, {".pxm", ".ppm", ".pgm", ".pbm"})) LoadFromFilePXM(fileName);
    else if (ext == ".avi") {
        fParams->ResetInfo();
        if (OpenAVIFile(fileName) > 0) LoadFromAVI(0);
        CloseAVIFile();
        fParams->FileName = fileName;
        fParams->FileType = iefUnknown;
    } else {
        // ".pix" lands here too: the Targa row lists it, but no load routine is named for it.
        LoadThroughRegistry(IEFileFormatGetInfo2(ext.empty() ? ext : ext.substr(1)), &fileName, nullptr);
    }
}

void TImageIO::LoadFromFileFormat(const std::string& fileName, int fileType) {
    switch (fileType) {
    case iefTIFF: LoadFromFileTIFF(fileName); break;
    case iefGIF: LoadFromFileGif(fileName); break;
    case iefJPEG: LoadFromFileJpeg(fileName); break;
    case iefPCX: LoadFromFilePCX(fileName); break;
    case iefBMP: LoadFromFileBMP(fileName); break;
    case iefICO: LoadFromFileICO(fileName); break;
    case iefCUR: LoadFromFileCUR(fileName); break;
    case iefPNG: LoadFromFilePNG(fileName); break;
    case iefWMF:
    case iefEMF: ImportMetafile(fileName, -1, -1); break;
    case iefTGA: LoadFromFileTGA(fileName); break;
    case iefPXM: LoadFromFilePXM(fileName); break;
    case iefJP2: LoadFromFileJP2(fileName); break;
    case iefJ2K: LoadFromFileJ2K(fileName); break;
    default: LoadThroughRegistry(IEFileFormatGetInfo(fileType), &fileName, nullptr); break;
    }
}

// Formats added at run time: the registry entry's own reader.
void TImageIO::LoadThroughRegistry(const TIEFileFormatInfo* entry, const std::string* fileName, TStream* stream) {
    if (!fBitmap) return;
    if (!entry || !entry->ReadFunction) {
        fParams->FileName.clear();
        fParams->FileType = iefUnknown;
        fParams->ResetInfo();
        ClearOutcome();
        fAborting = true;
        return;
    }
    const TIEReadImageStream readFunction = entry->ReadFunction;
    const int fileType = entry->FileType;
    WrapViewBitmap();
    std::unique_ptr<TFileStream> file;
    if (fileName) file = OpenForReading(*fileName);
    TStream& source = file ? *file : *stream;
    fParams->ResetInfo();
    ClearOutcome();
    TProgressRec progress;
    TrackOutcome(progress);
    progress.ProgressEvent = OnProgress;
    progress.Sender = this;
    fParams->FileName = fileName ? *fileName : std::string();
    fParams->FileType = fileType;
    readFunction(source, *fBitmap, *fParams, progress, false);
    file.reset();
    if (fView) fView->SetDpi(fParams->DpiX, fParams->DpiY);
    UpdateView();
}

// ---- stream loads

void TImageIO::LoadFromStream(TStream& stream) {
    const int64_t start = stream.GetPosition();
    const int fileType = FindStreamFormat(stream);
    stream.SetPosition(start);
    LoadFromStreamFormat(stream, fileType);
}

void TImageIO::LoadFromStreamFormat(TStream& stream, int fileType) {
    switch (fileType) {
    case iefTIFF: LoadFromStreamTIFF(stream); break;
    case iefGIF: LoadFromStreamGif(stream); break;
    case iefJPEG: LoadFromStreamJpeg(stream); break;
    case iefPCX: LoadFromStreamPCX(stream); break;
    case iefBMP: LoadFromStreamBMP(stream); break;
    case iefICO: LoadFromStreamICO(stream); break;
    case iefCUR: LoadFromStreamCUR(stream); break;
    case iefPNG: LoadFromStreamPNG(stream); break;
    case iefTGA: LoadFromStreamTGA(stream); break;
    case iefPXM: LoadFromStreamPXM(stream); break;
    case iefJP2:
    case iefJ2K: {
        TFinally finish([this] { FinishWork(); });
        LoadJ2000(stream);
        fParams->FileType = fileType;
        UpdateView();
        break;
    }
    default: LoadThroughRegistry(IEFileFormatGetInfo(fileType), nullptr, &stream); break;
    }
}

void TImageIO::LoadFromStreamTIFF(TStream& stream) {
    RunLoad(nullptr, &stream, iefTIFF, lfMask, [this](TStream& s, TProgressRec& p) {
        int numi = 0;
        TIFFReadStream(fBitmap.get(), s, numi, fParams.get(), p, false, fImpl->Mask, true, false);
    });
}

void TImageIO::LoadFromStreamGif(TStream& stream) {
    RunLoad(nullptr, &stream, iefGIF, lfMask, [this](TStream& s, TProgressRec& p) {
        int numi = 0;
        ReadGifStream(s, *fBitmap, numi, *fParams, p, false, fImpl->Mask, false);
    });
}

void TImageIO::LoadFromStreamJpeg(TStream& stream) {
    RunLoad(nullptr, &stream, iefJPEG, 0, [this](TStream& s, TProgressRec& p) {
        ReadJPegStream(s, *fBitmap, *fParams, p, false);
        ApplyJpegMetadata();
    });
}

void TImageIO::LoadFromStreamPCX(TStream& stream) {
    RunLoad(nullptr, &stream, iefPCX, lfNameFirst, [this](TStream& s, TProgressRec& p) {
        ReadPcxStream(s, *fBitmap, *fParams, s.GetSize(), p, false);
    });
}

void TImageIO::LoadFromStreamBMP(TStream& stream) {
    RunLoad(nullptr, &stream, iefBMP, 0, [this](TStream& s, TProgressRec& p) {
        BMPReadStream(s, *fBitmap, 0, *fParams, p, false);
    });
}

void TImageIO::LoadFromStreamICO(TStream& stream) {
    RunLoad(nullptr, &stream, iefICO, lfMask, [this](TStream& s, TProgressRec& p) {
        ICOReadStream(s, *fBitmap, *fParams, false, p, fImpl->Mask, false);
    });
}

void TImageIO::LoadFromStreamCUR(TStream& stream) {
    RunLoad(nullptr, &stream, iefCUR, lfMask, [this](TStream& s, TProgressRec& p) {
        CURReadStream(s, *fBitmap, *fParams, false, p, fImpl->Mask, false);
    });
}

void TImageIO::LoadFromStreamPNG(TStream& stream) {
    RunLoad(nullptr, &stream, iefPNG, lfMask, [this](TStream& s, TProgressRec& p) {
        if (fView) fParams->PNG_Background = fView->GetBackground();
        ReadPNGStream(s, *fBitmap, *fParams, p, false, fImpl->Mask, false);
    });
}

void TImageIO::LoadFromStreamTGA(TStream& stream) {
    RunLoad(nullptr, &stream, iefTGA, lfMask, [this](TStream& s, TProgressRec& p) {
        ReadTGAStream(s, *fBitmap, *fParams, p, false, fImpl->Mask, false);
    });
}

void TImageIO::LoadFromStreamPXM(TStream& stream) {
    RunLoad(nullptr, &stream, iefPXM, lfNoViewDpi, [this](TStream& s, TProgressRec& p) {
        PXMReadStream(s, *fBitmap, *fParams, p, false);
    });
}

void TImageIO::LoadFromStreamJ2000(TStream& stream) {
    TFinally finish([this] { FinishWork(); });
    LoadJ2000(stream);
    UpdateView();
}

// ---- parameters only

// The format's reader with the parameters-only flag, into a scratch image and a scratch mask,
// so that the target image and the view stay as they are.
void TImageIO::ReadParamsOnly(TStream& s, int fileType, TProgressRec& p) {
    TIEBitmap scratch;
    std::unique_ptr<TIEMask> mask;
    int numi = 0;
    TIOParamsVals& params = *fParams;
    switch (fileType) {
    case iefTIFF: TIFFReadStream(&scratch, s, numi, &params, p, true, mask, true, true); break;
    case iefGIF: ReadGifStream(s, scratch, numi, params, p, true, mask, true); break;
    case iefJPEG:
        ReadJPegStream(s, scratch, params, p, true);
        ApplyJpegMetadata();
        break;
    case iefPCX: ReadPcxStream(s, scratch, params, s.GetSize(), p, true); break;
    case iefBMP: BMPReadStream(s, scratch, s.GetSize(), params, p, true); break;
    case iefICO: ICOReadStream(s, scratch, params, true, p, mask, true); break;
    case iefCUR: CURReadStream(s, scratch, params, true, p, mask, true); break;
    case iefPNG: ReadPNGStream(s, scratch, params, p, true, mask, true); break;
    case iefTGA: ReadTGAStream(s, scratch, params, p, true, mask, true); break;
    case iefPXM: PXMReadStream(s, scratch, params, p, true); break;
    case iefJP2:
    case iefJ2K: J2KReadStream(s, scratch, params, p, true); break;
    default:
        // Codes without a reader of their own (0, the metafiles, formats added at run time).
        if (const TIEFileFormatInfo* entry = IEFileFormatGetInfo(fileType); entry && entry->ReadFunction)
            entry->ReadFunction(s, scratch, params, p, true);
        break;
    }
}

void TImageIO::ParamsFromStreamImpl(TStream& stream, int fileType, const std::string& fileName) {
    TProgressRec progress;
    TrackOutcome(progress);
    try {
        ReadParamsOnly(stream, fileType, progress);
    } catch (...) {
        fParams->FileType = iefUnknown;
    }
    if (fAborting) fParams->FileType = iefUnknown;
    fParams->FileName = fileName;
}

void TImageIO::ParamsFromFile(const std::string& fileName) {
    ParamsFromFileFormat(fileName, FindFileFormat(fileName, true));
}

void TImageIO::ParamsFromFileFormat(const std::string& fileName, int fileType) {
    TFinally finish([this] { FinishWork(); });
    fParams->FileType = fileType;
    fParams->ResetInfo();
    ClearOutcome();
    std::unique_ptr<TFileStream> file;
    try {
        file = OpenForReading(fileName);
    } catch (...) {
        fParams->FileType = iefUnknown;
        fParams->FileName = fileName;
        return;
    }
    ParamsFromStreamImpl(*file, fileType, fileName);
}

void TImageIO::ParamsFromStream(TStream& stream) {
    const int64_t start = stream.GetPosition();
    const int fileType = FindStreamFormat(stream);
    stream.SetPosition(start);
    ParamsFromStreamFormat(stream, fileType);
}

void TImageIO::ParamsFromStreamFormat(TStream& stream, int fileType) {
    TFinally finish([this] { FinishWork(); });
    fParams->FileType = fileType;
    fParams->ResetInfo();
    ClearOutcome();
    ParamsFromStreamImpl(stream, fileType, std::string());
}

// ---- video

int TImageIO::OpenAVIFile(const std::string& fileName) {
    if (fImpl->AVIFile) CloseAVIFile();
    ClearOutcome();
    fParams->AVI_FrameCount = 0;
    // Nor the frame time of an earlier video stays on a file that fails to open.
    fParams->AVI_FrameDelayTime = 0;
    fParams->FileName = fileName;
    fParams->FileType = iefUnknown;
    fImpl->AVIFile = IEAVIOpenFile(fileName);
    if (!fImpl->AVIFile) {
        fAborting = true;
        return 0;
    }
    fImpl->AVIInfo = fImpl->AVIFile->GetInfo();
    const uint32_t frames = fImpl->AVIInfo.dwLength;
    const int count = frames > uint32_t(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                        : static_cast<int>(frames);
    fParams->AVI_FrameCount = count;
    fParams->AVI_FrameDelayTime = 0;
    return count;
}

void TImageIO::LoadFromAVI(int frame) {
    ClearOutcome();
    if (!fBitmap || !fImpl->AVIFile || frame < 0 || uint32_t(frame) >= fImpl->AVIInfo.dwLength) return;
    TFinally finish([this] { FinishWork(); });
    WrapViewBitmap();
    const TIEAVIStreamInfo& info = fImpl->AVIInfo;
    fParams->AVI_FrameCount = static_cast<int>(std::min<uint32_t>(info.dwLength, std::numeric_limits<int>::max()));
    // Milliseconds per frame, the fraction cut off; a stream without a rate has no frame time.
    const double delay = info.dwRate == 0 ? 0.0 : std::trunc(1000.0 * info.dwScale / info.dwRate);
    fParams->AVI_FrameDelayTime =
        delay >= double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : static_cast<int>(delay);

    const int bits = fImpl->AVIFile->GetFrame(frame, *fBitmap);
    // A frame that cannot be decoded keeps the previous picture, but the load did not succeed.
    if (bits <= 0) {
        fAborting = true;
        return;
    }
    switch (bits) {
    case 1: fParams->BitsPerSample = 1; fParams->SamplesPerPixel = 1; break;
    case 4: fParams->BitsPerSample = 4; fParams->SamplesPerPixel = 1; break;
    case 8: fParams->BitsPerSample = 8; fParams->SamplesPerPixel = 1; break;
    case 15: fParams->BitsPerSample = 5; fParams->SamplesPerPixel = 3; break;
    case 16:
    case 24:
    case 32: fParams->BitsPerSample = 8; fParams->SamplesPerPixel = 3; break;
    default: break;
    }
    fParams->DpiX = gSystemDPIX;
    fParams->DpiY = gSystemDPIY;
    fParams->Width = fBitmap->GetWidth();
    fParams->Height = fBitmap->GetHeight();
    fParams->FreeColorMap();
    // A video frame is opaque: no transparency of an earlier picture stays on it.
    PrepareTransparency();
    UpdateView();
}

void TImageIO::CloseAVIFile() { fImpl->AVIFile.reset(); }

} // namespace corvane
