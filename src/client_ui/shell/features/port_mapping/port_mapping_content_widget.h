#pragma once

// The body of the port-mapping window: a framed table with one row per rule
// (name, ports, target, live status with a failure tip, on/off switch and a
// menu), or an empty state with an add button. It holds no rule logic: it
// shows the rows it is given and reports requests by rule id.
//
// Threading: GUI thread only.

// The client core's records come first (see port_mapping_rule_model.h).
#include "client_ui/shell/features/port_mapping/port_mapping_rule_model.h"

#include <QPointer>
#include <QWidget>

class QTableView;

namespace ui_kit {
class CustomMenu;
class HoverPopupGuard;
class SvgPushButton;
class ThemedLabel;
}  // namespace ui_kit

namespace client_ui::port_mapping {

class PortMappingDelegate;

class PortMappingEmptyWidget : public QWidget {
    Q_OBJECT
public:
    explicit PortMappingEmptyWidget(QWidget* parent = nullptr);
Q_SIGNALS:
    void addClicked();
};

// The failure tip hangs over the rows below the icon it explains, a bordered
// box as tall as its text; it stays while the pointer is on that icon or on
// the tip itself and goes as soon as it is anywhere else (another cell, row
// or window, a box laid over the list).
class PortMappingTipWidget : public QWidget {
    Q_OBJECT
public:
    PortMappingTipWidget();
    void showTip(const QString& text, const QPoint& globalAnchor);
    QString text() const;
    ui_kit::HoverPopupGuard* guard() const { return guard_; }

Q_SIGNALS:
    void tipHidden();

protected:
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    ui_kit::ThemedLabel* label_;
    ui_kit::HoverPopupGuard* guard_;
};

// The failure text of a rule's error code; empty for codes without one.
QString portMappingFailureText(int errorCode);

class PortMappingContentWidget : public QWidget {
    Q_OBJECT
public:
    explicit PortMappingContentWidget(QWidget* parent = nullptr);
    ~PortMappingContentWidget() override;

    void setRules(const std::vector<::port_mapping::PortMappingRuleInfo>& rows);
    void setEditorOpen(bool open);
    // Closes the row menu and the failure tip; a dialog laid over the list
    // must not have them over it.
    void closePopups();

    PortMappingRuleModel* model() const { return model_; }
    PortMappingDelegate* delegate() const { return delegate_; }
    QTableView* table() const { return table_; }
    PortMappingTipWidget* tip() const { return tip_; }

    void onActionsClicked(quint64 ruleId, const QPoint& globalPosition);
    void onInfoIconHovered(quint64 ruleId, bool hovered);

Q_SIGNALS:
    void addRequested();
    void toggleRequested(quint64 rule_id, bool active);
    void retryRequested(quint64 rule_id);
    void editRequested(quint64 rule_id);
    void duplicateRequested(quint64 rule_id);
    void deleteRequested(quint64 rule_id);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateEmptyState();

    PortMappingRuleModel* model_;
    PortMappingDelegate* delegate_;
    ui_kit::SvgPushButton* addButton_;
    QTableView* table_;
    PortMappingEmptyWidget* empty_;
    PortMappingTipWidget* tip_ = nullptr;
    QPointer<ui_kit::CustomMenu> openMenu_;
};

}  // namespace client_ui::port_mapping
