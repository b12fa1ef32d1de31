#include "imageio/imageio.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <limits>

#include "platform/iebytes.h"
#include "formats/metafile/iemetafile.h"
#include "formats/video/ievideo.h"
#include "image/ieformatdesc.h"
#include "platform/videoframes.h"

namespace corvane {

struct TImageIO::TImpl {
    // The transparency of the last load, when its reader produced one.
    std::unique_ptr<TIEMask> Mask;
    std::unique_ptr<TIEAVIFile> AVIFile;
    TIEAVIStreamInfo AVIInfo;
};

namespace {

// Runs the finishing step when the scope ends, also when a reader raised. A failure of the
// finishing step itself cannot replace the exception in flight.
template <class F>
class TFinally {
public:
    explicit TFinally(F f) : fF(std::move(f)), fExceptions(std::uncaught_exceptions()) {}
    ~TFinally() noexcept(false) {
        if (std::uncaught_exceptions() > fExceptions) {
            try {
                fF();
            } catch (...) {}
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
    if (fView)
        fView->RemoveAlphaChannel();
    else
        fBitmap->RemoveAlphaChannel();
    fImpl->Mask.reset();
}

void TImageIO::HandOverTransparency() {
    // A mask without pixels is a picture without transparency.
    const TIEMask* mask = fImpl->Mask && fImpl->Mask->GetWidth() > 0 ? fImpl->Mask.get() : nullptr;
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
    if (mask && !view.HasAlphaChannel())
        view.SetAlphaFromMask(*mask);
    else if (!mask && view.HasAlphaChannel())
        view.RemoveAlphaChannel();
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
    fFailure = ieFailNone;
    fFailureText.clear();
    fContentFileType = 0;
}

void TImageIO::TrackOutcome(TProgressRec& progress) {
    progress.AbortFlag = &fAborting;
    progress.Truncated = &fTruncated;
    progress.Failure = &fFailure;
    progress.FailureText = &fFailureText;
}

std::string TImageIO::GetFailureText() { return IEFailureText(fFailure, fParams->FileType, fFailureText); }

// A reader that gave up without saying why: an empty stream, bytes that are not its format
// (its content test says so), or else data it could not make sense of.
void TImageIO::ClassifyFailure(const TIEFormatDescriptor& entry, TStream& source, int64_t start) {
    if (!fAborting || fFailure != ieFailNone) return;
    try {
        source.SetPosition(start);
        uint8_t head[kIEProbeHeadSize] = {};
        const int64_t size = source.GetSize() - start;
        if (size <= 0) {
            fFailure = ieFailEmpty;
            return;
        }
        IEReadPadded(source, head, kIEProbeHeadSize);
        source.SetPosition(start);
        fFailure = entry.Test && !entry.Test(TIEContentProbe{source, head, size}) ? ieFailNotFormat : ieFailCorrupt;
    } catch (const EStreamError&) {
        fFailure = ieFailCorrupt;
    }
}

std::string IEFailureText(TIEFailure failure, int fileType, const std::string& detail) {
    // The reader's own words make the sentence when it gave them, but for a file that is empty or
    // not of its format at all: those say so plainly.
    if (failure != ieFailNone && failure != ieFailEmpty && failure != ieFailNotFormat && !detail.empty())
        return detail.back() == '.' ? detail : detail + ".";
    switch (failure) {
    case ieFailNone: return {};
    case ieFailEmpty: return "The file is empty.";
    case ieFailNotFormat: {
        const std::string ext = IEFileFormatGetExt(fileType, 0);
        return ext.empty() ? "Its format is not known." : "This is not a " + ext + " file.";
    }
    case ieFailUnsupported: return "Its compression or layout is not supported.";
    case ieFailCorrupt: return "Its data are corrupt.";
    case ieFailTooLarge: return "The picture is too large to hold.";
    case ieFailNoVideo: return "The file has no video stream.";
    case ieFailNoLibrary: {
        const TIEFormatDescriptor* d = IEFormatByType(fileType);
        return d && d->Library ? std::string("The ") + d->Library + " is not installed."
                               : "The library of its format is not installed.";
    }
    }
    return {};
}

void TImageIO::RunLoad(const TIEFormatDescriptor& entry, const std::string* fileName, TStream* stream,
                       bool keepFileType, std::unique_ptr<TFileStream> opened) {
    ClearOutcome();
    TProgressRec progress;
    TrackOutcome(progress);
    TFinally finish([this] { FinishWork(); });
    if (!fBitmap) return;
    WrapViewBitmap();
    // Opened before anything is reset: a file that cannot be opened leaves the record as it was.
    std::unique_ptr<TFileStream> file = std::move(opened);
    if (fileName && !file) file = OpenForReading(*fileName);
    TStream& source = file ? *file : *stream;

    fParams->ResetInfo();
    progress.ProgressEvent = OnProgress;
    progress.Sender = this;
    PrepareTransparency();
    const auto publish = [&] {
        fParams->FileName = fileName ? *fileName : std::string();
        if (!keepFileType) fParams->FileType = entry.FileType;
    };
    if (entry.Flags & lfNameFirst) publish();
    const TRGB background = fView ? fView->GetBackground() : TRGB{};
    // A file load knows how many bytes the file holds; a stream given to the load may go on
    // beyond the image.
    const TIEReadCall call{source,
                           *fBitmap,
                           *fParams,
                           progress,
                           fImpl->Mask,
                           false,
                           file ? file->GetSize() : 0,
                           fView ? &background : nullptr};
    const int64_t start = source.GetPosition();
    entry.Read(call);
    // A reader that neither gave up nor told a size made no picture (a TIFF whose first
    // directory lies outside the file, an icon file without icons): the load failed, and says so.
    if (!fAborting && (fParams->Width <= 0 || fParams->Height <= 0)) progress.Abort();
    ClassifyFailure(entry, source, start);
    if (entry.AfterRead) entry.AfterRead(*fParams);
    if (entry.Flags & lfMask) HandOverTransparency();
    // AutoAdjustDPI would resample here; this system never turns it on.
    file.reset();

    publish();
    if (fView && !(entry.Flags & lfNoViewDpi)) fView->SetDpi(fParams->DpiX, fParams->DpiY);
    UpdateView();
}

// ---- per-format loads

// A code without a reader of its own is a failed load, never a reader looked up from nothing.
void TImageIO::LoadFromFileAs(int fileType, const std::string& fileName) {
    const TIEFormatDescriptor* entry = IEFormatByType(fileType);
    if (entry && entry->Read)
        RunLoad(*entry, &fileName, nullptr);
    else
        LoadThroughRegistry(IEFileFormatGetInfo(fileType), &fileName, nullptr);
}

void TImageIO::LoadFromStreamAs(int fileType, TStream& stream) {
    const TIEFormatDescriptor* entry = IEFormatByType(fileType);
    if (entry && entry->Read)
        RunLoad(*entry, nullptr, &stream);
    else
        LoadThroughRegistry(IEFileFormatGetInfo(fileType), nullptr, &stream);
}

void TImageIO::LoadFromFileTIFF(const std::string& fileName) { LoadFromFileAs(iefTIFF, fileName); }
// The GIF and PCX readers are named by file in the units; the load opens the file once itself and
// hands the stream to the stream reader, as ReadGif and ReadPcx do.
void TImageIO::LoadFromFileGif(const std::string& fileName) { LoadFromFileAs(iefGIF, fileName); }
void TImageIO::LoadFromFileJpeg(const std::string& fileName) { LoadFromFileAs(iefJPEG, fileName); }
void TImageIO::LoadFromFilePCX(const std::string& fileName) { LoadFromFileAs(iefPCX, fileName); }
void TImageIO::LoadFromFileBMP(const std::string& fileName) { LoadFromFileAs(iefBMP, fileName); }
void TImageIO::LoadFromFileICO(const std::string& fileName) { LoadFromFileAs(iefICO, fileName); }
void TImageIO::LoadFromFileCUR(const std::string& fileName) { LoadFromFileAs(iefCUR, fileName); }
void TImageIO::LoadFromFilePNG(const std::string& fileName) { LoadFromFileAs(iefPNG, fileName); }
void TImageIO::LoadFromFileTGA(const std::string& fileName) { LoadFromFileAs(iefTGA, fileName); }
void TImageIO::LoadFromFilePXM(const std::string& fileName) { LoadFromFileAs(iefPXM, fileName); }
void TImageIO::LoadFromFileJP2(const std::string& fileName) { LoadFromFileAs(iefJP2, fileName); }
void TImageIO::LoadFromFileJ2K(const std::string& fileName) { LoadFromFileAs(iefJ2K, fileName); }

void TImageIO::LoadFromStreamTIFF(TStream& stream) { LoadFromStreamAs(iefTIFF, stream); }
void TImageIO::LoadFromStreamGif(TStream& stream) { LoadFromStreamAs(iefGIF, stream); }
void TImageIO::LoadFromStreamJpeg(TStream& stream) { LoadFromStreamAs(iefJPEG, stream); }
void TImageIO::LoadFromStreamPCX(TStream& stream) { LoadFromStreamAs(iefPCX, stream); }
void TImageIO::LoadFromStreamBMP(TStream& stream) { LoadFromStreamAs(iefBMP, stream); }
void TImageIO::LoadFromStreamICO(TStream& stream) { LoadFromStreamAs(iefICO, stream); }
void TImageIO::LoadFromStreamCUR(TStream& stream) { LoadFromStreamAs(iefCUR, stream); }
void TImageIO::LoadFromStreamPNG(TStream& stream) { LoadFromStreamAs(iefPNG, stream); }
void TImageIO::LoadFromStreamTGA(TStream& stream) { LoadFromStreamAs(iefTGA, stream); }
void TImageIO::LoadFromStreamPXM(TStream& stream) { LoadFromStreamAs(iefPXM, stream); }

// Both JPEG 2000 formats go through one reader, which tells them apart itself; the caller of the
// stream load knows which of the two it asked for, so the load publishes no code of its own.
void TImageIO::LoadFromStreamJ2000(TStream& stream) {
    if (const TIEFormatDescriptor* entry = IEFormatByType(iefJP2); entry && entry->Read)
        RunLoad(*entry, nullptr, &stream, true);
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

// ---- dispatch by name and by code

void TImageIO::LoadFromFileEntry(const TIEFormatDescriptor& entry, const std::string& fileName,
                                 std::unique_ptr<TFileStream> opened) {
    if (entry.Flags & lfMetafile)
        ImportMetafile(fileName, -1, -1); // at the metafile's own size
    else if (entry.Flags & lfVideo)
        LoadFromVideoFile(fileName);
    else
        RunLoad(entry, &fileName, nullptr, false, std::move(opened));
}

void TImageIO::LoadFromFile(const std::string& fileName) {
    if (!fBitmap || fileName.empty()) return;
    const std::string ext = IEExtractFileExt(fileName);
    const std::string bare = ext.empty() ? ext : ext.substr(1);
    const TIEFormatDescriptor* entry = IEFormatByExtension(bare);
    if (!entry) {
        LoadThroughRegistry(IEFileFormatGetInfo2(bare), &fileName, nullptr);
        return;
    }
    // A name whose format's reader would reject the very first bytes: the content decides.
    // The file the check opened is the one the load reads.
    std::unique_ptr<TFileStream> opened;
    if (const TIEFormatDescriptor* byContent = ContentEntryInstead(*entry, fileName, opened)) {
        LoadFromFileEntry(*byContent, fileName, std::move(opened));
        fContentFileType = byContent->FileType;
        return;
    }
    LoadFromFileEntry(*entry, fileName, std::move(opened));
}

const TIEFormatDescriptor* TImageIO::ContentEntryInstead(const TIEFormatDescriptor& named, const std::string& fileName,
                                                         std::unique_ptr<TFileStream>& opened) {
    if (!named.Read || !named.Test) return nullptr;
    std::unique_ptr<TFileStream> file;
    try {
        file = OpenForReading(fileName);
    } catch (const EFOpenError&) {
        return nullptr; // the load itself raises the open error
    }
    uint8_t head[kIEProbeHeadSize] = {};
    const int64_t size = file->GetSize();
    if (size <= 0) return nullptr;
    IEReadPadded(*file, head, kIEProbeHeadSize);
    file->SetPosition(0);
    const bool fits = named.Test(TIEContentProbe{*file, head, size});
    file->SetPosition(0);
    const TIEFormatDescriptor* found = nullptr;
    if (!fits) {
        found = IEFormatByType(FindStreamFormat(*file));
        file->SetPosition(0);
    }
    opened = std::move(file);
    return found && found != &named && (found->Read || (found->Flags & lfMetafile)) ? found : nullptr;
}

void TImageIO::LoadFromFileFormat(const std::string& fileName, int fileType) {
    if (const TIEFormatDescriptor* entry = IEFormatByType(fileType))
        LoadFromFileEntry(*entry, fileName);
    else
        LoadThroughRegistry(IEFileFormatGetInfo(fileType), &fileName, nullptr);
}

// A video has no file-type code and no registry entry: only its name leads here.
void TImageIO::LoadFromVideoFile(const std::string& fileName) {
    fParams->ResetInfo();
    // An index past the last frame reads none: the load fails, as a page past the last does.
    if (const int count = OpenAVIFile(fileName); count > 0) {
        if (fParams->AVI_FrameIndex < count)
            LoadFromAVI(fParams->AVI_FrameIndex);
        else
            fAborting = true;
    }
    CloseAVIFile();
    ClassifyVideoFailure(fileName);
    fParams->FileName = fileName;
    fParams->FileType = iefUnknown;
}

// A video that did not open: empty, not a RIFF AVI file, one without a video stream (sound only),
// or one whose stream cannot be decoded.
void TImageIO::ClassifyVideoFailure(const std::string& fileName) {
    if (!fAborting || fFailure != ieFailNone) return;
    fFailure = ieFailCorrupt;
    try {
        const std::unique_ptr<TFileStream> file = OpenForReading(fileName);
        uint8_t head[12] = {};
        if (file->GetSize() <= 0) {
            fFailure = ieFailEmpty;
            return;
        }
        IEReadPadded(*file, head, sizeof head);
        if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "AVI ", 4) != 0) {
            fFailure = ieFailNotFormat;
            return;
        }
        file->SetPosition(0);
        TVideoStreamHeader header;
        if (!ReadVideoStreamHeader(*file, header)) fFailure = ieFailNoVideo;
    } catch (const std::exception&) {}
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
    // The metafiles are imported by name only: their codes go to the registry, as any other.
    const TIEFormatDescriptor* entry = IEFormatByType(fileType);
    if (entry && entry->Read)
        RunLoad(*entry, nullptr, &stream);
    else
        LoadThroughRegistry(IEFileFormatGetInfo(fileType), nullptr, &stream);
}

// ---- parameters only

// The format's reader with the parameters-only flag, into a scratch image and a scratch mask,
// so that the target image and the view stay as they are.
void TImageIO::ReadParamsOnly(TStream& s, int fileType, TProgressRec& p) {
    TIEBitmap scratch;
    std::unique_ptr<TIEMask> mask;
    const TIEFormatDescriptor* entry = IEFormatByType(fileType);
    if (entry && entry->Read) {
        entry->Read(TIEReadCall{s, scratch, *fParams, p, mask, true, s.GetSize(), nullptr});
        if (entry->AfterRead) entry->AfterRead(*fParams);
    } else if (const TIEFileFormatInfo* info = IEFileFormatGetInfo(fileType); info && info->ReadFunction) {
        // Codes without a reader of their own (0, the metafiles, formats added at run time).
        info->ReadFunction(s, scratch, *fParams, p, true);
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
    fImpl->AVIFile = IEAVIOpenFile(fileName, &fFailure);
    if (!fImpl->AVIFile) {
        fAborting = true;
        return 0;
    }
    fImpl->AVIInfo = fImpl->AVIFile->GetInfo();
    const uint32_t frames = fImpl->AVIInfo.dwLength;
    const int count =
        frames > uint32_t(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : static_cast<int>(frames);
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
        fFailure = fImpl->AVIFile->GetFailure();
        return;
    }
    switch (bits) {
    case 1:
        fParams->BitsPerSample = 1;
        fParams->SamplesPerPixel = 1;
        break;
    case 4:
        fParams->BitsPerSample = 4;
        fParams->SamplesPerPixel = 1;
        break;
    case 8:
        fParams->BitsPerSample = 8;
        fParams->SamplesPerPixel = 1;
        break;
    case 15:
        fParams->BitsPerSample = 5;
        fParams->SamplesPerPixel = 3;
        break;
    case 16:
    case 24:
    case 32:
        fParams->BitsPerSample = 8;
        fParams->SamplesPerPixel = 3;
        break;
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
