#pragma once

// The tray icon's menu: a small rounded popup of fixed width holding one row
// per entry (icon and short label) and thin separator lines. The owner fills
// it with buildRoundMenuItems and listens to actionTriggered; the ids are the
// owner's. GUI thread only.

#include <QMenu>
#include <QVector>

class QAction;

namespace ui_kit {

class MenuMaskWidget;

struct RoundMenuItemSpec {
    int id = 0;
    QString icon;  // resource name without ":/" and ".svg"
    QString text;
    bool disabled = false;
    int kind = 0;  // 1: separator
};

class RoundMenuItem : public QWidget {
    Q_OBJECT
public:
    RoundMenuItem(int id, const QString& text, const QString& icon, QWidget* parent);

    void setItemEnabled(bool enabled);
    void setHovered(bool hovered);
    bool containsPoint(const QPoint& point) const;
    int state() const { return state_; }
    int id() const { return id_; }
    MenuMaskWidget* mask() const { return mask_; }

Q_SIGNALS:
    void clicked(int action_id);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int id_;
    int state_ = 0;
    MenuMaskWidget* mask_ = nullptr;
};

class RoundMenuWidget : public QMenu {
    Q_OBJECT
public:
    explicit RoundMenuWidget(QWidget* parent = nullptr);

    void popupAt(const QPoint& point, QWidget* relativeTo);
    // Highlights the row of `active` and clears every other row.
    void syncHoverStates(QAction* active);

Q_SIGNALS:
    void actionTriggered(int action_id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
};

// Clears the menu and fills it with the entries in order.
void buildRoundMenuItems(QMenu* menu, const QVector<RoundMenuItemSpec>& items);

}  // namespace ui_kit
