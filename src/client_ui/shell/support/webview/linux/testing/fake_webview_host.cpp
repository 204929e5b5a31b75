// A scripted stand-in for orvo_webview_host, for the client's error paths.
// It runs the lines of the file named by ORVO_FAKE_HOST_SCRIPT in order:
//
//   send {"kind":"event","action":"ready","id":0,"generation":0,"payload":{...}}
//            one frame ("$id" and "$gen" stand for the last expected command's)
//   raw <hex>          bytes as they stand
//   expect <action>    reads frames until a command with this action arrives
//   reply {...}        answers the last expected command with this payload
//   sleep <ms>         waits
//   hang               stops reading and waits until killed
//   echo               answers every "evaluate" with its script, until EOF
//   drain              reads until the client closes the pipe
//   exit <code>        ends with this code
//
// Every command frame read is appended as one JSON line to
// ORVO_FAKE_HOST_LOG when set, and the program's arguments are written, one
// a line, to ORVO_FAKE_HOST_ARGS when set. Without a script the program
// exits 64.
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <thread>

#include "client_ui/shell/support/webview/webview_frame.h"

namespace {

using client_ui::webview::encodeWebViewFrame;
using client_ui::webview::HostMessage;
using client_ui::webview::hostMessageKindName;
using client_ui::webview::WebViewFrameDecoder;

WebViewFrameDecoder gDecoder;
std::deque<HostMessage> gQueue;
HostMessage gLast;
QFile gLog;

bool writeAll(const QByteArray& bytes) {
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::write(1, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (count <= 0) return false;
        done += count;
    }
    return true;
}

void logCommand(const HostMessage& message) {
    if (!gLog.isOpen()) return;
    const QJsonObject line{{"kind", hostMessageKindName(message.kind)},
                           {"action", message.action},
                           {"id", QString::number(message.id)},
                           {"generation", QString::number(message.generation)},
                           {"payload", message.payload}};
    gLog.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + "\n");
    gLog.flush();
}

// The next frame from the client; false at end of input or a bad stream.
bool nextFrame(HostMessage* out) {
    while (gQueue.empty()) {
        char buffer[65536];
        const ssize_t count = ::read(0, buffer, sizeof buffer);
        if (count <= 0) return false;
        QVector<HostMessage> frames;
        if (!gDecoder.decode(QByteArray(buffer, static_cast<int>(count)), &frames)) return false;
        for (const HostMessage& frame : frames) {
            logCommand(frame);
            gQueue.push_back(frame);
        }
    }
    *out = gQueue.front();
    gQueue.pop_front();
    return true;
}

HostMessage messageFromJson(QString text) {
    text.replace(QStringLiteral("$id"), QString::number(gLast.id));
    text.replace(QStringLiteral("$gen"), QString::number(gLast.generation));
    const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
    HostMessage message;
    const QString kind = object.value("kind").toString();
    message.kind = kind == "event"   ? HostMessage::Kind::Event
                   : kind == "reply" ? HostMessage::Kind::Reply
                                     : HostMessage::Kind::Command;
    message.action = object.value("action").toString();
    message.id = object.value("id").toVariant().toULongLong();
    message.generation = object.value("generation").toVariant().toULongLong();
    message.payload = object.value("payload").toObject();
    return message;
}

int run(const QStringList& lines) {
    for (const QString& line : lines) {
        const QString verb = line.section(' ', 0, 0);
        const QString rest = line.section(' ', 1);
        if (verb == "send") {
            if (!writeAll(encodeWebViewFrame(messageFromJson(rest)))) return 70;
        } else if (verb == "raw") {
            if (!writeAll(QByteArray::fromHex(rest.toLatin1()))) return 70;
        } else if (verb == "expect") {
            do {
                if (!nextFrame(&gLast)) return 71;
            } while (gLast.action != rest);
        } else if (verb == "reply") {
            HostMessage reply{HostMessage::Kind::Reply, gLast.action, gLast.id, gLast.generation,
                              QJsonDocument::fromJson(rest.toUtf8()).object()};
            if (!writeAll(encodeWebViewFrame(reply))) return 70;
        } else if (verb == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(rest.toInt()));
        } else if (verb == "hang") {
            for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
        } else if (verb == "echo") {
            HostMessage command;
            while (nextFrame(&command)) {
                if (command.action != "evaluate") continue;
                const QJsonObject payload{{"ok", true}, {"value", command.payload.value("script")}};
                if (!writeAll(encodeWebViewFrame(
                        {HostMessage::Kind::Reply, command.action, command.id, command.generation, payload})))
                    return 70;
            }
        } else if (verb == "drain") {
            HostMessage ignored;
            while (nextFrame(&ignored)) {
            }
        } else if (verb == "exit") {
            return rest.toInt();
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* args = std::getenv("ORVO_FAKE_HOST_ARGS")) {
        QFile out(QString::fromLocal8Bit(args));
        if (out.open(QIODevice::WriteOnly))
            for (int i = 1; i < argc; ++i) out.write(QByteArray(argv[i]) + '\n');
    }
    const char* script = std::getenv("ORVO_FAKE_HOST_SCRIPT");
    QFile file(script != nullptr ? QString::fromLocal8Bit(script) : QString());
    if (script == nullptr || !file.open(QIODevice::ReadOnly)) return 64;
    if (const char* log = std::getenv("ORVO_FAKE_HOST_LOG")) {
        gLog.setFileName(QString::fromLocal8Bit(log));
        gLog.open(QIODevice::WriteOnly | QIODevice::Append);
    }
    QStringList lines;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.trimmed().isEmpty()) lines << QString::fromUtf8(line.trimmed());
    return run(lines);
}
