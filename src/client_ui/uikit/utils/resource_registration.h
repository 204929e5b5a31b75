#pragma once

// Registration of a library's pictures. Each library compiles its .qrc into
// itself; rcc turns it into a registration function that only runs when
// called (its static initialiser sits in an object file of a static library
// that nothing else refers to, so the linker drops it). The library calls
// that function from its entry points, the constructors of the widgets that
// show its pictures, through this one helper:
//
//     UI_KIT_DECLARE_RESOURCES(about);  // at file scope, outside any namespace
//     AboutView::AboutView(...) { UI_KIT_REGISTER_RESOURCES(about); ... }
//
// Threading: any thread; the first call for a collection registers it, later
// calls return at once.

#include <QtGlobal>

namespace ui_kit {

using ResourceRegistration = int (*)();

// Runs `registration` once per process, however often it is called.
void registerResourcesOnce(ResourceRegistration registration);

}  // namespace ui_kit

// rcc defines the registration function of NAME.qrc in the global namespace:
// it must be declared there too.
#define UI_KIT_DECLARE_RESOURCES(name) int QT_MANGLE_NAMESPACE(qInitResources_##name)()

#define UI_KIT_REGISTER_RESOURCES(name) ::ui_kit::registerResourcesOnce(&::QT_MANGLE_NAMESPACE(qInitResources_##name))
