#include "client_ui/uikit/menu/widgets/menu_item_widget_factory.h"

#include "client_ui/uikit/menu/widgets/menu_item_widget.h"
#include "client_ui/uikit/menu/widgets/menu_scroll_widget.h"
#include "client_ui/uikit/menu/widgets/menu_slider_items.h"
#include "utils/log/log.h"

#include <QHash>
#include <QString>

#include <functional>

namespace ui_kit {
namespace {

using Creator = std::function<QWidget*(int width, NewMenuObject* node, QWidget* parent)>;

template <class Widget>
Creator withWidth() {
    return [](int width, NewMenuObject* node, QWidget* parent) { return new Widget(width, node, parent); };
}

template <class Widget>
Creator withoutWidth() {
    return [](int, NewMenuObject* node, QWidget* parent) { return new Widget(node, parent); };
}

const QHash<QString, Creator>& creators() {
    static const QHash<QString, Creator> table = [] {
        QHash<QString, Creator> t;
        t.reserve(14);
        t.insert(QStringLiteral("custom_menu"), withWidth<MenuSubmenuItemWidget>());
        t.insert(QStringLiteral("radio_button"), withWidth<MenuRadioItemWidget>());
        t.insert(QStringLiteral("check_button"), withWidth<MenuCheckItemWidget>());
        t.insert(QStringLiteral("cmd_button_large_righticon"), withWidth<MenuRightIconCommandItemWidget>());
        t.insert(QStringLiteral("cmd_button"), withWidth<MenuCommandItemWidget>());
        t.insert(QStringLiteral("root_button"), withWidth<MenuRootItemWidget>());
        t.insert(QStringLiteral("split"),
                 [](int width, NewMenuObject*, QWidget* parent) { return new MenuSeparatorWidget(width, parent); });
        t.insert(QStringLiteral("volume"), withoutWidth<MenuVolumeControlWidget>());
        t.insert(QStringLiteral("window_opacity"), withoutWidth<MenuOpacityControlWidget>());
        t.insert(QStringLiteral("scroll_menu"), withWidth<MenuScrollWidget>());
        t.insert(QStringLiteral("label"), withWidth<MenuLabelWidget>());
        t.insert(QStringLiteral("section_header"), withWidth<MenuSectionHeaderWidget>());
        t.insert(QStringLiteral("quality_custom_control"), withoutWidth<MenuCustomBitrateWidget>());
        t.insert(QStringLiteral("custom_label"), withWidth<MenuTextItemWidget>());
        return t;
    }();
    return table;
}

}  // namespace

QWidget* createMenuItemWidget(const QString& type, int width, NewMenuObject* node, QWidget* parent) {
    const auto it = creators().constFind(type);
    if (it == creators().constEnd() || !node) {
        ORVO_LOG_WARN("Client.Menu") << "menu_item_widget_create result=failed reason=unknown_type";
        return nullptr;
    }
    return (*it)(width, node, parent);
}

}  // namespace ui_kit
