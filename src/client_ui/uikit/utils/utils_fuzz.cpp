// Outside bytes through the kit's parsers and text fitting: JSON, checked
// UTF-8, token fitting (text and token taken from the input) and QR encoding.
#include "client_ui/uikit/utils/image_render.h"
#include "client_ui/uikit/utils/json_files.h"
#include "client_ui/uikit/utils/log_stream.h"
#include "client_ui/uikit/utils/text_metrics.h"
#include "tests/support/offscreen_fuzz_application.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QJsonArray>
#include <QJsonObject>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orvo_test::ensureOffscreenApplication("orvo_uikit_utils_fuzz");
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    QJsonObject object;
    QJsonArray array;
    QJsonParseError error;
    if (ui_kit::parseJsonObject(bytes, &object, &error)) ui_kit::jsonObjectToString(object);
    ui_kit::parseJsonArray(bytes, &array, nullptr);
    // The same bytes through a file, as settings and caches are read.
    static const QString file =
        QDir::temp().filePath(QStringLiteral("orvo_uikit_utils_fuzz_%1.json").arg(QCoreApplication::applicationPid()));
    if (ui_kit::writeFileBytes(file, bytes)) {
        ui_kit::readJsonObjectFile(file, &object, &error);
        QFile::remove(file);
    }

    const QString text = ui_kit::qStringFromUtf8Checked(std::string(bytes.constData(), size_t(bytes.size())));
    const QString decoded = QString::fromUtf8(bytes);
    if (size > 2) {
        const int width = data[0] % 200;
        // Each shortening step lays the text out again: keep the token short so
        // that a run stays cheap.
        const int maxLines = data[1] % 4;
        const int cut = decoded.size() / 2;
        const QString token = decoded.left(160).mid(cut / 4, 12);
        QFont font;
        font.setPixelSize(12);
        ui_kit::fitTokenText(font, QTextOption::WrapAtWordBoundaryOrAnywhere, decoded.left(160), token, width,
                             maxLines);
        ui_kit::wrappedLineCount(font, decoded.left(160), width - 20);
        ui_kit::lastLineWidth(font, decoded.left(160), width - 20);
    }
    // Encoding tries every mask of the symbol, so QR runs on a quarter of
    // the inputs: short texts, and now and then a long one (past the largest
    // symbol when the input is long enough).
    if (size % 4 == 0) ui_kit::makeQrImage(decoded.left(size % 64 == 0 ? 1400 : 60), 1);
    (void)text;
    return 0;
}
