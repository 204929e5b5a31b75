#pragma once

// Menu descriptions compiled into the client: a static tree of plain
// records, read when a menu tree is loaded (NewMenuObject::fromResource).
// A string field is a UTF-8 C string or null (null and "" both mean "not
// given"); a text field points at a row of the UI text table, so a tree built
// after the language was chosen shows that language.

#include <cstdint>

class QString;

namespace ui_kit {

struct MenuResourceItem {
    const char* menu_name;
    const char* check_state;
    const char* type;
    const QString* text;
    const QString* notice_text;
    const QString* text_follow_tips;
    const char* left_icon;
    const char* text_follow_icon;
    const char* right_icon;
    const char* right_icon_mode;
    const char* method;
    const char* show_method;
    const char* group_id;
    const char* depends_on;
    const char* visible;
    const char* submenu_flag;
    const char* deferred;
    const char* shortcut;
    const QString* checked_notice_text;
    const QString* unchecked_notice_text;
    const char* red_text;
    const char* item_width;
    const char* max_height;
    const char* text_left;
    const char* string_param;
    const char* int_param;
    const char* int_param_ex;
    const MenuResourceItem* children;
    uint64_t child_count;
};

struct MenuResource {
    const char* name;
    const MenuResourceItem* items;
    uint64_t count;
};

// The compiled-in description with this resource name ("new_menu.xml", ...),
// or null.
const MenuResource* findMenuResource(const QString& resourceName);

}  // namespace ui_kit
