#include "client_ui/uikit/boxes/kit_texts.h"

namespace ui_kit {
namespace kit_texts {

// Until the UI text table is linked here, the Chinese rows themselves.
const QString& cancel() {
    static const QString text = QStringLiteral("取消");
    return text;
}
const QString& operationFailed() {
    static const QString text = QStringLiteral("操作失败");
    return text;
}
const QString& checkNetworkAndRetry() {
    static const QString text = QStringLiteral("请检查网络状态或重试。");
    return text;
}
const QString& gotIt() {
    static const QString text = QStringLiteral("知道了");
    return text;
}
const QString& confirm() {
    static const QString text = QStringLiteral("确定");
    return text;
}

const QString& upToCharacters() {
    static const QString text = QStringLiteral("最多可输入%1个字符");
    return text;
}

}  // namespace kit_texts
}  // namespace ui_kit
