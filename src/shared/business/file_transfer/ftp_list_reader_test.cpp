#include "shared/business/file_transfer/ftp_list_reader.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "shared/business/file_transfer/ftp_helper.h"
#include "shared/business/file_transfer/ftp_list_test_bytes.h"
#include "shared/business/file_transfer/ftp_list_writer.h"
#include "shared/protocols/qz_pb/transfer_limits.h"
#include "utils/string/compression_zlib.h"
#include "tests/support/sanitizer_shadow.h"

namespace shared::file_transfer {
namespace {

namespace tb = test_bytes;

constexpr std::size_t kMaxEntries = qz_pb::kFileTransferMaxListEntries;
constexpr std::size_t kMaxBytes = qz_pb::kFileTransferMaxListBytes;

struct Outcome {
    ListRead read = ListRead::Read;
    bool reserved = false;
    std::size_t reservedCount = 0;
    std::size_t handed = 0;
    std::string lastName;
};

Outcome readAsFileList(const std::string& bytes) {
    Outcome out;
    out.read = readFileList(
        bytes,
        [&](std::size_t count) {
            out.reserved = true;
            out.reservedCount = count;
        },
        [&](qz_pb::FileInfo& file) {
            ++out.handed;
            out.lastName = file.rel_path();
        });
    return out;
}

Outcome readAsListing(const std::string& bytes) {
    Outcome out;
    out.read = readDirectoryListing(
        bytes,
        [&](std::size_t count) {
            out.reserved = true;
            out.reservedCount = count;
        },
        [&](qz_pb::FileEntry& entry) {
            ++out.handed;
            out.lastName = entry.name();
        });
    return out;
}

std::string zlibOf(const std::string& plain) {
    const std::vector<std::uint8_t> bytes = utils::string::zlibCompress(plain);
    return {bytes.begin(), bytes.end()};
}

// The worst inputs of a few kilobytes: each inflates to millions of
// entries or to more bytes than a list may have, and none of it reaches
// the caller.
TEST(FileTransferListReader, ListsPastTheirBoundsAreRefusedWhole) {
    const std::string manyNames = tb::zlibOfEntries(4'000'000, "a");
    // Entries, then bytes that stop parsing, in a stream that lacks its end:
    // the rest is still inflated to find the stream broken.
    const std::string faultThenCut = zlibOf(tb::serialisedEntry("one", tb::kFileInfoPathField) + "\xff");
    EXPECT_LT(manyNames.size(), 64u * 1024);
    const struct {
        const char* name;
        std::string bytes;
        bool listing;
        ListRead expected;
    } cases[] = {
        {"4 M empty file infos", tb::zlibOfEntries(4'000'000), false, ListRead::TooMany},
        {"16 M empty file infos", tb::zlibOfEntries(16'000'000), false, ListRead::TooMany},
        {"4 M names of one letter", manyNames, false, ListRead::TooMany},
        {"one entry past the bound", tb::zlibOfEntries(kMaxEntries + 1), false, ListRead::TooMany},
        {"16 M empty listing entries", tb::zlibOfEntries(16'000'000, {}, tb::kFileEntryNameField), true,
         ListRead::TooMany},
        {"listing one entry past the bound", tb::zlibOfEntries(kMaxEntries + 1, "x", tb::kFileEntryNameField), true,
         ListRead::TooMany},
        {"one name a byte past the inflated bound", tb::zlibOfOneEntryOfSize(kMaxBytes + 1), false,
         ListRead::TooLarge},
        {"zeros past the inflated bound", zlibOf(std::string(kMaxBytes + 1, '\0')), false, ListRead::TooLarge},
        {"listing of one long name past the bound", tb::zlibOfOneEntryOfSize(kMaxBytes + 1, tb::kFileEntryNameField),
         true, ListRead::TooLarge},
        {"not zlib", "not z", false, ListRead::Unreadable},
        {"stream cut short", tb::zlibOfEntries(1000, "abc").substr(0, 20), false, ListRead::Unreadable},
        {"a parse fault in a stream cut short", faultThenCut.substr(0, faultThenCut.size() - 4), false,
         ListRead::Unreadable},
        {"listing cut short", tb::zlibOfEntries(1000, "abc", tb::kFileEntryNameField).substr(0, 20), true,
         ListRead::Unreadable},
    };
    for (const auto& c : cases) {
        const Outcome out = c.listing ? readAsListing(c.bytes) : readAsFileList(c.bytes);
        EXPECT_EQ(out.read, c.expected) << c.name;
        EXPECT_FALSE(out.reserved) << c.name;
        EXPECT_EQ(out.handed, 0u) << c.name;
    }
}

TEST(FileTransferListReader, ListsAtTheirBoundsAreReadWhole) {
    const std::string fullNames = tb::zlibOfOneEntryOfSize(kMaxBytes);
    const struct {
        const char* name;
        std::string bytes;
        bool listing;
        std::size_t entries;
        std::string lastName;
    } cases[] = {
        {"empty input", "", false, 0, ""},
        {"an empty list", zlibOf(""), false, 0, ""},
        {"as many entries as a list may hold", tb::zlibOfEntries(kMaxEntries, "f"), false, kMaxEntries, "f"},
        {"a listing as long as one may be", tb::zlibOfEntries(kMaxEntries, "d", tb::kFileEntryNameField), true,
         kMaxEntries, "d"},
        {"one name filling the inflated bound", fullNames, false, 1, std::string(kMaxBytes - 10, 'n')},
    };
    for (const auto& c : cases) {
        const Outcome out = c.listing ? readAsListing(c.bytes) : readAsFileList(c.bytes);
        EXPECT_EQ(out.read, ListRead::Read) << c.name;
        EXPECT_EQ(out.handed, c.entries) << c.name;
        if (c.entries > 0) {
            EXPECT_EQ(out.reservedCount, c.entries) << c.name;
        }
        EXPECT_TRUE(out.lastName == c.lastName) << c.name;
    }
}

// As before the bounds: a list whose bytes stop parsing holds the entries
// before the fault; fields the reader does not know are stepped over.
TEST(FileTransferListReader, AParseFaultKeepsTheEntriesBeforeIt) {
    const std::string two = tb::serialisedEntry("one", tb::kFileInfoPathField) +
                            tb::serialisedEntry("two", tb::kFileInfoPathField);
    std::string unknownField;
    unknownField.push_back(static_cast<char>(7 << 3 | 0));
    unknownField.push_back(5);
    const struct {
        const char* name;
        std::string plain;
        std::size_t entries;
        std::string lastName;
    } cases[] = {
        {"a broken tag after two entries", two + "\xff", 2, "two"},
        {"an entry cut short after two", two + "\x0a\x05" "ab", 2, "two"},
        {"invalid UTF-8 in the third name", two + tb::serialisedEntry("\xc3\x28", tb::kFileInfoPathField), 2, "two"},
        {"an unknown field between entries",
         tb::serialisedEntry("one", tb::kFileInfoPathField) + unknownField +
             tb::serialisedEntry("two", tb::kFileInfoPathField),
         2, "two"},
        // An end-group tag with no group does not parse: what follows it is
        // not read.
        {"a field that does not parse between entries",
         tb::serialisedEntry("one", tb::kFileInfoPathField) + "\x0c" + tb::serialisedEntry("two", tb::kFileInfoPathField),
         1, "one"},
        {"a broken tag before any entry", "\xff", 0, ""},
        {"invalid UTF-8 in a name between entries",
         two + tb::serialisedEntry("\xc3\x28", tb::kFileInfoPathField) + tb::serialisedEntry("four", tb::kFileInfoPathField),
         2, "two"},
    };
    for (const auto& c : cases) {
        const Outcome out = readAsFileList(zlibOf(c.plain));
        EXPECT_EQ(out.read, ListRead::Read) << c.name;
        EXPECT_EQ(out.handed, c.entries) << c.name;
        EXPECT_EQ(out.lastName, c.lastName) << c.name;
    }

    // An entry longer than the rest of the stream by more than one inflated
    // piece is no entry: the count stays at the two before it.
    const Outcome cut = readAsFileList(zlibOf(two + "\x0a\xff\xff\x03" + std::string(100, 'c')));
    EXPECT_EQ(cut.read, ListRead::Read);
    EXPECT_EQ(cut.reservedCount, 2u);
    EXPECT_EQ(cut.handed, 2u);
}

// The counting walk skips a long entry across inflated pieces of 64 KiB;
// a skip that ends one byte before a piece's end leaves that byte, the next
// entry's tag, to be read first. Entry sizes around that point all count.
TEST(FileTransferListReader, ASkipEndingInsideAPieceKeepsTheRestOfThePiece) {
    constexpr std::size_t kPiece = 64 * 1024;
    // An entry's tag and 3-byte length come before its bytes: the skip
    // covers the first piece's rest and `bytes - (kPiece - 4)` of the next.
    for (const std::size_t rest : {0, 1, 2}) {
        const std::size_t entryBytes = 2 * kPiece - 4 - rest;
        const std::size_t nameBytes = entryBytes - 1 - tb::varintBytes(entryBytes - 4);
        ASSERT_EQ(tb::serialisedEntryBytes(nameBytes), entryBytes + 4) << rest;
        const Outcome out = readAsFileList(zlibOf(tb::serialisedEntry(std::string(nameBytes, 'n'), tb::kFileInfoPathField) +
                                                  tb::serialisedEntry("two", tb::kFileInfoPathField)));
        EXPECT_EQ(out.read, ListRead::Read) << rest;
        EXPECT_EQ(out.reservedCount, 2u) << rest;
        EXPECT_EQ(out.handed, 2u) << rest;
        EXPECT_EQ(out.lastName, "two") << rest;
    }
}

TEST(FileTransferListReader, AReaderWithoutReserveStillHandsEveryEntry) {
    std::vector<std::string> names;
    EXPECT_EQ(readFileList(zlibOf(tb::serialisedEntry("one", tb::kFileInfoPathField) +
                                  tb::serialisedEntry("two", tb::kFileInfoPathField)),
                           nullptr, [&](qz_pb::FileInfo& file) { names.push_back(file.rel_path()); }),
              ListRead::Read);
    EXPECT_EQ(names, (std::vector<std::string>{"one", "two"}));
}

TEST(FileTransferListReader, PlainListsAreHeldToTheSameCount) {
    EXPECT_TRUE(admitListCount(0, "test_list"));
    EXPECT_TRUE(admitListCount(kMaxEntries, "test_list"));
    EXPECT_FALSE(admitListCount(kMaxEntries + 1, "test_list"));
}

// The writer's stream is the one the one-call compression makes of the
// whole message, entry by entry, and reads back whole.
TEST(FileTransferListWriter, WritesTheListTheReaderReads) {
    for (const int count : {0, 1, 70000}) {
        qz_pb::FileList list;
        CompressedListWriter writer("test_list_compress");
        for (int i = 0; i < count; ++i) {
            qz_pb::FileInfo* file = list.add_files();
            file->set_rel_path("dir\\file " + std::to_string(i));
            file->set_size(static_cast<std::uint64_t>(i) * 1000);
            file->set_modified_time(1700000000 + i);
            writer.add(*file);
        }
        const std::vector<std::uint8_t> written = writer.finish();
        EXPECT_EQ(written, compressFileList(list)) << count;
        EXPECT_EQ(decompressFileList(written).SerializeAsString(), list.SerializeAsString()) << count;
    }
}

long statusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(field) + ":";
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, prefix.size(), prefix) == 0) return std::atol(line.c_str() + prefix.size());
    }
    return -1;
}

// Runs `read` in a child whose address space may grow by `extraBytes` at
// most; true when it finished there (an allocation past the limit ends the
// child with std::bad_alloc).
bool readsWithin(std::size_t extraBytes, const std::function<bool()>& read) {
    const pid_t child = fork();
    if (child == 0) {
        const rlim_t limit = (static_cast<rlim_t>(statusKb("VmSize")) << 10) + extraBytes;
        const rlimit bound{limit, limit};
        if (setrlimit(RLIMIT_AS, &bound) != 0) _exit(2);
        // The test framework would catch the exception and go on in the child.
        try {
            _exit(read() ? 0 : 1);
        } catch (...) {
            _exit(3);
        }
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}


// What a list costs is bounded while it is read, not after: each worst
// input, and a list at the bounds, is read into a whole message within 64 MB
// more address space (the inflated list alone would be tens of megabytes,
// its parsed entries gigabytes).
TEST(FileTransferListReader, TheWorstSmallListsAreReadIn64MegabytesMore) {
#ifdef ORVO_SANITIZER_SHADOW
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
#endif
    auto bytesOf = [](const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool listing;
        int entries;
    } cases[] = {
        {"16 M empty file infos", bytesOf(tb::zlibOfEntries(16'000'000)), false, 0},
        {"4 M names of one letter", bytesOf(tb::zlibOfEntries(4'000'000, "a")), false, 0},
        {"16 M empty listing entries", bytesOf(tb::zlibOfEntries(16'000'000, {}, tb::kFileEntryNameField)), true, 0},
        {"zeros past the inflated bound", bytesOf(zlibOf(std::string(kMaxBytes + 1, '\0'))), false, 0},
        {"as many entries as a list may hold", bytesOf(tb::zlibOfEntries(kMaxEntries, "f")), false,
         static_cast<int>(kMaxEntries)},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(readsWithin(std::size_t{64} << 20, [&] {
            const int read = c.listing ? decompressDirectoryListing(c.bytes).entries_size()
                                       : decompressFileList(c.bytes).files_size();
            return read == c.entries;
        })) << c.name;
    }
}

}  // namespace
}  // namespace shared::file_transfer
