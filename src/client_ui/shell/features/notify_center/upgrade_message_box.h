#pragma once

// The upgrade notification (type 2): subtype 5 announces a prepared new
// version (`id` the version, `text` its notes with "|" between lines) with a
// button that asks for the upgrade and, while automatic updates are off, a
// check box that turns them on; subtype 6 tells the result of an upgrade
// (`success`, `text` the detail) and, after a failure, sends the user to the
// official download page. showUpgradeResult is how the upgrade flow shows
// the result. GUI thread only.

#include "client_ui/shell/features/notify_center/notify_content_base.h"
#include "client_ui/shell/features/notify_center/notify_message.h"

#include <string>

class QUrl;

namespace client_core::config {
class ConfigStore;
}

namespace client_ui::notify_center {

class NotifyBottomWidget;
class NotifyMiddleWidget;
class NotifyTitleWidget;

class UpgradeMessageBox : public NotifyContentBase {
    Q_OBJECT
public:
    UpgradeMessageBox(const NotifyMessage& message, QWidget* parent);

    NotifyMiddleWidget* middleWidget() const { return middle_; }
    NotifyBottomWidget* bottomWidget() const { return bottom_; }

    // The client's configuration store; tests give their own.
    static void setConfigStoreForTesting(client_core::config::ConfigStore* store);

public Q_SLOTS:
    void onOkBtnClicked();

Q_SIGNALS:
    // The user asked to install `version` (the request's full id).
    void upgradeRequested(const QString& version);

private:
    void addAutoUpdateCheckBox();

    NotifyMessage message_;
    NotifyTitleWidget* title_ = nullptr;
    NotifyMiddleWidget* middle_ = nullptr;
    NotifyBottomWidget* bottom_ = nullptr;
};

// Shows the result of an upgrade; a success closes itself after 3 s unless
// `context` is gone by then.
void showUpgradeResult(QObject* context, bool succeeded, const QString& notes, const QString& version);

// The analytics event of the box's button.
void reportUpgradeClick(const std::string& content, const std::string& eventName, bool state,
                        const std::string& stateText, const std::string& typeText);

// The official download page: the download site's host (a setting, see
// setOfficialSiteHost) with the fixed path of the page.
QUrl officialSiteUrl();
// "https://host" without a trailing "/"; an empty text restores the default.
void setOfficialSiteHost(const QString& schemeAndHost);

}  // namespace client_ui::notify_center
