/*
 * Turns a menu description into a tree of nodes, applies the owner's changes to it, shows it as
 * menus and runs the chosen entry. The order is fromResource, buildMenu, then createRootMenu or
 * createEntryWidgetMenu, which fills the top level and hands the tree to the menu; a submenu is
 * filled when it first opens. A click reaches trigger, setValue or invokeAndClose, which update
 * the node and call the owner's method by name. Nodes share the method object, whose closing flag
 * stops further entries once one has committed. Fields read while filling must be set before that,
 * since a filled menu is not built again.
 */
#include "client_ui/uikit/menu/new_menu_object.h"

#include "client_ui/uikit/menu/custom_menu.h"
#include "client_ui/uikit/menu/menu_resource.h"
#include "client_ui/uikit/menu/menu_text.h"
#include "client_ui/uikit/menu/widgets/menu_item_widget.h"
#include "client_ui/uikit/menu/widgets/menu_item_widget_factory.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/image_render.h"
#include "client_ui/uikit/utils/log_stream.h"
#include "utils/log/log.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QMetaObject>
#include <QMouseEvent>
#include <QScreen>
#include <QPointer>
#include <QTimer>
#include <QWidgetAction>

#include <algorithm>
#include <cstring>

namespace ui_kit {
namespace {

constexpr const char* kTag = "Client.Menu";
constexpr uint kNodeSlot = 0;
constexpr int kDeferredCloseMs = 200;
constexpr int kMinItemWidth = 200;
// The width that holds every Chinese entry; English ones may need more.
constexpr int kMaxItemWidth = 310;

// What an action carries: a plain pointer to the node its tree owns.
class NodeRef : public QObjectUserData {
public:
    explicit NodeRef(NewMenuObject* node) : node(node) {}
    NewMenuObject* node;
};

// Qt 5.15 marks user data deprecated in favour of properties, but a
// property cannot own the node; the slot stays the one way a menu owns it.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
QObjectUserData* nodeData(const QObject* object) { return object->userData(kNodeSlot); }

// QObject deletes its user data when it is destroyed, so whatever is stored here belongs to
// `object` from now on.
void setNodeData(QObject* object, QObjectUserData* data) { object->setUserData(kNodeSlot, data); }
QT_WARNING_POP

QString field(const char* value) { return value ? QString::fromUtf8(value) : QString(); }

bool given(const char* value) { return value && *value; }

QString rowText(const QString* row) { return row ? *row : QString(); }

// Flags in descriptions default to true unless spelt exactly "false".
bool notFalse(const char* value) { return !(value && std::strcmp(value, "false") == 0); }

// Text that is not a whole decimal number gives 0: "24" is 24, "24px" is 0.
int decimal(const char* value) { return QByteArray(value).toInt(nullptr, 10); }

// Tri-state flags of change lists: 0 or missing keeps, 2 sets, else clears.
void readTriState(const QVariantMap& keys, const char* key, bool* flag) {
    const auto it = keys.constFind(QLatin1String(key));
    if (it == keys.constEnd()) return;
    // Callers pass the numbers 1 or 2, not booleans: a QVariant holding true converts to 1 and so
    // clears the flag. A value that does not convert to a number reads as 0 and keeps it.
    const int value = it->toInt();
    if (value == 0) return;
    *flag = value == 2;
}

QString stringKey(const QVariantMap& keys, const char* key) { return keys.value(QLatin1String(key)).toString(); }

bool hasKey(const QVariantMap& keys, const char* key) { return keys.contains(QLatin1String(key)); }

// Types shown as an ordinary QAction. Any other type, the empty one included, goes through
// createMenuItemWidget, and the two groups differ in icon form, width and how state is refreshed.
bool isPlainActionType(const QString& type) { return type == QLatin1String("menu") || type == QLatin1String("action"); }


// An entry is as wide as its text needs, up to half the screen the menu
// opens on (the pointer's): the menu and a submenu beside it still fit, and
// a text longer than that (a peer's name) is shortened with a tip.
int widestItemWidth() {
    // screenAt returns null when the pointer lies on no screen, hence the fallback to the primary
    // one.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    const int half = screen != nullptr ? screen->availableGeometry().width() / 2 : 0;
    // An available width of 1920 gives 960; one of 600 gives 310, not 300. The result is thus at
    // least kMaxItemWidth, which keeps the bounds of the clamp in itemWidth in order.
    return std::max(kMaxItemWidth, half);
}

}  // namespace

NewMenuObject::NewMenuObject(QObject* methodObject, NewMenuObject* parent, double scale)
    : methodObject_(methodObject), parentNode_(parent), scale_(scale) {}

// Deletes the whole subtree. The node does not take itself out of its parent's list, so a node
// that is in a tree must go through its parent.
NewMenuObject::~NewMenuObject() { qDeleteAll(children_); }

NewMenuObject* NewMenuObject::fromResource(QObject* methodObject, const MenuResource* description, double scale) {
    if (!description) {
        ORVO_LOG_ERROR(kTag) << "menu_resource_load result=failed reason=resource_missing";
        return nullptr;
    }
    // The root stands for the menu itself and has no type. Its name is the resource name, so a
    // change whose target is that name works on the top level.
    auto* root = new NewMenuObject(methodObject, nullptr, scale);
    root->menu_name = field(description->name);
    for (uint64_t i = 0; i < description->count; ++i) {
        auto* child = new NewMenuObject(methodObject, root, scale);
        root->children_.append(child);
        child->loadItem(description->items[i]);
    }
    return root;
}

// Slot 0 holds one of two things: a NodeRef on an action, or the node itself on a root menu.
// populate stores nothing on a submenu widget; the node of a submenu is found through the action
// that opens it.
NewMenuObject* NewMenuObject::nodeOf(const QObject* object) {
    if (!object) return nullptr;
    QObjectUserData* data = nodeData(object);
    if (auto* ref = dynamic_cast<NodeRef*>(data)) return ref->node;
    return dynamic_cast<NewMenuObject*>(data);
}

void NewMenuObject::loadItem(const MenuResourceItem& item) {
    menu_name = field(item.menu_name);
    // A flag missing from the description reads as true, although the field's own default is
    // false. The same goes for submenu_flag and deferred, so a described entry is deferred unless
    // it says "false", while one added by a change list keeps the field defaults.
    check_state = notFalse(item.check_state);
    // Must be set before the icons below: resolveIcon looks at the type to choose between a full
    // path and a stem.
    type = field(item.type);
    text = rowText(item.text);
    notice_text = rowText(item.notice_text);
    text_follow_tips = rowText(item.text_follow_tips);
    left_icon = resolveIcon(field(item.left_icon));
    text_follow_icon = resolveIcon(field(item.text_follow_icon));
    right_icon = resolveIcon(field(item.right_icon));
    right_icon_mode = field(item.right_icon_mode);
    method = field(item.method);
    show_method = field(item.show_method);
    group_id = field(item.group_id);
    depends_on = field(item.depends_on);
    visible = notFalse(item.visible);
    submenu_flag = notFalse(item.submenu_flag);
    deferred = notFalse(item.deferred);
    shortcut = field(item.shortcut);
    checked_notice_text = rowText(item.checked_notice_text);
    unchecked_notice_text = rowText(item.unchecked_notice_text);
    // Unlike the flags above, this one is false unless spelt exactly "true".
    red_text = item.red_text && std::strcmp(item.red_text, "true") == 0;
    // A width left at 0 makes itemWidth compute it from the text.
    if (given(item.item_width)) item_width = decimal(item.item_width);
    if (given(item.max_height)) max_height = decimal(item.max_height);
    if (given(item.text_left)) text_left = decimal(item.text_left);
    string_param = field(item.string_param);
    if (given(item.int_param)) int_param = decimal(item.int_param);
    if (given(item.int_param_ex)) int_param_ex = decimal(item.int_param_ex);
    for (uint64_t i = 0; i < item.child_count; ++i) {
        auto* child = new NewMenuObject(methodObject_, this, scale_);
        // Linked to its parent before loading, so the new node has an owner while its own children
        // are read recursively.
        children_.append(child);
        child->loadItem(item.children[i]);
    }
}

// Plain actions take the full resource path; item widgets add ".svg",
// "_hover.svg" or "_disabled.svg" to the stem themselves.
QString NewMenuObject::resolveIcon(const QString& name) const {
    const QString path = menuIconResourcePath(name);
    if (path.isEmpty() || isPlainActionType(type)) return path;
    // Cuts the leading ":/" (2 characters) and the trailing ".svg" (4):
    // ":/control/menu/new_menu_x.svg" becomes "control/menu/new_menu_x". Needs a path in the form
    // menuIconResourcePath builds.
    return path.mid(2, path.size() - 6);
}

// Changes are applied in order, each to the tree the earlier ones left, so a later change can
// address an entry that an earlier one inserted. Call it before the level concerned is populated;
// a change whose target is missing is logged and skipped, and the rest still run.
void NewMenuObject::buildMenu(const QVector<MenuItemSpec>& changes) {
    for (const MenuItemSpec& change : changes) applyChange(change);
}

void NewMenuObject::applyChange(const MenuItemSpec& change) {
    // The search starts at the root whichever node buildMenu was called on.
    NewMenuObject* target = rootItem()->findItem(change.target);
    if (!target) {
        ORVO_LOG_ERROR(kTag) << "menu_item_find result=failed reason=item_missing";
        return;
    }
    switch (change.operation) {
        case kInsertAfter:
        case kInsertBefore: {
            // For an insert the target is the parent of the new entry, not its neighbour; the
            // neighbour is named by the "anchor" key.
            auto* node = new NewMenuObject(target->methodObject_, target, rootItem()->scale_);
            node->readInsertKeys(change.attributes);
            target->insertChild(node, change.operation, stringKey(change.attributes, "anchor"));
            break;
        }
        case kUpdate:
            target->readUpdateKeys(change.attributes);
            break;
        case kRestyle:
            target->readRestyleKeys(change.attributes);
            break;
        default:
            break;
    }
}

// Takes ownership of `child`. Without an anchor, "after" means the end of the list and "before"
// the start. With one, the first direct child of that name counts: in A, B, C with anchor B,
// "after" inserts at index 2 and "before" at index 1.
void NewMenuObject::insertChild(NewMenuObject* child, int operation, const QString& anchor) {
    if (anchor.isEmpty()) {
        if (operation == kInsertAfter)
            children_.append(child);
        else
            children_.prepend(child);
        return;
    }
    for (int i = 0; i < children_.size(); ++i) {
        if (children_[i]->menu_name == anchor) {
            children_.insert(operation == kInsertAfter ? i + 1 : i, child);
            return;
        }
    }
    ORVO_LOG_WARN(kTag) << "menu_anchor result=missing";
    // The node was not linked into the tree, so nobody else would delete it.
    delete child;
}

void NewMenuObject::readInsertKeys(const QVariantMap& keys) {
    text = stringKey(keys, "text");
    // An inserted entry has its text as its name, so later targets, anchors and depends_on values
    // must use that text.
    menu_name = text;
    type = stringKey(keys, "type");
    left_icon = resolveIcon(stringKey(keys, "left_icon"));
    group_id = stringKey(keys, "group_id");
    method = stringKey(keys, "method");
    int_param = keys.value(QStringLiteral("int_param")).toInt();
    int_param_ex = keys.value(QStringLiteral("int_param_ex")).toInt();
    string_param = stringKey(keys, "string_param");
    notice_text = stringKey(keys, "notice_text");
    right_tips_text = stringKey(keys, "right_tips_text");
    readTriState(keys, "check_state", &check_state);
    readTriState(keys, "visible", &visible);
    readTriState(keys, "red_text", &red_text);
    readTriState(keys, "enable", &enable);
    readCommonKeys(keys);
}

// Changes what is given and keeps the rest. Texts count as given when not empty, so they cannot be
// blanked here, whereas the parameters go by the presence of the key and can be set to 0 or "".
// The menu_name stays, so the entry is still found by its old name after its text changed.
void NewMenuObject::readUpdateKeys(const QVariantMap& keys) {
    if (const QString value = stringKey(keys, "text"); !value.isEmpty()) text = value;
    if (hasKey(keys, "int_param")) int_param = keys.value(QStringLiteral("int_param")).toInt();
    if (hasKey(keys, "int_param_ex")) int_param_ex = keys.value(QStringLiteral("int_param_ex")).toInt();
    if (hasKey(keys, "string_param")) string_param = stringKey(keys, "string_param");
    if (const QString value = stringKey(keys, "right_tips_text"); !value.isEmpty()) right_tips_text = value;
    readTriState(keys, "check_state", &check_state);
    readTriState(keys, "visible", &visible);
    readTriState(keys, "red_text", &red_text);
    readTriState(keys, "enable", &enable);
    readTriState(keys, "controlled_support", &controlled_support);
    readCommonKeys(keys);
}

void NewMenuObject::readRestyleKeys(const QVariantMap& keys) {
    if (const QString value = stringKey(keys, "text"); !value.isEmpty()) text = value;
    if (const QString value = stringKey(keys, "left_icon"); !value.isEmpty()) left_icon = resolveIcon(value);
    // The right icon, notice and shortcut are replaced even when their keys are absent, which
    // clears them. A caller that wants to keep them must send them again; text and left_icon, by
    // contrast, survive a missing key.
    right_icon = resolveIcon(stringKey(keys, "right_icon"));
    notice_text = stringKey(keys, "notice_text");
    shortcut = stringKey(keys, "shortcut");
    readTriState(keys, "enable", &enable);
    readCommonKeys(keys);
}

// Keys every operation reads the same way when they are present.
void NewMenuObject::readCommonKeys(const QVariantMap& keys) {
    if (hasKey(keys, "text_follow_icon")) text_follow_icon = resolveIcon(stringKey(keys, "text_follow_icon"));
    if (hasKey(keys, "text_follow_icon_size")) {
        const QVariant value = keys.value(QStringLiteral("text_follow_icon_size"));
        // Both sides must be positive. A size of 24 by 0 falls back to 18 by 18 with a warning; an
        // explicit null value goes back to 18 by 18 silently.
        const QSize size = value.toSize();
        if (size.width() > 0 && size.height() > 0) {
            text_follow_icon_size = size;
        } else {
            text_follow_icon_size = QSize(18, 18);
            if (value.isValid() && !value.isNull()) {
                ORVO_LOG_WARN(kTag) << "menu_"
                                    << "text_follow_icon_size"
                                    << " result=invalid width=" << size.width() << " height=" << size.height();
            }
        }
    }
    if (hasKey(keys, "text_color_token")) {
        const QVariant value = keys.value(QStringLiteral("text_color_token"));
        // Dropped before the new value is checked: a null value removes the colour, and an invalid
        // one leaves none rather than the previous one. An absent key keeps it.
        text_color_token.reset();
        if (value.isValid() && !value.isNull()) {
            bool isNumber = false;
            const int token = value.toInt(&isNumber);
            // Peers and owners hand in numbers; only those that name a colour
            // of the table are kept, so painting never reads past it.
            if (isNumber && isThemeColorToken(token))
                text_color_token = client::theme::ThemeColorToken(token);
            else
                ORVO_LOG_WARN(kTag) << "menu_theme_color_token result=invalid key="
                                    << "text_color_token"
                                    << " value=" << value.toString().toStdString();
        }
    }
}

// Depth first, starting with this node itself. With duplicate names the first one in that order
// wins, so names used as targets should be unique in the tree.
NewMenuObject* NewMenuObject::findItem(const QString& name) {
    if (menu_name == name) return this;
    for (NewMenuObject* child : children_) {
        if (NewMenuObject* found = child->findItem(name)) return found;
    }
    return nullptr;
}

template <class Menu>
Menu* NewMenuObject::finishRootMenu(Menu* menu, bool option) {
    menu->setTag(option);
    menu->setProperty("menu_name", QStringLiteral("root"));
    menu->setObjectName(menu_name);
    // From here the menu owns the whole tree. Call this on a heap-allocated root and once per
    // tree: a second menu would delete the same nodes again.
    setNodeData(menu, this);
    populate(menu);
    return menu;
}

CustomMenu* NewMenuObject::createRootMenu(bool option, QWidget* parent) {
    CustomMenu::prepareSubmenuArrows(scale_);
    return finishRootMenu(new CustomMenu(true, true, false, parent, scale_), option);
}

EntryWidgetMenu* NewMenuObject::createEntryWidgetMenu(QObject* entry, bool option, QWidget* parent) {
    CustomMenu::prepareSubmenuArrows(scale_);
    // An entry that is not a QWidget reaches the constructor as null.
    auto* menu = new EntryWidgetMenu(qobject_cast<QWidget*>(entry), true, true, false, parent, scale_);
    return finishRootMenu(menu, option);
}

// Fills one menu level from the child nodes, once: the root level on creation, a submenu on its
// first aboutToShow. Nodes hidden at that moment get no action, so making them visible later does
// not bring them into this menu.
void NewMenuObject::populate(QWidget* menuWidget) {
    auto* menu = qobject_cast<QMenu*>(menuWidget);
    if (populated_ || !menu) return;
    populated_ = true;
    const int width = ensureMenuWidth();
    menu->setProperty("menuWidth", width);

    // Separators show only between visible content: never first, last or
    // twice in a row.
    QVector<bool> shown(children_.size(), false);
    bool contentSeen = false;
    auto isContent = [](const NewMenuObject* node) {
        // Headers do not count as content, so a separator is not shown on account of a header
        // alone.
        return node->visible && node->type != QLatin1String("section_header") && node->type != QLatin1String("split");
    };
    for (int i = 0; i < children_.size(); ++i) {
        const NewMenuObject* child = children_[i];
        if (child->type != QLatin1String("split")) {
            shown[i] = child->visible;
            if (isContent(child)) contentSeen = true;
            continue;
        }
        bool contentFollows = false;
        // Looks ahead just to the next separator. For split, A, split, hidden B, split, C the
        // first has no content before it, the second none in its stretch, and the third has both,
        // which leaves A, split, C.
        for (int j = i + 1; j < children_.size() && children_[j]->type != QLatin1String("split"); ++j)
            contentFollows = contentFollows || isContent(children_[j]);
        shown[i] = contentFollows && contentSeen && child->visible;
    }

    for (int i = 0; i < children_.size(); ++i) {
        if (!shown[i]) continue;
        NewMenuObject* child = children_[i];
        QAction* action = nullptr;
        if (isPlainActionType(child->type)) {
            action = new QAction(child->text, menu);
            action->setObjectName(child->menu_name);
            // Must come before the icon is set: setActionIcon asks the action whether it is
            // enabled to choose the disabled image.
            action->setEnabled(child->enable);
            if (!child->left_icon.isEmpty()) setActionIcon(action, child->left_icon, child->check_state);
            menu->addAction(action);
            if (!child->children_.isEmpty()) {
                // The submenu starts empty and is filled from `child` when it is about to show. It
                // is a child of `menu` and is destroyed with it.
                auto* submenu = new CustomMenu(false, true, child->submenu_flag, menu, rootItem()->scale_);
                submenu->setObjectName(child->menu_name);
                submenu->setProperty("menu_name", child->menu_name);
                QObject::connect(submenu, &QMenu::aboutToShow, submenu,
                                 [child, submenu] { child->onSubmenuAboutToShow(submenu); });
                action->setMenu(submenu);
            }
        } else {
            // The child's ensureMenuWidth now answers with the width of the menu it sits in
            // instead of measuring its own children.
            child->cachedMenuWidth_ = width;
            QWidget* widget = child->ensureWidget(width, nullptr);
            auto* widgetAction = new QWidgetAction(menu);
            widgetAction->setObjectName(child->menu_name);
            // QWidgetAction takes ownership of its default widget, so the item widget is deleted
            // with the menu's action.
            widgetAction->setDefaultWidget(widget);
            if (child->type == QLatin1String("split"))
                widgetAction->setProperty("_zrb_ui_automation_non_interactive", true);
            menu->addAction(widgetAction);
            action = widgetAction;
        }
        action->setVisible(true);
        action->setEnabled(child->enable);
        child->attachTo(action);
    }
}

void NewMenuObject::attachTo(QAction* action) {
    // The action deletes its user data with itself, so it gets a small reference object; storing
    // the node directly would make the action delete a node that its parent owns.
    setNodeData(action, new NodeRef(this));
    action_ = action;
}

// The show method runs first and directly, so changes it makes to the child nodes are there when
// the submenu is first filled. It runs on every opening, while populate does its work on the first
// one, and it is called without arguments.
void NewMenuObject::onSubmenuAboutToShow(QWidget* submenu) {
    if (methodObject_ && !show_method.isEmpty())
        QMetaObject::invokeMethod(methodObject_, show_method.toUtf8().constData(), Qt::DirectConnection);
    populate(submenu);
}

// The width and parent count only for the call that creates the widget; later calls return the
// existing one. If creation gave null, the next call tries again.
QWidget* NewMenuObject::ensureWidget(int width, QWidget* parent) {
    if (!itemWidget_) {
        itemWidget_ = createMenuItemWidget(type, width, this, parent);
        if (itemWidget_) {
            itemWidget_->setObjectName(menu_name);
            itemWidget_->setProperty("_zrb_ui_automation_text", text);
        }
    }
    return itemWidget_;
}

int NewMenuObject::menuWidth() const {
    const int cap = widestItemWidth();
    int widest = 0;
    for (const NewMenuObject* child : children_) {
        if (child->visible) widest = std::max(widest, child->itemWidth(cap));
    }
    return widest;
}

int NewMenuObject::ensureMenuWidth() {
    // 0 stands for "not measured yet", so a level without visible children is measured again on
    // the next call. Once measured, the width is kept even if texts change.
    if (cachedMenuWidth_ == 0) cachedMenuWidth_ = menuWidth();
    return cachedMenuWidth_;
}

int NewMenuObject::itemWidth() const { return itemWidth(widestItemWidth()); }

int NewMenuObject::itemWidth(int widest) const {
    // A width fixed by the description is used as it is, outside the limits applied below.
    if (item_width > 0) return item_width;
    int textWidth = menuTextWidth(text);
    int width = 0;
    if (isPlainActionType(type)) {
        width = textWidth + 96;
    } else {
        if (!shortcut.isEmpty()) textWidth += menuShortcutTextWidth(shortcut) + 46;
        // With a 180 px text, a 40 px shortcut and a 120 px notice, the text line needs 180 + 40 +
        // 46 = 266 and the entry 266 + 44 = 310. A following icon of 18 px adds 22 more, giving
        // 332.
        width = std::max(menuSmallTextWidth(notice_text), textWidth) + (shortcut.isEmpty() ? 74 : 44);
        if (!text_follow_icon.isEmpty()) width += text_follow_icon_size.width() + 4;
    }
    // The clamp needs `widest` to be at least kMinItemWidth. A plain action with a 50 px text
    // comes to 146 and is raised to 200.
    return std::clamp(width, kMinItemWidth, widest);
}

void NewMenuObject::setActionIcon(QAction* action, const QString& icon, bool checked) const {
    if (!action) return;
    if (!checked) {
        // An unchecked entry gets a transparent image of the same 20 by 20 size as the drawn icon.
        // A new QImage holds undefined pixels, so it has to be filled.
        QImage empty(20, 20, QImage::Format_ARGB32);
        empty.fill(themeColor(client::theme::kFillTransparent));
        action->setIcon(QIcon(QPixmap::fromImage(empty)));
        return;
    }
    QString path = icon;
    // A disabled action uses "x_disabled.svg" in place of "x.svg" when that resource exists, and
    // otherwise keeps the normal image.
    if (!action->isEnabled() && path.endsWith(QLatin1String(".svg"))) {
        const QString disabled = path.left(path.size() - 4) + QStringLiteral("_disabled.svg");
        if (QFile::exists(disabled)) path = disabled;
    }
    // Walks up by hand because rootItem is not const and this method is.
    const NewMenuObject* root = this;
    while (root->parentNode_) root = root->parentNode_;
    action->setIcon(QIcon(renderSvgPixmap(path, QSize(20, 20), root->scale_)));
}

void NewMenuObject::setCheckState(bool checked) {
    check_state = checked;
    // The widget is tested before the action because an entry with an item widget has an action
    // too. The field is already updated by now, even when nothing is on screen and the call ends
    // in the warning.
    if (auto* widget = qobject_cast<MenuItemWidget*>(itemWidget_.data())) {
        widget->refreshCheckState();
    } else if (itemWidget_) {
        // Passive items (labels, separators) show no check state.
    } else if (action_) {
        action_->setCheckable(true);
        action_->setChecked(checked);
        setActionIcon(action_, left_icon, check_state);
    } else {
        ORVO_LOG_WARN(kTag) << "menu_check_state result=ignored reason=target_missing";
    }
}

// Acts on what is on screen and does not write the `enable` field itself. Before the level is
// populated there is nothing to act on, and the initial state comes from `enable`.
void NewMenuObject::setEnabledState(bool enabled) {
    if (auto* widget = qobject_cast<MenuItemWidget*>(itemWidget_.data())) {
        widget->setItemEnabled(enabled);
    } else if (itemWidget_) {
        itemWidget_->setEnabled(enabled);
    } else if (action_) {
        action_->setCheckable(true);
        // Set before the icon, which depends on the action's enabled state.
        action_->setEnabled(enabled);
        setActionIcon(action_, left_icon, check_state);
    } else {
        ORVO_LOG_WARN(kTag) << "menu_enable_state result=ignored reason=target_missing";
    }
}

void NewMenuObject::selectRadio() {
    // The entry is already chosen, so its group needs no update.
    if (check_state) return;
    // Siblings are cleared when they share a non-empty group_id; an entry without a group just
    // checks itself.
    if (!group_id.isEmpty() && parentNode_) {
        for (NewMenuObject* sibling : parentNode_->children_) {
            if (sibling != this && sibling->group_id == group_id) sibling->setCheckState(false);
        }
    }
    setCheckState(true);
}

void NewMenuObject::trigger(int kind) {
    if (isMenuClosing(methodObject_)) return;
    // Without controlled_support the node leaves check states alone, and the entry still runs and
    // closes the menus. That includes the keep-open radio kind, which then takes the closing path
    // below.
    if (controlled_support) {
        if (kind == kMenuKindRadioKeepOpen) {
            selectRadio();
            invokeMethod(Qt::DirectConnection);
            return;
        }
        if (kind == kMenuKindCheck) {
            const bool checking = !check_state;
            // Siblings whose depends_on names this entry follow it: checking it enables and checks
            // them, clearing it clears and disables them. This goes one level deep, since
            // setCheckState does not look at dependents, and their own methods are not called.
            if (parentNode_) {
                for (NewMenuObject* dependent : parentNode_->children_) {
                    if (dependent == this || dependent->depends_on != menu_name) continue;
                    if (checking) {
                        dependent->setEnabledState(true);
                        dependent->setCheckState(true);
                    } else {
                        dependent->setCheckState(false);
                        dependent->setEnabledState(false);
                    }
                }
            }
            setCheckState(checking);
        } else if (kind == kMenuKindRadio) {
            selectRadio();
        }
    }
    // The flag goes up before the method runs: a method that opens a dialog
    // spins an event loop, in which a second click must find it set.
    setMenuClosing(methodObject_, true);
    // A deferred entry queues the call, which runs from the event loop with copies of the
    // parameters, and the menus close after a delay. Otherwise the method has returned before the
    // menus are closed.
    invokeMethod(deferred ? Qt::QueuedConnection : Qt::DirectConnection);
    closeMenus(deferred);
}

// For entries that report values while the menu stays open: the closing flag is not raised, so it
// can run repeatedly. The last value stays in int_param.
void NewMenuObject::setValue(int value) {
    if (isMenuClosing(methodObject_)) return;
    int_param = value;
    invokeMethod(Qt::DirectConnection);
}

void NewMenuObject::invokeAndClose() {
    if (isMenuClosing(methodObject_)) return;
    setMenuClosing(methodObject_, true);
    // The reverse order of trigger: the menus are closed before the method runs.
    closeAllCustomMenus(false);
    invokeMethod(Qt::DirectConnection);
}

void NewMenuObject::invokeMethod(Qt::ConnectionType connection) {
    if (!methodObject_ || method.isEmpty()) return;
    // Looked up by name at run time, so the method must be a slot or Q_INVOKABLE that takes (int,
    // QString), and `method` holds the bare name without parentheses. int_param_ex is not passed.
    QMetaObject::invokeMethod(methodObject_, method.toUtf8().constData(), connection, Q_ARG(int, int_param),
                              Q_ARG(QString, string_param));
}

void NewMenuObject::forwardMouseMove(const QMouseEvent& event) {
    // The holder is the menu the action was created under in populate. The guarded pointer is null
    // before the entry is shown and after its menu is gone, and the move is then dropped.
    QWidget* holder = action_ ? qobject_cast<QWidget*>(action_->parent()) : nullptr;
    if (!holder) return;
    // postEvent takes ownership of the event, hence the heap copy, and delivers it later from the
    // event loop.
    QCoreApplication::postEvent(holder, new QMouseEvent(QEvent::MouseMove, QPointF(event.pos()), event.button(),
                                                        event.buttons(), event.modifiers()));
}

NewMenuObject* NewMenuObject::rootItem() {
    NewMenuObject* node = this;
    while (node->parentNode_) node = node->parentNode_;
    return node;
}

namespace {

void closeCustomMenu(CustomMenu& menu, bool animated) {
    if (menu.isVisible())
        menu.closeMenu(animated);
    else
        menu.close();
}

}  // namespace

void NewMenuObject::closeMenus(bool delayed) {
    if (!delayed) {
        closeAllCustomMenus(false);
        return;
    }
    // Only the menus there now: one the user opens meanwhile stays open.
    QList<QPointer<CustomMenu>> menus;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* menu = qobject_cast<CustomMenu*>(widget)) menus.append(menu);
    }
    // The callback works on guarded pointers captured by value and touches no node, because menus
    // and their trees may be deleted during the 200 ms.
    QTimer::singleShot(kDeferredCloseMs, qApp, [menus] {
        for (const QPointer<CustomMenu>& menu : menus) {
            if (menu) closeCustomMenu(*menu, true);
        }
    });
}

// Goes through the application's top-level widgets, so it also closes menus that belong to other
// trees and other method objects.
void closeAllCustomMenus(bool animated) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* menu = qobject_cast<CustomMenu*>(widget)) closeCustomMenu(*menu, animated);
    }
}

}  // namespace ui_kit
