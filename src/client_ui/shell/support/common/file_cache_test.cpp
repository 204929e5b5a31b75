#include "client_ui/shell/support/common/file_cache.h"

#include <gtest/gtest.h>

#include <sys/time.h>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QThreadPool>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>

#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace client_ui::common {
namespace {

// The user data directory is found once per process: one for all cases.
[[nodiscard]] orvo_test::ScopedEnvironment useOwnDataHome() {
    static const orvo_test::TempDir home;
    return orvo_test::ScopedEnvironment("XDG_DATA_HOME", home.path().string());
}

TEST(FileCacheTest, NameIsTheKeysMd5AndASuffix) {
    EXPECT_EQ(cachedFileName(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72_4"));
    EXPECT_EQ(cachedFileName(QString()).size(), 34);
}

TEST(FileCacheTest, AFileIsPresentOnlyOnceItIsComplete) {
    const auto dataHome = useOwnDataHome();
    ASSERT_FALSE(userDataDirectory().isEmpty());
    const QByteArray data(32 * 1024 * 1024, 'x');
    // The data folder is the process's: a repeated run (--gtest_repeat) asks
    // for keys of its own.
    static int run = 0;
    ++run;
    for (int round = 0; round < 3; ++round) {
        const QString key = QStringLiteral("https://images.test/desktop-%1-%2.png").arg(run).arg(round);
        QString path;
        EXPECT_FALSE(cachedFileForKey(key, &path));
        writeFileAsync(key, data);
        // Whenever the cache reports the file, it holds every byte.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!cachedFileForKey(key) && std::chrono::steady_clock::now() < deadline) {
        }
        ASSERT_TRUE(cachedFileForKey(key));
        EXPECT_EQ(QFileInfo(path).size(), data.size());
        QThreadPool::globalInstance()->waitForDone();
    }
}

// Every wallpaper and icon ever fetched would stay: the cache keeps its
// budget after each write, letting go of the file asked for least recently.
TEST(FileCacheTest, TheCacheKeepsItsBudgetAndTheLeastRecentlyAskedForGoes) {
    const auto dataHome = useOwnDataHome();
    ASSERT_FALSE(userDataDirectory().isEmpty());
    const QString other = userDataDirectory() + QStringLiteral("/user_info.ini");
    QFile settings(other);
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(QByteArray(1024, 's'));
    settings.close();
    // The cache holds 128 MiB: two halves fill it, a third pushes the oldest out.
    const QByteArray half(64 * 1024 * 1024, 'x');
    const auto write = [&](const char* key) {
        writeFileAsync(QString::fromLatin1(key), half);
        QThreadPool::globalInstance()->waitForDone();
    };
    write("https://images.test/a.png");
    write("https://images.test/b.png");
    ASSERT_TRUE(cachedFileForKey(QStringLiteral("https://images.test/a.png")));
    write("https://images.test/c.png");
    EXPECT_TRUE(cachedFileForKey(QStringLiteral("https://images.test/a.png")));
    EXPECT_FALSE(cachedFileForKey(QStringLiteral("https://images.test/b.png")));
    EXPECT_TRUE(cachedFileForKey(QStringLiteral("https://images.test/c.png")));
    EXPECT_TRUE(QFile::exists(other)) << "not a file of the cache";
}

// Only a name of 32 lower-case hex digits and "_4" is the cache's: files
// of other names in the user data directory stay whatever their size.
TEST(FileCacheTest, OnlyTheCachesOwnNamesAreTrimmed) {
    const auto dataHome = useOwnDataHome();
    const QString directory = userDataDirectory();
    ASSERT_FALSE(directory.isEmpty());
    const std::string digits = "0123456789abcdef0123456789abcdef";
    const std::pair<std::string, bool> cases[] = {
        {digits + "_4", true},
        {"9999999999ffffff0000000000aaaaaa_4", true},
        {"0123456789ABCDEF0123456789abcdef_4", false},
        {digits.substr(1) + "_4", false},
        {digits + "0_4", false},
        {digits + "_5", false},
        {digits + "_4x", false},
        {"g" + digits.substr(1) + "_4", false},
        {digits.substr(0, 31) + "g_4", false},
        {":" + digits.substr(1) + "_4", false},
        {"`" + digits.substr(1) + "_4", false},
    };
    for (const auto& [name, cached] : cases) {
        const QString path = directory + QLatin1Char('/') + QString::fromStdString(name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name;
        // Alone past the budget, and used long before anything else.
        ASSERT_TRUE(file.resize(128 * 1024 * 1024 + 1)) << name;
        file.close();
        const timeval longAgo[2] = {{1000, 0}, {1000, 0}};
        ASSERT_EQ(utimes(path.toLocal8Bit().constData(), longAgo), 0) << name;
    }
    writeFileAsync(QStringLiteral("https://images.test/small.png"), QByteArray(16, 'x'));
    QThreadPool::globalInstance()->waitForDone();
    for (const auto& [name, cached] : cases) {
        const QString path = directory + QLatin1Char('/') + QString::fromStdString(name);
        EXPECT_EQ(QFile::exists(path), !cached) << name;
        QFile::remove(path);
    }
}

// Every window shares one manager until it is released; the next caller
// then gets a fresh one while the released one goes once the loop runs.
TEST(FileCacheTest, TheNetworkManagerIsSharedUntilReleased) {
    QNetworkAccessManager* first = sharedNetworkAccessManager();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(sharedNetworkAccessManager(), first);
    const QPointer<QNetworkAccessManager> released(first);
    releaseSharedNetworkAccessManager();
    releaseSharedNetworkAccessManager();
    QNetworkAccessManager* second = sharedNetworkAccessManager();
    EXPECT_NE(second, first);
    EXPECT_FALSE(released.isNull()) << "deleted later, not while a caller may still hold it";
    EXPECT_EQ(sharedNetworkAccessManager(), second);
    releaseSharedNetworkAccessManager();
}

}  // namespace
}  // namespace client_ui::common
