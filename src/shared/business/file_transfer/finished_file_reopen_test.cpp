/*
 * Exercises reopenFinishedFile against fake file operations, so no test here touches the disk. The
 * tests fill a MetaDataFileEntry with a size and a partial path, pass it on with the suffix
 * ".part" and a FinishedFileAccess, and check the answer. The table test runs its cases through
 * FakeFiles, which also shows which renames were asked for. The other two tests bring lambdas of
 * their own, one pair to make the rename fail and one to record which paths are looked up.
 */
#include "shared/business/file_transfer/finished_file_reopen.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "shared/business/file_transfer/ftp_helper.h"

namespace shared::file_transfer {
namespace {

namespace fs = std::filesystem;

// One finished file "/dl/a.bin" of `onDisk` bytes (none when nullopt); the
// renames asked for are recorded.
struct FakeFiles {
    std::optional<std::uint64_t> onDisk;
    std::vector<std::pair<fs::path, fs::path>> renames;

    // The lambdas capture `this`, so the FakeFiles object must outlive the returned access and
    // stay where it is.
    FinishedFileAccess access() {
        return {[this](const fs::path& path) -> std::optional<std::uint64_t> {
                    // Other paths look absent, so a wrongly derived name cannot make an accepting
                    // case pass.
                    return path == "/dl/a.bin" ? onDisk : std::nullopt;
                },
                [this](const fs::path& from, const fs::path& to) {
                    renames.emplace_back(from, to);
                    return true;
                }};
    }
};

TEST(FinishedFileReopenTest, OnlyAFinishedFileOfTheRecordedSizeGoesBack) {
    struct Case {
        const char* name;
        std::string partial;
        std::int64_t recordedSize;
        std::optional<std::uint64_t> onDisk;
        bool reopened;
    };
    const Case cases[] = {
        {"recorded size", "/dl/a.bin.part", 10, 10, true},
        {"empty file of an empty record", "/dl/a.bin.part", 0, 0, true},
        {"shorter than recorded", "/dl/a.bin.part", 10, 9, false},
        {"longer than recorded", "/dl/a.bin.part", 10, 11, false},
        {"no finished file", "/dl/a.bin.part", 10, std::nullopt, false},
        // A negative size read as unsigned would match the largest file.
        {"negative recorded size", "/dl/a.bin.part", -1, std::numeric_limits<std::uint64_t>::max(), false},
        {"partial name without the suffix", "/dl/a.bin", 10, 10, false},
        {"partial name with another suffix of its length", "/dl/a.bin.prt_", 10, 10, false},
        {"partial name that is only the suffix", ".part", 10, 10, false},
    };
    for (const Case& c : cases) {
        MetaDataFileEntry recorded;
        recorded.file_size = c.recordedSize;
        recorded.temp_file_path = c.partial;
        // A new fake for each case keeps renames from one case out of the next one's count.
        FakeFiles files{c.onDisk, {}};
        EXPECT_EQ(reopenFinishedFile(recorded, ".part", files.access()), c.reopened) << c.name;
        if (c.reopened) {
            // Ends the test on a wrong count, because the checks below index the first element.
            ASSERT_EQ(files.renames.size(), 1u) << c.name;
            EXPECT_EQ(files.renames[0].first, fs::path("/dl/a.bin")) << c.name;
            EXPECT_EQ(files.renames[0].second, fs::path("/dl/a.bin.part")) << c.name;
        } else {
            EXPECT_TRUE(files.renames.empty()) << c.name << ": nothing is renamed";
        }
    }
}

TEST(FinishedFileReopenTest, AFailedRenameIsReported) {
    MetaDataFileEntry recorded;
    recorded.file_size = 4;
    recorded.temp_file_path = "/dl/a.bin.part";
    // The size matches for whatever path is asked, so only the failing rename can make the answer
    // false.
    const FinishedFileAccess access{[](const fs::path&) { return std::optional<std::uint64_t>(4); },
                                    [](const fs::path&, const fs::path&) { return false; }};
    EXPECT_FALSE(reopenFinishedFile(recorded, ".part", access));
}

TEST(FinishedFileReopenTest, APartialNameThatIsOnlyTheSuffixNamesNoFinishedFile) {
    MetaDataFileEntry recorded;
    recorded.file_size = 4;
    recorded.temp_file_path = ".part";
    std::vector<fs::path> looked;
    // Both operations succeed for any path, so the refusal has to come from the name itself:
    // ".part" without its suffix leaves nothing to look up.
    const FinishedFileAccess access{[&looked](const fs::path& path) {
                                        looked.push_back(path);
                                        return std::optional<std::uint64_t>(4);
                                    },
                                    [](const fs::path&, const fs::path&) { return true; }};
    EXPECT_FALSE(reopenFinishedFile(recorded, ".part", access));
    EXPECT_TRUE(looked.empty());
}

}  // namespace
}  // namespace shared::file_transfer
