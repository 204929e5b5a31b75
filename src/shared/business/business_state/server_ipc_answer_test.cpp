#include "shared/business/business_state/server_ipc_answer.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace shared::service_control {
namespace {

TEST(ServerIpcAnswerTest, EncodesCompactSortedAndRoundTrips) {
    const ServerIpcTarget target{"/run/user/1000/orvo/ipc.sock", 1000, 0};
    const std::string text = encodeServerIpcAnswer(target);
    EXPECT_EQ(text, R"({"desktop_uid":1000,"endpoint_path":"/run/user/1000/orvo/ipc.sock","server_uid":0,)"
                    R"("status":"target","version":1})");
    std::optional<ServerIpcTarget> parsed;
    std::error_code error;
    ASSERT_TRUE(parseServerIpcAnswer(text, parsed, error));
    EXPECT_EQ(parsed, target);

    EXPECT_EQ(encodeServerIpcAnswer(std::nullopt), R"({"status":"not_ready","version":1})");
    for (const ServerIpcTarget& unusable : {ServerIpcTarget{"/a/b", 1000, kMissingUid}, ServerIpcTarget{"/a/b", kMissingUid, 0},
                                            ServerIpcTarget{"a/b", 1000, 0}}) {
        EXPECT_EQ(encodeServerIpcAnswer(unusable), R"({"status":"not_ready","version":1})") << unusable.endpointPath;
    }
    ASSERT_TRUE(parseServerIpcAnswer(R"({"status":"not_ready","version":1})", parsed, error));
    EXPECT_FALSE(parsed.has_value());
    ASSERT_TRUE(parseServerIpcAnswer(
        R"({"version":1,"status":"target","endpoint_path":"/run/a.sock","desktop_uid":0,"server_uid":4294967294})",
        parsed, error));
    EXPECT_EQ(parsed, (ServerIpcTarget{"/run/a.sock", 0, 4294967294u})) << "the uid range to its last value";
}

TEST(ServerIpcAnswerTest, RejectsWithPreciseErrors) {
    const auto target = [](const std::string& path, const std::string& desktopUid) {
        return R"({"version":1,"status":"target","endpoint_path":")" + path + R"(","desktop_uid":)" + desktopUid +
               R"(,"server_uid":0})";
    };
    const std::pair<std::string, int> cases[] = {
        {std::string(4097, ' '), EOVERFLOW},
        {"", EOVERFLOW},
        {"{", EBADMSG},
        {R"({"version":1,"status":"not_ready"} x)", EBADMSG},
        {R"({"version":1,"status":"not_ready","x":1})", EPROTO},
        {R"({"version":1.5,"status":"not_ready"})", EPROTO},
        {R"({"version":1.0,"status":"not_ready"})", EPROTO},
        {R"({"version":"1","status":"not_ready"})", EPROTO},
        {R"({"version":2,"status":"not_ready"})", EPROTO},
        {R"({"version":1,"status":"other"})", EPROTO},
        {R"([1,2])", EPROTO},
        {R"({"version":1,"status":"target","endpoint_path":"/run/a.sock","desktop_uid":1,"server_uid":0,"x":0})",
         EPROTO},
        {target("/run/a.sock", "-1"), EPROTO},
        {target("/run/a.sock", "1.0"), EPROTO},
        {target("/run/a.sock", "4294967296"), EOVERFLOW},
        {target("/run/a.sock", "4294967295"), EACCES},
        {target("run/a.sock", "1000"), EACCES},
        {target("/run/../a.sock", "1000"), EACCES},
        {target("/run/a/", "1000"), EACCES},
        {target("/" + std::string(107, 'a'), "1000"), EACCES},
        // Each member of a target missing or of another type, the server's uid as the desktop's.
        {R"({"version":1,"status":"target","desktop_uid":1,"server_uid":0,"x":"/run/a.sock"})", EPROTO},
        {R"({"version":1,"status":"target","endpoint_path":5,"desktop_uid":1,"server_uid":0})", EPROTO},
        {R"({"version":1,"status":"target","endpoint_path":"/run/a.sock","x":1,"server_uid":0})", EPROTO},
        {R"({"version":1,"status":"target","endpoint_path":"/run/a.sock","desktop_uid":"1","server_uid":0})",
         EPROTO},
        {R"({"version":1,"status":"target","endpoint_path":"/run/a.sock","desktop_uid":1,"x":0})", EPROTO},
        {R"({"version":1,"status":"target","endpoint_path":"/run/a.sock","desktop_uid":1,"server_uid":-1})",
         EPROTO},
        {R"({"version":1,"status":"target","endpoint_path":"/run/a.sock","desktop_uid":1,"server_uid":null})",
         EPROTO},
        {R"({"version":1,"status":"target","endpoint_path":"/run/a.sock","desktop_uid":1,"server_uid":4294967296})",
         EOVERFLOW},
        {R"({"version":1,"status":"target","endpoint_path":"/run/a.sock","desktop_uid":1,"server_uid":4294967295})",
         EACCES},
        {R"({"version":1,"status":"target","endpoint_path":"/run/a.sock","desktop_uid":1})", EPROTO},
        {R"({"version":1,"status":5})", EPROTO},
        {R"({"version":1,"x":"not_ready"})", EPROTO},
        {R"({"x":1,"status":"not_ready"})", EPROTO},
        {R"({"version":1})", EPROTO},
        {R"("not_ready")", EPROTO},
    };
    for (const auto& [text, expected] : cases) {
        std::optional<ServerIpcTarget> parsed = ServerIpcTarget{};
        std::error_code error;
        EXPECT_FALSE(parseServerIpcAnswer(text, parsed, error)) << text;
        EXPECT_EQ(error.value(), expected) << text;
        EXPECT_FALSE(parsed.has_value());
    }
}

// A reply runs from 1 to 4096 bytes; a valid answer padded with blanks up
// to the bound still reads.
TEST(ServerIpcAnswerTest, ReplySizeBounds) {
    const std::string answer = R"({"status":"not_ready","version":1})";
    const std::pair<std::size_t, bool> cases[] = {{answer.size(), true}, {4095, true}, {4096, true}, {4097, false}};
    for (const auto& [size, accepted] : cases) {
        const std::string text = answer + std::string(size - answer.size(), ' ');
        std::optional<ServerIpcTarget> parsed;
        std::error_code error;
        EXPECT_EQ(parseServerIpcAnswer(text, parsed, error), accepted) << size;
        EXPECT_EQ(error.value(), accepted ? 0 : EOVERFLOW) << size;
    }
}

TEST(ServerIpcAnswerTest, EndpointPathRule) {
    EXPECT_TRUE(isValidServerIpcEndpointPath("/a/b.sock"));
    EXPECT_TRUE(isValidServerIpcEndpointPath("/" + std::string(106, 'p')));
    const std::string bad[] = {"",       "/",      "/a/",    "a/b", "/a//b", "/a/./b", "/a/..",
                               std::string("/a\0b", 4), "/\xff", "/" + std::string(107, 'p')};
    for (const auto& path : bad) {
        EXPECT_FALSE(isValidServerIpcEndpointPath(path)) << path;
    }
}

}  // namespace
}  // namespace shared::service_control
