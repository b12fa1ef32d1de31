// The image input component: target image, parameter record, load dispatch.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "image/ieformats.h"
#include "image/ieutils.h"
#include "image/ioparams.h"
#include "platform/streams.h"

namespace corvane {

struct TIEFormatDescriptor;

// How far the last load got. With nothing read the record holds its defaults, which describe no
// file; once the header is read its fields are the file's, also when the pixels then fail.
enum TIEReadExtent { ieReadNothing, ieReadHeader, ieReadWhole };

class TImageIO : public TIEParamsOwner {
public:
    // view may be null (the component then keeps a bitmap of its own).
    explicit TImageIO(TIEAttachedView* view = nullptr);
    ~TImageIO() override;
    TImageIO(const TImageIO&) = delete;
    TImageIO& operator=(const TImageIO&) = delete;

    TIOParamsVals& GetParams() { return *fParams; }
    TIEBitmap* GetIEBitmap() { return fBitmap.get(); }
    TIEAttachedView* GetAttachedView() const override { return fView; }
    void SetAttachedView(TIEAttachedView* view);
    // True when the last load gave up or found no reader.
    bool GetAborting() const { return fAborting; }
    void SetAborting(bool v) { fAborting = v; }
    // True when the last load's file ended before all the data its reader needed. Without the
    // abort flag the reader made a picture all the same, the missing part left blank.
    bool GetTruncated() const { return fTruncated; }
    // Why the last load gave up (ieFailNone when it did not, or no reason is known).
    TIEFailure GetFailure() const { return fFailure; }
    // The status line's sentence for it: what the reader did not decode when it said so, else
    // the sentence of the reason (empty when the load did not give up).
    std::string GetFailureText();
    // The format a file load read by the file's content because its name named a format whose
    // reader could not take the first bytes; 0 when the name's format was read.
    int GetContentFileType() const { return fContentFileType; }
    // A load that gave up before the reader had a size read nothing the tables may show as the
    // file's: every reader sets the size only from the header it has checked.
    TIEReadExtent GetReadExtent() const {
        if (!fAborting) return ieReadWhole;
        return fParams->Width > 0 && fParams->Height > 0 ? ieReadHeader : ieReadNothing;
    }
    bool AutoAdjustDPI = false;

    TIEProgressEvent OnProgress;
    std::function<void(TImageIO*)> OnFinishWork;

    void LoadFromFile(const std::string& fileName);
    void LoadFromFileFormat(const std::string& fileName, int fileType);
    void LoadFromStream(TStream& stream);
    void LoadFromStreamFormat(TStream& stream, int fileType);

    void LoadFromFileTIFF(const std::string& fileName);
    void LoadFromFileGif(const std::string& fileName);
    void LoadFromFileJpeg(const std::string& fileName);
    void LoadFromFilePCX(const std::string& fileName);
    void LoadFromFileBMP(const std::string& fileName);
    void LoadFromFileICO(const std::string& fileName);
    void LoadFromFileCUR(const std::string& fileName);
    void LoadFromFilePNG(const std::string& fileName);
    void LoadFromFileTGA(const std::string& fileName);
    void LoadFromFilePXM(const std::string& fileName);
    void LoadFromFileJP2(const std::string& fileName);
    void LoadFromFileJ2K(const std::string& fileName);
    void ImportMetafile(const std::string& fileName, int width, int height);

    void LoadFromStreamTIFF(TStream& stream);
    void LoadFromStreamGif(TStream& stream);
    void LoadFromStreamJpeg(TStream& stream);
    void LoadFromStreamPCX(TStream& stream);
    void LoadFromStreamBMP(TStream& stream);
    void LoadFromStreamICO(TStream& stream);
    void LoadFromStreamCUR(TStream& stream);
    void LoadFromStreamPNG(TStream& stream);
    void LoadFromStreamTGA(TStream& stream);
    void LoadFromStreamPXM(TStream& stream);
    void LoadFromStreamJ2000(TStream& stream);

    void ParamsFromFile(const std::string& fileName);
    void ParamsFromFileFormat(const std::string& fileName, int fileType);
    void ParamsFromStream(TStream& stream);
    void ParamsFromStreamFormat(TStream& stream, int fileType);

    // Video (first frame of an AVI file).
    int OpenAVIFile(const std::string& fileName);
    void LoadFromAVI(int frame);
    void CloseAVIFile();

private:
    struct TImpl;

    void ClearOutcome();
    void ClassifyFailure(const TIEFormatDescriptor& entry, TStream& source, int64_t start);
    // opened receives the file the check opened, at its start, for the load to read from.
    const TIEFormatDescriptor* ContentEntryInstead(const TIEFormatDescriptor& named, const std::string& fileName,
                                                   std::unique_ptr<TFileStream>& opened);
    void TrackOutcome(TProgressRec& progress);
    void WrapViewBitmap();
    // The load skeleton around one reader: over the named file, or over stream when fileName is
    // null. keepFileType leaves FileType as it was (the JPEG 2000 stream load, which serves both
    // of its formats). opened, when given, is the named file already open at its start.
    void RunLoad(const TIEFormatDescriptor& entry, const std::string* fileName, TStream* stream,
                 bool keepFileType = false, std::unique_ptr<TFileStream> opened = nullptr);
    void LoadFromFileEntry(const TIEFormatDescriptor& entry, const std::string& fileName,
                           std::unique_ptr<TFileStream> opened = nullptr);
    void LoadFromFileAs(int fileType, const std::string& fileName);
    void LoadFromStreamAs(int fileType, TStream& stream);
    void LoadFromVideoFile(const std::string& fileName);
    void ClassifyVideoFailure(const std::string& fileName);
    void LoadThroughRegistry(const TIEFileFormatInfo* entry, const std::string* fileName, TStream* stream);
    void ReadParamsOnly(TStream& stream, int fileType, TProgressRec& progress);
    void ParamsFromStreamImpl(TStream& stream, int fileType, const std::string& fileName);
    void PrepareTransparency();
    void HandOverTransparency();
    void UpdateView();
    void FinishWork();

    std::unique_ptr<TImpl> fImpl;
    std::unique_ptr<TIOParamsVals> fParams;
    std::unique_ptr<TIEBitmap> fBitmap;
    TIEAttachedView* fView = nullptr;
    bool fAborting = false;
    bool fTruncated = false;
    TIEFailure fFailure = ieFailNone;
    std::string fFailureText;
    int fContentFileType = 0;
};

// The transparency hand-over to a view after a reader that takes a mask: a mask becomes the
// view's alpha channel when the view has none; without a mask the view's alpha channel goes.
void IEHandOverTransparency(TIEAttachedView& view, const TIEMask* mask);

int FindFileFormat(const std::string& fileName, bool verifyExtension);
// The status line's sentence for a reason a load gave up; empty for ieFailNone. A reader's
// detail, when it gave one, is the sentence.
std::string IEFailureText(TIEFailure failure, int fileType, const std::string& detail = {});
int FindStreamFormat(TStream& stream);

// True when the name's extension is a video's (".avi" in any case); the file is not opened.
bool IEIsVideoFile(const std::string& fileName);
// The files the viewer shows: a registered extension (IsKnownFormat) or a video.
bool IEIsAcceptedFile(const std::string& fileName);

} // namespace corvane
