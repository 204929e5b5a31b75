#pragma once

// The settings page's four tabs (general, security, keyboard, network)
// over one vertical scroll area. Each tab's content is built the first time
// the tab opens; the scroll position of every tab is kept while the page
// lives. A small rounded bar marks the selected tab.
//
// Threading: GUI thread only.

#include <QString>
#include <QWidget>
#include <array>

class QFrame;
class QVBoxLayout;

namespace ui_kit {
class StatefulLabel;
class VerticalScrollArea;
}  // namespace ui_kit

namespace client_ui::settings {

class UnderlineIndicator : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class TabbedSettingsWidget : public QWidget {
    Q_OBJECT
public:
    enum Tab : int { kGeneral = 0, kSecurity = 1, kKeyboard = 2, kNetwork = 3, kTabCount = 4 };

    explicit TabbedSettingsWidget(QWidget* parent = nullptr);

    void showTab(int index, const QString& section);
    void refreshContents();
    void refreshAuthInfo();
    int currentTab() const { return current_; }
    // The tab's content, or null while the tab was never opened (or has no
    // content in this build).
    QWidget* content(int index) const;
    ui_kit::StatefulLabel* tabLabel(int index) const { return labels_.at(index); }
    UnderlineIndicator* underline() const { return underline_; }
    ui_kit::VerticalScrollArea* scrollArea() const { return scrollArea_; }
    QFrame* separator() const { return separator_; }

Q_SIGNALS:
    void preventSleep(int prevent);

public Q_SLOTS:
    void onTabClicked(int tab_index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void ensureContent(int index);
    void logShownTab() const;
    void updateContentVisibility();
    void updateTabSelection();
    void placeUnderline();

    std::array<ui_kit::StatefulLabel*, kTabCount> labels_{};
    std::array<QWidget*, kTabCount> contents_{};
    std::array<int, kTabCount> scrollPositions_{};
    UnderlineIndicator* underline_ = nullptr;
    ui_kit::VerticalScrollArea* scrollArea_ = nullptr;
    QWidget* container_ = nullptr;
    QVBoxLayout* containerLayout_ = nullptr;
    QFrame* separator_ = nullptr;
    int current_ = kGeneral;
};

}  // namespace client_ui::settings
