/*
 * Checks the storage message formats, the client's exchange with a test server, and the rules for
 * machine files. The codec tests pair encoded messages with hand-made bytes, because the encoders
 * refuse bad input and could not produce what a faulty peer might send. Client and restriction
 * tests need root and skip without it. Where a check needs another user id, it runs in a forked
 * child, so the test process keeps its own rights.
 */
#include "shared/business/business_state/machine_storage.h"

#include <fcntl.h>
#include <grp.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "shared/business/business_state/machine_file_rules.h"
#include "shared/business/business_state/machine_storage_test_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"

namespace shared::business_state {
namespace {

using service_control::StorageRequest;
using service_control::StorageResponse;

TEST(MachineStorageCodecTest, RequestAndResponseRoundTrip) {
    StorageRequest request;
    request.id = 7;
    request.operation = 4;
    request.scope = 6;
    request.name = "proxy_config.ini/password";
    // The explicit length keeps the zero byte inside the text, showing that data is counted and
    // not ended by a zero.
    request.data = std::string("a\0b", 3);
    const auto payload = service_control::encodeStorageRequest(request);
    ASSERT_TRUE(payload.has_value());
    const auto decoded = service_control::decodeStorageRequest(*payload);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->data, request.data);
    EXPECT_EQ(decoded->name, request.name);
    EXPECT_FALSE(service_control::decodeStorageRequest(*payload + "x").has_value()) << "trailing byte";
    // The last four bytes are the length of the empty reserved3. With one cut off, only three
    // remain and the length cannot be read.
    EXPECT_FALSE(service_control::decodeStorageRequest(payload->substr(0, payload->size() - 1)).has_value());

    const std::string frame = service_control::encodeStorageFrame(*payload);
    EXPECT_EQ(service_control::decodeStorageFrame(frame), payload);
    EXPECT_FALSE(service_control::decodeStorageFrame(frame + "x").has_value());
    EXPECT_EQ(service_control::encodeStorageFrame(""), "");

    // success starts out false, so setting data alone makes this response contradict itself.
    StorageResponse failed;
    failed.data = "x";
    EXPECT_FALSE(service_control::encodeStorageResponse(failed).has_value()) << "failure carries no data";
    StorageResponse ok{9, true, "data"};
    const auto encodedResponse = service_control::encodeStorageResponse(ok);
    ASSERT_TRUE(encodedResponse.has_value());
    EXPECT_EQ(service_control::decodeStorageResponse(*encodedResponse)->data, "data");
    std::string badSuccessByte = *encodedResponse;
    // Byte 10 is the success flag: it follows four magic bytes, version, kind and the four bytes
    // of the id.
    badSuccessByte[10] = 2;
    EXPECT_FALSE(service_control::decodeStorageResponse(badSuccessByte).has_value());
}

TEST(MachineStorageCodecTest, InvalidRequestsAreRefused) {
    // The operation is fixed to decrypt, so the answers below depend on scope, name and data size
    // alone.
    const auto make = [](std::uint8_t scope, std::string name, size_t dataSize) {
        StorageRequest r;
        r.operation = 5;
        r.scope = scope;
        r.name = std::move(name);
        r.data.assign(dataSize, 'x');
        return r;
    };
    EXPECT_TRUE(make(2, "", 10).isValid());
    EXPECT_TRUE(make(2, "", 10).isUserInfoOrNamedDecrypt());
    // Scope 3 is valid for decryption, yet this query leaves it out.
    EXPECT_FALSE(make(3, "", 10).isUserInfoOrNamedDecrypt());
    EXPECT_FALSE(make(1, "", 10).isValid());
    EXPECT_FALSE(make(6, "other", 10).isValid());
    // The last size accepted and the first refused, here for data and below for the name. With
    // scope 2 the name's content is free and only its length counts.
    EXPECT_TRUE(make(2, "", 65535).isValid());
    EXPECT_FALSE(make(2, "", 65536).isValid());
    EXPECT_TRUE(make(2, std::string(4096, 'n'), 1).isValid());
    EXPECT_FALSE(make(2, std::string(4097, 'n'), 1).isValid());
    EXPECT_FALSE(service_control::encodeStorageRequest(make(1, "", 1)).has_value());
}

// Each operation and scope among its neighbours, and each reserved text,
// decide a request on their own.
TEST(MachineStorageCodecTest, EachFieldOfARequestIsJudged) {
    using namespace service_control;
    // Everything but the three arguments is kept valid, so a refusal can only come from the field
    // under test.
    const auto make = [](std::uint8_t operation, std::uint8_t scope, std::string name = "") {
        StorageRequest r;
        r.operation = operation;
        r.scope = scope;
        r.name = std::move(name);
        r.data = "x";
        return r;
    };
    // Each row names a request and the two answers it should get. The rows step just outside the
    // accepted values, such as operations 3 and 6 around 4 and 5, so a range check widened by one
    // would show.
    const struct {
        const char* what;
        StorageRequest request;
        bool valid;
        bool userInfoOrNamedDecrypt;
    } cases[] = {
        {"encrypt user info", make(4, 2), true, false},
        {"decrypt user info", make(5, 2), true, true},
        {"decrypt remote assist", make(5, 3), true, false},
        {"encrypt remote assist", make(4, 3), true, false},
        {"decrypt the proxy password", make(5, 6, kProxyPasswordStorageName), true, true},
        {"encrypt the proxy password", make(4, 6, kProxyPasswordStorageName), true, false},
        {"operation 3", make(3, 2), false, false},
        {"operation 6", make(6, 2), false, false},
        {"scope 4", make(5, 4), false, false},
        {"scope 5", make(5, 5), false, false},
        {"scope 7", make(5, 7, kProxyPasswordStorageName), false, false},
        {"named scope, no name", make(5, 6), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.request.isValid(), c.valid) << c.what;
        EXPECT_EQ(c.request.isUserInfoOrNamedDecrypt(), c.userInfoOrNamedDecrypt) << c.what;
        // The encoder has to agree with isValid in both directions; what it does encode has to
        // come back with the same operation and scope.
        const auto payload = encodeStorageRequest(c.request);
        ASSERT_EQ(payload.has_value(), c.valid) << c.what;
        if (payload) {
            const auto decoded = decodeStorageRequest(*payload);
            ASSERT_TRUE(decoded) << c.what;
            EXPECT_EQ(decoded->operation, c.request.operation);
            EXPECT_EQ(decoded->scope, c.request.scope);
        }
    }
    // A pointer to member lets one loop set each reserved text in turn while the other two stay
    // empty.
    for (std::string StorageRequest::*reserved :
         {&StorageRequest::reserved1, &StorageRequest::reserved2, &StorageRequest::reserved3}) {
        StorageRequest request = make(5, 2);
        request.*reserved = "r";
        EXPECT_FALSE(request.isValid());
        // Encoded by hand, as a peer would send it: the decoder refuses it too.
        StorageRequest plain = make(5, 2);
        std::string payload = *encodeStorageRequest(plain);
        // These are the places of the length prefixes. The texts start at 12, the empty reserved1
        // takes four bytes and puts reserved2 at 16, and the empty reserved3 is the last four
        // bytes of the payload.
        const std::size_t at = reserved == &StorageRequest::reserved1   ? 12
                               : reserved == &StorageRequest::reserved2 ? 16
                                                                        : payload.size() - 4;
        // The length becomes 1 and one byte is put right behind it, so all lengths still add up
        // and only the rule that reserved texts are empty can refuse the payload.
        payload[at] = 1;
        payload.insert(at + 4, "r");
        EXPECT_FALSE(decodeStorageRequest(payload)) << at;
    }
}

// The bytes a peer sends: every header byte, every announced length and a
// failure that carries data are refused.
TEST(MachineStorageCodecTest, PayloadsWithABadHeaderOrLengthAreRefused) {
    using namespace service_control;
    StorageRequest request;
    request.operation = kStorageDecrypt;
    request.scope = kStorageScopeUserInfo;
    request.data = "abc";
    // The payload has 35 bytes: 12 fixed, two empty texts at 12 and 16, the data length at 20 with
    // "abc" from 24, then two more empty texts.
    const std::string good = *encodeStorageRequest(request);
    ASSERT_TRUE(decodeStorageRequest(good));
    // Takes the bytes by value, so each call changes a copy and the good message stays intact for
    // the next case.
    const auto with = [](std::string bytes, std::size_t at, char value) {
        bytes[at] = value;
        return bytes;
    };
    // The last case announces 4 data bytes instead of 3. The data then swallows the first byte of
    // the name's length, the fields after it shift by one, and three bytes are left where
    // reserved3 needs four for its length.
    for (const std::string& bad : {with(good, 0, 'X'), with(good, 3, 'X'), with(good, 4, '\x01'), with(good, 5, 'T'),
                                   good.substr(0, 11), good.substr(0, 6), std::string(good.data(), 5),
                                   with(good, 12, '\x05'), with(good, 20, '\x04')}) {
        EXPECT_FALSE(decodeStorageRequest(bad)) << ::testing::PrintToString(bad);
    }
    // Byte 6 is the lowest byte of the id. The decoder accepts any id, as only the client knows
    // which one it sent.
    EXPECT_TRUE(decodeStorageRequest(with(good, 6, '\x09'))) << "any id";

    const std::string ok = *encodeStorageResponse({4, true, "d"});
    ASSERT_TRUE(decodeStorageResponse(ok));
    const std::string failed = *encodeStorageResponse({4, false, ""});
    const auto failure = decodeStorageResponse(failed);
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->success);
    EXPECT_EQ(failure->id, 4u);
    // Byte 11 is the lowest byte of the data length. With one byte appended, the size fits the
    // announced length, so the refusal comes from the rule that a failure has no data.
    std::string failureWithData = failed;
    failureWithData[11] = 1;
    failureWithData += "d";
    for (const std::string& bad : {with(ok, 0, 'X'), with(ok, 4, '\x02'), with(ok, 5, 'Q'), ok.substr(0, 15),
                                   ok + "x", failureWithData, with(failed, 10, '\x02')}) {
        EXPECT_FALSE(decodeStorageResponse(bad)) << ::testing::PrintToString(bad);
    }
    const std::string frame = encodeStorageFrame("p");
    // The last case is a frame of exactly ten bytes that announces an empty payload: its size is
    // consistent, but a payload needs at least one byte. Its length is given because the text
    // holds zero bytes.
    for (const std::string& bad : {with(frame, 0, 'X'), with(frame, 4, '\x01'), with(frame, 5, 'Q'),
                                   std::string("ZRMS\x02T\0\0\0\0", 10)}) {
        EXPECT_FALSE(decodeStorageFrame(bad)) << ::testing::PrintToString(bad);
    }
}

// A frame carries 1 byte to 128 KiB and a response up to its data limit; one
// byte more is neither encoded nor decoded.
TEST(MachineStorageCodecTest, FramesAndResponsesStopAtTheirLimits) {
    // Written separately from the helper in the code under test, so an error in byte order there
    // cannot cancel itself out here.
    const auto le32 = [](std::size_t v) {
        std::string out;
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
        return out;
    };
    // 128 KiB of payload is what the service takes in one frame; one byte
    // is the least.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{131072}, std::size_t{131073}}) {
        SCOPED_TRACE(size);
        const bool fits = size >= 1 && size <= 131072;
        const std::string payload(size, 'p');
        const std::string frame = service_control::encodeStorageFrame(payload);
        EXPECT_EQ(frame.size(), fits ? 10 + size : 0u);
        // Built by hand for each size, since the encoder returns nothing for the two that do not
        // fit and the decoder still has to be tried with them.
        const std::string handMade = std::string("ZRMS\x02T", 6) + le32(size) + payload;
        EXPECT_EQ(service_control::decodeStorageFrame(handMade).has_value(), fits);
    }
    // With the 15 bytes before the data, the first size fills a payload completely and the second
    // is one byte over.
    for (const std::size_t size :
         {service_control::kStorageMaxResponseData, service_control::kStorageMaxResponseData + 1}) {
        SCOPED_TRACE(size);
        const bool fits = size <= service_control::kStorageMaxResponseData;
        const std::string data(size, 'd');
        const auto encoded = service_control::encodeStorageResponse({3, true, data});
        EXPECT_EQ(encoded.has_value(), fits);
        const std::string handMade = std::string("ZRMS\x01S", 6) + le32(3) + '\x01' + le32(size) + data;
        const auto decoded = service_control::decodeStorageResponse(handMade);
        EXPECT_EQ(decoded.has_value(), fits);
        // Compares the exact bytes, which a round trip alone would not do: an encoder and a
        // decoder sharing the same mistake would still agree.
        if (encoded) { EXPECT_EQ(*encoded, handMade); }
    }
}

TEST(MachineStorageClientTest, ExchangesWithServiceAndRejectsBadAnswers) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the storage client only talks to root services";
    }
    testing::MachineStorageTestServer server;
    ASSERT_TRUE(server.ok());
    std::string sealed;
    ASSERT_TRUE(encryptWithMachineStorage(2, "secret", "", sealed));
    std::string plain;
    ASSERT_TRUE(decryptWithMachineStorage(2, sealed, "", plain));
    EXPECT_EQ(plain, "secret");

    // The count is taken after the good exchanges, so equality below shows that the two invalid
    // requests were stopped inside the client.
    const int before = server.requestCount();
    EXPECT_FALSE(encryptWithMachineStorage(1, "x", "", sealed)) << "invalid scope";
    EXPECT_FALSE(encryptWithMachineStorage(2, std::string(65536, 'x'), "", sealed));
    EXPECT_EQ(server.requestCount(), before) << "invalid requests never connect";

    // An answer that is well formed but has another id has to fail, and the output has to be empty
    // afterwards.
    server.setMode(testing::MachineStorageTestServer::Mode::WrongId);
    EXPECT_FALSE(encryptWithMachineStorage(2, "x", "", sealed));
    EXPECT_TRUE(sealed.empty());
    server.setMode(testing::MachineStorageTestServer::Mode::Refuse);
    EXPECT_FALSE(encryptWithMachineStorage(2, "x", "", sealed));
    server.setMode(testing::MachineStorageTestServer::Mode::Slow);
    EXPECT_FALSE(encryptWithMachineStorage(2, "x", "", sealed)) << "past the 2000 ms deadline";
}

// The service never hands out descriptors: an answer that carries one is
// refused and the descriptor closed, also when it arrives as number 0.
TEST(MachineStorageClientTest, AnAnswerCarryingADescriptorIsRefusedAndTheDescriptorClosed) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the storage client only talks to root services";
    }
    // The test is about number 0, so it has to be open at the start. open returns the lowest free
    // number, which is 0 when that one is closed.
    if (::fcntl(0, F_GETFD) < 0) {
        ASSERT_EQ(::open("/dev/null", O_RDONLY), 0);
    }
    testing::MachineStorageTestServer server;
    ASSERT_TRUE(server.ok());
    server.setMode(testing::MachineStorageTestServer::Mode::PassDescriptor);
    std::string sealed;
    EXPECT_FALSE(encryptWithMachineStorage(2, "secret", "", sealed));
    EXPECT_TRUE(sealed.empty());
    // fcntl fails on a closed number, so -1 shows that the client closed what it received.
    EXPECT_EQ(::fcntl(0, F_GETFD), -1) << "the received descriptor 0 was left open";
    server.restoreDescriptorZero();
}

TEST(MachineFileRulesTest, StorageFileNames) {
    // Each row is kind, name and expected answer. Most refused names differ from an accepted one
    // in a single respect, such as seven or nine digits instead of eight. The characters '/' and
    // ':' are the direct neighbours of '0' and '9', and 250 + 5 and 251 + 5 bytes lie on either
    // side of the 255 limit.
    const std::tuple<int, std::string, bool> cases[] = {
        {11, "config_.json", false},           {11, "config_a.json", true},
        {10, "svr_.metadata", false},          {10, "svr_a.metadata", true},
        {10, "task_x.metadata", true},         {10, ".list", false},
        {10, "a.list", true},                  {8, "client_reported_1234567.ini", false},
        {8, "client_reported_12345678.ini", true}, {9, "server_reported_12345678.ini", true},
        {11, "config_a/b.json", false},        {12, "anything", false},
        // Names run to 255 bytes.
        {10, std::string(250, 'n') + ".list", true}, {10, std::string(251, 'n') + ".list", false},
        // Each digit of a day at both ends of the digit range, and just outside it.
        {8, "client_reported_00000000.ini", true}, {8, "client_reported_99999999.ini", true},
        {8, "client_reported_1234567/.ini", false}, {8, "client_reported_1234567:.ini", false},
        {8, "client_reported_/2345678.ini", false}, {9, "server_reported_1234567a.ini", false},
        {9, "client_reported_12345678.ini", false}, {8, "server_reported_12345678.ini", false},
        {8, "client_reported_12345678.inx", false}, {8, "client_reported_123456789.ini", false},
        {10, "svr_a.list", true},                  {10, "task_.metadata", false},
        {11, "config_a.jsonx", false},             {11, "xconfig_a.json", false},
        {10, ".", false},                          {10, "..", false},          {10, "", false},
        {10, "a\\b.list", false},                {10, "a\x1f.list", false}, {10, "a\x7f.list", false},
        {10, "a\x20.list", true},                 {10, "a\xff.list", false}, {7, "a.list", false},
    };
    for (const auto& [kind, name, expected] : cases) {
        EXPECT_EQ(isAllowedStorageFileName(kind, name), expected) << kind << " " << name;
    }
}

TEST(MachineFileRulesTest, ProxyConfigText) {
    // The base for most cases below: all seven keys once, three of them with empty values, which
    // are allowed.
    const std::string valid = "[Proxy]\nsettingType=2\ntype=0\nhost=h\nport=1\nusername=\nbypass=\npassword=\n";
    EXPECT_TRUE(isValidMachineProxyConfigText(valid));
    // The same lines in reverse, showing that the order of the keys is free.
    EXPECT_TRUE(isValidMachineProxyConfigText(
        "[Proxy]\npassword=\nbypass=\nusername=\nport=1\nhost=h\ntype=0\nsettingType=2\n"));
    EXPECT_FALSE(isValidMachineProxyConfigText(valid + "host=x\n")) << "repeated key";
    EXPECT_FALSE(isValidMachineProxyConfigText("[Proxy]\nsettingType=2\n")) << "missing keys";
    // Each of the seven keys left out alone.
    for (const char* key : {"settingType=", "type=", "host=", "port=", "username=", "bypass=", "password="}) {
        std::string missing = valid;
        // Searching with the line feed in front finds the key only at the start of a line; adding
        // 1 moves from that line feed to the key.
        const std::size_t at = missing.find(std::string("\n") + key) + 1;
        // Erases through the line's own line feed, seven bytes for "host=h", so no blank line is
        // left that would cause the refusal instead of the missing key.
        missing.erase(at, missing.find('\n', at) + 1 - at);
        EXPECT_FALSE(isValidMachineProxyConfigText(missing)) << "without " << key << ":\n" << missing;
    }
    EXPECT_FALSE(isValidMachineProxyConfigText(valid.substr(0, valid.size() - 1))) << "no final line feed";
    // Windows line ends fail already at the header, whose eighth byte has to be a line feed.
    EXPECT_FALSE(isValidMachineProxyConfigText("[Proxy]\r\nsettingType=2\r\ntype=0\r\nhost=h\r\nport=1\r\n"
                                               "username=\r\nbypass=\r\npassword=\r\n"));
    // Each text breaks one rule: nothing after the header, a space behind it, a blank line, a line
    // or known key without an equals sign, an unknown key, or a byte that is no UTF-8.
    const std::string refused[] = {
        "[Proxy]\n",
        "[Proxy] \nsettingType=2\ntype=0\nhost=h\nport=1\nusername=\nbypass=\npassword=\n",
        valid + "\n",
        valid + "noequals\n",
        // a known key without its equals sign
        "[Proxy]\nsettingType=2\ntype=0\nhost=h\nport=1\nusername=\nbypass=\npassword\n",
        valid + "other=1\n",
        "[Proxy]\nsettingType=2\ntype=0\nhost=\xff\nport=1\nusername=\nbypass=\npassword=\n",
    };
    for (const std::string& text : refused) EXPECT_FALSE(isValidMachineProxyConfigText(text)) << text;
    std::string withNul = valid;
    // Replaces the one-letter host value, five bytes after the start of "host=h". A zero byte is
    // valid UTF-8, so it takes the separate search for it to refuse the text.
    withNul[valid.find("host=h") + 5] = '\0';
    EXPECT_FALSE(isValidMachineProxyConfigText(withNul));
    EXPECT_TRUE(isValidMachineProxyConfigText("[Proxy]\nsettingType=\ntype=\nhost=\nport=\nusername=a=b\nbypass=\n"
                                              "password=\n"))
        << "values are free, an equals sign too";
}

TEST(MachineFileRulesTest, RestrictOnlyPlainRootFiles) {
    if (::geteuid() != 0) {
        // A missing file is allowed in this call, so a true result would mean that the check for
        // root came too late.
        EXPECT_FALSE(restrictMachineFileAccess("/tmp/x", false, true));
        GTEST_SKIP() << "restriction needs root";
    }
    orvo_test::TempDir dir;
    const auto file = dir.writeFile("f.ini", "x");
    EXPECT_TRUE(restrictMachineFileAccess(file, false, false));
    EXPECT_EQ(std::filesystem::status(file).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The second name raises the link count of the file to 2. The file stays that way, so the
    // later cases create files of their own.
    std::filesystem::create_hard_link(file, dir / "link");
    EXPECT_FALSE(restrictMachineFileAccess(file, false, false)) << "two links";
    EXPECT_TRUE(restrictMachineFileAccess(dir / "missing", false, true));
    EXPECT_FALSE(restrictMachineFileAccess(dir / "missing", false, false));

    // Only a missing file may be missing: a path through a file is refused.
    const auto plain = dir.writeFile("plain.ini", "x");
    // Opening below a regular file fails with ENOTDIR and not ENOENT, so the permission for a
    // missing file does not cover it.
    EXPECT_FALSE(restrictMachineFileAccess(plain / "below", false, true));
    // A directory, and a file of another user, are left as they are.
    std::filesystem::create_directory(dir / "folder");
    EXPECT_FALSE(restrictMachineFileAccess(dir / "folder", false, false));
    const auto foreign = dir.writeFile("foreign.ini", "x");
    // The read bit for others serves as a marker: mode 0600 would clear it, so finding it
    // afterwards proves that the refused file was not changed.
    std::filesystem::permissions(foreign, std::filesystem::perms::owner_all | std::filesystem::perms::others_read);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(restrictMachineFileAccess(foreign, false, false));
    EXPECT_NE(std::filesystem::status(foreign).permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::none);
    // Without root nothing is restricted, not even a missing file's absence
    // taken as done.
    const pid_t child = ::fork();
    // The child gives up root for itself alone and reports through its exit status: 0 refused as
    // expected, 1 accepted, 2 could not change user. _exit ends it without running the parent's
    // cleanup, such as removing the temporary folder.
    if (child == 0) {
        if (::seteuid(65534) != 0) ::_exit(2);
        ::_exit(restrictMachineFileAccess("/orvo-sw-missing/x.ini", false, true) ? 1 : 0);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The access list gives the owner rw and the desktop user (the owner of the
// runtime folder) r, as version 2 entries of tag, permissions and id; the
// desktop user then reads the file and another user does not.
TEST(MachineFileRulesTest, TheAccessListLetsTheDesktopUserRead) {
    if (::geteuid() != 0) GTEST_SKIP() << "restriction needs root";
    const std::optional<uid_t> desktopUid = orvo_test::ensureTestUser("orvoacl");
    if (!desktopUid) GTEST_SKIP() << "no test user";
    const std::filesystem::path runtime = orvo_test::ensureUserRuntimeDirectory(*desktopUid);
    const char* before = std::getenv("XDG_RUNTIME_DIR");
    // Copied because the pointer from getenv may no longer be valid once setenv has changed the
    // variable.
    const std::string saved = before ? before : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    orvo_test::TempDir dir;
    // Others may pass through the folder but not list it. Without this, the desktop user would
    // fail at the folder and the file's own access list would not be tested.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
    const auto file = dir.writeFile("acl.ini", "x");
    // The result is kept and asserted only after the environment is restored, since a failing
    // ASSERT leaves the test at once and would pass the changed variable on to later tests.
    const bool restricted = restrictMachineFileAccess(file, true, false);
    if (before) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(restricted);

    // Builds one entry of eight bytes, low byte first: tag 2, permissions 2, id 4. It does not use
    // the code under test, so the comparison is independent.
    auto entry = [](std::uint16_t tag, std::uint16_t perms, std::uint32_t id) {
        std::string bytes;
        for (int i = 0; i < 2; ++i) bytes.push_back(static_cast<char>(tag >> (8 * i)));
        for (int i = 0; i < 2; ++i) bytes.push_back(static_cast<char>(perms >> (8 * i)));
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(id >> (8 * i)));
        return bytes;
    };
    const std::string expected = std::string("\x02\0\0\0", 4) + entry(0x01, 6, 0xffffffffu) +
                                 entry(0x02, 4, *desktopUid) + entry(0x04, 0, 0xffffffffu) +
                                 entry(0x10, 4, 0xffffffffu) + entry(0x20, 0, 0xffffffffu);
    // Larger than the 44 bytes expected, so a list with extra entries is still read whole and
    // shows up in the comparison.
    std::string acl(256, '\0');
    const ssize_t length = ::getxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size());
    ASSERT_GT(length, 0) << std::strerror(errno);
    acl.resize(static_cast<std::size_t>(length));
    EXPECT_EQ(acl, expected);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // On a file with an access list the middle digit is the mask, here read, although the owning
    // group itself has no rights.
    EXPECT_EQ(info.st_mode & 07777, 0640u) << "the mask shows as the group's bits";

    // The second user matches neither the owner, the named entry nor the group, so the entry for
    // others decides and denies the read.
    for (const auto& [uid, readable] : {std::pair<uid_t, bool>{*desktopUid, true}, {65534, false}}) {
        const pid_t child = ::fork();
        if (child == 0) {
            // Groups are dropped before the user id, because a process that has given up root may
            // no longer change them. Leftover root groups could also change which entry applies.
            if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                ::setresuid(uid, uid, uid) != 0) {
                ::_exit(2);
            }
            const int fd = ::open(file.c_str(), O_RDONLY);
            ::_exit(fd >= 0 ? 0 : 1);
        }
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        // A child that could not switch users exits with 2, which matches neither expectation, so
        // a failed setup is not taken for a denied read.
        EXPECT_EQ(WEXITSTATUS(status), readable ? 0 : 1) << uid;
    }
}

}  // namespace
}  // namespace shared::business_state
