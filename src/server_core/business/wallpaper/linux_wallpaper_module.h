#pragma once

// Reports the desktop session user's background picture to the backend:
// every 30 s while the device is logged in it reads the user's background
// setting; a picture not reported yet (by path, then by MD5, which survives
// restarts as "wallpaper_md5") is read as that user, uploaded to the file
// storage and its address registered with the device. At most one upload is
// in flight.
//
// Threading: hooks on the main loop, the timer on its own thread, the
// refresh on the io runner, token and upload replies on the business API's
// reply thread. One mutex guards the state; it is never held across the
// settings tool, the file read or the hashing. Every asynchronous step
// carries the generation it started under and is dropped when that changed.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "platform/user_context.h"
#include "server_core/business/wallpaper/wallpaper_upload_client.h"
#include "server_core/foundation/i_business_module.h"
#include "utils/thread_runtime/timer.h"

namespace host::business::wallpaper {

inline constexpr std::int64_t kRefreshPeriodMs = 30000;
inline constexpr std::int64_t kDefaultReadLimit = 104857600;

class LinuxWallpaperModule final : public foundation::IBusinessModule {
public:
    // The desktop session user's process context; on failure `reason` names
    // the step ("desktop_context" or "user_context") and `error` its code.
    using UserContextProvider =
        std::function<std::optional<platform::UserProcessContext>(std::error_code& error, const char*& reason)>;

    LinuxWallpaperModule();
    // Tests give the session user and a shorter period.
    LinuxWallpaperModule(std::int64_t refreshPeriodMs, UserContextProvider sessionUser);
    ~LinuxWallpaperModule() override;

    void initialize(foundation::BusinessContext& context) override;
    void deinitialize() override;
    void onLoginCompleted() override;
    void onSessionFlagChanged(bool flag) override;
    void onLogout() override;
    void onUserLogon(uint32_t uid) override;

    void start();
    void stop();
    void scheduleRefresh();
    void refreshOnIo(std::uint64_t generation);

private:
    struct Lifetime;
    // True while the module is started at `generation` with `context`.
    bool currentLocked(std::uint64_t generation, foundation::BusinessContext* context) const;
    void requestToken(std::uint64_t generation);
    void onUploaded(const WallpaperUploadClient::UploadResult& result, foundation::BusinessContext* context,
                    std::uint64_t generation, const std::filesystem::path& path, const std::string& digest);

    UserContextProvider sessionUser_;
    std::shared_ptr<Lifetime> lifetime_;
    foundation::BusinessContext* context_ = nullptr;
    std::unique_ptr<WallpaperUploadClient> client_;
    utils::Timer timer_;
    bool started_ = false;
    std::filesystem::path rememberedPath_;
    std::string rememberedDigest_;
    mutable std::mutex mutex_;
    bool uploadInFlight_ = false;
    std::uint64_t generation_ = 0;
};

}  // namespace host::business::wallpaper
