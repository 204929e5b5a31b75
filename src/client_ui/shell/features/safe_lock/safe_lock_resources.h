#pragma once

namespace client_ui::safe_lock {

// Registers the lock windows' pictures, which the settings pages show too.
// Every widget that shows one calls this first. Any thread.
void registerSafeLockResources();

}  // namespace client_ui::safe_lock
