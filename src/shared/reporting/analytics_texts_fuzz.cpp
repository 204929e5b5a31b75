// The analytics SDK's readers of outside text. The first byte picks one:
//   0  the "/sdk/project_config" answer: what reads writes back as an
//      answer that reads the same, its interval whole seconds;
//   1  an event's parameter or property text (the second bit picks which)
//      through BuildEventJson and SetItem: a built event is JSON, carries
//      the properties as given and shows no secret in the log's form;
//   2  queued events from the last run's staging file, handed to the send
//      queue as once the configuration is ready: every event that goes on
//      is an object with the project, and the staging file written at the
//      end holds them without their secret.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "shared/reporting/analytics_client/ztally_event_text.h"
#include "shared/reporting/analytics_client/ztally_project_config.h"
#include "shared/reporting/analytics_client/ztally_sdk.h"
#include "tests/support/fuzz_scratch_folder.h"

namespace {

void readProjectConfig(const std::string& body) {
    ztally::ProjectConfigReply read;
    try {
        read = ztally::ReadProjectConfigReply(body);
    } catch (const std::exception&) {
        return;
    }
    if (read.sessionContinueMs % 1000 != 0) __builtin_trap();
    nlohmann::json data{{"project_name", read.config.name},
                        {"project_secret", read.config.secret},
                        {"tessaly_auth_token", read.config.uploadToken},
                        {"tessaly_auth_user", read.config.uploadUser},
                        {"tessaly_url", read.config.uploadUrl},
                        {"session_continue_interval", read.sessionContinueMs / 1000}};
    if (!read.config.abtestUrl.empty()) data["abtest_url"] = read.config.abtestUrl;
    const ztally::ProjectConfigReply again = ztally::ReadProjectConfigReply(nlohmann::json{{"data", data}}.dump());
    if (!(again.config == read.config) || again.sessionContinueMs != read.sessionContinueMs) __builtin_trap();
}

ztally::SdkOptions quietOptions() {
    ztally::SdkOptions options("", "1.0.0");
    options.log_level = ztally::kLogError + 1;
    options.log_output = 0;
    options.enable_timer = false;
    options.device_id = "fuzz-device";
    options.system_type = "linux";
    options.system_version = "fuzz";
    return options;
}

void buildEvent(const std::string& params, bool property) {
    // One instance for all: building an event changes nothing in it.
    static ztally::Sdk& sdk = []() -> ztally::Sdk& {
        static ztally::Sdk instance;
        instance.GetLogger().output = 0;
        return instance;
    }();
    std::string text;
    std::string uniqueId;
    if (sdk.BuildEventJson("fuzz_event", params, property, true, text, uniqueId)) {
        const nlohmann::json event = nlohmann::json::parse(text);
        if (property && event.at("__properties") != ztally::ParseEventText(params)) __builtin_trap();
        std::string shown;
        if (!ztally::EventWithoutSecret(text, shown)) __builtin_trap();
        const nlohmann::json logged = nlohmann::json::parse(shown);
        if (logged.is_object() && logged.contains("secret")) __builtin_trap();
    }
    sdk.SetItem("fuzz_item", "1", params);
}

const std::string& stagingPath() {
    static const std::string path =
        (orvo_test::makeScratchFolder("orvo-analytics-texts-fuzz-") / "staging.txt").string();
    return path;
}

void drainStaged(const std::string& lines) {
    std::ofstream(stagingPath(), std::ios::binary | std::ios::trunc) << lines;
    std::size_t sent = 0;
    {
        ztally::Sdk sdk;
        ztally::SdkOptions options = quietOptions();
        options.staging_file_path = stagingPath();
        sdk.Init(options);
        const std::size_t loaded = sdk.PendingQueueSize();
        sdk.DrainPendingQueue();
        sent = sdk.SendQueueSize();
        if (sdk.PendingQueueSize() != 0 || sent > loaded) __builtin_trap();
    }
    std::ifstream in(stagingPath(), std::ios::binary);
    std::size_t staged = 0;
    for (std::string line; std::getline(in, line); ++staged) {
        const nlohmann::json event = nlohmann::json::parse(line);
        if (!event.is_object() || !event.contains("project") || event.contains("secret")) __builtin_trap();
    }
    if (staged != sent) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0:
            readProjectConfig(rest);
            break;
        case 1:
            buildEvent(rest, (data[0] & 0x80) != 0);
            break;
        default:
            drainStaged(rest);
            break;
    }
    return 0;
}
