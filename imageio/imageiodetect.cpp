// Which format a file or a stream holds: by its content, and which files the viewer takes by name.
#include "platform/iebytes.h"
#include "imageio/imageio.h"
#include "image/ieformatdesc.h"

namespace corvane {

namespace {

int DetectStreamFormat(TStream& stream, int64_t start, int64_t size) {
    // Each test reads from the start position; the position is put back after it.
    const auto passes = [&](auto test) {
        stream.SetPosition(start);
        const bool ok = test();
        stream.SetPosition(start);
        return ok;
    };
    // Formats added at run time come first.
    for (int i = 0; i < IEFileFormatCount(); ++i) {
        const TIEFileFormatInfo* entry = IEFileFormatAt(i);
        if (entry && entry->TryFunction && passes([&] { return entry->TryFunction(stream); })) return entry->FileType;
    }

    uint8_t head[kIEProbeHeadSize];
    stream.SetPosition(start);
    IEReadPadded(stream, head, kIEProbeHeadSize);
    stream.SetPosition(start);
    const TIEContentProbe probe{stream, head, size};
    for (const TIEFormatDescriptor* entry : IEFormatDescriptors())
        if (entry->Test && passes([&] { return entry->Test(probe); })) return entry->FileType;
    return iefUnknown;
}

} // namespace

int FindStreamFormat(TStream& stream) {
    const int64_t start = stream.GetPosition();
    // The tests measure what lies from the start on.
    const int64_t size = stream.GetSize() - start;
    int result = iefUnknown;
    try {
        result = DetectStreamFormat(stream, start, size);
    } catch (...) {
        // A failing stream or content test ends the recognition: nothing was recognised.
        result = iefUnknown;
    }
    stream.SetPosition(start);
    return result;
}

int FindFileFormat(const std::string& fileName, bool verifyExtension) {
    int result = iefUnknown;
    try {
        TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
        result = FindStreamFormat(file);
    } catch (...) {
        return iefUnknown;
    }
    if (verifyExtension) {
        const std::string ext = IEExtractFileExt(fileName);
        const TIEFileFormatInfo* entry = ext.size() > 1 ? IEFileFormatGetInfo2(ext.substr(1)) : nullptr;
        if (!entry) return iefUnknown;
        // Formats that share one layout (icons and cursors): the name decides which of them it is.
        const TIEFormatDescriptor* found = IEFormatByType(result);
        const TIEFormatDescriptor* named = IEFormatByType(entry->FileType);
        if (found && named && (found->Flags & lfSharedLayout) && (named->Flags & lfSharedLayout))
            return entry->FileType;
        if (entry->FileType != result) return iefUnknown;
    }
    return result;
}

bool IEIsVideoFile(const std::string& fileName) {
    const std::string ext = IEExtractFileExt(fileName);
    if (ext.size() < 2) return false;
    const TIEFormatDescriptor* entry = IEFormatByExtension(std::string_view(ext).substr(1));
    return entry && (entry->Flags & lfVideo);
}

bool IEIsAcceptedFile(const std::string& fileName) { return IsKnownFormat(fileName) || IEIsVideoFile(fileName); }

} // namespace corvane
