/*
 * Turns what callers and programs report into the field lists the analytics client takes. A caller
 * collects typed values in a ReportFields, and toClientFields resolves empty and repeated names
 * when the list is converted. buildContextFields makes the list about the program itself, drawing
 * on the process kind, the given context and the environment settings. The name tables give one
 * process kind three different spellings, which are not interchangeable.
 */
#include "shared/reporting/report_fields.h"

#include "shared/business/environment/environment.h"
#include "utils/log/log.h"

namespace shared::reporting {
namespace {
constexpr const char* kTag = "Reporting";
}

// Appends without looking for an earlier entry of the same name, and returns the object so that
// calls can be chained. The overload chosen fixes the variant alternative: add("n", 1) stores an
// int32, add("n", std::int64_t{1}) an int64.
ReportFields& ReportFields::add(const std::string& name, const std::string& value) {
    entries_.push_back({name, value});
    return *this;
}
ReportFields& ReportFields::add(const std::string& name, bool value) {
    entries_.push_back({name, value});
    return *this;
}
ReportFields& ReportFields::add(const std::string& name, int value) {
    entries_.push_back({name, static_cast<std::int32_t>(value)});
    return *this;
}
ReportFields& ReportFields::add(const std::string& name, std::int64_t value) {
    entries_.push_back({name, value});
    return *this;
}
ReportFields& ReportFields::add(const std::string& name, double value) {
    entries_.push_back({name, value});
    return *this;
}
ReportFields& ReportFields::add(const std::string& name, const std::vector<std::string>& value) {
    entries_.push_back({name, value});
    return *this;
}

const char* processKindLogName(ProcessKind kind) {
    switch (kind) {
        case ProcessKind::Client: return "Client";
        case ProcessKind::Server: return "Server";
        case ProcessKind::Healthd: return "Healthd";
        case ProcessKind::Upgrade: return "Upgrade";
        case ProcessKind::Launcher: return "Launcher";
        case ProcessKind::Cleanup: return "Cleanup";
    }
    // Reached by a number cast to ProcessKind that matches no enumerator, such as 6 or -1.
    return "Unknown";
}

const char* processKindFolderName(ProcessKind kind) {
    switch (kind) {
        case ProcessKind::Client: return "client";
        case ProcessKind::Server: return "server";
        case ProcessKind::Healthd: return "healthd";
        case ProcessKind::Upgrade: return "upgrade";
        case ProcessKind::Launcher: return "launcher";
        case ProcessKind::Cleanup: return "cleanup";
    }
    return "reporting";
}

const char* processKindAppName(ProcessKind kind) {
    switch (kind) {
        case ProcessKind::Client: return "orvo";
        case ProcessKind::Server: return "orvo_server";
        case ProcessKind::Healthd: return "orvo_healthd";
        case ProcessKind::Upgrade: return "Upgrade";
        case ProcessKind::Launcher: return "Launcher";
        case ProcessKind::Cleanup: return "Cleanup";
    }
    return "";
}

namespace detail {

ClientFields buildContextFields(ProcessKind kind, const std::string& appStartSource, const ReportContext& context) {
    ClientFields out;
    // Eleven fixed fields, two integers and nine texts, plus the extras; a fixed field added below
    // should raise this number.
    out.reserve(11 + context.extraFields.size());
    auto text = [&out](const char* name, std::string value) { out.push_back({name, std::move(value)}); };
    out.push_back({"zrb_platform", std::int32_t{8}});
    out.push_back({"data_analysis_version", std::int32_t{2}});
    text("app_name", processKindAppName(kind));
    text("zrb_version", context.appVersion);
    text("zrb_channel", context.channel);
    // A channel override from the environment wins over the context's final channel; the context's
    // value is used when the override is empty, and may be empty itself.
    std::string finalChannel = shared::environment::getChannelOverride();
    text("zrb_final_channel", finalChannel.empty() ? context.finalChannel : finalChannel);
    text("zrb_device_id", context.deviceId);
    text("zrb_user_id", context.userId);
    text("zrb_guest_id", context.guestId);
    text("zrb_app_start_source", appStartSource.empty() ? std::string("none") : appStartSource);
    text("SoftwareVersionType", shared::environment::getSoftwareVersionType() == 1 ? "manager" : "official");
    // Extras are appended, not merged: an extra named "zrb_user_id" gives a second field of that
    // name after the fixed one. The replacement done in toClientFields does not happen here.
    for (const auto& [key, value] : context.extraFields) {
        if (!key.empty()) text(key.c_str(), value);
    }
    return out;
}

// Only logs; the context is still usable and nothing is filled in. Both checks run, so one call
// can log two warnings.
void warnIncompleteContext(const ReportContext& context) {
    if (context.appVersion.empty()) {
        ORVO_LOG_WARN(kTag) << "reporting_context result=incomplete field=app_version";
    }
    if (context.deviceId.empty()) {
        ORVO_LOG_WARN(kTag) << "reporting_context result=incomplete field=device_id";
    }
}

ClientFields toClientFields(const ReportFields& fields) {
    ClientFields out;
    out.reserve(fields.size());
    for (const ReportField& field : fields.entries()) {
        if (field.name.empty()) {
            ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100) << "reporting_field result=dropped reason=empty_key";
            continue;
        }
        bool replaced = false;
        // A linear search keeps the order of first appearance without a second index; the cost
        // grows with the square of the field count, which suits short lists.
        for (ReportField& present : out) {
            if (present.name == field.name) {
                // Assigning the variant replaces the type along with the value: a=1 followed by
                // a="x" leaves a string.
                present.value = field.value;
                replaced = true;
                break;
            }
        }
        if (!replaced) out.push_back(field);
    }
    return out;
}

}  // namespace detail
}  // namespace shared::reporting
