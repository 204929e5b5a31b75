#include "client_ui/uikit/menu/submenu_place.h"

#include <algorithm>

namespace ui_kit {
namespace {

// Qt lays a submenu a few pixels over its parent's rim; the rows lie inside.
constexpr int kMenuRim = 4;

bool coversAny(const QRect& area, const QVector<QRect>& menus) {
    return std::any_of(menus.begin(), menus.end(), [&area](const QRect& menu) {
        return menu.adjusted(kMenuRim, kMenuRim, -kMenuRim, -kMenuRim).intersects(area);
    });
}

// Under the entry, left-aligned with it as a drop-down list is (inside the
// parent's rim, which the menu before it may overlap), pulled in from the
// screen's right edge; above the entry when the screen ends below it.
QPoint underEntry(const SubmenuPlacing& placing) {
    const QSize size = placing.placed.size();
    const QRect& screen = placing.screen;
    const int left = placing.parent.left() + kMenuRim;
    const int x = std::max(std::min(left, screen.right() + 1 - size.width()), screen.left());
    int y = placing.entry.bottom() + 1;
    if (y + size.height() - 1 > screen.bottom()) y = placing.entry.top() - size.height();
    return {x, y};
}

}  // namespace

QPoint clearSubmenuPosition(const SubmenuPlacing& placing) {
    const QSize size = placing.placed.size();
    const auto fits = [&](const QPoint& at) {
        const QRect area(at, size);
        return placing.screen.contains(area) && !coversAny(area, placing.ancestors) &&
               std::none_of(placing.parentRows.begin(), placing.parentRows.end(),
                            [&area](const QRect& row) { return row.intersects(area); });
    };
    if (!coversAny(placing.placed, placing.ancestors)) return placing.placed.topLeft();
    const int top = placing.placed.top();
    const QPoint candidates[] = {
        {placing.parent.right() + 1, top},
        {placing.parent.left() - size.width(), top},
        underEntry(placing),
    };
    for (const QPoint& at : candidates) {
        if (fits(at)) return at;
    }
    return placing.placed.topLeft();
}

}  // namespace ui_kit
