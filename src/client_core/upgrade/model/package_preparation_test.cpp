#include "client_core/upgrade/model/package_preparation.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <algorithm>
#include <fstream>
#include <optional>

#include "client_core/upgrade/model/test_event_loop.h"
#include "tests/support/business_backend.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"
#include "utils/string/digest.h"

namespace client_core::upgrade {
namespace {

namespace fs = std::filesystem;
using orvo_test::readFile;

// An empty expected path means the URL is refused. The name is taken after percent decoding and
// without the query, so "orvo%2B1.deb?x=1" gives "orvo+1.deb". "%2E%2E%2F.deb" decodes to
// "../.deb", which leaves the bare ".deb" and is refused. At the upper end 251 letters plus ".deb"
// make 255 bytes, which still pass, while 252 letters make 256 and do not.
TEST(PackagePathTest, OnlyPlainDebNamesOfHttpsUrlsMakeAPath) {
    const fs::path dir = "/opt/x/setup";
    const std::vector<std::pair<std::string, fs::path>> cases = {
        {"https://cdn.example/a/pkg_2.1.0_amd64.deb", dir / "pkg_2.1.0_amd64.deb"},
        {"https://cdn.example/a/orvo%2B1.deb?x=1", dir / "orvo+1.deb"},
        {"http://cdn.example/pkg.deb", {}},
        {"https:///pkg.deb", {}},
        {"https://cdn.example/_pkg.deb", {}},
        {"https://cdn.example/pkg.deb.tmp", {}},
        {"https://cdn.example/..%2Fpkg.deb", dir / "pkg.deb"},  // the name after the last decoded slash
        {"https://cdn.example/a/%2E%2E%2F.deb", {}},
        {"https://cdn.example/", {}},
        {"not a url", {}},
        {"https://cdn.example/" + std::string(251, 'a') + ".deb", dir / (std::string(251, 'a') + ".deb")},
        {"https://cdn.example/" + std::string(252, 'a') + ".deb", {}},  // longer than a file name can be
        {"https://cdn.example/" + std::string(200000, 'a') + ".deb", {}},
    };
    for (const auto& [url, expected] : cases) EXPECT_EQ(packagePathForUrl(url, dir), expected) << url;
}

// Each test gets its own directory. The helpers only write files; placing a package, marker and
// record that agree with each other is up to the test.
class PackageFilesTest : public ::testing::Test {
protected:
    const std::string bytes_ = "debian package bytes";
    // Computed from bytes_, which must stay declared above it because members are initialised in
    // the order of declaration.
    const std::string md5_ = utils::string::md5Hex(bytes_);
    fs::path package() const { return dir_ / "orvo_2.1.0_amd64.deb"; }
    void write(const fs::path& path, const std::string& content) const { std::ofstream(path, std::ios::binary) << content; }
    orvo_test::TempDir dir_;
};

// Each case starts from a good package without a marker, and its stage function then adds the
// marker and at most one defect, so a wrong answer points at a single rule.
TEST_F(PackageFilesTest, MarkerAndBytesMustBothMatchTheOffer) {
    std::string upper = md5_;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        const char* name;
        std::function<void()> stage;
        bool matches;
    };
    // The suffix is added to the whole file name and does not replace ".deb": the marker is
    // "orvo_2.1.0_amd64.deb.ready".
    const fs::path marker = package().string() + ".ready";
    // The size cases count on a marker of 39 bytes: 6 for the version line, 32 digest digits and a
    // line feed. Padding with 128 - 39 = 89 blanks gives the largest accepted marker, and one
    // blank more is refused although its two lines are still right.
    const std::vector<Case> cases = {
        {"blanks and upper case", [&] { write(marker, "  2.1.0 \r\n" + upper + "\n"); }, true},
        {"no final line feed", [&] { write(marker, "2.1.0\n" + md5_); }, true},
        {"other version", [&] { write(marker, "2.1.1\n" + md5_ + "\n"); }, false},
        {"other digest", [&] { write(marker, "2.1.0\n" + std::string(32, '0') + "\n"); }, false},
        {"one line only", [&] { write(marker, "2.1.0"); }, false},
        {"129 bytes", [&] { write(marker, "2.1.0\n" + md5_ + "\n" + std::string(129 - 39, ' ')); }, false},
        {"128 bytes", [&] { write(marker, "2.1.0\n" + md5_ + "\n" + std::string(128 - 39, ' ')); }, true},
        {"marker is a link",
         [&] {
             // The link's target holds a correct marker, so the refusal can come only from the
             // marker being a link.
             write(dir_ / "elsewhere", "2.1.0\n" + md5_ + "\n");
             fs::create_symlink(dir_ / "elsewhere", marker);
         },
         false},
        {"package bytes changed",
         [&] {
             write(marker, "2.1.0\n" + md5_ + "\n");
             write(package(), bytes_ + "!");
         },
         false},
        {"package is a link",
         [&] {
             write(marker, "2.1.0\n" + md5_ + "\n");
             // Here too the bytes behind the link are the right ones; the package path itself must
             // be a regular file.
             write(dir_ / "real.deb", bytes_);
             fs::remove(package());
             fs::create_symlink(dir_ / "real.deb", package());
         },
         false},
        {"foreign owner",
         [&] {
             write(marker, "2.1.0\n" + md5_ + "\n");
             // Only root can give a file away. Without root the package keeps its owner and stays
             // good, which is why the expected result of this case depends on the effective user
             // as well.
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(package().c_str(), 4242, 4242), 0);
             }
         },
         ::geteuid() != 0},
    };
    for (const Case& c : cases) {
        // Both paths are cleared first because an earlier case may have left a link there. Writing
        // through such a link would change its target and keep the link in place.
        fs::remove(marker);
        fs::remove(package());
        write(package(), bytes_);
        c.stage();
        EXPECT_EQ(packageMatches(package(), "2.1.0", md5_), c.matches) << c.name;
    }
    EXPECT_FALSE(packageMatches(package(), "2.1.0", "not-an-md5"));
    // The last case may have left the package with another owner. Writing into the existing file
    // would keep that owner, so the file is removed and created anew.
    fs::remove(package());
    write(package(), bytes_);
    write(marker, "2.1.0\n" + md5_ + "\n");
    EXPECT_TRUE(packageMatches(package(), "2.1.0", upper)) << "an offer's digest in capitals";
}

// With standard input closed, the marker or the package opens on descriptor 0.
TEST_F(PackageFilesTest, FilesOpenedOnDescriptorZeroAreReadAndClosed) {
    write(package(), bytes_);
    write(package().string() + ".ready", "2.1.0\n" + md5_ + "\n");
    // The copy is placed on descriptor 3 or higher so that 0 really becomes free. If standard
    // input was closed from the start this yields -1, and the restoring step below is skipped.
    const int savedInput = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    ::close(0);
    // An open takes the lowest free descriptor, here 0. Code that took 0 for "not open" would fail
    // to read the file or would leave it open.
    const bool matches = packageMatches(package(), "2.1.0", md5_);
    // fcntl fails on a closed descriptor, so any other result means that the call left one of its
    // files on 0. Both results are held in variables until standard input is back in place.
    const bool inputLeftOpen = ::fcntl(0, F_GETFD) != -1;
    if (savedInput >= 0) {
        ::dup2(savedInput, 0);
        ::close(savedInput);
    }
    EXPECT_TRUE(matches);
    EXPECT_FALSE(inputLeftOpen);
}

TEST_F(PackageFilesTest, LoadingKeepsOnlyNewerCompleteMatchingPackages) {
    // One section of prepared.ini, named by the version. The change log is a single
    // comma-separated value, which loading splits into "a" and "b".
    const auto group = [&](const std::string& version, const std::string& md5) {
        return "[" + version + "]\nurl=https://cdn.example/orvo_" + version + "_amd64.deb\nmd5=" + md5 +
               "\nchange_log=a, b\n";
    };
    const auto stage = [&](const std::string& version) {
        write(dir_ / ("orvo_" + version + "_amd64.deb"), bytes_);
        write(dir_ / ("orvo_" + version + "_amd64.deb.ready"), version + "\n" + md5_ + "\n");
    };
    // Every version gets a matching package and marker at first, so each later refusal has its
    // cause in the record, in the running version or in a change made below.
    for (const char* version : {"2.1", "2.0.0", "1.9.0", "2.1.0", "2.2.0", "3.0.0", "2.10.0", "2.3.0"}) stage(version);
    // The sections are not in version order, and 2.10.0 is neither the last one nor the greatest
    // as text. Dropping the first digit of the MD5 leaves 31 digits for 2.2.0.
    write(dir_ / "prepared.ini", group("2.1", md5_) + group("2.0.0", md5_) + group("1.9.0", md5_) +
                                     group("2.1.0", md5_) + group("2.2.0", md5_.substr(1)) + group("3.0.0", md5_) +
                                     group("2.10.0", md5_) + group("2.3.0", md5_));
    // The marker and the record still name the old digest, so only reading the package itself can
    // show the change.
    write(dir_ / "orvo_3.0.0_amd64.deb", "changed after preparation");
    write(dir_ / "prepared.ini", readFile(dir_ / "prepared.ini") + "[2.4.0]\nmd5=" + md5_ + "\n");
    // The 2.4.0 package and marker are complete, which leaves the missing url line as the one
    // reason to refuse it.
    stage("2.4.0");
    // "2.0" has two parts and does not count as a version, so nothing can be shown to be newer and
    // no package is offered.
    PackagePreparation unknownRunning({"/nonexistent", dir_.path(), "2.0"});
    unknownRunning.loadPreparedPackages();
    EXPECT_FALSE(unknownRunning.findNewestPreparedPackage()) << "no running version to be newer than";
    PackagePreparation preparation({"/nonexistent", dir_.path(), "2.0.0"});
    preparation.loadPreparedPackages();
    EXPECT_FALSE(preparation.findPreparedPackage("2.4.0")) << "no URL";
    EXPECT_FALSE(preparation.findPreparedPackage("2.1")) << "two parts";
    EXPECT_FALSE(preparation.findPreparedPackage("2.0.0")) << "the running version";
    EXPECT_FALSE(preparation.findPreparedPackage("1.9.0")) << "older";
    EXPECT_FALSE(preparation.findPreparedPackage("2.2.0")) << "not an MD5";
    EXPECT_FALSE(preparation.findPreparedPackage("3.0.0")) << "bytes changed";
    const auto found = preparation.findPreparedPackage("2.1.0");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->changeLogs, (std::vector<std::string>{"a", "b"}));
    // 3.0.0 would be the highest but its bytes changed. Of the packages left, 2.10.0 wins over
    // 2.3.0 because 10 is greater than 3, while a text comparison would pick 2.3.0.
    ASSERT_TRUE(preparation.findNewestPreparedPackage());
    EXPECT_EQ(preparation.findNewestPreparedPackage()->version, "2.10.0") << "by version, not by text";
}

// Asked on every idle tick and click, a prepared package is read again only
// after something wrote to it.
TEST_F(PackageFilesTest, APreparedPackageIsReadAgainOnlyAfterItChanged) {
    write(package(), bytes_);
    write(package().string() + ".ready", "2.1.0\n" + md5_ + "\n");
    write(dir_ / "prepared.ini", "[2.1.0]\nurl=https://cdn.example/orvo_2.1.0_amd64.deb\nmd5=" + md5_ + "\n");
    // File times tick with the coarse clock; a file of the current tick is
    // read every time.
    const auto settled = [&] {
        // Holds once the package's change time lies before the current coarse clock tick. An equal
        // time is not enough, since another write within the same tick would leave the same time
        // stamp.
        struct stat state {};
        struct timespec now {};
        ::stat(package().c_str(), &state);
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        return state.st_ctim.tv_sec < now.tv_sec ||
               (state.st_ctim.tv_sec == now.tv_sec && state.st_ctim.tv_nsec < now.tv_nsec);
    };
    // Without this wait the lookups below could read the package each time, and the expectation of
    // no reads would fail by chance.
    ASSERT_TRUE(testing::pumpUntil(settled));
    PackagePreparation preparation({"/nonexistent", dir_.path(), "2.0.0"});
    preparation.loadPreparedPackages();

    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch is added after loading, so reads made while loading are not counted. It follows
    // the file itself and survives the rewrites below, which truncate the file in place.
    ASSERT_GE(::inotify_add_watch(watch, package().c_str(), IN_ACCESS), 0);
    // Takes the waiting events off the queue, so each call counts only the reads since the one
    // before. The non-blocking descriptor makes read fail once the queue is empty, which ends the
    // loop.
    const auto reads = [&] {
        int count = 0;
        // The buffer is read through an inotify_event pointer and so needs that type's alignment.
        alignas(struct inotify_event) char buffer[4096];
        for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(at);
                count += (event->mask & IN_ACCESS) != 0;
                // Events vary in length: a fixed header is followed by len bytes of name. Stepping
                // by the header alone would misread the next event whenever a name is present.
                at += sizeof(struct inotify_event) + event->len;
            }
        }
        return count;
    };
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(preparation.findPreparedPackage("2.1.0"));
        ASSERT_TRUE(preparation.findNewestPreparedPackage());
    }
    EXPECT_EQ(reads(), 0);

    // With the size unchanged, the new time stamp has to trigger the second read, and the digest
    // then refuses the package.
    write(package(), std::string(bytes_.size(), 'x'));  // same size, other bytes
    EXPECT_FALSE(preparation.findPreparedPackage("2.1.0"));
    // Restoring the bytes makes the package good again, so a refusal must not be remembered beyond
    // the next change of the file.
    write(package(), bytes_);
    EXPECT_TRUE(preparation.findPreparedPackage("2.1.0"));
    EXPECT_GT(reads(), 0);
    ::close(watch);
}

// The stand-in "Upgrade" program downloads the package from the local
// backend; only bytes that match the offer's MD5 make a prepared package.
class PreparationRunTest : public PackageFilesTest {
protected:
    void SetUp() override {
        if (!backend_.ok()) GTEST_SKIP() << backend_.error();
        testing::ensureCoreApplication();
        backend_.addPackage("orvo_2.1.0_amd64.deb", bytes_);
        environment_.set("ORVO_TEST_CA", backend_.certificate());
        environment_.set("ORVO_UPGRADE_STAND_IN_LOG", (dir_ / "runs.log").string());
        environment_.set("ORVO_UPGRADE_STAND_IN", std::nullopt);
    }
    UpgradeCheckInfo offer() const {
        UpgradeCheckInfo info;
        info.version = "2.1.0";
        // The base address has to be https, as startPreparation refuses an offer with a plain http
        // URL.
        info.url = backend_.directBaseUrl() + "/packages/orvo_2.1.0_amd64.deb";
        info.md5 = md5_;
        info.changeLogs = {"first", "second"};
        return info;
    }
    PackagePreparation::Options options() const {
        return {fs::path(ORVO_TEST_SUPPORT_DIR) / "upgrade_prepare_stand_in.py", dir_ / "setup", "2.0.0"};
    }
    // Runs one preparation; the outcomes the finished handler reported.
    std::vector<bool> run(PackagePreparation& preparation, const UpgradeCheckInfo& info) {
        // The handler refers to this local vector, so each call installs its own handler before it
        // starts a run.
        std::vector<bool> outcomes;
        preparation.setFinishedHandler([&](bool success) { outcomes.push_back(success); });
        // startPreparation returns 1 when the offer is accepted and 0 when it is refused. The
        // result of the download comes later, through the handler.
        EXPECT_EQ(preparation.startPreparation(info, false), 1);
        // The report alone is not enough: the execution must have ended too, or the next plain
        // start would be refused as a second one.
        EXPECT_TRUE(testing::pumpUntil([&] { return !outcomes.empty() && !preparation.isExecutionRunning(); }));
        return outcomes;
    }
    orvo_test::BusinessBackend backend_;
    orvo_test::ScopedEnvironments environment_;
};

TEST_F(PreparationRunTest, MatchingDownloadIsPreparedAndAChangedPackageIsNot) {
    PackagePreparation preparation(options());
    std::vector<std::string> progress;
    preparation.setProgressSink([&](const std::string& line) { progress.push_back(line); });
    // Comparing with a vector of one element checks the success and also that it was reported
    // exactly once. The preparation log is printed if that fails.
    EXPECT_EQ(run(preparation, offer()), std::vector<bool>{true}) << readFile(dir_ / "setup" / "prepare.log");
    EXPECT_EQ(progress, (std::vector<std::string>{"DOWNLOAD 50\n", "DOWNLOAD 100\n"}));
    EXPECT_EQ(preparation.lastDownloadLine(), "DOWNLOAD 100\n");
    ASSERT_TRUE(preparation.findPreparedPackage("2.1.0"));
    EXPECT_TRUE(preparation.verifyPackage(offer()));

    // A fresh coordinator finds it again in prepared.ini.
    PackagePreparation restarted(options());
    restarted.loadPreparedPackages();
    const auto found = restarted.findPreparedPackage("2.1.0");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->changeLogs, (std::vector<std::string>{"first", "second"}));

    // Changed on disk after preparation: never handed on.
    write(dir_ / "setup" / "orvo_2.1.0_amd64.deb", "replaced");
    // The same object found this package a moment ago; the lookup checks the file again and does
    // not rely on the successful run.
    EXPECT_FALSE(preparation.findPreparedPackage("2.1.0"));
    EXPECT_FALSE(preparation.verifyPackage(offer()));
}

TEST_F(PreparationRunTest, FailuresAndForeignBytesAreNotPrepared) {
    environment_.set("ORVO_UPGRADE_STAND_IN", "wrong-bytes");
    PackagePreparation preparation(options());
    EXPECT_EQ(run(preparation, offer()), std::vector<bool>{false}) << "the marker names the MD5, the bytes do not";
    EXPECT_FALSE(preparation.findPreparedPackage("2.1.0"));
    // A failed run must leave no record, or a later start of the client would load it.
    EXPECT_FALSE(fs::exists(dir_ / "setup" / "prepared.ini"));

    environment_.set("ORVO_UPGRADE_STAND_IN", "fail");
    EXPECT_EQ(run(preparation, offer()), std::vector<bool>{false});

    // A matching package, but the program failed after writing it.
    for (const char* mode : {"crash", "late-fail"}) {
        // These modes leave a package that would match, so the way the program ended has to
        // decide. Neither the run's report nor a later lookup may take the package for prepared.
        environment_.set("ORVO_UPGRADE_STAND_IN", mode);
        EXPECT_EQ(run(preparation, offer()), std::vector<bool>{false}) << mode;
        EXPECT_FALSE(preparation.findPreparedPackage("2.1.0")) << mode;
    }

    // Both offers below are turned down before any program starts: one for its scheme, the other
    // because its name is too long to make a path.
    UpgradeCheckInfo plainHttp = offer();
    plainHttp.url = "http://127.0.0.1/packages/orvo_2.1.0_amd64.deb";
    EXPECT_EQ(preparation.startPreparation(plainHttp, false), 0);
    UpgradeCheckInfo longName = offer();
    longName.url = backend_.directBaseUrl() + "/packages/" + std::string(200000, 'a') + ".deb";
    EXPECT_EQ(preparation.startPreparation(longName, false), 0);

    PackagePreparation missing({dir_ / "no-such-program", dir_ / "setup", "2.0.0"});
    std::vector<bool> outcomes;
    missing.setFinishedHandler([&](bool success) { outcomes.push_back(success); });
    // A program that does not exist still counts as an accepted start. The failure reaches the
    // caller through the finished handler, like that of a run that went wrong.
    EXPECT_EQ(missing.startPreparation(offer(), false), 1);
    ASSERT_TRUE(testing::pumpUntil([&] { return !outcomes.empty(); }));
    // A finished report would follow the error at once, if at all.
    QElapsedTimer settle;
    settle.start();
    testing::pumpUntil([&] { return settle.elapsed() > 300; });
    EXPECT_EQ(outcomes, std::vector<bool>{false}) << "reported once";
    const std::string runs = readFile(dir_ / "runs.log");
    // Fixes the order of the program's arguments: the command, URL, MD5, version and the full path
    // to write the package to.
    EXPECT_NE(runs.find("prepare " + offer().url + " " + md5_ + " 2.1.0 " + (dir_ / "setup" / "orvo_2.1.0_amd64.deb").string()),
              std::string::npos)
        << runs;
}

// A good download whose record cannot be kept is no prepared package.
TEST_F(PreparationRunTest, APackageWhoseRecordCannotBeSavedIsNotPrepared) {
    // A directory in the place of prepared.ini makes saving the record fail while the download
    // itself can still succeed.
    fs::create_directories(dir_ / "setup" / "prepared.ini");
    PackagePreparation preparation(options());
    EXPECT_EQ(run(preparation, offer()), std::vector<bool>{false});
    EXPECT_FALSE(preparation.findPreparedPackage("2.1.0"));
}

// While a run goes on: a second start is refused, the same offer taken over
// is that run, and another offer ends the run (which then reports nothing)
// and starts its own.
TEST_F(PreparationRunTest, ARunningPreparationIsRefusedTakenOverOrReplaced) {
    const auto runCount = [&] {
        const std::string runs = readFile(dir_ / "runs.log");
        return std::count(runs.begin(), runs.end(), '\n');
    };
    environment_.set("ORVO_UPGRADE_STAND_IN", "hold");
    PackagePreparation preparation(options());
    std::vector<bool> outcomes;
    preparation.setFinishedHandler([&](bool success) { outcomes.push_back(success); });
    ASSERT_EQ(preparation.startPreparation(offer(), false), 1);
    // The process starts on its own time. Waiting for its line makes sure that a run is really
    // going on and that the counts below begin at 1.
    ASSERT_TRUE(testing::pumpUntil([&] { return runCount() == 1; }));
    EXPECT_TRUE(preparation.isExecutionRunning());
    EXPECT_EQ(preparation.startPreparation(offer(), false), 0);
    // Taking over works for a quiet and a loud request alike. It returns 1 as a start does, so the
    // log line is what tells the two apart.
    for (const bool quiet : {false, true}) {
        orvo_test::StderrCapture log;
        EXPECT_EQ(preparation.startPreparation(offer(), true, quiet), 1);
        EXPECT_NE(log.finish().find("upgrade_prepare result=taken_over version=2.1.0 quiet=" +
                                    std::string(quiet ? "1" : "0")),
                  std::string::npos);
    }
    // Each of the two offers differs from the first in one field only, which shows that the digest
    // alone or the version alone makes it another offer.
    UpgradeCheckInfo otherDigest = offer();
    otherDigest.md5 = std::string(32, 'a');
    UpgradeCheckInfo otherVersion = offer();
    otherVersion.version = "2.2.0";
    for (const UpgradeCheckInfo& other : {otherDigest, otherVersion}) {
        const long before = runCount();
        // The second argument permits taking over or replacing; with false the running preparation
        // would win and the call would return 0. The count goes from 1 to 2 and then to 3.
        ASSERT_EQ(preparation.startPreparation(other, true), 1) << other.version;
        ASSERT_TRUE(testing::pumpUntil([&] { return runCount() == before + 1; })) << other.version;
        EXPECT_TRUE(preparation.isExecutionRunning());
    }
    EXPECT_EQ(runCount(), 3) << "the take-over of the same offer started nothing";
    environment_.set("ORVO_UPGRADE_STAND_IN", "");
    // The run now held is the one for 2.2.0, so the first offer is a different one again. It
    // replaces that run and starts the fourth.
    ASSERT_EQ(preparation.startPreparation(offer(), true), 1);
    ASSERT_TRUE(testing::pumpUntil([&] { return !outcomes.empty() && !preparation.isExecutionRunning(); }));
    EXPECT_EQ(outcomes, std::vector<bool>{true}) << "the replaced runs reported nothing";
    EXPECT_TRUE(preparation.findPreparedPackage("2.1.0"));
    EXPECT_EQ(runCount(), 4);
}

}  // namespace
}  // namespace client_core::upgrade
