// The shell namespace and the directory search of the file browser, over the Linux file system.
//
// How the file system maps to the shell's notions:
//   - hidden:    the name starts with ".";
//   - system:    the entry is neither a regular file, a folder nor a symbolic link (devices, pipes,
//                sockets);
//   - read-only: the user may not write it (access(W_OK) fails);
//   - folder:    the entry is a directory (a link to a directory counts as one);
//   - archive and volume label do not exist here and are never set.
//
// The namespace: the root "Desktop" stands for the XDG desktop folder (the home folder when there is
// none). Under it: the computer (a virtual folder with the file-system root and every mounted volume a
// file manager shows), the home folder, and the folders lying on the desktop. Under those lies the real
// folder hierarchy. Item identifier lists are byte strings: every item starts with its 16-bit byte count
// (the count included, little-endian), a count of 0 ends the list. Paths and names are byte strings and
// are never re-encoded, so a name that is not valid UTF-8 still opens.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvane {

// ---- Attributes and the directory search -------------------------------------------------------

enum : int {
    faReadOnly = 0x01,
    faHidden = 0x02,
    faSysFile = 0x04,
    faVolumeID = 0x08,
    faDirectory = 0x10,
    faArchive = 0x20,
    faAnyFile = 0x3F,
};

// The directory-search rule: an entry is found unless it carries a hidden, system, volume-label or
// folder attribute that searchAttr lacks. Read-only and archive never exclude.
inline bool AttrMatchesSearch(int attr, int searchAttr) {
    return (attr & (faHidden | faSysFile | faVolumeID | faDirectory) & ~searchAttr) == 0;
}

struct TSearchRec {
    std::string Name; // bytes as stored in the folder
    int Attr = 0;
    // The directory stream carries no sizes; Size is -1 until asked for (see TDirectorySearch).
    int64_t Size = -1;
};

// Wildcard match in the shell's manner: "*" and "?", case ignored; "*.*" and "*" match every name,
// "name.*" also matches "name" without an extension.
bool MatchesMask(std::string_view name, std::string_view mask);

// Splits a ";"-separated mask list and trims the blanks around each mask; empty masks are dropped.
std::vector<std::string> SplitMaskList(std::string_view maskList);

// A mask list made ready for matching many names: when every mask is "*.ext" (no wildcard in
// the extension) a name is matched by looking its lower-cased extension up, else mask by mask.
class TMaskMatcher {
public:
    explicit TMaskMatcher(std::string_view maskList);
    // How many masks of the list match the name (a name can be matched by two equal masks).
    int Hits(std::string_view name) const;
    bool ByExtension() const { return fByExtension; }

private:
    std::vector<std::string> fMasks;
    std::unordered_map<std::string, int> fExtensions; // lower-cased, without the dot
    bool fByExtension = false;
};

// One pass over a folder. Names are found with their folder and system attributes from the directory
// stream itself; read-only and the size cost a call per entry and are filled only with Detailed.
class TDirectorySearch {
public:
    enum TDetail { sdNames, sdDetailed };
    TDirectorySearch() = default;
    ~TDirectorySearch();
    TDirectorySearch(const TDirectorySearch&) = delete;
    TDirectorySearch& operator=(const TDirectorySearch&) = delete;

    // False when the folder cannot be opened.
    bool Open(const std::string& folder, TDetail detail = sdNames);
    // The next entry other than "." and ".." that passes searchAttr; false at the end.
    bool Next(int searchAttr, TSearchRec& rec);
    void Close();
    // Size of an entry of the open folder, -1 when it cannot be had.
    int64_t SizeOf(const std::string& name) const;

private:
    bool Accept(const char* name, unsigned char type, int searchAttr, TSearchRec& rec);

    void* fDir = nullptr;
    TDetail fDetail = sdNames;
    // The entries of a read of the same folder made a moment before (the folder tree's), when the
    // folder has not changed since: the search then reads nothing itself.
    std::vector<std::pair<std::string, unsigned char>> fReplay;
    size_t fReplayAt = 0;
};

// Size of an entry, as the directory search would report it (no open of the file); -1 when unknown.
int64_t SearchSizeOf(const std::string& path);

bool DirectoryExists(const std::string& path);

// Renames within the same folder; refuses to replace an existing entry.
bool ShellRename(const std::string& oldPath, const std::string& newPath);

// ---- Text order --------------------------------------------------------------------------------

// Natural order: runs of digits compare by length, then digit by digit (leading zeros count, so 007
// sorts after 12); other runs compare ignoring case by the user's collation; a digit run comes before a
// text run; a text that ends first comes first. NaturalKey gives a byte string whose plain comparison
// is that order, so a sort computes the expensive part once per name.
class TNaturalKeyBuilder {
public:
    TNaturalKeyBuilder();
    ~TNaturalKeyBuilder();
    TNaturalKeyBuilder(const TNaturalKeyBuilder&) = delete;
    TNaturalKeyBuilder& operator=(const TNaturalKeyBuilder&) = delete;
    std::string Key(std::string_view text);
    // The same into an existing string, whose storage is reused.
    void KeyInto(std::string_view text, std::string& key);

private:
    struct TCache;
    std::unique_ptr<TCache> fCache; // text runs repeat a lot in big folders ("IMG_", ".jpg")
};

std::string NaturalKey(std::string_view text);
int NaturalCompare(std::string_view a, std::string_view b); // <0, 0, >0

// ---- Item identifier lists ---------------------------------------------------------------------

class TItemIDList {
public:
    TItemIDList() : fBytes{0, 0} {}                                   // the empty list: only the terminator
    static TItemIDList FromBytes(const uint8_t* data, size_t maxLen); // copies one list, bounded
    static TItemIDList Item(uint8_t kind, std::string_view payload);  // a single-item list

    // Sum of the item counts plus the 2-byte terminator.
    size_t Size() const { return fBytes.size(); }
    const uint8_t* Data() const { return fBytes.data(); }
    bool IsEmpty() const { return fBytes.size() <= 2; }
    int ItemCount() const;
    // The list joined with another: this one without its terminator, then other with its terminator.
    TItemIDList Join(const TItemIDList& other) const;
    // One single-item list per item, each with its own terminator.
    std::vector<TItemIDList> Split() const;
    // First item's kind and payload (for single-item lists).
    uint8_t Kind() const { return IsEmpty() ? 0 : fBytes[2]; }
    std::string_view Payload() const;
    bool operator==(const TItemIDList& other) const { return fBytes == other.fBytes; }

private:
    std::vector<uint8_t> fBytes;
};

// Pointer walk over raw lists: the size of a list (0 for none) and the item after p (none at the end).
size_t ILGetSize(const uint8_t* list);
const uint8_t* ILGetNext(const uint8_t* item);

// ---- Shell folders -----------------------------------------------------------------------------

enum : uint32_t {
    SFGAO_FOLDER = 0x20000000,
    SFGAO_FILESYSTEM = 0x40000000,
    SFGAO_HASSUBFOLDER = 0x80000000,
};

enum : uint32_t {
    SHCONTF_FOLDERS = 0x20,
    SHCONTF_NONFOLDERS = 0x40,
    SHCONTF_INCLUDEHIDDEN = 0x80,
};

enum TEnumResult { erOk, erNoItems, erFailed };

class TShellFolder;
using TShellFolderRef = std::shared_ptr<TShellFolder>;

class TShellFolder : public std::enable_shared_from_this<TShellFolder> {
public:
    enum TFolderKind { fkDesktop, fkComputer, fkFileSystem };
    enum : uint8_t { kItemComputer = 'C', kItemHome = 'H', kItemVolume = 'V', kItemName = 'N' };

    TShellFolder(TFolderKind kind, std::string path) : fKind(kind), fPath(std::move(path)) {}
    TFolderKind Kind() const { return fKind; }
    // File-system folders: their path; the Desktop: the desktop folder; the computer: empty.
    const std::string& FolderPath() const { return fPath; }

    // The items of this folder as single-item lists, in no particular order.
    TEnumResult EnumObjects(uint32_t flags, std::vector<TItemIDList>& items) const;
    // Order as a file manager shows it; 0 only for the same item.
    int CompareIDs(const TItemIDList& a, const TItemIDList& b) const;
    // A key whose byte order is CompareIDs' order.
    std::string CompareKey(const TItemIDList& item, TNaturalKeyBuilder& keys) const;
    uint32_t GetAttributesOf(const TItemIDList& item, uint32_t mask) const;
    std::string GetDisplayNameOf(const TItemIDList& item, bool forParsing) const;
    // Freedesktop icon names for the item, closed and open.
    std::string GetIconName(const TItemIDList& item, bool open) const;
    // None when the item is no folder.
    TShellFolderRef BindToObject(const TItemIDList& item) const;
    // Desktop only: the absolute list of a file-system path (through the computer and the volume that
    // holds it); an empty list and false when the path does not exist.
    bool ParseDisplayName(const std::string& path, TItemIDList& result) const;

private:
    std::string ItemPath(const TItemIDList& item) const;
    TFolderKind fKind;
    std::string fPath;
};

TShellFolderRef SHGetDesktopFolder();

// Where things are, read fresh at every call (tests move HOME).
std::string HomeFolderPath();
std::string DesktopFolderPath();
// Parsing name of the computer folder (a virtual folder: no file-system path).
extern const char* const kComputerParsingName;

struct TVolume {
    std::string MountPoint;
    std::string FsType;
    std::string Device;
};
// The file-system root first, then every mounted volume a file manager would show.
std::vector<TVolume> VisibleVolumes();
// The mount point holding path (any mount of the mount table, shown or not); "/" when unknown.
std::string MountPointOf(const std::string& path);
// The drive of the process's current folder, with a trailing separator.
std::string CurrentDriveRoot();

// Test hook: consulted before a folder is enumerated; false makes the enumeration fail as an
// unreadable folder does. Tests run as root, where permission bits deny nothing.
using TFolderAccessCheck = std::function<bool(const std::string& folder)>;
void SetFolderAccessCheck(TFolderAccessCheck check);
bool FolderAccessAllowed(const std::string& folder);

} // namespace corvane
