/*
 * Keeps the registered home window in one non-owning pointer; a later registration replaces the
 * earlier, null clears it.
 */
#include "client_ui/shell/features/all_device/main_window_delegate.h"

namespace client_ui::home {
namespace {

IMainWindowDelegate* gDelegate = nullptr;

}  // namespace

IMainWindowDelegate* mainWindowDelegate() { return gDelegate; }

void setMainWindowDelegate(IMainWindowDelegate* delegate) { gDelegate = delegate; }

}  // namespace client_ui::home
