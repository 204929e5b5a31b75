#pragma once

// The dialog in which the user adds or edits a port-mapping rule: a name, a
// local port, a target host and a target port. It filters keystrokes
// (digits for ports, IPv4/IPv6 address characters for the host) and tells
// whether all four fields hold something; judging the values is the
// presenter's, which answers with showFieldErrors or closes the editor.
//
// Threading: GUI thread only.

// The client core's records come first: their headers carry a signal
// header that must be read before Qt defines its "emit" keyword.
#include "client_core/port_mapping/presenter/port_mapping_view.h"

#include <QWidget>


namespace ui_kit {
class LineEditWidget;
class TextPushButton;
class ThemedLabel;
}  // namespace ui_kit

namespace client_ui::port_mapping {

class PortMappingRuleEditor : public QWidget {
    Q_OBJECT
public:
    // A new rule.
    explicit PortMappingRuleEditor(QWidget* parent = nullptr);
    // The rule with these fields.
    explicit PortMappingRuleEditor(const ::port_mapping::PortMappingRuleDraft& draft, QWidget* parent = nullptr);

    ::port_mapping::PortMappingRuleDraft collectDraft() const;
    void showFieldErrors(const ::port_mapping::PortMappingRuleValidation& validation);

Q_SIGNALS:
    void saveRequested();
    void cancelled();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Field {
        QWidget* box = nullptr;
        ui_kit::ThemedLabel* label = nullptr;
        ui_kit::ThemedLabel* error = nullptr;
        ui_kit::LineEditWidget* edit = nullptr;
    };

    void setupFields();
    Field makeField(const QString& prefix, int y, const QString& labelText, const QString& placeholder,
                    int maxLength, const QString& pattern, const QRect& labelRect, const QRect& errorRect);
    void updateSaveEnabled();

    ui_kit::ThemedLabel* title_ = nullptr;
    Field name_;
    Field localPort_;
    Field targetHost_;
    Field targetPort_;
    ui_kit::TextPushButton* saveButton_ = nullptr;
    ui_kit::TextPushButton* cancelButton_ = nullptr;
};

}  // namespace client_ui::port_mapping
