#pragma once

// A menu tree loaded from a compiled-in description, adjusted by the owner's
// change list and shown as CustomMenus whose entries are plain actions or
// item widgets. A chosen entry calls `method` (int, QString) on the owner's
// method object; radio groups, check items and their dependents are kept
// consistent by the nodes.
//
// Ownership: every node owns its child nodes. The root node is attached to
// the root menu as its user data (slot 0), so the whole tree goes with that
// menu; before createRootMenu the caller owns the root. An action that shows
// a node carries a non-owning reference to it (nodeOf).
//
// The method object's "isMenuClosing" property guards against a second
// entry: once an entry commits, trigger, setValue and invokeAndClose of every
// node of that method object do nothing until the owner resets it for the
// next menu.
//
// GUI thread only.

#include "client_ui/uikit/theme/theme_color_token.h"

#include <QAction>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QVariantMap>
#include <QVector>

#include <optional>

class QMouseEvent;
class QWidget;

namespace ui_kit {

class CustomMenu;
class EntryWidgetMenu;
struct MenuResource;
struct MenuResourceItem;

enum MenuItemOperation : int {
    kInsertAfter = 0,
    kInsertBefore = 1,
    kUpdate = 2,
    kRestyle = 3,
};

}  // namespace ui_kit

// One change to a menu tree, applied by NewMenuObject::buildMenu.
struct MenuItemSpec {
    QVariantMap attributes;
    int operation = ui_kit::kUpdate;
    QString target;
};

namespace ui_kit {

// Item kinds reported by item widgets through trigger().
enum MenuItemKind : int {
    kMenuKindText = 0,
    kMenuKindSubmenu = 1,
    kMenuKindRadio = 2,
    kMenuKindCheck = 3,
    kMenuKindCommand = 4,
    kMenuKindRadioKeepOpen = 5,
    kMenuKindRoot = 6,
};

class NewMenuObject : public QObjectUserData, public QObject {
public:
    NewMenuObject(QObject* methodObject, NewMenuObject* parent, double scale);
    ~NewMenuObject() override;

    // The whole tree of a description; null (and an error line) for null.
    static NewMenuObject* fromResource(QObject* methodObject, const MenuResource* description, double scale);
    // The node an action or a root menu shows, or null.
    static NewMenuObject* nodeOf(const QObject* object);

    void buildMenu(const QVector<MenuItemSpec>& changes);
    NewMenuObject* findItem(const QString& name);

    CustomMenu* createRootMenu(bool option, QWidget* parent);
    EntryWidgetMenu* createEntryWidgetMenu(QObject* entry, bool option, QWidget* parent);
    void populate(QWidget* menu);
    void onSubmenuAboutToShow(QWidget* submenu);
    QWidget* ensureWidget(int width, QWidget* parent);

    int menuWidth() const;
    int ensureMenuWidth();
    int itemWidth() const;
    // The same, capped at `widest` (the cap of the screen the menu opens on,
    // asked once for all the entries of a menu).
    int itemWidth(int widest) const;

    void setCheckState(bool checked);
    void setEnabledState(bool enabled);
    void selectRadio();
    void trigger(int kind);
    void setValue(int value);
    void invokeAndClose();
    void invokeMethod(Qt::ConnectionType type);
    void forwardMouseMove(const QMouseEvent& event);
    NewMenuObject* rootItem();

    static void closeMenus(bool delayed);
    void setActionIcon(QAction* action, const QString& icon, bool checked) const;

    QObject* methodObject() const { return methodObject_; }
    NewMenuObject* parentNode() const { return parentNode_; }
    const QList<NewMenuObject*>& children() const { return children_; }
    QWidget* itemWidget() const { return itemWidget_; }
    QAction* action() const { return action_; }
    double scale() const { return scale_; }
    bool populated() const { return populated_; }

    // Description fields; item widgets read them and the nodes keep them.
    QString menu_name;
    QString left_icon;
    QString type;
    QString text;
    QString notice_text;
    QString text_follow_tips;
    QString text_follow_icon;
    QSize text_follow_icon_size{18, 18};
    QString right_icon;
    QString right_icon_mode;
    QString method;
    QString show_method;
    QString group_id;
    QString depends_on;
    QString shortcut;
    QString checked_notice_text;
    QString unchecked_notice_text;
    QString right_tips_text;
    bool check_state = false;
    bool enable = true;
    bool visible = true;
    bool controlled_support = true;
    bool red_text = false;
    std::optional<client::theme::ThemeColorToken> text_color_token;
    bool submenu_flag = false;
    bool deferred = false;
    int item_width = 0;
    int max_height = 0;
    int text_left = 0;
    int int_param = 0;
    QString string_param;
    int int_param_ex = 0;

private:
    void loadItem(const MenuResourceItem& item);
    QString resolveIcon(const QString& name) const;
    void applyChange(const MenuItemSpec& change);
    void insertChild(NewMenuObject* child, int operation, const QString& anchor);
    void readInsertKeys(const QVariantMap& keys);
    void readUpdateKeys(const QVariantMap& keys);
    void readRestyleKeys(const QVariantMap& keys);
    void readCommonKeys(const QVariantMap& keys);
    void attachTo(QAction* action);
    template <class Menu>
    Menu* finishRootMenu(Menu* menu, bool option);

    QObject* methodObject_;
    NewMenuObject* parentNode_;
    QList<NewMenuObject*> children_;
    // Guarded: the widget and the action die with their menu, which may go
    // before the tree does.
    QPointer<QWidget> itemWidget_;
    QPointer<QAction> action_;
    int cachedMenuWidth_ = 0;
    double scale_;
    bool populated_ = false;
};

// Closes every top-level CustomMenu: visible ones with closeMenu(animated),
// hidden ones at once.
void closeAllCustomMenus(bool animated);

}  // namespace ui_kit
