// The two file engines and the proxy between them and the task manager:
// "user-dirs.dirs" values, the local quick-access places, listing kinds,
// folder creation and removal, the remote listing conversion and the
// proxy's own answers.

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "client_core/file_transfer/model/file_transfer_proxy.h"
#include "client_core/file_transfer/model/file_transfer_test_fixture.h"
#include "client_core/file_transfer/model/local_data/local_file_engine.h"
#include "client_core/file_transfer/model/remote_data/remote_file_engine.h"
#include "shared/business/file_transfer/ftp_helper.h"
#include "tests/support/private_home.h"
#include "tests/support/scoped_environment.h"
#include "utils/string/string_utils.h"

namespace file_transfer::testing {
namespace {

namespace fs = std::filesystem;

// Runs a table of raw values through parseUserDirValue with "/home/demo" as the home folder. The
// values are what stands after the '=' in a "user-dirs.dirs" line, so the double quotes belong to
// the input.
TEST(UserDirValue, QuotedAbsolutePathsWithHomeAreAcceptedAndEverythingElseRefused) {
    struct Case {
        const char* value;
        const char* expected;  // nullptr: invalid
    };
    // Inside the quotes a backslash drops out before a quote, '$', '`' or another backslash, but
    // stays before any other character shown here: "/keep\x" keeps both. $HOME counts only at the
    // start and as a whole name, so "$HOMEX/a" and "/a/$HOME" are refused, as is a bare '`'. After
    // the closing quote a carriage return or a blank with a '#' comment may follow; '#' directly
    // behind the quote or other text makes the value invalid.
    const Case cases[] = {
        {"\"$HOME/Desktop\"", "/home/demo/Desktop"},
        {"\"${HOME}/Music\"", "/home/demo/Music"},
        {"\"$HOME\"", "/home/demo"},
        {"\"${HOME}\"", "/home/demo"},
        {"\"/srv/with \\\"quote\\\"\"", "/srv/with \"quote\""},
        {"\"$HOME/a\" # comment", "/home/demo/a"},
        {"\"$HOME/a\"\r", "/home/demo/a"},
        {"\"/keep\\x\"", "/keep\\x"},
        {"\"/a\\$b\"", "/a$b"},
        {"\"/a\\\\b\"", "/a\\b"},
        {"\"/a\\`b\"", "/a`b"},
        {"$HOME/Desktop", nullptr},
        {"\"Desktop\"", nullptr},
        {"\"$HOMEX/a\"", nullptr},
        {"\"/a/$HOME\"", nullptr},
        {"\"$HOME/a\"# no blank", nullptr},
        {"\"$HOME/a\" trailing", nullptr},
        {"\"/a`b\"", nullptr},
        {"\"/unterminated", nullptr},
        {"\"/ends\\", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        // Names the input in failure messages, since the expectations below are shared by the
        // whole table.
        SCOPED_TRACE(c.value);
        const auto parsed = parseUserDirValue(c.value, "/home/demo");
        if (c.expected == nullptr) {
            EXPECT_FALSE(parsed);
        } else {
            // An empty optional must not be dereferenced, so this stops the test; the cases after
            // a wrongly refused value are then not tried.
            ASSERT_TRUE(parsed);
            EXPECT_EQ(*parsed, c.expected);
        }
    }
}

// Gives each test its own folder and environment, and turns the engine's callback interface into a
// plain return value.
class LocalEngineTest : public ::testing::Test {
protected:
    // A value set on the machine that runs the tests would send the engine to another
    // "user-dirs.dirs" than the one a test writes below its own HOME. HOME itself is left to the
    // tests that depend on it.
    void SetUp() override { environment_.set("XDG_CONFIG_HOME", std::nullopt); }
    // Builds a new engine for one operation and returns what its callback received. The engine
    // gets a poster that runs work on the spot, so the result is in `out` before the function
    // returns and the engine goes away. A new engine for each call also means that a changed HOME
    // or XDG_CONFIG_HOME is met by an engine with no earlier state.
    FileAccessResult run(const std::function<void(LocalFileEngine&, const FileAccessCallback&)>& call) {
        FileAccessResult out;
        LocalFileEngine engine([](std::function<void()> work) { work(); });
        call(engine, [&](const FileAccessResult& result) { out = result; });
        return out;
    }
    // Keeps the order of the listing, so a comparison with a list of names checks the order as
    // well as the content.
    std::vector<std::wstring> names(const FileAccessResult& result) {
        std::vector<std::wstring> found;
        for (const auto& item : result.items) found.push_back(item.displayName);
        return found;
    }

    // Declared before environment_, and so destroyed after it: the variables are put back before
    // the folder they pointed into goes.
    orvo_test::TempDir dir_{"orvo-ft-local-"};
    // HOME and XDG_CONFIG_HOME as each test moves them, put back at its end.
    orvo_test::ScopedEnvironments environment_;
};

// One home folder is listed again under changed variables. The parts depend on their order: the
// config file, HOME and XDG_CONFIG_HOME set earlier stay in force until a later line replaces
// them.
TEST_F(LocalEngineTest, QuickAccessListsRootHomeAndUserFoldersInFileOrder) {
    const fs::path home = dir_.path() / "demo";
    for (const char* folder : {"Desktop", "Downloads", "Templates"}) fs::create_directories(home / folder);
    fs::create_directories(home / ".config");
    // Six assignments, of which two become places. The tab before XDG_DOWNLOAD_DIR does no harm.
    // XDG_TEMPLATES_DIR is left out although its folder exists, XDG_MUSIC_DIR because it is the
    // home folder itself, XDG_VIDEOS_DIR because its folder is missing, and XDG_PICTURES_DIR
    // because of the blanks around '='.
    std::ofstream(home / ".config" / "user-dirs.dirs") << "# comment\n"
                                                       << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                       << "\tXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
                                                       << "XDG_TEMPLATES_DIR=\"$HOME/Templates\"\n"
                                                       << "XDG_MUSIC_DIR=\"$HOME\"\n"
                                                       << "XDG_VIDEOS_DIR=\"$HOME/missing\"\n"
                                                       << "XDG_PICTURES_DIR = \"$HOME/Desktop\"\n";
    environment_.set("HOME", home.string());
    const auto result = run([](LocalFileEngine& e, const FileAccessCallback& cb) { e.getQuickAccessItems(cb); });
    EXPECT_EQ(result.path, L":/");
    // Fixed entries come first: "my_computer", the root "/", and the home folder under the last
    // part of its path, "demo". The user folders follow.
    EXPECT_EQ(names(result), (std::vector<std::wstring>{L"my_computer", L"/", L"demo", L"Desktop", L"Downloads"}));
    // The lines below index into the list, so a shorter one has to end the test here.
    ASSERT_EQ(result.items.size(), 5u);
    EXPECT_EQ(result.items[3].iconType, L"desktop");
    EXPECT_EQ(result.items[4].filePath, (home / "Downloads").wstring());
    // ":/" as a folder gives the same places without "my_computer".
    const auto root = run([](LocalFileEngine& e, const FileAccessCallback& cb) { e.getFolders(L":/", cb); });
    EXPECT_EQ(names(root), (std::vector<std::wstring>{L"/", L"demo", L"Desktop", L"Downloads"}));

    // An absolute XDG_CONFIG_HOME holds the file instead; a relative one is
    // no folder, and the file below HOME counts.
    const fs::path config = dir_.path() / "config";
    fs::create_directories(config);
    // The key gives the shown name and the value gives the path: this line yields an entry
    // "Downloads" that points at the Templates folder. Desktop disappears from the list, so the
    // file below HOME is not read in addition to this one.
    std::ofstream(config / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Templates\"\n";
    environment_.set("XDG_CONFIG_HOME", config.string());
    const auto configured = run([](LocalFileEngine& e, const FileAccessCallback& cb) { e.getFolders(L":/", cb); });
    EXPECT_EQ(names(configured), (std::vector<std::wstring>{L"/", L"demo", L"Downloads"}));
    ASSERT_EQ(configured.items.size(), 3u);
    EXPECT_EQ(configured.items[2].filePath, (home / "Templates").wstring());
    environment_.set("XDG_CONFIG_HOME", "config");
    const auto relativeConfig = run([](LocalFileEngine& e, const FileAccessCallback& cb) { e.getFolders(L":/", cb); });
    EXPECT_EQ(names(relativeConfig), (std::vector<std::wstring>{L"/", L"demo", L"Desktop", L"Downloads"}));

    // XDG_CONFIG_HOME is still the relative "config" here. With HOME relative too there is neither
    // a home entry nor a place to look for the user folders, which leaves the two fixed entries.
    environment_.set("HOME", "relative/home");
    const auto relative = run([](LocalFileEngine& e, const FileAccessCallback& cb) { e.getQuickAccessItems(cb); });
    EXPECT_EQ(names(relative), (std::vector<std::wstring>{L"my_computer", L"/"}));
}

// Each of the six user folders the quick-access list knows, under its own
// name and icon.
TEST_F(LocalEngineTest, QuickAccessKnowsEachUserFolder) {
    const fs::path home = dir_.path() / "all";
    fs::create_directories(home / ".config");
    // The folders on disk have one-letter names, so a shown name such as "Music" for the folder
    // "M" can only come from the key. The order of the rows is also the order of the lines written
    // to the file.
    const struct {
        const char* key;
        const char* folder;
        const wchar_t* name;
        const wchar_t* icon;
    } rows[] = {
        {"XDG_MUSIC_DIR", "M", L"Music", L"music"},          {"XDG_DOCUMENTS_DIR", "D", L"Documents", L"document"},
        {"XDG_VIDEOS_DIR", "V", L"Videos", L"video"},        {"XDG_DESKTOP_DIR", "T", L"Desktop", L"desktop"},
        {"XDG_PICTURES_DIR", "P", L"Pictures", L"picture"}, {"XDG_DOWNLOAD_DIR", "L", L"Downloads", L"download"},
    };
    std::ofstream dirs(home / ".config" / "user-dirs.dirs");
    for (const auto& row : rows) {
        fs::create_directories(home / row.folder);
        dirs << row.key << "=\"$HOME/" << row.folder << "\"\n";
    }
    // The stream lives to the end of the test, and its text may sit in a buffer until then.
    // Closing it puts the lines on disk before the engine reads them.
    dirs.close();
    environment_.set("HOME", home.string());
    const auto result = run([](LocalFileEngine& e, const FileAccessCallback& cb) { e.getQuickAccessItems(cb); });
    // "my_computer", "/" and the home folder precede the user folders: 3 + 6 rows makes 9 items.
    ASSERT_EQ(result.items.size(), 3u + std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        // Row 0, Music, is expected at index 3 and row 5, Downloads, at index 8, so the places
        // follow the lines of the file and not an order of the engine's own.
        const FileItem& item = result.items[3 + i];
        EXPECT_EQ(item.displayName, rows[i].name);
        EXPECT_EQ(item.iconType, rows[i].icon);
        EXPECT_EQ(item.filePath, (home / rows[i].folder).wstring());
    }
}

// Names that are no UTF-8 cannot be shown: a listing and the user folders
// leave them out and keep the others.
TEST_F(LocalEngineTest, NamesThatAreNoTextAreLeftOut) {
    const fs::path home = dir_.path() / "odd";
    // The byte 0xff occurs nowhere in valid UTF-8, while Linux file systems in common use accept
    // it in a name.
    const std::string bad = "bad\xff";
    fs::create_directories(home / bad);
    fs::create_directories(home / "Desktop");
    std::ofstream(home / "plain.txt") << "x";
    fs::create_directories(home / ".config");
    // The unusable line comes first, so finding Desktop afterwards shows that the engine skips the
    // line and reads on.
    std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/" << bad << "\"\n"
                                                       << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n";
    environment_.set("HOME", home.string());
    const auto places = run([](LocalFileEngine& e, const FileAccessCallback& cb) { e.getQuickAccessItems(cb); });
    EXPECT_EQ(names(places), (std::vector<std::wstring>{L"my_computer", L"/", L"odd", L"Desktop"}));
    const auto listed =
        run([&](LocalFileEngine& e, const FileAccessCallback& cb) { e.getFolders(home.wstring(), cb); });
    EXPECT_EQ(listed.code, kCallbackSuccess);
    std::vector<std::wstring> found = names(listed);
    // The order of a directory listing is not fixed, so it is sorted before the comparison. By
    // character code '.' comes before 'D' and 'D' before 'p'. The list also shows that entries
    // with a leading dot are reported.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::wstring>{L".config", L"Desktop", L"plain.txt"}));
}

// Without HOME the account's home folder from the user database is the
// home entry.
TEST_F(LocalEngineTest, WithoutHomeTheAccountsHomeFolderIsUsed) {
    // Asks the user database directly, which gives the value to compare the engine's home entry
    // with. The record belongs to the C library and is not freed here.
    const passwd* account = getpwuid(getuid());
    // Some accounts, for example in containers, have no entry or no absolute home folder. There is
    // then nothing to compare with, so the test is skipped and not failed.
    if (account == nullptr || account->pw_dir == nullptr || account->pw_dir[0] != '/') {
        GTEST_SKIP() << "no home folder in the user database";
    }
    fs::create_directories(dir_.path() / "config");
    // Without this the engine could read the real account's own "user-dirs.dirs", and the number
    // of places would depend on the machine. The empty folder pins it to three.
    environment_.set("XDG_CONFIG_HOME", (dir_.path() / "config").string());  // no user folders
    environment_.set("HOME", std::nullopt);
    const auto places = run([](LocalFileEngine& e, const FileAccessCallback& cb) { e.getQuickAccessItems(cb); });
    ASSERT_EQ(places.items.size(), 3u);
    EXPECT_EQ(places.items[2].filePath, fs::path(account->pw_dir).wstring());
}

// Fills one folder with an entry of each awkward kind and checks the type, size and name the
// listing gives it.
TEST_F(LocalEngineTest, ListingsReportKindsSizesAndExtensions) {
    const fs::path folder = dir_.path() / "list";
    fs::create_directories(folder / "sub");
    // Five bytes, the size expected below. The two dots in the name show which part counts as the
    // extension.
    std::ofstream(folder / "archive.tar.gz") << "12345";
    std::ofstream(folder / ".bashrc") << "x";
    // The target comes first and the link second. This link leads to a directory that exists; the
    // next one leads to a path where nothing is.
    fs::create_directory_symlink(folder / "sub", folder / "to_sub");
    fs::create_symlink(folder / "nowhere", folder / "dangling");
    // A named pipe is neither a regular file nor a directory nor a link, so it shows what the
    // listing does with an entry outside those kinds.
    mkfifo((folder / "pipe").c_str(), 0600);
    const auto result =
        run([&](LocalFileEngine& e, const FileAccessCallback& cb) { e.getFolders(folder.wstring(), cb); });
    EXPECT_EQ(result.code, kCallbackSuccess);
    std::map<std::wstring, FileItem> byName;
    // The tests below look entries up by name, because the order in which a directory is read is
    // not fixed.
    for (const auto& item : result.items) byName[item.displayName] = item;
    // Must come before the lookups: operator[] adds a default FileItem for a name that is missing,
    // and its fileType 0 would pass for a directory.
    ASSERT_EQ(byName.size(), 6u);
    // The numbers below are FileItemType values: 0 is Directory, 1 DirectoryLink, 3 File and 4
    // FileLink.
    EXPECT_EQ(byName[L"sub"].fileType, 0);
    EXPECT_EQ(byName[L"sub"].typeName, L"folder");
    EXPECT_EQ(byName[L"archive.tar.gz"].fileType, 3);
    EXPECT_EQ(byName[L"archive.tar.gz"].fileSize, 5u);
    // Only the part after the last dot counts, so "archive.tar.gz" is of type "gz" and not
    // "tar.gz".
    EXPECT_EQ(byName[L"archive.tar.gz"].typeName, L"gz");
    // The only dot of ".bashrc" is its first character. That starts a hidden name and no
    // extension, so the icon type is empty and fileTypeName falls back to "file".
    EXPECT_EQ(byName[L".bashrc"].iconType, L"");
    EXPECT_EQ(byName[L".bashrc"].typeName, L"file");
    // A link is classified by what it leads to: to_sub reaches a directory and becomes a
    // DirectoryLink of size 0, while a link whose target is missing counts as a FileLink.
    EXPECT_EQ(byName[L"to_sub"].fileType, 1);
    EXPECT_EQ(byName[L"to_sub"].fileSize, 0u);
    EXPECT_EQ(byName[L"dangling"].fileType, 4);
    // All bits set, 18446744073709551615, stands for "no size to report". It keeps such an entry
    // apart from an empty file, whose size is 0. Code that adds up sizes has to leave this value
    // out.
    EXPECT_EQ(byName[L"dangling"].fileSize, ~std::uint64_t{0});
    EXPECT_EQ(byName[L"pipe"].fileType, 3);
    // The pipe is listed as a File, so its type alone does not tell that it has no size; the size
    // value does.
    EXPECT_EQ(byName[L"pipe"].fileSize, ~std::uint64_t{0});

    // A folder that does not exist answers with success and no items. The caller cannot tell it
    // from an empty folder by the result code.
    const auto missing = run([&](LocalFileEngine& e, const FileAccessCallback& cb) {
        e.getFolders((folder / "missing").wstring(), cb);
    });
    EXPECT_EQ(missing.code, kCallbackSuccess);
    EXPECT_TRUE(missing.items.empty());
}

// Goes through creation, removal and renaming in one folder. The steps build on each other: the
// folders made first are the ones removed and renamed further down.
TEST_F(LocalEngineTest, CreateFindsAFreeNameAndRemovalFollowsTheDirectoryFlag) {
    const fs::path folder = dir_.path() / "make";
    fs::create_directories(folder / "New Folder");
    fs::create_directories(folder / "New Folder (1)");
    const auto created = run([&](LocalFileEngine& e, const FileAccessCallback& cb) {
        // The empty name asks for the default, "New Folder". That name and "New Folder (1)" are
        // taken, so the engine arrives at "New Folder (2)". The parent is passed with a trailing
        // slash, and the answered path still has a single separator.
        e.createDirectory(folder.wstring() + L"/", L"", cb);
    });
    EXPECT_EQ(created.code, kCallbackSuccess);
    EXPECT_EQ(created.path, (folder / "New Folder (2)").wstring());
    EXPECT_TRUE(fs::is_directory(folder / "New Folder (2)"));
    const auto orphan = run([&](LocalFileEngine& e, const FileAccessCallback& cb) {
        // Neither "no" nor "parent" exists. The engine creates the last folder alone and does not
        // fill in missing parents, so this fails.
        e.createDirectory((folder / "no" / "parent").wstring(), L"x", cb);
    });
    EXPECT_EQ(orphan.code, kCallbackCreateFailed);
    // Numbers go up to 99; past them the name is made unique another way.
    const fs::path many = folder / "many";
    fs::create_directories(many / "x");
    // Together with "x" itself this takes "x (1)" to "x (98)" and leaves 99 as the one free number
    // within the limit.
    for (int n = 1; n <= 98; ++n) fs::create_directory(many / ("x (" + std::to_string(n) + ")"));
    const auto last = run([&](LocalFileEngine& e, const FileAccessCallback& cb) {
        e.createDirectory(many.wstring(), L"x", cb);
    });
    // This call also uses up "x (99)", which sets the stage for the next one.
    EXPECT_EQ(last.path, (many / "x (99)").wstring());
    const auto past = run([&](LocalFileEngine& e, const FileAccessCallback& cb) {
        e.createDirectory(many.wstring(), L"x", cb);
    });
    EXPECT_EQ(past.code, kCallbackSuccess);
    // The name used past the limit is not fixed here. The test requires only that it is not the
    // next number, that it lies in the same parent, and that the folder really exists.
    EXPECT_NE(past.path, (many / "x (100)").wstring());
    EXPECT_EQ(fs::path(past.path).parent_path(), many);
    EXPECT_TRUE(fs::is_directory(fs::path(past.path)));

    std::ofstream(folder / "New Folder" / "inside") << "x";
    // With isDirectory false the engine removes a single entry, which fails for a folder that has
    // something in it. The folder must survive this call, since the next one removes it as a tree.
    const auto notEmpty = run([&](LocalFileEngine& e, const FileAccessCallback& cb) {
        e.deleteFile((folder / "New Folder").wstring(), false, cb);
    });
    EXPECT_EQ(notEmpty.code, kCallbackDeleteFailed);
    const auto tree = run([&](LocalFileEngine& e, const FileAccessCallback& cb) {
        e.deleteFile((folder / "New Folder").wstring(), true, cb);
    });
    EXPECT_EQ(tree.code, kCallbackSuccess);
    EXPECT_FALSE(fs::exists(folder / "New Folder"));
    // Deleting the same tree a second time is reported as a failure: something already gone does
    // not count as deleted.
    const auto gone = run([&](LocalFileEngine& e, const FileAccessCallback& cb) {
        e.deleteFile((folder / "New Folder").wstring(), true, cb);
    });
    EXPECT_EQ(gone.code, kCallbackDeleteFailed);
    // One entry alone: a plain file, and an empty folder as a tree.
    std::ofstream(folder / "single") << "x";
    fs::create_directory(folder / "empty");
    // `name` and `isDirectory` are structured bindings, and the lambda below captures them by
    // reference, which standard C++ allows from C++20 on.
    for (const auto& [name, isDirectory] : {std::pair{"single", false}, std::pair{"empty", true}}) {
        SCOPED_TRACE(name);
        const auto removed = run([&](LocalFileEngine& e, const FileAccessCallback& cb) {
            e.deleteFile((folder / name).wstring(), isDirectory, cb);
        });
        EXPECT_EQ(removed.code, kCallbackSuccess);
        EXPECT_FALSE(fs::exists(folder / name));
    }

    // "New Folder (1)" is left from the start of the test. The result carries the new path, not
    // the one the entry had before.
    const auto renamed = run([&](LocalFileEngine& e, const FileAccessCallback& cb) {
        e.renameFile((folder / "New Folder (1)").wstring(), (folder / "Renamed").wstring(), cb);
    });
    EXPECT_EQ(renamed.code, kCallbackSuccess);
    EXPECT_EQ(renamed.path, (folder / "Renamed").wstring());

    // A name that another entry took meanwhile is refused; both stay whole.
    std::ofstream(folder / "taken") << "keep";
    std::ofstream(folder / "moving") << "moved";
    // A plain POSIX rename would silently replace "taken", so the engine has to refuse by itself.
    // The checks that follow read the content of the target and look for the source, because the
    // code alone would not show that either file was lost.
    const auto onto = run([&](LocalFileEngine& e, const FileAccessCallback& cb) {
        e.renameFile((folder / "moving").wstring(), (folder / "taken").wstring(), cb);
    });
    EXPECT_EQ(onto.code, kCallbackRenameFailed);
    std::string kept;
    std::ifstream(folder / "taken") >> kept;
    EXPECT_EQ(kept, "keep");
    EXPECT_TRUE(fs::exists(folder / "moving"));
}

// A directory is a folder whatever its icon; anything else is named by its
// icon type without the leading dot, or "file" when it has none.
TEST(FileTypeName, ADirectoryIsAFolderAndEverythingElseIsNamedByItsIconType) {
    // Only Directory is a folder by type: a DirectoryLink without an icon is named "file". One
    // leading dot is removed and nothing else is cut, so ".c" becomes "c" while "a.b" stays whole.
    const struct {
        FileItemType type;
        const wchar_t* icon;
        const wchar_t* name;
    } cases[] = {
        {FileItemType::Directory, L".txt", L"folder"}, {FileItemType::Directory, L"", L"folder"},
        {FileItemType::DirectoryLink, L"", L"file"},   {FileItemType::Drive, L"disk", L"disk"},
        {FileItemType::File, L"", L"file"},            {FileItemType::File, L"c", L"c"},
        {FileItemType::File, L".c", L"c"},             {FileItemType::FileLink, L"a.b", L"a.b"},
    };
    for (const auto& c : cases) {
        // The second parameter is a std::wstring, so the wide literals convert to it, and the
        // comparison with c.name is by content and not by pointer.
        EXPECT_EQ(fileTypeName(static_cast<std::int32_t>(c.type), c.icon), c.name)
            << static_cast<int>(c.type) << " " << utils::string::wideToUtf8(c.icon);
    }
}

// Checks convertListing directly, without a peer: first as a quick-access list, then as an
// ordinary folder, and last the mapping of peer errors to pane codes.
TEST(RemoteListing, QuickAccessPathsLoseTrailingSeparatorsAndDrivePathsGainOne) {
    DirInfo quick;
    quick.path = L":/";
    // A trailing separator goes: "C:\" becomes "C:" and "/home/u/" becomes "/home/u". Two
    // backslashes end as one, so a path made of separators does not become empty. The empty path
    // has no last character to look at and stays as it is.
    for (const wchar_t* path : {L"C:\\", L"\\\\", L"/home/u/", L""}) {
        DirInfoEntry entry;
        entry.fullPath = path;
        entry.iconType = L".txt";
        entry.type = 3;
        quick.entries.push_back(entry);
    }
    // The flag marks a quick-access list and puts "my_computer" in front. Four entries give five
    // items, and entry 0 is found at index 1.
    const auto items = convertListing(quick, true);
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].displayName, L"my_computer");
    EXPECT_EQ(items[1].filePath, L"C:");
    EXPECT_EQ(items[2].filePath, L"\\");
    EXPECT_EQ(items[3].filePath, L"/home/u");
    EXPECT_EQ(items[4].filePath, L"");
    EXPECT_EQ(items[1].typeName, L"txt");

    DirInfo folder;
    folder.path = L"C:\\";
    // A drive letter followed directly by a name gets the missing backslash: "C:Users" becomes
    // "C:\Users". A path that already has a separator after the colon, of either kind, is left
    // alone, and so is a bare "D:".
    for (const wchar_t* path : {L"C:Users", L"C:\\Users", L"D:", L"E:/x"}) {
        DirInfoEntry entry;
        entry.fullPath = path;
        folder.entries.push_back(entry);
    }
    // Only the first entry gets values for its other fields. They must arrive unchanged while its
    // path is corrected.
    folder.entries[0].name = L"Users";
    folder.entries[0].type = 1;
    folder.entries[0].iconType = L"dir";
    folder.entries[0].size = 4096;
    folder.entries[0].modifiedTime = 1700000002;
    const auto listed = convertListing(folder, false);
    ASSERT_EQ(listed.size(), 4u) << "no my_computer outside quick access";
    EXPECT_EQ(listed[0].displayName, L"Users");
    EXPECT_EQ(listed[0].fileType, 1);
    EXPECT_EQ(listed[0].iconType, L"dir");
    EXPECT_EQ(listed[0].fileSize, 4096u);
    EXPECT_EQ(listed[0].modifiedTimestamp, 1700000002u);
    EXPECT_EQ(listed[0].filePath, L"C:\\Users");
    EXPECT_EQ(listed[1].filePath, L"C:\\Users");
    EXPECT_EQ(listed[2].filePath, L"D:") << "a bare drive gains no separator";
    EXPECT_EQ(listed[3].filePath, L"E:/x");
    // The two permission errors keep codes of their own so that the pane can tell them from a
    // listing that failed; an I/O error becomes the general list failure.
    EXPECT_EQ(listingFailureCode(qz_pb::FT_PERMISSION_DENIED), kCallbackPermissionDenied);
    EXPECT_EQ(listingFailureCode(qz_pb::FT_PERMISSION_AUTHORIZATION_PENDING), kCallbackPermissionPending);
    EXPECT_EQ(listingFailureCode(qz_pb::FT_IO_ERROR), kCallbackListFailed);
}

// The remote pane's engine against the task manager and a scripted peer:
// each operation sends its own request and turns the peer's answer into
// the pane's code for that operation.
class RemoteEngineTest : public EngineFixture {
protected:
    // Answers run where they arrive (the control runner), not on a GUI thread.
    FileAccessCallback collect() {
        // The callback keeps a pointer to the fixture and may run on the control runner's thread
        // while the test thread reads the results, hence the lock. Results are stored in the order
        // in which they arrive.
        return [this](const FileAccessResult& result) {
            std::lock_guard lock(mutex_);
            results_.push_back(result);
        };
    }
    std::optional<FileAccessResult> nextResult() {
        // The lock is taken anew for each look, so that a callback can store its result between
        // two of them. A wait that ends without a result gives nullopt, which callers assert on
        // before they use the value.
        if (!orvo_test::waitFor([&] {
                std::lock_guard lock(mutex_);
                return !results_.empty();
            })) {
            return std::nullopt;
        }
        // The lock was released after the wait, but a result seen there is still present:
        // callbacks only append, and results are taken out by the test thread alone.
        std::lock_guard lock(mutex_);
        FileAccessResult result = results_.front();
        results_.erase(results_.begin());
        return result;
    }
    std::shared_ptr<FileTransferProxy> makeProxy() {
        // The proxy's poster runs its work at once as well, so an answer reaches the callback on
        // the thread that handled it, with no queue in between.
        return std::make_shared<FileTransferProxy>(manager_, [](std::function<void()> work) { work(); });
    }

    // The answers so far, taken.
    std::vector<FileAccessResult> takeResults() {
        // Does not wait, unlike nextResult. An empty return means "nothing so far", which is what
        // the tests of immediate answers need; they must let pending control work finish first
        // where they expect a result.
        std::lock_guard lock(mutex_);
        return std::exchange(results_, {});
    }
    // Answers the next quick-access listing sent with `places` and `error`.
    void answerQuickAccess(const std::vector<std::string>& places, qz_pb::FileTransferError error) {
        // The request id sent by the engine links the answer to its task, so the request has to be
        // taken from the wire before an answer can be built. The assertions in this helper end
        // only the helper, which is why its callers wrap it in ASSERT_NO_FATAL_FAILURE.
        auto sent = wire_.nextRequest(qz_pb::FileTransferFtpRequest::kReadDir);
        ASSERT_TRUE(sent) << "no listing was asked for";
        ASSERT_EQ(sent->ftpRequest().read_dir().path(), ":/");
        qz_pb::DirectoryData data;
        for (const std::string& place : places) {
            qz_pb::FileEntry* entry = data.add_entries();
            entry->set_entry_type(qz_pb::FT_Dir);
            entry->set_name(place);
            entry->set_full_path(place);
        }
        // Listings travel as compressed bytes inside the answer. The entries are packed even when
        // `error` reports a failure, so a test can show that entries sent along with an error are
        // not used.
        const std::vector<std::uint8_t> packed = shared::file_transfer::compressDirectoryListing(data);
        qz_pb::FileTransferFtpResponse answer;
        answer.mutable_file_directory()->set_path(":/");
        answer.mutable_file_directory()->set_file_error(error);
        answer.mutable_file_directory()->set_dir_data(packed.data(), packed.size());
        dispatch(answer, sent->request.request_header().request_id());
        // Lets the queued control work run before returning, so that takeResults directly
        // afterwards sees what this answer caused.
        flushControl();
    }
    static std::vector<std::wstring> names(const FileAccessResult& result) {
        std::vector<std::wstring> shown;
        for (const FileItem& item : result.items) shown.push_back(item.displayName);
        return shown;
    }

    // The remote listings keep their folders in the user data folder.
    orvo_test::PrivateHome home_;
    // Guards results_, which callbacks fill and the test thread empties.
    std::mutex mutex_;
    std::vector<FileAccessResult> results_;
};

// A device's quick-access places are kept once the peer listed some: the
// next call answers at once from what was kept and refreshes it behind
// that answer. A failed or empty refresh keeps what was kept, and another
// device keeps its own.
TEST_F(RemoteEngineTest, QuickAccessIsAnsweredFromTheKeptPlacesAndRefreshedBehindThem) {
    using Names = std::vector<std::wstring>;
    auto proxy = makeProxy();
    // Engines built here differ only in the device name and share one proxy, so a difference in
    // what they answer at once comes from the device.
    const auto engine = [&](const std::string& device) {
        return std::make_unique<RemoteFileEngine>(device, proxy, [](std::function<void()> work) { work(); });
    };
    auto first = engine("dev-quick");
    // Each call in this test sends one listing request, whether or not it is answered at once.
    // Each is paired with one answerQuickAccess, which keeps the requests on the wire in step with
    // the calls.
    first->getQuickAccessItems(collect());
    EXPECT_TRUE(takeResults().empty()) << "nothing kept yet, so nothing to answer with";
    ASSERT_NO_FATAL_FAILURE(answerQuickAccess({"/lost"}, qz_pb::FT_IO_ERROR));
    auto failed = takeResults();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].code, kCallbackListFailed);

    // A list of no places keeps nothing either.
    first->getQuickAccessItems(collect());
    EXPECT_TRUE(takeResults().empty()) << "a failed listing was kept";
    ASSERT_NO_FATAL_FAILURE(answerQuickAccess({}, qz_pb::FT_SUCCEEDED));
    auto none = takeResults();
    ASSERT_EQ(none.size(), 1u);
    // The peer sent no entry; "my_computer" is added on this side. One item in the result
    // therefore does not mean that the peer listed a place.
    EXPECT_EQ(names(none[0]), Names{L"my_computer"});

    first->getQuickAccessItems(collect());
    EXPECT_TRUE(takeResults().empty()) << "a list of no places was kept";
    ASSERT_NO_FATAL_FAILURE(answerQuickAccess({"/home/u/", "/srv"}, qz_pb::FT_SUCCEEDED));
    auto listed = takeResults();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(names(listed[0]), (Names{L"my_computer", L"/home/u/", L"/srv"}));

    // A window opened later answers at once, from the file, and asks again.
    first.reset();
    auto later = engine("dev-quick");
    later->getQuickAccessItems(collect());
    auto kept = takeResults();
    ASSERT_EQ(kept.size(), 1u) << "the kept places were not used";
    EXPECT_EQ(kept[0].code, kCallbackSuccess);
    EXPECT_EQ(kept[0].path, L":/");
    EXPECT_EQ(names(kept[0]), (Names{L"my_computer", L"/home/u/", L"/srv"}));
    ASSERT_EQ(kept[0].items.size(), 3u);
    // The shown name keeps the trailing slash the peer sent, while the path loses it. The kept
    // places thus look the same as a fresh quick-access listing does after conversion.
    EXPECT_EQ(kept[0].items[1].filePath, L"/home/u");
    EXPECT_EQ(kept[0].items[1].fileType, static_cast<std::int32_t>(qz_pb::FT_Dir));
    ASSERT_NO_FATAL_FAILURE(answerQuickAccess({"/data"}, qz_pb::FT_SUCCEEDED));
    // The call already had its answer from the kept places. Since a callback runs exactly once per
    // operation, the refresh may change only what is kept.
    EXPECT_TRUE(takeResults().empty()) << "a refresh is not answered a second time";

    // The refresh replaced what was kept; a failed or empty one does not.
    for (const auto error : {qz_pb::FT_IO_ERROR, qz_pb::FT_SUCCEEDED}) {
        SCOPED_TRACE(error);
        later->getQuickAccessItems(collect());
        auto refreshed = takeResults();
        ASSERT_EQ(refreshed.size(), 1u);
        EXPECT_EQ(names(refreshed[0]), (Names{L"my_computer", L"/data"}));
        ASSERT_NO_FATAL_FAILURE(
            answerQuickAccess(error == qz_pb::FT_SUCCEEDED ? std::vector<std::string>{} : std::vector<std::string>{"/x"},
                              error));
    }
    // The effect of the last refresh in the loop shows only in the answer to a further call.
    later->getQuickAccessItems(collect());
    auto still = takeResults();
    ASSERT_EQ(still.size(), 1u);
    EXPECT_EQ(names(still[0]), (Names{L"my_computer", L"/data"}));
    // Takes this call's own refresh off the wire, so that the next answer goes to the request of
    // the other device.
    ASSERT_NO_FATAL_FAILURE(answerQuickAccess({"/data"}, qz_pb::FT_SUCCEEDED));

    auto other = engine("dev-other");
    other->getQuickAccessItems(collect());
    EXPECT_TRUE(takeResults().empty()) << "another device answered with this one's places";
    ASSERT_NO_FATAL_FAILURE(answerQuickAccess({"/other"}, qz_pb::FT_SUCCEEDED));
    EXPECT_EQ(takeResults().size(), 1u);
}

// Runs each changing operation twice, once with success and once with a refusal by the peer, and
// compares the code and the path that come back.
TEST_F(RemoteEngineTest, EachOperationAnswersWithItsOwnCode) {
    using Request = qz_pb::FileTransferFtpRequest;
    auto proxy = makeProxy();
    RemoteFileEngine engine("", proxy, [](std::function<void()> work) { work(); });
    // `sent` is the kind of request the operation must put on the wire, and `path` is the path
    // expected in the result, both on success and on failure.
    const struct {
        const char* name;
        std::function<void()> call;
        Request::WhichCase sent;
        bool plainResult;  // answered with a result, not an operation result
        std::int32_t failed;
        std::wstring path;
    } cases[] = {
        {"create", [&] { engine.createDirectory(L"/srv", L"new", collect()); }, Request::kDirCreate, false,
         kCallbackCreateFailed, L"\\srv\\made"},  // where the peer made it, in its form
        {"delete a file", [&] { engine.deleteFile(L"/srv/a", false, collect()); }, Request::kRemoveFile, false,
         kCallbackDeleteFailed, L"/srv/a"},
        {"delete a folder", [&] { engine.deleteFile(L"/srv/d", true, collect()); }, Request::kRemoveDir, true,
         kCallbackDeleteFailed, L"/srv/d"},
        {"rename", [&] { engine.renameFile(L"/srv/a", L"/srv/b", collect()); }, Request::kRename, false,
         kCallbackRenameFailed, L"/srv/b"},
    };
    for (const auto& c : cases) {
        // A refused permission does not give kCallbackPermissionDenied here, as it does for
        // listings. It becomes the failure code of the operation, for example
        // kCallbackDeleteFailed.
        for (const auto error : {qz_pb::FT_SUCCEEDED, qz_pb::FT_PERMISSION_DENIED}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(error));
            c.call();
            auto sent = wire_.nextRequest(c.sent);
            ASSERT_TRUE(sent);
            qz_pb::FileTransferFtpResponse answer;
            if (c.plainResult) {
                // This kind of answer carries no path in the test, so the expected "/srv/d" has to
                // come from the request.
                answer.mutable_result()->set_file_error(error);
            } else {
                answer.mutable_operation_result()->set_file_error(error);
                // Sent for deletion and renaming too, where the result must still show the path of
                // the request. Only creation reports the peer's path, and it does so without
                // converting the backslashes.
                answer.mutable_operation_result()->set_path("\\srv\\made");
            }
            dispatch(answer, sent->request.request_header().request_id());
            const auto result = nextResult();
            ASSERT_TRUE(result);
            EXPECT_EQ(result->code, error == qz_pb::FT_SUCCEEDED ? kCallbackSuccess : c.failed);
            EXPECT_EQ(result->path, c.path);
        }
    }

    // The engine answers as disconnected once the test gives up its reference, so it does not keep
    // the proxy alive. The callback is still called, with the requested path.
    proxy.reset();
    engine.getFolders(L"/srv", collect());
    const auto gone = nextResult();
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->code, kCallbackDisconnected);
    EXPECT_EQ(gone->path, L"/srv");
}

TEST_F(RemoteEngineTest, ListingsAnswerWithTheirEntriesOrTheirFailure) {
    auto proxy = makeProxy();
    RemoteFileEngine engine("", proxy, [](std::function<void()> work) { work(); });
    qz_pb::DirectoryData data;
    qz_pb::FileEntry* entry = data.add_entries();
    entry->set_entry_type(qz_pb::FT_File);
    entry->set_name("a.txt");
    entry->set_full_path("\\srv\\a.txt");
    const std::vector<std::uint8_t> packed = shared::file_transfer::compressDirectoryListing(data);
    // The same packed entry is sent in each case, errors included. The empty name lists therefore
    // show that a failed listing drops its entries, and that ":/" gets no "my_computer" on
    // failure. On success the remote getFolders does add it for ":/", unlike the local engine.
    const struct {
        std::wstring path;
        qz_pb::FileTransferError error;
        std::int32_t code;
        std::vector<std::wstring> names;
    } cases[] = {
        {L"/srv", qz_pb::FT_SUCCEEDED, kCallbackSuccess, {L"a.txt"}},
        {L":/", qz_pb::FT_SUCCEEDED, kCallbackSuccess, {L"my_computer", L"a.txt"}},
        {L"/srv", qz_pb::FT_PERMISSION_DENIED, kCallbackPermissionDenied, {}},
        {L":/", qz_pb::FT_PERMISSION_AUTHORIZATION_PENDING, kCallbackPermissionPending, {}},
        {L"/srv", qz_pb::FT_IO_ERROR, kCallbackListFailed, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utils::string::wideToUtf8(c.path) + " " + std::to_string(c.error));
        engine.getFolders(c.path, collect());
        auto sent = wire_.nextRequest(qz_pb::FileTransferFtpRequest::kReadDir);
        ASSERT_TRUE(sent);
        qz_pb::FileTransferFtpResponse answer;
        answer.mutable_file_directory()->set_path(utils::string::wideToUtf8(c.path));
        answer.mutable_file_directory()->set_file_error(c.error);
        answer.mutable_file_directory()->set_dir_data(packed.data(), packed.size());
        dispatch(answer, sent->request.request_header().request_id());
        // The answer is handled on the control runner, so this waits for the result and does not
        // expect it right after dispatch.
        const auto result = nextResult();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->code, c.code);
        std::vector<std::wstring> names;
        for (const FileItem& item : result->items) names.push_back(item.displayName);
        EXPECT_EQ(names, c.names);
    }
}

class ProxyTest : public EngineFixture {};

TEST_F(ProxyTest, AnswersAtOnceWithoutATaskManagerAndDeliversResultsOnTheGuiPoster) {
    // Stands for the GUI thread's queue: work is collected and runs only when the test runs it.
    // That makes the moment between posting and delivery visible.
    std::vector<std::function<void()>> gui;
    auto proxy = std::make_shared<FileTransferProxy>(manager_, [&](std::function<void()> work) {
        gui.push_back(std::move(work));
    });
    std::vector<FileOperationResult> answers;
    EXPECT_TRUE(proxy->removeDirectory(L"/srv/tree", [&](const FileOperationResult& r) { answers.push_back(r); }));
    auto sent = wire_.nextRequest(qz_pb::FileTransferFtpRequest::kRemoveDir);
    ASSERT_TRUE(sent);
    qz_pb::FileTransferFtpResponse result;
    result.mutable_result()->set_file_error(qz_pb::FT_SUCCEEDED);
    dispatch(result, sent->request.request_header().request_id());
    dispatch(result, sent->request.request_header().request_id());  // the task has ended: no second event
    ASSERT_TRUE(orvo_test::waitFor([&] { return gui.size() >= 1; }));
    EXPECT_TRUE(answers.empty()) << "results wait for the GUI thread";
    for (auto& work : gui) work();
    // The peer's answer was dispatched twice, yet the callback ran once.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].errorCode, qz_pb::FT_SUCCEEDED);
    // The answer held only an error code, so the path is the one the caller passed in.
    EXPECT_EQ(answers[0].path, L"/srv/tree");

    // This listing stays unanswered, so its callback is still registered while results of other
    // tasks arrive below. They must not reach a callback merely because it waits for the same kind
    // of result.
    EXPECT_TRUE(proxy->readDirectory(L"/srv/mine", [](const DirInfo&) {}));
    ASSERT_TRUE(wire_.nextRequest(qz_pb::FileTransferFtpRequest::kReadDir));

    // Results of tasks another caller started have no callback here: dropped.
    gui.clear();
    // Created on the manager directly, so the proxy has no callback for these tasks although it
    // hears their results.
    manager_->createRemoveFileTask(L"/srv/other");
    manager_->createReadDirectoryTask(L"/srv/other");
    auto removal = wire_.nextRequest(qz_pb::FileTransferFtpRequest::kRemoveFile);
    auto listing = wire_.nextRequest(qz_pb::FileTransferFtpRequest::kReadDir);
    ASSERT_TRUE(removal && listing);
    qz_pb::FileTransferFtpResponse removed;
    removed.mutable_operation_result()->set_file_error(qz_pb::FT_SUCCEEDED);
    dispatch(removed, removal->request.request_header().request_id());
    qz_pb::FileTransferFtpResponse listed;
    listed.mutable_file_directory()->set_file_error(qz_pb::FT_IO_ERROR);
    dispatch(listed, listing->request.request_header().request_id());
    // Work is posted for both results, so the proxy finds out that nobody waits for them only when
    // that work runs. The loop has to run it before the unchanged count means anything.
    ASSERT_TRUE(orvo_test::waitFor([&] { return gui.size() >= 2; }));
    for (auto& work : gui) work();
    EXPECT_EQ(answers.size(), 1u);

    // A proxy that is gone hears nothing more from the manager.
    std::atomic<int> postedToGone{0};
    auto gone = std::make_shared<FileTransferProxy>(manager_, [&](std::function<void()>) { ++postedToGone; });
    gone.reset();
    gui.clear();
    manager_->createRemoveFileTask(L"/srv/late");
    auto late = wire_.nextRequest(qz_pb::FileTransferFtpRequest::kRemoveFile);
    ASSERT_TRUE(late);
    dispatch(removed, late->request.request_header().request_id());
    // The surviving proxy posts work for the same result. Once that has arrived the manager has
    // announced it, and only then does a count of zero say something about the destroyed proxy.
    ASSERT_TRUE(orvo_test::waitFor([&] { return gui.size() >= 1; }));
    EXPECT_EQ(postedToGone, 0);

    // The control runner's job that posted the last answer may still hold
    // the manager: gone means the last holder let it go.
    const std::weak_ptr<FileTransferTaskManager> released = manager_;
    manager_.reset();
    ASSERT_TRUE(orvo_test::waitFor([&] { return released.expired(); }));
    answers.clear();
    // Without a manager the poster is passed by: the callback runs within the call, although
    // nothing runs the `gui` queue here. Callers must be ready for a callback that comes before
    // the return value.
    EXPECT_FALSE(proxy->removeFile(L"/x", [&](const FileOperationResult& r) { answers.push_back(r); }));
    ASSERT_EQ(answers.size(), 1u) << "answered before the call returned";
    // Key 0 stands for "no task"; the first task of the next test is checked to have another key.
    EXPECT_EQ(answers[0].key, 0u);
    EXPECT_EQ(answers[0].errorCode, FileTransferProxy::kNoTaskManager);
    std::vector<DirInfo> listings;
    EXPECT_FALSE(proxy->readDirectory(L"/srv", [&](const DirInfo& info) { listings.push_back(info); }));
    ASSERT_EQ(listings.size(), 1u) << "answered before the call returned";
    EXPECT_EQ(listings[0].path, L"/srv");
    EXPECT_EQ(listings[0].errorCode, FileTransferProxy::kNoTaskManager);
    // The key is an output, written when a task is created. Starting from 5 shows that a refused
    // creation leaves it untouched.
    std::uint64_t key = 5;
    EXPECT_FALSE(proxy->createReceiveTask(key, L"/a", L"/b", L"c", 0, 0));
    EXPECT_EQ(key, 5u);
}

// Task commands reach the manager while it lives and answer false, leaving
// the caller's key alone, once it is gone.
TEST_F(ProxyTest, TaskCommandsReachTheManagerUntilItIsGone) {
    auto proxy = std::make_shared<FileTransferProxy>(manager_, [](std::function<void()> work) { work(); });
    // Events arrive on the control runner's thread as well, since this proxy's poster runs work
    // where it is called.
    std::mutex statesMutex;
    std::vector<TaskStateChange> states;
    std::atomic<std::int64_t> reportedTotal{0};
    // The signal slots are built from an object and a member function, so this type forwards both
    // events to lambdas that can reach the local variables.
    struct Sink {
        std::function<void(const TaskStateChange&)> onState;
        std::function<void(const TaskProgressChange&)> onProgress;
        void state(const TaskStateChange& event) { onState(event); }
        void progress(const TaskProgressChange& event) { onProgress(event); }
    } sink{[&](const TaskStateChange& event) {
               std::lock_guard lock(statesMutex);
               states.push_back(event);
           },
           [&](const TaskProgressChange& event) { reportedTotal = event.totalSize; }};
    proxy->taskStateChanged.connect(utils::makeSignalSlot<const TaskStateChange>(&sink, &Sink::state));
    proxy->taskProgressChanged.connect(utils::makeSignalSlot<const TaskProgressChange>(&sink, &Sink::progress));
    // Searches the whole history and not only the latest event, so a state that was soon followed
    // by another still counts.
    const auto reached = [&](std::uint64_t key, std::int32_t state) {
        return orvo_test::waitFor([&] {
            std::lock_guard lock(statesMutex);
            for (const auto& event : states) {
                if (event.key == key && event.newState == state) return true;
            }
            return false;
        });
    };

    std::uint64_t paused = 0;
    ASSERT_TRUE(proxy->createReceiveTask(paused, L"/remote", files_.path().wstring(), L"a.bin", 0, 0));
    ASSERT_NE(paused, 0u);
    // The peer's size report is matched to the task by the id of this request, so the request must
    // be out before the report can be sent.
    const auto send = wire_.nextRequest(qz_pb::FileTransferFtpRequest::kSendRequest);
    ASSERT_TRUE(send);
    qz_pb::FileTransferFtpRequest read;
    read.mutable_dir_size_read()->set_size(123456789);
    dispatch(read, send->request.request_header().request_id());
    // Waits for the 123456789 reported by the peer to come back as totalSize, which shows that the
    // size passed from manager to proxy to the connected slot.
    EXPECT_TRUE(orvo_test::waitFor([&] { return reportedTotal == 123456789; })) << "progress reaches the proxy";
    EXPECT_TRUE(proxy->pauseTask(paused));
    EXPECT_TRUE(reached(paused, Paused)) << "the pause reached the task";

    std::uint64_t canceled = 0;
    ASSERT_TRUE(proxy->createReceiveTask(canceled, L"/remote", files_.path().wstring(), L"b.bin", 0, 0));
    ASSERT_NE(canceled, 0u);
    EXPECT_NE(canceled, paused);
    // Makes sure the second download has started and sent its request before it is canceled.
    ASSERT_TRUE(wire_.nextRequest(qz_pb::FileTransferFtpRequest::kSendRequest));
    EXPECT_TRUE(proxy->cancelTask(canceled));
    EXPECT_TRUE(reached(canceled, Canceled)) << "the cancel reached the task";

    std::uint64_t first = 0;
    std::uint64_t second = 0;
    ASSERT_TRUE(proxy->createReceiveTask(first, L"/remote", files_.path().wstring(), L"c.bin", 0, 0));
    ASSERT_TRUE(proxy->createReceiveTask(second, L"/remote", files_.path().wstring(), L"d.bin", 0, 0));
    EXPECT_TRUE(proxy->pauseTasks({first, second}));
    EXPECT_TRUE(reached(first, Paused));
    EXPECT_TRUE(reached(second, Paused)) << "every listed key is paused";
    // True says that the manager was reached, not that the state changed. The first task is
    // resumed again by the list call, which still answers true.
    EXPECT_TRUE(proxy->resumeTask(first));
    EXPECT_TRUE(proxy->resumeTasks({first, second}));

    // The source file exists before the upload is created, under the folder and name passed to it.
    std::ofstream(files_.path() / "up.bin") << "up";
    std::uint64_t sent = 0;
    ASSERT_TRUE(proxy->createSendTask(sent, files_.path().wstring(), L"/remote", L"up.bin", 0, 0));
    EXPECT_NE(sent, 0u);
    // taskState gives -1 for a key that is not on the list.
    EXPECT_NE(manager_->taskState(sent), -1) << "the upload is listed";

    std::uint64_t stopped = 0;
    ASSERT_TRUE(proxy->createReceiveTask(stopped, L"/remote", files_.path().wstring(), L"e.bin", 0, 0));
    // Needed for the check after the stop: -1 there means "removed" only if the task was listed
    // before.
    ASSERT_NE(manager_->taskState(stopped), -1);
    EXPECT_TRUE(proxy->stopAllTasks());
    EXPECT_EQ(manager_->taskState(stopped), -1) << "stop takes every task off the list";

    flushControl();  // posted jobs hold the manager until they have run
    manager_.reset();
    // The commands share one signature that takes the key by reference, so that one loop can check
    // both the answer and the key; "stop" has no use for the key.
    const struct {
        const char* name;
        std::function<bool(std::uint64_t&)> call;
    } gone[] = {
        {"receive", [&](std::uint64_t& key) { return proxy->createReceiveTask(key, L"/a", L"/b", L"c", 0, 0); }},
        {"send", [&](std::uint64_t& key) { return proxy->createSendTask(key, L"/a", L"/b", L"c", 0, 0); }},
        {"cancel", [&](std::uint64_t& key) { return proxy->cancelTask(key); }},
        {"pause", [&](std::uint64_t& key) { return proxy->pauseTask(key); }},
        {"pause all", [&](std::uint64_t& key) { return proxy->pauseTasks({key}); }},
        {"resume", [&](std::uint64_t& key) { return proxy->resumeTask(key); }},
        {"resume all", [&](std::uint64_t& key) { return proxy->resumeTasks({key}); }},
        {"stop", [&](std::uint64_t&) { return proxy->stopAllTasks(); }},
    };
    for (const auto& c : gone) {
        SCOPED_TRACE(c.name);
        // Set anew for each command, so that a change made by one would not show up under the name
        // of the next.
        std::uint64_t key = 5;
        EXPECT_FALSE(c.call(key));
        EXPECT_EQ(key, 5u);
    }
}

}  // namespace
}  // namespace file_transfer::testing
