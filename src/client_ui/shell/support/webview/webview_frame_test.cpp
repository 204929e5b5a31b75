#include "client_ui/shell/support/webview/webview_frame.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <string>

namespace client_ui::webview {
namespace {

using Kind = HostMessage::Kind;

HostMessage makeMessage(Kind kind, const char* action, std::uint64_t id, std::uint64_t generation,
                        QJsonObject payload = {}) {
    HostMessage message;
    message.kind = kind;
    message.action = QString::fromLatin1(action);
    message.id = id;
    message.generation = generation;
    message.payload = std::move(payload);
    return message;
}

QJsonObject bridgePayload(const QString& callback, const QString& message) {
    return QJsonObject{{"callback", callback}, {"message", message}};
}

QByteArray lengthPrefix(std::uint32_t length) {
    QByteArray prefix(4, '\0');
    prefix[0] = static_cast<char>(length >> 24);
    prefix[1] = static_cast<char>(length >> 16);
    prefix[2] = static_cast<char>(length >> 8);
    prefix[3] = static_cast<char>(length);
    return prefix;
}

QByteArray rawFrame(const QByteArray& json) { return lengthPrefix(static_cast<std::uint32_t>(json.size())) + json; }

// Decodes `stream` in one chunk with a fresh decoder.
bool decodeAll(const QByteArray& stream, QVector<HostMessage>* messages) {
    WebViewFrameDecoder decoder;
    return decoder.decode(stream, messages);
}

const HostMessage kNavigate = makeMessage(Kind::Command, "navigate", 7, 3, {{"url", "https://example.test/a"}});
const HostMessage kReady = makeMessage(Kind::Event, "ready", 0, 0, {{"api", "4.1"}, {"xid", "12345"}});
const HostMessage kReply =
    makeMessage(Kind::Reply, "evaluate", UINT64_MAX, UINT64_MAX, {{"result", QJsonArray{1, "two", true}}});
const HostMessage kBridge = makeMessage(Kind::Event, "bridge", 0, 1, bridgePayload("0", QString::fromUtf8("héllo")));

TEST(WebViewFrame, EncodedMessagesDecodeEqualUnderEveryTwoChunkSplit) {
    const QByteArray stream = encodeWebViewFrame(kNavigate) + encodeWebViewFrame(kReady) + encodeWebViewFrame(kReply) +
                              encodeWebViewFrame(kBridge);
    ASSERT_FALSE(encodeWebViewFrame(kNavigate).isEmpty());
    const QVector<HostMessage> expected{kNavigate, kReady, kReply, kBridge};

    for (int split = 0; split <= stream.size(); ++split) {
        WebViewFrameDecoder decoder;
        QVector<HostMessage> first;
        QVector<HostMessage> second;
        ASSERT_TRUE(decoder.decode(stream.left(split), &first)) << split;
        ASSERT_TRUE(decoder.decode(stream.mid(split), &second)) << split;
        EXPECT_EQ(first + second, expected) << "split at " << split;
        EXPECT_TRUE(decoder.isAtFrameBoundary());
    }
}

TEST(WebViewFrame, ByteByByteStreamDeliversEachMessageWhenItsLastByteArrives) {
    const QByteArray frame = encodeWebViewFrame(kReply);
    WebViewFrameDecoder decoder;
    QVector<HostMessage> messages;
    for (int i = 0; i < frame.size(); ++i) {
        ASSERT_TRUE(decoder.decode(frame.mid(i, 1), &messages));
        const bool last = i == frame.size() - 1;
        EXPECT_EQ(messages.size(), last ? 1 : 0) << i;
        EXPECT_EQ(decoder.isAtFrameBoundary(), last) << i;
    }
    EXPECT_EQ(messages.value(0), kReply);
}

TEST(WebViewFrame, WriterEmitsCompactJsonWithDecimalTextIds) {
    const QByteArray frame = encodeWebViewFrame(makeMessage(Kind::Command, "close", 18446744073709551615ULL, 0));
    const QByteArray json = frame.mid(4);
    EXPECT_EQ(frame.left(4), lengthPrefix(static_cast<std::uint32_t>(json.size())));
    EXPECT_FALSE(json.contains(' '));
    EXPECT_TRUE(json.contains(R"("id":"18446744073709551615")"));
    EXPECT_TRUE(json.contains(R"("generation":"0")"));
    EXPECT_TRUE(json.contains(R"("v":1)"));
}

// The body of a valid frame with one member replaced (or removed, or added).
QByteArray frameJson(const QByteArray& v = "1", const QByteArray& kind = R"("command")",
                     const QByteArray& action = R"("navigate")", const QByteArray& id = R"("5")",
                     const QByteArray& generation = R"("2")", const QByteArray& payload = "{}",
                     const QByteArray& extra = {}) {
    QByteArray json = "{";
    const auto member = [&json](const char* name, const QByteArray& value) {
        if (value.isNull()) return;
        if (json.size() > 1) json += ',';
        json += '"' + QByteArray(name) + "\":" + value;
    };
    member("v", v);
    member("kind", kind);
    member("action", action);
    member("id", id);
    member("generation", generation);
    member("payload", payload);
    if (!extra.isEmpty()) json += ',' + extra;
    return json + '}';
}

struct FrameCase {
    const char* name;
    QByteArray json;
    bool accepted;
};

TEST(WebViewFrame, FrameRulesTable) {
    const QByteArray absent;  // a null array leaves the member out
    const QByteArray bigMessage(65536, 'x');
    const FrameCase cases[] = {
        {"baseline command", frameJson(), true},
        {"members in another order",
         R"({"payload":{},"generation":"2","id":"5","action":"navigate","kind":"command","v":1})", true},
        {"v written as 1.0", frameJson("1.0"), true},
        {"v of 2", frameJson("2"), false},
        {"v as a string", frameJson(R"("1")"), false},
        {"missing member", frameJson("1", R"("command")", R"("navigate")", R"("5")", absent), false},
        {"seventh member", frameJson("1", R"("command")", R"("navigate")", R"("5")", R"("2")", "{}", R"("x":1)"),
         false},
        {"unknown kind", frameJson("1", R"("request")"), false},
        {"kind in upper case", frameJson("1", R"("Command")"), false},
        {"action not a string", frameJson("1", R"("command")", "7"), false},
        {"payload not an object", frameJson("1", R"("command")", R"("navigate")", R"("5")", R"("2")", "[]"), false},
        {"id as a JSON number", frameJson("1", R"("command")", R"("navigate")", "5"), false},
        {"id null", frameJson("1", R"("command")", R"("navigate")", "null"), false},
        {"generation as a JSON number", frameJson("1", R"("command")", R"("navigate")", R"("5")", "2"), false},
        {"generation null", frameJson("1", R"("command")", R"("navigate")", R"("5")", "null"), false},
        {"kind null", frameJson("1", "null"), false},
        {"kind as a number", frameJson("1", "0"), false},
        {"v null", frameJson("null"), false},
        {"action null", frameJson("1", R"("command")", "null"), false},
        {"payload null", frameJson("1", R"("command")", R"("navigate")", R"("5")", R"("2")", "null"), false},
        {"a member renamed",
         R"({"v":1,"kind":"command","action":"navigate","id":"5","gen":"2","payload":{}})", false},
        {"id with a leading zero", frameJson("1", R"("command")", R"("navigate")", R"("05")"), false},
        {"id with a plus sign", frameJson("1", R"("command")", R"("navigate")", R"("+5")"), false},
        {"id with a space", frameJson("1", R"("command")", R"("navigate")", R"(" 5")"), false},
        {"id empty", frameJson("1", R"("command")", R"("navigate")", R"("")"), false},
        {"id of 2^64 - 1", frameJson("1", R"("command")", R"("navigate")", R"("18446744073709551615")"), true},
        {"id of 2^64", frameJson("1", R"("command")", R"("navigate")", R"("18446744073709551616")"), false},
        {"generation with a leading zero", frameJson("1", R"("command")", R"("navigate")", R"("5")", R"("00")"), false},
        {"command with id 0", frameJson("1", R"("command")", R"("navigate")", R"("0")"), false},
        {"reply with id 0", frameJson("1", R"("reply")", R"("navigate")", R"("0")"), false},
        {"event with id 0", frameJson("1", R"("event")", R"("ready")", R"("0")"), true},
        {"event with an id", frameJson("1", R"("event")", R"("ready")", R"("1")"), false},
        {"reply with an event action", frameJson("1", R"("reply")", R"("ready")"), false},
        {"event with a command action", frameJson("1", R"("event")", R"("navigate")", R"("0")"), false},
        {"unknown action", frameJson("1", R"("command")", R"("download")"), false},
        {"action in another case", frameJson("1", R"("command")", R"("Navigate")"), false},
        {"bridge baseline",
         frameJson("1", R"("event")", R"("bridge")", R"("0")", R"("3")", R"({"callback":"9","message":"hi"})"), true},
        {"bridge with callback 0",
         frameJson("1", R"("event")", R"("bridge")", R"("0")", R"("3")", R"({"callback":"0","message":"hi"})"), true},
        {"bridge with generation 0",
         frameJson("1", R"("event")", R"("bridge")", R"("0")", R"("0")", R"({"callback":"9","message":"hi"})"), false},
        {"bridge as a command",
         frameJson("1", R"("command")", R"("bridge")", R"("1")", R"("3")", R"({"callback":"9","message":"hi"})"),
         false},
        {"bridge with an id",
         frameJson("1", R"("event")", R"("bridge")", R"("1")", R"("3")", R"({"callback":"9","message":"hi"})"), false},
        {"bridge with a third payload member",
         frameJson("1", R"("event")", R"("bridge")", R"("0")", R"("3")", R"({"callback":"9","message":"hi","x":1})"),
         false},
        {"bridge callback with a leading zero",
         frameJson("1", R"("event")", R"("bridge")", R"("0")", R"("3")", R"({"callback":"09","message":"hi"})"), false},
        {"bridge callback as a number",
         frameJson("1", R"("event")", R"("bridge")", R"("0")", R"("3")", R"({"callback":9,"message":"hi"})"), false},
        {"bridge message as a number",
         frameJson("1", R"("event")", R"("bridge")", R"("0")", R"("3")", R"({"callback":"9","message":7})"), false},
        {"bridge message null",
         frameJson("1", R"("event")", R"("bridge")", R"("0")", R"("3")", R"({"callback":"9","message":null})"), false},
        {"bridge without a message",
         frameJson("1", R"("event")", R"("bridge")", R"("0")", R"("3")", R"({"callback":"9","text":"hi"})"), false},
        {"bridge without a callback",
         frameJson("1", R"("event")", R"("bridge")", R"("0")", R"("3")", R"({"id":"9","message":"hi"})"), false},
        {"bridge with an empty message",
         frameJson("1", R"("event")", R"("bridge")", R"("0")", R"("3")", R"({"callback":"9","message":""})"), false},
        {"bridge message with NUL",
         frameJson("1", R"("event")", R"("bridge")", R"("0")", R"("3")", R"({"callback":"9","message":"a\u0000b"})"),
         false},
        {"bridge message of 65536 bytes",
         frameJson("1", R"("event")", R"("bridge")", R"("0")", R"("3")",
                   R"({"callback":"9","message":")" + bigMessage + R"("})"),
         true},
        {"bridge message of 65537 UTF-8 bytes",
         frameJson("1", R"("event")", R"("bridge")", R"("0")", R"("3")",
                   R"({"callback":"9","message":")" + bigMessage.left(65535) + "\xc3\xa9\"}"),
         false},
        {"payload nested to the shared limit",
         frameJson("1", R"("command")", R"("navigate")", R"("5")", R"("2")",
                   "{\"a\":" + QByteArray(510, '[') + QByteArray(510, ']') + "}"),
         true},
        {"payload nested past the shared limit",
         frameJson("1", R"("command")", R"("navigate")", R"("5")", R"("2")",
                   "{\"a\":" + QByteArray(511, '[') + QByteArray(511, ']') + "}"),
         false},
        {"not an object", R"(["command"])", false},
        {"not JSON", "{v:1}", false},
        {"trailing garbage", frameJson() + "x", false},
        {"overlong UTF-8 in a string",
         frameJson("1", R"("command")", R"("navigate")", R"("5")", R"("2")", "{\"a\":\"\xc0\xaf\"}"), false},
        {"UTF-16 surrogate encoded in UTF-8",
         frameJson("1", R"("command")", R"("navigate")", R"("5")", R"("2")", "{\"a\":\"\xed\xa0\x80\"}"), false},
        {"truncated UTF-8 sequence",
         frameJson("1", R"("command")", R"("navigate")", R"("5")", R"("2")", "{\"a\":\"\xe2\x82\"}"), false},
    };
    for (const FrameCase& c : cases) {
        QVector<HostMessage> messages;
        const bool accepted = decodeAll(rawFrame(c.json), &messages);
        EXPECT_EQ(accepted, c.accepted) << c.name;
        EXPECT_EQ(messages.size(), c.accepted ? 1 : 0) << c.name;
    }
}

TEST(WebViewFrame, LengthLimits) {
    // A valid message whose JSON text is exactly 1 MiB long.
    QByteArray maximal =
        R"({"v":1,"kind":"command","action":"evaluate","id":"1","generation":"1","payload":{"script":")";
    const QByteArray tail = R"("}})";
    maximal += QByteArray(static_cast<int>(kMaxWebViewFrameBytes) - maximal.size() - tail.size(), 'x') + tail;
    ASSERT_EQ(maximal.size(), static_cast<int>(kMaxWebViewFrameBytes));

    QVector<HostMessage> messages;
    EXPECT_TRUE(decodeAll(rawFrame(maximal), &messages));
    ASSERT_EQ(messages.size(), 1);
    const HostMessage fits = messages[0];
    EXPECT_FALSE(decodeAll(lengthPrefix(0), &messages));
    // The oversize length fails as soon as it is read, before any body.
    EXPECT_FALSE(decodeAll(lengthPrefix(kMaxWebViewFrameBytes + 1), &messages));
    EXPECT_FALSE(decodeAll(lengthPrefix(UINT32_MAX), &messages));

    // The encoder refuses a message whose text would pass the limit by one byte.
    EXPECT_EQ(encodeWebViewFrame(fits).size(), static_cast<int>(kMaxWebViewFrameBytes) + 4);
    HostMessage tooLong = fits;
    tooLong.payload.insert("script", fits.payload.value("script").toString() + 'x');
    EXPECT_TRUE(encodeWebViewFrame(tooLong).isEmpty());
}

TEST(WebViewFrame, EncoderRefusesInvalidMessages) {
    const HostMessage invalid[] = {
        makeMessage(Kind::Command, "navigate", 0, 1),
        makeMessage(Kind::Reply, "ready", 1, 1),
        makeMessage(Kind::Event, "ready", 1, 0),
        makeMessage(Kind::Event, "navigate", 0, 0),
        makeMessage(Kind::Event, "bridge", 0, 0, bridgePayload("1", "x")),
        makeMessage(Kind::Command, "bridge", 0, 3, bridgePayload("1", "x")),
        makeMessage(Kind::Reply, "bridge", 0, 3, bridgePayload("1", "x")),
        makeMessage(static_cast<Kind>(3), "navigate", 1, 1),
        HostMessage{},
    };
    for (const HostMessage& message : invalid) {
        EXPECT_FALSE(message.isValid()) << message.action.toStdString();
        EXPECT_TRUE(encodeWebViewFrame(message).isEmpty()) << message.action.toStdString();
    }
}

// Every action of the channel travels as its own kinds only: a request
// action as a command or a reply with an id, an event action as an event
// without one.
TEST(WebViewFrame, EachActionTravelsOnlyAsItsOwnKinds) {
    const char* const requestActions[] = {"configure", "visibility", "navigate",
                                          "load_html", "back",       "reload",
                                          "evaluate",  "file_chooser_select", "file_chooser_cancel",
                                          "close"};
    const char* const eventActions[] = {"ready",        "navigation_started", "navigation_finished", "history",
                                        "file_chooser", "closed",             "error"};
    for (const char* action : requestActions) {
        EXPECT_TRUE(makeMessage(Kind::Command, action, 1, 1).isValid()) << action;
        EXPECT_TRUE(makeMessage(Kind::Reply, action, 1, 1).isValid()) << action;
        EXPECT_FALSE(makeMessage(Kind::Event, action, 0, 1).isValid()) << action;
    }
    for (const char* action : eventActions) {
        EXPECT_TRUE(makeMessage(Kind::Event, action, 0, 1).isValid()) << action;
        EXPECT_FALSE(makeMessage(Kind::Command, action, 1, 1).isValid()) << action;
        EXPECT_FALSE(makeMessage(Kind::Reply, action, 1, 1).isValid()) << action;
    }
}

TEST(WebViewFrame, MessagesDifferingInOneMemberAreUnequal) {
    const HostMessage base = makeMessage(Kind::Command, "navigate", 7, 3, {{"url", "https://example.test/a"}});
    HostMessage otherKind = base;
    otherKind.kind = Kind::Reply;
    HostMessage otherAction = base;
    otherAction.action = QStringLiteral("reload");
    HostMessage otherId = base;
    otherId.id = 8;
    HostMessage otherGeneration = base;
    otherGeneration.generation = 4;
    HostMessage otherPayload = base;
    otherPayload.payload.insert("url", "https://example.test/b");
    EXPECT_EQ(base, HostMessage(base));
    for (const HostMessage& other : {otherKind, otherAction, otherId, otherGeneration, otherPayload}) {
        EXPECT_NE(base, other) << other.action.toStdString() << " " << other.id << " " << other.generation;
    }
}

TEST(WebViewFrame, CanonicalDecimalTable) {
    const struct {
        const char* text;
        std::optional<std::uint64_t> value;
    } cases[] = {
        {"0", 0},
        {"9", 9},
        {"10", 10},
        {"90", 90},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"100000000000000000000", std::nullopt},
        {"", std::nullopt},
        {"00", std::nullopt},
        {"01", std::nullopt},
        {"-1", std::nullopt},
        {"1a", std::nullopt},
        {"1/", std::nullopt},
        {"1:", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseCanonicalDecimal(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST(WebViewFrame, BadFramePoisonsTheDecoderAndDropsTheWholeChunk) {
    const QByteArray good = encodeWebViewFrame(kNavigate);
    WebViewFrameDecoder decoder;
    QVector<HostMessage> messages{kReady};
    EXPECT_FALSE(decoder.decode(good + rawFrame(frameJson("2")), &messages));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_FALSE(decoder.isAtFrameBoundary());

    messages = {kReady};
    EXPECT_FALSE(decoder.decode(good + good, &messages));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_FALSE(decoder.isAtFrameBoundary());
}

TEST(WebViewFrame, FrameBoundaryTracksPartialFrames) {
    const QByteArray frame = encodeWebViewFrame(kNavigate);
    WebViewFrameDecoder decoder;
    QVector<HostMessage> messages;
    EXPECT_TRUE(decoder.isAtFrameBoundary());
    ASSERT_TRUE(decoder.decode(frame.left(frame.size() / 2), &messages));
    EXPECT_FALSE(decoder.isAtFrameBoundary());
    ASSERT_TRUE(decoder.decode(frame.mid(frame.size() / 2), &messages));
    EXPECT_TRUE(decoder.isAtFrameBoundary());
    ASSERT_TRUE(decoder.decode(frame.left(2), &messages));
    EXPECT_FALSE(decoder.isAtFrameBoundary());
    ASSERT_TRUE(decoder.decode({}, &messages));
    EXPECT_FALSE(decoder.isAtFrameBoundary());
}

}  // namespace
}  // namespace client_ui::webview
