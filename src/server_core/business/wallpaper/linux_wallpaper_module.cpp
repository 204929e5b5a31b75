#include "server_core/business/wallpaper/linux_wallpaper_module.h"

namespace host::business::wallpaper {

LinuxWallpaperModule::LinuxWallpaperModule() = default;

LinuxWallpaperModule::~LinuxWallpaperModule() = default;

void LinuxWallpaperModule::initialize(foundation::BusinessContext& context) { context_ = &context; }

void LinuxWallpaperModule::deinitialize() { context_ = nullptr; }

}  // namespace host::business::wallpaper
