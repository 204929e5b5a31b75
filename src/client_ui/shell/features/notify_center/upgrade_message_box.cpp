/*
 * Builds the card that offers a new version or tells how an upgrade ended, and turns its button
 * into a signal, a report or a browser page. The constructor picks texts, icon and button by the
 * message's subtype, and onOkBtnClicked later branches on the same stored message, so the two must
 * agree on what a subtype means. showUpgradeResult works from the other end: it makes such a
 * message and hands it to the notification manager. The test store and the site host are
 * process-wide and not locked.
 */
#include "client_ui/shell/features/notify_center/upgrade_message_box.h"

#include "client_core/config/config_store.h"
#include "client_core/main/client_core.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/notify_center/notify_bottom_widget.h"
#include "client_ui/shell/features/notify_center/notify_box_manager.h"
#include "client_ui/shell/features/notify_center/notify_card_form.h"
#include "client_ui/shell/features/notify_center/notify_middle_widget.h"
#include "client_ui/shell/features/notify_center/notify_title_widget.h"
#include "client_ui/uikit/controls/svg_icon_check_box.h"
#include "shared/business/business_state/business_data_paths.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log_line.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace client_ui::notify_center {
namespace {

constexpr const char* kTag = "Client.Notify";
constexpr const char* kDefaultSiteHost = "https://dl.hollin.cn";

client_core::config::ConfigStore* gTestStore = nullptr;
// A function-local static is built at first use, so it is ready whatever order other globals are
// initialised in.
QString& siteHost() {
    static QString host = QString::fromLatin1(kDefaultSiteHost);
    return host;
}

// Looked up anew on each call, so a test store takes effect at once. The result is null without a
// test store and a client core, and both callers check for that.
client_core::config::ConfigStore* configStore() {
    if (gTestStore != nullptr) return gTestStore;
    client_core::ClientCore* core = client_core::ClientCore::instance();
    return core != nullptr ? core->configStore() : nullptr;
}

// Without a store the answer is false, and the card then still offers the check box.
bool autoUpdateOn() {
    client_core::config::ConfigStore* store = configStore();
    return store != nullptr && store->settingCenterPreferences().autoUpdate();
}

// Works on a copy, because QString::replace changes the string it is called on; message_ keeps its
// "|" marks.
QString detailText(const NotifyMessage& message) {
    QString text = message.text;
    return text.replace(QLatin1Char('|'), QLatin1Char('\n'));
}

}  // namespace

void UpgradeMessageBox::setConfigStoreForTesting(client_core::config::ConfigStore* store) { gTestStore = store; }

UpgradeMessageBox::UpgradeMessageBox(const NotifyMessage& message, QWidget* parent)
    : NotifyContentBase(parent), message_(message) {
    const NotifyCardForm form = buildNotifyCardForm(this, "UpgradeMessageBoxClass", "UpgradeMessageBox");
    title_ = form.title;
    middle_ = form.middle;
    bottom_ = form.bottom;

    // A subtype other than 5 or 6 leaves the parts as they were built, and both connections below
    // are still made.
    if (message_.subtype == 6) {
        middle_->setup(message_.success ? QStringLiteral("notify_center/upgrade_success")
                                        : QStringLiteral("notify_center/upgrade_failed"),
                       message_.success ? ui_text::kUpgradedToTheLatestVersion : ui_text::kUpdateFailed,
                       detailText(message_));
        if (message_.success) {
            // The empty list of texts gives a card without a button.
            bottom_->setup({}, false, 59);
        } else {
            bottom_->setup({ui_text::kDownloadTheLatestVersion}, false, 59);
        }
    } else if (message_.subtype == 5) {
        const QString shortVersion = message_.id.section(QLatin1Char('.'), 0, 2);
        middle_->setup(QStringLiteral("notify_center/upgrade_ready"), ui_text::kNewVersionV1Released.arg(shortVersion),
                       detailText(message_));
        if (!autoUpdateOn()) addAutoUpdateCheckBox();
        bottom_->setup({ui_text::kUpdateNow}, false, 59);
    }
    connect(bottom_, &NotifyBottomWidget::sigOkBtnClicked, this, &UpgradeMessageBox::onOkBtnClicked);
    connect(title_, &NotifyTitleWidget::sigCloseWindow, this, &UpgradeMessageBox::closeWindow);
    // The width is fixed first, so that adjustSize has only the height left to fit.
    setFixedWidth(364);
    adjustSize();
}

void UpgradeMessageBox::addAutoUpdateCheckBox() {
    auto* check = new ui_kit::SvgIconCheckBox(this);
    check->setObjectName(QStringLiteral("autoUpdateCheckBox"));
    check->setText(ui_text::kUpdateAutomaticallyLater);
    check->setChecked(false);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(80, 6, 16, 0);
    row->addWidget(check);
    row->addStretch();
    // Index 2 puts the row after the first two items of the column, which places it between the
    // texts and the button.
    if (auto* column = qobject_cast<QVBoxLayout*>(layout())) column->insertLayout(2, row);
    // The store is fetched at each change and not captured, so the lambda holds no pointer that
    // could outlive it.
    connect(check, &QCheckBox::stateChanged, this, [](int state) {
        const bool enabled = state == Qt::Checked;
        if (client_core::config::ConfigStore* store = configStore()) {
            store->settingCenterPreferences().setAutoUpdate(enabled ? 1 : 0);
        }
        ORVO_LOG_INFO(kTag) << "auto_update_setting result=updated enabled=" << (enabled ? 1 : 0);
    });
}

void UpgradeMessageBox::onOkBtnClicked() {
    const std::string content = message_.id.toStdString();
    // The click is reported before the signal is emitted or the page opened, so it is counted
    // whatever those lead to.
    if (message_.subtype == 5) {
        reportUpgradeClick(content, "click_new_upgrade_page_app_start", true, {}, {});
        Q_EMIT upgradeRequested(message_.id);
    } else if (message_.subtype == 6) {
        reportUpgradeClick(content, "click_new_upgrade_failure", true, {}, {});
        QDesktopServices::openUrl(officialSiteUrl());
    }
    closeWindow();
}

void showUpgradeResult(QObject* context, bool succeeded, const QString& notes, const QString& version) {
    NotifyMessage request;
    request.type = 2;
    request.subtype = 6;
    request.success = succeeded;
    // The card takes its title from subtype and success, so the id holds a text here and not a
    // version; it becomes content_string when a failure's button is clicked.
    request.id = succeeded ? ui_text::kUpgradedToTheLatestVersion : ui_text::kUpdateFailed;
    if (!succeeded) {
        request.text = ui_text::kTheUpdateHasBeenRolledBackNormal;
    } else {
        // With empty notes and version 3.2.1 the detail reads "V3.2.1"; otherwise the notes
        // replace the version.
        request.text = notes.isEmpty() ? QStringLiteral("V") + version : notes;
    }
    NotifyBoxManager::instance()->showNotification(request);
    if (succeeded && context != nullptr) {
        // The context is the timer's receiver, so Qt drops the call if it is destroyed first. With
        // a null context no timer starts at all.
        QTimer::singleShot(3000, Qt::CoarseTimer, context,
                           [] { NotifyBoxManager::instance()->closeUpgradeNotification(); });
    }
}

void reportUpgradeClick(const std::string& content, const std::string& eventName, bool state,
                        const std::string& stateText, const std::string& typeText) {
    shared::reporting::ReportFields fields;
    fields.add("content_string", content);
    fields.add("content2_string", shared::business_state::getAppVersion());
    fields.add("state_bool", state);
    if (!stateText.empty()) fields.add("state_string", stateText);
    if (!typeText.empty()) fields.add("type_string", typeText);
    shared::reporting::reportFields(eventName, std::move(fields));
}

QUrl officialSiteUrl() {
    // The path brings its own leading slash, so the host must not end in one.
    return QUrl(siteHost() + QStringLiteral("/d/g/zoremote/c/web_official?type=pc&direct=1"), QUrl::TolerantMode);
}

void setOfficialSiteHost(const QString& schemeAndHost) {
    siteHost() = schemeAndHost.isEmpty() ? QString::fromLatin1(kDefaultSiteHost) : schemeAndHost;
}

}  // namespace client_ui::notify_center
