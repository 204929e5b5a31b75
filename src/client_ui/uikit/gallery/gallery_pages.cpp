/*
 * Builds the gallery's panels of kit controls and publishes them through pages(), a table that
 * pairs names with builder functions. A builder creates its controls with sample texts in the
 * given language, puts them into the state to be shown through setters, applyState or a simulated
 * click, and returns a new widget without a parent, which the caller must own. page() gives the
 * panel its background and ties the layout to it, so that Qt's parent chain owns the controls.
 * Nothing is kept between calls: a second call builds a fresh panel.
 */
#include "client_ui/uikit/gallery/gallery_pages.h"

#ifdef KIT_GALLERY_WITH_MENUS
#include "client_ui/uikit/gallery/menus_page.h"
#endif

#include "client_ui/uikit/boxes/input_message_box.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/buttons/toggle_switch.h"
#include "client_ui/uikit/controls/combo_box.h"
#include "client_ui/uikit/controls/line_edit_widget.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/labels/single_line_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "client_ui/uikit/widgets/windows/modal_box_frame.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kit_gallery {
namespace {

using namespace client::theme;

// Covers only the texts the pages pass in; the kit's own texts do not come through here. Both
// strings are decoded as UTF-8, so this source must stay in that encoding. Any value other than
// kEnglish gives the Chinese text.
QString tr2(Language language, const char* zh, const char* en) {
    return language == Language::kEnglish ? QString::fromUtf8(en) : QString::fromUtf8(zh);
}

// Puts a widget into a state that style sheets select on without a pointer:
// hover through the under-mouse flag, pressed through the down flag.
enum class State { kNormal, kHover, kPressed, kDisabled, kChecked };

// Pressed and checked exist only for QAbstractButton descendants: for another widget the cast
// gives null and the call leaves it unchanged.
void applyState(QWidget* widget, State state) {
    switch (state) {
        case State::kHover:
            widget->setAttribute(Qt::WA_Hover);
            // Qt rewrites this flag itself when the real pointer enters or leaves the widget, so
            // the hover look holds only as long as the pointer stays away.
            widget->setAttribute(Qt::WA_UnderMouse);
            break;
        case State::kPressed:
            // setDown changes the look alone. It emits neither pressed() nor clicked(), so no
            // click handler runs while the page is built.
            if (auto* button = qobject_cast<QAbstractButton*>(widget)) button->setDown(true);
            break;
        case State::kDisabled:
            widget->setEnabled(false);
            break;
        case State::kChecked:
            if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                // Must come before setChecked, which does nothing on a button that is not
                // checkable.
                button->setCheckable(true);
                button->setChecked(true);
            }
            break;
        case State::kNormal:
            break;
    }
}

// The order here is the column order on the buttons page, and the names serve there as headings
// and as the last part of the text buttons' object names.
const std::vector<std::pair<State, const char*>> kStates = {
    {State::kNormal, "normal"}, {State::kHover, "hover"}, {State::kPressed, "pressed"}, {State::kDisabled, "disabled"}};

// setLayout also reparents the widgets already in the layout, so a builder may fill the layout
// before this call or add to it afterwards.
QWidget* page(QLayout* layout) {
    auto* widget = new QWidget;
    widget->setObjectName("galleryPage");
    // The id selector limits the background to the panel; a bare declaration would cascade into
    // the child controls.
    widget->setStyleSheet("#galleryPage{background:@ThemeColor(kFillWindowPanel);}");
    widget->setAttribute(Qt::WA_StyledBackground);
    widget->setLayout(layout);
    return widget;
}

QWidget* labelsPage(Language language) {
    auto* layout = new QVBoxLayout;
    auto* themed = new ui_kit::ThemedLabel(tr2(language, "主题标签 14px", "Themed label 14px"));
    layout->addWidget(themed);
    auto* boxed = new ui_kit::ThemedLabel(tr2(language, "带边框和背景", "With border and fill"));
    ui_kit::applyLabelBoxStyle(boxed, kFillBrandLight, kBorderBrand, 4);
    ui_kit::setLabelHorizontalPadding(boxed, 8);
    boxed->setObjectName("boxedLabel");
    layout->addWidget(boxed);
    auto* disabled = new ui_kit::ThemedLabel(tr2(language, "禁用的标签", "Disabled label"));
    disabled->setEnabled(false);
    layout->addWidget(disabled);
    for (int preset : {0, 1, 2}) {
        // The number is filled in after the language is chosen, so both texts must keep the %1
        // placeholder.
        auto* label = new ui_kit::ThemedLabel(tr2(language, "预设文字样式 %1", "Text preset %1").arg(preset));
        ui_kit::applyLabelTextPreset(label, kTextPrimary, preset);
        layout->addWidget(label);
    }
    auto* large = new ui_kit::SingleLineOpticallyAlignedLabel;
    large->setText(tr2(language, "大号单行标签", "Large single line"));
    large->setTextPixelSize(30);
    layout->addWidget(large);
    auto* link = new ui_kit::HtmlLabel;
    // The text is handed over as a callable. It captures the language by value and the label as a
    // pointer, so it stays usable after this function returns, for as long as the label lives.
    ui_kit::setLinkLabelText(link, [link, language] {
        return tr2(language, "阅读", "Read the ") +
               ui_kit::makeLinkHtml(link, "terms", tr2(language, "服务条款", "terms")) +
               tr2(language, "和", " and the ") +
               ui_kit::makeLinkHtml(link, "privacy", tr2(language, "隐私政策", "privacy policy"));
    });
    layout->addWidget(link);
    auto* plain = new ui_kit::ThemedLabel;
    plain->setObjectName("plainTextLabel");
    // As rich text this sample would show a bold x; as plain text the tags stay visible, so the
    // picture tells the two apart.
    plain->setPlainText("<b>x</b>");
    layout->addWidget(plain);
    layout->addStretch();
    return page(layout);
}

// Row 0 holds the state headings and column 0 the row names, while row and column point at the
// next free cell. The pressed primary button, for example, lands in row 1, column 3, and after the
// four button types the loading row is row 5.
QWidget* buttonsPage(Language language) {
    auto* grid = new QGridLayout;
    int column = 1;
    for (const auto& [state, name] : kStates) grid->addWidget(new QLabel(name), 0, column++);
    const std::vector<std::pair<ui_kit::TextPushButton::ButtonType, const char*>> types = {
        {ui_kit::TextPushButton::kPrimary, "primary"},
        {ui_kit::TextPushButton::kSecondary, "secondary"},
        {ui_kit::TextPushButton::kGhost, "ghost"},
        {ui_kit::TextPushButton::kTertiary, "tertiary"}};
    int row = 1;
    for (const auto& [type, typeName] : types) {
        grid->addWidget(new QLabel(typeName), row, 0);
        column = 1;
        for (const auto& [state, stateName] : kStates) {
            auto* button = new ui_kit::TextPushButton;
            // Gives each button a distinct name, such as text_ghost_hover.
            button->setObjectName(QString("text_%1_%2").arg(typeName, stateName));
            button->setButtonType(type);
            button->setText(tr2(language, "确定", "Confirm"));
            applyState(button, state);
            if (type == ui_kit::TextPushButton::kGhost) {
                // Ghost buttons are made for dark backgrounds.
                auto* dark = new QWidget;
                dark->setAttribute(Qt::WA_StyledBackground);
                dark->setObjectName("darkStrip");
                dark->setStyleSheet("#darkStrip{background:@ThemeColor(kFillDeepPrimary);}");
                auto* inner = new QHBoxLayout(dark);
                inner->setContentsMargins(6, 6, 6, 6);
                inner->addWidget(button);
                grid->addWidget(dark, row, column++);
                // The strip has taken the cell. Falling through would add the button to the grid
                // as well and so move it out of its strip.
                continue;
            }
            grid->addWidget(button, row, column++);
        }
        ++row;
    }
    grid->addWidget(new QLabel("loading"), row, 0);
    column = 1;
    for (auto type :
         {ui_kit::LoadingButton::kPrimary, ui_kit::LoadingButton::kSecondary, ui_kit::LoadingButton::kGhost}) {
        auto* loading = new ui_kit::LoadingButton;
        loading->setButtonType(type);
        loading->setText(tr2(language, "连接", "Connect"));
        loading->setFixedSize(120, 32);
        loading->setLoading(true);
        grid->addWidget(loading, row, column++);
    }
    auto* modal = new ui_kit::LoadingButton;
    modal->showModalLoading(tr2(language, "加载中", "Loading"));
    // Continues the loading row: the three typed buttons fill columns 1 to 3, this one column 4.
    grid->addWidget(modal, row, column++);
    ++row;
    grid->addWidget(new QLabel("link"), row, 0);
    column = 1;
    for (const auto& [state, stateName] : kStates) {
        auto* link = new ui_kit::TransparentTextButton(nullptr);
        link->setText(tr2(language, "获取验证码", "Get code"));
        link->setButtonType(ui_kit::TransparentTextButton::kVerificationCode);
        applyState(link, state);
        grid->addWidget(link, row, column++);
    }
    ++row;
    grid->addWidget(new QLabel("icons"), row, 0);
    column = 1;
    for (const char* icon : {"device/alldevice/lineedit_close", "common/message_box/acquire_update_toast_close"}) {
        auto* button = new ui_kit::SvgPushButton;
        button->setFixedSize(24, 24);
        button->setIconPrefix(icon);
        button->setToolTipText(tr2(language, "关闭", "Close"));
        grid->addWidget(button, row, column++);
    }
    auto* spinner = new ui_kit::SpinIconWidget(QSize(24, 24));
    spinner->setImageName("device/alldevice/spin_loading");
    spinner->setSpinning(true);
    grid->addWidget(spinner, row, column++);
    ++row;
    grid->addWidget(new QLabel("switch"), row, 0);
    column = 1;
    // Pairs of on and enabled: on, off, then the same two disabled. The first one names std::pair
    // so that the plain braces after it take the same type.
    for (const auto& [on, enabled] : {std::pair{true, true}, {false, true}, {true, false}, {false, false}}) {
        auto* toggle = new ui_kit::ToggleSwitch;
        toggle->setValue(on);
        toggle->setEnabled(enabled);
        grid->addWidget(toggle, row, column++);
    }
    ++row;
    grid->addWidget(new QLabel("check"), row, 0);
    column = 1;
    // Pairs of checked and enabled, beginning with the unchecked box, unlike the switch row, which
    // begins with on.
    for (const auto& [checked, enabled] : {std::pair{false, true}, {true, true}, {false, false}, {true, false}}) {
        auto* check = new ui_kit::IconTextCheckButton;
        check->setText(tr2(language, "记住密码", "Remember me"));
        check->setChecked(checked);
        check->setButtonEnabled(enabled);
        grid->addWidget(check, row, column++);
    }
    // The spare space goes to an empty row and column past the controls, which keeps them packed
    // at the top left. row is still 9, that of the check buttons, and column is 5, so row 10 and
    // column 6 stretch.
    grid->setRowStretch(row + 1, 1);
    grid->setColumnStretch(column + 1, 1);
    return page(grid);
}

// The language test expects exactly three buttons named cancelBtn on this page, one for each box,
// so adding or removing a box here means changing that count too.
QWidget* boxesPage(Language language) {
    auto* layout = new QGridLayout;
    auto* confirm = new ui_kit::CommandMessageBox;
    confirm->setMessage(tr2(language, "删除设备", "Remove device"),
                        tr2(language, "删除后，该设备将从列表中移除，且无法恢复。",
                            "The device is removed from the list and cannot be restored."),
                        tr2(language, "删除", "Remove"));
    // Without the alignment the grid would stretch the box to the full height of its row.
    layout->addWidget(confirm, 0, 0, Qt::AlignTop);
    auto* waiting = new ui_kit::CommandMessageBox;
    waiting->setMessage(tr2(language, "正在删除", "Removing"), tr2(language, "请稍候。", "Please wait."),
                        tr2(language, "删除", "Remove"));
    // The waiting state is reached by a click on the box's own button, not by a setter. click()
    // does nothing on a disabled button, so this one has to be enabled here.
    waiting->okButton()->click();
    layout->addWidget(waiting, 0, 1, Qt::AlignTop);
    auto* error = new ui_kit::ErrorMessageBox;
    error->setMessage(tr2(language, "操作失败", "Operation failed"),
                      tr2(language, "请检查网络状态或重试。", "Please check the network status or try again."));
    layout->addWidget(error, 1, 0, Qt::AlignTop);
    layout->setRowStretch(2, 1);
    return page(layout);
}

QWidget* toastsPage(Language language) {
    auto* layout = new QVBoxLayout;
    auto* holder = page(layout);
    // The toasts are children of the holder placed by coordinates. The layout stays empty and asks
    // for no room, so the size has to be set by hand.
    holder->setMinimumSize(900, 600);
    const struct {
        ui_kit::ToastType kind;
        const char* zh;
        const char* en;
        const char* zhButton;
        const char* enButton;
    } toasts[] = {
        {ui_kit::ToastType::kNoIcon, "已复制到剪贴板", "Copied to the clipboard", "", ""},
        {ui_kit::ToastType::kInfo, "对方已接受请求", "The peer accepted the request", "", ""},
        {ui_kit::ToastType::kWarning, "网络不稳定", "The network is unstable", "", ""},
        {ui_kit::ToastType::kCritical, "连接已断开", "The connection was lost", "", ""},
        {ui_kit::ToastType::kWithBtn, "新版本已就绪", "A new version is ready", "立即重启", "Restart now"},
    };
    int y = 10;
    for (const auto& t : toasts) {
        auto* toast = new ui_kit::ToastWidget(t.kind, tr2(language, t.zh, t.en), tr2(language, t.zhButton, t.enButton),
                                              QPoint(20, y), false, holder);
        toast->showToast(3600);
        // Stacks the toasts by their actual height with a gap of 4. Were they 40 high, they would
        // start at 10, 54, 98 and so on.
        y += toast->height() + 4;
    }
    return holder;
}

QWidget* fieldsPage(Language language) {
    auto* layout = new QGridLayout;
    int row = 0;
    // The fields test looks these up by grid position, rows 0 to 3 with the name in column 0 and
    // the field in column 1. A change of order, or a row put in between, must be made in its table
    // as well.
    const struct {
        const char* name;
        const char* zhText;
        const char* enText;
        bool error;
        bool readOnly;
    } fields[] = {
        {"normal", "", "", false, false},
        {"filled", "办公室电脑", "Office PC", false, false},
        {"error", "12-34", "12-34", true, false},
        {"read-only", "只读内容", "Read-only text", false, true},
    };
    for (const auto& f : fields) {
        layout->addWidget(new QLabel(f.name), row, 0);
        auto* edit = new ui_kit::LineEditWidget;
        edit->setupEdit(300, 40, tr2(language, "请输入设备名称", "Enter a device name"), false);
        edit->setText(tr2(language, f.zhText, f.enText));
        edit->setError(f.error);
        if (f.readOnly) edit->setEditable(false);
        layout->addWidget(edit, row++, 1);
    }
    layout->addWidget(new QLabel("combo"), row, 0);
    auto* combo = new ui_kit::LegacyComboBox;
    combo->addItems({tr2(language, "自动", "Automatic"), "1920 x 1080", "1280 x 720"});
    combo->setFixedSize(160, 32);
    layout->addWidget(combo, row++, 1);
    auto* disabledCombo = new ui_kit::LegacyComboBox;
    disabledCombo->addItems({tr2(language, "已禁用", "Disabled")});
    disabledCombo->setFixedSize(160, 32);
    disabledCombo->setEnabled(false);
    layout->addWidget(disabledCombo, row++, 1);
    auto* input = new ui_kit::InputMessageBox;
    input->setup(tr2(language, "修改设备名称", "Rename device"), tr2(language, "办公室电脑", "Office PC"), 40,
                 tr2(language, "保存", "Save"));
    input->setFixedSize(448, 220);
    // After four fields and two combo boxes row is 6, so the box spans rows 0 to 6 beside them
    // instead of making a single row as tall as itself. The spare height goes to the empty row 7.
    layout->addWidget(input, 0, 2, row + 1, 1, Qt::AlignTop);
    layout->setRowStretch(row + 1, 1);
    return page(layout);
}

// Content for the modal frame that always asks for a confirmation on closing, so that framesPage
// can bring up the question without any edit being made.
class SamplePage : public ui_kit::ModalContentBase {
public:
    explicit SamplePage(Language language) : language_(language) {
        resize(480, 300);
        auto* label = new ui_kit::ThemedLabel(tr2(language, "设备详情", "Device details"), this);
        label->setTextPixelSize(16);
        label->move(24, 16);
        // No layout manages this label, so it must be sized by hand, and only after the text size
        // is set, since its own size follows from the font.
        label->adjustSize();
    }
    bool needsCloseConfirmation() const override { return true; }
    // Fills all three out parameters. The language is kept in a member because these texts are
    // asked for after the constructor has finished.
    void closeConfirmationTexts(QString& title, QString& content, QString& confirmText) override {
        title = tr2(language_, "放弃修改？", "Discard the changes?");
        content = tr2(language_, "关闭后，未保存的修改将丢失。", "Unsaved changes are lost when you close.");
        confirmText = tr2(language_, "放弃", "Discard");
    }

private:
    Language language_;
};

QWidget* framesPage(Language language) {
    // Calls the helper page(); further down a local variable of the same name hides it.
    auto* holder = page(new QHBoxLayout);
    holder->setMinimumSize(980, 640);
    // An overlay veil over a window-like panel, with a confirm box in it.
    auto* panel = new QWidget(holder);
    panel->setGeometry(0, 0, 560, 420);
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setObjectName("galleryPanel");
    panel->setStyleSheet("#galleryPanel{background:@ThemeColor(kFillPanelBackground);}");
    // Takes the panel's size as it is now, 560 by 420, so setGeometry has to come first.
    auto* overlay = new ui_kit::GlobalMessageFrame(false, false, panel->size(), panel);
    auto* box = new ui_kit::CommandMessageBox;
    box->setMessage(tr2(language, "断开连接", "Disconnect"),
                    tr2(language, "确定要断开当前连接吗？", "End the current session?"),
                    tr2(language, "断开", "Disconnect"));
    // The wrapper is likewise given the box's size at this moment, after the box has received its
    // texts.
    auto* wrapper = new ui_kit::CommonContentBox(box->size());
    wrapper->setContentWidget(box, 80);
    overlay->setContentWidget(wrapper, true, false);
    // A modal frame around a page, showing its close confirmation.
    auto* page = new SamplePage(language);
    auto* frame = new ui_kit::ModalBoxFrame(holder);
    frame->setContent(page);
    // The panel reaches to x = 560, so the frame overlaps it. The frame is the later child of the
    // holder and is therefore drawn on top.
    frame->move(340, 40);
    // Called by name through the meta-object, so the compiler does not notice if onClose is
    // renamed; Qt only warns at run time. It must follow setContent, because the question's texts
    // come from the page.
    QMetaObject::invokeMethod(frame, "onClose");
    return holder;
}

}  // namespace

// The table is built on the first call and lives until the program ends, so references to it stay
// valid. Its order is the tab order, and the first page shown is also the one on the whole-screen
// picture. A name serves as tab title, --page value and file name, such as labels_en.png, so names
// must be unique and must not be "screen", which that picture uses.
const std::vector<Page>& pages() {
    static const std::vector<Page> all = {
        // One page per line, so that adding a page touches one line.
        {"labels", labelsPage}, {"buttons", buttonsPage},   {"boxes", boxesPage},
        {"toasts", toastsPage}, {"fields", fieldsPage},     {"frames", framesPage},
#ifdef KIT_GALLERY_WITH_MENUS
        {"menus", menusPage},   {"submenus", submenusPage},
#endif
    };
    return all;
}

}  // namespace kit_gallery
