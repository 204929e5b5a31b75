// The "cmd:terminal:" request and the framed payloads, as orvo-cli (or
// anything else that reaches the endpoint) may send them.

#include <gtest/gtest.h>

#include "client_ui/shell/features/terminal/terminal_ipc_wire.h"

namespace client_ui::terminal {
namespace {

struct RequestCase {
    const char* name;
    const char* line;
    const char* error;  // empty: accepted
    bool metadata;
};

TEST(TerminalRequest, ParsesOrRefusesWithTheReason) {
    const std::string token65(65, 'a');
    const std::string longToken = "cmd:terminal:{\"device_id\":\"d\",\"local_host_token\":\"" + token65 +
                                  "\",\"local_host_kind\":\"linux_terminal\",\"local_session_name\":\"s\","
                                  "\"local_process_id\":5}";
    // A request with the host members; `members` replaces or adds to them.
    const auto withHost = [](const std::string& token, const std::string& session, const std::string& more = "") {
        return "cmd:terminal:{\"device_id\":\"d\",\"local_host_token\":\"" + token +
               "\",\"local_host_kind\":\"linux_terminal\",\"local_session_name\":\"" + session +
               "\",\"local_process_id\":1" + more + "}";
    };
    const std::string token64 = withHost(std::string(64, 'a'), "s");
    const std::string session256 = withHost("t", std::string(256, 's'));
    const std::string session257 = withHost("t", std::string(257, 's'));
    const std::string noSession = withHost("t", "");
    const std::string sessionIdText = withHost("t", "s", ",\"local_session_id\":\"7\"");
    const std::string sessionIdLargest = withHost("t", "s", ",\"local_session_id\":4294967295");
    const std::string sessionIdPast = withHost("t", "s", ",\"local_session_id\":4294967296");
    const RequestCase cases[] = {
        {"plain", R"(cmd:terminal:{"device_id":"  dev  "})", "", false},
        {"prefix", R"(cmd:other:{"device_id":"dev"})", "Invalid terminal command", false},
        {"not json", "cmd:terminal:{", "Invalid terminal connect JSON", false},
        {"array", "cmd:terminal:[1]", "Invalid terminal connect JSON", false},
        {"no device", R"(cmd:terminal:{"device_id":"   "})", "device_id is required", false},
        {"device not text", R"(cmd:terminal:{"device_id":5})", "device_id is required", false},
        {"handle only", R"(cmd:terminal:{"device_id":"d","local_window_handle":1})",
         "Incomplete terminal host metadata", false},
        {"full",
         R"(cmd:terminal:{"device_id":"d","local_host_token":"ab-Ünï-9","local_host_kind":"linux_terminal","local_window_name":"w","local_session_name":"s","local_process_id":4294967295,"local_session_id":7})",
         "", true},
        {"underscore token",
         R"(cmd:terminal:{"device_id":"d","local_host_token":"a_b","local_host_kind":"linux_terminal","local_session_name":"s","local_process_id":5})",
         "Invalid terminal host token", false},
        {"long token", longToken.c_str(), "Incomplete terminal host metadata", false},
        {"token of 64, pid 1", token64.c_str(), "", true},
        {"session name of 256", session256.c_str(), "", true},
        {"session name of 257", session257.c_str(), "Incomplete terminal host metadata", false},
        {"no session name", noSession.c_str(), "Incomplete terminal host metadata", false},
        {"no kind",
         R"(cmd:terminal:{"device_id":"d","local_host_token":"t","local_session_name":"s","local_process_id":5})",
         "Incomplete terminal host metadata", false},
        {"no pid", R"(cmd:terminal:{"device_id":"d","local_host_token":"t","local_host_kind":"linux_terminal","local_session_name":"s"})",
         "Incomplete terminal host metadata", false},
        {"session id as text", sessionIdText.c_str(), "Invalid local terminal session id", false},
        {"session id of 2^32 - 1", sessionIdLargest.c_str(), "", true},
        {"session id of 2^32", sessionIdPast.c_str(), "Invalid local terminal session id", false},
        {"kind",
         R"(cmd:terminal:{"device_id":"d","local_host_token":"t","local_host_kind":"windows","local_session_name":"s","local_process_id":5})",
         "Invalid terminal host kind", false},
        {"pid text",
         R"(cmd:terminal:{"device_id":"d","local_host_token":"t","local_host_kind":"linux_terminal","local_session_name":"s","local_process_id":"5"})",
         "Incomplete terminal host metadata", false},
        {"pid zero",
         R"(cmd:terminal:{"device_id":"d","local_host_token":"t","local_host_kind":"linux_terminal","local_session_name":"s","local_process_id":0})",
         "Invalid terminal host process id", false},
        {"pid fraction",
         R"(cmd:terminal:{"device_id":"d","local_host_token":"t","local_host_kind":"linux_terminal","local_session_name":"s","local_process_id":1.5})",
         "Invalid terminal host process id", false},
        {"pid too big",
         R"(cmd:terminal:{"device_id":"d","local_host_token":"t","local_host_kind":"linux_terminal","local_session_name":"s","local_process_id":4294967296})",
         "Invalid terminal host process id", false},
        {"session id zero",
         R"(cmd:terminal:{"device_id":"d","local_host_token":"t","local_host_kind":"linux_terminal","local_session_name":"s","local_process_id":5,"local_session_id":0})",
         "Invalid local terminal session id", false},
    };
    for (const RequestCase& c : cases) {
        TerminalCommand command;
        std::optional<TerminalHostMetadata> metadata;
        QString error;
        const bool ok = parseTerminalCommand(QByteArray(c.line), command, metadata, error);
        EXPECT_EQ(ok, std::string(c.error).empty()) << c.name;
        if (!ok) { EXPECT_EQ(error.toStdString(), c.error) << c.name; }
        EXPECT_EQ(metadata.has_value(), c.metadata) << c.name;
    }
    TerminalCommand command;
    std::optional<TerminalHostMetadata> metadata;
    QString error;
    ASSERT_TRUE(parseTerminalCommand(QByteArray(cases[7].line), command, metadata, error));
    EXPECT_EQ(command.deviceId, "d");
    EXPECT_EQ(metadata->processId, 4294967295u);
    EXPECT_TRUE(metadata->hasSessionId);
    EXPECT_EQ(metadata->sessionId, 7u);
    EXPECT_EQ(metadata->kind, kTerminalHostLinux);
    ASSERT_TRUE(parseTerminalCommand(QByteArray(cases[0].line), command, metadata, error));
    EXPECT_EQ(command.deviceId, "dev");
}

TEST(TerminalPayloads, LengthPrefixesOutsideOneToOneMebibyteEndTheStream) {
    TerminalPayloadBuffer buffer;
    const QByteArray packet = lengthPrefixed("hello");
    buffer.append(packet.left(3));
    EXPECT_FALSE(buffer.next());
    buffer.append(packet.mid(3) + lengthPrefixed("x"));
    EXPECT_EQ(buffer.next(), QByteArray("hello"));
    EXPECT_EQ(buffer.next(), QByteArray("x"));
    EXPECT_FALSE(buffer.next());
    EXPECT_FALSE(buffer.invalid());

    for (const uint32_t length : {0u, kMaxTerminalPayload + 1}) {
        TerminalPayloadBuffer bad;
        QByteArray prefix(4, '\0');
        for (int i = 0; i < 4; ++i) prefix[i] = static_cast<char>(length >> (8 * i));
        bad.append(prefix + "abcd");
        EXPECT_FALSE(bad.next());
        EXPECT_TRUE(bad.invalid()) << length;
    }
    // The largest payload passes once complete.
    TerminalPayloadBuffer large;
    large.append(lengthPrefixed(QByteArray(kMaxTerminalPayload, 'z')));
    const auto payload = large.next();
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->size(), static_cast<int>(kMaxTerminalPayload));
}

QByteArray binding(uint8_t version, uint8_t kind, uint16_t bodyLength, uint32_t sessionId, const QByteArray& name) {
    QByteArray out("TLOC");
    out.append(static_cast<char>(version)).append(static_cast<char>(kind));
    out.append(static_cast<char>(bodyLength & 0xff)).append(static_cast<char>(bodyLength >> 8));
    for (int i = 0; i < 4; ++i) out.append(static_cast<char>(sessionId >> (8 * i)));
    return out + name;
}

TEST(TerminalPayloads, OnlyAWellFormedSessionBindingIsTakenFromOrvoCli) {
    const auto good = decodeSessionBinding(binding(1, 2, 4 + 6, 9, "会话"));
    ASSERT_TRUE(good);
    EXPECT_EQ(good->sessionId, 9u);
    EXPECT_EQ(good->sessionName, QStringLiteral("会话"));
    EXPECT_FALSE(decodeSessionBinding(binding(1, 3, 5, 9, "a")));   // the client's own kind
    EXPECT_FALSE(decodeSessionBinding(binding(1, 1, 5, 9, "a")));   // request failed
    EXPECT_FALSE(decodeSessionBinding(binding(2, 2, 5, 9, "a")));   // version
    EXPECT_FALSE(decodeSessionBinding(binding(1, 2, 6, 9, "a")));   // length disagrees
    EXPECT_FALSE(decodeSessionBinding(binding(1, 2, 5, 0, "a")));   // session 0
    EXPECT_FALSE(decodeSessionBinding(binding(1, 2, 4, 9, "")));    // no name
    const auto longest = decodeSessionBinding(binding(1, 2, 4 + 1024, 9, QByteArray(1024, 'n')));
    ASSERT_TRUE(longest);
    EXPECT_EQ(longest->sessionName.size(), 1024);
    const auto shortest = decodeSessionBinding(binding(1, 2, 5, 0xffffffffu, "a"));
    ASSERT_TRUE(shortest);
    EXPECT_EQ(shortest->sessionId, 0xffffffffu);
    EXPECT_FALSE(decodeSessionBinding(QByteArray("TLOX") + binding(1, 2, 5, 9, "a").mid(4)));
    const QByteArray tooLong(1025, 'n');
    EXPECT_FALSE(decodeSessionBinding(binding(1, 2, 4 + 1025, 9, tooLong)));
}

TEST(TerminalPayloads, ClientMessagesHaveTheirFixedLayouts) {
    const auto failed = encodeRequestFailed(0x0102030405060708, 2, 1);
    ASSERT_TRUE(failed);
    EXPECT_EQ(*failed, QByteArray("TLOC\x01\x01\x02\x01\x08\x07\x06\x05\x04\x03\x02\x01", 16));
    EXPECT_FALSE(encodeRequestFailed(0, 1, 1));
    struct Failed {
        uint8_t kind;
        uint8_t reason;
        bool encoded;
    };
    for (const Failed& f : {Failed{1, 1, true}, Failed{1, 2, true}, Failed{2, 2, true}, Failed{0, 1, false},
                            Failed{3, 1, false}, Failed{1, 0, false}, Failed{1, 3, false}}) {
        const auto frame = encodeRequestFailed(5, f.kind, f.reason);
        EXPECT_EQ(frame.has_value(), f.encoded) << int(f.kind) << "/" << int(f.reason);
        if (frame) { EXPECT_EQ(frame->mid(6, 2), QByteArray().append(char(f.kind)).append(char(f.reason))); }
    }
    const auto renamed = encodeSessionNameChanged(QStringLiteral("ab"));
    ASSERT_TRUE(renamed);
    EXPECT_EQ(*renamed, QByteArray("TLOC\x01\x03\x02\x00" "ab", 10));
    EXPECT_FALSE(encodeSessionNameChanged(QString()));
    EXPECT_FALSE(encodeSessionNameChanged(QString(1025, QLatin1Char('x'))));
    // The bound is in UTF-8 bytes: 1024 of them still go, in any spelling.
    const std::pair<QString, bool> bounds[] = {
        {QString(1024, QLatin1Char('x')), true},
        {QString(1023, QLatin1Char('x')), true},
        {QString(512, QChar(0x00e9)), true},
        {QString(341, QChar(0x4e2d)) + QLatin1Char('x'), true},
        {QString(513, QChar(0x00e9)), false},
    };
    for (const auto& [name, accepted] : bounds) {
        const auto frame = encodeSessionNameChanged(name);
        EXPECT_EQ(frame.has_value(), accepted) << name.toUtf8().size();
        if (frame) { EXPECT_EQ(frame->size(), 8 + name.toUtf8().size()); }
    }
}

TEST(TerminalAnswers, AttachCodesAnswerJsonWithALineEndOthersPlainText) {
    EXPECT_EQ(terminalFailureAnswer(QStringLiteral("offline"), 110),
              QByteArray(R"(resp:error:{"code":110,"message":"offline"})" "\n"));
    EXPECT_EQ(terminalFailureAnswer(QStringLiteral("Invalid IPC frame"), -1), QByteArray("resp:error:Invalid IPC frame"));
    for (const int code : {102, 104, 105, 106, 110, 127}) {
        EXPECT_EQ(terminalFailureAnswer(QStringLiteral("m"), code),
                  "resp:error:{\"code\":" + QByteArray::number(code) + ",\"message\":\"m\"}\n");
    }
    for (const int code : {0, 101, 103, 107, 111, 126, 128}) {
        EXPECT_EQ(terminalFailureAnswer(QStringLiteral("m"), code), QByteArray("resp:error:m")) << code;
    }
    EXPECT_EQ(exitFrame(-1).mid(16), QByteArray(R"({"exit_code":-1})"));
    EXPECT_EQ(errorFrame(QStringLiteral("x")).mid(16), QByteArray(R"({"code":2001,"message":"x"})"));
    EXPECT_EQ(errorFrame(QStringLiteral("x")).at(5), 8);
    EXPECT_EQ(exitFrame(0).at(5), 6);
}

}  // namespace
}  // namespace client_ui::terminal
