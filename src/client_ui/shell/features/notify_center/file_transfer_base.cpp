#include "client_ui/shell/features/notify_center/file_transfer_base.h"

#include "client_ui/shell/features/notify_center/notify_message.h"
#include "client_ui/uikit/theme/theme_font.h"
#include "client_ui/uikit/utils/text_metrics.h"

#include <QFont>

namespace client_ui::notify_center {

FileTransferBase::FileTransferBase(const NotifyMessage& request, QWidget* parent)
    : NotifyContentBase(parent), device_name(request.device_name), subtype(request.subtype) {
    setFocusPolicy(Qt::NoFocus);
}

QString FileTransferBase::elideText(const QString& text, int width) {
    QFont font(ui_kit::defaultFontFamily());
    font.setPixelSize(14);
    font.setWeight(QFont::Normal);
    return ui_kit::elideText(text, width, font, Qt::ElideMiddle);
}

QString FileTransferBase::captioned(const QString& caption, const QString& value) {
    return caption.endsWith(QLatin1Char(':')) ? caption + QLatin1Char(' ') + value : caption + value;
}

}  // namespace client_ui::notify_center
