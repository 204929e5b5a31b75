#pragma once

// The gallery's menu page: each compiled-in menu popped up with a change list
// of the kind its owner applies, shown as a picture of the open menu.

#include "client_ui/uikit/gallery/gallery_pages.h"

namespace kit_gallery {

// Every menu closed to one level, and the menus that open a submenu with it.
QWidget* menusPage(Language language);
QWidget* submenusPage(Language language);

}  // namespace kit_gallery
