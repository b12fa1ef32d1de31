#include "image/ieformats.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "image/ieformatdesc.h"
#include "image/iestrings.h"

namespace corvane {

namespace {

// Built-in formats are read through the dispatch's own load routines; their registry routines are
// placeholders, so a lookup always finds a reader and content detection never matches through them.
void NullRead(TStream&, TIEBitmap&, TIOParamsVals&, TProgressRec&, bool) {}
void NullWrite(TStream&, TIEBitmap&, TIOParamsVals&, TProgressRec&) {}
bool NullTry(TStream&) { return false; }

// Set once the registry is built: until then it holds just the built-in formats, and a lookup by
// extension can read their descriptors instead of building it.
std::atomic<bool> gRegistryBuilt{false};

std::vector<std::unique_ptr<TIEFileFormatInfo>>& Registry() {
    static std::vector<std::unique_ptr<TIEFileFormatInfo>> list = [] {
        gRegistryBuilt.store(true, std::memory_order_release);
        std::vector<std::unique_ptr<TIEFileFormatInfo>> l;
        for (const TIEFormatDescriptor* d : IEFormatDescriptors()) {
            if (d->Flags & lfVideo) continue; // a video has no code and no entry
            auto fi = std::make_unique<TIEFileFormatInfo>();
            fi->FileType = d->FileType;
            fi->FullName = d->FullName;
            fi->Extensions = d->Extensions;
            fi->ReadFunction = NullRead;
            fi->WriteFunction = d->Writable ? NullWrite : nullptr;
            fi->TryFunction = NullTry;
            l.push_back(std::move(fi));
        }
        std::stable_sort(l.begin(), l.end(), [](const auto& x, const auto& y) { return x->FileType < y->FileType; });
        return l;
    }();
    return list;
}

// Entries removed from the list stay alive: callers may still hold their address.
std::vector<std::unique_ptr<TIEFileFormatInfo>>& Removed() {
    static std::vector<std::unique_ptr<TIEFileFormatInfo>> removed;
    return removed;
}

} // namespace

// Stores a copy, with both texts cut to 80 bytes. Duplicates are not rejected; an earlier entry
// with the same number is still found first.
void IEFileFormatAdd(const TIEFileFormatInfo& info) {
    auto fi = std::make_unique<TIEFileFormatInfo>(info);
    if (fi->FullName.size() > 80) fi->FullName.resize(80);
    if (fi->Extensions.size() > 80) fi->Extensions.resize(80);
    Registry().push_back(std::move(fi));
}

TIEFileFormatInfo* IEFileFormatGetInfo(int fileType) {
    for (auto& fi : Registry())
        if (fi->FileType == fileType) return fi.get();
    return nullptr;
}

// Index counts from 0. For "TIF;TIFF;FAX" and index 1, start is 4 and end is 8, giving "TIFF". An
// unknown type, a negative index or one past the last item gives an empty string.
std::string IEFileFormatGetExt(int fileType, int index) {
    const TIEFileFormatInfo* fi = IEFileFormatGetInfo(fileType);
    if (!fi || index < 0) return {};
    const std::string& exts = fi->Extensions;
    size_t start = 0;
    for (int i = 0;; ++i) {
        const size_t end = exts.find(';', start);
        if (i == index) return exts.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (end == std::string::npos) return {};
        start = end + 1;
    }
}

std::string IEFileFormatTypeText(int fileType) {
    // Until the registry is built its entries are the built-in formats' own, the first of a code
    // in the formats' order.
    if (!gRegistryBuilt.load(std::memory_order_acquire)) {
        for (const TIEFormatDescriptor* d : IEFormatDescriptors())
            if (!(d->Flags & lfVideo) && d->FileType == fileType) {
                const std::string_view exts = d->Extensions;
                return std::string(d->FullName) + " (" + std::string(exts.substr(0, exts.find(';'))) + ")";
            }
        return {};
    }
    const TIEFileFormatInfo* fi = IEFileFormatGetInfo(fileType);
    return fi ? fi->FullName + " (" + IEFileFormatGetExt(fileType, 0) + ")" : std::string();
}

// Counts up to the first empty item, so "A;;B" counts as 1. An unknown type gives 0.
int IEFileFormatGetExtCount(int fileType) {
    int n = 0;
    while (!IEFileFormatGetExt(fileType, n).empty()) ++n;
    return n;
}

// Compares whole items, so "JP" does not match "JPG". An empty extension is refused up front,
// since it would equal an empty list item.
bool IEExtensionInList(std::string_view list, std::string_view extension) {
    if (extension.empty()) return false;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string_view::npos) end = list.size();
        if (IESameTextIgnoringCase(list.substr(start, end - start), extension)) return true;
        start = end + 1;
    }
    return false;
}

TIEFileFormatInfo* IEFileFormatGetInfo2(const std::string& extension) {
    for (auto& fi : Registry())
        if (IEExtensionInList(fi->Extensions, extension)) return fi.get();
    return nullptr;
}

// Removes only the first entry with this number; an unknown number changes nothing.
void IEFileFormatRemove(int fileType) {
    auto& reg = Registry();
    for (auto it = reg.begin(); it != reg.end(); ++it) {
        if ((*it)->FileType == fileType) {
            // The pointer must be moved out before erase, which would otherwise destroy the entry.
            Removed().push_back(std::move(*it));
            reg.erase(it);
            return;
        }
    }
}

int IEFileFormatCount() { return static_cast<int>(Registry().size()); }

// Positions shift down after a removal, so an index is good only until the list changes.
TIEFileFormatInfo* IEFileFormatAt(int index) {
    auto& reg = Registry();
    if (index < 0 || index >= static_cast<int>(reg.size())) return nullptr;
    return reg[static_cast<size_t>(index)].get();
}

// The result includes the dot. A dot before the last slash belongs to a folder, so "/a.b/c" has no
// extension, while "x.tar.gz" gives ".gz".
std::string IEExtractFileExt(const std::string& fileName) {
    const size_t slash = fileName.find_last_of('/');
    const size_t dot = fileName.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return fileName.substr(dot);
}

bool IsKnownFormat(const std::string& fileName) {
    const std::string ext = IEExtractFileExt(fileName);
    if (ext.size() < 2) return false; // no extension, or a name ending in a dot
    const std::string_view bare = std::string_view(ext).substr(1);
    if (!gRegistryBuilt.load(std::memory_order_acquire)) {
        const auto all = IEFormatDescriptors();
        return std::any_of(all.begin(), all.end(), [&](const TIEFormatDescriptor* d) {
            return !(d->Flags & lfVideo) && IEExtensionInList(d->Extensions, bare);
        });
    }
    return IEFileFormatGetInfo2(std::string(bare)) != nullptr;
}

} // namespace corvane
