// The "cmd:terminal:" request and the framed payloads, as orvo-cli (or
// anything else that reaches the endpoint) may send them.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "client_ui/shell/features/terminal/terminal_ipc_wire.h"

namespace client_ui::terminal {
namespace {

// One row of the request table. The error text doubles as the verdict: an empty string means the
// line must be accepted, anything else is the exact message expected. The metadata flag is
// separate because a request may be accepted with no host at all. The members are borrowed
// pointers, so whatever they point to has to outlive the table.
struct RequestCase {
    const char* name;
    const char* line;
    const char* error;  // empty: accepted
    bool metadata;
};

TEST(TerminalRequest, ParsesOrRefusesWithTheReason) {
    // One character past the longest accepted token; the 64-character end is covered by
    // EachHostMemberAtItsEndsAndMistyped.
    const std::string token65(65, 'a');
    // Kept in a named local because its row stores only c_str(); a temporary would be gone before
    // the loop parses it.
    const std::string longToken = "cmd:terminal:{\"device_id\":\"d\",\"local_host_token\":\"" + token65 +
                                  "\",\"local_host_kind\":\"linux_terminal\",\"local_session_name\":\"s\","
                                  "\"local_process_id\":5}";
    // Rows 0 ("plain") and 7 ("full") are parsed again by index after the loop, so a row inserted
    // before them means changing those indices too. The process id rows show two kinds of refusal:
    // text such as "5" counts as a missing member and gives the incomplete message, while a number
    // that is zero, fractional or 4294967296, one past the 32-bit maximum, gets the process id
    // message.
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
    // The outputs are declared anew for each row, so a value left by an earlier row can't satisfy
    // a later check.
    for (const RequestCase& c : cases) {
        TerminalCommand command;
        std::optional<TerminalHostMetadata> metadata;
        QString error;
        const bool ok = parseTerminalCommand(QByteArray(c.line), command, metadata, error);
        EXPECT_EQ(ok, std::string(c.error).empty()) << c.name;
        if (!ok) { EXPECT_EQ(error.toStdString(), c.error) << c.name; }
        // Checked for refusals as well: a line turned down halfway, say for its process id, must
        // not leave a partly filled host behind.
        EXPECT_EQ(metadata.has_value(), c.metadata) << c.name;
    }
    // Unlike in the loop, these outputs are shared by the two parses below, which is what lets the
    // second one show that an old host is cleared.
    TerminalCommand command;
    std::optional<TerminalHostMetadata> metadata;
    QString error;
    // Has to be fatal, since the lines below dereference metadata.
    ASSERT_TRUE(parseTerminalCommand(QByteArray(cases[7].line), command, metadata, error));
    EXPECT_EQ(command.deviceId, "d");
    EXPECT_EQ(metadata->processId, 4294967295u);
    EXPECT_TRUE(metadata->hasSessionId);
    EXPECT_EQ(metadata->sessionId, 7u);
    EXPECT_EQ(metadata->kind, kTerminalHostLinux);
    // Letters outside ASCII, digits and hyphens pass in a token and come back unchanged, while the
    // underscore row above is refused.
    EXPECT_EQ(metadata->token, QStringLiteral("ab-Ünï-9"));
    EXPECT_EQ(metadata->windowName, QStringLiteral("w"));
    EXPECT_EQ(metadata->sessionName, QStringLiteral("s"));
    // metadata still holds the host from the "full" row here, so an empty optional afterwards can
    // only come from the parser resetting it.
    ASSERT_TRUE(parseTerminalCommand(QByteArray(cases[0].line), command, metadata, error));
    EXPECT_EQ(command.deviceId, "dev");
    EXPECT_FALSE(metadata) << "a request with no host keeps none from the one before";
}

// Any one local member alone asks for the whole host description.
TEST(TerminalRequest, AnyLocalMemberAloneIsAnIncompleteHost) {
    // The list includes members that are not required for a complete host, such as
    // local_window_name and local_window_handle: their presence is enough to make the required
    // ones mandatory.
    for (const char* member : {"local_host_token", "local_host_kind", "local_window_name", "local_session_name",
                               "local_process_id", "local_session_id", "local_window_handle"}) {
        // The raw string ends just after the opening quote of the next key, so the pieces join
        // into {"device_id":"d","local_host_kind":1}. The value 1 is mistyped for the text members
        // but a usable number for local_process_id and local_session_id, and the answer must be
        // the same for both.
        const QByteArray line = QByteArray(R"(cmd:terminal:{"device_id":"d",")") + member + "\":1}";
        TerminalCommand command;
        std::optional<TerminalHostMetadata> metadata;
        QString error;
        EXPECT_FALSE(parseTerminalCommand(line, command, metadata, error)) << member;
        EXPECT_EQ(error, QStringLiteral("Incomplete terminal host metadata")) << member;
        EXPECT_FALSE(metadata) << member;
    }
}

// A request with a local host whose members are given as JSON texts; an
// empty member is left out.
std::string hostRequest(const std::string& token, const std::string& kind, const std::string& name,
                        const std::string& pid, const std::string& sessionId = "") {
    // The object is left open, and each member brings its own leading comma, so any of them can be
    // dropped and the JSON stays well formed.
    std::string line = R"(cmd:terminal:{"device_id":"d")";
    // The value is pasted in as it stands, which lets a caller pass null, -1 or 7.5. An empty
    // argument leaves the key out, whereas quoted("") sends the key with an empty text; the "no
    // name" and "empty name" rows depend on that difference.
    const auto member = [&](const char* key, const std::string& json) {
        if (!json.empty()) line += std::string(",\"") + key + "\":" + json;
    };
    member("local_host_token", token);
    member("local_host_kind", kind);
    member("local_session_name", name);
    member("local_process_id", pid);
    member("local_session_id", sessionId);
    return line + "}";
}

// Nothing is escaped, so the text must not contain quotes or backslashes.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Each member's missing, mistyped and both ends of its range.
TEST(TerminalRequest, EachHostMemberAtItsEndsAndMistyped) {
    const std::string linux = quoted("linux_terminal");
    const std::string t = quoted("t");
    const std::string s = quoted("s");
    // The line is an owning std::string here, because hostRequest returns temporaries that a plain
    // pointer would outlive.
    const struct {
        const char* name;
        std::string line;
        const char* error;
    } cases[] = {
        {"token of 64", hostRequest(quoted(std::string(64, 'a')), linux, s, "5"), ""},
        {"no token", hostRequest("", linux, s, "5"), "Incomplete terminal host metadata"},
        {"token a number", hostRequest("7", linux, s, "5"), "Incomplete terminal host metadata"},
        {"token null", hostRequest("null", linux, s, "5"), "Incomplete terminal host metadata"},
        {"no kind", hostRequest(t, "", s, "5"), "Incomplete terminal host metadata"},
        {"kind a number", hostRequest(t, "1", s, "5"), "Incomplete terminal host metadata"},
        {"kind in capitals", hostRequest(t, quoted("LINUX_TERMINAL"), s, "5"), "Invalid terminal host kind"},
        {"name of 256", hostRequest(t, linux, quoted(std::string(256, 'n')), "5"), ""},
        {"name of 257", hostRequest(t, linux, quoted(std::string(257, 'n')), "5"),
         "Incomplete terminal host metadata"},
        {"no name", hostRequest(t, linux, "", "5"), "Incomplete terminal host metadata"},
        {"empty name", hostRequest(t, linux, quoted(""), "5"), "Incomplete terminal host metadata"},
        {"no pid", hostRequest(t, linux, s, ""), "Incomplete terminal host metadata"},
        {"pid null", hostRequest(t, linux, s, "null"), "Incomplete terminal host metadata"},
        {"pid one", hostRequest(t, linux, s, "1"), ""},
        {"pid below zero", hostRequest(t, linux, s, "-1"), "Invalid terminal host process id"},
        {"session id of the largest", hostRequest(t, linux, s, "5", "4294967295"), ""},
        {"session id past it", hostRequest(t, linux, s, "5", "4294967296"), "Invalid local terminal session id"},
        {"session id text", hostRequest(t, linux, s, "5", quoted("7")), "Invalid local terminal session id"},
        {"session id null", hostRequest(t, linux, s, "5", "null"), "Invalid local terminal session id"},
        {"session id fraction", hostRequest(t, linux, s, "5", "7.5"), "Invalid local terminal session id"},
    };
    for (const auto& c : cases) {
        TerminalCommand command;
        std::optional<TerminalHostMetadata> metadata;
        QString error;
        const bool ok = parseTerminalCommand(QByteArray::fromStdString(c.line), command, metadata, error);
        EXPECT_EQ(ok, std::string(c.error).empty()) << c.name;
        // Every row carries host members, so acceptance and a filled host must coincide; there is
        // no accepted row without a host as in the table above.
        EXPECT_EQ(metadata.has_value(), ok) << c.name;
        if (!ok) { EXPECT_EQ(error.toStdString(), c.error) << c.name; }
    }
    TerminalCommand command;
    std::optional<TerminalHostMetadata> metadata;
    QString error;
    ASSERT_TRUE(parseTerminalCommand(QByteArray::fromStdString(hostRequest(t, linux, quoted("name"), "1")), command,
                                     metadata, error));
    EXPECT_EQ(metadata->token, QStringLiteral("t"));
    EXPECT_EQ(metadata->sessionName, QStringLiteral("name"));
    EXPECT_EQ(metadata->processId, 1u);
    // The device id is delivered in the host metadata too, not only in the command.
    EXPECT_EQ(metadata->deviceId, QStringLiteral("d"));
    // The session id is optional: leaving it out is accepted and recorded by this flag, but once
    // the key is present a null, a text or a fraction refuses the whole request.
    EXPECT_FALSE(metadata->hasSessionId);
}

TEST(TerminalPayloads, LengthPrefixesOutsideOneToOneMebibyteEndTheStream) {
    TerminalPayloadBuffer buffer;
    // Nine bytes: a four-byte length, then the five of "hello". The appends below cut it after
    // byte 3, inside the length, and after byte 8, inside the payload.
    const QByteArray packet = lengthPrefixed("hello");
    buffer.append(packet.left(3));
    EXPECT_FALSE(buffer.next());
    // Too little data and a broken stream both make next() return nothing; only invalid() tells
    // them apart.
    EXPECT_FALSE(buffer.invalid());
    buffer.append(packet.mid(3, packet.size() - 4));  // one byte short of the whole payload
    EXPECT_FALSE(buffer.next());
    // The last byte arrives together with a whole second packet, so the buffer must hand out one
    // payload per call and keep the rest for the next.
    buffer.append(packet.right(1) + lengthPrefixed("x"));
    EXPECT_EQ(buffer.next(), QByteArray("hello"));
    EXPECT_EQ(buffer.next(), QByteArray("x"));
    EXPECT_FALSE(buffer.next());
    EXPECT_FALSE(buffer.invalid());
    // Three bytes of a prefix are no length yet, even when all are zero.
    TerminalPayloadBuffer partial;
    // A fourth zero byte would complete a length of 0, which is refused below; until it arrives
    // the buffer has to wait.
    partial.append(QByteArray(3, '\0'));
    EXPECT_FALSE(partial.next());
    EXPECT_FALSE(partial.invalid());

    // The two lengths just outside the accepted range, one below the smallest and one above the
    // largest.
    for (const uint32_t length : {0u, kMaxTerminalPayload + 1}) {
        TerminalPayloadBuffer bad;
        QByteArray prefix(4, '\0');
        // The length goes lowest byte first, the cast keeping the low eight bits of each shift:
        // 0x100001 would become 01 00 10 00.
        for (int i = 0; i < 4; ++i) prefix[i] = static_cast<char>(length >> (8 * i));
        bad.append(prefix);  // the prefix alone already ends the stream
        EXPECT_FALSE(bad.next());
        EXPECT_TRUE(bad.invalid()) << length;
    }
    // The largest payload passes once complete.
    TerminalPayloadBuffer large;
    // The upper bound is inclusive, so this guards against an off-by-one in the length check.
    large.append(lengthPrefixed(QByteArray(kMaxTerminalPayload, 'z')));
    const auto payload = large.next();
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->size(), static_cast<int>(kMaxTerminalPayload));
}

// Builds a binding message by hand: four magic bytes, version, kind, a 16-bit body length, then
// the body of a 32-bit session id and the name, numbers lowest byte first. The body length is a
// separate argument so a test can make it disagree with the name; a truthful one is 4 plus the
// name's size in bytes.
QByteArray binding(uint8_t version, uint8_t kind, uint16_t bodyLength, uint32_t sessionId, const QByteArray& name) {
    QByteArray out("TLOC");
    out.append(static_cast<char>(version)).append(static_cast<char>(kind));
    out.append(static_cast<char>(bodyLength & 0xff)).append(static_cast<char>(bodyLength >> 8));
    for (int i = 0; i < 4; ++i) out.append(static_cast<char>(sessionId >> (8 * i)));
    return out + name;
}

TEST(TerminalPayloads, OnlyAWellFormedSessionBindingIsTakenFromOrvoCli) {
    // The two characters take three UTF-8 bytes each, hence 4 + 6: the length counts bytes, not
    // characters.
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
    // The length passed with this name is truthful, so the name's size, one byte over the limit,
    // is the only ground for refusal.
    const QByteArray tooLong(1025, 'n');
    EXPECT_FALSE(decodeSessionBinding(binding(1, 2, 4 + 1025, 9, tooLong)));
    EXPECT_FALSE(decodeSessionBinding(binding(0, 2, 5, 9, "a")));   // version
    EXPECT_FALSE(decodeSessionBinding(binding(1, 2, 4, 9, "a")));   // length short of the name
    QByteArray otherMagic = binding(1, 2, 5, 9, "a");
    // Changes just the last magic byte, so a check that compares fewer than four would let this
    // through.
    otherMagic[3] = 'X';
    EXPECT_FALSE(decodeSessionBinding(otherMagic));
    // The shortest and longest names go.
    const auto shortest = decodeSessionBinding(binding(1, 2, 5, 0xffffffffu, "a"));
    ASSERT_TRUE(shortest);
    // The largest id must come back as unsigned; sign trouble while joining the four bytes would
    // show here.
    EXPECT_EQ(shortest->sessionId, 0xffffffffu);
    EXPECT_EQ(shortest->sessionName, QStringLiteral("a"));
    const QByteArray longest(1024, 'n');
    const auto full = decodeSessionBinding(binding(1, 2, 4 + 1024, 1, longest));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->sessionName, QString::fromLatin1(longest));
}

TEST(TerminalPayloads, ClientMessagesHaveTheirFixedLayouts) {
    const auto failed = encodeRequestFailed(0x0102030405060708, 2, 1);
    ASSERT_TRUE(failed);
    // The request id fills the last eight bytes, lowest first, so its distinct bytes 01 to 08
    // appear reversed. Kind 2 and reason 1 sit at offsets 6 and 7, where the name message carries
    // its body length.
    EXPECT_EQ(*failed, QByteArray("TLOC\x01\x01\x02\x01\x08\x07\x06\x05\x04\x03\x02\x01", 16));
    // Kinds and reasons are both limited to 1 and 2; the refused rows step just outside one of
    // them while the other stays valid.
    const struct {
        uint8_t kind, reason;
        bool encoded;
    } requests[] = {{1, 1, true}, {1, 2, true}, {2, 2, true}, {0, 1, false}, {3, 1, false}, {1, 0, false}, {1, 3, false}};
    for (const auto& r : requests) {
        // An id of -1 has all its bits set, so a byte dropped or left at zero would break the run
        // of 0xff checked below. It also shows that a negative id is accepted, while 0 is refused
        // after the loop.
        const auto frame = encodeRequestFailed(-1, r.kind, r.reason);
        ASSERT_EQ(frame.has_value(), r.encoded) << int(r.kind) << "/" << int(r.reason);
        if (!frame) continue;
        EXPECT_EQ(frame->size(), 16);
        EXPECT_EQ(frame->at(6), char(r.kind));
        EXPECT_EQ(frame->at(7), char(r.reason));
        EXPECT_EQ(frame->mid(8), QByteArray(8, '\xff')) << "the request id, all its bytes";
    }
    EXPECT_FALSE(encodeRequestFailed(0, 1, 1));
    const auto renamed = encodeSessionNameChanged(QStringLiteral("ab"));
    ASSERT_TRUE(renamed);
    // The literal is split before "ab" because a hex escape takes in every hex digit that follows,
    // and \x00ab would be read as one character. The explicit size of 10 is needed because the
    // zero byte would otherwise end the array early.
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
    // 512 two-byte characters make 1024 bytes and pass, as do 341 three-byte ones plus one more
    // byte (1023 + 1). 513 two-byte ones make 1026 and are refused, though they are far fewer than
    // 1024 characters.
    for (const auto& [name, accepted] : bounds) {
        const auto frame = encodeSessionNameChanged(name);
        EXPECT_EQ(frame.has_value(), accepted) << name.toUtf8().size();
        if (frame) { EXPECT_EQ(frame->size(), 8 + name.toUtf8().size()); }
    }
}

TEST(TerminalAnswers, AttachCodesAnswerJsonWithALineEndOthersPlainText) {
    EXPECT_EQ(terminalFailureAnswer(QStringLiteral("offline"), 110),
              QByteArray(R"(resp:error:{"code":110,"message":"offline"})" "\n"));
    // The plain form leaves out the code and has no line end, unlike the JSON form.
    EXPECT_EQ(terminalFailureAnswer(QStringLiteral("Invalid IPC frame"), -1), QByteArray("resp:error:Invalid IPC frame"));
    // These six codes select the JSON form. The loop after this one tries values around and
    // between them, so a range check in place of the exact set would fail.
    for (int code : {102, 104, 105, 106, 110, 127}) {
        EXPECT_EQ(terminalFailureAnswer(QStringLiteral("m"), code),
                  QByteArray("resp:error:{\"code\":") + QByteArray::number(code) + ",\"message\":\"m\"}\n")
            << code;
    }
    for (int code : {0, 101, 103, 107, 111, 126, 128})
        EXPECT_EQ(terminalFailureAnswer(QStringLiteral("m"), code), QByteArray("resp:error:m")) << code;
    // The JSON starts after a 16-byte frame header, which mid(16) skips; the exit code keeps its
    // sign in the text.
    EXPECT_EQ(exitFrame(-1).mid(16), QByteArray(R"({"exit_code":-1})"));
    // The caller passes only a message; the code 2001 is supplied by errorFrame itself.
    EXPECT_EQ(errorFrame(QStringLiteral("x")).mid(16), QByteArray(R"({"code":2001,"message":"x"})"));
    // Byte 5 of the header tells the frames apart: 8 for an error, 6 for an exit.
    EXPECT_EQ(errorFrame(QStringLiteral("x")).at(5), 8);
    EXPECT_EQ(exitFrame(0).at(5), 6);
}

}  // namespace
}  // namespace client_ui::terminal
