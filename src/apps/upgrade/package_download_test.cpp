// "prepare" against a local HTTPS server: only a package whose bytes match
// the digest asked for is left, with its marker.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <sstream>
#include <utility>

#include "apps/upgrade/package_digest.h"
#include "apps/upgrade/package_download.h"
#include "tests/support/https_server.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using upgrade::PrepareRequest;

// base64 of "package bytes\n", and its MD5.
constexpr char kBody[] = "cGFja2FnZSBieXRlcwo=";
// Must stay the decoded form of kBody: the server sends the decoded bytes, while the tests hash
// and compare this text.
constexpr char kBodyText[] = "package bytes\n";

// Runs preparePackage once per case over the leftovers of an earlier run, then checks four things
// together: the exit status, the log line, the files on disk and the progress lines.
TEST(PreparePackage, OnlyTheRightBytesOverHttpsLeaveAPackageAndItsMarker) {
    orvo_test::HttpsServer server(
        {R"({"/pool/orvo_9.9.9_amd64.deb": {"body_base64": ")" + std::string(kBody) + R"("}})"});
    if (!server.ok()) GTEST_SKIP() << server.error();
    orvo_test::TempDir dir("orvo-prepare-");
    // The expected digest comes from hashing a file with the same bytes the server sends, so no
    // digest is written out by hand.
    const std::string md5 = *upgrade::md5OfFile(dir.writeFile("expected", kBodyText));
    std::string upper = md5;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A well-formed digest of 32 hex digits: it passes the argument check and can fail only once
    // the downloaded bytes are compared.
    const std::string wrongMd5(32, 'a');
    const fs::path package = dir / "setup/orvo_9.9.9_amd64.deb";
    const fs::path marker = package.string() + ".ready";
    struct Case {
        const char* name;
        std::string url;
        std::string md5;
        int status;  // the program's exit status, which the GUI client logs: each failure its own
    };
    for (const Case& c : {
             // The first two cases differ only in the letter case of the digest, so the comparison
             // has to ignore case. The third gets the same bytes as the first and must still fail,
             // with status 4 instead of the 3 of a failed download.
             Case{"the right digest", server.url("/pool/orvo_9.9.9_amd64.deb"), md5, 0},
             Case{"the digest in upper case", server.url("/pool/orvo_9.9.9_amd64.deb"), upper, 0},
             Case{"bytes that differ from the digest", server.url("/pool/orvo_9.9.9_amd64.deb"), wrongMd5, 4},
             Case{"a missing package", server.url("/status/404"), md5, 3},
             Case{"plain http", "http://127.0.0.1:" + std::to_string(server.port()) + "/pool/orvo_9.9.9_amd64.deb", md5,
                  2},
         }) {
        SCOPED_TRACE(c.name);
        // What an earlier run left must never pass for this package.
        dir.writeFile("setup/orvo_9.9.9_amd64.deb", "older");
        // The stale marker names the very version and digest now asked for. If a failed run left
        // it beside the "older" bytes, that old package would look ready.
        dir.writeFile("setup/orvo_9.9.9_amd64.deb.ready", "9.9.9\n" + md5 + "\n");
        // The checks below expect neither file after a failure. For status 2 the test clears both
        // itself, so that case shows only that a refused request creates nothing.
        if (c.status == 2) fs::remove(package), fs::remove(marker);
        std::ostringstream progress, log;
        const PrepareRequest request{c.url, c.md5, "9.9.9", package, server.certificate().string()};
        EXPECT_EQ(static_cast<int>(upgrade::preparePackage(request, progress, log)), c.status) << log.str();
        // The partial file must be gone after success and failure alike.
        EXPECT_FALSE(fs::exists(package.string() + ".part"));
        // Compares two truth values, so the success line has to be there when the status is 0 and
        // has to be absent otherwise.
        EXPECT_EQ(log.str().find("prepare result=success version=9.9.9\n") != std::string::npos,
                  c.status == 0)
            << log.str();
        if (c.status != 0) {
            EXPECT_FALSE(fs::exists(package));
            EXPECT_FALSE(fs::exists(marker));
            continue;
        }
        EXPECT_EQ(orvo_test::readFile(package), kBodyText);
        // The marker repeats the digest as it was passed in: the upper case request expects an
        // upper case digest on the second line.
        EXPECT_EQ(orvo_test::readFile(marker), "9.9.9\n" + c.md5 + "\n");
        // Each percentage once, however often the transfer reports it.
        const std::string lines = progress.str();
        // The first search finds the line, and the second starts one character later, so a
        // repeated "DOWNLOAD 100" fails the test.
        const auto last = lines.find("DOWNLOAD 100\n");
        EXPECT_NE(last, std::string::npos) << lines;
        EXPECT_EQ(lines.find("DOWNLOAD 100\n", last + 1), std::string::npos) << lines;
    }
}

// Each case spoils one argument and keeps the rest usable, so the logged reason can come only from
// that argument. The last two cases pass the argument checks and fail in later steps.
TEST(PreparePackage, ArgumentsItCannotUseAreRefusedBeforeAnyDownload) {
    orvo_test::TempDir dir("orvo-prepare-");
    const std::string md5(32, 'a');
    const fs::path package = dir / "orvo_9.9.9_amd64.deb";
    // A folder with the partial file's name makes creating that file fail for "b.deb", which gives
    // the "reason=create" case.
    fs::create_directories(dir / "b.deb.part");
    struct Case {
        const char* name;
        std::string md5;
        std::string version;
        fs::path packagePath;
        // The reason expected right after "prepare result=failed "; the expected result code is
        // derived from it below.
        const char* log;
    };
    // The URL answers nothing, so what gets past the checks fails its download.
    for (const Case& c : {
             // Digest lengths 31 and 33 stand on both sides of the valid 32. Line breaks in a
             // version matter because the marker is made of lines: "9.9.9\nresult=ok" would put a
             // line of its own choice where the digest belongs. "a.deb" has one character before
             // the suffix, the least that is accepted.
             Case{"a digest one short", std::string(31, 'a'), "9.9.9", package, "reason=bad_md5"},
             Case{"a digest one long", std::string(33, 'a'), "9.9.9", package, "reason=bad_md5"},
             Case{"a digest with a non-hex digit", std::string(31, 'a') + "g", "9.9.9", package, "reason=bad_md5"},
             Case{"no version", md5, "", package, "reason=bad_version"},
             Case{"a version with a line feed", md5, "9.9.9\nresult=ok", package, "reason=bad_version"},
             Case{"a version with a carriage return", md5, "9.9.9\r", package, "reason=bad_version"},
             Case{"a relative package path", md5, "9.9.9", "orvo.deb", "reason=bad_package_path"},
             Case{"a file name that is only the suffix", md5, "9.9.9", dir / ".deb", "reason=bad_package_path"},
             Case{"a file name without the suffix", md5, "9.9.9", dir / "orvo_deb", "reason=bad_package_path"},
             Case{"the shortest file name there is", md5, "9.9.9", dir / "a.deb", "reason=download"},
             Case{"a folder where the partial file goes", md5, "9.9.9", dir / "b.deb", "reason=create"},
         }) {
        SCOPED_TRACE(c.name);
        std::ostringstream progress, log;
        const PrepareRequest request{"https://127.0.0.1:1/orvo.deb", c.md5, c.version, c.packagePath, ""};
        const std::string reason = c.log;
        // Two reasons have result codes of their own; the "bad_..." reasons all share
        // kPrepareBadArguments.
        const upgrade::PrepareResult expected = reason == "reason=download" ? upgrade::kPrepareDownloadFailed
                                                : reason == "reason=create" ? upgrade::kPrepareWriteFailed
                                                                            : upgrade::kPrepareBadArguments;
        EXPECT_EQ(upgrade::preparePackage(request, progress, log), expected);
        // With start position 0, rfind matches only at the beginning, so the log must open with
        // this reason while more details may follow it.
        EXPECT_EQ(log.str().rfind(std::string("prepare result=failed ") + c.log, 0), 0u) << log.str();
    }
}

TEST(PreparePackage, AServerItDoesNotTrustGetsNothingWritten) {
    orvo_test::HttpsServer server({R"({"/orvo_9.9.9_amd64.deb": {"body": "x"}})"});
    if (!server.ok()) GTEST_SKIP() << server.error();
    orvo_test::TempDir dir("orvo-prepare-");
    const fs::path package = dir / "orvo_9.9.9_amd64.deb";
    std::ostringstream progress, log;
    // The digest has a valid form and the URL is https, so the request gets as far as the
    // connection. The CA file named here is never created, so the server's certificate cannot be
    // verified against it.
    const PrepareRequest request{server.url("/orvo_9.9.9_amd64.deb"), std::string(32, '0'), "9.9.9", package,
                                 (dir / "no-such-ca.pem").string()};
    // A download failure, not a digest mismatch: the transfer ends before there are bytes to
    // compare.
    EXPECT_EQ(upgrade::preparePackage(request, progress, log), upgrade::kPrepareDownloadFailed);
    EXPECT_FALSE(fs::exists(package));
}

// Runs preparePackage in a child whose files cannot grow past `fileSizeLimit`
// bytes, as on a full disk; returns its exit status and what it logged.
std::pair<int, std::string> prepareWithFileSizeLimit(const PrepareRequest& request, rlim_t fileSizeLimit) {
    int fds[2];
    if (::pipe(fds) != 0) return {-1, "pipe failed"};
    // The size limit holds for a whole process and, once lowered, would hamper the later tests, so
    // it is set only in a child.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        // By default the kernel ends a process that writes past its file size limit. With the
        // signal ignored, the write fails with an error that preparePackage can handle.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{fileSizeLimit, fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::ostringstream progress, log;
        const int result = upgrade::preparePackage(request, progress, log);
        // The log travels back through the pipe, because the child's memory is not shared with the
        // parent.
        const std::string text = log.str();
        [[maybe_unused]] const ssize_t wrote = ::write(fds[1], text.data(), text.size());
        // Leaves without running the exit handlers and static destructors inherited from the test
        // program, which belong to the parent.
        _exit(result);
    }
    ::close(fds[1]);
    std::string log;
    char buffer[4096];
    // Reads to the end before waiting, so the child cannot get stuck on a full pipe. The end comes
    // when the child exits, since the parent has closed its own write end.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) log.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    // A failed fork is tested first, as waitpid with -1 would wait for any child. A child ended by
    // a signal also gives -1, which is no exit status of preparePackage.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return {-1, log};
    return {WEXITSTATUS(status), log};
}

TEST(PreparePackage, APackageThatCannotBeWrittenWholeIsAWriteFailureWithNothingLeft) {
    orvo_test::HttpsServer server;
    if (!server.ok()) GTEST_SKIP() << server.error();
    orvo_test::TempDir dir("orvo-prepare-");
    // 256 * 1024 = 262144 bytes, the size requested from the server below.
    const std::string md5 = *upgrade::md5OfFile(dir.writeFile("expected", std::string(256 * 1024, 'x')));
    const fs::path package = dir / "orvo_9.9.9_amd64.deb";
    const fs::path marker = package.string() + ".ready";
    dir.writeFile("orvo_9.9.9_amd64.deb", "older");
    // As in the first test, the old marker already carries the new digest, so it has to be removed
    // together with the old package.
    dir.writeFile("orvo_9.9.9_amd64.deb.ready", "9.9.9\n" + md5 + "\n");
    const PrepareRequest request{server.url("/bytes/262144"), md5, "9.9.9", package, server.certificate().string()};
    // The limit is 16384 bytes, a sixteenth of the package, so writing fails partway through the
    // transfer.
    const auto [result, log] = prepareWithFileSizeLimit(request, 16 * 1024);
    EXPECT_EQ(result, upgrade::kPrepareWriteFailed) << log;
    // The log gives the reason as a download, and write_failed=1 tells this case from a network
    // failure; the result code follows the write failure.
    EXPECT_NE(log.find("prepare result=failed reason=download code=23 write_failed=1\n"), std::string::npos) << log;
    // A cut-off file would also have the wrong digest, but the user must be told of the failed
    // write and not of a bad package.
    EXPECT_EQ(log.find("md5_mismatch"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(package));
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_FALSE(fs::exists(package.string() + ".part"));
}

TEST(PreparePackage, TheCaBundleComesFromTheInstallationsBackendSettings) {
    orvo_test::TempDir dir("orvo-prepare-");
    dir.writeFile("install_config.ini", "[Backend]\nca_bundle=/etc/orvo-test/ca.pem\n");
    EXPECT_EQ(upgrade::installationCaBundle(dir.path()), "/etc/orvo-test/ca.pem");
    // A folder without the settings file gives an empty string and no error.
    EXPECT_EQ(upgrade::installationCaBundle(dir / "missing"), "");
}

}  // namespace
