/*
 * Exercises the INI settings file through its public calls, and the load and write steps beneath
 * it through raw descriptors. Each test works in its own temporary directory and compares results
 * with the exact bytes on disk. Two signs show whether a file was rewritten: its inode, which
 * changes because a rewrite renames a new file into place, and leftover staging entries, which
 * should be gone afterwards. Tests that need a process-wide limit or real concurrency fork
 * children and read the outcome from their exit status.
 */
#include "utils/system/ini_settings_file.h"

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "utils/system/ini_document.h"
#include "utils/system/unique_fd.h"

#include <gtest/gtest.h>

#include <fstream>

#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace utils {
namespace {

namespace fs = std::filesystem;
using orvo_test::readFile;
using orvo_test::runProcess;
using orvo_test::TempDir;

ino_t inodeOf(const fs::path& path) {
    // Zero-initialised, so a failed lstat yields inode 0 besides the reported failure.
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    return st.st_ino;
}

bool hasStagingLeftovers(const fs::path& directory) {
    for (const auto& entry : fs::directory_iterator(directory)) {
        // The writer names its staging directories with the prefix ".zrb-ini-", which this shorter
        // prefix also matches.
        if (entry.path().filename().native().rfind(".zrb-", 0) == 0) {
            return true;
        }
    }
    return false;
}

TEST(IniSettingsFile, ReadsValuesWithQuotesRemovedAndNumbers) {
    TempDir dir;
    const fs::path path = dir.writeFile("c.ini",
                                        "top = level\n"
                                        "[install]\n"
                                        "Channel = stable\n"
                                        "quoted = \"a b\"\n"
                                        "single = 'x'\n"
                                        "lonely = \"\n"
                                        "mixed = \"a'\n"
                                        "empty = \"\"\n"
                                        "blank = ''\n"
                                        "n1 = 42\n"
                                        "n2 =   -7\n"
                                        "n3 = 12abc\n"
                                        "n4 = abc\n"
                                        "n5 = 3000000000\n"
                                        "n6 = 2147483647\n"
                                        "n7 = -2147483648\n"
                                        "n8 = 2147483648\n"
                                        "n9 = -2147483649\n");
    const IniSettingsFile ini(path);
    struct Case {
        const char* key;
        std::optional<std::string> value;
    };
    // The file spells the section "install" and the key "Channel", while the lookups use "Install"
    // and "channel", so the table tests case-insensitive matching as well. The lone quote and the
    // mismatched pair must come back untouched.
    const Case values[] = {
        {"channel", "stable"}, {"quoted", "a b"}, {"single", "x"},  {"lonely", "\""},
        {"mixed", "\"a'"},     {"missing", std::nullopt}, {"empty", ""}, {"blank", ""},
    };
    for (const Case& c : values) {
        EXPECT_EQ(ini.getValue("Install", c.key), c.value) << c.key;
    }
    EXPECT_EQ(ini.getValue("", "top"), "level") << "keys before the first section";
    // Values on both sides of the 32-bit limits: n6 and n7 are the last that fit, n8 and n9 the
    // first that do not and read as 0. The smallest value is written as a subtraction because
    // 2147483648 does not fit an int literal.
    const std::pair<const char*, std::optional<std::int32_t>> numbers[] = {
        {"n1", 42}, {"n2", -7}, {"n3", 12}, {"n4", 0}, {"n5", 0},
        {"n6", 2147483647}, {"n7", -2147483647 - 1}, {"n8", 0}, {"n9", 0}, {"missing", std::nullopt}};
    for (const auto& [key, number] : numbers) {
        EXPECT_EQ(ini.getInt("install", key), number) << key;
    }
    // Seven text keys and nine numbers. The key "top" belongs to the unnamed section and is not
    // counted.
    EXPECT_EQ(ini.listKeys("INSTALL").size(), 16u);
    EXPECT_TRUE(ini.hasKeys("install"));
    EXPECT_FALSE(ini.hasKeys("nothing"));
    EXPECT_EQ(ini.listSections(), (std::vector<std::string>{"", "install"}));
    EXPECT_FALSE(IniSettingsFile(dir / "missing.ini").getValue("a", "b"));
}

TEST(IniSettingsFile, ValuesReadBackAsTheyWereSet) {
    TempDir dir;
    IniSettingsFile ini(dir / "set.ini");
    // Covers blanks at either end, both kinds of enclosing quotes, quotes that do not enclose, a
    // value of one blank and the empty value. Each round replaces the value left by the one
    // before.
    for (const char* value : {"plain", "a b", "  leading", "trailing\t", " both ", "\"quoted\"", "'single'", "\"",
                              "\"a'", "\"\"", " ", ""}) {
        ASSERT_TRUE(ini.setValue("s", "k", value)) << value;
        EXPECT_EQ(ini.getValue("s", "k"), std::string(value)) << "[" << value << "]";
    }
    // Only values the reader would change are put in quotes.
    const std::pair<const char*, const char*> stored[] = {
        {"plain", "plain"}, {"\"", "\""}, {"\"a'", "\"a'"}, {"'x'", "\"'x'\""}, {" a", "\" a\""},
    };
    for (const auto& [value, line] : stored) {
        ASSERT_TRUE(ini.setValue("s", "k", value)) << value;
        // Comparing the whole file also shows that repeated sets leave one section and one key,
        // with no copies piling up.
        EXPECT_EQ(orvo_test::readFile(dir / "set.ini"), std::string("[s]\nk = ") + line + "\n") << value;
    }
}

TEST(IniSettingsFile, LongValuesAreCutToUtf16Units) {
    // Here the limit is reached after 65535 letters with more text to come, so the rest is cut
    // off.
    EXPECT_EQ(detail::limitToUtf16Units(std::string(70000, 'a')), std::string(65535, 'a'));
    EXPECT_EQ(detail::limitToUtf16Units(std::string(65535, 'b')), std::string(65535, 'b'));
    // A value within the bound in bytes is passed on as it is; only a longer
    // one is decoded to count its units, and refused when it does not decode.
    EXPECT_EQ(detail::limitToUtf16Units(std::string(65534, 'b') + "\xff"), std::string(65534, 'b') + "\xff");
    // One byte longer than the case above: 65536 bytes exceed the byte shortcut, so the text is
    // decoded and the invalid byte is noticed.
    EXPECT_EQ(detail::limitToUtf16Units(std::string(65535, 'b') + "\xff"), std::nullopt);
    // 65534 units, then a character that needs a surrogate pair: the cut
    // would fall inside the pair.
    EXPECT_FALSE(detail::limitToUtf16Units(std::string(65534, 'a') + "\xf0\x9f\x98\x80" + "tail"));
    // The pair takes the count from 65533 to exactly 65535, so the cut falls right after the
    // character and drops only the tail.
    EXPECT_EQ(detail::limitToUtf16Units(std::string(65533, 'a') + "\xf0\x9f\x98\x80" + "tail"),
              std::string(65533, 'a') + "\xf0\x9f\x98\x80");
    // U+FFFF is the last character of a single unit.
    EXPECT_EQ(detail::limitToUtf16Units(std::string(65534, 'a') + "\xef\xbf\xbf" + "tail"),
              std::string(65534, 'a') + "\xef\xbf\xbf");
    // Exactly the limit in units but longer in bytes: kept whole.
    EXPECT_EQ(detail::limitToUtf16Units(std::string(65533, 'a') + "\xc3\xa9\xc3\xa9"),
              std::string(65533, 'a') + "\xc3\xa9\xc3\xa9");
    // Past the limit in bytes and not UTF-8: nothing to count units in.
    EXPECT_EQ(detail::limitToUtf16Units(std::string(70000, 'a') + "\xff"), std::nullopt);

    TempDir dir;
    IniSettingsFile ini(dir / "long.ini");
    // Setting does not shorten: the 70000 letters are stored whole, and the limit applies when the
    // value is read.
    ASSERT_TRUE(ini.setValue("s", "k", std::string(70000, 'z')));
    EXPECT_EQ(ini.getValue("s", "k"), std::string(65535, 'z'));
}

TEST(IniSettingsFile, SetCreatesFileAndDirectoriesAndMatchesNamesWithoutCase) {
    TempDir dir;
    // Neither directory exists yet, so the first set has to create both of them along with the
    // file.
    IniSettingsFile ini(dir / "new/dir/global_config.ini");
    ASSERT_TRUE(ini.setValue("install", "Channel", "beta"));
    EXPECT_EQ(readFile(ini.path()), "[install]\nChannel = beta\n");
    EXPECT_EQ(ini.getValue("Install", "channel"), "beta");
    // A name in another case must find the existing key. The list below shows a single key that
    // keeps its first spelling.
    ASSERT_TRUE(ini.setInt("INSTALL", "CHANNEL", -12));
    EXPECT_EQ(ini.getInt("install", "channel"), -12);
    EXPECT_EQ(ini.listKeys("install"), (std::vector<std::string>{"Channel"}));
    EXPECT_FALSE(hasStagingLeftovers(dir / "new/dir"));
}

TEST(IniSettingsFile, RefusesTextThatIsNotCleanOrWouldBreakTheFile) {
    TempDir dir;
    const fs::path path = dir.writeFile("c.ini", "[s]\nk = v\n");
    IniSettingsFile ini(path);
    // Content alone could not show that a refused call wrote nothing, because a rewrite with the
    // same text would look alike. The inode would differ.
    const ino_t before = inodeOf(path);
    struct Case {
        std::string section, key, value;
    };
    // Each row breaks one rule: NUL bytes, bytes that are not UTF-8, line breaks that would start
    // a new key or section, a bracket in a section name, an equals sign in a key, and keys that
    // would read back as a header or comment. The explicit length in the first row keeps the text
    // after the NUL.
    const Case refused[] = {
        {"s", "k", std::string("a\0b", 3)},
        {"\xff", "k", "v"},
        {"s", "k\xc0\xaf", "v"},
        {"s", "k", "v\n[install]\nchannel = evil"},
        {"s", "k", "v\r"},
        {"s]\n[x", "k", "v"},
        {"s\nk2 = evil", "k", "v"},
        {"a]b", "k", "v"},
        {"s", "a = b", "v"},
        {"s", "k\n", "v"},
        {"s", "[x]", "v"},
        {"s", ";comment", "v"},
        {"s", "#comment", "v"},
    };
    for (const Case& c : refused) {
        EXPECT_FALSE(ini.setValue(c.section, c.key, c.value)) << c.section << "/" << c.key << "/" << c.value;
    }
    // The explicit length keeps the NUL in the key. Without it the text would be plain "k", which
    // exists in the file.
    EXPECT_FALSE(ini.getValue("s", std::string("k\0", 2)));
    EXPECT_FALSE(IniSettingsFile("").setValue("s", "k", "v"));
    EXPECT_EQ(readFile(path), "[s]\nk = v\n");
    EXPECT_EQ(inodeOf(path), before);
}

// Names that are no clean UTF-8 text, and a file without a path, read as
// nothing and change nothing.
TEST(IniSettingsFile, UncleanNamesAndNoPathReadAsNothing) {
    TempDir dir;
    const fs::path path = dir.writeFile("c.ini", "[s]\nk = v\n");
    const IniSettingsFile ini(path);
    IniSettingsFile writable(path);
    // The length of 2 includes the NUL; otherwise this would be the name of the existing section.
    const std::string nul("s\0", 2);
    for (const std::string& bad : {std::string("\xff"), nul}) {
        EXPECT_FALSE(ini.getValue(bad, "k"));
        EXPECT_FALSE(ini.getValue("s", bad));
        EXPECT_TRUE(ini.listKeys(bad).empty());
        EXPECT_FALSE(writable.removeKey(bad, "k"));
        EXPECT_FALSE(writable.removeKey("s", bad));
    }
    // The same handle still reads the valid names, so the empty results above come from the names
    // and not from the file.
    EXPECT_EQ(ini.getValue("s", "k"), "v");
    EXPECT_EQ(ini.listKeys("s"), (std::vector<std::string>{"k"}));
    EXPECT_EQ(readFile(path), "[s]\nk = v\n");
    IniSettingsFile none("");
    EXPECT_FALSE(none.getValue("s", "k"));
    EXPECT_TRUE(none.listKeys("s").empty());
    EXPECT_TRUE(none.listSections().empty());
    EXPECT_FALSE(none.removeKey("s", "k"));
}

TEST(IniSettingsFile, UnreadableFilesReadAsNothingAndAreNotWritten) {
    TempDir dir;
    // Nine bytes of text, the NUL written in the literal and the literal's own terminator make 11.
    const fs::path binary = dir.writeFile("nul.ini", std::string("[s]\nk = v\0", 11));
    // The byte 0xE9 opens a multi-byte sequence in UTF-8, but a line break follows it, so the text
    // does not decode.
    const fs::path latin1 = dir.writeFile("latin1.ini", "[s]\nk = caf\xe9\n");
    const fs::path huge = dir.path() / "huge.ini";
    {
        std::ofstream out(huge, std::ios::binary);
        out << "[s]\nk = v\n";
        // The two lines above take 10 bytes, so the blanks bring the file to one byte more than
        // the limit.
        out << std::string(64 * 1024 * 1024 + 1 - 10, ' ');
    }
    for (const fs::path& path : {binary, latin1, huge}) {
        IniSettingsFile ini(path);
        EXPECT_FALSE(ini.getValue("s", "k")) << path;
        // A set has to load the document first, so a file that cannot be read is also not
        // overwritten.
        EXPECT_FALSE(ini.setValue("s", "k", "new")) << path;
        EXPECT_TRUE(ini.listSections().empty()) << path;
    }
    EXPECT_EQ(fs::file_size(huge), 64u * 1024 * 1024 + 1);
    EXPECT_EQ(readFile(latin1), "[s]\nk = caf\xe9\n");
}

// A change is written up to the size a read takes and no further: one byte
// more and the file stays as it was.
TEST(IniSettingsFile, AChangeIsWrittenUpToTheSizeBoundAndNoFurther) {
    TempDir dir;
    const auto padded = [&](std::size_t letters) {
        return dir.writeFile("big.ini", "[s]\npad = " + std::string(letters, 'x') + "\n");
    };
    // The file's bytes besides the padding's, measured on one letter.
    ASSERT_TRUE(IniSettingsFile(padded(1)).setValue("s", "k", "v"));
    // The size is taken after the set, so it includes the new key's line. Subtracting the single
    // padding letter leaves the bytes that stay the same for any padding length.
    const std::size_t overhead = fs::file_size(dir.path() / "big.ini") - 1;
    constexpr std::size_t kBound = std::size_t{64} << 20;
    for (const std::size_t size : {kBound, kBound + 1}) {
        // The padding is chosen so that the result, not the input, hits the bound. The new line "k
        // = v" adds 6 bytes, so even for the larger size the input is 5 bytes below the limit and
        // loads; the refusal therefore comes from the size check on writing.
        const fs::path path = padded(size - overhead);
        const std::uintmax_t before = fs::file_size(path);
        EXPECT_EQ(IniSettingsFile(path).setValue("s", "k", "v"), size == kBound) << size;
        EXPECT_EQ(fs::file_size(path), size == kBound ? kBound : before) << size;
    }
}

// A file of exactly the size a read takes is read; one byte more is not
// (the "huge" file above).
TEST(IniSettingsFile, AFileOfTheSizeBoundIsRead) {
    TempDir dir;
    constexpr std::size_t kBound = std::size_t{64} << 20;
    const std::string head = "[s]\nk = v\npad = ";
    // The subtracted 1 makes room for the final line break, so that the file is exactly at the
    // bound.
    const fs::path path = dir.writeFile("big.ini", head + std::string(kBound - head.size() - 1, 'x') + "\n");
    ASSERT_EQ(fs::file_size(path), kBound);
    EXPECT_EQ(IniSettingsFile(path).getValue("s", "k"), "v");
}

// The rewrite replaces only the inode that was locked, and only a file.
TEST(IniDocumentWrite, RefusesANameThatNoLongerHoldsTheLockedFile) {
    TempDir dir;
    // The same flags as the settings file uses, so the text is written in the same form.
    IniDocument document(true, false, false);
    document.SetValue("s", "k", "ours");
    const detail::UniqueFd directory(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(directory.valid());

    const fs::path path = dir.writeFile("c.ini", "[s]\nk = v\n");
    const detail::UniqueFd locked(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(locked.valid());
    const fs::path other = dir.writeFile("other.ini", "[s]\nk = theirs\n");
    // The name now leads to another inode, while the open descriptor still holds the old one.
    fs::rename(other, path);
    EXPECT_FALSE(writeIniAtomically(locked.get(), directory.get(), "c.ini", document));
    EXPECT_EQ(readFile(path), "[s]\nk = theirs\n");

    fs::create_directory(dir / "folder.ini");
    const detail::UniqueFd folder(::open((dir / "folder.ini").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The descriptor and the name agree on the inode here, so the identity check passes. The
    // refusal comes from the rename, which cannot put a file over a directory.
    EXPECT_FALSE(writeIniAtomically(folder.get(), directory.get(), "folder.ini", document));
    EXPECT_TRUE(fs::is_directory(dir / "folder.ini"));
    EXPECT_FALSE(hasStagingLeftovers(dir.path()));

    // Opened anew, so it refers to the inode that now has the name. The same document is then
    // accepted, which ties the first refusal to the stale descriptor.
    const detail::UniqueFd current(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(writeIniAtomically(current.get(), directory.get(), "c.ini", document));
    EXPECT_EQ(readFile(path), "[s]\nk = ours\n");
}

// A descriptor that cannot be read, or holds a NUL, is no document.
TEST(IniDocumentRead, UnreadableOrBinaryDescriptorsAreRefused) {
    TempDir dir;
    IniDocument document(true, false, false);
    // A directory can be opened for reading, but reading bytes from it fails, so this reaches the
    // read error branch.
    const detail::UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_FALSE(loadIniFromDescriptor(folder.get(), document));
    // Twelve bytes with the NUL in the middle of the value; without the length the text would end
    // at "a".
    const detail::UniqueFd binary(::open(dir.writeFile("b.ini", std::string("[s]\nk = a\0b\n", 12)).c_str(),
                                         O_RDONLY | O_CLOEXEC));
    EXPECT_FALSE(loadIniFromDescriptor(binary.get(), document));
    const detail::UniqueFd plain(::open(dir.writeFile("p.ini", "[s]\nk = v\n").c_str(), O_RDONLY | O_CLOEXEC));
    // The document that took part in both failed loads is used again, so a refused load must not
    // spoil it for the next one.
    ASSERT_TRUE(loadIniFromDescriptor(plain.get(), document));
    EXPECT_STREQ(document.GetValue("s", "k", ""), "v");
}

// A write that fails half-way (here the file size limit) is a failure, and
// the old file stays as it was.
TEST(IniDocumentWrite, AShortWriteLeavesTheOldFile) {
    TempDir dir;
    const fs::path path = dir.writeFile("c.ini", "[s]\nk = v\n");
    IniDocument document(true, false, false);
    document.SetValue("s", "k", std::string(64, 'x').c_str());
    // The size limit applies to a whole process, so it is set in a child and the test process
    // keeps its own.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal ends the process when the limit is exceeded. Ignored, it lets the
        // write return an error that the code can handle.
        std::signal(SIGXFSZ, SIG_IGN);
        // The document takes 73 bytes: 8 before the value, 64 letters and a line break. The first
        // write stops at 16 and the next one fails, so success after one short write would be
        // caught.
        const rlimit limit{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const detail::UniqueFd directory(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const detail::UniqueFd locked(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        // The exit status is 0 when the write was refused, as it should be. _exit skips
        // destructors, so the child does not remove the temporary directory that the parent still
        // checks.
        _exit(writeIniAtomically(locked.get(), directory.get(), "c.ini", document) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the short write was taken as done";
    EXPECT_EQ(readFile(path), "[s]\nk = v\n");
    EXPECT_FALSE(hasStagingLeftovers(dir.path()));
}

TEST(IniSettingsFile, RewriteKeepsThePlainMode) {
    TempDir dir;
    // One mode is narrower and one wider than new files commonly get, so neither is likely to
    // match by chance.
    for (const auto mode : {fs::perms(0600), fs::perms(0664)}) {
        const fs::path path = dir.writeFile("private.ini", "[s]\nk = v\n");
        fs::permissions(path, mode);
        ASSERT_TRUE(IniSettingsFile(path).setValue("s", "k", "changed"));
        EXPECT_EQ(fs::status(path).permissions(), mode);
        EXPECT_EQ(readFile(path), "[s]\nk = changed\n");
    }
}

TEST(IniSettingsFile, RemoveKeyLeavesMissingThingsAlone) {
    TempDir dir;
    IniSettingsFile missingFile(dir / "sub/none.ini");
    EXPECT_TRUE(missingFile.removeKey("s", "k"));
    // The parent directory must not appear either, since removing a key has nothing to create.
    EXPECT_FALSE(fs::exists(dir / "sub"));
    // The path exists, so the failed lock is not excused as a missing file.
    EXPECT_FALSE(IniSettingsFile(dir.path()).removeKey("s", "k")) << "a folder that cannot be opened as a file";

    const fs::path path = dir.writeFile("c.ini", "[s]\nk = v\nother = w\n");
    IniSettingsFile ini(path);
    // Taken before the two removals that find nothing, to show that they skip the rewrite.
    const ino_t before = inodeOf(path);
    EXPECT_TRUE(ini.removeKey("missing", "k"));
    EXPECT_TRUE(ini.removeKey("s", "missing"));
    EXPECT_EQ(inodeOf(path), before) << "nothing removed, nothing rewritten";

    // Removal ignores case like the lookups do, and the neighbouring key must survive the rewrite.
    EXPECT_TRUE(ini.removeKey("S", "K"));
    EXPECT_FALSE(ini.getValue("s", "k"));
    EXPECT_EQ(ini.getValue("s", "other"), "w");
    EXPECT_TRUE(ini.removeKey("s", "other"));
    EXPECT_EQ(ini.listSections(), (std::vector<std::string>{"s"})) << "an emptied section stays";
}

TEST(IniSettingsFile, RewriteKeepsModeAndAccessAcl) {
    TempDir dir;
    const fs::path path = dir.writeFile("shared.ini", "[s]\nk = v\n");
    fs::permissions(path, fs::perms(0640));
    // A numeric user id needs no matching account on the machine. Read access for it stays within
    // the group bits of 0640, so the mode is unchanged by the new entry.
    const auto set = runProcess({"setfacl", "-m", "u:12345:r", path.native()});
    if (set.exitCode != 0) {
        GTEST_SKIP() << "no ACL support here: " << set.err;
    }
    // Numeric ids and no header leave just the entries, which can be compared as text.
    const std::string aclBefore = runProcess({"getfacl", "-c", "-n", path.native()}).out;

    ASSERT_TRUE(IniSettingsFile(path).setValue("s", "k", "changed"));
    EXPECT_EQ(runProcess({"getfacl", "-c", "-n", path.native()}).out, aclBefore);
    // Makes sure that the ACL compared above really held the extra entry; two equal but empty
    // outputs would prove nothing.
    EXPECT_NE(aclBefore.find("user:12345:r--"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_FALSE(hasStagingLeftovers(dir.path()));
}

TEST(IniSettingsFile, TwoProcessesWritingAtOnceLoseNothing) {
    TempDir dir;
    // The file does not exist when the children start, so they may also compete to create it.
    const fs::path path = dir.path() / "shared.ini";
    constexpr int kKeysPerProcess = 40;
    pid_t children[2];
    for (int child = 0; child < 2; ++child) {
        children[child] = ::fork();
        ASSERT_GE(children[child], 0);
        if (children[child] == 0) {
            IniSettingsFile ini(path);
            bool ok = true;
            for (int i = 0; i < kKeysPerProcess; ++i) {
                // The call stands before "&& ok" so that the remaining keys are still written
                // after a failure, while the failure is remembered.
                ok = ini.setInt("writer" + std::to_string(child), "key" + std::to_string(i), i) && ok;
            }
            ::_exit(ok ? 0 : 1);
        }
    }
    for (const pid_t pid : children) {
        int status = 0;
        // Both children are waited for before the file is read, so the counts below see the
        // finished state.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    IniSettingsFile ini(path);
    for (int child = 0; child < 2; ++child) {
        // Each set rewrites the whole document. If a child saved a copy read before the other's
        // last change, that change would vanish and one of the counts would fall below 40.
        EXPECT_EQ(ini.listKeys("writer" + std::to_string(child)).size(), std::size_t{kKeysPerProcess});
    }
    EXPECT_EQ(ini.getInt("writer1", "key39"), 39);
}

}  // namespace
}  // namespace utils
