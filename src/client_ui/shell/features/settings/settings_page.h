#pragma once

// The home window's page of all client settings: a title and the tabbed
// settings views. It forwards the general view's keep-awake request.
//
// Threading: GUI thread only.

#include <QString>

#include "client_ui/shell/features/all_device/content_base_view.h"

namespace client_ui::settings {

class TabbedSettingsWidget;

class SettingsPage : public client_ui::home::ContentBaseView {
    Q_OBJECT
public:
    // `initialSection` opens the keyboard tab at that section on first show.
    explicit SettingsPage(QWidget* parent = nullptr, const QString& initialSection = QString());

    // The home window's page show; the first one honours the initial section.
    void showContent(bool animated) override;
    void showTab(int index, const QString& section);
    void refreshContents();
    void refreshAuthInfo();
    TabbedSettingsWidget* tabs() const { return tabs_; }

Q_SIGNALS:
    void preventSleep(int prevent);

private:
    TabbedSettingsWidget* tabs_;
    QString initialSection_;
};

}  // namespace client_ui::settings
