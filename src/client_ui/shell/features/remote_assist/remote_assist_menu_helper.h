#pragma once

// Pops up the two drop-down menus of the own-code area (how often the code
// refreshes, which codes are accepted) and turns their choices into typed
// signals. The content creates one per opened menu and deletes it when the
// menu returns. GUI thread only.

#include <QObject>
#include <QRect>
#include <memory>

#include "client_ui/shell/features/remote_assist/remote_assist_metatypes.h"

namespace ui_kit {
class NewMenuObject;
}

namespace client_ui::remote_assist {

class RemoteAssistMenuHelper : public QObject {
    Q_OBJECT
public:
    explicit RemoteAssistMenuHelper(QObject* parent = nullptr);
    ~RemoteAssistMenuHelper() override;

    // Both run the menu modally under the anchor (global coordinates) and
    // return when it closes.
    void showRefreshCodeMenu(client_core::remote_assist::RemoteAssistRefreshType current, const QRect& anchor,
                             double scale);
    void showVerifyCodeTypeMenu(client_core::remote_assist::RemoteAssistVerifyCodeType current, const QRect& anchor,
                                double scale);

    // The menu trees with the current entry checked, as the menus show them;
    // null when the description is missing.
    std::unique_ptr<ui_kit::NewMenuObject> buildRefreshMenu(client_core::remote_assist::RemoteAssistRefreshType current,
                                                            double scale);
    std::unique_ptr<ui_kit::NewMenuObject> buildVerifyCodeTypeMenu(
        client_core::remote_assist::RemoteAssistVerifyCodeType current, double scale);

    // Called by the menu items.
    Q_INVOKABLE void setRefreshCodeFrequency(int int_param, const QString& str_param);
    Q_INVOKABLE void setVerifyCodeType(int int_param, const QString& str_param);
    Q_INVOKABLE void onModifyCustomizeCode(int int_param, const QString& str_param);

Q_SIGNALS:
    void sigSetRefreshCodeFrequency(client_core::remote_assist::RemoteAssistRefreshType refresh_type);
    void sigSetVerifyCodeType(client_core::remote_assist::RemoteAssistVerifyCodeType verify_type);
    void sigModifyCustomizeCode();

private:
    void runMenu(std::unique_ptr<ui_kit::NewMenuObject> tree, const QPoint& position);

    int currentRefreshType_ = 5;
};

}  // namespace client_ui::remote_assist
