#include "utils/system/settings_store.h"

#include <malloc.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include <QtCore/QSettings>
#include <QtCore/QString>
#include <QtCore/QTextCodec>
#include <QtCore/QVariant>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/sanitizer_shadow.h"
#include "tests/support/temp_dir.h"

#ifdef ORVO_SANITIZER_SHADOW
// From the sanitizer runtime; GCC installs no header for it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace utils {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

QString q(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size()));
}

ino_t inodeOf(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Bytes the program's live heap allocations hold now.
long long liveHeapBytes() {
#ifdef ORVO_SANITIZER_SHADOW
    return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
#endif
}

std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class SettingsStoreTest : public ::testing::Test {
protected:
    orvo_test::TempDir dir_{"orvo-settings-"};
    fs::path file_ = dir_ / "conf" / "setting.ini";
};

TEST_F(SettingsStoreTest, QSettingsReadsWhatTheStoreWrites) {
    SettingsStore store(file_);
    store.setString("", "theme", " dark, with; \"marks\" ");
    store.setString("", "name", "caf\xc3\xa9 \xe4\xb8\xad");
    store.setInt("window", "x", -12);
    store.setInt64("window", "big", 9000000000LL);
    store.setDouble("window", "scale", 1.25);
    store.setBool("", "autoRun", true);
    store.setString("General", "odd", "g");
    ASSERT_TRUE(fs::exists(file_));

    QSettings settings(q(file_.string()), QSettings::IniFormat);
    EXPECT_EQ(settings.value("theme").toString(), q(" dark, with; \"marks\" "));
    EXPECT_EQ(settings.value("name").toString(), q("caf\xc3\xa9 \xe4\xb8\xad"));
    EXPECT_EQ(settings.value("window/x").toInt(), -12);
    EXPECT_EQ(settings.value("window/big").toLongLong(), 9000000000LL);
    EXPECT_EQ(settings.value("window/scale").toDouble(), 1.25);
    EXPECT_TRUE(settings.value("autoRun").toBool());
    EXPECT_EQ(settings.value("General/odd").toString(), "g");
}

TEST_F(SettingsStoreTest, StoreReadsWhatQSettingsWrites) {
    for (const bool utf8 : {false, true}) {
        {
            QSettings settings(q(file_.string()), QSettings::IniFormat);
            if (utf8) {
                settings.setIniCodec(QTextCodec::codecForName("UTF-8"));
            }
            settings.clear();
            settings.setValue("rule_1/name", q("r\xc3\xa9gle = \xe4\xb8\xad"));
            settings.setValue("rule_1/localPort", 8080);
            settings.setValue("rule_1/active", true);
            settings.setValue("ratio", 0.1);
            settings.setValue("single", 2.5f);
            settings.setValue("big", 9000000000LL);
            settings.setValue("at", "@home");
            settings.sync();
        }
        SettingsStore store(file_, utf8);
        EXPECT_EQ(store.getString("rule_1", "name"), "r\xc3\xa9gle = \xe4\xb8\xad");
        EXPECT_EQ(store.getInt("rule_1", "localPort"), 8080);
        EXPECT_EQ(store.getBool("rule_1", "active"), true);
        EXPECT_EQ(store.getDouble("", "ratio"), 0.1);
        EXPECT_EQ(store.getFloat("", "single"), 2.5f);
        EXPECT_EQ(store.getInt64("", "big"), 9000000000LL);
        EXPECT_EQ(store.getString("", "at"), "@home");
        EXPECT_THAT(store.childGroups(), ElementsAre("rule_1"));

        // Rewriting one value leaves the others byte for byte as the toolkit wrote them.
        const std::string nameBefore = *store.getRawValue("rule_1", "name");
        store.setInt("rule_1", "localPort", 9090);
        EXPECT_EQ(store.getRawValue("rule_1", "name"), nameBefore);
        QSettings settings(q(file_.string()), QSettings::IniFormat);
        if (utf8) {
            settings.setIniCodec(QTextCodec::codecForName("UTF-8"));
        }
        EXPECT_EQ(settings.value("rule_1/localPort").toInt(), 9090);
        EXPECT_EQ(settings.value("rule_1/name").toString(), q("r\xc3\xa9gle = \xe4\xb8\xad"));
        EXPECT_EQ(settings.value("single").toFloat(), 2.5f);
    }
}

TEST_F(SettingsStoreTest, GettersOnMissingAndNonNumericValues) {
    SettingsStore store(file_);
    EXPECT_EQ(store.getString("", "x"), std::nullopt);
    EXPECT_TRUE(store.childKeys("").empty());
    EXPECT_FALSE(fs::exists(file_));

    store.setString("", "word", "abc");
    store.setRawValue("", "invalid", "@Invalid()");
    EXPECT_EQ(store.getInt("", "word"), 0);
    EXPECT_EQ(store.getDouble("", "word"), 0.0);
    EXPECT_EQ(store.getBool("", "word"), true);
    EXPECT_EQ(store.getInt("", "missing"), std::nullopt);
    EXPECT_EQ(store.getInt64("", "missing"), std::nullopt);
    EXPECT_EQ(store.getDouble("", "missing"), std::nullopt);
    EXPECT_EQ(store.getFloat("", "missing"), std::nullopt);
    EXPECT_EQ(store.getBool("", "missing"), std::nullopt);
    EXPECT_EQ(store.getString("", "invalid"), std::nullopt);
    EXPECT_EQ(store.getRawValue("", "invalid"), "@Invalid()");
    EXPECT_EQ(store.getString("", "WORD"), "abc");  // ASCII case-insensitive keys

    const auto byGroup = store.getStringsByGroup({"", "nothing"}, "word");
    EXPECT_EQ(byGroup.size(), 1u);
    EXPECT_EQ(byGroup.at(""), "abc");

    // A key path of nothing sets nothing.
    SettingsStore empty(dir_ / "empty.ini");
    empty.setString("/", "/", "x");
    empty.setInt("", "", 1);
    EXPECT_FALSE(fs::exists(dir_ / "empty.ini"));

    store.setString("pair", "a", "1");
    store.setString("pair", "b", "2");
    const auto pair = store.getStringsByGroup({"pair", "", "none"}, "a");
    EXPECT_EQ(pair, (std::map<std::string, std::string>{{"pair", "1"}}));
    EXPECT_THAT(store.childKeys("/pair/"), ElementsAre("a", "b"));
    EXPECT_EQ(store.childKeys("/"), store.childKeys(""));

    SettingsStore closed{fs::path()};
    EXPECT_FALSE(closed.isOpen());
    closed.setString("", "a", "b");
    EXPECT_EQ(closed.getString("", "a"), std::nullopt);
    EXPECT_FALSE(closed.beginTransaction().has_value());
    EXPECT_FALSE(closed.replaceGroup("g", {}));
}

// A store without a path works on no file and asks nothing of the working
// folder: it lists nothing even when that folder has been deleted.
TEST_F(SettingsStoreTest, AStoreWithoutAPathListsNothingWhereTheWorkingFolderIsGone) {
    const fs::path home = fs::current_path();
    fs::create_directories(dir_ / "gone");
    fs::current_path(dir_ / "gone");
    fs::remove(dir_ / "gone");
    SettingsStore closed{fs::path()};
    std::vector<std::string> keys{"stale"};
    std::vector<std::string> groups{"stale"};
    EXPECT_NO_THROW({
        keys = closed.childKeys("");
        groups = closed.childGroups();
        closed.dropCache();
    });
    fs::current_path(home);
    EXPECT_TRUE(keys.empty());
    EXPECT_TRUE(groups.empty());
}

TEST_F(SettingsStoreTest, RemoveAndGroupEdits) {
    SettingsStore store(file_);
    store.setString("", "root", "r");
    store.setString("a", "b", "1");
    store.setString("a/b", "c", "2");
    store.setString("a", "bc", "3");
    store.setString("a", "", "own");
    store.setString("z", "k", "4");
    EXPECT_THAT(store.childKeys("a"), ElementsAre("b", "b/c", "bc"));
    EXPECT_THAT(store.childKeys(""), ElementsAre("a", "a/b", "a/b/c", "a/bc", "root", "z/k"));
    EXPECT_THAT(store.childGroups(), ElementsAre("a", "z"));

    store.remove("a", "b");
    EXPECT_THAT(store.childKeys("a"), ElementsAre("bc"));
    store.remove("A", "");
    EXPECT_FALSE(store.hasChildKeys("a"));
    EXPECT_EQ(store.getString("", "a"), std::nullopt);

    // Nothing matched: the file is not rewritten.
    const ino_t before = inodeOf(file_);
    store.remove("nothing", "here");
    EXPECT_EQ(inodeOf(file_), before);

    store.removeGroup("");
    EXPECT_EQ(store.getString("", "root"), std::nullopt);
    EXPECT_EQ(store.getString("z", "k"), "4");
}

TEST_F(SettingsStoreTest, ReplaceGroupAndEntryOrder) {
    SettingsStore store(file_);
    store.setString("g", "old", "1");
    store.setString("h", "x", "2");
    store.setString("", "root", "3");
    store.setString("h", "y", "4");  // a new key goes to the end of its section

    using Item = SettingsStore::Item;
    EXPECT_FALSE(store.replaceGroup("g", {Item{"Same", 1}, Item{"same", 2}}));
    EXPECT_FALSE(store.replaceGroup("g", {Item{"/", 1}}));
    EXPECT_EQ(store.getString("g", "old"), "1");

    ASSERT_TRUE(store.replaceGroup("g", {Item{"text", std::string("a=b")}, Item{"n", 7}, Item{"l", std::int64_t{-5}},
                                         Item{"d", 0.5}, Item{"f", false}}));
    EXPECT_EQ(orvo_test::readFile(file_),
              "[h]\r\nx=2\r\ny=4\r\n\r\n[General]\r\nroot=3\r\n\r\n"
              "[g]\r\ntext=\"a=b\"\r\nn=7\r\nl=-5\r\nd=0.5\r\nf=false\r\n");

    const ino_t before = inodeOf(file_);
    EXPECT_TRUE(store.replaceGroup("g", {}));
    EXPECT_NE(inodeOf(file_), before);
    EXPECT_THAT(store.childGroups(), ElementsAre("h"));
}

TEST_F(SettingsStoreTest, SeesOtherWritersThroughTheStamp) {
    SettingsStore store(file_);
    SettingsStore other(dir_ / "conf" / ".." / "conf" / "setting.ini");
    store.setString("", "k", "aaa");
    EXPECT_EQ(other.getString("", "k"), "aaa");
    other.setString("", "k", "bbbb");
    EXPECT_EQ(store.getString("", "k"), "bbbb");

    // Same size and modification time: the cache wins until dropCache.
    const auto time = fs::last_write_time(file_);
    {
        std::ofstream out(file_, std::ios::binary | std::ios::trunc);
        out << "[General]\r\nk=cccc\r\n";
    }
    fs::last_write_time(file_, time);
    EXPECT_EQ(store.getString("", "k"), "bbbb");
    store.dropCache();
    EXPECT_EQ(store.getString("", "k"), "cccc");

    // Same size, a later modification time: seen without dropCache.
    {
        std::ofstream out(file_, std::ios::binary | std::ios::trunc);
        out << "[General]\r\nk=dddd\r\n";
    }
    fs::last_write_time(file_, time + std::chrono::seconds(2));
    EXPECT_EQ(store.getString("", "k"), "dddd");
}

TEST_F(SettingsStoreTest, SetWithSameValueRewritesButNeutralTransactionDoesNot) {
    SettingsStore store(file_);
    store.setString("", "k", "v");
    ino_t inode = inodeOf(file_);
    store.setString("", "k", "v");
    EXPECT_NE(inodeOf(file_), inode);

    inode = inodeOf(file_);
    {
        auto transaction = store.beginTransaction();
        ASSERT_TRUE(transaction.has_value());
        transaction->setString("", "k", "changed");
        EXPECT_EQ(transaction->getString("", "k"), "changed");
        transaction->setString("", "k", "v");
        EXPECT_TRUE(transaction->commit());
        EXPECT_FALSE(transaction->isActive());
        EXPECT_FALSE(transaction->commit());
    }
    EXPECT_EQ(inodeOf(file_), inode);

    {
        auto transaction = store.beginTransaction();
        ASSERT_TRUE(transaction.has_value());
        transaction->setInt("t", "n", 5);
        transaction->setBool("t", "b", true);
        transaction->remove("", "k");
        EXPECT_EQ(transaction->getString("", "k"), std::nullopt);
        transaction->setInt("gone", "n", 1);
        transaction->setInt("gone/deep", "n", 2);
        EXPECT_EQ(transaction->getBool("t", "b"), true);
        EXPECT_THAT(transaction->childGroups(), ElementsAre("gone", "t"));
        transaction->removeGroup("GONE");
        EXPECT_THAT(transaction->childGroups(), ElementsAre("t"));
        // The root group holds only the keys outside every group.
        transaction->setInt("", "top", 1);
        transaction->removeGroup("");
        EXPECT_THAT(transaction->childKeys(""), ElementsAre("t/b", "t/n"));
        EXPECT_TRUE(transaction->commit());
    }
    EXPECT_THAT(store.childGroups(), ElementsAre("t"));
    EXPECT_EQ(store.getInt("t", "n"), 5);
    EXPECT_EQ(store.getString("", "k"), std::nullopt);

    {
        auto transaction = store.beginTransaction();
        transaction->setInt("t", "n", 6);
        // Destroyed without commit: the edit is dropped and the lock released.
    }
    EXPECT_EQ(store.getInt("t", "n"), 5);

    // A moved transaction carries the lock; assigning over an active one releases it.
    auto first = store.beginTransaction();
    SettingsStore::Transaction moved = std::move(*first);
    EXPECT_FALSE(first->isActive());
    EXPECT_TRUE(moved.isActive());
    moved.setInt("t", "n", 7);
    EXPECT_TRUE(moved.commit());
    EXPECT_EQ(store.getInt("t", "n"), 7);

    // A committed transaction, like a moved-from one, reads nothing, takes no
    // edit and commits nothing more.
    for (SettingsStore::Transaction* done : {&moved, &*first}) {
        EXPECT_FALSE(done->isActive());
        EXPECT_EQ(done->getString("t", "n"), std::nullopt);
        EXPECT_EQ(done->getInt("t", "n"), std::nullopt);
        EXPECT_TRUE(done->childKeys("t").empty());
        EXPECT_TRUE(done->childGroups().empty());
        done->setInt("t", "n", 9);
        done->setString("t", "s", "x");
        done->setBool("t", "b", true);
        done->remove("t", "n");
        done->removeGroup("t");
        EXPECT_FALSE(done->commit());
    }
    EXPECT_EQ(store.getInt("t", "n"), 7);
    EXPECT_EQ(store.getString("t", "s"), std::nullopt);
    EXPECT_EQ(store.getBool("t", "b"), true);

    // Assigned an active transaction, an ended one carries its lock and edits.
    moved = std::move(*store.beginTransaction());
    ASSERT_TRUE(moved.isActive());
    EXPECT_EQ(moved.getInt("t", "n"), 7);
    EXPECT_EQ(moved.childKeys("t"), (std::vector<std::string>{"b", "n"}));
    moved.setInt("t", "n", 10);
    EXPECT_TRUE(moved.commit());
    EXPECT_EQ(store.getInt("t", "n"), 10);
}

TEST_F(SettingsStoreTest, UnreadableFileFailsLoadAndReleasesLock) {
    fs::create_directories(file_);  // a directory where the file should be
    SettingsStore store(file_);
    EXPECT_FALSE(store.beginTransaction().has_value());
    EXPECT_EQ(store.getString("", "k"), std::nullopt);
    store.setString("", "k", "v");
    EXPECT_FALSE(store.replaceGroup("g", {}));
    EXPECT_TRUE(fs::is_directory(file_));
    EXPECT_THAT(filesIn(file_.parent_path()), ElementsAre("setting.ini"));
}

// Groups and keys read before the file became unreadable are not served
// from the cache afterwards.
TEST_F(SettingsStoreTest, AFileThatBecomesUnreadableListsNothing) {
    SettingsStore store(file_);
    store.setString("g", "k", "v");
    ASSERT_THAT(store.childGroups(), ElementsAre("g"));
    ASSERT_THAT(store.childKeys("g"), ElementsAre("k"));
    fs::remove(file_);
    fs::create_directories(file_);
    EXPECT_TRUE(store.childGroups().empty());
    EXPECT_TRUE(store.childKeys("g").empty());
}

TEST_F(SettingsStoreTest, BlockedParentWritesNothingAndKeepsCache) {
    SettingsStore store(file_);
    store.setString("", "k", "v");
    SettingsStore blocked(dir_ / "plain" / "setting.ini");
    dir_.writeFile("plain", "a regular file");
    blocked.setString("", "k", "v");
    EXPECT_FALSE(blocked.replaceGroup("g", {}));
    EXPECT_THAT(filesIn(dir_.path()), ElementsAre("conf", "plain"));

    EXPECT_EQ(blocked.getString("", "k"), std::nullopt);
    EXPECT_EQ(store.getString("", "k"), "v");
}

TEST_F(SettingsStoreTest, TransactionsSerialiseWritersAcrossThreads) {
    SettingsStore a(file_);
    SettingsStore b(dir_ / "conf" / "./setting.ini");
    a.setInt("", "counter", 0);

    constexpr int kThreads = 4;
    constexpr int kRounds = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            SettingsStore& store = (t % 2 == 0) ? a : b;
            for (int i = 0; i < kRounds; ++i) {
                auto transaction = store.beginTransaction();
                ASSERT_TRUE(transaction.has_value());
                transaction->setInt("", "counter", transaction->getInt("", "counter").value_or(-1000) + 1);
                ASSERT_TRUE(transaction->commit());
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(a.getInt("", "counter"), kThreads * kRounds);
    EXPECT_EQ(b.getInt("", "counter"), kThreads * kRounds);

    // A reader waiting on an open transaction continues after its commit.
    auto transaction = a.beginTransaction();
    ASSERT_TRUE(transaction.has_value());
    std::atomic<bool> done{false};
    std::optional<std::int32_t> seen;
    std::thread reader([&] {
        seen = b.getInt("", "counter");
        done = true;
    });
    transaction->setInt("", "counter", -1);
    EXPECT_FALSE(done.load());  // cannot have read while the lock is held
    EXPECT_TRUE(transaction->commit());
    reader.join();
    EXPECT_EQ(seen, -1);
    EXPECT_EQ(SettingsStore::mutexForFile(file_), SettingsStore::mutexForFile(dir_ / "conf" / "x" / ".." / "setting.ini"));
    // A folder reached through a link holds the same file, so it takes the same lock.
    fs::create_directory_symlink(dir_ / "conf", dir_ / "linked");
    EXPECT_EQ(SettingsStore::mutexForFile(file_), SettingsStore::mutexForFile(dir_ / "linked" / "setting.ini"));
}

// A long-running client opens stores on many files in turn; the lock of a
// file that no store uses any more must not stay in the registry for good,
// however many files are in use meanwhile.
TEST_F(SettingsStoreTest, LocksOfFilesNoLongerInUseAreForgotten) {
    std::vector<std::shared_ptr<std::mutex>> inUse;
    for (int i = 0; i < 100; ++i) {
        inUse.push_back(SettingsStore::mutexForFile(dir_ / ("kept" + std::to_string(i) + ".ini")));
    }
    // Long paths, so that every one the registry keeps shows in the heap.
    fs::path deep = dir_.path();
    for (int i = 0; i < 12; ++i) {
        deep /= std::string(250, char('a' + i));
    }
    constexpr int kFiles = 2000;
    const long long before = liveHeapBytes();
    for (int i = 0; i < kFiles; ++i) {
        SettingsStore::mutexForFile(deep / std::to_string(i));
    }
    EXPECT_LT(liveHeapBytes() - before, 1024 * 1024) << "the locks of " << kFiles << " files no one uses were kept";
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(SettingsStore::mutexForFile(dir_ / ("kept" + std::to_string(i) + ".ini")), inUse[i]) << i;
    }
}

}  // namespace
}  // namespace utils
