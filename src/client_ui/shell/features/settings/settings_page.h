#pragma once

// The home window's page of all client settings: a title and the tabbed
// settings views. It forwards the general view's keep-awake request.
//
// Threading: GUI thread only.

#include <QString>
#include <QWidget>

namespace client_ui::settings {

class TabbedSettingsWidget;

class SettingsPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kContentType = 6;

    // `initialSection` opens the keyboard tab at that section on first show.
    explicit SettingsPage(QWidget* parent = nullptr, const QString& initialSection = QString());

    void showPage(bool animated);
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
