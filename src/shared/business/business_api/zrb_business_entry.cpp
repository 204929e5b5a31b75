#include "shared/business/business_api/zrb_business_entry.h"

#include "shared/business/business_api/config_cache.h"
#include "shared/business/business_api/zrb_device.h"
#include "shared/business/business_api/zrb_login.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"
#include "utils/thread_runtime/thread_pool.h"
#include "utils/thread_runtime/timer.h"

namespace shared::business_api {
namespace {
constexpr const char* kTag = "";
}  // namespace

ZrbBusinessEntry& ZrbBusinessEntry::instance() {
    // Never destroyed: reply tasks on the pool may still reach it at exit.
    static ZrbBusinessEntry* entry = new ZrbBusinessEntry();
    return *entry;
}

ZrbBusinessEntry::ZrbBusinessEntry()
    : httpManager_(std::make_unique<ZrbHttpManager>(
          [](std::function<void()> task) { return utils::ThreadPool::instance().post(std::move(task)); })),
      login_(std::make_unique<ZrbLogin>()),
      device_(std::make_unique<ZrbDevice>()),
      reportTimer_(std::make_unique<utils::Timer>(0, 10000)) {}

ZrbBusinessEntry::~ZrbBusinessEntry() = default;

void ZrbBusinessEntry::init(bool switchDisabled, const std::string& systemId, std::int32_t languageId,
                            const std::string& version, const std::string& channel,
                            const std::filesystem::path& cacheBaseDirectory) {
    ORVO_LOG_INFO(kTag) << "business_api_init result=started network_switch=" << (switchDisabled ? 0 : 1);
    {
        std::lock_guard lock(identityMutex_);
        identity_.systemId = systemId;
        identity_.version = version;
        identity_.channel = channel;
        languageId_ = languageId;
        configCache_ = std::make_shared<ConfigCache>(cacheBaseDirectory);
    }
    httpManager_->init(switchDisabled);
    stopped_ = false;
    reportTimer_->start([this](utils::Timer&) { consumeReportQueue(); });
}

void ZrbBusinessEntry::stop() {
    stopped_ = true;
    reportTimer_->stop();
    consumeReportQueue();
    httpManager_->stop();
    ORVO_LOG_INFO(kTag) << "business_api_stop result=success";
}

ClientIdentity ZrbBusinessEntry::identity() const {
    std::lock_guard lock(identityMutex_);
    return identity_;
}

void ZrbBusinessEntry::setDeviceIdentity(const std::string& clientId, const std::string& deviceId) {
    std::lock_guard lock(identityMutex_);
    identity_.clientId = clientId;
    identity_.deviceId = deviceId;
}

void ZrbBusinessEntry::setDeviceId(const std::string& deviceId) {
    std::lock_guard lock(identityMutex_);
    identity_.deviceId = deviceId;
}

void ZrbBusinessEntry::setAuthExpiredCallback(std::function<void()> callback) {
    std::lock_guard lock(identityMutex_);
    authExpiredCallback_ = std::move(callback);
}

bool ZrbBusinessEntry::notifyAuthExpired() const {
    std::function<void()> callback;
    {
        std::lock_guard lock(identityMutex_);
        callback = authExpiredCallback_;
    }
    if (!callback) {
        return false;
    }
    callback();
    return true;
}

std::string ZrbBusinessEntry::getVersionBuild() const {
    const std::vector<std::string> parts = utils::string::split(identity().version, ".", utils::string::SplitMode::KeepEmpty);
    return parts.empty() ? std::string() : parts.back();
}

std::int32_t ZrbBusinessEntry::getInitNumber() const {
    std::lock_guard lock(identityMutex_);
    return languageId_;
}

std::shared_ptr<ConfigCache> ZrbBusinessEntry::configCache() const {
    std::lock_guard lock(identityMutex_);
    return configCache_;
}

}  // namespace shared::business_api
