// Change lists built from outside data (screen names, resolution lists,
// colour tokens arrive from the peer) applied to every compiled-in
// description, then laid out as a menu now and then.
#include "client_ui/uikit/menu/custom_menu.h"
#include "client_ui/uikit/menu/menu_resource.h"
#include "client_ui/uikit/menu/new_menu_object.h"
#include "tests/support/offscreen_fuzz_application.h"

#include <QSize>

#include <cstdint>
#include <memory>

namespace {

// The count must match the modulus of 8 applied to the first input byte: a shorter list would be
// read past its end, and a ninth name would never be picked.
const char* const kResourceNames[] = {
    "desktop_menu.xml",        "new_menu.xml",
    "cloud_new_menu.xml",      "help_menu.xml",
    "remote_refresh_menu.xml", "remote_verify_type_menu.xml",
    "screen_menu.xml",         "viewing_mode_window_menu.xml",
};
const char* const kTargets[] = {
    "display",  "resolution_ratio_menu", "other_scale_menu", "translate_quality", "quality_auto", "split", "root",
    "new_menu", "volume_control",        "missing"};
const char* const kTypes[] = {"radio_button",   "check_button", "cmd_button",  "split",
                              "menu",           "action",       "scroll_menu", "label",
                              "section_header", "Split",        "volume",      "quality_custom_control"};
const char* const kKeys[] = {"text",         "type",        "left_icon",        "right_icon",
                             "check_state",  "enable",      "visible",          "int_param",
                             "string_param", "anchor",      "text_color_token", "text_follow_icon_size",
                             "notice_text",  "shortcut",    "group_id",         "controlled_support",
                             "red_text",     "int_param_ex"};

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool more() const { return at_ < size_; }
    // Past the end each read gives 0, so callers need no length checks and an input cut short
    // still decodes to something definite.
    int byte() { return at_ < size_ ? data_[at_++] : 0; }
    int number() {
        // The bytes are widened to unsigned before shifting, because a top byte of 128 or more
        // moved up by 24 bits does not fit a signed int.
        return int(uint32_t(byte()) << 24 | uint32_t(byte()) << 16 | uint32_t(byte()) << 8 | uint32_t(byte()));
    }
    QString text() {
        const int length = std::min<int>(byte() % 40, int(size_ - at_));
        QString value = QString::fromUtf8(reinterpret_cast<const char*>(data_ + at_), length);
        at_ += size_t(length);
        return value;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

QVariant valueFor(int key, Reader& in) {
    switch (in.byte() % 5) {
        case 0:
            return in.text();
        case 1:
            return in.number();
        case 2:
            // The remainder keeps the sign of the number, so each side runs from -99 to 99 and
            // empty or negative sizes occur too.
            return QSize(in.number() % 100, in.number() % 100);
        case 3:
            return QVariant();
        default:
            // An integer from 0 to 2 fixed by the key alone: check_state at index 4 gets 1, enable
            // at 5 gets 2, visible at 6 gets 0.
            return key % 3;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orvo_test::ensureOffscreenApplication("orvo_menu_change_list_fuzz");
    Reader in(data, size);
    const int resource = in.byte() % 8;
    const bool layOut = in.byte() % 16 == 0;
    // Declared before root, so it is destroyed after the nodes that were given its address.
    QObject methodObject;
    std::unique_ptr<ui_kit::NewMenuObject> root(ui_kit::NewMenuObject::fromResource(
        &methodObject, ui_kit::findMenuResource(QString::fromLatin1(kResourceNames[resource])), 1.0));
    QVector<MenuItemSpec> changes;
    while (in.more() && changes.size() < 64) {
        MenuItemSpec change;
        // Gives -1 to 4. If the input ends at this byte, the later reads give 0: the target is an
        // empty text and the change carries no attributes.
        change.operation = in.byte() % 6 - 1;
        change.target = in.byte() % 3 == 0 ? in.text() : QString::fromLatin1(kTargets[in.byte() % 10]);
        const int keyCount = in.byte() % 6;
        for (int i = 0; i < keyCount; ++i) {
            const int key = in.byte() % int(std::size(kKeys));
            // Index 1 is "type", whose value is drawn from kTypes instead of valueFor; reordering
            // kKeys must keep it there.
            change.attributes.insert(
                QString::fromLatin1(kKeys[key]),
                key == 1 ? QVariant(QString::fromLatin1(kTypes[in.byte() % 12])) : valueFor(key, in));
        }
        changes.append(change);
    }
    root->buildMenu(changes);
    root->menuWidth();
    if (layOut) {
        // The unique_ptr lets go of the node first, so it will not delete the tree a second time
        // when the function returns.
        ui_kit::CustomMenu* menu = root.release()->createRootMenu(false, nullptr);
        menu->adjustSize();
        delete menu;
    }
    return 0;
}
