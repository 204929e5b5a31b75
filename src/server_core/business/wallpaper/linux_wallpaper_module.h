#pragma once

// Desktop background handling while the machine is controlled.
//
// Threading: main loop.

#include "server_core/foundation/i_business_module.h"

namespace host::business::wallpaper {

class LinuxWallpaperModule final : public foundation::IBusinessModule {
public:
    LinuxWallpaperModule();
    ~LinuxWallpaperModule() override;

    void initialize(foundation::BusinessContext& context) override;
    void deinitialize() override;

private:
    foundation::BusinessContext* context_ = nullptr;
};

}  // namespace host::business::wallpaper
