#include "client_ui/uikit/gallery/menus_page.h"

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/menu/custom_menu.h"
#include "client_ui/uikit/menu/menu_resource.h"
#include "client_ui/uikit/menu/new_menu_object.h"

#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace kit_gallery {
namespace {

struct MenuSample {
    const char* resource;
    QVector<MenuItemSpec> changes;
    const char* submenu;  // opened beside the menu when given
};

QPixmap pictureOf(const MenuSample& sample) {
    QObject methodObject;
    ui_kit::NewMenuObject* tree = ui_kit::NewMenuObject::fromResource(
        &methodObject, ui_kit::findMenuResource(QString::fromLatin1(sample.resource)), 1.0);
    if (!tree) return QPixmap();
    tree->buildMenu(sample.changes);
    std::unique_ptr<ui_kit::CustomMenu> menu(tree->createRootMenu(false, nullptr));
    menu->popup(QPoint(40, 40));
    (void)QTest::qWaitForWindowExposed(menu.get(), 5000);
    QPixmap picture = menu->grab();
    if (sample.submenu) {
        for (QAction* action : menu->actions()) {
            if (action->objectName() != QLatin1String(sample.submenu) || !action->menu()) continue;
            action->menu()->popup(menu->geometry().topRight());
            (void)QTest::qWaitForWindowExposed(action->menu(), 5000);
            picture = action->menu()->grab();
            action->menu()->close();
        }
    }
    menu->close();
    return picture;
}

QVariantMap keys(std::initializer_list<std::pair<QString, QVariant>> pairs) {
    QVariantMap map;
    for (const auto& [key, value] : pairs) map.insert(key, value);
    return map;
}

}  // namespace

namespace {

std::vector<MenuSample> samples(Language language) {
    // Menus copy their texts when built, so the table's language is set first.
    if (language == Language::kEnglish) ui_text::assign_ui_texts();
    // The menus' cache is this run's alone and goes when the gallery exits.
    static const QTemporaryDir cache(QDir::temp().filePath(QStringLiteral("kit_gallery_menu_cache-XXXXXX")));
    ui_kit::CustomMenu::setCacheDirectory(cache.path());

    const QString group = QStringLiteral("013A1EE4-EBB3-4604-BEB1-E3619B5036BE");
    std::vector<MenuSample> all = {
        {"new_menu.xml",
         {{keys({{"check_state", 2}}), ui_kit::kUpdate, QStringLiteral("quality_hd")},
          {keys({{"check_state", 2}}), ui_kit::kUpdate, QStringLiteral("value_frame_60")},
          {keys({{"check_state", 2}}), ui_kit::kUpdate, QStringLiteral("use_relay")},
          {keys({{"visible", 1}}), ui_kit::kUpdate, QStringLiteral("quit_fullscreen")}},
         "translate_quality"},
        {"cloud_new_menu.xml",
         {{keys({{"check_state", 2}, {"int_param", 40}}), ui_kit::kUpdate, QStringLiteral("volume_control")}},
         "volume"},
        {"screen_menu.xml",
         {{keys({{"text", QStringLiteral("2560 × 1440")},
                 {"type", QStringLiteral("radio_button")},
                 {"group_id", group},
                 {"check_state", 2}}),
           ui_kit::kInsertAfter, QStringLiteral("resolution_ratio_menu")},
          {keys({{"text", QStringLiteral("1920 × 1080")},
                 {"type", QStringLiteral("radio_button")},
                 {"group_id", group}}),
           ui_kit::kInsertAfter, QStringLiteral("resolution_ratio_menu")}},
         "resolution_ratio"},
        {"help_menu.xml",
         {{keys({{"notice_text", QStringLiteral("V2.1.0")}, {"right_icon", QStringLiteral("new_version")}}),
           ui_kit::kRestyle, QStringLiteral("check_update")}},
         nullptr},
        {"desktop_menu.xml", {}, nullptr},
        {"remote_refresh_menu.xml",
         {{keys({{"check_state", 2}}), ui_kit::kUpdate, QStringLiteral("menu_refresh_every_hour")}},
         "menu_refresh_auto"},
        {"remote_verify_type_menu.xml",
         {{keys({{"check_state", 2}}), ui_kit::kUpdate, QStringLiteral("menu_remote_verify_both_code")}},
         nullptr},
        {"viewing_mode_window_menu.xml",
         {{keys({{"check_state", 2}}), ui_kit::kUpdate, QStringLiteral("fit_window")}},
         nullptr},
    };
    return all;
}

// Pictures of the samples in a grid; `withSubmenus` keeps only the samples
// that open one and shows that submenu.
QWidget* pictures(Language language, bool withSubmenus, int columns) {
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    int index = 0;
    for (MenuSample sample : samples(language)) {
        if (withSubmenus && !sample.submenu) continue;
        if (!withSubmenus) sample.submenu = nullptr;
        auto* picture = new QLabel(page);
        picture->setObjectName(QString::fromLatin1(sample.resource));
        picture->setPixmap(pictureOf(sample));
        picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(picture, index / columns, index % columns);
        ++index;
    }
    return page;
}

}  // namespace

QWidget* menusPage(Language language) { return pictures(language, false, 4); }

QWidget* submenusPage(Language language) { return pictures(language, true, 2); }

}  // namespace kit_gallery
