#include "shared/business/file_transfer/ftp_helper.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <thread>

#include "shared/business/business_state/business_data_paths.h"
#include "shared/business/file_transfer/metadata_file_linux.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"
#include "utils/string/compression_zlib.h"

namespace shared::file_transfer {
namespace {

namespace fs = std::filesystem;

// A private machine data root with its "ftp_metadata" folder as the storage
// runtime makes it (root-owned, 01777).
class MetadataFolder : public ::testing::Test {
protected:
    void SetUp() override {
        business_state::setMachineDataDirectoryOverride(root_.path());
        fs::create_directory(directory());
        chmod(directory().c_str(), 01777);
    }
    void TearDown() override { business_state::setMachineDataDirectoryOverride({}); }

    fs::path directory() const { return root_.path() / "ftp_metadata"; }
    fs::path serverPath(const std::wstring& id) const {
        fs::path path;
        EXPECT_TRUE(getServerMetaDataPath(id, path));
        return path;
    }
    static void writeBytes(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }

    orvo_test::TempDir root_{"orvo-ftp-meta-"};
};

// Raw field builders for hand-made files.
std::string int64Bytes(std::int64_t value) { return std::string(reinterpret_cast<const char*>(&value), 8); }
std::string textBytes(const std::wstring& text) {
    return int64Bytes(static_cast<std::int64_t>(text.size())) +
           std::string(reinterpret_cast<const char*>(text.data()), text.size() * 4);
}

TEST(PeerPathSeparators, ConvertsEverySeparatorButTheVirtualRoots) {
    const struct {
        std::string local;
        std::string peer;
    } cases[] = {
        {"/home/u/a b", "\\home\\u\\a b"}, {":/", ":/"}, {":/Default", ":/Default"},
        {":/Default/x", ":\\Default\\x"},  {"", ""},     {"新建/文件夹", "新建\\文件夹"},
    };
    for (const auto& c : cases) EXPECT_EQ(toPeerPathSeparators(c.local), c.peer) << c.local;
    EXPECT_EQ(fromPeerPathSeparators("C:\\Users\\x"), "C:/Users/x");
    EXPECT_EQ(fromPeerPathSeparators(":/Default"), ":/Default");
}

TEST_F(MetadataFolder, AcceptsOnlyTheTransferFileNamesInsideTheFolder) {
    const struct {
        fs::path path;
        bool accepted;
    } cases[] = {
        {directory() / "x.list", true},           {directory() / "task_7.metadata", true},
        {directory() / "svr_a-b.metadata", true}, {directory() / "svr_x.list", false},
        {directory() / "task_.metadata", false},  {directory() / "notes.txt", false},
        {root_.path() / "svr_a.metadata", false}, {directory() / "sub" / "svr_a.metadata", false},
        {directory() / "svr_..", false},          {fs::path("/tmp/svr_a.metadata"), false},
        {directory() / std::string("x\0.list", 7), false},
    };
    for (const auto& c : cases) EXPECT_EQ(isMetaDataFilePath(c.path), c.accepted) << c.path;
    fs::path unchanged = "/keep";
    EXPECT_FALSE(getClientMetaDataPath(L"", unchanged));
    EXPECT_EQ(unchanged, "/keep");
}

TEST_F(MetadataFolder, ServerRecordRoundTripsAndCountsAreBounded) {
    ServerMetaData record;
    record.folder_name = L"新建文件夹 (1)";
    for (int i = 0; i < 10; ++i) {
        record.entries.push_back({fs::path("/d/f" + std::to_string(i)), 100 + i, 200 + i,
                                  fs::path("/d/f" + std::to_string(i) + ".downloading")});
    }
    const fs::path path = serverPath(L"0f4c2b1e-1111-4222-8333-944455556666");
    saveServerMetadata(path, record);
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    ServerMetaData loaded;
    ASSERT_TRUE(loadServerMetadata(path, loaded));
    EXPECT_EQ(loaded.folder_name, record.folder_name);
    ASSERT_EQ(loaded.entries.size(), 10u);
    EXPECT_EQ(loaded.entries[9].file_name, "/d/f9");
    EXPECT_EQ(loaded.entries[9].file_size, 109);
    EXPECT_EQ(loaded.entries[9].last_modified, 209);
    EXPECT_EQ(loaded.entries[9].temp_file_path, "/d/f9.downloading");

    record.entries.push_back(record.entries.front());
    saveServerMetadata(path, record);
    EXPECT_FALSE(loadServerMetadata(path, loaded)) << "11 entries";

    writeBytes(path, textBytes(std::wstring(512, L'a')) + int64Bytes(0));
    ASSERT_TRUE(loadServerMetadata(path, loaded)) << "a 512-character folder name";
    EXPECT_EQ(loaded.folder_name, std::wstring(512, L'a'));
    writeBytes(path, textBytes(std::wstring(513, L'a')) + int64Bytes(0));
    EXPECT_FALSE(loadServerMetadata(path, loaded)) << "a 513-character folder name";
    writeBytes(path, textBytes(L"x") + int64Bytes(-1));
    EXPECT_FALSE(loadServerMetadata(path, loaded)) << "a negative count";
    writeBytes(path, int64Bytes(-5));
    EXPECT_FALSE(loadServerMetadata(path, loaded)) << "a negative text length";
    writeBytes(path, textBytes(L"x") + int64Bytes(1) + textBytes(L"/a"));
    EXPECT_FALSE(loadServerMetadata(path, loaded)) << "a truncated entry";
}

// A field of an entry that cannot be read refuses the whole record, even
// when the bytes after it are all there.
TEST_F(MetadataFolder, AnEntryFieldThatCannotBeReadRefusesTheRecord) {
    const std::string tooLong = textBytes(std::wstring(513, L'a'));
    const std::string notText = textBytes(std::wstring(1, static_cast<wchar_t>(0xD800)));
    const std::string good = textBytes(L"/d/f");
    const struct {
        const char* name;
        std::string fileName;
        std::string tempPath;
        bool accepted;
    } cases[] = {
        {"both readable", good, textBytes(L"/d/f.downloading"), true},
        {"an empty temporary path", good, textBytes(L""), true},
        {"a file name too long", tooLong, good, false},
        {"a file name that is no text", notText, good, false},
        {"a temporary path too long", good, tooLong, false},
        {"a temporary path that is no text", good, notText, false},
    };
    const fs::path path = serverPath(L"0f4c2b1e-1111-4222-8333-944455556666");
    for (const auto& c : cases) {
        writeBytes(path, textBytes(L"x") + int64Bytes(1) + c.fileName + int64Bytes(10) + int64Bytes(20) + c.tempPath +
                             std::string(64, '\0'));
        ServerMetaData loaded;
        EXPECT_EQ(loadServerMetadata(path, loaded), c.accepted) << c.name;
    }
}

TEST_F(MetadataFolder, ClientRecordKeepsTheListFromTheFileInProgress) {
    ClientMetaData record;
    record.folder_name = L"photos";
    record.direction = kDirectionUpload;
    record.task_unique_id = L"0f4c2b1e-1111-4222-8333-944455556666";
    record.list = {L"a", L"b", L"c", L"d", L"e"};
    fs::path path;
    ASSERT_TRUE(getClientMetaDataPath(L"42", path));

    const struct {
        std::int32_t fileIndex;
        std::size_t kept;  // SIZE_MAX: the load fails
    } cases[] = {{0, 5}, {1, 5}, {3, 3}, {6, 0}, {7, SIZE_MAX}, {-1, SIZE_MAX}};
    for (const auto& c : cases) {
        record.file_index = c.fileIndex;
        saveClientMetadata(path, record);
        ClientMetaData loaded;
        const bool ok = loadClientMetadata(path, loaded);
        EXPECT_EQ(ok, c.kept != SIZE_MAX) << c.fileIndex;
        if (!ok) continue;
        EXPECT_EQ(loaded.list.size(), c.kept) << c.fileIndex;
        if (c.kept == 3) {
            EXPECT_EQ(loaded.list, (std::vector<std::wstring>{L"c", L"d", L"e"}));
        }
    }

    // The same list in a file of its own: a list shorter than the index is empty, not an error.
    record.binary_file = directory() / (std::string("0f4c2b1e-1111-4222-8333-944455556666") + ".list");
    ASSERT_TRUE(saveFileList(record.binary_file, record.list));
    record.file_index = 7;
    saveClientMetadata(path, record);
    ClientMetaData loaded;
    ASSERT_TRUE(loadClientMetadata(path, loaded));
    std::vector<std::wstring> items{L"stale"};
    EXPECT_TRUE(loaded.loadFileList(items));
    EXPECT_TRUE(items.empty());

    record.binary_file = directory() / "other.list";
    saveClientMetadata(path, record);
    EXPECT_FALSE(loadClientMetadata(path, loaded)) << "a list file not named after the task";
    record.binary_file.clear();
    record.file_index = 0;
    record.task_unique_id = std::wstring(36, L'x');
    saveClientMetadata(path, record);
    ASSERT_TRUE(loadClientMetadata(path, loaded)) << "a 36-character task id";
    EXPECT_EQ(loaded.task_unique_id, record.task_unique_id);
    record.task_unique_id = std::wstring(37, L'x');
    saveClientMetadata(path, record);
    EXPECT_FALSE(loadClientMetadata(path, loaded)) << "a 37-character task id";
}

// A client record written by hand, field by field: each count or text that
// cannot be used refuses the whole record.
TEST_F(MetadataFolder, AClientRecordFieldThatCannotBeUsedRefusesTheRecord) {
    const auto int32Bytes = [](std::int32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); };
    const std::string head = int32Bytes(1) + textBytes(L"folder") + int32Bytes(kDirectionUpload) + textBytes(L"id");
    const std::string sizes = int64Bytes(5) + int64Bytes(6);
    const std::string listFile = textBytes((directory() / "id.list").wstring());
    const struct {
        const char* what;
        std::string bytes;
        bool accepted;
    } cases[] = {
        {"a record with a list", head + textBytes(L"") + sizes + int64Bytes(0) + int64Bytes(1) + textBytes(L"a"), true},
        {"a record with a list file", head + listFile + sizes + int64Bytes(0), true},
        {"a negative entry count", head + textBytes(L"") + sizes + int64Bytes(-1) + int64Bytes(0), false},
        {"a negative list count", head + textBytes(L"") + sizes + int64Bytes(0) + int64Bytes(-1), false},
        {"no list count", head + textBytes(L"") + sizes + int64Bytes(0), false},
        {"no entry count", head + textBytes(L"") + sizes, false},
        {"a list item too long", head + textBytes(L"") + sizes + int64Bytes(0) + int64Bytes(1) +
                                     textBytes(std::wstring(513, L'a')), false},
        {"a list file without a task id", int32Bytes(1) + textBytes(L"folder") + int32Bytes(kDirectionUpload) +
                                              textBytes(L"") + listFile + sizes + int64Bytes(0), false},
        {"a list file path too long", head + textBytes(std::wstring(513, L'a')) + sizes + int64Bytes(0), false},
        {"a list file path that is no text",
         head + textBytes(std::wstring(1, static_cast<wchar_t>(0xD800))) + sizes + int64Bytes(0) + int64Bytes(0),
         false},
        {"a negative list count from the first file", int32Bytes(0) + textBytes(L"folder") +
                                                          int32Bytes(kDirectionUpload) + textBytes(L"id") +
                                                          textBytes(L"") + sizes + int64Bytes(0) + int64Bytes(-1),
         false},
        {"the list file of an empty task id", int32Bytes(1) + textBytes(L"folder") + int32Bytes(kDirectionUpload) +
                                                  textBytes(L"") + textBytes((directory() / ".list").wstring()) +
                                                  sizes + int64Bytes(0),
         false},
    };
    fs::path path;
    ASSERT_TRUE(getClientMetaDataPath(L"hand", path));
    for (const auto& c : cases) {
        writeBytes(path, c.bytes);
        ClientMetaData loaded;
        EXPECT_EQ(loadClientMetadata(path, loaded), c.accepted) << c.what;
        if (c.accepted) {
            EXPECT_EQ(loaded.folder_name, L"folder") << c.what;
            EXPECT_EQ(loaded.task_unique_id, L"id") << c.what;
            EXPECT_EQ(loaded.total_size, 5) << c.what;
            EXPECT_EQ(loaded.transferred_size, 6) << c.what;
        }
    }

    ClientMetaData record;
    record.task_unique_id = L"id";
    record.binary_file = directory() / "id.list";
    record.file_index = 1;
    const struct {
        const char* what;
        std::string bytes;
        bool accepted;
    } lists[] = {
        {"one item", int64Bytes(1) + textBytes(L"a"), true},
        {"no items", int64Bytes(0), true},
        {"a negative count", int64Bytes(-1), false},
        {"a count past the items", int64Bytes(2) + textBytes(L"a"), false},
        {"an item too long", int64Bytes(1) + textBytes(std::wstring(513, L'a')), false},
    };
    for (const auto& list : lists) {
        writeBytes(record.binary_file, list.bytes);
        std::vector<std::wstring> items;
        EXPECT_EQ(record.loadFileList(items), list.accepted) << list.what;
    }
    // Only the list named after the task is read, whatever the record names.
    writeBytes(directory() / "other.list", int64Bytes(1) + textBytes(L"a"));
    record.binary_file = directory() / "other.list";
    std::vector<std::wstring> items;
    EXPECT_FALSE(record.loadFileList(items));
    EXPECT_TRUE(items.empty());
}

// A list, in the record or in a file of its own, holds 200000 items at
// most: the last count accepted and the first refused.
TEST_F(MetadataFolder, ListCountsStopAtTheirBound) {
    ClientMetaData record;
    record.task_unique_id = L"id2";
    fs::path path;
    ASSERT_TRUE(getClientMetaDataPath(L"8", path));
    for (const auto& [count, accepted] : {std::pair{200000u, true}, std::pair{200001u, false}}) {
        SCOPED_TRACE(count);
        const std::vector<std::wstring> items(count, L"f");
        record.binary_file.clear();
        record.list = items;
        saveClientMetadata(path, record);
        ClientMetaData loaded;
        ASSERT_EQ(loadClientMetadata(path, loaded), accepted);
        if (accepted) {
            EXPECT_EQ(loaded.list.size(), count);
        }

        record.list.clear();
        record.binary_file = directory() / "id2.list";
        ASSERT_TRUE(saveFileList(record.binary_file, items));
        std::vector<std::wstring> read;
        EXPECT_EQ(record.loadFileList(read), accepted);
        if (accepted) {
            EXPECT_EQ(read.size(), count);
        }
    }
}

// Server records are the service's own; the controller's records and its
// list files are readable by others on the machine.
TEST_F(MetadataFolder, EachKindOfRecordIsWrittenWithItsOwnMode) {
    ServerMetaData server;
    const fs::path serverRecord = serverPath(L"0f4c2b1e-1111-4222-8333-944455556666");
    saveServerMetadata(serverRecord, server);
    ClientMetaData client;
    client.task_unique_id = L"0f4c2b1e-1111-4222-8333-944455556666";
    fs::path clientRecord;
    ASSERT_TRUE(getClientMetaDataPath(L"43", clientRecord));
    saveClientMetadata(clientRecord, client);
    const fs::path list = directory() / "0f4c2b1e-1111-4222-8333-944455556666.list";
    ASSERT_TRUE(saveFileList(list, {L"a"}));
    const std::pair<fs::path, mode_t> cases[] = {{serverRecord, 0600}, {clientRecord, 0644}, {list, 0644}};
    for (const auto& [path, mode] : cases) {
        struct stat status {};
        ASSERT_EQ(stat(path.c_str(), &status), 0) << path;
        EXPECT_EQ(status.st_mode & 0777, mode) << path;
    }
}

// A record file is read up to 512 MiB; one a byte larger is not opened.
TEST_F(MetadataFolder, RecordFilesAreReadUpToTheirLargestSize) {
    ClientMetaData record;
    record.folder_name = L"big";
    record.task_unique_id = L"0f4c2b1e-1111-4222-8333-944455556666";
    fs::path path;
    ASSERT_TRUE(getClientMetaDataPath(L"44", path));
    for (const std::uint64_t size : {kMaxMetadataFileBytes, kMaxMetadataFileBytes + 1}) {
        saveClientMetadata(path, record);
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);  // sparse: costs no disk
        ClientMetaData loaded;
        EXPECT_EQ(loadClientMetadata(path, loaded), size == kMaxMetadataFileBytes) << size;
        if (size == kMaxMetadataFileBytes) { EXPECT_EQ(loaded.folder_name, L"big"); }
    }
}

// A stream writes a file of up to 512 MiB, the largest one read back; a
// byte more is refused and leaves no file. The bytes come from untouched
// anonymous memory, so only the file itself costs.
TEST_F(MetadataFolder, AStreamWritesUpToTheLargestSize) {
    const std::size_t mapped = kMaxMetadataFileBytes + 1;
    void* zeros = ::mmap(nullptr, mapped, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(zeros, MAP_FAILED);
    const std::unique_ptr<void, std::function<void(void*)>> unmapped(zeros, [&](void* at) { ::munmap(at, mapped); });
    const std::pair<const wchar_t*, std::uint64_t> cases[] = {{L"45", kMaxMetadataFileBytes},
                                                              {L"46", kMaxMetadataFileBytes + 1}};
    for (const auto& [id, size] : cases) {
        fs::path path;
        ASSERT_TRUE(getClientMetaDataPath(id, path));
        const bool fits = size <= kMaxMetadataFileBytes;
        {
            MetadataFile file;
            file.open(path, true);
            ASSERT_TRUE(file.isOpen()) << size;
            // Two writes: the limit holds for what the stream wrote in all.
            file.write(zeros, 8);
            file.write(zeros, size - 8);
            EXPECT_EQ(file.good(), fits) << size;
            EXPECT_EQ(file.commit(), fits) << size;
        }
        std::error_code error;
        if (fits) {
            EXPECT_EQ(fs::file_size(path, error), size) << error.message();
        } else {
            EXPECT_FALSE(fs::exists(path));
        }
        fs::remove(path);
    }
}

// A path outside the metadata folder is neither written nor cleared, and
// each refusal is reported: a caller must not take it for done.
TEST_F(MetadataFolder, APathOutsideTheFolderIsRefusedAndLeftAlone) {
    const fs::path outsideRecord = root_.path() / "svr_out.metadata";
    const fs::path outsideList = root_.path() / "out.list";
    const fs::path temporary = root_.path() / "out.downloading";
    for (const fs::path& path : {outsideRecord, temporary}) writeBytes(path, "keep");

    EXPECT_FALSE(saveFileList(outsideList, {L"a"}));
    EXPECT_FALSE(fs::exists(outsideList));
    EXPECT_FALSE(clearClientMetadata(outsideRecord));
    EXPECT_FALSE(clearServerMetadata(outsideRecord));
    EXPECT_FALSE(clearMetadataWithTemporaryFiles(outsideRecord, {{"/t/a", 1, 1, temporary}}));
    for (const fs::path& path : {outsideRecord, temporary}) EXPECT_TRUE(fs::exists(path)) << path;
}

// A machine data root whose path is not UTF-8 cannot be named in the logs
// or to a peer: no metadata file under it is written, read or removed, even
// one that is there already.
TEST_F(MetadataFolder, ARootThatIsNotUtf8IsNeitherWrittenNorReadNorCleared) {
    const fs::path plainRoot = root_.path() / "plain";
    const fs::path badRoot = root_.path() / "bad-\xff";
    fs::create_directory(plainRoot);
    fs::create_directory(plainRoot / "ftp_metadata");
    chmod((plainRoot / "ftp_metadata").c_str(), 01777);
    business_state::setMachineDataDirectoryOverride(plainRoot);
    fs::path clientPath;
    ASSERT_TRUE(getClientMetaDataPath(L"5", clientPath));
    const fs::path serverPath = plainRoot / "ftp_metadata" / "svr_s.metadata";
    const fs::path listPath = plainRoot / "ftp_metadata" / "l.list";
    ClientMetaData client;
    client.folder_name = L"kept";
    saveClientMetadata(clientPath, client);
    saveServerMetadata(serverPath, ServerMetaData{L"kept", {}});
    ASSERT_TRUE(saveFileList(listPath, {L"a"}));
    fs::rename(plainRoot, badRoot);
    business_state::setMachineDataDirectoryOverride(badRoot);
    const fs::path folder = badRoot / "ftp_metadata";
    const auto moved = [&](const fs::path& path) { return folder / path.filename(); };

    ClientMetaData loadedClient;
    EXPECT_FALSE(loadClientMetadata(moved(clientPath), loadedClient));
    EXPECT_TRUE(loadedClient.folder_name.empty());
    ServerMetaData loadedServer;
    EXPECT_FALSE(loadServerMetadata(moved(serverPath), loadedServer));
    EXPECT_TRUE(loadedServer.folder_name.empty());
    EXPECT_FALSE(clearClientMetadata(moved(clientPath)));
    EXPECT_FALSE(clearServerMetadata(moved(serverPath)));
    EXPECT_FALSE(clearMetadataWithTemporaryFiles(moved(listPath), {}));
    for (const fs::path& path : {clientPath, serverPath, listPath}) EXPECT_TRUE(fs::exists(moved(path))) << path;

    EXPECT_FALSE(saveFileList(folder / "new.list", {L"a"}));
    saveClientMetadata(folder / "task_6.metadata", client);
    saveServerMetadata(folder / "svr_new.metadata", ServerMetaData{L"x", {}});
    for (const char* name : {"new.list", "task_6.metadata", "svr_new.metadata"}) {
        EXPECT_FALSE(fs::exists(folder / name)) << name;
    }
}

// An entry without a temporary file has none to remove: its clear succeeds.
TEST_F(MetadataFolder, ClearingAnEntryWithoutATemporaryFileSucceeds) {
    const fs::path path = serverPath(L"no-temp");
    saveServerMetadata(path, ServerMetaData{L"", {{"/t/a", 1, 1, {}}}});
    EXPECT_TRUE(clearServerMetadata(path));
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(MetadataFolder, ClearingAClientRecordRemovesItsListFirst) {
    ClientMetaData record;
    record.task_unique_id = L"id1";
    record.binary_file = directory() / "id1.list";
    ASSERT_TRUE(saveFileList(record.binary_file, {L"a"}));
    fs::path path;
    ASSERT_TRUE(getClientMetaDataPath(L"9", path));
    saveClientMetadata(path, record);

    // A list that cannot be removed (not a single-link file) keeps the record.
    fs::create_hard_link(record.binary_file, root_.path() / "second-link");
    EXPECT_FALSE(clearClientMetadata(path));
    EXPECT_TRUE(fs::exists(path));
    fs::remove(root_.path() / "second-link");
    EXPECT_TRUE(clearClientMetadata(path));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(record.binary_file));

    // A record that cannot be read is removed all the same.
    writeBytes(path, "\x01");
    EXPECT_TRUE(clearClientMetadata(path));
    EXPECT_FALSE(fs::exists(path));
}

// A link put in the record's place while it is written is not replaced at
// the commit; a machine folder given as a relative path holds no record.
// A second open of an open stream does nothing, even one for reading a
// file that is there: the write goes on into the same temporary file and
// commits as one.
TEST_F(MetadataFolder, ASecondOpenOfAnOpenStreamDoesNothing) {
    const fs::path target = directory() / "svr_twice.metadata";
    saveServerMetadata(target, ServerMetaData{L"old", {}});
    {
        MetadataFile file;
        file.open(target, true);
        ASSERT_TRUE(file.isOpen());
        file.write("ab", 2);
        file.open(target, false);
        file.write("c", 1);
        EXPECT_TRUE(file.commit());
    }
    std::ifstream written(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "abc");
}

TEST_F(MetadataFolder, ALinkMadeDuringTheWriteAndARelativeFolderAreRefused) {
    const fs::path target = directory() / "svr_late.metadata";
    const fs::path elsewhere = root_.path() / "elsewhere";
    writeBytes(elsewhere, "keep");
    {
        MetadataFile file;
        file.open(target, true);
        ASSERT_TRUE(file.isOpen());
        file.write("x", 1);
        fs::create_symlink(elsewhere, target);
        EXPECT_FALSE(file.commit());
    }
    EXPECT_TRUE(fs::is_symlink(target));
    std::ifstream kept(elsewhere);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");

    business_state::setMachineDataDirectoryOverride("relative/machine");
    EXPECT_FALSE(isMetaDataFilePath(fs::path("relative/machine/ftp_metadata/svr_a.metadata")));
}

TEST_F(MetadataFolder, StreamNeverTrustsALinkOrASharedFile) {
    const fs::path target = directory() / "svr_t.metadata";
    const fs::path elsewhere = root_.path() / "elsewhere";
    writeBytes(elsewhere, textBytes(L"x") + int64Bytes(0));
    ServerMetaData record;

    fs::create_symlink(elsewhere, target);
    EXPECT_FALSE(loadServerMetadata(target, record));
    {
        MetadataFile file;
        errno = 0;
        file.open(target, true);
        EXPECT_FALSE(file.isOpen()) << "refused before anything is written";
        EXPECT_EQ(errno, EACCES);
    }
    saveServerMetadata(target, ServerMetaData{L"new", {}});
    EXPECT_TRUE(fs::is_symlink(target)) << "a link is not replaced";
    EXPECT_FALSE(removeMachineMetadata(target));
    fs::remove(target);

    fs::create_hard_link(elsewhere, target);
    EXPECT_FALSE(loadServerMetadata(target, record)) << "two hard links";
    fs::remove(target);

    // A folder on the way that is a link is never followed.
    fs::rename(directory(), root_.path() / "real");
    fs::create_directory_symlink(root_.path() / "real", directory());
    writeBytes(root_.path() / "real" / "svr_t.metadata", textBytes(L"x") + int64Bytes(0));
    EXPECT_FALSE(loadServerMetadata(target, record));
    EXPECT_FALSE(removeMachineMetadata(target));
    EXPECT_TRUE(removeMachineMetadata(root_.path() / "real" / "svr_t.metadata") == false);
}

TEST_F(MetadataFolder, UncommittedWriteLeavesTheOldFileAndNoTemporary) {
    const fs::path target = serverPath(L"keep");
    saveServerMetadata(target, ServerMetaData{L"old", {}});
    {
        MetadataFile file;
        file.open(target, true);
        ASSERT_TRUE(file.isOpen());
        file.write("garbage", 7);
    }
    ServerMetaData loaded;
    ASSERT_TRUE(loadServerMetadata(target, loaded));
    EXPECT_EQ(loaded.folder_name, L"old");
    EXPECT_EQ(std::distance(fs::directory_iterator(directory()), fs::directory_iterator()), 1);
    EXPECT_TRUE(removeMachineMetadata(target));
    EXPECT_TRUE(removeMachineMetadata(target)) << "a missing file counts as removed";
}

namespace {

std::size_t openDescriptorCount() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

bool holdsDescriptorOn(const fs::path& folder) {
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(entry.path(), error) == folder) return true;
    }
    return false;
}

}  // namespace

// A record whose temporary file is gone before it can take the record's
// place is not saved, and leaves no descriptor open: neither its own nor
// the one held on the record it would have replaced.
TEST_F(MetadataFolder, ACommitThatCannotRenameLeavesNothingOpen) {
    const fs::path record = directory() / "svr_kept.metadata";
    saveServerMetadata(record, ServerMetaData{L"x", {}});
    const std::size_t before = openDescriptorCount();
    {
        std::vector<fs::path> earlier;
        for (const fs::directory_entry& entry : fs::directory_iterator(directory())) earlier.push_back(entry.path());
        MetadataFile file;
        file.open(record, true);
        ASSERT_TRUE(file.isOpen());
        const std::string bytes = "new";
        file.write(bytes.data(), bytes.size());
        for (const fs::directory_entry& entry : fs::directory_iterator(directory())) {
            if (std::find(earlier.begin(), earlier.end(), entry.path()) == earlier.end()) fs::remove(entry.path());
        }
        EXPECT_FALSE(file.commit());
    }
    EXPECT_EQ(openDescriptorCount(), before);
    ServerMetaData loaded;
    EXPECT_TRUE(loadServerMetadata(record, loaded));
    EXPECT_EQ(loaded.folder_name, L"x");
}

// A folder is walked from "/" only: a relative path, ".", "..", an empty
// component, a link or a missing folder ends the walk with -1 and leaves
// no descriptor open on the way.
TEST_F(MetadataFolder, ARefusedWalkGivesMinusOneAndLeavesNothingOpen) {
    const std::string root = root_.path().native();
    fs::create_directory_symlink(directory(), root_.path() / "link");
    const std::string cases[] = {
        "tmp", root + "/./ftp_metadata", root + "/ftp_metadata/..", root + "/ftp_metadata/", root + "/link",
        root + "/missing",
    };
    std::vector<std::string> refused(std::begin(cases), std::end(cases));
    if (geteuid() == 0) {
        fs::create_directory(root_.path() / "open");
        chmod((root_.path() / "open").c_str(), 0777);  // others may swap what lies beneath
        refused.push_back(root + "/open");
    }
    for (const std::string& path : refused) {
        const std::size_t before = openDescriptorCount();
        EXPECT_EQ(openDirectoryNoFollow(path), -1) << path;
        EXPECT_EQ(openDescriptorCount(), before) << path;
    }
    const int opened = openDirectoryNoFollow(directory());
    EXPECT_GE(opened, 0);
    if (opened >= 0) ::close(opened);

    // Removing, of a file there or of one already gone, keeps no descriptor.
    const fs::path record = directory() / "svr_gone.metadata";
    saveServerMetadata(record, ServerMetaData{L"x", {}});
    const std::size_t before = openDescriptorCount();
    EXPECT_TRUE(removeMachineMetadata(record));
    EXPECT_FALSE(fs::exists(record));
    EXPECT_TRUE(removeMachineMetadata(record));
    EXPECT_EQ(openDescriptorCount(), before);
}

// Without standard input, the kept folder descriptor can end up as 0 (the
// walk alternates between two descriptors, so the depth of the folder
// decides); it is closed like any other once another folder is used.
TEST_F(MetadataFolder, AKeptFolderHeldAsDescriptorZeroIsLetGo) {
    const fs::path deeper = root_.path() / "deeper";
    fs::create_directories(deeper / "ftp_metadata");
    chmod((deeper / "ftp_metadata").c_str(), 01777);
    for (const fs::path& root : {root_.path(), deeper}) {
        business_state::setMachineDataDirectoryOverride(root);
        saveServerMetadata(root / "ftp_metadata" / "svr_z.metadata", ServerMetaData{L"z", {}});
    }
    EXPECT_EXIT(
        {
            ::close(0);
            // Between loads only the kept folder can hold descriptor 0.
            bool keptAsZero = false;
            const auto loadIn = [&keptAsZero](const fs::path& root) {
                business_state::setMachineDataDirectoryOverride(root);
                ServerMetaData loaded;
                const bool ok = loadServerMetadata(root / "ftp_metadata" / "svr_z.metadata", loaded);
                keptAsZero = keptAsZero || ::fcntl(0, F_GETFD) != -1;
                return ok;
            };
            bool loadedAll = loadIn(root_.path());
            const std::size_t before = openDescriptorCount();
            for (int i = 0; i < 2; ++i) loadedAll = loadIn(deeper) && loadIn(root_.path()) && loadedAll;
            std::_Exit(!loadedAll ? 3 : !keptAsZero ? 5 : openDescriptorCount() != before ? 4 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Each save holds the record it replaces until a thread of its own lets go
// of it: none may stay held once the saves have stopped.
TEST_F(MetadataFolder, ReplacedRecordsAreAllLetGo) {
    const fs::path target = serverPath(L"many");
    saveServerMetadata(target, ServerMetaData{L"first", {}});
    const std::size_t before = openDescriptorCount();
    for (int i = 0; i < 300; ++i) saveServerMetadata(target, ServerMetaData{L"save " + std::to_wstring(i), {}});
    ServerMetaData loaded;
    ASSERT_TRUE(loadServerMetadata(target, loaded));
    EXPECT_EQ(loaded.folder_name, L"save 299");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (openDescriptorCount() > before && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_EQ(openDescriptorCount(), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(directory()), fs::directory_iterator()), 1);
}

// A process killed right after a save, while it still holds the record that
// save replaced, leaves the new record and nothing else; the next save and
// load go on from it.
TEST_F(MetadataFolder, AKillRightAfterASaveLeavesTheNewRecord) {
    const fs::path target = serverPath(L"killed");
    saveServerMetadata(target, ServerMetaData{L"old", {}});
    const pid_t saver = fork();
    ASSERT_GE(saver, 0);
    if (saver == 0) {
        // In a forked copy the save lets go inline; hold the old one here.
        const int held = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
        if (held < 0) _exit(1);
        saveServerMetadata(target, ServerMetaData{L"new", {}});
        ::raise(SIGKILL);
        _exit(2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(saver, &status, 0), saver);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saver did not reach its save";
    ServerMetaData loaded;
    ASSERT_TRUE(loadServerMetadata(target, loaded));
    EXPECT_EQ(loaded.folder_name, L"new");
    EXPECT_EQ(std::distance(fs::directory_iterator(directory()), fs::directory_iterator()), 1);
    saveServerMetadata(target, ServerMetaData{L"after", {}});
    ASSERT_TRUE(loadServerMetadata(target, loaded));
    EXPECT_EQ(loaded.folder_name, L"after");
}

// Saves reuse the folder found by the last walk only while it is still the
// folder the path names, and still one that may hold records.
TEST_F(MetadataFolder, EverySaveLooksAgainAtTheFolder) {
    const fs::path target = serverPath(L"moved");
    saveServerMetadata(target, ServerMetaData{L"first", {}});
    ASSERT_TRUE(fs::exists(target));
    const fs::path old = root_.path() / "old";
    fs::rename(directory(), old);
    fs::create_directory(directory());
    chmod(directory().c_str(), 01777);
    const auto bytesOf = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string first = bytesOf(old / target.filename());

    saveServerMetadata(target, ServerMetaData{L"second", {}});
    ServerMetaData loaded;
    ASSERT_TRUE(loadServerMetadata(target, loaded)) << "the save went to the folder moved away";
    EXPECT_EQ(loaded.folder_name, L"second");
    EXPECT_EQ(bytesOf(old / target.filename()), first);

    if (geteuid() != 0) return;
    chmod(directory().c_str(), 0777);  // others may now swap its entries
    saveServerMetadata(target, ServerMetaData{L"third", {}});
    chmod(directory().c_str(), 01777);
    ASSERT_TRUE(loadServerMetadata(target, loaded));
    EXPECT_EQ(loaded.folder_name, L"second") << "saved into a folder others may change";
}

// The folder kept open for the next save is let go once the path leads
// elsewhere: to a new folder in its place, to another data root, or to
// nothing at all.
TEST_F(MetadataFolder, AFolderNoLongerNamedIsNotKeptOpen) {
    saveServerMetadata(serverPath(L"a"), ServerMetaData{L"a", {}});
    const fs::path moved = root_.path() / "moved";
    fs::rename(directory(), moved);
    fs::create_directory(directory());
    saveServerMetadata(serverPath(L"b"), ServerMetaData{L"b", {}});
    ASSERT_TRUE(fs::exists(serverPath(L"b")));
    EXPECT_FALSE(holdsDescriptorOn(moved)) << "the folder moved away";

    const fs::path otherRoot = root_.path() / "other";
    fs::create_directories(otherRoot / "ftp_metadata");
    business_state::setMachineDataDirectoryOverride(otherRoot);
    saveServerMetadata(serverPath(L"c"), ServerMetaData{L"c", {}});
    ASSERT_TRUE(fs::exists(otherRoot / "ftp_metadata" / "svr_c.metadata"));
    EXPECT_FALSE(holdsDescriptorOn(directory())) << "the first root's folder";

    business_state::setMachineDataDirectoryOverride(root_.path() / "missing");
    saveServerMetadata(serverPath(L"d"), ServerMetaData{L"d", {}});
    EXPECT_FALSE(holdsDescriptorOn(otherRoot / "ftp_metadata")) << "the second root's folder";
}

TEST_F(MetadataFolder, AsRootAFolderOthersMayChangeIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    const fs::path target = serverPath(L"w");
    chmod(directory().c_str(), 0777);  // world-writable without the sticky bit
    saveServerMetadata(target, ServerMetaData{L"x", {}});
    EXPECT_FALSE(fs::exists(target));
    chmod(directory().c_str(), 01777);
    const auto uid = orvo_test::ensureTestUser();
    ASSERT_TRUE(uid);
    ASSERT_EQ(chown(directory().c_str(), *uid, *uid), 0);
    saveServerMetadata(target, ServerMetaData{L"x", {}});
    EXPECT_FALSE(fs::exists(target)) << "a folder owned by another user";
}

// Clearing runs as root outside the desktop user's gate: neither a peer's
// task id nor a file planted in the shared folder may make root remove
// anything but the desktop user's own temporary files.
class RootClear : public MetadataFolder {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root";
        MetadataFolder::SetUp();
        const auto uid = orvo_test::ensureTestUser();
        ASSERT_TRUE(uid);
        uid_ = *uid;
        runtimeVariable_.emplace("XDG_RUNTIME_DIR", orvo_test::ensureUserRuntimeDirectory(uid_).string());
        userFolder_ = root_.path() / "user";
        fs::create_directory(userFolder_);
        ASSERT_EQ(chown(userFolder_.c_str(), uid_, uid_), 0);
        chmod(root_.path().c_str(), 0755);
    }
    void TearDown() override {
        if (geteuid() != 0) return;
        runtimeVariable_.reset();
        MetadataFolder::TearDown();
    }
    fs::path userFile(const std::string& name) const {
        const fs::path path = userFolder_ / name;
        writeBytes(path, "partial");
        EXPECT_EQ(chown(path.c_str(), uid_, uid_), 0);
        return path;
    }

    uid_t uid_ = 0;
    std::optional<orvo_test::ScopedEnvironment> runtimeVariable_;
    fs::path userFolder_;
};

TEST_F(RootClear, RemovesOnlyTheDesktopUsersTemporaryFiles) {
    const fs::path own = userFile("a.downloading");
    const fs::path rootFile = root_.path() / "root-owned";
    writeBytes(rootFile, "keep");
    const fs::path link = userFolder_ / "link.downloading";
    fs::create_symlink(rootFile, link);
    lchown(link.c_str(), uid_, uid_);
    const fs::path viaLinkedFolder = root_.path() / "linked" / "root-owned";
    fs::create_directory_symlink(root_.path(), root_.path() / "linked");

    const fs::path path = serverPath(L"task-1");
    saveServerMetadata(
        path,
        ServerMetaData{
            L"",
            {{"/t/a", 1, 1, own}, {"/t/b", 1, 1, rootFile}, {"/t/c", 1, 1, link}, {"/t/d", 1, 1, viaLinkedFolder}}});
    EXPECT_FALSE(clearServerMetadata(path)) << "the root-owned file was not removed";
    EXPECT_FALSE(fs::exists(own));
    EXPECT_FALSE(fs::is_symlink(link)) << "the link itself is removed, as the user";
    EXPECT_TRUE(fs::exists(rootFile)) << "neither directly nor through a link";
    EXPECT_FALSE(fs::exists(path)) << "the record goes even when a file stays";
}

// What root cannot look at, what is not a regular file, and a link the
// user may not remove each stay, and the clear says so.
TEST_F(RootClear, WhatCannotBeRemovedStaysAndFailsTheClear) {
    const fs::path fifo = userFolder_ / "pipe.downloading";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(chown(fifo.c_str(), uid_, uid_), 0);
    const fs::path rootFile = root_.path() / "root-owned";
    writeBytes(rootFile, "keep");
    const fs::path lockedLink = root_.path() / "locked.downloading";  // in a folder only root may change
    fs::create_symlink(rootFile, lockedLink);
    ASSERT_EQ(lchown(lockedLink.c_str(), uid_, uid_), 0);
    const fs::path tooLong = userFolder_ / std::string(300, 'n');
    struct Case {
        const char* name;
        fs::path temporary;
    };
    for (const Case& c : {Case{"a pipe of the user's", fifo}, Case{"a link the user may not remove", lockedLink},
                          Case{"a name too long to look at", tooLong}}) {
        SCOPED_TRACE(c.name);
        const fs::path path = serverPath(L"kept");
        saveServerMetadata(path, ServerMetaData{L"", {{"/t/a", 1, 1, c.temporary}}});
        EXPECT_FALSE(clearServerMetadata(path));
        EXPECT_FALSE(fs::exists(path)) << "the record goes all the same";
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_symlink(lockedLink));
    EXPECT_TRUE(fs::exists(rootFile));
}

// A file already gone, or a folder on its path gone, is as good as
// removed; a file reached through a link to the user's folder is removed
// as the user; a relative path names nothing.
TEST_F(RootClear, GoneFilesCountAsRemovedAndRelativePathsNameNothing) {
    const fs::path throughLink = root_.path() / "user-link" / "b.downloading";
    userFile("b.downloading");
    fs::create_directory_symlink(userFolder_, root_.path() / "user-link");
    const fs::path gone = serverPath(L"gone");
    saveServerMetadata(gone, ServerMetaData{L"",
                                            {{"/t/a", 1, 1, userFolder_ / "gone.downloading"},
                                             {"/t/b", 1, 1, userFolder_ / "gone-folder" / "x.downloading"},
                                             {"/t/c", 1, 1, throughLink}}});
    EXPECT_TRUE(clearServerMetadata(gone));
    EXPECT_FALSE(fs::exists(userFolder_ / "b.downloading"));

    const fs::path own = userFile("rel.downloading");
    const fs::path relative = serverPath(L"relative");
    saveServerMetadata(relative, ServerMetaData{L"", {{"/t/d", 1, 1, own.relative_path()}}});
    EXPECT_FALSE(clearServerMetadata(relative));
    EXPECT_TRUE(fs::exists(own));
}

TEST_F(RootClear, PeerIdsAndPlantedRecordsRemoveNothingElse) {
    const fs::path victim = root_.path() / "victim";
    writeBytes(victim, "keep");
    // Ids that climb out of the folder name paths that nothing opens.
    fs::create_directory(directory() / "svr_..");
    writeBytes(directory() / "svr_.." / "x.metadata", "keep");
    for (const std::wstring id : {L"../x", L"a/b", L"/../../victim", L"..\\x"}) {
        const fs::path path = serverPath(id);
        EXPECT_FALSE(clearServerMetadata(path)) << path;
        ServerMetaData ignored;
        EXPECT_FALSE(loadServerMetadata(path, ignored)) << path;
    }
    EXPECT_TRUE(fs::exists(directory() / "svr_.." / "x.metadata"));

    // Another user plants a record listing root's file: root neither reads nor removes it.
    const fs::path planted = serverPath(L"planted");
    ServerMetaData record{L"", {{"/t/v", 1, 1, victim}}};
    saveServerMetadata(planted, record);
    ASSERT_EQ(chown(planted.c_str(), uid_, uid_), 0);
    EXPECT_FALSE(clearServerMetadata(planted));
    EXPECT_TRUE(fs::exists(victim));
    EXPECT_TRUE(fs::exists(planted));
}

TEST_F(MetadataFolder, ListingsRoundTripAndPeerDataIsBounded) {
    qz_pb::DirectoryData listing;
    for (int i = 0; i < 50; ++i) {
        qz_pb::FileEntry* entry = listing.add_entries();
        entry->set_name("file " + std::to_string(i));
        entry->set_size(i);
    }
    const std::vector<std::uint8_t> bytes = compressDirectoryListing(listing);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(decompressDirectoryListing(bytes).SerializeAsString(), listing.SerializeAsString());
    EXPECT_EQ(decompressFileList({}).files_size(), 0);
    EXPECT_EQ(decompressFileList({'n', 'o', 't', ' ', 'z'}).files_size(), 0);

    // A stream that would inflate beyond the helper's limit is refused: a
    // few hundred kilobytes from the peer must not become gigabytes here.
    const std::string zeros(utils::string::kDefaultMaxDecompressedBytes + 16, '\0');
    std::vector<std::uint8_t> bomb(compressBound(zeros.size()));
    uLongf bombSize = bomb.size();
    ASSERT_EQ(compress2(bomb.data(), &bombSize, reinterpret_cast<const Bytef*>(zeros.data()), zeros.size(), 1), Z_OK);
    bomb.resize(bombSize);
    EXPECT_EQ(decompressFileList(bomb).files_size(), 0);
}

TEST(TransferResults, MapErrorsAndErrno) {
    const struct {
        std::error_code error;
        std::int32_t result;
    } cases[] = {
        {{}, 1},
        {std::make_error_code(std::errc::permission_denied), 4},
        {std::error_code(ENOSPC, std::system_category()), 5},
        {std::make_error_code(std::errc::io_error), 6},
        {std::make_error_code(std::errc::no_such_file_or_directory), 2},
    };
    for (const auto& c : cases) EXPECT_EQ(transferResultFromError(c.error), c.result) << c.error.message();
    errno = 0;
    EXPECT_EQ(transferResultFromErrno(), 1);
    errno = ENOENT;
    EXPECT_EQ(transferResultFromErrno(), 2);
    errno = EACCES;
    EXPECT_EQ(transferResultFromErrno(), 4);
    errno = EPERM;
    EXPECT_EQ(transferResultFromErrno(), 2) << "an error of the lowest number is no success";
}

// A failed step keeps the mapped reason, and one without a reason (no
// error, errno cleared) is a failure all the same.
TEST(TransferResults, AFailedStepIsNeverASuccess) {
    const struct {
        std::error_code error;
        std::int32_t unexplained;
        std::int32_t result;
    } cases[] = {
        {{}, qz_pb::FT_UNEXPECTED_ERROR, qz_pb::FT_UNEXPECTED_ERROR},
        {{}, qz_pb::FT_IO_ERROR, qz_pb::FT_IO_ERROR},
        {{}, qz_pb::FT_SUCCEEDED, qz_pb::FT_UNEXPECTED_ERROR},
        {std::error_code(0, std::system_category()), qz_pb::FT_UNEXPECTED_ERROR, qz_pb::FT_UNEXPECTED_ERROR},
        {std::make_error_code(std::errc::permission_denied), qz_pb::FT_IO_ERROR, qz_pb::FT_PERMISSION_DENIED},
        {std::make_error_code(std::errc::no_space_on_device), qz_pb::FT_IO_ERROR, qz_pb::FT_OUT_OF_DISK_SPACE},
        {std::make_error_code(std::errc::operation_not_permitted), qz_pb::FT_IO_ERROR, qz_pb::FT_UNEXPECTED_ERROR},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failedStepResult(c.error, c.unexplained), c.result) << c.error.message() << " " << c.unexplained;
        errno = c.error.value();
        EXPECT_EQ(failedStepResultFromErrno(c.unexplained), c.result) << c.error.message() << " " << c.unexplained;
    }
    errno = 0;
    EXPECT_EQ(failedStepResultFromErrno(), qz_pb::FT_UNEXPECTED_ERROR);
}

TEST(DefaultDownloadDirectory, IsTheDesktopUsersHomeDownloads) {
    if (geteuid() != 0) {
        EXPECT_EQ(defaultDownloadDirectory(), fs::path(getpwuid(geteuid())->pw_dir) / "Downloads");
        return;
    }
    orvo_test::ScopedEnvironments environment;
    environment.set("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_TRUE(defaultDownloadDirectory().empty()) << "root without a desktop user";
    const auto uid = orvo_test::ensureTestUser();
    ASSERT_TRUE(uid);
    environment.set("XDG_RUNTIME_DIR", orvo_test::ensureUserRuntimeDirectory(*uid).string());
    EXPECT_EQ(defaultDownloadDirectory(), fs::path(getpwuid(*uid)->pw_dir) / "Downloads");
}

}  // namespace
}  // namespace shared::file_transfer
