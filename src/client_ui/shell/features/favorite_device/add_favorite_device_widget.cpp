/*
 * Builds the form, checks its three inputs and hands accepted values to the listener of
 * sigConfirmClicked. Both constructors run build() first and then differ in the id field: the add
 * form lets it be typed, the edit form fills and locks it. A press on the confirm button reaches
 * onAddClicked(), which either marks the refused fields or enters the loading state and emits.
 * From then on loading_ turns further presses away until the owner calls setLoading(false) or
 * closes the form.
 */
#include "client_ui/shell/features/favorite_device/add_favorite_device_widget.h"

#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QTimer>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/all_device/home_message_window.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/controls/line_edit_widget.h"
#include "client_ui/uikit/labels/single_line_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "utils/log/log_line.h"

namespace client_ui::favorite_device {
namespace {

constexpr const char* kTag = "Client.Favorite";

// The cache is keyed by the pointer, not by the text it points to, so pass string literals: a
// reused buffer would find the expression compiled for its earlier content. The group keeps the
// anchors around the whole pattern, alternatives included. \z, unlike $, does not tolerate a final
// newline, so "123456789\n" is no match for nine digits.
bool matchesWhole(const QString& text, const char* pattern) {
    static thread_local QHash<const char*, QRegularExpression> compiled;
    auto it = compiled.find(pattern);
    if (it == compiled.end()) {
        it = compiled.insert(pattern, QRegularExpression(QStringLiteral("\\A(?:%1)\\z").arg(QLatin1String(pattern))));
    }
    return it->match(text).hasMatch();
}

QWidget* card(const char* name, int y, QWidget* parent) {
    auto* widget = new QWidget(parent);
    widget->setObjectName(QLatin1String(name));
    widget->setAttribute(Qt::WA_StyledBackground);
    widget->setGeometry(24, y, 448, 72);
    // Selecting by object name keeps the border on the card itself; a bare rule would also reach
    // the label and the edit placed inside it.
    widget->setStyleSheet(QStringLiteral("QWidget#%1 { background-color: %2; border: 1px solid %3; border-radius: 4px; }")
                              .arg(QLatin1String(name), ui_kit::themeColorCss(client::theme::kFillSolidWhite),
                                   ui_kit::themeColorCss(client::theme::kBorderBlackAlpha24)));
    return widget;
}

// Fills one card and returns just the edit, since the label needs no later access and belongs to
// the card. The label ends at x 230 and the edit covers 263 to 433, inside the card's 448.
ui_kit::LineEditWidget* field(QWidget* card, const char* labelName, const QString& label, const char* editName,
                              int maxLength, const QString& placeholder) {
    auto* text = new ui_kit::SingleLineOpticallyAlignedLabel(card);
    text->setObjectName(QLatin1String(labelName));
    text->setGeometry(16, 26, 214, 20);
    text->setText(label);
    auto* edit = new ui_kit::LineEditWidget(card);
    edit->setObjectName(QLatin1String(editName));
    edit->setupEdit(170, maxLength, placeholder, false);
    edit->move(263, 21);
    edit->setFixedSize(170, 32);
    edit->setFocusPolicy(Qt::StrongFocus);
    return edit;
}

}  // namespace

// The explicit range admits ASCII digits, so digits of other scripts are refused.
bool isAcceptableFavoriteId(const QString& id) { return matchesWhole(id, "[0-9]{9}"); }
// Zero is a permitted length: the code is optional and an empty one passes.
bool isAcceptableFavoriteCode(const QString& code) { return matchesWhole(code, "[A-Za-z0-9]{0,16}"); }
// size() counts UTF-16 units, so a character outside the basic plane, such as most emoji, uses two
// of the 32. An empty name passes.
bool isAcceptableFavoriteName(const QString& name) {
    return name.size() <= AddFavoriteDeviceWidget::kNameMaxLength;
}

AddFavoriteDeviceWidget::AddFavoriteDeviceWidget(QWidget* parent) : QWidget(parent) {
    build(false);
    idEdit_->setInputPattern(QStringLiteral("[0-9]{9}"), false, true);
    connect(idEdit_->edit(), &QLineEdit::textChanged, this, &AddFavoriteDeviceWidget::onTextChanged);
    // Waits for the event loop, so that the creator has had its chance to show the form before
    // focus is requested. With idEdit_ as the context object, the call is dropped if the edit is
    // destroyed first.
    QTimer::singleShot(0, idEdit_, [edit = idEdit_] {
        edit->setEditFocus(Qt::OtherFocusReason);
        edit->edit()->selectAll();
    });
    // The id is still empty here; onTextChanged() enables the button once nine characters are in.
    ok_->setEnabled(false);
}

// The id field is locked, so textChanged is not connected and the confirm button stays enabled
// from the start. assistId_ is set in this constructor alone; in the add form it stays empty.
AddFavoriteDeviceWidget::AddFavoriteDeviceWidget(const QString& assistId, const QString& code, const QString& name,
                                                 QWidget* parent)
    : QWidget(parent), assistId_(assistId) {
    build(true);
    idEdit_->setText(assistId);
    idEdit_->setEditable(false);
    codeEdit_->setText(code);
    nameEdit_->setText(name);
}

// Must run before anything else in both constructors, because it creates the widgets they go on to
// configure. The mode chooses the title and the confirm text here and is remembered for
// setLoading().
void AddFavoriteDeviceWidget::build(bool editMode) {
    editMode_ = editMode;
    setObjectName(QStringLiteral("AddFavoriteDeviceWidgetClass"));
    setFixedSize(496, 440);
    setAttribute(Qt::WA_TranslucentBackground);
    title_ = new ui_kit::SingleLineOpticallyAlignedLabel(this);
    title_->setObjectName(QStringLiteral("titleLabel"));
    title_->setGeometry(24, 24, 448, 24);
    ui_kit::applyLabelTextStyle(title_, client::theme::kTextBlackAlpha230, 18, 400);
    title_->setText(editMode ? ui_text::kEdit : ui_text::kAddFavoriteDevice);
    idEdit_ = field(card("idWidget", 88, this), "idLabel", ui_text::kPartnersDeviceID, "idLineEdit", 9,
                    ui_text::kPleaseEnterDeviceID);
    codeEdit_ = field(card("codeWidget", 176, this), "codeLabel", ui_text::kVerificationCodeOptional, "codeLineEdit", 16,
                      ui_text::kEnterVerificationCode);
    codeEdit_->setInputPattern(QStringLiteral("[A-Za-z0-9]{16}"), false, false);
    nameEdit_ = field(card("nameWidget", 264, this), "nameLabel", ui_text::kNoteNameOptional, "nameLineEdit",
                      kNameMaxLength, ui_text::kPleaseEnterName);
    ok_ = new ui_kit::TextPushButton(this);
    ok_->setObjectName(QStringLiteral("okBtn"));
    ok_->setGeometry(24, 384, 220, 32);
    // Tab does not stop on this button; it takes focus by click.
    ok_->setFocusPolicy(Qt::ClickFocus);
    ok_->setButtonType(ui_kit::TextPushButton::kPrimary);
    ok_->setText(editMode ? ui_text::kSave : ui_text::kAdd);
    cancel_ = new ui_kit::TextPushButton(this);
    cancel_->setObjectName(QStringLiteral("cancelBtn"));
    cancel_->setGeometry(252, 384, 220, 32);
    cancel_->setButtonType(ui_kit::TextPushButton::kSecondary);
    cancel_->setText(ui_text::kCancel);
    connect(ok_, &QPushButton::clicked, this, &AddFavoriteDeviceWidget::onAddClicked);
    connect(cancel_, &QPushButton::clicked, this, &AddFavoriteDeviceWidget::sigCloseWindow);
    // Lies exactly over the confirm button and stands in for it while loading. It is a sibling,
    // not a child, because the button itself is hidden then.
    overlay_ = new QWidget(this);
    overlay_->setObjectName(QStringLiteral("AddFavoriteDeviceLoadingWidget"));
    overlay_->setAttribute(Qt::WA_StyledBackground);
    overlay_->setGeometry(ok_->geometry());
    overlay_->setStyleSheet(
        QStringLiteral("QWidget#AddFavoriteDeviceLoadingWidget { background-color: %1; border: 1px solid %2; "
                       "border-radius: 4px; }")
            .arg(ui_kit::themeColorCss(client::theme::kFillBrandAlpha204),
                 ui_kit::themeColorCss(client::theme::kBorderWhiteAlpha20)));
    spinner_ = new ui_kit::SpinIconWidget(overlay_);
    spinner_->setFixedSize(24, 24);
    spinner_->setImageName(QStringLiteral("device/devicelist/offline_loading"));
    // Centres the 24 px spinner on the 220 by 32 button area, at (98, 4).
    spinner_->move((overlay_->width() - 24) / 2, (overlay_->height() - 24) / 2);
    spinner_->setSpinning(false);
    overlay_->hide();
    setObjectName(QStringLiteral("AddFavoriteDeviceWidget"));
}

// Looks at the trimmed length alone; whether the nine characters are digits is decided in
// onAddClicked(). Eight digits and a space trim to 8 and leave the button disabled. The argument
// is ignored in favour of the field's own text.
void AddFavoriteDeviceWidget::onTextChanged(QString) {
    if (loading_) return;
    ok_->setEnabled(idEdit_->text().trimmed().size() == 9);
}

void AddFavoriteDeviceWidget::onAddClicked() {
    if (loading_) return;
    const QString id = idEdit_->text().trimmed();
    const QString code = codeEdit_->text().trimmed();
    const QString name = nameEdit_->text().trimmed();
    // The line edits filter typing; the values are checked again here
    // because text can arrive by other ways (a pre-filled edit form).
    const bool idOk = isAcceptableFavoriteId(id);
    const bool codeOk = isAcceptableFavoriteCode(code);
    const bool nameOk = isAcceptableFavoriteName(name);
    // Each field is set either way, so a mark left by an earlier press disappears once its value
    // is accepted.
    idEdit_->setError(!idOk);
    codeEdit_->setError(!codeOk);
    nameEdit_->setError(!nameOk);
    if (!idOk || !codeOk || !nameOk) {
        // Logs which checks failed, not the values, which include the verification code.
        ORVO_LOG_WARN(kTag) << "favorite_device_form result=refused id_ok=" << idOk << " code_ok=" << codeOk
                            << " name_ok=" << nameOk;
        return;
    }
    // Loading has to start before the signal: a directly connected owner may answer inside the
    // emit with setLoading(false), and the reverse order would lock the form again after that
    // answer.
    setLoading(true);
    Q_EMIT sigConfirmClicked(id, code, name);
}

// Swaps the confirm button for the spinner and locks the inputs, or undoes both. Asking for the
// current state again changes nothing.
void AddFavoriteDeviceWidget::setLoading(bool on) {
    if (on == loading_ || !overlay_ || !spinner_) return;
    loading_ = on;
    ok_->setVisible(!on);
    cancel_->setEnabled(!on);
    // In edit mode the id stays locked in both states, so ending the loading must not open it.
    if (!editMode_) idEdit_->setEditable(!on);
    codeEdit_->setEditable(!on);
    nameEdit_->setEditable(!on);
    if (on) {
        overlay_->move(ok_->pos());
        overlay_->show();
        overlay_->raise();
        spinner_->setSpinning(true);
    } else {
        spinner_->setSpinning(false);
        overlay_->hide();
        // loading_ is already false at this point, so onTextChanged() does not return early and
        // sets the button from the current id.
        if (!editMode_) onTextChanged(idEdit_->text());
    }
}

ui_kit::GlobalMessageFrame* AddFavoriteDeviceWidget::showInMainWindow(int boxMode, int messageType) {
    return all_device::showBoxInMessageWindow(this, boxMode, messageType);
}

// Draws the separator at y 72, between the title, which ends at 48, and the first card at 88.
void AddFavoriteDeviceWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QPen(ui_kit::themeColor(client::theme::kBorderBlackAlpha26), 1, Qt::SolidLine, Qt::SquareCap,
                        Qt::BevelJoin));
    painter.drawLine(0, 72, width(), 72);
}

}  // namespace client_ui::favorite_device
