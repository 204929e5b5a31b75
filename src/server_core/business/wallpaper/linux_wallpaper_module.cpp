#include "server_core/business/wallpaper/linux_wallpaper_module.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/desktop_background/desktop_background_linux.h"
#include "server_core/foundation/environment/linux_desktop_context.h"
#include "server_core/foundation/i_product_context.h"
#include "server_core/foundation/i_runtime_context.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/business_json_utils.h"
#include "shared/business/business_state/business_data.h"
#include "utils/log/log.h"
#include "utils/string/digest.h"

namespace host::business::wallpaper {
namespace {

constexpr char kTag[] = "Server.Wallpaper";

auto stoppingSlot(LinuxWallpaperModule* module) { return utils::makeSignalSlot<>(module, &LinuxWallpaperModule::stop); }

// All of a regular file of 1 to `limit` - 1 bytes; empty when it is of
// another size or reads short.
std::optional<std::vector<std::uint8_t>> readWholeFile(int fd, std::uint64_t limit) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size <= 0 || static_cast<std::uint64_t>(info.st_size) >= limit) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> data(static_cast<std::size_t>(info.st_size), 0);
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        done += static_cast<std::size_t>(n);
    }
    return data;
}

// The picture's bytes read as the session user; empty with EACCES when the
// file is missing, unreadable, not a regular file, empty, at or above
// `limit`, or read short.
std::optional<std::vector<std::uint8_t>> readWallpaperBytes(const platform::UserProcessContext& user,
                                                            const std::filesystem::path& path, std::uint64_t limit,
                                                            std::error_code& error) {
    std::optional<std::vector<std::uint8_t>> bytes;
    try {
        platform::runUserThread(user, [&] {
            const int fd = platform::openWallpaperFile(path);
            if (fd < 0) return;
            bytes = readWholeFile(fd, limit);
            ::close(fd);
        });
    } catch (const std::system_error& failure) {
        error = failure.code();
        return std::nullopt;
    }
    if (!bytes) error = std::error_code(EACCES, std::generic_category());
    return bytes;
}

// The user of the desktop session this server was started for.
std::optional<platform::UserProcessContext> desktopSessionUser(std::error_code& error, const char*& reason) {
    const std::optional<foundation::LinuxDesktopContext> desktop = foundation::readLinuxDesktopContext(error);
    if (!desktop) {
        reason = "desktop_context";
        return std::nullopt;
    }
    std::optional<platform::UserProcessContext> user = foundation::makeDesktopProcessContext(*desktop, error);
    if (!user) reason = "user_context";
    return user;
}

}  // namespace

// Posted work holds this record; `alive` is cleared by stop and destruction.
struct LinuxWallpaperModule::Lifetime {
    // Recursive: a guarded callback may run another one at once (a completion called synchronously).
    std::recursive_mutex mutex;
    bool alive = true;
};

LinuxWallpaperModule::LinuxWallpaperModule() : LinuxWallpaperModule(kRefreshPeriodMs, desktopSessionUser) {}

LinuxWallpaperModule::LinuxWallpaperModule(std::int64_t refreshPeriodMs, UserContextProvider sessionUser)
    : sessionUser_(std::move(sessionUser)),
      lifetime_(std::make_shared<Lifetime>()),
      client_(std::make_unique<WallpaperUploadClient>()),
      timer_(refreshPeriodMs, refreshPeriodMs) {}

LinuxWallpaperModule::~LinuxWallpaperModule() {
    deinitialize();
    timer_.stop();
}

void LinuxWallpaperModule::initialize(foundation::BusinessContext& context) {
    {
        std::lock_guard lock(mutex_);
        if (context_) return;
        context_ = &context;
    }
    lifetime_ = std::make_shared<Lifetime>();
    if (context.runtime) context.runtime->stoppingSignal().connect(stoppingSlot(this));
}

void LinuxWallpaperModule::deinitialize() {
    foundation::BusinessContext* context;
    {
        std::lock_guard lock(mutex_);
        context = context_;
    }
    if (context && context->runtime) context->runtime->stoppingSignal().disconnect(stoppingSlot(this));
    stop();
    std::lock_guard lock(mutex_);
    context_ = nullptr;
}

void LinuxWallpaperModule::onLoginCompleted() { start(); }

void LinuxWallpaperModule::onSessionFlagChanged(bool flag) {
    if (flag) start();
}

void LinuxWallpaperModule::onLogout() { stop(); }

bool LinuxWallpaperModule::currentLocked(std::uint64_t generation, foundation::BusinessContext* context) const {
    return started_ && context_ && context_ == context && generation_ == generation;
}

void LinuxWallpaperModule::start() {
    {
        std::lock_guard lock(mutex_);
        if (started_ || !context_) return;
    }
    lifetime_ = std::make_shared<Lifetime>();
    std::uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        if (started_ || !context_) return;
        started_ = true;
        generation = ++generation_;
        shared::business_state::BusinessData* data = context_->product ? context_->product->businessData() : nullptr;
        rememberedDigest_ = data ? data->getWallpaperMd5() : std::string();
    }
    requestToken(generation);
    timer_.start([this](utils::Timer&) { scheduleRefresh(); });
}

void LinuxWallpaperModule::stop() {
    {
        std::lock_guard lock(mutex_);
        if (!started_ && !context_) return;
        ++generation_;
        started_ = false;
        uploadInFlight_ = false;
        rememberedPath_.clear();
    }
    {
        std::lock_guard lock(lifetime_->mutex);
        lifetime_->alive = false;
    }
    timer_.stop();
    client_->reset();
}

void LinuxWallpaperModule::onUserLogon(uint32_t) {
    client_->reset();
    std::uint64_t generation;
    bool started;
    {
        std::lock_guard lock(mutex_);
        generation = ++generation_;
        rememberedPath_.clear();
        rememberedDigest_.clear();
        uploadInFlight_ = false;
        started = started_;
    }
    if (started) requestToken(generation);
}

// A refused token waits for the next timer tick: scheduling a refresh from
// its reply would ask for the next token at once, without end, while the
// backend keeps refusing and a new picture is pending.
void LinuxWallpaperModule::requestToken(std::uint64_t generation) {
    std::shared_ptr<Lifetime> lifetime = lifetime_;
    client_->refreshFileToken(
        [this, lifetime, generation](bool hasToken, bool hasAddress, std::uint32_t, std::int64_t) {
            std::lock_guard alive(lifetime->mutex);
            if (!lifetime->alive) return;
            {
                std::lock_guard lock(mutex_);
                if (!started_ || generation_ != generation) return;
            }
            const bool ready = hasToken && hasAddress;
            ORVO_LOG_INFO(kTag) << "linux_wallpaper_token result=" << (ready ? "ready" : "unavailable");
            if (ready) scheduleRefresh();
        });
}

void LinuxWallpaperModule::scheduleRefresh() {
    std::uint64_t generation;
    utils::thread_runtime::IThreadRunner* io;
    {
        std::lock_guard lock(mutex_);
        if (!started_ || !context_ || !context_->runtime) return;
        generation = generation_;
        io = context_->runtime->ioRunner();
    }
    if (!io) return;
    std::shared_ptr<Lifetime> lifetime = lifetime_;
    io->postTask([this, lifetime, generation] {
        std::lock_guard alive(lifetime->mutex);
        if (lifetime->alive) refreshOnIo(generation);
    });
}

void LinuxWallpaperModule::refreshOnIo(std::uint64_t generation) {
    foundation::BusinessContext* context;
    {
        std::lock_guard lock(mutex_);
        if (!started_ || !context_ || generation_ != generation) return;
        context = context_;
    }
    std::error_code error;
    const char* reason = "user_context";
    const std::optional<platform::UserProcessContext> user = sessionUser_(error, reason);
    if (!user) {
        ORVO_LOG_WARN(kTag) << "linux_wallpaper result=skipped reason=" << reason << " code=" << error.value();
        return;
    }
    const std::optional<std::filesystem::path> path = platform::readLinuxWallpaperPath(*user, error);
    if (!path) {
        ORVO_LOG_WARN(kTag) << "linux_wallpaper result=skipped reason=read code=" << error.value();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (!currentLocked(generation, context) || uploadInFlight_ || *path == rememberedPath_) return;
    }
    if (client_->needsTokenRefresh()) {
        requestToken(generation);
        return;
    }
    const std::int64_t maxUpload = client_->maxUploadBytes();
    const std::uint64_t limit = maxUpload > 0 ? static_cast<std::uint64_t>(maxUpload) : kDefaultReadLimit;
    std::optional<std::vector<std::uint8_t>> bytes = readWallpaperBytes(*user, *path, limit, error);
    if (!bytes) {
        ORVO_LOG_WARN(kTag) << "linux_wallpaper result=skipped reason=file_read code=" << error.value();
        return;
    }
    const std::string digest = utils::string::md5Hex(bytes->data(), bytes->size());
    if (digest.empty()) return;
    {
        std::lock_guard lock(mutex_);
        if (!currentLocked(generation, context) || uploadInFlight_ || digest == rememberedDigest_) return;
        uploadInFlight_ = true;
    }
    std::shared_ptr<Lifetime> lifetime = lifetime_;
    client_->uploadBytes(std::move(*bytes), [this, lifetime, context, generation, path = *path,
                                             digest](const WallpaperUploadClient::UploadResult& result) {
        std::lock_guard alive(lifetime->mutex);
        if (lifetime->alive) onUploaded(result, context, generation, path, digest);
    });
}

void LinuxWallpaperModule::onUploaded(const WallpaperUploadClient::UploadResult& result,
                                      foundation::BusinessContext* context, std::uint64_t generation,
                                      const std::filesystem::path& path, const std::string& digest) {
    std::lock_guard lock(mutex_);
    if (!currentLocked(generation, context)) return;
    uploadInFlight_ = false;
    if (!result.ok) return;
    rememberedPath_ = path;
    rememberedDigest_ = digest;
    if (shared::business_state::BusinessData* data = context->product ? context->product->businessData() : nullptr) {
        data->setWallpaperMd5(digest);
    }
    shared::business_api::uploadWallpaper(result.address, [](const shared::business_api::CommonResponse&) {});
    ORVO_LOG_INFO(kTag) << "linux_wallpaper result=uploaded path_chars=" << path.native().size()
                        << " file_size=" << result.size;
}

}  // namespace host::business::wallpaper
