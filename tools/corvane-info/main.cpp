// corvane-info: the Common Info and Special Info rows of image files, as the viewer shows them.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "inforows/inforows.h"
#include "tools/iedigest.h"
#include "image/ieformats.h"
#include "imageio/iecodecs.h"
#include "imageio/imageio.h"
#include "platform/qt/qtmetafile.h"

using namespace corvane;

namespace {

const char* const kUsage =
    "usage: corvane-info [--json] [--digest] FILE...\n"
    "       corvane-info --pixels FILE\n"
    "Prints the Common Info and Special Info rows of each image file.\n"
    "  --json    one JSON object per file, in an array; bytes that are not UTF-8 are\n"
    "            written as \\u00XX of the byte\n"
    "  --digest  adds the row Digest: the SHA-1 of the decoded image as blue, green, red bytes\n"
    "  --pixels  writes the decoded picture as a binary PPM (8-bit, alpha dropped) and nothing else;\n"
    "            a file that cannot be read completely writes nothing and exits with 1\n";

struct TOptions {
    bool Json = false;
    bool Digest = false;
    bool Pixels = false;
    std::vector<std::string> Files;
};

struct TFileResult {
    std::string File;
    TInfoRows Common;
    TInfoRows Special;
    bool Abort = false;
    bool Truncated = false;
    std::string Reason;   // why the reader gave up, when it did
    std::string Digest;
};

// Length of the well-formed UTF-8 sequence at s[i], or 0 when the byte there does not start one.
size_t Utf8SequenceLength(const std::string& s, size_t i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    size_t n;
    uint32_t cp;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) { n = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { n = 3; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { n = 4; cp = c & 0x07; }
    else return 0;
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    char buf[8];
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        switch (c) {
        case '"': out += "\\\""; ++i; continue;
        case '\\': out += "\\\\"; ++i; continue;
        case '\b': out += "\\b"; ++i; continue;
        case '\f': out += "\\f"; ++i; continue;
        case '\n': out += "\\n"; ++i; continue;
        case '\r': out += "\\r"; ++i; continue;
        case '\t': out += "\\t"; ++i; continue;
        default: break;
        }
        if (c < 0x20 || c == 0x7F) {
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
            ++i;
            continue;
        }
        const size_t n = Utf8SequenceLength(s, i);
        if (n == 0) {
            // The record's texts are 8-bit; a byte outside UTF-8 keeps its value as a code point.
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
            ++i;
        } else {
            out.append(s, i, n);
            i += n;
        }
    }
    out += '"';
    return out;
}

// Text form: control characters would break the one-row-per-line layout.
std::string TextValue(const std::string& s) {
    std::string out;
    char buf[8];
    for (unsigned char c : s) {
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20 || c == 0x7F) {
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else out += static_cast<char>(c);
    }
    return out;
}

void PrintTextRows(const TInfoRows& rows) {
    for (const TInfoRow& r : rows) {
        if (r.Separator) std::fputs("\n", stdout);
        else std::printf("%s\t%s\n", TextValue(r.Parameter).c_str(), TextValue(r.Value).c_str());
    }
}

void PrintText(const TFileResult& f) {
    std::printf("== %s\n[Common Info]\n", TextValue(f.File).c_str());
    PrintTextRows(f.Common);
    std::fputs("[Special Info]\n", stdout);
    PrintTextRows(f.Special);
}

std::string JsonRows(const TInfoRows& rows) {
    std::string out = "[";
    for (size_t i = 0; i < rows.size(); ++i) {
        const TInfoRow& r = rows[i];
        out += i ? ",\n    " : "\n    ";
        if (r.Separator) out += "{\"separator\":true}";
        else
            out += "{\"parameter\":" + JsonString(r.Parameter) + ",\"value\":" + JsonString(r.Value) +
                   ",\"help\":" + JsonString(r.Help) + "}";
    }
    out += rows.empty() ? "]" : "\n  ]";
    return out;
}

std::string JsonObject(const TFileResult& f, bool digest) {
    std::string out = "{\n  \"file\": " + JsonString(f.File) + ",\n  \"common\": " + JsonRows(f.Common) +
                      ",\n  \"special\": " + JsonRows(f.Special) + ",\n  \"abort\": " + (f.Abort ? "true" : "false") +
                      ",\n  \"truncated\": " + (f.Truncated ? "true" : "false");
    if (!f.Reason.empty()) out += ",\n  \"reason\": " + JsonString(f.Reason);
    if (digest) out += ",\n  \"digest\": " + JsonString(f.Digest);
    out += "\n}";
    return out;
}

int ParseArgs(int argc, char** argv, TOptions& opt) {
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (options && a == "--") options = false;
        else if (options && a == "--json") opt.Json = true;
        else if (options && a == "--digest") opt.Digest = true;
        else if (options && a == "--pixels") opt.Pixels = true;
        else if (options && (a == "--help" || a == "-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (options && a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "corvane-info: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        } else opt.Files.push_back(a);
    }
    if (opt.Files.empty() || (opt.Pixels && (opt.Files.size() != 1 || opt.Json || opt.Digest))) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    return -1;
}

// The picture of one file as P6 on standard output: red, green, blue, the bytes of the digest.
int WritePixels(const std::string& path) {
    TImageIO io;
    try {
        if (!IEIsAcceptedFile(path)) return 1;
        io.LoadFromFile(path);
    } catch (const std::exception&) {
        return 1;
    }
    TIEBitmap& b = *io.GetIEBitmap();
    if (io.GetAborting() || b.GetWidth() <= 0 || b.GetHeight() <= 0) return 1;
    std::printf("P6\n%d %d\n255\n", b.GetWidth(), b.GetHeight());
    std::vector<uint8_t> rgb;
    IEBitmapBGRRows(b, [&](const uint8_t* row, size_t bytes) {
        rgb.resize(bytes);
        for (size_t i = 0; i + 2 < bytes; i += 3) {
            rgb[i] = row[i + 2];
            rgb[i + 1] = row[i + 1];
            rgb[i + 2] = row[i];
        }
        std::fwrite(rgb.data(), 1, bytes, stdout);
    });
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    TOptions opt;
    if (const int rc = ParseArgs(argc, argv, opt); rc >= 0) return rc;
    IEInstallDefaultCodecs();
    IEInstallQtMetafileRasterizer();
    if (opt.Pixels) return WritePixels(opt.Files.front());

    // One component for all files, as the window has.
    TImageIO io;
    int status = 0;
    bool firstJson = true;
    if (opt.Json) std::fputs("[", stdout);
    for (const std::string& path : opt.Files) {
        // The window's rule: what it would not show is not read here either.
        if (!IEIsAcceptedFile(path)) {
            std::fprintf(stderr, "corvane-info: %s: not a file type Corvane reads\n", path.c_str());
            status = 1;
            continue;
        }
        TFileResult f;
        f.File = path;
        try {
            // The digest describes this file's pixels, never a picture left from the one before.
            io.GetIEBitmap()->FreeImage();
            io.LoadFromFile(path);
            f.Common = BuildCommonInfoRows(io.GetParams());
            f.Special = BuildSpecialInfoRows(io.GetParams(), path);
            f.Abort = io.GetAborting();
            f.Truncated = io.GetTruncated();
            f.Reason = IEFailureText(io.GetFailure(), io.GetParams().FileType);
            if (opt.Digest) {
                f.Digest = IEBitmapDigest(*io.GetIEBitmap());
                TInfoRow row;
                row.Parameter = "Digest";
                row.Value = f.Digest;
                f.Common.push_back(row);
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "corvane-info: %s\n", e.what());
            status = 1;
            continue;
        }
        if (opt.Json) {
            std::printf("%s\n%s", firstJson ? "" : ",", JsonObject(f, opt.Digest).c_str());
            firstJson = false;
        } else {
            PrintText(f);
        }
    }
    if (opt.Json) std::fputs(firstJson ? "]\n" : "\n]\n", stdout);
    return status;
}
