/*
 * Presents the file system as a tree of a desktop, a computer with its volumes, and the folders
 * below them, and supplies the directory searches, mask matching and name order that file lists
 * need. A place in the tree is a byte list of items; a folder object turns an item into a path, a
 * label, an icon, a sort key or the next folder object, and a path can be parsed back into such a
 * list. Enumerating a folder can leave its entries in one shared slot, which the next directory
 * search empties. Both ways of listing a folder ask a replaceable access check first.
 */
#include "platform/shellns.h"

#include <algorithm>
#include <mutex>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <locale.h>
#include <mntent.h>
#include <unordered_map>

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

const char* const kComputerParsingName = "computer:///";

namespace {

// Built on first use, so it exists even for callers that run during static initialisation. It has
// no lock: SetFolderAccessCheck has to run before other threads look at folders.
TFolderAccessCheck& AccessCheck() {
    static TFolderAccessCheck check;
    return check;
}

// A slash is added only where folder lacks one: "/" and "etc" give "/etc", not "//etc".
std::string JoinPath(const std::string& folder, std::string_view name) {
    std::string p = folder;
    if (p.empty() || p.back() != '/') p += '/';
    p.append(name);
    return p;
}

bool IsDirectoryPath(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsDotOrDotDot(const char* n) { return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)); }

unsigned char AsciiLower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Length of the UTF-8 sequence starting at s[i] (1 for a stray byte).
size_t Utf8SeqLen(std::string_view s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The top bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes. A continuation
    // byte such as 0x80 fits no case and counts as 1.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // A sequence cut off by the end of the string falls back to 1, which also keeps the loop below
    // from reading past the end.
    if (i + n > s.size()) return 1;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
    return n;
}

// Decodes UTF-8; a byte that is not part of a valid sequence becomes U+DC80 + byte, so every name,
// valid or not, has a distinct decoding.
std::wstring DecodeUtf8(std::string_view s) {
    std::wstring out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        size_t n = Utf8SeqLen(s, i);
        unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp;
        if (n == 1) {
            // A stray byte is 0x80 or higher, so the sum lies in 0xDC80 to 0xDCFF, the range that
            // AppendTextRunKey leaves out of case folding.
            cp = c < 0x80 ? c : 0xDC00 + c;
        } else {
            // 0x7F >> n leaves the payload bits of the lead byte, 0x1F for two bytes and 0x0F for
            // three. C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
            cp = c & (0x7F >> n);
            for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
            // The smallest code point that needs n bytes. C0 80 decodes to 0, below 0x80, so it
            // becomes two stray bytes instead of a second spelling of the zero character.
            static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
            if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
                out.push_back(static_cast<wchar_t>(0xDC00 + c)); // overlong or surrogate: byte by byte
                i += 1;
                continue;
            }
        }
        out.push_back(static_cast<wchar_t>(cp));
        i += n;
    }
    return out;
}

// Order-preserving encoding of a positive 31-bit value without zero bytes (extended UTF-8 form).
void AppendWeight(std::string& out, uint32_t v) {
    // Zero is raised to 1 because KeyInto ends a text run with a zero byte; the upper limit keeps
    // v within the six-byte form.
    if (v == 0) v = 1;
    if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
    if (v < 0x80) {
        out.push_back(static_cast<char>(v));
        return;
    }
    // Longer forms have a larger lead byte and put the high bits first, so comparing bytes
    // compares values: 0x7F stays one byte and sorts before 0x141, which becomes C5 81.
    int n = v < 0x800 ? 2 : v < 0x10000 ? 3 : v < 0x200000 ? 4 : v < 0x4000000 ? 5 : 6;
    static const unsigned char kLead[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    char buf[6];
    for (int k = n - 1; k > 0; --k) {
        buf[k] = static_cast<char>(0x80 | (v & 0x3F));
        v >>= 6;
    }
    buf[0] = static_cast<char>(kLead[n] | v);
    out.append(buf, static_cast<size_t>(n));
}

struct TLocales {
    locale_t Collate = nullptr;
    locale_t Ctype = nullptr;
    TLocales() {
        Collate = newlocale(LC_COLLATE_MASK, "", nullptr);
        if (!Collate) Collate = newlocale(LC_COLLATE_MASK, "C", nullptr);
        // Case folding needs Unicode tables, which the plain C locale lacks.
        Ctype = newlocale(LC_CTYPE_MASK, "", nullptr);
        // The decoder yields Unicode code points, so a ctype locale with another character set is
        // dropped for C.UTF-8. If that cannot be made either, Ctype stays null and non-ASCII runs
        // are left unfolded.
        if (Ctype && std::strcmp(nl_langinfo_l(CODESET, Ctype), "UTF-8") != 0) {
            freelocale(Ctype);
            Ctype = nullptr;
        }
        if (!Ctype) Ctype = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    }
};

// Made once, on the first key, and kept for the life of the process. Cached weights and keys from
// different builders stay comparable because they come from this one pair.
const TLocales& Locales() {
    static TLocales locales;
    return locales;
}

// Folds the run to lower case, has the collation locale turn it into weights and writes those so
// that plain byte order applies. Runs of pure ASCII skip the decoder and the ctype tables.
void AppendTextRunKey(std::string& out, std::string_view run) {
    const TLocales& loc = Locales();
    bool ascii = true;
    for (char ch : run)
        if (static_cast<unsigned char>(ch) >= 0x80) ascii = false;
    std::wstring w;
    if (ascii) {
        w.resize(run.size());
        for (size_t i = 0; i < run.size(); ++i) w[i] = AsciiLower(static_cast<unsigned char>(run[i]));
    } else {
        w = DecodeUtf8(run);
        if (loc.Ctype)
            for (wchar_t& c : w)
                if (c < 0xDC00 || c > 0xDCFF) c = static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), loc.Ctype));
    }
    std::wstring x;
    if (loc.Collate) {
        // The first call measures and the second fills; the count leaves out the terminator, hence
        // need + 1 and the resize back. On failure the folded characters serve as weights, so the
        // run still gets a place in the order.
        size_t need = wcsxfrm_l(nullptr, w.c_str(), 0, loc.Collate);
        if (need != static_cast<size_t>(-1)) {
            x.resize(need + 1);
            wcsxfrm_l(x.data(), w.c_str(), need + 1, loc.Collate);
            x.resize(need);
        } else {
            x = w;
        }
    } else {
        x = w;
    }
    for (wchar_t c : x) AppendWeight(out, static_cast<uint32_t>(c));
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

// ---- Attributes and the directory search -------------------------------------------------------

namespace {

// Glob with "*" and "?" (one character, a whole UTF-8 sequence), ASCII case ignored. The star
// backtracks only to its latest position, so the work stays linear in practice.
bool GlobMatch(std::string_view name, std::string_view mask) {
    // starM is the latest star in the mask and starN the place in the name where its match ends.
    // On a mismatch the star takes one more byte and the rest of the mask is tried again. With
    // "a*b" on "aXbb" the star tries nothing, then "X", then "Xb", and the last "b" matches.
    size_t n = 0, m = 0, starM = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        // Tested before the literal comparison, or a star in the mask could be used up by a real
        // "*" in the name.
        if (m < mask.size() && mask[m] == '*') {
            starM = m++;
            starN = n;
        } else if (m < mask.size() && mask[m] == '?') {
            n += Utf8SeqLen(name, n);
            ++m;
        } else if (m < mask.size() &&
                   AsciiLower(static_cast<unsigned char>(mask[m])) == AsciiLower(static_cast<unsigned char>(name[n]))) {
            ++n;
            ++m;
        } else if (starM != std::string_view::npos) {
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size();
}

} // namespace

// A name without a dot gets a second try with the final ".*" cut off: "Makefile" fails "make*.*"
// but matches "make*".
bool MatchesMask(std::string_view name, std::string_view mask) {
    if (mask == "*" || mask == "*.*") return true;
    if (GlobMatch(name, mask)) return true;
    // "name.*" matches a name without any extension as well.
    if (mask.size() >= 2 && mask.substr(mask.size() - 2) == ".*" && name.find('.') == std::string_view::npos)
        return GlobMatch(name, mask.substr(0, mask.size() - 2));
    return false;
}

// Empty pieces and the blanks around a mask are dropped: "*.c; *.h;" gives two masks, and an empty
// list gives none.
std::vector<std::string> SplitMaskList(std::string_view maskList) {
    std::vector<std::string> masks;
    size_t start = 0;
    while (start <= maskList.size()) {
        size_t end = maskList.find(';', start);
        if (end == std::string_view::npos) end = maskList.size();
        std::string_view m = maskList.substr(start, end - start);
        while (!m.empty() && (m.front() == ' ' || m.front() == '\t')) m.remove_prefix(1);
        while (!m.empty() && (m.back() == ' ' || m.back() == '\t')) m.remove_suffix(1);
        if (!m.empty()) masks.emplace_back(m);
        start = end + 1;
    }
    return masks;
}

// When each mask has the plain form "*.ext", one hash lookup per name replaces a glob per mask. A
// single mask of another form, such as "*.tar.gz" or "a*.c", turns the shortcut off for the whole
// list. An empty list turns it off too, and Hits then returns 0.
TMaskMatcher::TMaskMatcher(std::string_view maskList) : fMasks(SplitMaskList(maskList)) {
    fByExtension = !fMasks.empty();
    for (const std::string& m : fMasks) {
        const bool simple =
            m.size() > 2 && m[0] == '*' && m[1] == '.' && m.find_first_of("*?.", 2) == std::string::npos;
        if (!simple) {
            fByExtension = false;
            break;
        }
        std::string ext = m.substr(2);
        for (char& c : ext) c = static_cast<char>(AsciiLower(static_cast<unsigned char>(c)));
        // Counted, not just recorded: a list that names "*.c" twice has to give 2 from Hits, as
        // the mask-by-mask path does.
        ++fExtensions[ext];
    }
    if (!fByExtension) fExtensions.clear();
}

int TMaskMatcher::Hits(std::string_view name) const {
    if (fByExtension) {
        // "*.ext" matches exactly the names whose last dot is followed by ext.
        const size_t dot = name.rfind('.');
        if (dot == std::string_view::npos) return 0;
        char ext[64];
        const std::string_view tail = name.substr(dot + 1);
        if (tail.size() >= sizeof ext) return 0; // longer than any extension of the list
        for (size_t i = 0; i < tail.size(); ++i)
            ext[i] = static_cast<char>(AsciiLower(static_cast<unsigned char>(tail[i])));
        const auto it = fExtensions.find(std::string(ext, tail.size()));
        return it == fExtensions.end() ? 0 : it->second;
    }
    int hits = 0;
    for (const std::string& m : fMasks) hits += MatchesMask(name, m) ? 1 : 0;
    return hits;
}

// ---- One read of a folder serves two users ------------------------------------------------------
//
// At start the folder tree reads the shown folder for its subfolders and the file list reads it for
// its files, one right after the other. The tree's read keeps every entry name and type; the next
// directory search of the same folder takes them over instead of reading again, provided the
// folder is the same (device, inode) and unchanged (modification and change times, size). A
// change made in the same tick of the file system's clock as the read would not show in those
// times, so a read of a folder modified within the last kRecentChange is not kept; and a kept read
// serves once, within kSnapshotLife.

namespace {

// One slot for the whole process: a newly kept read replaces the earlier one, whichever folder
// that was for. Entries holds the names and d_type values as readdir gave them, hidden entries and
// DT_UNKNOWN included, so the search can filter by its own rules.
struct TFolderRead {
    bool Valid = false;
    struct stat State {};
    std::chrono::steady_clock::time_point Made;
    std::vector<std::pair<std::string, unsigned char>> Entries;
};

std::mutex gFolderReadMutex;
TFolderRead gFolderRead;

constexpr auto kSnapshotLife = std::chrono::seconds(2);
constexpr auto kRecentChange = std::chrono::milliseconds(50);

bool SameFolderState(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
        a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
        a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

bool ChangedRecently(const struct stat& st) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    auto ns = [](const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; };
    // The later of the two times counts. A time in the future gives a negative age, which is below
    // the limit as well, so such a read is not kept.
    const int64_t newest = std::max(ns(st.st_mtim), ns(st.st_ctim));
    return ns(now) - newest < std::chrono::duration_cast<std::chrono::nanoseconds>(kRecentChange).count();
}

void KeepFolderRead(const struct stat& state, std::vector<std::pair<std::string, unsigned char>>&& entries) {
    if (ChangedRecently(state)) return;
    const std::lock_guard<std::mutex> lock(gFolderReadMutex);
    gFolderRead.Valid = true;
    gFolderRead.State = state;
    gFolderRead.Made = std::chrono::steady_clock::now();
    gFolderRead.Entries = std::move(entries);
}

// Hands over the kept entries if they describe the folder open on dfd. The state comes from the
// descriptor and not from a path, so it belongs to the very folder that will be searched.
bool TakeFolderRead(int dfd, std::vector<std::pair<std::string, unsigned char>>& entries) {
    struct stat now {};
    if (fstat(dfd, &now) != 0) return false;
    const std::lock_guard<std::mutex> lock(gFolderReadMutex);
    if (!gFolderRead.Valid) return false;
    const bool fresh = std::chrono::steady_clock::now() - gFolderRead.Made < kSnapshotLife;
    const bool same = SameFolderState(gFolderRead.State, now);
    if (fresh && same) entries = std::move(gFolderRead.Entries);
    // Emptied whether or not it matched: a search of another folder also uses up the kept read.
    gFolderRead = TFolderRead();
    return fresh && same;
}

} // namespace

TDirectorySearch::~TDirectorySearch() { Close(); }

// Starts a search, first ending an earlier one on the same object. False means that the folder
// name is empty, the access check refused it or it could not be opened; fDir is then null and Next
// returns false at once.
bool TDirectorySearch::Open(const std::string& folder, TDetail detail) {
    Close();
    fDetail = detail;
    if (folder.empty() || !FolderAccessAllowed(folder)) return false;
    fDir = opendir(folder.c_str());
    fReplay.clear();
    fReplayAt = 0;
    // The directory is opened even when a kept read is at hand, because Accept and SizeOf look
    // entries up relative to its descriptor. If nothing is taken over, fReplay stays empty and
    // Next reads the directory itself.
    if (fDir) TakeFolderRead(dirfd(static_cast<DIR*>(fDir)), fReplay);
    return fDir != nullptr;
}

void TDirectorySearch::Close() {
    if (fDir) closedir(static_cast<DIR*>(fDir));
    fDir = nullptr;
    fReplay.clear();
    fReplayAt = 0;
}

// Turns one raw entry into rec if it passes the attribute filter; replayed and freshly read
// entries both come through here. When the answer is false, rec is left as it was.
bool TDirectorySearch::Accept(const char* name, unsigned char type, int searchAttr, TSearchRec& rec) {
    const int dfd = dirfd(static_cast<DIR*>(fDir));
    if (IsDotOrDotDot(name)) return false;
    int attr = 0;
    struct stat st;
    if (type == DT_UNKNOWN) {
        if (fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false; // vanished meanwhile
        // DT_CHR stands in for the remaining special kinds; what matters below is that it is not
        // DT_REG and so gives faSysFile.
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_CHR;
    }
    if (type == DT_DIR) {
        attr |= faDirectory;
    } else if (type == DT_LNK) {
        // A link takes the folder attribute from its target. A link that leads nowhere stays a
        // plain entry.
        if (fstatat(dfd, name, &st, 0) == 0 && S_ISDIR(st.st_mode)) attr |= faDirectory;
    } else if (type != DT_REG) {
        attr |= faSysFile;
    }
    if (name[0] == '.') attr |= faHidden;
    if (!AttrMatchesSearch(attr, searchAttr)) return false;
    rec.Name.assign(name);
    // -1 means unknown: it remains in a search without details, and for a file or link whose
    // target cannot be looked at.
    rec.Size = -1;
    if (fDetail == sdDetailed) {
        // A link without a target gives ENOENT and is not marked read-only. The bit is added after
        // the filter above, so searchAttr is not matched against it.
        if (faccessat(dfd, name, W_OK, 0) != 0 && errno != ENOENT) attr |= faReadOnly;
        if (!(attr & faDirectory) && fstatat(dfd, name, &st, 0) == 0)
            rec.Size = st.st_size;
        else if (attr & faDirectory)
            rec.Size = 0;
    }
    rec.Attr = attr;
    return true;
}

bool TDirectorySearch::Next(int searchAttr, TSearchRec& rec) {
    if (!fDir) return false;
    if (!fReplay.empty()) {
        while (fReplayAt < fReplay.size()) {
            // The position moves on before Accept decides, so a rejected entry is not looked at
            // again on the next call.
            const auto& [name, type] = fReplay[fReplayAt++];
            if (Accept(name.c_str(), type, searchAttr, rec)) return true;
        }
        // A finished replay must not fall through to readdir, which would deliver the same folder
        // a second time.
        return false;
    }
    DIR* dir = static_cast<DIR*>(fDir);
    for (;;) {
        errno = 0;
        dirent* e = readdir(dir);
        if (!e) return false;
        if (Accept(e->d_name, e->d_type, searchAttr, rec)) return true;
    }
}

// Fetches one size on demand during a search without details. Links are followed, folders count as
// 0, and -1 means that no search is open or the entry cannot be looked at.
int64_t TDirectorySearch::SizeOf(const std::string& name) const {
    if (!fDir) return -1;
    struct stat st;
    if (fstatat(dirfd(static_cast<DIR*>(fDir)), name.c_str(), &st, 0) != 0) return -1;
    return S_ISDIR(st.st_mode) ? 0 : st.st_size;
}

int64_t SearchSizeOf(const std::string& path) {
    struct stat st;
    // lstat answers for a link whose target is gone and gives the size of the link itself; SizeOf
    // returns -1 in that case.
    if (stat(path.c_str(), &st) != 0 && lstat(path.c_str(), &st) != 0) return -1;
    return S_ISDIR(st.st_mode) ? 0 : st.st_size;
}

bool DirectoryExists(const std::string& path) { return IsDirectoryPath(path); }

bool ShellRename(const std::string& oldPath, const std::string& newPath) {
    if (oldPath.empty() || newPath.empty() || oldPath == newPath) return false;
    // The flag makes the kernel check and rename in one step, so nothing can appear under the new
    // name in between.
    if (renameat2(AT_FDCWD, oldPath.c_str(), AT_FDCWD, newPath.c_str(), RENAME_NOREPLACE) == 0) return true;
    // Other errors, such as EEXIST for a taken name, are final: going on to the plain rename could
    // replace the target.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace flag: check first (a race the shell has as well).
    struct stat st;
    // lstat, so that a link without a target also counts as a taken name.
    if (lstat(newPath.c_str(), &st) == 0) return false;
    return rename(oldPath.c_str(), newPath.c_str()) == 0;
}

// ---- Text order --------------------------------------------------------------------------------

struct TNaturalKeyBuilder::TCache {
    // Looked up by the run itself, without making a string of it first.
    struct THash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    // Maps a text run to its finished weights. File names in a folder often share runs such as
    // extensions, and the collation calls are the costly part of a key.
    std::unordered_map<std::string, std::string, THash, std::equal_to<>> Runs;
};

TNaturalKeyBuilder::TNaturalKeyBuilder() : fCache(std::make_unique<TCache>()) {}
TNaturalKeyBuilder::~TNaturalKeyBuilder() = default;

// Layout: a digit run is 0x01, its length in four bytes, its digits; a text run is 0x02, its collation
// weights (never a zero byte) and a 0x00 end. Plain byte order of two keys is the natural order.
std::string TNaturalKeyBuilder::Key(std::string_view text) {
    std::string key;
    KeyInto(text, key);
    return key;
}

// Cuts text into alternating runs of digits and other characters. "a2" gives 02, the weights of
// "a", 00, 01, 00 00 00 01, "2"; "a10" has length 2 where "a2" has 1 and so sorts after it.
void TNaturalKeyBuilder::KeyInto(std::string_view text, std::string& key) {
    key.clear();
    size_t i = 0;
    while (i < text.size()) {
        bool digits = IsDigit(text[i]);
        size_t j = i + 1;
        while (j < text.size() && IsDigit(text[j]) == digits) ++j;
        std::string_view run = text.substr(i, j - i);
        if (digits) {
            // Putting the length first, high byte first, makes a longer number the larger one
            // without parsing it, so long numbers cannot overflow. Leading zeros count: "007" has
            // length 3 and sorts after "10".
            uint32_t len = static_cast<uint32_t>(run.size());
            key.push_back('\x01');
            for (int s = 24; s >= 0; s -= 8) key.push_back(static_cast<char>((len >> s) & 0xFF));
            key.append(run);
        } else {
            key.push_back('\x02');
            // Bounds the memory by starting over. It has to come before the lookup, because
            // clearing would invalidate the iterator.
            if (fCache->Runs.size() > 65536) fCache->Runs.clear();
            auto it = fCache->Runs.find(run);
            if (it == fCache->Runs.end()) {
                it = fCache->Runs.emplace(std::string(run), std::string()).first;
                AppendTextRunKey(it->second, run);
            }
            key.append(it->second);
            // Zero is below the weight bytes, so a run that is the beginning of a longer one sorts
            // first.
            key.push_back('\0');
        }
        i = j;
    }
}

std::string NaturalKey(std::string_view text) {
    // One builder per thread, since KeyInto changes the cache without a lock.
    thread_local TNaturalKeyBuilder builder;
    return builder.Key(text);
}

// Both keys are built on each call, so for sorting many names it is cheaper to keep the keys and
// compare those. 0 does not mean equal bytes: "A" and "a" share one key.
int NaturalCompare(std::string_view a, std::string_view b) {
    int c = NaturalKey(a).compare(NaturalKey(b));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// ---- Item identifier lists ---------------------------------------------------------------------

size_t ILGetSize(const uint8_t* list) {
    if (!list) return 0;
    // Starts with the two bytes of the terminator. The walk follows the size fields without a
    // limit, so the list has to end in a zero size; FromBytes is the reader that takes a length.
    size_t size = 2;
    for (const uint8_t* p = list; p; p = ILGetNext(p)) {
        uint16_t cb = static_cast<uint16_t>(p[0] | (p[1] << 8));
        if (cb == 0) break;
        size += cb;
    }
    return size;
}

// Steps by the little-endian size, which counts its own two bytes. After the last item the result
// points at the terminator and is not null; null comes one step later, so loops test the size too.
const uint8_t* ILGetNext(const uint8_t* item) {
    if (!item) return nullptr;
    uint16_t cb = static_cast<uint16_t>(item[0] | (item[1] << 8));
    if (cb == 0) return nullptr;
    return item + cb;
}

// Copies whole items up to the terminator or the limit and adds a terminator of its own. Split
// relies on this: given one item's size, it copies that item alone. A null pointer gives an empty
// list.
TItemIDList TItemIDList::FromBytes(const uint8_t* data, size_t maxLen) {
    TItemIDList list;
    list.fBytes.clear();
    size_t pos = 0;
    while (data && pos + 2 <= maxLen) {
        uint16_t cb = static_cast<uint16_t>(data[pos] | (data[pos + 1] << 8));
        // The smallest item is 3 bytes, two for the size and one for the kind. Payload subtracts
        // the same 3, so a smaller size would wrap there.
        if (cb < 3 || pos + cb > maxLen) break; // terminator, or an item that would run past the end
        list.fBytes.insert(list.fBytes.end(), data + pos, data + pos + cb);
        pos += cb;
    }
    list.fBytes.push_back(0);
    list.fBytes.push_back(0);
    return list;
}

// The layout is size, kind, payload, terminator: "ab" gives 05 00, the kind, 61 62, 00 00. The
// size has 16 bits, so a payload is cut at 65532 bytes to keep 3 plus its length from wrapping.
TItemIDList TItemIDList::Item(uint8_t kind, std::string_view payload) {
    TItemIDList list;
    if (payload.size() > 0xFFFF - 3) payload = payload.substr(0, 0xFFFF - 3);
    uint16_t cb = static_cast<uint16_t>(3 + payload.size());
    list.fBytes.clear();
    list.fBytes.push_back(static_cast<uint8_t>(cb & 0xFF));
    list.fBytes.push_back(static_cast<uint8_t>(cb >> 8));
    list.fBytes.push_back(kind);
    list.fBytes.insert(list.fBytes.end(), payload.begin(), payload.end());
    list.fBytes.push_back(0);
    list.fBytes.push_back(0);
    return list;
}

int TItemIDList::ItemCount() const {
    int n = 0;
    for (const uint8_t* p = fBytes.data(); p && (p[0] | p[1]); p = ILGetNext(p)) ++n;
    return n;
}

// Drops this list's terminator and keeps the other's, so both lists must end in their two zero
// bytes. Joining an empty list gives a copy.
TItemIDList TItemIDList::Join(const TItemIDList& other) const {
    TItemIDList list;
    list.fBytes.assign(fBytes.begin(), fBytes.end() - 2);
    list.fBytes.insert(list.fBytes.end(), other.fBytes.begin(), other.fBytes.end());
    return list;
}

std::vector<TItemIDList> TItemIDList::Split() const {
    std::vector<TItemIDList> items;
    for (const uint8_t* p = fBytes.data(); p && (p[0] | p[1]); p = ILGetNext(p)) {
        uint16_t cb = static_cast<uint16_t>(p[0] | (p[1] << 8));
        items.push_back(FromBytes(p, cb));
    }
    return items;
}

// Shows the first item alone, whatever follows it. The view points into fBytes and ends with the
// list or its next change.
std::string_view TItemIDList::Payload() const {
    if (IsEmpty()) return {};
    uint16_t cb = static_cast<uint16_t>(fBytes[0] | (fBytes[1] << 8));
    return std::string_view(reinterpret_cast<const char*>(fBytes.data()) + 3, cb - 3u);
}

// ---- Where things are --------------------------------------------------------------------------

std::string HomeFolderPath() {
    const char* home = getenv("HOME");
    if (home && *home) return home;
    // Stands in when HOME is unset or empty, so callers get a non-empty path but have to allow for
    // a home of "/".
    return "/";
}

namespace {

// XDG_DESKTOP_DIR from user-dirs.dirs: a line XDG_DESKTOP_DIR="$HOME/Desktop" or an absolute path.
std::string XdgDesktopDir(const std::string& home) {
    const char* cfg = getenv("XDG_CONFIG_HOME");
    std::string file = (cfg && *cfg) ? std::string(cfg) : home + "/.config";
    file += "/user-dirs.dirs";
    FILE* f = fopen(file.c_str(), "re");
    if (!f) return {};
    std::string result;
    char line[4096];
    while (fgets(line, sizeof line, f)) {
        std::string_view s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        constexpr std::string_view kKey = "XDG_DESKTOP_DIR=";
        if (s.substr(0, kKey.size()) != kKey) continue;
        s.remove_prefix(kKey.size());
        if (s.size() < 2 || s.front() != '"' || s.back() != '"') continue;
        s = s.substr(1, s.size() - 2);
        std::string value;
        if (s.substr(0, 5) == "$HOME") {
            value = home;
            s.remove_prefix(5);
        } else if (s.empty() || s.front() != '/') {
            continue;
        }
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '\\' && i + 1 < s.size()) ++i;
            value.push_back(s[i]);
        }
        // A later valid line replaces an earlier one, so reading goes on to the end of the file.
        result = value;
    }
    fclose(f);
    return result;
}

std::string StripTrailingSlashes(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// folder must come without a trailing slash. The character after the shared beginning has to be a
// slash, so "/mnt/ab" is not under "/mnt/a". The root is handled first because its own slash would
// fail that test. A folder counts as under itself.
bool IsUnder(const std::string& path, const std::string& folder) {
    if (folder == "/") return !path.empty() && path[0] == '/';
    return path == folder ||
        (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

struct TMountEntry {
    std::string Dir, Type, Device, Options;
};

// Entries keep the table's order, so a directory that was mounted over turns up again further
// down. The strings are copied because getmntent_r reuses ent and buf for the next line.
std::vector<TMountEntry> ReadMountTable() {
    std::vector<TMountEntry> mounts;
    FILE* f = setmntent("/proc/self/mounts", "re");
    if (!f) f = setmntent("/etc/mtab", "re");
    if (!f) return mounts;
    mntent ent;
    char buf[8192];
    while (getmntent_r(f, &ent, buf, sizeof buf))
        mounts.push_back({ent.mnt_dir, ent.mnt_type, ent.mnt_fsname, ent.mnt_opts});
    endmntent(f);
    return mounts;
}

bool IsPseudoFsType(const std::string& t) {
    static const char* const kTypes[] = {
        "proc",      "sysfs",           "tmpfs",       "devtmpfs",   "devpts", "cgroup",     "cgroup2",  "securityfs",
        "debugfs",   "tracefs",         "pstore",      "bpf",        "mqueue", "hugetlbfs",  "configfs", "fusectl",
        "autofs",    "binfmt_misc",     "overlay",     "squashfs",   "nsfs",   "rpc_pipefs", "efivarfs", "ramfs",
        "selinuxfs", "fuse.gvfsd-fuse", "fuse.portal", "fuse.lxcfs", "nfsd",   "devfs",      "none"};
    for (const char* k : kTypes)
        if (t == k) return true;
    return false;
}

// Compares whole options between commas, so "ro" is not found in "errors=remount-ro".
bool HasOption(const std::string& options, std::string_view opt) {
    size_t start = 0;
    while (start <= options.size()) {
        size_t end = options.find(',', start);
        if (end == std::string::npos) end = options.size();
        if (std::string_view(options).substr(start, end - start) == opt) return true;
        start = end + 1;
    }
    return false;
}

// Lexically normalised absolute path: no ".", no "..", no repeated or trailing "/".
std::string NormalisePath(const std::string& path) {
    // Works on the text: "/a/./b/../c/" becomes "/a/c" without following links, so ".." after a
    // link removes the link's name. The result is empty only for a relative path whose working
    // directory cannot be read.
    std::string abs = path;
    if (abs.empty() || abs[0] != '/') {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return {};
        abs = std::string(cwd) + "/" + abs;
    }
    std::vector<std::string_view> parts;
    std::string_view s(abs);
    size_t i = 0;
    while (i < s.size()) {
        size_t j = s.find('/', i);
        if (j == std::string_view::npos) j = s.size();
        std::string_view part = s.substr(i, j - i);
        if (part == "..") {
            // At the root there is nothing to remove, so "/../a" is "/a".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (auto p : parts) {
        out += '/';
        out.append(p);
    }
    return out.empty() ? "/" : out;
}

std::string RealPath(const std::string& path) {
    char* r = realpath(path.c_str(), nullptr);
    if (!r) return {};
    std::string s(r);
    free(r);
    return s;
}

// "/mnt/usb/" gives "usb". The root gives an empty string, so GetDisplayNameOf has a label of its
// own for it.
std::string BaseName(const std::string& path) {
    std::string p = StripTrailingSlashes(path);
    size_t k = p.rfind('/');
    return k == std::string::npos ? p : p.substr(k + 1);
}

// The real paths of a folder and of every folder on the way down to it. Reached through links, the way
// down is not the folder's real ancestry: ping/to-pong is really pong, but ping lies above it too.
std::vector<std::string> RealAncestry(const std::string& folder) {
    std::vector<std::string> out;
    // Walks up the path as written: for "/a/b" it resolves "/a/b", "/a" and "/". A level that
    // cannot be resolved is left out and the walk goes on.
    std::string p = StripTrailingSlashes(folder);
    while (!p.empty()) {
        std::string real = RealPath(p);
        if (!real.empty()) out.push_back(std::move(real));
        if (p == "/") break;
        size_t k = p.rfind('/');
        if (k == std::string::npos) break;
        p = k == 0 ? std::string("/") : p.substr(0, k);
    }
    return out;
}

// A link inside a folder whose target holds that folder or one above it on the way down: following it
// would give an endless tree (up to the kernel's limit of links in one path).
bool IsLoopLink(const std::vector<std::string>& ancestry, const std::string& linkPath) {
    std::string target = RealPath(linkPath);
    // A link that cannot be resolved counts as a loop and is not followed either.
    if (target.empty()) return true;
    // With an ancestry of /a/b, /a and /, a link to /a is a loop because /a/b lies under it; a
    // link to /a/c is not.
    for (const std::string& a : ancestry)
        if (IsUnder(a, target)) return true;
    return false;
}

// The ancestry of one folder, made when its first link to a folder turns up.
class TLoopCheck {
public:
    // Keeps a reference, so the string has to outlive this object; both users pass their own
    // folder parameter.
    explicit TLoopCheck(const std::string& folder) : fFolder(folder) {}
    bool IsLoop(const char* name) {
        if (!fMade) {
            fAncestry = RealAncestry(fFolder);
            fMade = true;
        }
        return IsLoopLink(fAncestry, JoinPath(fFolder, name));
    }

private:
    const std::string& fFolder;
    std::vector<std::string> fAncestry;
    bool fMade = false;
};

// Whether folder holds at least one folder (hidden ones included, loop links not). An unreadable
// folder answers yes, so that the user can still try to open it.
// The link count of a folder is 2 plus its subfolders where the file system keeps it (ext4, xfs,
// tmpfs); 1 says it does not (btrfs, many FUSE file systems, an ext4 folder past 65,000
// subfolders). 0 when the folder cannot be looked at.
nlink_t FolderLinkCount(const std::string& folder) {
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
    return st.st_nlink;
}

bool FolderHasSubfolders(const std::string& folder) {
    if (!FolderAccessAllowed(folder)) return true;
    // Answered from the link count where the file system keeps one, so that a folder of many files
    // is not read to find none; links to folders give no button there (opening the folder lists them).
    const nlink_t links = FolderLinkCount(folder);
    // The ".." of a subfolder links back here, so 3 means one subfolder. 1 and 0 tell nothing and
    // lead on to reading the entries.
    if (links > 2) return true;
    if (links == 2) return false;
    DIR* d = opendir(folder.c_str());
    if (!d) return errno == EACCES || errno == EPERM;
    int dfd = dirfd(d);
    bool found = false;
    TLoopCheck loops(folder);
    while (!found) {
        dirent* e = readdir(d);
        if (!e) break;
        if (IsDotOrDotDot(e->d_name)) continue;
        unsigned char type = e->d_type;
        struct stat st;
        if (type == DT_UNKNOWN) {
            if (fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
        }
        if (type == DT_DIR) {
            found = true;
        } else if (type == DT_LNK && fstatat(dfd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode)) {
            // A loop link does not settle the answer: reading goes on, and a later entry can still
            // give yes.
            found = !loops.IsLoop(e->d_name);
        }
    }
    closedir(d);
    return found;
}

// The entries of a file-system folder as name items.
TEnumResult EnumFolder(const std::string& folder, uint32_t flags, std::vector<TItemIDList>& items) {
    // A refused or unopenable folder fails with items untouched; otherwise entries are appended
    // behind what the list already holds.
    if (!FolderAccessAllowed(folder)) return erFailed;
    DIR* d = opendir(folder.c_str());
    if (!d) return erFailed;
    int dfd = dirfd(d);
    TLoopCheck loops(folder);
    // Every entry is kept for a directory search of the same folder that may follow at once.
    struct stat before {};
    const bool keep = fstat(dfd, &before) == 0;
    std::vector<std::pair<std::string, unsigned char>> seen;
    for (;;) {
        dirent* e = readdir(d);
        if (!e) break;
        if (IsDotOrDotDot(e->d_name)) continue;
        // Recorded ahead of the filters and with the type as readdir gave it, because the search
        // may want hidden entries and files that flags leave out here.
        if (keep) seen.emplace_back(e->d_name, e->d_type);
        if (e->d_name[0] == '.' && !(flags & SHCONTF_INCLUDEHIDDEN)) continue;
        unsigned char type = e->d_type;
        struct stat st;
        if (type == DT_UNKNOWN) {
            if (fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
        }
        bool isFolder = type == DT_DIR;
        // A link to a folder counts as a folder. One that would loop is left out even when
        // non-folders are wanted, while one without a target is listed as a non-folder.
        if (type == DT_LNK && fstatat(dfd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode)) {
            if (loops.IsLoop(e->d_name)) continue;
            isFolder = true;
        }
        if (isFolder ? !(flags & SHCONTF_FOLDERS) : !(flags & SHCONTF_NONFOLDERS)) continue;
        items.push_back(TItemIDList::Item(TShellFolder::kItemName, e->d_name));
    }
    struct stat after {};
    // Equal states before and after the loop show no change to the folder while it was read. An
    // empty list is not kept, since Next takes an empty replay to mean that nothing was taken
    // over.
    if (keep && !seen.empty() && fstat(dfd, &after) == 0 && SameFolderState(before, after))
        KeepFolderRead(before, std::move(seen));
    closedir(d);
    return erOk;
}

bool DesktopIsHome() { return StripTrailingSlashes(DesktopFolderPath()) == StripTrailingSlashes(HomeFolderPath()); }

} // namespace

std::string DesktopFolderPath() {
    std::string home = HomeFolderPath();
    std::string xdg = XdgDesktopDir(home);
    // A configured folder that does not exist is passed over for the home folder; EnumObjects
    // recognises that case through DesktopIsHome.
    if (!xdg.empty() && IsDirectoryPath(xdg)) return StripTrailingSlashes(xdg);
    return StripTrailingSlashes(home);
}

std::vector<TVolume> VisibleVolumes() {
    std::vector<TMountEntry> mounts = ReadMountTable();
    std::vector<TVolume> volumes;
    std::string rootType;
    for (const auto& m : mounts)
        if (m.Dir == "/") rootType = m.Type;
    // The root comes first even when the mount table cannot be read; its type is then empty.
    volumes.push_back({"/", rootType, {}});
    // With a home of "/" the rule for mounts below home is switched off, or it would take in the
    // system mounts as well.
    std::string home = StripTrailingSlashes(HomeFolderPath());
    for (const auto& m : mounts) {
        if (m.Dir == "/" || HasOption(m.Options, "x-gvfs-hide")) continue;
        // An explicit x-gvfs-show overrides the type and place rules below, but x-gvfs-hide has
        // already won over it.
        bool shown = HasOption(m.Options, "x-gvfs-show");
        if (!shown && !IsPseudoFsType(m.Type)) {
            // Where removable and user-mounted volumes go; system mounts elsewhere stay out of sight.
            shown = m.Dir.rfind("/media/", 0) == 0 || m.Dir.rfind("/run/media/", 0) == 0 ||
                m.Dir.rfind("/mnt/", 0) == 0 || (home != "/" && IsUnder(m.Dir, home) && m.Dir != home);
        }
        if (!shown || !IsDirectoryPath(m.Dir)) continue;
        auto same =
            std::find_if(volumes.begin(), volumes.end(), [&](const TVolume& v) { return v.MountPoint == m.Dir; });
        if (same != volumes.end())
            *same = {m.Dir, m.Type, m.Device}; // mounted over: the last one counts
        else
            volumes.push_back({m.Dir, m.Type, m.Device});
    }
    return volumes;
}

// The longest mount directory that holds the path wins: with "/" and "/mnt/usb" mounted,
// "/mnt/usb/x" gives "/mnt/usb". Links are resolved first, as one can lead onto another volume; a
// path that cannot be resolved is judged by its text.
std::string MountPointOf(const std::string& path) {
    std::string real = RealPath(path);
    if (real.empty()) real = NormalisePath(path);
    std::string best = "/";
    for (const auto& m : ReadMountTable())
        if (IsUnder(real, m.Dir) && m.Dir.size() > best.size()) best = m.Dir;
    return best;
}

// The result ends in a slash: "/mnt/usb" becomes "/mnt/usb/" and "/" stays as it is. The root also
// stands in when the working directory cannot be read.
std::string CurrentDriveRoot() {
    char cwd[4096];
    std::string mp = getcwd(cwd, sizeof cwd) ? MountPointOf(cwd) : std::string("/");
    if (mp.back() != '/') mp += '/';
    return mp;
}

void SetFolderAccessCheck(TFolderAccessCheck check) { AccessCheck() = std::move(check); }

// Without a check each folder is allowed. The check gets the path with trailing slashes removed
// but links and ".." unresolved, so one that compares paths has to resolve them itself.
bool FolderAccessAllowed(const std::string& folder) {
    const TFolderAccessCheck& check = AccessCheck();
    return !check || check(StripTrailingSlashes(folder));
}

// ---- Shell folders -----------------------------------------------------------------------------

TShellFolderRef SHGetDesktopFolder() {
    return std::make_shared<TShellFolder>(TShellFolder::fkDesktop, DesktopFolderPath());
}

// Home and volume items carry a full path, name items one component that is joined to this
// folder's path. An empty result means there is no path, as for the computer or a name item asked
// of the computer folder.
std::string TShellFolder::ItemPath(const TItemIDList& item) const {
    switch (item.Kind()) {
    case kItemHome:
    case kItemVolume: return std::string(item.Payload());
    case kItemName: return fKind == fkComputer ? std::string() : JoinPath(fPath, item.Payload());
    default: return {};
    }
}

TEnumResult TShellFolder::EnumObjects(uint32_t flags, std::vector<TItemIDList>& items) const {
    switch (fKind) {
    case fkDesktop:
        if (flags & SHCONTF_FOLDERS) {
            items.push_back(TItemIDList::Item(kItemComputer, {}));
            items.push_back(TItemIDList::Item(kItemHome, StripTrailingSlashes(HomeFolderPath())));
        }
        // With no desktop folder of its own the Desktop stands for the home folder, whose folders
        // already appear under the home item.
        if (!DesktopIsHome()) EnumFolder(fPath, flags, items);
        // A failure to read the desktop folder is not passed on, so the computer and home items
        // added above still appear.
        return erOk;
    case fkComputer:
        if (flags & SHCONTF_FOLDERS)
            for (const auto& v : VisibleVolumes()) items.push_back(TItemIDList::Item(kItemVolume, v.MountPoint));
        return erOk;
    case fkFileSystem: return EnumFolder(fPath, flags, items);
    }
    return erFailed;
}

// The key is the rank, the natural key, a zero byte and the raw payload, compared as bytes. "Foo"
// and "foo" share the natural key, so the payload decides and "F" (0x46) comes before "f" (0x66).
std::string TShellFolder::CompareKey(const TItemIDList& item, TNaturalKeyBuilder& keys) const {
    // Fixed places first (the computer, the home folder, the file-system root), then by name; the
    // exact bytes break ties so that two names differing only in case stay two items.
    char rank = '3';
    std::string name;
    switch (item.Kind()) {
    case kItemComputer: rank = '0'; break;
    case kItemHome:
        rank = '1';
        name = std::string(item.Payload());
        break;
    case kItemVolume:
        rank = item.Payload() == "/" ? '1' : '2';
        name = BaseName(std::string(item.Payload()));
        break;
    case kItemName:
        rank = '3';
        name = std::string(item.Payload());
        break;
    default: rank = '9'; break;
    }
    std::string key(1, rank);
    key += keys.Key(name);
    // Runs in the natural key start with 01 or 02, so this zero puts "a" before "a1".
    key.push_back('\0');
    key.append(item.Payload());
    return key;
}

int TShellFolder::CompareIDs(const TItemIDList& a, const TItemIDList& b) const {
    thread_local TNaturalKeyBuilder keys;
    int c = CompareKey(a, keys).compare(CompareKey(b, keys));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

uint32_t TShellFolder::GetAttributesOf(const TItemIDList& item, uint32_t mask) const {
    uint32_t attr = 0;
    std::string path;
    // An empty list stands for this folder itself, which is reported as having subfolders without
    // a look at the disk.
    if (item.IsEmpty()) {
        attr = SFGAO_FOLDER | SFGAO_HASSUBFOLDER;
    } else if (item.Kind() == kItemComputer) {
        attr = SFGAO_FOLDER | SFGAO_HASSUBFOLDER;
    } else {
        path = ItemPath(item);
        if (IsDirectoryPath(path)) {
            attr = SFGAO_FOLDER | SFGAO_FILESYSTEM;
            // Tested only on request, because the answer can mean reading the folder and resolving
            // links.
            if ((mask & SFGAO_HASSUBFOLDER) && FolderHasSubfolders(path)) attr |= SFGAO_HASSUBFOLDER;
        } else if (!path.empty()) {
            // Reached for files, and also for a path where nothing exists; existence is not
            // checked here.
            attr = SFGAO_FILESYSTEM;
        }
    }
    return attr & mask;
}

std::string TShellFolder::GetDisplayNameOf(const TItemIDList& item, bool forParsing) const {
    if (item.IsEmpty()) {
        if (fKind == fkDesktop) return forParsing ? fPath : std::string("Desktop");
        return {};
    }
    switch (item.Kind()) {
    case kItemComputer: return forParsing ? std::string(kComputerParsingName) : std::string("Computer");
    case kItemHome: return forParsing ? std::string(item.Payload()) : std::string("Home");
    case kItemVolume:
        if (forParsing) return std::string(item.Payload());
        return item.Payload() == "/" ? std::string("File System") : BaseName(std::string(item.Payload()));
    case kItemName: return forParsing ? ItemPath(item) : std::string(item.Payload());
    default: return {};
    }
}

std::string TShellFolder::GetIconName(const TItemIDList& item, bool open) const {
    if (item.IsEmpty()) return fKind == fkDesktop ? "user-desktop" : "folder";
    switch (item.Kind()) {
    case kItemComputer: return "computer";
    case kItemHome: return "user-home";
    case kItemVolume: {
        std::string mp(item.Payload());
        if (mp == "/") return "drive-harddisk";
        // The item carries just its mount point, so the file system type is looked up again; the
        // "nfs" prefix takes in nfs4 too. A volume unmounted since then finds no match and is
        // judged by its path below.
        for (const auto& v : VisibleVolumes()) {
            if (v.MountPoint != mp) continue;
            if (v.FsType.rfind("nfs", 0) == 0 || v.FsType == "cifs" || v.FsType == "smb3" || v.FsType == "fuse.sshfs")
                return "folder-remote";
        }
        if (mp.rfind("/media/", 0) == 0 || mp.rfind("/run/media/", 0) == 0) return "drive-removable-media";
        return "drive-harddisk";
    }
    default: return open ? "folder-open" : "folder";
    }
}

// Goes one level down and gives null when the item does not lead to a folder from here. ItemPath
// reads the first item, so a longer list, such as ParseDisplayName makes, has to be Split and
// bound item by item.
TShellFolderRef TShellFolder::BindToObject(const TItemIDList& item) const {
    if (item.IsEmpty()) return std::make_shared<TShellFolder>(fKind, fPath);
    if (item.Kind() == kItemComputer) {
        if (fKind != fkDesktop) return nullptr;
        return std::make_shared<TShellFolder>(fkComputer, std::string());
    }
    std::string path = ItemPath(item);
    if (!IsDirectoryPath(path)) return nullptr;
    return std::make_shared<TShellFolder>(fkFileSystem, path);
}

// Builds the list that leads from the desktop to path: the computer, a volume, then one name per
// component. With /mnt/usb mounted, "/mnt/usb/a/b" becomes the computer, /mnt/usb, a and b. Only
// the desktop folder parses; on failure result is left as a fresh list.
bool TShellFolder::ParseDisplayName(const std::string& path, TItemIDList& result) const {
    result = TItemIDList();
    if (fKind != fkDesktop || path.empty()) return false;
    std::string norm = NormalisePath(path);
    struct stat st;
    if (norm.empty() || stat(norm.c_str(), &st) != 0) return false;
    // The longest visible mount point wins. A mount that VisibleVolumes leaves out is not
    // considered, so a path on it is reached through the folders of the volume around it.
    std::string volume = "/";
    for (const auto& v : VisibleVolumes())
        if (IsUnder(norm, v.MountPoint) && v.MountPoint.size() > volume.size()) volume = v.MountPoint;
    TItemIDList list = TItemIDList::Item(kItemComputer, {}).Join(TItemIDList::Item(kItemVolume, volume));
    // The root's mount point is itself the slash, so one character is cut; for other volumes rest
    // begins with the separator, which the loop skips.
    std::string_view rest = std::string_view(norm).substr(volume == "/" ? 1 : volume.size());
    while (!rest.empty()) {
        if (rest.front() == '/') {
            rest.remove_prefix(1);
            continue;
        }
        size_t k = rest.find('/');
        std::string_view part = rest.substr(0, k);
        list = list.Join(TItemIDList::Item(kItemName, part));
        rest = k == std::string_view::npos ? std::string_view() : rest.substr(k);
    }
    result = std::move(list);
    return true;
}

} // namespace corvane
