/*
 * Turns messages into length-prefixed JSON frames and cuts a received byte stream back into
 * messages. The encoder checks the message, writes its JSON text and puts the length in front. The
 * decoder collects the length bytes and then the body in one buffer, which may take several calls,
 * and has each complete body parsed and checked before it moves on to the next frame. Both
 * directions apply the same message rules and the same size limit, so a frame built here is not
 * too long for the decoder.
 */
#include "client_ui/shell/support/webview/webview_frame.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <algorithm>
#include <optional>
#include <string_view>

#include "utils/string/json_utils.h"
#include "utils/string/string_utils.h"

namespace client_ui::webview {
namespace {

constexpr int kLengthBytes = 4;
// The count is compared with the object's size and each member is then checked by name, so an
// unknown member is refused as well as a missing one.
constexpr int kFrameMembers = 6;

std::optional<HostMessage::Kind> kindFromName(const QJsonValue& value) {
    const QString name = value.toString();
    if (!value.isString()) return std::nullopt;
    if (name == QLatin1String("command")) return HostMessage::Kind::Command;
    if (name == QLatin1String("event")) return HostMessage::Kind::Event;
    if (name == QLatin1String("reply")) return HostMessage::Kind::Reply;
    return std::nullopt;
}

std::optional<std::uint64_t> decimalMember(const QJsonValue& value) {
    if (!value.isString()) return std::nullopt;
    return parseCanonicalDecimal(value.toString());
}

// The message of one frame's JSON text, or nothing when the frame is bad.
std::optional<HostMessage> parseFrameText(const char* data, int size) {
    const std::string_view text(data, static_cast<std::size_t>(size));
    // Both checks run on the raw bytes before the JSON parser sees them, so badly encoded or too
    // deeply nested text never reaches it.
    if (!utils::string::isValidUtf8(text) || !utils::json::withinDepthLimit(text)) return std::nullopt;
    QJsonParseError error{};
    // fromRawData borrows the bytes without copying them; the decoder clears its buffer only after
    // this function has returned.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromRawData(data, size), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    if (object.size() != kFrameMembers) return std::nullopt;

    const QJsonValue version = object.value(QStringLiteral("v"));
    const QJsonValue action = object.value(QStringLiteral("action"));
    const QJsonValue payload = object.value(QStringLiteral("payload"));
    // An absent member reads as undefined and fails its type check here. The version may be
    // written 1 or 1.0, but not as the text "1".
    if (!version.isDouble() || version.toDouble() != 1.0 || !action.isString() || !payload.isObject()) {
        return std::nullopt;
    }
    const auto kind = kindFromName(object.value(QStringLiteral("kind")));
    if (!kind) return std::nullopt;
    const auto id = decimalMember(object.value(QStringLiteral("id")));
    if (!id) return std::nullopt;
    const auto generation = decimalMember(object.value(QStringLiteral("generation")));
    if (!generation) return std::nullopt;

    HostMessage message;
    message.kind = *kind;
    message.action = action.toString();
    message.payload = payload.toObject();
    message.id = *id;
    message.generation = *generation;
    if (!message.isValid()) return std::nullopt;
    return message;
}

std::uint32_t readBigEndian32(const QByteArray& bytes) {
    // The step through unsigned char matters where char is signed: a byte 0x80 would otherwise
    // widen to 0xFFFFFF80 and spoil the higher bytes.
    const auto byte = [&bytes](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
    return (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
}

}  // namespace

QByteArray encodeWebViewFrame(const HostMessage& message) {
    if (!message.isValid()) return {};
    QJsonObject object;
    object.insert(QStringLiteral("v"), 1);
    object.insert(QStringLiteral("kind"), hostMessageKindName(message.kind));
    object.insert(QStringLiteral("action"), message.action);
    // Both numbers travel as text because a double holds whole numbers exactly only up to 2^53,
    // and these have 64 bits.
    object.insert(QStringLiteral("id"), QString::number(message.id));
    object.insert(QStringLiteral("generation"), QString::number(message.generation));
    object.insert(QStringLiteral("payload"), message.payload);
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (text.isEmpty() || static_cast<std::uint64_t>(text.size()) > kMaxWebViewFrameBytes) return {};

    // A text of 300 bytes gets the length bytes 00 00 01 2C.
    const auto length = static_cast<std::uint32_t>(text.size());
    QByteArray frame;
    frame.reserve(kLengthBytes + text.size());
    frame.append(static_cast<char>(length >> 24));
    frame.append(static_cast<char>(length >> 16));
    frame.append(static_cast<char>(length >> 8));
    frame.append(static_cast<char>(length));
    frame.append(text);
    return frame;
}

bool WebViewFrameDecoder::decode(const QByteArray& chunk, QVector<HostMessage>* messages) {
    messages->clear();
    if (failed_) return false;
    int position = 0;
    while (position < chunk.size()) {
        if (buffer_.size() < kLengthBytes) {
            // With two length bytes held and ten bytes in the chunk, two are taken here and eight
            // are left for the body.
            const int take = std::min(kLengthBytes - buffer_.size(), chunk.size() - position);
            buffer_.append(chunk.constData() + position, take);
            position += take;
            if (buffer_.size() < kLengthBytes) break;
        }
        // Zero can mean "length not read yet" because a frame of length 0 is refused. The limit is
        // checked before the reserve, so a bad length cannot ask for a huge buffer.
        if (expectedLength_ == 0) {
            expectedLength_ = readBigEndian32(buffer_);
            if (expectedLength_ == 0 || expectedLength_ > kMaxWebViewFrameBytes) return fail(messages);
            buffer_.reserve(kLengthBytes + static_cast<int>(expectedLength_));
        }
        const int frameSize = kLengthBytes + static_cast<int>(expectedLength_);
        // Never takes more than this frame still needs, so the bytes of the next frame stay in the
        // chunk for another round. It is 0 when the chunk ends right after the length bytes.
        const int take = std::min(chunk.size() - position, frameSize - buffer_.size());
        buffer_.append(chunk.constData() + position, take);
        position += take;
        if (buffer_.size() < frameSize) continue;

        auto message = parseFrameText(buffer_.constData() + kLengthBytes, static_cast<int>(expectedLength_));
        // This also drops the messages of good frames completed earlier in the same chunk.
        if (!message) return fail(messages);
        messages->append(std::move(*message));
        buffer_.clear();
        expectedLength_ = 0;
    }
    return true;
}

bool WebViewFrameDecoder::isAtFrameBoundary() const { return !failed_ && buffer_.isEmpty(); }

// Forgets the partial frame and any messages collected, and returns false so that decode can
// return its result directly.
bool WebViewFrameDecoder::fail(QVector<HostMessage>* messages) {
    failed_ = true;
    buffer_.clear();
    expectedLength_ = 0;
    messages->clear();
    return false;
}

}  // namespace client_ui::webview
