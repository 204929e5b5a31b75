#include "client_ui/shell/features/port_mapping/port_mapping_rule_editor.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <algorithm>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/controls/line_edit_widget.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"

namespace client_ui::port_mapping {
namespace {

using namespace client::theme;

constexpr QSize kEditorSize(496, 530);
// Between a field's caption and its error text.
constexpr int kErrorGap = 12;

// The decimal value of a port field; 0 when empty or not a number.
int32_t portValue(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

QString portText(int32_t port) { return port > 0 ? QString::number(port) : QString(); }

}  // namespace

PortMappingRuleEditor::PortMappingRuleEditor(QWidget* parent) : QWidget(parent) {
    setupFields();
    title_->setText(ui_text::kAddForwardingRule);
    saveButton_->setText(ui_text::kSaveAndEnable);
    saveButton_->setEnabled(false);
}

PortMappingRuleEditor::PortMappingRuleEditor(const ::port_mapping::PortMappingRuleDraft& draft, QWidget* parent)
    : QWidget(parent) {
    setupFields();
    title_->setText(ui_text::kEditForwardingRule);
    name_.edit->setText(QString::fromStdString(draft.name));
    localPort_.edit->setText(portText(draft.localPort));
    targetHost_.edit->setText(QString::fromStdString(draft.targetHost));
    targetPort_.edit->setText(portText(draft.targetPort));
    saveButton_->setText(ui_text::kSave);
    updateSaveEnabled();
}

PortMappingRuleEditor::Field PortMappingRuleEditor::makeField(const QString& prefix, int y, const QString& labelText,
                                                              const QString& placeholder, int maxLength,
                                                              const QString& pattern, const QRect& labelRect,
                                                              const QRect& errorRect) {
    Field field;
    field.box = new QWidget(this);
    field.box->setObjectName(prefix + QStringLiteral("Widget"));
    field.box->setGeometry(24, y, 448, 72);
    field.box->setAttribute(Qt::WA_StyledBackground);
    field.box->setStyleSheet(ui_kit::resolveThemeColorTokens(
        QStringLiteral("#%1{background:@ThemeColor(kFillTransparent);border:1px solid @ThemeColor(kBorderBlackAlpha24);"
                       "border-radius:8px;}")
            .arg(field.box->objectName())));
    field.label = new ui_kit::ThemedLabel(field.box);
    field.label->setObjectName(prefix + QStringLiteral("Label"));
    field.label->setText(labelText);
    // The designed widths hold the Chinese captions; a longer caption grows
    // and the error text after it starts further right, up to the same end.
    field.label->setGeometry(QRect(labelRect.topLeft(),
                                   QSize(std::max(labelRect.width(), field.label->sizeHint().width()),
                                         labelRect.height())));
    field.error = new ui_kit::ThemedLabel(field.box);
    field.error->setObjectName(prefix + QStringLiteral("ErrorLabel"));
    const int errorLeft = std::max(errorRect.left(), field.label->geometry().right() + 1 + kErrorGap);
    field.error->setGeometry(QRect(QPoint(errorLeft, errorRect.top()), errorRect.bottomRight()));
    field.error->setTextColor(kTextRed201);
    field.edit = new ui_kit::LineEditWidget(field.box);
    field.edit->setObjectName(prefix + QStringLiteral("Edit"));
    field.edit->setGeometry(262, 21, 170, 32);
    field.edit->setupEdit(170, maxLength, placeholder, false);
    if (!pattern.isEmpty()) field.edit->setInputPattern(pattern, false, false);
    connect(field.edit, &ui_kit::LineEditWidget::sigTextChanged, this, [this, field] {
        field.edit->setError(false);
        field.error->clear();
        updateSaveEnabled();
    });
    return field;
}

void PortMappingRuleEditor::setupFields() {
    if (objectName().isEmpty()) setObjectName(QStringLiteral("PortMappingRuleEditorClass"));
    title_ = new ui_kit::ThemedLabel(this);
    title_->setObjectName(QStringLiteral("titleLabel"));
    title_->setGeometry(24, 24, 448, 28);
    title_->setTextPixelSize(18);
    const QRect shortLabel(24, 26, 32, 20), longLabel(24, 26, 60, 20);
    const QRect shortError(68, 26, 160, 20), longError(96, 26, 150, 20);
    name_ = makeField(QStringLiteral("name"), 88, ui_text::kName, ui_text::kPleaseEnterName, 32, QString(), shortLabel,
                      shortError);
    localPort_ = makeField(QStringLiteral("localPort"), 176, ui_text::kLocalPort, ui_text::kEnterPort, 5,
                           QStringLiteral("[0-9]+"), longLabel, longError);
    targetHost_ = makeField(QStringLiteral("targetHost"), 264, ui_text::kTargetHost, ui_text::kEnterAddress, 64,
                            QStringLiteral("[0-9a-fA-F.:]+"), longLabel, longError);
    targetPort_ = makeField(QStringLiteral("targetPort"), 352, ui_text::kTargetPort, ui_text::kEnterPort, 5,
                            QStringLiteral("[0-9]+"), longLabel, longError);
    saveButton_ = new ui_kit::TextPushButton(this);
    saveButton_->setObjectName(QStringLiteral("saveBtn"));
    saveButton_->setButtonType(ui_kit::TextPushButton::kPrimary);
    saveButton_->setGeometry(24, 474, 220, 32);
    cancelButton_ = new ui_kit::TextPushButton(this);
    cancelButton_->setObjectName(QStringLiteral("cancelBtn"));
    cancelButton_->setButtonType(ui_kit::TextPushButton::kSecondary);
    cancelButton_->setGeometry(252, 474, 220, 32);
    cancelButton_->setText(ui_text::kCancel);
    resize(kEditorSize);
    setFixedSize(kEditorSize);

    connect(saveButton_, &QPushButton::clicked, this, [this] { Q_EMIT saveRequested(); });
    connect(cancelButton_, &QPushButton::clicked, this, [this] { Q_EMIT cancelled(); });
    saveButton_->setFocusPolicy(Qt::TabFocus);
    cancelButton_->setFocusPolicy(Qt::TabFocus);
    QWidget::setTabOrder(name_.edit->edit(), localPort_.edit->edit());
    QWidget::setTabOrder(localPort_.edit->edit(), targetHost_.edit->edit());
    QWidget::setTabOrder(targetHost_.edit->edit(), targetPort_.edit->edit());
    QWidget::setTabOrder(targetPort_.edit->edit(), saveButton_);
    QWidget::setTabOrder(saveButton_, cancelButton_);
    QTimer::singleShot(0, this, [this] { name_.edit->setEditFocus(Qt::OtherFocusReason); });
}

void PortMappingRuleEditor::updateSaveEnabled() {
    bool filled = true;
    for (const Field* field : {&name_, &localPort_, &targetHost_, &targetPort_}) {
        if (field->edit->text().trimmed().isEmpty()) {
            filled = false;
            break;
        }
    }
    saveButton_->setEnabled(filled);
}

::port_mapping::PortMappingRuleDraft PortMappingRuleEditor::collectDraft() const {
    ::port_mapping::PortMappingRuleDraft draft;
    draft.name = name_.edit->text().toStdString();
    draft.localPort = portValue(localPort_.edit->text());
    draft.targetHost = targetHost_.edit->text().toStdString();
    draft.targetPort = portValue(targetPort_.edit->text());
    return draft;
}

void PortMappingRuleEditor::showFieldErrors(const ::port_mapping::PortMappingRuleValidation& validation) {
    const std::pair<const Field*, bool> marks[] = {{&name_, validation.nameInvalid},
                                                   {&localPort_, validation.localPortInvalid},
                                                   {&targetHost_, validation.targetHostInvalid},
                                                   {&targetPort_, validation.targetPortInvalid}};
    for (const auto& [field, invalid] : marks) {
        field->edit->setError(invalid);
        field->error->setText(invalid ? QString(ui_text::kInvalidEntry) : QString());
    }
}

void PortMappingRuleEditor::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (cancelButton_->hasFocus()) {
            Q_EMIT cancelled();
            return;
        }
        if (saveButton_->isEnabled()) {
            Q_EMIT saveRequested();
            return;
        }
    } else if (event->key() == Qt::Key_Escape) {
        Q_EMIT cancelled();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PortMappingRuleEditor::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setPen(ui_kit::themeColor(kBorderBlackAlpha25));
    painter.drawLine(0, 72, width(), 72);
}

}  // namespace client_ui::port_mapping
