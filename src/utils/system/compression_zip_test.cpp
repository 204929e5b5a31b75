/*
 * Runs archives through packing and extraction and compares the results with Python's zipfile and
 * the unzip tool, so that a mistake shared by both directions cannot hide itself. Input archives
 * come from Python, some with bytes patched afterwards to damage a chosen header or data block.
 * Failures are recognised by the stage in the captured log line, and the files on disk show what
 * was written before the stop. The tests need /usr/bin/python3 and unzip on the machine.
 */
#include "utils/system/compression_zip.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"

namespace utils {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr char kPython[] = "/usr/bin/python3";

// Writes an archive with Python's zipfile: one (name, data) pair per entry,
// stored uncompressed so that tests can find and damage the data.
void writeArchiveWithPython(const fs::path& archive, const std::vector<std::pair<std::string, std::string>>& entries) {
    // Python takes the arguments in steps of two, name then data. ZipInfo keeps backslashes and a
    // leading slash on Linux, which lets the tests store names that need cleaning up.
    std::string script =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED)\n"
        "args = sys.argv[2:]\n"
        "for i in range(0, len(args), 2):\n"
        "    z.writestr(zipfile.ZipInfo(args[i]), args[i + 1])\n"
        "z.close()\n";
    std::vector<std::string> argv = {kPython, "-c", script, archive.string()};
    for (const auto& [name, data] : entries) {
        argv.push_back(name);
        argv.push_back(data);
    }
    const auto result = orvo_test::runProcess(argv);
    ASSERT_EQ(result.exitCode, 0) << result.err;
}

// "name|compress_type|utf8flag|size" per entry, as Python's zipfile sees them.
std::vector<std::string> describeWithPython(const fs::path& archive) {
    // testzip reads every entry and checks its CRC, so a damaged archive ends the script with an
    // error. A line such as "client/a.log|8|1|5" means deflated, name flagged as UTF-8, 5 bytes
    // unpacked.
    const auto result = orvo_test::runProcess(
        {kPython, "-c",
         "import sys, zipfile\n"
         "z = zipfile.ZipFile(sys.argv[1])\n"
         "assert z.testzip() is None\n"
         "for i in z.infolist():\n"
         "    print('%s|%d|%d|%d' % (i.filename, i.compress_type, (i.flag_bits >> 11) & 1, i.file_size))\n",
         archive.string()});
    // ASSERT cannot be used in a function that returns a value, so a failure is recorded and the
    // list is built from whatever was printed.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < result.out.size()) {
        const std::size_t end = result.out.find('\n', start);
        lines.push_back(result.out.substr(start, end - start));
        start = end + 1;
    }
    // The order in which a directory is walked is not fixed, so the lines are sorted before they
    // are compared.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// A relative name of exactly `bytes` bytes: folders of at most 200 bytes and a
// leaf "f" at the end.
std::string nameOfLength(std::size_t bytes) {
    std::string name;
    while (bytes - name.size() > 201) name += std::string(200, 'd') + "/";
    const std::size_t left = bytes - name.size();
    if (left > 2) name += std::string(left - 2, 'e') + "/";
    return name + "f";
}

// The content of `relative` below `root`, opened one folder at a time so that
// names longer than PATH_MAX can be read; "<missing>" if any step fails.
std::string readBelow(const fs::path& root, const std::string& relative) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::size_t start = 0;
    // A failed open leaves fd at -1, which ends the loop and leads to "<missing>" below.
    for (std::size_t slash; fd >= 0 && (slash = relative.find('/', start)) != std::string::npos; start = slash + 1) {
        // The child is opened relative to its parent, so the parent may be closed only afterwards.
        const int next = ::openat(fd, relative.substr(start, slash - start).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    const int file = fd >= 0 ? ::openat(fd, relative.substr(start).c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (fd >= 0) ::close(fd);
    if (file < 0) return "<missing>";
    std::string data(64, '\0');
    // One read of up to 64 bytes is enough for the short contents used here. A read error gives an
    // empty string, not "<missing>".
    const ssize_t got = ::read(file, data.data(), data.size());
    ::close(file);
    data.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return data;
}

class ZipTest : public ::testing::Test {
protected:
    // googletest builds a new fixture object for each test, so each one gets its own directory.
    orvo_test::TempDir dir_{"orvo-zip-"};
};

TEST_F(ZipTest, PacksTreesThatUnzipAndPythonAccept) {
    dir_.writeFile("logs/a.log", "alpha");
    // Larger than one piece: 200000 bytes take three reads of 65536 and a last one of 3392.
    dir_.writeFile("logs/sub/b.log", std::string(200000, 'b'));
    // Must leave no trace in the archive, as only regular files become entries.
    fs::create_directories(dir_ / "logs" / "empty");
    dir_.writeFile("other/c.txt", "gamma");
    // The folder "out" does not exist yet, so this also covers creating the archive's parent.
    const fs::path archive = dir_ / "out" / "bundle.zip";

    ASSERT_TRUE(createZipFromDirectories(archive, {{dir_ / "logs", "client"}, {dir_ / "other", "server/x"}}));
    const auto test = orvo_test::runProcess({"unzip", "-t", archive.string()});
    EXPECT_EQ(test.exitCode, 0) << test.out;
    EXPECT_THAT(describeWithPython(archive),
                ElementsAre("client/a.log|8|1|5", "client/sub/b.log|8|1|200000", "server/x/c.txt|8|1|5"));

    // And back through our own extraction.
    std::uint64_t count = 99;
    ASSERT_TRUE(extractZipArchive(archive, dir_ / "back", &count));
    // The counter started at 99, so the 3 shows that the call sets the value and does not add to
    // it.
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(orvo_test::readFile(dir_ / "back" / "client" / "sub" / "b.log"), std::string(200000, 'b'));
}

TEST_F(ZipTest, CreationRefusesBadListsAndUnsafeNames) {
    dir_.writeFile("src/ok.txt", "x");
    const fs::path archive = dir_ / "a.zip";
    struct Case {
        const char* name;
        std::vector<ZipDirectoryEntry> entries;
    };
    const Case cases[] = {
        {"parent folder", {{dir_ / "src", ".."}}},
        {"absolute folder", {{dir_ / "src", "/abs"}}},
        {"empty folder", {{dir_ / "src", ""}}},
        {"empty source", {{"", "x"}}},
        {"missing source", {{dir_ / "nope", "x"}}},
        {"no entries", {}},
    };
    // These refusals concern the arguments and must log nothing. The empty list is refused before
    // the archive is opened, the others when packDirectory looks at its entry.
    for (const Case& c : cases) {
        orvo_test::StderrCapture capture;
        EXPECT_FALSE(createZipFromDirectories(archive, c.entries)) << c.name;
        EXPECT_EQ(capture.finish(), "") << c.name;
    }
    {
        orvo_test::StderrCapture capture;
        EXPECT_FALSE(createZipFromDirectories("", {{dir_ / "src", "x"}}));
        EXPECT_EQ(capture.finish(), "");
    }
    {
        // Every write to /dev/full fails; the archive must not be reported as made.
        orvo_test::StderrCapture capture;
        // The device can be opened, so the error comes up when the entry is closed and again when
        // the archive is closed. Both results have to reach the return value.
        EXPECT_FALSE(createZipFromDirectories("/dev/full", {{dir_ / "src", "x"}}));
        const std::string log = capture.finish();
        EXPECT_THAT(log, HasSubstr("zip_create result=failed stage=close_entry code=-1"));
        EXPECT_THAT(log, HasSubstr("zip_create result=failed stage=close_archive code=-1"));
    }

    // The colon is legal on a Linux disk but not in a safe archive name. This single file fails
    // the whole call, and unlike the cases above it is logged.
    dir_.writeFile("colon/bad:name.txt", "x");
    orvo_test::StderrCapture capture;
    EXPECT_FALSE(createZipFromDirectories(archive, {{dir_ / "colon", "c"}}));
    EXPECT_THAT(capture.finish(), HasSubstr("Utils.Zip: zip_create result=failed stage=validate_entry reason=unsafe_path"));
}

TEST_F(ZipTest, PackingDoesNotFollowLinksOutOfTheTree) {
    dir_.writeFile("secret/shadow", "top secret");
    dir_.writeFile("tree/real.txt", "inside");
    dir_.writeFile("tree/dir/deep.txt", "deep");
    // Points out of the tree, so it must be skipped with a warning.
    fs::create_symlink(dir_ / "secret" / "shadow", dir_ / "tree" / "stolen");
    // A relative link that stays inside the tree: it is stored under its own name with the 6 bytes
    // of "inside".
    fs::create_symlink("real.txt", dir_ / "tree" / "alias");
    // Neither of the two directory links is walked, although the second one points back into the
    // tree.
    fs::create_symlink(dir_ / "secret", dir_ / "tree" / "secretdir");
    fs::create_symlink(dir_ / "tree" / "dir", dir_ / "tree" / "dirlink");
    dir_.writeFile("secret/key", "root only");
    // Raises the link count of the file to 2, which is the sole sign that it also has a name
    // elsewhere.
    fs::create_hard_link(dir_ / "secret" / "key", dir_ / "tree" / "hardstolen");
    const fs::path archive = dir_ / "a.zip";

    orvo_test::StderrCapture capture;
    // Skipped files do not fail the call; they show up in the log alone.
    ASSERT_TRUE(createZipFromDirectories(archive, {{dir_ / "tree", "t"}}));
    const std::string log = capture.finish();
    EXPECT_THAT(log, HasSubstr("zip_create result=skipped reason=outside_source"));
    EXPECT_THAT(log, HasSubstr("zip_create result=skipped reason=multiple_links"));
    // The link inside the tree is packed with its target's data; the links
    // out of it, a hard link and links to directories are not followed.
    EXPECT_THAT(describeWithPython(archive), ElementsAre("t/alias|8|1|6", "t/dir/deep.txt|8|1|4", "t/real.txt|8|1|6"));
}

TEST_F(ZipTest, ExtractsPythonArchivesAndNormalisesNames) {
    const fs::path archive = dir_ / "in.zip";
    // In turn: a directory, a leading slash to strip, a backslash to turn into a folder, and a
    // name of which nothing is left. Two of the four are files, hence the count of 2.
    writeArchiveWithPython(archive, {{"only/dir/", ""}, {"/abs/file", "1"}, {"a\\b.txt", "2"}, {"//", ""}});
    std::uint64_t count = 0;
    const fs::path out = dir_ / "out";
    ASSERT_TRUE(extractZipArchive(archive, out, &count));
    EXPECT_EQ(count, 2u);
    EXPECT_TRUE(fs::is_directory(out / "only" / "dir"));
    EXPECT_EQ(orvo_test::readFile(out / "abs" / "file"), "1");
    EXPECT_EQ(orvo_test::readFile(out / "a" / "b.txt"), "2");

    // A second run overwrites the files of the first.
    writeArchiveWithPython(archive, {{"abs/file", "new"}});
    ASSERT_TRUE(extractZipArchive(archive, out, &count));
    // The first run left "1" in this file, so "new" proves that it was replaced.
    EXPECT_EQ(orvo_test::readFile(out / "abs" / "file"), "new");

    // A destination written with a trailing separator is the same folder.
    ASSERT_TRUE(extractZipArchive(archive, out.string() + "/", &count));
    EXPECT_EQ(count, 1u);

    writeArchiveWithPython(archive, {{"just/a/dir/", ""}});
    EXPECT_TRUE(extractZipArchive(archive, dir_ / "dirs", &count));
    // Directories are created but not counted, so an archive without files succeeds with 0.
    EXPECT_EQ(count, 0u);

    // The count is optional.
    writeArchiveWithPython(archive, {{"plain.txt", "3"}});
    ASSERT_TRUE(extractZipArchive(archive, dir_ / "uncounted"));
    EXPECT_EQ(orvo_test::readFile(dir_ / "uncounted" / "plain.txt"), "3");

    // Names on both sides of the 4096-byte name buffer, and longer than
    // PATH_MAX as a whole, land under their whole name.
    for (const std::size_t bytes : {4095u, 4096u, 5033u}) {
        // 4095 bytes fit the first read of the name, 4096 are the first length to need the second,
        // and 5033 exceed the 4096 bytes of PATH_MAX.
        const std::string name = nameOfLength(bytes);
        ASSERT_EQ(name.size(), bytes);
        writeArchiveWithPython(archive, {{name, "long"}});
        // A folder for each length, so that no case can find the file of another.
        const fs::path into = dir_ / ("long" + std::to_string(bytes));
        ASSERT_TRUE(extractZipArchive(archive, into, &count)) << bytes;
        EXPECT_EQ(count, 1u);
        // The standard file functions would pass the whole path to the kernel and fail on its
        // length, hence the step-by-step reader.
        EXPECT_EQ(readBelow(into, name), "long") << bytes;
    }

    // minizip does not open an archive without entries.
    writeArchiveWithPython(archive, {});
    orvo_test::StderrCapture capture;
    // Fails when the archive is opened, not as a successful extraction of zero files.
    EXPECT_FALSE(extractZipArchive(archive, dir_ / "none", &count));
    EXPECT_THAT(capture.finish(), HasSubstr("stage=open_archive"));
}

TEST_F(ZipTest, HostileArchivesFailWithoutEscaping) {
    const fs::path archive = dir_ / "evil.zip";
    struct Case {
        std::string name;
        const char* line;
    };
    // Each name is refused by the check on the name itself, before any folder is made for it. The
    // first case also pins the logged length: "../evil" has 7 bytes.
    const Case cases[] = {
        {"../evil", "stage=validate_entry reason=unsafe_path entry_name_bytes=7"},
        {"a/../../evil", "stage=validate_entry reason=unsafe_path"},
        {"a/./b", "stage=validate_entry reason=unsafe_path"},
        {"x/CON/y", "stage=validate_entry reason=unsafe_path"},
        {"bad\x01name", "stage=validate_entry reason=unsafe_path"},
        {"bad\xffname", "stage=validate_entry reason=unsafe_path"},
        {"a//b", "stage=validate_entry reason=unsafe_path"},
    };
    for (const Case& c : cases) {
        const fs::path out = dir_ / "out";
        // Starts each case from nothing, so a "first.txt" of the previous round cannot satisfy the
        // checks.
        fs::remove_all(out);
        // Python writes only UTF-8 names: a placeholder of the same length
        // is patched into the raw bytes of the local and central headers.
        const bool rawBytes = c.name.find('\xff') != std::string::npos;
        // The bad entry stands between two good ones: the first shows that earlier files are kept,
        // the last that the walk stops at the failure.
        writeArchiveWithPython(archive, {{"first.txt", "kept"}, {rawBytes ? "badXname" : c.name, "evil"},
                                         {"after.txt", "never"}});
        if (rawBytes) {
            std::string bytes = orvo_test::readFile(archive);
            // Replaces the name in both headers. Equal length keeps the offsets in the archive
            // valid, and the loop ends because the new name no longer contains the placeholder.
            for (std::size_t at = bytes.find("badXname"); at != std::string::npos; at = bytes.find("badXname")) {
                bytes.replace(at, c.name.size(), c.name);
            }
            std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
        }
        orvo_test::StderrCapture capture;
        std::uint64_t count = 0;
        EXPECT_FALSE(extractZipArchive(archive, out, &count)) << c.name;
        EXPECT_THAT(capture.finish(), HasSubstr(c.line)) << c.name;
        // The file before the bad entry was completed, and the count keeps it even though the call
        // fails.
        EXPECT_EQ(count, 1u) << c.name;
        EXPECT_EQ(orvo_test::readFile(out / "first.txt"), "kept") << c.name;
        EXPECT_FALSE(fs::exists(out / "after.txt")) << c.name;
        // The place where "../evil" would land if it were followed from "out".
        EXPECT_FALSE(fs::exists(dir_ / "evil")) << c.name;
    }
}

TEST_F(ZipTest, ExtractionNeverWritesThroughExistingLinks) {
    const fs::path outside = dir_ / "outside";
    dir_.writeFile("outside/target", "original");
    const fs::path out = dir_ / "out";
    fs::create_directories(out);
    // Three kinds of link to things outside the destination: a link to a file, a link to a folder
    // and a hard link.
    fs::create_symlink(outside / "target", out / "filelink");
    fs::create_symlink(outside, out / "dirlink");
    fs::create_hard_link(outside / "target", out / "hardlink");

    const fs::path archive = dir_ / "a.zip";
    struct Case {
        const char* name;
        const char* stage;
    };
    // The stage tells where each one is stopped. A link as the last component fails at opening the
    // output, a link used as a folder fails while the parents are opened.
    const Case cases[] = {
        {"filelink", "stage=open_output"},
        {"dirlink/target", "stage=create_entry_parent"},
        {"dirlink/new/file", "stage=create_entry_parent"},
        {"hardlink", "stage=open_output"},
    };
    // `out` is kept between the rounds, since the links in it are what is being tested.
    for (const Case& c : cases) {
        writeArchiveWithPython(archive, {{c.name, "overwritten"}});
        orvo_test::StderrCapture capture;
        EXPECT_FALSE(extractZipArchive(archive, out)) << c.name;
        EXPECT_THAT(capture.finish(), HasSubstr(c.stage)) << c.name;
    }
    // Rules out truncation as well as writing: the hard link is opened before its link count is
    // checked, so it must not be emptied by the open.
    EXPECT_EQ(orvo_test::readFile(outside / "target"), "original");
    // "dirlink/new/file" must not create a folder behind the link either.
    EXPECT_FALSE(fs::exists(outside / "new"));
}

TEST_F(ZipTest, DamagedArchivesAndBadPaths) {
    const fs::path archive = dir_ / "crc.zip";
    writeArchiveWithPython(archive, {{"data.txt", "HELLOHELLOHELLO"}});
    std::string bytes = orvo_test::readFile(archive);
    const std::size_t at = bytes.find("HELLOHELLOHELLO");
    ASSERT_NE(at, std::string::npos);
    // Changes the last of the 15 letters from O to X. The data is stored uncompressed, so the
    // length still fits and only the CRC is wrong.
    bytes[at + 14] = 'X';
    std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;

    std::uint64_t count = 0;
    {
        orvo_test::StderrCapture capture;
        EXPECT_FALSE(extractZipArchive(archive, dir_ / "out", &count));
        // -105 is minizip's UNZ_CRCERROR, which appears on closing the entry after all data was
        // copied.
        EXPECT_THAT(capture.finish(), HasSubstr("zip_extract result=failed stage=close_entry code=-105"));
    }
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(orvo_test::readFile(dir_ / "out" / "data.txt"), "HELLOHELLOHELLX");  // written before the check

    // Deflated data whose first block has the reserved type cannot be read at all.
    const fs::path deflated = dir_ / "deflated.zip";
    const auto written = orvo_test::runProcess(
        {kPython, "-c",
         "import sys, zipfile\n"
         "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z: z.writestr('data.txt', 'A' * 1000)\n",
         deflated.string()});
    ASSERT_EQ(written.exitCode, 0) << written.err;
    bytes = orvo_test::readFile(deflated);
    ASSERT_GT(bytes.size(), 30u);
    // Reads a little-endian 16-bit number. The casts matter where char is signed: a byte of 0x80
    // or more would otherwise turn negative and spoil the sum.
    const auto le16 = [&](std::size_t i) {
        return static_cast<std::size_t>(static_cast<unsigned char>(bytes[i]) |
                                        (static_cast<unsigned char>(bytes[i + 1]) << 8));
    };
    // A local header has 30 fixed bytes, with the name length at 26 and the extra length at 28;
    // the data follows both fields. For "data.txt" without extra data that is 30 + 8 + 0 = 38. The
    // low three bits of 0xff mean "last block" and type 3, which deflate reserves.
    bytes[30 + le16(26) + le16(28)] = '\xff';
    std::ofstream(deflated, std::ios::binary | std::ios::trunc) << bytes;
    {
        orvo_test::StderrCapture capture;
        EXPECT_FALSE(extractZipArchive(deflated, dir_ / "inflated", &count));
        // -3 is zlib's Z_DATA_ERROR, handed on by minizip; the failure shows while reading, before
        // the CRC is compared.
        EXPECT_THAT(capture.finish(), HasSubstr("zip_extract result=failed stage=read_entry code=-3"));
    }
    EXPECT_EQ(count, 0u);

    struct Case {
        fs::path archive;
        const char* line;
    };
    dir_.writeFile("garbage.zip", "not a zip at all");
    // The directory exists, so the status call has no error and logs 0; the missing file gives 2
    // (ENOENT). The garbage file is a regular file, passes that check and is refused by minizip.
    const Case cases[] = {
        {dir_.path(), "stage=validate_archive code=0"},
        {dir_ / "missing.zip", "stage=validate_archive code=2"},
        {dir_ / "garbage.zip", "stage=open_archive"},
    };
    for (const Case& c : cases) {
        orvo_test::StderrCapture capture;
        EXPECT_FALSE(extractZipArchive(c.archive, dir_ / "out2")) << c.archive;
        EXPECT_THAT(capture.finish(), HasSubstr(c.line)) << c.archive;
    }

    // A file stands where a folder is needed, so the destination below it cannot be created.
    dir_.writeFile("blocker", "file");
    orvo_test::StderrCapture capture;
    // Replaces the damaged archive with a good one, so that the destination is the only cause of
    // the failure.
    writeArchiveWithPython(archive, {{"x", "y"}});
    EXPECT_FALSE(extractZipArchive(archive, dir_ / "blocker" / "dest"));
    EXPECT_THAT(capture.finish(), HasSubstr("stage=create_destination"));
    {
        orvo_test::StderrCapture quiet;
        // An empty path on either side is refused without a log line.
        EXPECT_FALSE(extractZipArchive("", dir_ / "out"));
        EXPECT_FALSE(extractZipArchive(archive, ""));
        EXPECT_EQ(quiet.finish(), "");
    }

    // A broken second header in the central directory ends the walk with an
    // error after the first entry, not with a clean end of the list.
    writeArchiveWithPython(archive, {{"one.txt", "1"}, {"two.txt", "2"}});
    bytes = orvo_test::readFile(archive);
    // "PK\x01\x02" begins each central header, while local headers use other bytes. The second
    // search starts 4 bytes on, past the signature already found.
    const std::size_t central = bytes.find("PK\x01\x02");
    const std::size_t second = bytes.find("PK\x01\x02", central + 4);
    ASSERT_NE(second, std::string::npos);
    // Breaks the signature of the second header alone, so the archive opens and "one.txt" is
    // extracted before the step to the next entry fails.
    bytes[second + 2] = '\x09';
    std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
    {
        orvo_test::StderrCapture iterate;
        EXPECT_FALSE(extractZipArchive(archive, dir_ / "walk", &count));
        // -103 is minizip's UNZ_BADZIPFILE.
        EXPECT_THAT(iterate.finish(), HasSubstr("zip_extract result=failed stage=iterate_entries code=-103"));
    }
    EXPECT_EQ(count, 1u);
}

// Checks the path rule on its own, without touching the disk. A trailing slash is accepted, while
// "./a" and "a/../b" are refused although they would normalise to harmless names.
TEST(ZipPaths, SafeArchivePaths) {
    for (const char* ok : {"logs", "a/b/c.txt", "client/sub/"}) {
        EXPECT_TRUE(isSafeArchivePath(ok)) << ok;
    }
    for (const char* bad : {"", "..", "a/../b", "/abs", "./a", "a//b", "a:b", "con"}) {
        EXPECT_FALSE(isSafeArchivePath(bad)) << bad;
    }
}

}  // namespace
}  // namespace utils
