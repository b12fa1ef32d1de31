// corvane-info: the Common Info and Special Info rows of image files, as the viewer shows them.
#include <algorithm>
#include <cstdint>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cerrno>
#include <exception>
#include <string>
#include <vector>

#include <unistd.h>

#include "inforows/inforows.h"
#include "tools/iedigest.h"
#include "image/ieformatdesc.h"
#include "image/ieformats.h"
#include "imageio/iecodecs.h"
#include "imageio/iepages.h"
#include "imageio/imageio.h"
#include "platform/metafilemodule.h"

using namespace corvane;

namespace {

const char* const kUsage =
    "usage: corvane-info [--json] [--digest] [--page N | --all-pages] FILE...\n"
    "       corvane-info --pixels FILE\n"
    "       corvane-info --formats\n"
    "Prints the Common Info and Special Info rows of each image file.\n"
    "  --json    one JSON object per file, in an array; bytes that are not UTF-8 are\n"
    "            written as \\u00XX of the byte\n"
    "  --digest  adds the row Digest: the SHA-1 of the decoded image as blue, green, red bytes\n"
    "  --page N  reads page N of a TIFF, frame N of a GIF, WebP, JPEG XL or video, image N of\n"
    "            an icon, a cursor or a HEIF (the primary image is image 0), counted from 0 (as\n"
    "            ImageMagick's FILE[N]); a file of one picture has only page 0\n"
    "  --all-pages  every page, frame or image of each file, one after another\n"
    "  --pixels  writes the decoded first frame as a binary PPM (P6, 8-bit, alpha dropped) to\n"
    "            standard output and nothing else; a failed load writes nothing and exits 1\n"
    "  --formats one line per format: code, name, extensions, fuzz targets, sample folders\n"
    "            (tab-separated)\n";

// Filled by ParseArgs and only read afterwards; the defaults are a run without options, which
// prints the text form of page 0.
struct TOptions {
    bool Json = false;
    bool Digest = false;
    bool Pixels = false;
    bool Formats = false;
    // The page read first. With AllPages it is the start of the run, so --page 2 --all-pages gives
    // page 2 and those after it.
    int Page = 0;
    // Tells --page 0 from no --page at all, since Page is 0 in both cases; only the former labels
    // the output with the page.
    bool PageGiven = false;
    bool AllPages = false;
    std::vector<std::string> Files;
};

// The result of one page of one file. ReadPage fills it, and PrintText or JsonObject turns it into
// output.
struct TFileResult {
    std::string File;
    TInfoRows Common;
    TInfoRows Special;
    bool Abort = false;
    bool Truncated = false;
    std::string Reason; // why the reader gave up, when it did
    // Stays empty unless --digest is given. ReadPage also adds it to Common as a row, which is how
    // the text form shows it.
    std::string Digest;
    int Page = -1; // the page read, when pages were asked for
};

// Length of the well-formed UTF-8 sequence at s[i], or 0 when the byte there does not start one.
size_t Utf8SequenceLength(const std::string& s, size_t i) {
    // Where char is signed, bytes from 0x80 up would be negative and miss the range tests below.
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    size_t n;
    uint32_t cp;
    if (c < 0x80) return 1;
    // 0xC0 and 0xC1 could only begin overlong forms, so they are left out here and the final check
    // needs no case for two bytes.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else
        return 0;
    // A sequence cut off by the end of the string is refused before its missing bytes are read.
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and then
        // 0x20AC.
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
        // The loop header has no increment, so each case moves i on itself; continue goes to the
        // next byte of the text, while break only leaves the switch.
        switch (c) {
        case '"':
            out += "\\\"";
            ++i;
            continue;
        case '\\':
            out += "\\\\";
            ++i;
            continue;
        case '\b':
            out += "\\b";
            ++i;
            continue;
        case '\f':
            out += "\\f";
            ++i;
            continue;
        case '\n':
            out += "\\n";
            ++i;
            continue;
        case '\r':
            out += "\\r";
            ++i;
            continue;
        case '\t':
            out += "\\t";
            ++i;
            continue;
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

// Text form: control characters would break the one-row-per-line layout. The runs between them
// are appended whole.
void AppendTextValue(std::string& out, const std::string& s) {
    // Start of the stretch not yet copied. For a, tab, b the tab at 1 copies "a" and sets run to
    // 2, and the append after the loop copies "b".
    size_t run = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // Bytes from 0x80 up pass unchanged; the text form does not check for UTF-8 as JsonString
        // does.
        if (c >= 0x20 && c != 0x7F) continue;
        out.append(s, run, i - run);
        run = i + 1;
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    // When the text ends in a control character, run equals the size, which append accepts and
    // adds nothing for.
    out.append(s, run, std::string::npos);
}

void AppendTextRows(std::string& out, const TInfoRows& rows) {
    for (const TInfoRow& r : rows) {
        // A separator row becomes an empty line. In other rows the single raw tab divides name
        // from value, because tabs inside either are escaped.
        if (!r.Separator) {
            AppendTextValue(out, r.Parameter);
            out += '\t';
            AppendTextValue(out, r.Value);
        }
        out += '\n';
    }
}

// The text form's blocks go out in one system call each, past stdio: its buffer would first be
// allocated and the output asked whether it is a terminal. Nothing else of the text form is
// written to stdout.
void WriteOut(const std::string& s) {
    for (size_t done = 0; done < s.size();) {
        // write may take only part of the block, so the loop goes on from the count it returned.
        const ssize_t n = ::write(STDOUT_FILENO, s.data() + done, s.size() - done);
        // A signal arrived before anything was written; the same bytes are tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// The whole block is made first and written at once.
void PrintText(const TFileResult& f) {
    std::string out;
    // Only a starting size that spares regrowth; longer blocks still grow the string.
    out.reserve(4096);
    out += "== ";
    AppendTextValue(out, f.File);
    if (f.Page >= 0) out += " [" + std::to_string(f.Page) + "]";
    out += "\n[Common Info]\n";
    AppendTextRows(out, f.Common);
    out += "[Special Info]\n";
    AppendTextRows(out, f.Special);
    WriteOut(out);
}

std::string JsonRows(const TInfoRows& rows) {
    std::string out = "[";
    for (size_t i = 0; i < rows.size(); ++i) {
        const TInfoRow& r = rows[i];
        // The comma goes before every element but the first, since JSON allows none after the
        // last.
        out += i ? ",\n    " : "\n    ";
        if (r.Separator)
            out += "{\"separator\":true}";
        else
            out += "{\"parameter\":" + JsonString(r.Parameter) + ",\"value\":" + JsonString(r.Value) +
                ",\"help\":" + JsonString(r.Help) + "}";
    }
    // No rows give "[]" on one line.
    out += rows.empty() ? "]" : "\n  ]";
    return out;
}

std::string JsonObject(const TFileResult& f, bool digest) {
    std::string out = "{\n  \"file\": " + JsonString(f.File) +
        (f.Page >= 0 ? ",\n  \"page\": " + std::to_string(f.Page) : std::string()) +
        ",\n  \"common\": " + JsonRows(f.Common) + ",\n  \"special\": " + JsonRows(f.Special) +
        ",\n  \"abort\": " + (f.Abort ? "true" : "false") + ",\n  \"truncated\": " + (f.Truncated ? "true" : "false");
    // The keys page, reason and digest appear only when they apply; the others are present in
    // every object. The digest key depends on the option, not on whether the value is empty.
    if (!f.Reason.empty()) out += ",\n  \"reason\": " + JsonString(f.Reason);
    if (digest) out += ",\n  \"digest\": " + JsonString(f.Digest);
    out += "\n}";
    return out;
}

// Returns -1 when the program should go on, otherwise the exit code: 0 after --help, 2 for a bad
// command line. Arguments are handled in order, so --help or an error ends the scan and leaves the
// later ones unread.
int ParseArgs(int argc, char** argv, TOptions& opt) {
    // Cleared by "--", after which names that begin with a dash count as files.
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (options && a == "--")
            options = false;
        else if (options && a == "--json")
            opt.Json = true;
        else if (options && a == "--digest")
            opt.Digest = true;
        else if (options && a == "--pixels")
            opt.Pixels = true;
        else if (options && a == "--formats")
            opt.Formats = true;
        else if (options && a == "--all-pages")
            opt.AllPages = true;
        else if (options && a == "--page") {
            // Stays null when --page is the last argument; the test for i + 1 >= argc comes first
            // below and keeps it from being dereferenced.
            char* end = nullptr;
            const long n = i + 1 < argc ? std::strtol(argv[i + 1], &end, 10) : -1;
            // An empty argument needs its own test: strtol then stops at the terminating zero,
            // just as after a complete number. "3x" is caught by *end.
            if (i + 1 >= argc || *argv[i + 1] == '\0' || *end != '\0' || n < 0 || n > INT_MAX) {
                std::fprintf(stderr, "corvane-info: --page needs a number from 0\n%s", kUsage);
                return 2;
            }
            opt.Page = static_cast<int>(n);
            opt.PageGiven = true;
            // Steps over the number, which would otherwise be taken for a file name.
            ++i;
        } else if (options && (a == "--help" || a == "-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (options && a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "corvane-info: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        } else
            opt.Files.push_back(a);
    }
    // --formats takes no files, --pixels exactly one, and every other run at least one.
    if (opt.Formats ? !opt.Files.empty() : opt.Files.empty() || (opt.Pixels && opt.Files.size() != 1)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    return -1;
}

void PrintFormats() {
    for (const TIEFormatDescriptor* f : IEFormatDescriptors())
        std::printf("%d\t%s\t%s\t%s\t%s\n", f->FileType, f->FullName, f->LoadExtensions, f->FuzzTargets,
                    f->SampleFolders);
}

// The bytes the digest is taken of, in red, green, blue order, after a P6 header.
int WritePixels(TImageIO& io, const std::string& path) {
    // A refused file type gives exit code 1 without a message here, unlike the loop in main.
    if (!IEIsAcceptedFile(path)) return 1;
    try {
        io.LoadFromFile(path);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvane-info: %s\n", e.what());
        return 1;
    }
    TIEBgrRows rows(*io.GetIEBitmap());
    // Checked before the header is printed, so that a failed load leaves standard output empty.
    if (io.GetAborting() || rows.Width() <= 0 || rows.Height() <= 0) return 1;
    std::printf("P6\n%d %d\n255\n", rows.Width(), rows.Height());
    std::vector<uint8_t> rgb(rows.RowBytes());
    for (int y = 0; y < rows.Height(); ++y) {
        const uint8_t* bgr = rows.Row(y);
        // A row that cannot be had is written as zeros, black, because the header has already
        // promised width * height * 3 bytes.
        if (!bgr)
            std::fill(rgb.begin(), rgb.end(), 0);
        else
            for (size_t i = 0; i < rgb.size(); i += 3) {
                rgb[i] = bgr[i + 2];
                rgb[i + 1] = bgr[i + 1];
                rgb[i + 2] = bgr[i];
            }
        std::fwrite(rgb.data(), 1, rgb.size(), stdout);
    }
    // Flushing here lets a failing write of the buffered rest show in the exit code; at normal
    // exit it would go unnoticed.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// Reads one page of the file into io and its rows into f; false (with a message) when the
// platform failed.
bool ReadPage(TImageIO& io, const std::string& path, int page, bool digest, TFileResult& f) {
    f.File = path;
    try {
        // The digest describes this file's pixels, never a picture left from the one before.
        io.GetIEBitmap()->FreeImage();
        // The page is set in the parameters before the load, which has to know it when it reads
        // the file.
        IESelectPage(io.GetParams(), page);
        io.LoadFromFile(path);
        // The rows are built for an aborted load as well. Such a page is still printed, with Abort
        // and Reason telling what happened, and does not count as a failure for the return value.
        f.Common = BuildCommonInfoRows(io.GetParams(), io.GetReadExtent());
        f.Special = BuildSpecialInfoRows(io.GetParams(), path, io.GetReadExtent());
        f.Abort = io.GetAborting();
        f.Truncated = io.GetTruncated();
        f.Reason = io.GetFailureText();
        if (digest) {
            // Taken while io still holds this page's picture; the next call frees it. The row goes
            // last in Common, so JSON carries the digest both there and under its own key.
            f.Digest = IEBitmapDigest(*io.GetIEBitmap());
            TInfoRow row;
            row.Parameter = "Digest";
            row.Value = f.Digest;
            f.Common.push_back(row);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvane-info: %s\n", e.what());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    TOptions opt;
    // Comes before the codecs are installed, so help and usage errors end without that work.
    if (const int rc = ParseArgs(argc, argv, opt); rc >= 0) return rc;
    IEInstallDefaultCodecs();
    IEInstallMetafileModuleRasterizer();
    if (opt.Formats) {
        PrintFormats();
        return 0;
    }

    // One component for all files, as the window has.
    TImageIO io;
    // Returns before the opening bracket of the JSON array, so --json cannot add anything to the
    // picture bytes.
    if (opt.Pixels) return WritePixels(io, opt.Files[0]);
    int status = 0;
    // Kept across files and pages: skipped ones print no element, so an index could not tell
    // whether a comma is due.
    bool firstJson = true;
    // From here on a failure only sets status and moves on; returning early would leave the array
    // unclosed.
    if (opt.Json) std::fputs("[", stdout);
    for (const std::string& path : opt.Files) {
        // The window's rule: what it would not show is not read here either.
        if (!IEIsAcceptedFile(path)) {
            std::fprintf(stderr, "corvane-info: %s: not a file type Corvane reads\n", path.c_str());
            status = 1;
            continue;
        }
        const auto output = [&](const TFileResult& f) {
            if (opt.Json) {
                std::printf("%s\n%s", firstJson ? "" : ",", JsonObject(f, opt.Digest).c_str());
                firstJson = false;
            } else {
                PrintText(f);
            }
        };
        TFileResult f;
        if (!ReadPage(io, path, opt.Page, opt.Digest, f)) {
            status = 1;
            continue;
        }
        // The count comes from the parameters the load has filled, so a page number can be checked
        // only after reading.
        const TIEPages pages = IEPagesOf(io.GetParams(), path);
        // A count of 0 is treated as one page, so page 0 passes for a file that reports no pages.
        // With a count of 3, page 3 is refused, since pages count from 0.
        if (opt.Page >= std::max(pages.Count, 1)) {
            std::fprintf(stderr, "corvane-info: %s: no %s %d (%d in the file)\n", path.c_str(),
                         IEPageKindName(pages.Kind), opt.Page, pages.Count);
            status = 1;
            continue;
        }
        // Otherwise Page stays -1 and neither output form mentions a page.
        if (opt.PageGiven || opt.AllPages) f.Page = opt.Page;
        output(f);
        // The count is the one the page read first found: later pages cost only when read.
        for (int page = opt.Page + 1; opt.AllPages && page < pages.Count; ++page) {
            TFileResult next;
            if (!ReadPage(io, path, page, opt.Digest, next)) {
                // A later page that fails ends this file only; the pages already printed stay and
                // the next file is still read.
                status = 1;
                break;
            }
            next.Page = page;
            output(next);
        }
    }
    // With no element printed the bracket follows directly and gives "[]"; otherwise it gets a
    // line of its own.
    if (opt.Json) std::fputs(firstJson ? "]\n" : "\n]\n", stdout);
    return status;
}
