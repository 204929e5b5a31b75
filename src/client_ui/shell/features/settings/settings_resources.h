#pragma once

namespace client_ui::settings {

// Registers the settings pages' pictures; every page calls it first. Any
// thread.
void registerSettingsResources();

}  // namespace client_ui::settings
