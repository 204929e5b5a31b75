#include "client_ui/shell/features/remote_assist/remote_assist_menu_helper.h"

#include <QApplication>
#include <QDesktopWidget>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/support/common/menu_lookup.h"
#include "client_ui/uikit/menu/custom_menu.h"
#include "client_ui/uikit/menu/menu_text.h"
#include "client_ui/uikit/menu/new_menu_object.h"
#include "utils/log/log_line.h"

namespace client_ui::remote_assist {
namespace {

namespace core = client_core::remote_assist;

constexpr const char* kTag = "Client.Assist";
constexpr int kTriStateFalse = 1;
constexpr int kTriStateTrue = 2;

MenuItemSpec change(const char* item, QVariantMap attributes) {
    return MenuItemSpec{std::move(attributes), ui_kit::kUpdate, QString::fromLatin1(item)};
}

const char* refreshItemFor(int type) {
    switch (type) {
        case 0:
            return "menu_refresh_now_immediate";
        case 1:
            return "menu_refresh_auto_close";
        case 2:
            return "menu_refresh_every_hour";
        case 3:
            return "menu_refresh_every_12_hours";
        case 4:
            return "menu_refresh_every_24_hours";
        default:
            return "menu_refresh_after_each_remote";
    }
}

const char* verifyItemFor(int type) {
    switch (type) {
        case 1:
            return "menu_remote_verify_customize_code";
        case 2:
            return "menu_remote_verify_both_code";
        default:
            return "menu_remote_verify_temporary_code";
    }
}

// The automatic period a refresh type names; none for "refresh now".
QString periodText(int type) {
    switch (type) {
        case 0:
            return QString();
        case 1:
            return ui_text::kOff5;
        case 2:
            return ui_text::kEveryHour;
        case 3:
            return ui_text::kEvery12Hours;
        case 4:
            return ui_text::kEvery24Hours;
        default:
            return ui_text::kAfterRemoteSessionEnds;
    }
}

std::unique_ptr<ui_kit::NewMenuObject> loadMenu(const char* name, QObject* receiver, double scale) {
    ui_kit::setMenuClosing(receiver, false);
    std::unique_ptr<ui_kit::NewMenuObject> tree(
        client_ui::common::createMenuFromResource(QString::fromLatin1(name), receiver, scale));
    if (!tree) ORVO_LOG_ERROR(kTag) << "remote_assist_menu_create result=failed reason=root_menu_unavailable";
    return tree;
}

}  // namespace

RemoteAssistMenuHelper::RemoteAssistMenuHelper(QObject* parent) : QObject(parent) {}

RemoteAssistMenuHelper::~RemoteAssistMenuHelper() = default;

std::unique_ptr<ui_kit::NewMenuObject> RemoteAssistMenuHelper::buildRefreshMenu(core::RemoteAssistRefreshType current,
                                                                                double scale) {
    currentRefreshType_ = static_cast<int>(current);
    auto tree = loadMenu("remote_refresh_menu.xml", this, scale);
    if (!tree) return tree;
    // The auto-refresh row names the period in use (it keeps its own text
    // when none is).
    QVariantMap autoRow{{"check_state", kTriStateTrue}};
    if (const QString period = periodText(currentRefreshType_); !period.isEmpty()) autoRow.insert("text", period);
    tree->buildMenu({change(refreshItemFor(currentRefreshType_), {{"check_state", kTriStateTrue}}),
                     change("menu_refresh_auto", autoRow)});
    return tree;
}

std::unique_ptr<ui_kit::NewMenuObject> RemoteAssistMenuHelper::buildVerifyCodeTypeMenu(
    core::RemoteAssistVerifyCodeType current, double scale) {
    auto tree = loadMenu("remote_verify_type_menu.xml", this, scale);
    if (!tree) return tree;
    const int type = static_cast<int>(current);
    QVector<MenuItemSpec> changes{change(verifyItemFor(type), {{"check_state", kTriStateTrue}})};
    // A custom code cannot be changed while only temporary codes are used.
    if (type == 0) changes.append(change("modify", {{"check_state", kTriStateTrue}, {"visible", kTriStateFalse}}));
    tree->buildMenu(changes);
    return tree;
}

void RemoteAssistMenuHelper::showRefreshCodeMenu(core::RemoteAssistRefreshType current, const QRect& anchor,
                                                 double scale) {
    runMenu(buildRefreshMenu(current, scale), QPoint(anchor.left() - 7, anchor.bottom() + 5));
}

void RemoteAssistMenuHelper::showVerifyCodeTypeMenu(core::RemoteAssistVerifyCodeType current, const QRect& anchor,
                                                    double scale) {
    runMenu(buildVerifyCodeTypeMenu(current, scale), QPoint(anchor.left(), anchor.bottom() + 5));
}

void RemoteAssistMenuHelper::runMenu(std::unique_ptr<ui_kit::NewMenuObject> tree, const QPoint& position) {
    if (!tree) return;
    // The root menu takes the tree.
    ui_kit::CustomMenu* menu = tree.release()->createRootMenu(false, QApplication::desktop());
    // The menu's entries call into this helper: a page that goes while the
    // menu is open takes the helper with it, and the menu must close then.
    connect(this, &QObject::destroyed, menu, &QWidget::close);
    menu->exec(position);
    delete menu;
}

void RemoteAssistMenuHelper::setRefreshCodeFrequency(int int_param, const QString&) {
    if (int_param < 1 || int_param > 6) {
        ORVO_LOG_ERROR(kTag) << "remote_assist_menu_action_invalid action=refresh_code_frequency int_param="
                             << int_param;
        return;
    }
    Q_EMIT sigSetRefreshCodeFrequency(static_cast<core::RemoteAssistRefreshType>(int_param - 1));
}

void RemoteAssistMenuHelper::setVerifyCodeType(int int_param, const QString&) {
    if (int_param < 0 || int_param > 2) {
        ORVO_LOG_ERROR(kTag) << "remote_assist_menu_action_invalid action=verify_code_type int_param=" << int_param;
        return;
    }
    Q_EMIT sigSetVerifyCodeType(static_cast<core::RemoteAssistVerifyCodeType>(int_param));
}

void RemoteAssistMenuHelper::onModifyCustomizeCode(int, const QString&) { Q_EMIT sigModifyCustomizeCode(); }

}  // namespace client_ui::remote_assist
