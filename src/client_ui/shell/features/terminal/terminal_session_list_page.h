#pragma once

// The terminal window's page of one device's remote sessions: a header with
// the device name, a connection-status dot and label and the create button,
// then a scrollable column of session cards or an empty-state panel. The
// page keeps no model: every setSessions rebuilds header and cards, and
// every user action only leaves as a signal.
//
// Threading: GUI thread only.

#include <QPoint>
#include <QString>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "client_core/terminal/presenter/terminal_management_view.h"

class QVBoxLayout;

namespace ui_kit {
class SvgPushButton;
class TextPushButton;
class ThemedLabel;
class VerticalScrollArea;
}  // namespace ui_kit

namespace client_ui::terminal {

class TerminalSessionItem : public QWidget {
    Q_OBJECT
public:
    explicit TerminalSessionItem(QWidget* parent = nullptr);
    void setSession(uint32_t sessionId, const QString& name, const QString& createdAtText);
    uint32_t sessionId() const { return sessionId_; }
    void updateNameElision();

Q_SIGNALS:
    void openRequested(uint32_t session_id);
    void moreRequested(uint32_t session_id, QPoint global_position);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    uint32_t sessionId_ = 0;
    QString fullName_;
    ui_kit::ThemedLabel* nameLabel_;
    ui_kit::ThemedLabel* createdAtLabel_;
    ui_kit::TextPushButton* openButton_;
    ui_kit::SvgPushButton* moreButton_;
};

class TerminalSessionListPage : public QWidget {
    Q_OBJECT
public:
    explicit TerminalSessionListPage(QWidget* parent = nullptr);
    // Status: 0 connecting, 1 connected, 2 failed; other values show no text.
    void setSessions(const QString& deviceName, int connectionStatus,
                     const std::vector<terminal_management::TerminalSessionViewItem>& sessions);
    void clearSessions();
    // Closes a session's open menu; a dialog laid over the page must not
    // have it over it.
    void closeSessionMenu();

Q_SIGNALS:
    void createRequested();
    void openRequested(uint32_t session_id);
    void renameRequested(uint32_t session_id);
    void killRequested(uint32_t session_id);

private:
    void showSessionMenu(uint32_t sessionId, const QPoint& globalPosition);
    QWidget* createMenuItem(QWidget* surface, bool rename, uint32_t sessionId, QWidget* popup);
    void onScrollRangeChanged(int minimum, int maximum);

    ui_kit::ThemedLabel* deviceNameLabel_;
    QWidget* statusDot_;
    ui_kit::ThemedLabel* statusLabel_;
    ui_kit::TextPushButton* createButton_;
    ui_kit::VerticalScrollArea* scrollArea_;
    QWidget* listContent_;
    QVBoxLayout* listLayout_;
    QWidget* emptyState_;
    QPointer<QWidget> sessionMenu_;
};

}  // namespace client_ui::terminal
