#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/user_context.h"
#include "shared/business/environment/environment.h"
#include "utils/log/log.h"

namespace shared::environment {
namespace {

constexpr const char* kTag = "";

bool isSetAndNotEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

bool markerIsRegularFile(const std::filesystem::path& configDirectory) {
    std::error_code error;
    return std::filesystem::is_regular_file(configDirectory / "Hollin" / "orvo" / "test_environment", error);
}

// A root program started by the service for a desktop session looks in the
// desktop user's configuration, with that user's permissions.
bool sessionMarkerCounts() {
    std::error_code error;
    const std::optional<uid_t> uid = platform::getRuntimeDirectoryOwner(error);
    std::optional<platform::UserProcessContext> context;
    if (uid) {
        context = platform::makeUserProcessContext(*uid, error);
    }
    if (!uid || !context) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 10)
            << "test_environment_config result=failed reason=desktop_identity code=" << error.value();
        return false;
    }
    std::filesystem::path configDirectory;
    if (const char* desktopConfig = std::getenv("ORVO_DESKTOP_CONFIG_HOME")) {
        configDirectory = desktopConfig;
    } else {
        for (const std::string& entry : context->environment) {
            if (entry.rfind("HOME=", 0) == 0 && std::filesystem::path(entry.substr(5)).is_absolute()) {
                configDirectory = std::filesystem::path(entry.substr(5)) / ".config";
                break;
            }
        }
    }
    if (configDirectory.empty() || !configDirectory.is_absolute()) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 10) << "test_environment_config result=failed reason=desktop_config";
        return false;
    }
    bool counts = false;
    int code = 0;
    try {
        platform::runUserThread(*context, [&] {
            std::error_code statError;
            const auto status = std::filesystem::status(
                configDirectory / "Hollin" / "orvo" / "test_environment", statError);
            if (statError) {
                code = statError.value();
            } else {
                counts = std::filesystem::is_regular_file(status);
            }
        });
    } catch (const std::system_error& e) {
        code = e.code().value();
        counts = false;
    } catch (...) {
        code = EIO;
        counts = false;
    }
    if (code != 0 && code != ENOENT) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 10)
            << "test_environment_config result=failed reason=user_access code=" << code;
    }
    return counts;
}

bool ownMarkerCounts() {
    std::filesystem::path configDirectory;
    if (isSetAndNotEmpty("XDG_CONFIG_HOME")) {
        configDirectory = std::getenv("XDG_CONFIG_HOME");
    } else if (isSetAndNotEmpty("HOME")) {
        configDirectory = std::filesystem::path(std::getenv("HOME")) / ".config";
    } else {
        return false;
    }
    return markerIsRegularFile(configDirectory);
}

}  // namespace

bool isTestEnvironment() {
    bool test = std::getenv("TEST_SERVER_IP") != nullptr;
    if (!test) {
        const bool sessionContext =
            ::geteuid() == 0 && isSetAndNotEmpty("XDG_SESSION_ID") && isSetAndNotEmpty("ORVO_LOGIND_CREATED_MONOTONIC");
        test = sessionContext ? sessionMarkerCounts() : ownMarkerCounts();
    }
    if (test) {
        ORVO_LOG_INFO(kTag) << "environment_test_server result=configured source=config_or_environment";
    }
    return test;
}

}  // namespace shared::environment
