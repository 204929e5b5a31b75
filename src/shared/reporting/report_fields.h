#pragma once

// The values of the reporting API: the field list a caller builds for one
// event, the context a program reports about itself, and the conversions the
// runtime applies before anything reaches the analytics client.
//
// Plain values: safe to build on any thread and to hand to another by move.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace shared::reporting {

// Index order is part of the contract: 0 string, 1 bool, 2 int32, 3 int64,
// 4 double, 5 list of strings.
using ReportValue = std::variant<std::string, bool, std::int32_t, std::int64_t, double, std::vector<std::string>>;

struct ReportField {
    std::string name;
    ReportValue value;
};

// Ordered as added; names are not checked here (empty and repeated names are
// resolved by the conversion to the client's fields).
class ReportFields {
public:
    ReportFields& add(const std::string& name, const std::string& value);
    ReportFields& add(const std::string& name, const char* value) { return add(name, std::string(value)); }
    ReportFields& add(const std::string& name, bool value);
    ReportFields& add(const std::string& name, int value);
    ReportFields& add(const std::string& name, std::int64_t value);
    ReportFields& add(const std::string& name, double value);
    ReportFields& add(const std::string& name, const std::vector<std::string>& value);

    const std::vector<ReportField>& entries() const { return entries_; }
    std::vector<ReportField>& entries() { return entries_; }
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }

private:
    std::vector<ReportField> entries_;
};

// What a program tells the analytics layer about itself.
struct ReportContext {
    std::string appVersion;
    std::string channel;
    std::string finalChannel;
    std::string deviceId;
    std::string userId;
    std::string guestId;
    std::vector<std::pair<std::string, std::string>> extraFields;
};

// The program that reports; values outside the six are tolerated.
enum class ProcessKind : std::int32_t {
    Client = 0,
    Server = 1,
    Healthd = 2,
    Upgrade = 3,
    Launcher = 4,
    Cleanup = 5,
};

// "Client" ... "Cleanup", "Unknown" for any other value.
const char* processKindLogName(ProcessKind kind);
// "client" ... "cleanup", "reporting" for any other value.
const char* processKindFolderName(ProcessKind kind);
// "orvo", "orvo_server", "orvo_healthd", "Upgrade", "Launcher", "Cleanup", "" otherwise.
const char* processKindAppName(ProcessKind kind);

namespace detail {

// The field list handed to the analytics client.
using ClientFields = std::vector<ReportField>;

// The fields sent with every event: platform, versions, channels, ids, start
// source and edition, then the context's extra pairs (empty keys skipped).
ClientFields buildContextFields(ProcessKind kind, const std::string& appStartSource, const ReportContext& context);

// Warns about an empty app version or device id.
void warnIncompleteContext(const ReportContext& context);

// Drops fields with an empty name (warned, counted per thread); a repeated
// name replaces the value at the position where the name first appeared.
ClientFields toClientFields(const ReportFields& fields);

}  // namespace detail
}  // namespace shared::reporting
