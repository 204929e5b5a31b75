/*
 * Builds the keyboard settings page as three cards: shortcuts the controller handles, function
 * shortcuts and the Mac key mapping. User actions go to the presenter, and render() takes the
 * resulting state, copies it into controllers_, functions_ and macMapping_, and rebuilds the rows
 * from those copies. Rows and dialogs refer to entries by list position, so the order of the
 * copies must match the presenter's. Card heights are computed by hand, and each rebuild ends by
 * updating the height of the whole page. The functions at the end convert the Qt-side catalogue
 * into standard strings and wire up the default presenter.
 */
#include "client_ui/shell/features/settings/keyboard_settings_content.h"

#include <algorithm>
#include <QFrame>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/all_device/main_window_delegate.h"
#include "client_ui/shell/features/keyboard/keyboard_manager.h"
#include "client_ui/shell/features/keyboard/text/hotkey_text.h"
#include "client_ui/shell/features/settings/settings_messages.h"
#include "client_ui/shell/features/settings/settings_resources.h"
#include "client_ui/shell/features/settings/shortcut_edit_dialogs.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/controls/combo_box.h"
#include "client_ui/uikit/labels/single_line_label.h"
#include "client_ui/uikit/utils/text_fit_check.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/widgets/windows/message_content_widget.h"

namespace client_ui::settings {
namespace {

// With nine entries the add button is still enabled, with ten it is disabled. An entry can still
// be edited or deleted at the limit.
constexpr int kMaxControllerShortcuts = 10;
// Holds unresolved colour tokens, so it must pass through resolveThemeColorTokens() before it is
// used as a style sheet, as divider() does.
const char* const kDividerStyle = "QFrame{background-color:@ThemeColor(kFillBlackAlpha23);border:none;}";

// The #name selector limits the border and background to the card itself, so the children don't
// inherit them. The name must equal the card's object name, or the style matches nothing.
QString cardStyle(const char* name) {
    return ui_kit::resolveThemeColorTokens(
        QStringLiteral("#%1{border-radius:4px;background-color:@ThemeColor(kFillSolidWhite);"
                       "border:1px solid @ThemeColor(kBorderBlackAlpha24);}")
            .arg(QLatin1String(name)));
}

// Some callers put the line into a layout and others place it with setGeometry(). The object name
// matters to rebuildControllerRows(), which finds its old lines by it.
QFrame* divider(QWidget* parent, const char* name) {
    auto* line = new QFrame(parent);
    line->setObjectName(QLatin1String(name));
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(ui_kit::resolveThemeColorTokens(QLatin1String(kDividerStyle)));
    return line;
}

// The width is only a starting value: the button has no text yet, and refresh() widens it once the
// text is set.
ui_kit::TextPushButton* headerButton(QWidget* parent, const char* name, int width) {
    auto* button = new ui_kit::TextPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setButtonType(ui_kit::TextPushButton::kSecondary);
    button->setTextPixelSize(12);
    button->setFixedSize(width, 24);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The cap is at least as wide as it is high, so a single letter gets a square of 24 by 24 and
// longer names grow from there.
QWidget* keyCap(QWidget* parent, const QString& text) {
    auto* cap = new ui_kit::SingleLineOpticallyAlignedLabel(parent);
    cap->setFixedHeight(24);
    cap->setMinimumWidth(24);
    cap->setAlignment(Qt::AlignCenter);
    ui_kit::applyLabelTextStyle(cap, client::theme::kTextBrand, 12, 400);
    ui_kit::applyLabelBoxStyle(cap, client::theme::kFillPaleBlue, client::theme::kBorderTransparent, 4);
    ui_kit::setLabelHorizontalPadding(cap, 8);
    cap->setPlainText(text);
    return cap;
}

// The separator includes its spaces, so a plus key survives the split: "Ctrl + +" gives the caps
// "Ctrl" and "+". An empty text, as for an unbound shortcut, adds no caps.
void addKeyCaps(QHBoxLayout* layout, QWidget* parent, const QString& displayText) {
    for (const QString& part : displayText.split(QStringLiteral(" + "), Qt::SkipEmptyParts))
        layout->addWidget(keyCap(parent, part.trimmed()));
}

ui_kit::SvgPushButton* editButton(QWidget* parent) {
    auto* button = new ui_kit::SvgPushButton(parent);
    button->setFixedSize(32, 32);
    button->setIconPrefix(QStringLiteral("settings/edit"));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Empties the layout together with its widgets. Deleting a layout item does not delete the widget
// it holds, so the two are released separately; stretches have no widget and only lose their item.
void clearLayout(QVBoxLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // deleteLater() waits for the event loop, so without hiding them the old rows would
            // stay visible among the new ones until then. The delay also lets a widget finish a
            // signal handler that is still running.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

}  // namespace

// Passing no presenter makes the main constructor create the default one.
KeyboardSettingsContent::KeyboardSettingsContent(keyboard::KeyboardManager* manager, QWidget* parent)
    : KeyboardSettingsContent(nullptr, manager, parent) {}

KeyboardSettingsContent::KeyboardSettingsContent(
    std::unique_ptr<client_core::settings::KeyboardSettingsPresenter> presenter, keyboard::KeyboardManager* manager,
    QWidget* parent)
    : QWidget(parent), manager_(manager) {
    // Comes before buildForm(), which already sets icons under the settings/ prefix.
    registerSettingsResources();
    if (objectName().isEmpty()) setObjectName(QStringLiteral("KeyboardSettingsContent"));
    // The widgets must exist before a presenter gets this view, because render() uses them without
    // null checks.
    buildForm();
    if (presenter) {
        // A presenter handed in has to be given its view here; createKeyboardSettingsPresenter()
        // has already done so for the one it creates.
        presenter_ = std::move(presenter);
        presenter_->setView(this);
    } else {
        presenter_ = mainline::createKeyboardSettingsPresenter(this);
    }
    // A QWidget subclass paints a style sheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground);
    // Each entry shows a symbol and a name but carries the bare name as its data, so lookups and
    // saved values don't depend on the label. The symbols are paired with macModifierKeyNames() by
    // index: the order must agree, and a fourth name would read past the array. A new combo has no
    // current text, so it starts at entry 0 until selectMacCombos() runs.
    for (ui_kit::LegacyComboBox* combo : macCombos_) {
        const QString current = combo->currentText();
        combo->clear();
        const QString symbols[] = {QString(QChar(0x2318)), QString(QChar(0x2325)), QString(QChar(0x2303))};
        const QStringList names = macModifierKeyNames();
        for (int i = 0; i < names.size(); ++i) combo->addItem(symbols[i] + QLatin1Char(' ') + names[i], names[i]);
        const int found = combo->findData(current);
        combo->setCurrentIndex(found >= 0 ? found : 0);
    }
    connect(addButton_, &QPushButton::clicked, this, [this] { openAddDialog(); });
    // The default rows are built at the click and not kept, so they carry the names the catalogue
    // returns at that moment.
    connect(functionRestoreButton_, &QPushButton::clicked, this,
            [this] { presenter_->restoreDefaultShortcuts(mainline::defaultFunctionShortcutEntries()); });
    connect(macRestoreButton_, &QPushButton::clicked, this,
            [this] { presenter_->restoreDefaultKeyMapping(mainline::macModifierKeyNameList()); });
    // Connected only after the combos are filled: adding items and setting the index emit
    // currentIndexChanged, which would otherwise reach the presenter as a change by the user.
    for (int i = 0; i < 3; ++i)
        connect(macCombos_[i], &ui_kit::LegacyComboBox::currentIndexChanged, this, [this, i] { onMacComboChanged(i); });
    updateComboGeometry();
    refresh();
}

// Detaches the view while the widgets still exist, since child widgets are deleted later, in the
// QWidget destructor. The presenter is used unchecked here, so presenter_ must never be null.
KeyboardSettingsContent::~KeyboardSettingsContent() { presenter_->clearView(); }

// A card's header is a row high, or taller where its description wraps.
int KeyboardSettingsContent::headerHeight(QWidget* card, const char* name) {
    // Falls back to the plain row height of 72 when the header or its layout can't be found.
    auto* header = card->findChild<QWidget*>(QLatin1String(name));
    if (header == nullptr || header->layout() == nullptr) return 72;
    // Polishing applies the style sheet fonts. Measured before that, the text could wrap
    // differently from how it is finally shown, and the card would get the wrong height.
    header->ensurePolished();
    for (QWidget* child : header->findChildren<QWidget*>()) child->ensurePolished();
    return std::max(72, header->layout()->totalHeightForWidth(card->width()));
}

// Lays out icon, texts and button in one row. Adding the button to the row's layout moves it from
// the card to the header, which then owns it. A one-line description fills the minimum exactly:
// margins 16 + 16, title 20, gap 2 and description 18 make 72.
QWidget* KeyboardSettingsContent::buildHeader(QWidget* card, const char* name, const QString& icon,
                                              const QString& title, const QString& description, QWidget* button) {
    auto* header = new QWidget(card);
    header->setObjectName(QLatin1String(name));
    // At least a row high; a description of several lines makes it taller.
    header->setMinimumHeight(72);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(19, 16, 18, 16);
    row->setSpacing(0);
    auto* iconLabel = new ui_kit::SvgLabel(header);
    iconLabel->setFixedSize(32, 32);
    iconLabel->setSvg(icon);
    row->addWidget(iconLabel, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(8, 0, 0, 0);
    texts->setSpacing(2);
    auto* titleLabel = new ui_kit::SingleLineOpticallyAlignedLabel(header);
    titleLabel->setFixedHeight(20);
    titleLabel->setPlainText(title);
    texts_ << titleLabel;
    texts->addWidget(titleLabel);
    // Tests for null and not for empty: QString() leaves the label out, while an empty but
    // non-null text would still take up its line.
    if (!description.isNull()) {
        auto* desc = new ui_kit::ThemedLabel(header);
        desc->setMinimumHeight(18);
        desc->setWordWrap(true);
        // Expanding sideways gives the wrapped text the full width between icon and button, which
        // keeps the number of lines low.
        desc->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        ui_kit::applyLabelTextStyle(desc, client::theme::kTextBlackAlpha154, 12, 400);
        desc->setPlainText(description);
        texts_ << desc;
        texts->addWidget(desc);
    }
    row->addLayout(texts, 1);
    row->addWidget(button, 0, Qt::AlignVCenter);
    return header;
}

// Creates the static frame of the page. The rows of the first two cards are added later by the
// rebuild methods, which also set those cards' heights, and most texts on buttons come from
// refresh().
void KeyboardSettingsContent::buildForm() {
    // The card width of 600 plus the side margins of 40 each.
    setMinimumWidth(680);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // Much of the page is placed by fixed coordinates, which would not mirror along with the
    // layouts in a right-to-left locale.
    setLayoutDirection(Qt::LeftToRight);
    auto* outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout"));
    outer->setSpacing(4);
    outer->setContentsMargins(40, 0, 40, 0);

    shortcutCard_ = new QWidget(this);
    shortcutCard_->setObjectName(QStringLiteral("keyboardShortcutSection"));
    shortcutCard_->setAttribute(Qt::WA_StyledBackground);
    shortcutCard_->setFixedWidth(600);
    shortcutCard_->setStyleSheet(cardStyle("keyboardShortcutSection"));
    auto* shortcutLayout = new QVBoxLayout(shortcutCard_);
    shortcutLayout->setContentsMargins(0, 0, 0, 0);
    shortcutLayout->setSpacing(0);
    addButton_ = headerButton(shortcutCard_, "addShortcutButton", 80);
    shortcutLayout->addWidget(buildHeader(shortcutCard_, "keyboardShortcutHeader",
                                          QStringLiteral("settings/controller"),
                                          ::ui_text::kShortcutsHandledByControllerOnly,
                                          ::ui_text::kTheFollowingShortcutsAreHandledLocallyAnd, addButton_));
    shortcutLayout->addWidget(divider(shortcutCard_, "shortcutDivider"));
    // The body has no layout: the empty label and the list overlap in it by geometry, and
    // rebuildControllerRows() shows one of the two. Its height must therefore be set by hand as
    // well.
    shortcutBody_ = new QWidget(shortcutCard_);
    shortcutBody_->setObjectName(QStringLiteral("keyboardShortcutBody"));
    emptyLabel_ = new ui_kit::SingleLineOpticallyAlignedLabel(shortcutBody_);
    emptyLabel_->setObjectName(QStringLiteral("emptyLabel"));
    emptyLabel_->setGeometry(60, 11, 501, 24);
    ui_kit::applyLabelTextStyle(emptyLabel_, client::theme::kTextBlackAlpha102, 14, 400);
    shortcutList_ = new QWidget(shortcutBody_);
    shortcutList_->setObjectName(QStringLiteral("shortcutListContainer"));
    shortcutList_->setGeometry(20, 0, 570, 56);
    controllerRows_ = new QVBoxLayout(shortcutList_);
    controllerRows_->setContentsMargins(0, 0, 0, 0);
    controllerRows_->setSpacing(0);
    shortcutLayout->addWidget(shortcutBody_);
    outer->addWidget(shortcutCard_);

    functionCard_ = new QWidget(this);
    functionCard_->setObjectName(QStringLiteral("functionShortcutSection"));
    functionCard_->setAttribute(Qt::WA_StyledBackground);
    functionCard_->setFixedWidth(600);
    functionCard_->setStyleSheet(cardStyle("functionShortcutSection"));
    auto* functionLayout = new QVBoxLayout(functionCard_);
    functionLayout->setContentsMargins(0, 0, 0, 0);
    functionLayout->setSpacing(0);
    functionRestoreButton_ = headerButton(functionCard_, "functionRestoreDefaultButton", 96);
    functionLayout->addWidget(buildHeader(functionCard_, "functionShortcutHeader",
                                          QStringLiteral("settings/function_key"), ::ui_text::kFunctionShortcuts,
                                          ::ui_text::kWhenYouPressTheFollowingShortcutsThe, functionRestoreButton_));
    functionLayout->addWidget(divider(functionCard_, "functionShortcutDivider"));
    // Unlike the controller list, this one keeps its dividers inside the row layout, so clearing
    // the layout removes them too.
    functionList_ = new QWidget(functionCard_);
    functionList_->setObjectName(QStringLiteral("functionShortcutListContainer"));
    functionRows_ = new QVBoxLayout(functionList_);
    functionRows_->setContentsMargins(0, 0, 0, 0);
    functionRows_->setSpacing(0);
    functionLayout->addWidget(functionList_);
    outer->addWidget(functionCard_);

    macCard_ = new QWidget(this);
    macCard_->setObjectName(QStringLiteral("macMappingSection"));
    macCard_->setAttribute(Qt::WA_StyledBackground);
    // The three mapping rows never change in number, so this height is fixed and no rebuild
    // touches it.
    macCard_->setFixedSize(600, 242);
    macCard_->setStyleSheet(cardStyle("macMappingSection"));
    auto* macLayout = new QVBoxLayout(macCard_);
    macLayout->setContentsMargins(0, 0, 0, 0);
    macLayout->setSpacing(0);
    macRestoreButton_ = headerButton(macCard_, "restoreDefaultButton", 96);
    // The null description leaves this header with just its title.
    macLayout->addWidget(buildHeader(macCard_, "macMappingHeader", QStringLiteral("settings/mapping"),
                                     ::ui_text::kMacOSKeyMapping, QString(), macRestoreButton_));
    macLayout->addWidget(divider(macCard_, "macMappingDivider"));
    auto* body = new QWidget(macCard_);
    body->setObjectName(QStringLiteral("macMappingBody"));
    body->setFixedHeight(168);
    const char* sources[] = {"winKeySourceLabel", "altKeySourceLabel", "ctrlKeySourceLabel"};
    const char* combos[] = {"winKeyComboBox", "altKeyComboBox", "ctrlKeyComboBox"};
    const QString labels[] = {::ui_text::kWinKey, ::ui_text::kAltKey, ::ui_text::kCtrlKey};
    // Index 0 is Win, 1 is Alt and 2 is Ctrl. selectMacCombos() and changeKeyMapping() rely on the
    // same order. Rows are 56 high, so the labels sit at y 16, 72 and 128.
    for (int i = 0; i < 3; ++i) {
        auto* source = new ui_kit::ThemedLabel(body);
        source->setObjectName(QLatin1String(sources[i]));
        source->setGeometry(60, 16 + 56 * i, 80, 20);
        source->setPlainText(labels[i]);
        macCombos_[i] = new ui_kit::LegacyComboBox(body);
        macCombos_[i]->setObjectName(QLatin1String(combos[i]));
        // The line marks the top edge of the second and third row, at y 56 and 112; the first row
        // already has the header's divider above it.
        if (i > 0) {
            QFrame* line = divider(body, i == 1 ? "lineMac1" : "lineMac2");
            line->setGeometry(0, 56 * i, 600, 1);
        }
    }
    macLayout->addWidget(body);
    outer->addWidget(macCard_);
    outer->addStretch(1);
}

// Sets the texts first, because the width step measures them, and then has the presenter load.
// Since the current width is the lower bound, a button that has grown does not shrink again on a
// later call with shorter texts.
void KeyboardSettingsContent::refresh() {
    addButton_->setText(::ui_text::kAdd);
    emptyLabel_->setPlainText(::ui_text::kNoShortcutsConfigured);
    macRestoreButton_->setText(::ui_text::kRestoreDefaultKeys);
    functionRestoreButton_->setText(::ui_text::kRestoreDefaultKeys);
    // As wide as their texts need, never narrower than laid out.
    for (QPushButton* button : {addButton_, macRestoreButton_, functionRestoreButton_})
        button->setFixedWidth(std::max(button->width(), button->sizeHint().width()));
    presenter_->load();
}

// An unknown section name leaves the target at 0 and scrolls to the top.
void KeyboardSettingsContent::scrollToSection(QScrollArea* area, const QString& section) {
    if (!area) return;
    int target = 0;
    if (section == QLatin1String("shortcut_section"))
        target = shortcutCard_->y();
    else if (section == QLatin1String("macos_section"))
        target = macCard_->y();
    else if (section == QLatin1String("function_section"))
        target = functionCard_->y();
    // The scroll bar clamps a value to its current range, so the scroll waits for the next pass of
    // the event loop, when pending layout work can have run. The area may be deleted in between,
    // hence the guarded pointer; if this page goes first, the timer call is dropped.
    QPointer<QScrollArea> guarded(area);
    QTimer::singleShot(0, this, [guarded, target] {
        if (guarded) guarded->verticalScrollBar()->setValue(target);
    });
}

// Replaces the copies completely on each call, and fills them before the rebuilds that read them.
// Nothing from an earlier state is merged in.
void KeyboardSettingsContent::render(const client_core::settings::KeyboardSettingsState& state) {
    controllers_.clear();
    for (const auto& entry : state.controllerShortcuts)
        controllers_.append({QString::fromStdString(entry.displayText), QString::fromStdString(entry.shortcut)});
    functions_.clear();
    // The four values are matched by position to id, name, default and current binding. They are
    // all strings, so a swapped pair would still compile.
    for (const auto& entry : state.functionShortcuts)
        functions_.append({QString::fromStdString(entry.id), QString::fromStdString(entry.name),
                           QString::fromStdString(entry.defaultShortcut), QString::fromStdString(entry.shortcut)});
    macMapping_.clear();
    for (const std::string& name : state.macosKeyMapping) macMapping_ << QString::fromStdString(name);
    rebuildControllerRows();
    rebuildFunctionRows();
    selectMacCombos();
    addButton_->setEnabled(controllers_.size() < kMaxControllerShortcuts);
}

void KeyboardSettingsContent::onKeyboardSettingsSaved() {
    // The page also works without a manager; then there are no running shortcuts to refresh.
    if (manager_) manager_->refreshShortcuts();
}

void KeyboardSettingsContent::rebuildControllerRows() {
    clearLayout(controllerRows_);
    // These dividers belong to the body and are in no layout, so clearLayout() doesn't reach them.
    // Left in place, they would pile up with each rebuild.
    for (QFrame* line :
         shortcutBody_->findChildren<QFrame*>(QStringLiteral("shortcutItemDivider"), Qt::FindDirectChildrenOnly))
        delete line;
    const int n = controllers_.size();
    for (int i = 0; i < n; ++i) {
        if (i > 0) {
            QFrame* line = divider(shortcutBody_, "shortcutItemDivider");
            line->setGeometry(0, 57 * i - 1, 600, 1);
            // A child created under an already visible parent stays hidden until shown. The rows
            // don't need this because their layout shows them.
            line->show();
        }
        auto* row = new QWidget(shortcutList_);
        row->setFixedSize(560, 56);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(0);
        auto* caps = new QHBoxLayout;
        caps->setContentsMargins(40, 0, 0, 0);
        caps->setSpacing(6);
        addKeyCaps(caps, row, controllers_[i].displayText);
        caps->addStretch();
        rowLayout->addLayout(caps, 1);
        rowLayout->addSpacing(15);
        rowLayout->addStretch();
        ui_kit::SvgPushButton* edit = editButton(row);
        // The captured index holds for this set of rows; the next rebuild replaces the buttons
        // along with their connections.
        connect(edit, &ui_kit::SvgPushButton::btnClicked, this, [this, i] { openControllerDialog(i); });
        rowLayout->addWidget(edit, 0, Qt::AlignVCenter);
        controllerRows_->addWidget(row);
    }
    controllerRows_->addStretch();
    // Rows of 56 with a one-pixel line between them: three rows give 57 * 3 - 1 = 170. An empty
    // list keeps one row's height for the empty label.
    const int height = n == 0 ? 56 : 57 * n - 1;
    shortcutList_->setFixedHeight(height);
    shortcutBody_->setFixedHeight(height);
    // The extra 1 is the divider under the header. Three rows below a header of 72 give 170 + 72 +
    // 1 = 243.
    shortcutCard_->setFixedHeight(height + headerHeight(shortcutCard_, "keyboardShortcutHeader") + 1);
    addButton_->setEnabled(n < kMaxControllerShortcuts);
    emptyLabel_->setVisible(n == 0);
    shortcutList_->setVisible(n > 0);
    updateHeight();
}

void KeyboardSettingsContent::rebuildFunctionRows() {
    clearLayout(functionRows_);
    const int m = functions_.size();
    for (int i = 0; i < m; ++i) {
        auto* row = new QWidget(functionList_);
        // The index makes the name unique, and the style sheet below selects by it, so the style
        // stays on the row and off its labels and buttons.
        row->setObjectName(QStringLiteral("functionRow_%1").arg(i));
        row->setAttribute(Qt::WA_StyledBackground);
        row->setFixedHeight(56);
        row->setStyleSheet(ui_kit::resolveThemeColorTokens(
            QStringLiteral("QWidget#functionRow_%1{background:@ThemeColor(kFillTransparent);border:none;}").arg(i)));
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(60, 0, 18, 0);
        rowLayout->setSpacing(0);
        auto* name = new ui_kit::SingleLineOpticallyAlignedLabel(row);
        name->setFixedSize(320, 20);
        ui_kit::applyLabelTextStyle(name, client::theme::kTextBlackAlpha230, 14, 400);
        name->setPlainText(functions_[i].name);
        rowLayout->addWidget(name, 0, Qt::AlignVCenter);
        rowLayout->addStretch(1);
        auto* keys = new QWidget(row);
        keys->setFixedHeight(32);
        auto* keysLayout = new QHBoxLayout(keys);
        keysLayout->setContentsMargins(0, 0, 0, 0);
        keysLayout->setSpacing(4);
        // The stored binding is the normalized text, so it is formatted first; addKeyCaps() splits
        // at the spaced separator. The controller rows already carry a display text.
        addKeyCaps(keysLayout, keys, keyboard::formatShortcutForDisplay(functions_[i].keys));
        keysLayout->addStretch(1);
        ui_kit::SvgPushButton* edit = editButton(keys);
        connect(edit, &ui_kit::SvgPushButton::btnClicked, this, [this, i] { openFunctionDialog(i); });
        keysLayout->addWidget(edit);
        rowLayout->addWidget(keys, 0, Qt::AlignVCenter);
        functionRows_->addWidget(row);
        if (i + 1 < m) functionRows_->addWidget(divider(functionList_, "functionRowDivider"));
    }
    functionRows_->addStretch();
    // The 18 catalogue rows take 57 * 18 - 1 = 1025: 18 rows of 56 and 17 dividers. An empty list
    // gets 1, because the formula would give -1.
    const int height = m == 0 ? 1 : 57 * m - 1;
    functionList_->setFixedHeight(height);
    functionCard_->setFixedHeight(height + headerHeight(functionCard_, "functionShortcutHeader") + 1);
    updateHeight();
}

// Shows the mapping from the last render(). Unless it has exactly three names, the combos keep
// their present choice.
void KeyboardSettingsContent::selectMacCombos() {
    if (macMapping_.size() != 3) return;
    for (int i = 0; i < 3; ++i) {
        // Without the block, setting the index would run onMacComboChanged() and send the state
        // just received back to the presenter as a user's change. The geometry update that handler
        // does is therefore made up for after the loop.
        macCombos_[i]->blockSignals(true);
        const int found = macCombos_[i]->findData(macMapping_[i]);
        // A name that is not among the entries shows as the first one.
        macCombos_[i]->setCurrentIndex(found >= 0 ? found : 0);
        macCombos_[i]->blockSignals(false);
    }
    updateComboGeometry();
}

// Must run after each change of selection, since the width depends on the chosen entry.
void KeyboardSettingsContent::updateComboGeometry() {
    const int ys[] = {18, 74, 130};
    for (int i = 0; i < 3; ++i) {
        ui_kit::LegacyComboBox* combo = macCombos_[i];
        combo->ensurePolished();
        // The laid-out width, or more where the entry's text needs it.
        const int width = std::max(combo->currentIndex() == 0 ? 122 : 104, ui_kit::neededComboWidth(combo));
        combo->setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
        combo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        combo->setMinimumContentsLength(0);
        combo->setMinimumFitWidth(width);
        combo->setMaximumFitWidth(width);
        combo->setFixedSize(width, 24);
        // Keeps the right edge at x 584 whatever the width: a combo of 122 starts at 462, one of
        // 104 at 480.
        combo->move(584 - width, ys[i]);
    }
}

// Passes the names of all three combos along with the index of the changed one, so the presenter
// gets the complete mapping.
void KeyboardSettingsContent::onMacComboChanged(int index) {
    std::vector<std::string> names;
    for (ui_kit::LegacyComboBox* combo : macCombos_)
        names.push_back(combo ? combo->currentData().toString().toStdString() : std::string());
    presenter_->changeKeyMapping(index, names);
    updateComboGeometry();
}

// Has to follow each change of a card's height. With no controller shortcuts, 18 function rows and
// single-row headers this is 129 + 1098 + 242 + 48 = 1517.
void KeyboardSettingsContent::updateHeight() {
    setFixedHeight(shortcutCard_->height() + functionCard_->height() + macCard_->height() + 48);
}

ShortcutDialogBase* KeyboardSettingsContent::openDialog() const { return dialog_.data(); }

// Takes over the dialog, which the callers create without a parent. It may be deleted in here, so
// callers connect its signals beforehand and don't touch it afterwards.
void KeyboardSettingsContent::showDialog(ShortcutDialogBase* dialog) {
    // The dialogs are the home window's message window; once that window is
    // gone there is nothing to show them over.
    home::IMainWindowDelegate* home = home::mainWindowDelegate();
    if (!home) {
        // No parent would ever free the dialog. Returning here also keeps dialog_ from pointing at
        // it.
        delete dialog;
        return;
    }
    constexpr int kPromptMessageWindow = 1;
    dialog_ = dialog;
    auto* box = new ui_kit::CommonContentBox(dialog->size());
    box->setContentWidget(dialog, 80);
    // The dialog sits inside the box, so its wish to close is passed on as the box's own signal.
    connect(dialog, &ShortcutDialogBase::sigCloseWindow, box, &ui_kit::CommonContentBox::sigCloseWindow);
    home->showMessageWindow(box, false, false, kPromptMessageWindow, false);
}

void KeyboardSettingsContent::openAddDialog() {
    // The false and the null item mark a new entry, in contrast to openControllerDialog(). Both
    // lists go along so that the new keys can be compared with them.
    auto* dialog = new ControllerShortcutEditDialog(false, nullptr, controllers_, functions_, manager_, nullptr);
    connect(dialog, &ShortcutDialogBase::sigConfirm, this, [this](const QString& display, const QString& normalized) {
        presenter_->addCustomShortcut({display.toStdString(), normalized.toStdString()});
    });
    showDialog(dialog);
}

void KeyboardSettingsContent::openControllerDialog(int index) {
    // The index was captured when the row was built, so it is checked against the list as it is
    // now.
    if (index < 0 || index >= controllers_.size()) return;
    // A copy on the stack, gone when this method returns: the pointer passed on is good during the
    // constructor call but not for the dialog's lifetime.
    const ControllerShortcutItem item = controllers_[index];
    auto* dialog = new ControllerShortcutEditDialog(true, &item, controllers_, functions_, manager_, nullptr);
    connect(dialog, &ShortcutDialogBase::sigConfirm, this,
            [this, index](const QString& display, const QString& normalized) {
                presenter_->modifyCustomShortcut(index, {display.toStdString(), normalized.toStdString()});
            });
    connect(dialog, &ControllerShortcutEditDialog::sigDelete, this,
            [this, index] { presenter_->deleteCustomShortcut(index); });
    showDialog(dialog);
}

void KeyboardSettingsContent::openFunctionDialog(int index) {
    if (index < 0 || index >= functions_.size()) return;
    auto* dialog = new FunctionShortcutEditDialog(functions_[index], functions_, nullptr);
    // The display text is dropped because function rows format theirs from the normalized keys
    // when they are rebuilt.
    connect(dialog, &ShortcutDialogBase::sigConfirm, this, [this, index](const QString&, const QString& normalized) {
        presenter_->modifyFunctionShortcut(index, normalized.toStdString());
    });
    showDialog(dialog);
}

}  // namespace client_ui::settings

namespace client_ui::mainline {

// The fields are matched by position, in the same order render() uses for the way back. The
// current binding of each row equals its default.
std::vector<client_core::settings::FunctionShortcut> defaultFunctionShortcutEntries() {
    std::vector<client_core::settings::FunctionShortcut> rows;
    for (const settings::FunctionShortcutItem& item : settings::defaultFunctionShortcutItems())
        rows.push_back({item.actionId.toStdString(), item.name.toStdString(), item.defaultKeys.toStdString(),
                        item.keys.toStdString()});
    return rows;
}

// The list doubles as the default mapping: read by position it assigns Command to Win, Option to
// Alt and Control to Ctrl. Reordering the names would change what the restore button sets.
std::vector<std::string> macModifierKeyNameList() {
    std::vector<std::string> names;
    for (const QString& name : settings::macModifierKeyNames()) names.push_back(name.toStdString());
    return names;
}

std::unique_ptr<client_core::settings::KeyboardSettingsPresenter> createKeyboardSettingsPresenter(
    client_core::settings::IKeyboardSettingsView* view) {
    // The presenter and its model work with standard strings, so these two wrappers convert to
    // QString and back around the Qt text functions.
    const auto normalize = [](const std::string& text) {
        return keyboard::normalizeShortcutText(QString::fromStdString(text)).toStdString();
    };
    const auto format = [](const std::string& text) {
        return keyboard::formatShortcutForDisplay(QString::fromStdString(text)).toStdString();
    };
    auto model = std::make_unique<client_core::settings::KeyboardSettingsModel>(
        defaultFunctionShortcutEntries(), macModifierKeyNameList(), macModifierKeyNameList(), normalize, format);
    auto presenter = std::make_unique<client_core::settings::KeyboardSettingsPresenter>(std::move(model));
    presenter->setView(view);
    // The model and the shortcut rules share one normalize function, so both see the same spelling
    // of a shortcut.
    presenter->setShortcutRules(normalize, [](const std::string& text) {
        return settings::isReservedSystemShortcut(QString::fromStdString(text));
    });
    return presenter;
}

}  // namespace client_ui::mainline
