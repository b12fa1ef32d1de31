/*
 * Runs the shell namespace, directory search, mask matching, natural ordering and folder watch
 * against small tables and real files in scratch folders. The namespace tests share a fixture that
 * points HOME and XDG_CONFIG_HOME at a scratch home before each test and puts them back
 * afterwards. Item lists come from EnumObjects or ParseDisplayName and then go to CompareIDs,
 * GetDisplayNameOf, GetAttributesOf or BindToObject on the folder they belong to. The watch tests
 * depend on the order of their steps: a queued change stays visible until Rearm, so silence can be
 * checked after that call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dirwatch.h"
#include "platform/shellns.h"

using namespace corvane;

namespace {

// A scratch folder under /tmp, removed with everything in it.
class TScratch {
public:
    // mkdtemp writes the unique name over the X characters in place, so the template has to be a
    // writable array; the result is copied into fPath before the array goes out of scope.
    TScratch() {
        char templ[] = "/tmp/corvane-shellns-XXXXXX";
        fPath = mkdtemp(templ);
    }
    // rm removes symbolic links themselves and does not follow them, so the looping links made by
    // some tests do no harm here. A copy of this object would delete the same folder when it ends,
    // so hold it as a local or a member.
    ~TScratch() { std::system(("rm -rf '" + fPath + "'").c_str()); }
    const std::string& Path() const { return fPath; }
    std::string operator/(const std::string& name) const { return fPath + "/" + name; }

private:
    std::string fPath;
};

// The temporary stream closes at the end of the statement, so the content is written and any watch
// event is queued when this returns. An existing file is truncated first: touching it without
// content empties it.
void Touch(const std::string& path, const std::string& content = {}) {
    std::ofstream(path, std::ios::binary) << content;
}

// Sorts with the folder's own CompareIDs, so the result shows display order whatever order the
// enumeration gave. The check is an EXPECT because a fatal ASSERT cannot stand in a function that
// returns a value.
std::vector<std::string> Names(const TShellFolder& folder, uint32_t flags) {
    std::vector<TItemIDList> items;
    EXPECT_EQ(folder.EnumObjects(flags, items), erOk);
    std::sort(items.begin(), items.end(),
              [&](const TItemIDList& a, const TItemIDList& b) { return folder.CompareIDs(a, b) < 0; });
    std::vector<std::string> names;
    for (const auto& i : items) names.push_back(folder.GetDisplayNameOf(i, false));
    return names;
}

// A zero timeout makes poll answer at once. It reads nothing from the descriptor, so the answer
// stays true until Rearm drains the events.
bool Pending(const TDirWatch& w) {
    pollfd p{w.Fd(), POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

} // namespace

// Pins the rules that differ from a plain glob: case is ignored, "*.*" also takes names without a
// dot, and "abc.*" takes a bare "abc". A question mark stands for one character, not one byte, so
// the two bytes C3 A9 count once. The last row costs a matcher that retries every combination of
// stars a great many steps before it can answer no.
TEST(Masks, ShellWildcards) {
    struct Case {
        const char* name;
        const char* mask;
        bool match;
    } cases[] = {
        {"photo.jpg", "*.jpg", true},
        {"PHOTO.JPG", "*.jpg", true},
        {"photo.jpeg", "*.jpg", false},
        {"README", "*.*", true},
        {"README", "*", true},
        {"a.b.c", "*.c", true},
        {"abc", "abc.*", true},
        {"abc.txt", "abc.*", true},
        {"abd", "abc.*", false},
        {"x1.png", "x?.png", true},
        {"x\xC3\xA9.png", "x?.png", true},
        {"x12.png", "x?.png", false},
        {"", "*.jpg", false},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*c", false},
    };
    for (const auto& c : cases) EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " / " << c.mask;
}

TEST(Masks, SplitAndTrim) {
    EXPECT_EQ(SplitMaskList(" *.jpg ; *.jpeg "), (std::vector<std::string>{"*.jpg", "*.jpeg"}));
    // Empty parts are dropped, so the doubled and the trailing semicolon add no masks.
    EXPECT_EQ(SplitMaskList("*.tif;;*.png;"), (std::vector<std::string>{"*.tif", "*.png"}));
    EXPECT_TRUE(SplitMaskList("  ").empty());
}

// The second argument lists what the search admits. Hidden, directory and system entries pass only
// if their own bit is in it, while read-only and archive do not matter.
TEST(SearchAttr, DirectorySearchRule) {
    EXPECT_TRUE(AttrMatchesSearch(0, 0));
    EXPECT_TRUE(AttrMatchesSearch(faReadOnly | faArchive, 0)); // never exclude
    EXPECT_FALSE(AttrMatchesSearch(faDirectory, faReadOnly));
    EXPECT_FALSE(AttrMatchesSearch(faHidden, faReadOnly));
    EXPECT_TRUE(AttrMatchesSearch(faHidden | faDirectory, faHidden | faDirectory));
    EXPECT_FALSE(AttrMatchesSearch(faSysFile, faAnyFile & ~faSysFile));
}

TEST(DirectorySearch, AttributesFromTheFileSystem) {
    TScratch s;
    Touch(s / "plain.jpg", "12345");
    Touch(s / ".hidden");
    mkdir((s / "sub").c_str(), 0755);
    // Nothing opens the other end of this pipe, so a search that opened entries to learn their
    // kind could block here.
    mkfifo((s / "pipe").c_str(), 0644);
    symlink("plain.jpg", (s / "link").c_str());
    symlink("sub", (s / "dirlink").c_str());
    TDirectorySearch search;
    ASSERT_TRUE(search.Open(s.Path(), TDirectorySearch::sdDetailed));
    std::map<std::string, TSearchRec> found;
    TSearchRec rec;
    while (search.Next(faAnyFile, rec)) found[rec.Name] = rec;
    // Six entries also prove that "." and ".." are not returned. The count is checked first
    // because the lookups below insert a blank record for a missing name.
    ASSERT_EQ(found.size(), 6u);
    // The read-only bit is masked off, so it may be set or clear; no other attribute may be set on
    // a plain file.
    EXPECT_EQ(found["plain.jpg"].Attr & ~faReadOnly, 0);
    EXPECT_EQ(found["plain.jpg"].Size, 5);
    EXPECT_TRUE(found[".hidden"].Attr & faHidden);
    EXPECT_TRUE(found["sub"].Attr & faDirectory);
    // A link takes the kind of its target: this one leads to a folder and counts as one, while
    // "link" leads to a file and is neither folder nor system entry.
    EXPECT_TRUE(found["dirlink"].Attr & faDirectory);
    EXPECT_TRUE(found["pipe"].Attr & faSysFile);
    EXPECT_EQ(found["link"].Attr & (faSysFile | faDirectory), 0);

    // Names only by default: sizes stay unknown, the filter still applies.
    ASSERT_TRUE(search.Open(s.Path()));
    std::vector<std::string> names;
    // This filter admits neither hidden, directory nor system entries, which removes .hidden, sub,
    // dirlink and pipe and leaves two of the six.
    while (search.Next(faReadOnly, rec)) {
        names.push_back(rec.Name);
        EXPECT_EQ(rec.Size, -1);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"link", "plain.jpg"}));
    EXPECT_FALSE(search.Open(s / "missing"));
}

// In the digit rows the longer run of digits ranks higher: 10 comes after 2, and 007 after 12
// although 7 is the smaller number. Digits come before letters, case is ignored for accented
// letters too, and bytes that are not valid UTF-8 sort after "abc".
TEST(NaturalOrder, Table) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"img2.jpg", "img10.jpg", -1},
        {"img10", "img2", 1},
        {"007", "12", 1},
        {"12", "007", -1},
        {"IMG1.jpg", "img1.jpg", 0},
        {"Photo.jpg", "photo.JPG", 0},
        {"a", "ab", -1},
        {"", "a", -1},
        {"1a", "a1", -1},
        {"x01", "x1", 1},
        {"abc", "abd", -1},
        {"\xFF\xFE", "abc", 1},
        {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", 0},
    };
    for (const auto& c : cases) {
        int r = NaturalCompare(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the result. The swapped result is not reduced to its
        // sign, so this also requires NaturalCompare to return exactly -1, 0 or 1.
        EXPECT_EQ(-NaturalCompare(c.b, c.a), (r > 0) - (r < 0));
    }
}

// An item is a two-byte count that includes itself, a kind byte and the payload; a zero count of
// two bytes ends the list. So "abc" gives 2 + 1 + 3 = 6 for the item and 8 for the list, and an
// empty list is the terminator alone.
TEST(ItemIDList, LayoutJoinAndSplit) {
    TItemIDList empty;
    EXPECT_EQ(empty.Size(), 2u);
    EXPECT_EQ(ILGetSize(empty.Data()), 2u);
    EXPECT_EQ(ILGetSize(nullptr), 0u);
    TItemIDList a = TItemIDList::Item(TShellFolder::kItemName, "abc");
    EXPECT_EQ(a.Size(), 3u + 3u + 2u); // count, kind, payload, terminator
    // The count is stored low byte first and leaves out the terminator, hence 6 and not 8.
    EXPECT_EQ(a.Data()[0], 6);
    EXPECT_EQ(a.Data()[1], 0);
    TItemIDList b = TItemIDList::Item(TShellFolder::kItemName, "de");
    TItemIDList ab = a.Join(b);
    // Joining keeps a single terminator: 8 + 7 - 2 = 13 bytes. Split gives each part its own
    // terminator again, which is why the parts equal a and b.
    EXPECT_EQ(ab.Size(), a.Size() + b.Size() - 2);
    EXPECT_EQ(ab.ItemCount(), 2);
    EXPECT_EQ(ILGetSize(ab.Data()), ab.Size());
    EXPECT_EQ(ILGetNext(ab.Data()), ab.Data() + 6);
    auto parts = ab.Split();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0], a);
    EXPECT_EQ(parts[1], b);
    EXPECT_EQ(parts[1].Payload(), "de");

    // A list read from raw bytes stops at a count that would run past the buffer.
    uint8_t broken[] = {6, 0, 'N', 'a', 'b', 'c', 200, 0, 'N', 'x'};
    // The first item fills its six bytes and is kept. The second claims 200 bytes where four are
    // left, so the list ends before it.
    TItemIDList cut = TItemIDList::FromBytes(broken, sizeof broken);
    EXPECT_EQ(cut.ItemCount(), 1);
    // A count of 1 is smaller than the count field itself and cannot describe an item, so the list
    // comes out empty.
    uint8_t tiny[] = {1, 0, 0, 0};
    EXPECT_TRUE(TItemIDList::FromBytes(tiny, sizeof tiny).IsEmpty());
}

class Namespace : public ::testing::Test {
protected:
    void SetUp() override {
        // The values are copied because setenv may invalidate the pointers getenv returned.
        fOldHome = getenv("HOME") ? getenv("HOME") : "";
        fOldConfig = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
        home = fScratch / "home";
        mkdir(home.c_str(), 0755);
        setenv("HOME", home.c_str(), 1);
        // Set explicitly because a value inherited from the environment would win over
        // $HOME/.config.
        setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    }
    void TearDown() override {
        setenv("HOME", fOldHome.c_str(), 1);
        // Empty stands for unset here; the XDG rules treat both alike.
        if (fOldConfig.empty())
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", fOldConfig.c_str(), 1);
        // The access check is global and one test installs a lambda that refers to its locals, so
        // it must be gone before another test runs.
        SetFolderAccessCheck(nullptr);
    }
    // Gives the desktop a name that can only come from the file, so a test sees whether the
    // comment line is skipped and $HOME expanded. Without this call the config folder does not
    // exist.
    void UseDesktop() {
        mkdir((home + "/.config").c_str(), 0755);
        mkdir((home + "/Bureau").c_str(), 0755);
        Touch(home + "/.config/user-dirs.dirs", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
    }
    TScratch fScratch;
    std::string home;
    std::string fOldHome, fOldConfig;
};

TEST_F(Namespace, DesktopFolderFromXdgOrHome) {
    // With no user-dirs.dirs the home folder serves as desktop. The second query, after
    // UseDesktop, must see the new file, so the first answer may not be kept.
    EXPECT_EQ(DesktopFolderPath(), home);
    UseDesktop();
    EXPECT_EQ(DesktopFolderPath(), home + "/Bureau");
    TShellFolderRef desktop = SHGetDesktopFolder();
    // An empty item list names the folder itself: its caption with false, its path with true.
    EXPECT_EQ(desktop->GetDisplayNameOf(TItemIDList(), false), "Desktop");
    EXPECT_EQ(desktop->GetDisplayNameOf(TItemIDList(), true), home + "/Bureau");
}

TEST_F(Namespace, DesktopChildrenInFileManagerOrder) {
    UseDesktop();
    mkdir((home + "/Bureau/zeta").c_str(), 0755);
    mkdir((home + "/Bureau/Alpha").c_str(), 0755);
    mkdir((home + "/Bureau/.secret").c_str(), 0755);
    Touch(home + "/Bureau/note.txt");
    TShellFolderRef desktop = SHGetDesktopFolder();
    // Computer and Home stay ahead of the real folders, which follow without regard to case.
    // note.txt is missing because files were not asked for.
    EXPECT_EQ(Names(*desktop, SHCONTF_FOLDERS), (std::vector<std::string>{"Computer", "Home", "Alpha", "zeta"}));
    EXPECT_EQ(Names(*desktop, SHCONTF_FOLDERS | SHCONTF_INCLUDEHIDDEN),
              (std::vector<std::string>{"Computer", "Home", ".secret", "Alpha", "zeta"}));

    std::vector<TItemIDList> items;
    desktop->EnumObjects(SHCONTF_FOLDERS, items);
    // Unlike the volumes below, items is not sorted, so this relies on the enumeration giving
    // Computer first.
    TShellFolderRef computer = desktop->BindToObject(items[0]);
    ASSERT_TRUE(computer);
    EXPECT_EQ(computer->Kind(), TShellFolder::fkComputer);
    EXPECT_EQ(desktop->GetDisplayNameOf(items[0], true), kComputerParsingName);
    // The parsing name of Computer is no directory, so callers cannot use it as a path.
    EXPECT_FALSE(DirectoryExists(desktop->GetDisplayNameOf(items[0], true)));
    std::vector<TItemIDList> volumes;
    ASSERT_EQ(computer->EnumObjects(SHCONTF_FOLDERS, volumes), erOk);
    ASSERT_FALSE(volumes.empty());
    std::sort(volumes.begin(), volumes.end(),
              [&](const TItemIDList& a, const TItemIDList& b) { return computer->CompareIDs(a, b) < 0; });
    EXPECT_EQ(computer->GetDisplayNameOf(volumes[0], true), "/"); // the file-system root comes first
    EXPECT_TRUE(desktop->GetAttributesOf(items[0], SFGAO_HASSUBFOLDER) & SFGAO_HASSUBFOLDER);
}

TEST_F(Namespace, FoldersDifferingInCaseStayTwo) {
    mkdir((home + "/Photos").c_str(), 0755);
    mkdir((home + "/photos").c_str(), 0755);
    TShellFolder folder(TShellFolder::fkFileSystem, home);
    std::vector<TItemIDList> items;
    ASSERT_EQ(folder.EnumObjects(SHCONTF_FOLDERS, items), erOk);
    ASSERT_EQ(items.size(), 2u);
    // A comparison that ignored case to the end would return 0 here and merge two separate
    // folders.
    EXPECT_NE(folder.CompareIDs(items[0], items[1]), 0);
    EXPECT_EQ(folder.CompareIDs(items[0], items[0]), 0);
}

// A link back to the folder itself or to a folder above it is left out, or the tree could be
// opened without end. A link to a sibling, such as alias, stays.
TEST_F(Namespace, SubfoldersAttributeAndLoops) {
    std::string a = home + "/a";
    mkdir(a.c_str(), 0755);
    mkdir((a + "/leaf").c_str(), 0755);
    Touch(a + "/leaf/file.txt");
    symlink("..", (a + "/up").c_str());
    symlink(".", (a + "/self").c_str());
    symlink("selfish", (a + "/selfish").c_str()); // a link to itself: no folder at all
    symlink("leaf", (a + "/alias").c_str());
    TShellFolder folder(TShellFolder::fkFileSystem, a);
    EXPECT_EQ(Names(folder, SHCONTF_FOLDERS | SHCONTF_INCLUDEHIDDEN), (std::vector<std::string>{"alias", "leaf"}));
    TItemIDList leaf = TItemIDList::Item(TShellFolder::kItemName, "leaf");
    EXPECT_EQ(folder.GetAttributesOf(leaf, SFGAO_HASSUBFOLDER), 0u);
    EXPECT_TRUE(folder.GetAttributesOf(leaf, SFGAO_FOLDER) & SFGAO_FOLDER);
    TShellFolder homeFolder(TShellFolder::fkFileSystem, home);
    EXPECT_TRUE(homeFolder.GetAttributesOf(TItemIDList::Item(TShellFolder::kItemName, "a"), SFGAO_HASSUBFOLDER));
    // Only loop links inside: no subfolders worth a button.
    std::string b = home + "/b";
    mkdir(b.c_str(), 0755);
    symlink("..", (b + "/up").c_str());
    EXPECT_EQ(homeFolder.GetAttributesOf(TItemIDList::Item(TShellFolder::kItemName, "b"), SFGAO_HASSUBFOLDER), 0u);
    // Two folders linking into each other: reached through ping, pong's link back to ping is a loop.
    mkdir((home + "/ping").c_str(), 0755);
    mkdir((home + "/pong").c_str(), 0755);
    symlink("../pong", (home + "/ping/to-pong").c_str());
    symlink("../ping", (home + "/pong/to-ping").c_str());
    TShellFolder ping(TShellFolder::fkFileSystem, home + "/ping");
    EXPECT_EQ(Names(ping, SHCONTF_FOLDERS), (std::vector<std::string>{"to-pong"}));
    TShellFolder viaLink(TShellFolder::fkFileSystem, home + "/ping/to-pong");
    // Loops are judged along the path taken. Through ping/to-pong the link to-ping leads back to
    // ping and is dropped; with pong opened directly, below, ping is not on the path and the same
    // link is shown.
    EXPECT_TRUE(Names(viaLink, SHCONTF_FOLDERS).empty());
    EXPECT_EQ(ping.GetAttributesOf(TItemIDList::Item(TShellFolder::kItemName, "to-pong"), SFGAO_HASSUBFOLDER), 0u);
    TShellFolder pong(TShellFolder::fkFileSystem, home + "/pong");
    EXPECT_EQ(Names(pong, SHCONTF_FOLDERS), (std::vector<std::string>{"to-ping"}));
}

TEST_F(Namespace, UnreadableFolderFailsEnumeration) {
    std::string locked = home + "/locked";
    mkdir(locked.c_str(), 0755);
    // A replaced check works under root as well, where permission bits would not stop the read.
    SetFolderAccessCheck([&](const std::string& f) { return f != locked; });
    TShellFolder folder(TShellFolder::fkFileSystem, locked);
    std::vector<TItemIDList> items;
    EXPECT_EQ(folder.EnumObjects(SHCONTF_FOLDERS, items), erFailed);
    TDirectorySearch search;
    // The check compares against the path without a slash, so the refusal shows that Open strips
    // the trailing slash before asking.
    EXPECT_FALSE(search.Open(locked + "/"));
}

// The file list's search after the tree's read of the same folder: served from that read while the
// folder is unchanged, and reading anew once something was added, removed or renamed in between.
TEST_F(Namespace, SearchAfterTheTreesReadSeesEveryChange) {
    const std::string f = home + "/shared";
    mkdir(f.c_str(), 0755);
    for (const char* n : {"a.jpg", "b.png", ".hidden.jpg"}) Touch(f + "/" + n);
    mkdir((f + "/sub").c_str(), 0755);
    symlink("sub", (f + "/alias").c_str());
    auto search = [&] {
        std::vector<std::string> names;
        TDirectorySearch s;
        EXPECT_TRUE(s.Open(f + "/"));
        TSearchRec rec;
        while (s.Next(faReadOnly | faDirectory, rec)) names.push_back(rec.Name + ((rec.Attr & faDirectory) ? "/" : ""));
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> all = {"a.jpg", "alias/", "b.png", "sub/"};
    struct TCase {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> expected;
    };
    // Each case starts from the state the one before it left: c.gif is added, renamed to d.gif,
    // then removed, which brings back the first list. They cannot be reordered.
    const std::vector<TCase> cases = {
        {"unchanged", [] {}, all},
        {"added", [&] { Touch(f + "/c.gif"); }, {"a.jpg", "alias/", "b.png", "c.gif", "sub/"}},
        {"renamed",
         [&] { rename((f + "/c.gif").c_str(), (f + "/d.gif").c_str()); },
         {"a.jpg", "alias/", "b.png", "d.gif", "sub/"}},
        {"removed", [&] { unlink((f + "/d.gif").c_str()); }, all},
    };
    TShellFolder folder(TShellFolder::fkFileSystem, f);
    for (const TCase& c : cases) {
        // A read is kept only for a folder that has been still for a moment.
        usleep(120000);
        // This is the tree's read that the following search may reuse. The changes touch files
        // alone, so its folder list is the same in each round.
        EXPECT_EQ(Names(folder, SHCONTF_FOLDERS | SHCONTF_INCLUDEHIDDEN), (std::vector<std::string>{"alias", "sub"}));
        c.change();
        EXPECT_EQ(search(), c.expected) << c.what;
        EXPECT_EQ(search(), c.expected) << c.what << ", read again";
    }
}

TEST_F(Namespace, ParseThroughComputerAndVolume) {
    // The bytes FF FE are not valid UTF-8 and must survive parsing and binding. The second escape
    // ends at the r, which is no hex digit.
    std::string deep = home + "/x y/\xFF\xFEraw/z";
    ASSERT_EQ(std::system(("mkdir -p '" + deep + "'").c_str()), 0);
    TShellFolderRef desktop = SHGetDesktopFolder();
    TItemIDList list;
    ASSERT_TRUE(desktop->ParseDisplayName(deep + "/", list));
    auto items = list.Split();
    ASSERT_GE(items.size(), 3u);
    EXPECT_EQ(items[0].Kind(), TShellFolder::kItemComputer);
    EXPECT_EQ(items[1].Kind(), TShellFolder::kItemVolume);
    // Binding item by item walks down to the very folder, bytes unchanged.
    TShellFolderRef f = desktop;
    for (const auto& item : items) {
        // An item has meaning only relative to its parent, so each bind starts from the folder the
        // previous one returned.
        f = f->BindToObject(item);
        ASSERT_TRUE(f);
    }
    EXPECT_EQ(f->FolderPath(), deep);
    EXPECT_FALSE(desktop->ParseDisplayName(home + "/missing", list));
    // The dot parts are resolved before items are made, so the last item is the folder name and
    // not a dot.
    ASSERT_TRUE(desktop->ParseDisplayName(home + "/x y/../x y/./", list));
    EXPECT_EQ(list.Split().back().Payload(), "x y");
}

TEST_F(Namespace, MountPointOfCurrentFolder) {
    std::string root = CurrentDriveRoot();
    ASSERT_FALSE(root.empty());
    EXPECT_EQ(root.back(), '/');
    EXPECT_TRUE(DirectoryExists(root));
    EXPECT_EQ(MountPointOf("/"), "/");
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    std::string mp = MountPointOf(cwd);
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // current folder lies under the mount point.
    EXPECT_EQ(std::string(cwd).rfind(mp == "/" ? "/" : mp, 0), 0u);
}

TEST_F(Namespace, RenameRefusesToReplace) {
    Touch(home + "/one", "1");
    Touch(home + "/two", "2");
    // A plain rename would replace the target silently; this one has to fail.
    EXPECT_FALSE(ShellRename(home + "/one", home + "/two"));
    EXPECT_TRUE(ShellRename(home + "/one", home + "/three"));
    EXPECT_FALSE(DirectoryExists(home + "/one"));
    EXPECT_FALSE(ShellRename(home + "/missing", home + "/four"));
}

TEST(DirWatch, NamesContentsAndAttributes) {
    TScratch s;
    Touch(s / "existing", "a");
    TDirWatch watch;
    ASSERT_TRUE(watch.Open(s.Path()));
    EXPECT_FALSE(Pending(watch));
    // inotify queues the event within the file operation itself, so a zero-wait poll is exact.
    // A file written by another program changes its size and date: the list must hear of it.
    Touch(s / "existing", "changed contents");
    EXPECT_TRUE(Pending(watch));
    EXPECT_TRUE(watch.Rearm());
    EXPECT_FALSE(Pending(watch));
    chmod((s / "existing").c_str(), 0600);
    EXPECT_TRUE(Pending(watch));
    EXPECT_TRUE(watch.Rearm());
    // Reading a file changes nothing the list shows.
    {
        std::ifstream in(s / "existing");
        std::string text;
        in >> text;
    }
    EXPECT_FALSE(Pending(watch));
    Touch(s / "new");
    EXPECT_TRUE(Pending(watch));
    EXPECT_TRUE(watch.Rearm());
    EXPECT_FALSE(Pending(watch));
    rename((s / "new").c_str(), (s / "renamed").c_str());
    EXPECT_TRUE(Pending(watch));
    watch.Rearm();
    unlink((s / "renamed").c_str());
    EXPECT_TRUE(Pending(watch));
    watch.Rearm();
    mkdir((s / "sub").c_str(), 0755);
    // Clears the event for the new subfolder, so the next check sees only what happens inside it.
    watch.Rearm();
    Touch(s / "sub/inner"); // a subfolder's content is not the folder's
    EXPECT_FALSE(Pending(watch));
    EXPECT_FALSE(TDirWatch().Open(s / "missing"));
}

TEST(DirWatch, WakeSemaphoreWinsAndCountsToOne) {
    TScratch s;
    TWakeSemaphore wake;
    ASSERT_TRUE(wake.IsValid());
    EXPECT_FALSE(wake.TryAcquire());
    wake.Signal();
    wake.Signal();
    TDirWatch watch;
    ASSERT_TRUE(watch.Open(s.Path()));
    Touch(s / "f");
    // Both the signal and the file change are pending, and the wake is reported first. The wait
    // does not take the signal, as the acquire below still succeeds; once it is taken, the change
    // that was left waiting is reported.
    EXPECT_EQ(WaitForWakeOrChange(wake, &watch), wrWake);
    EXPECT_TRUE(wake.TryAcquire());
    EXPECT_FALSE(wake.TryAcquire());
    EXPECT_EQ(WaitForWakeOrChange(wake, &watch), wrChange);
}

// The extension lookup answers as the glob would, for every name; other masks keep the glob.
TEST(MaskMatcher, LookupAgreesWithGlob) {
    const char* lists[] = {"*.jpg;*.JPEG;*.tif", "*.jpg;*.jpg",  "*.j?g;*.png", "*.tar.gz", "*.*",
                           "IMG_*.jpg",          "*.png ; *.gif"};
    const char* names[] = {"a.jpg",     "A.JPG",    "b.jpeg", "c.tar.jpg", ".jpg",  "jpg",    "x.jpgx",
                           "IMG_1.jpg", "t.tar.gz", "p.PNG",  "g.gif",     "noext", "v.jpg.", "\xc3\xa9t\xc3\xa9.TIF"};
    for (const char* list : lists) {
        const TMaskMatcher matcher(list);
        for (const char* name : names) {
            int glob = 0;
            // Hits counts matching masks, so "*.jpg;*.jpg" gives 2 for a.jpg.
            for (const std::string& m : SplitMaskList(list)) glob += MatchesMask(name, m) ? 1 : 0;
            EXPECT_EQ(matcher.Hits(name), glob) << list << " / " << name;
        }
    }
    EXPECT_TRUE(TMaskMatcher("*.jpg;*.png").ByExtension());
    EXPECT_FALSE(TMaskMatcher("*.j?g").ByExtension());
    EXPECT_FALSE(TMaskMatcher("*.*").ByExtension());
}
