// Page posts as the client reads them: the skeleton page's bridge message
// and the feedback page's message with its callback path and arguments.
// Whatever the page sends, an accepted function name is a safe identifier,
// and a callback script is a dotted chain of safe identifiers applied to
// one JSON array with no raw line separators in it.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "client_ui/shell/features/feedback/feedback_widget.h"
#include "client_ui/shell/support/webview/skeleton_webview/skeleton_webview.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

void checkScript(const QString& path, const QJsonArray& arguments) {
    const QString script = client_ui::feedback::buildCallbackScript(path, arguments);
    if (script.isEmpty()) return;
    check(path.size() >= 1 && path.size() <= 256);
    for (const QString& part : path.split(QLatin1Char('.'))) check(client_ui::webview::isSafeJsIdentifier(part));
    check(script.startsWith(path + QStringLiteral(".apply(null,[")) && script.endsWith(QStringLiteral("]);")));
    check(!script.contains(QChar(0x2028)) && !script.contains(QChar(0x2029)));
    check(script.toUtf8().size() <= 2 * 1048576 + path.toUtf8().size() + 16);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));

    QJsonObject message;
    if (client_ui::webview::parseBridgeMessage(text, message)) {
        const QJsonValue function = message.value(QStringLiteral("functions"));
        check(function.isString() && client_ui::webview::isSafeJsIdentifier(function.toString()));
        check(!message.contains(QStringLiteral("externdata")) ||
              message.value(QStringLiteral("externdata")).isObject());
    } else {
        check(message.isEmpty());
    }

    // The feedback page's form: the path and the arguments as the page
    // wrote them, and the input itself as a path and as an argument.
    QJsonObject root;
    if (client_ui::webview::parseJsonObject(text, root)) {
        QJsonObject params;
        if (client_ui::webview::parseJsonObject(root.value(QStringLiteral("params")).toString(), params)) {
            const QJsonValue args = params.value(QStringLiteral("args"));
            checkScript(params.value(QStringLiteral("on_success")).toString(),
                        args.isArray() ? args.toArray() : QJsonArray{args});
        }
    }
    checkScript(text, QJsonArray{text});
    const int cut = text.indexOf(QLatin1Char('\n'));
    if (cut > 0) checkScript(text.left(cut), QJsonArray{text.mid(cut + 1)});
    return 0;
}
