#pragma once

// Parameters of one analytics event: a JSON object built with chained Set
// calls. Setters replace an earlier value of the same key and never throw.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ztally {

class EventParams {
public:
    EventParams& Set(const std::string& key, const std::string& value) { return put(key, value); }
    EventParams& Set(const std::string& key, const char* value) { return put(key, std::string(value ? value : "")); }
    EventParams& Set(const std::string& key, std::int32_t value) { return put(key, value); }
    EventParams& Set(const std::string& key, std::int64_t value) { return put(key, value); }
    EventParams& Set(const std::string& key, double value) { return put(key, value); }
    EventParams& Set(const std::string& key, bool value) { return put(key, value); }
    EventParams& Set(const std::string& key, const std::vector<std::int32_t>& value) { return put(key, value); }
    EventParams& Set(const std::string& key, const std::vector<std::int64_t>& value) { return put(key, value); }
    EventParams& Set(const std::string& key, const std::vector<double>& value) { return put(key, value); }
    EventParams& Set(const std::string& key, const std::vector<std::string>& value) { return put(key, value); }
    EventParams& Set(const std::string& key, const std::vector<bool>& value) { return put(key, value); }
    EventParams& Remove(const std::string& key);

    // Compact JSON text with ASCII escaping; "{}" when it cannot be made.
    std::string Dump() const;
    const nlohmann::json& Json() const { return json_; }

private:
    template <typename T>
    EventParams& put(const std::string& key, const T& value) {
        try {
            json_[key] = value;
        } catch (...) {
        }
        return *this;
    }

    nlohmann::json json_ = nlohmann::json::object();
};

// The JSON text form used for events, parameters and batches.
std::string DumpJson(const nlohmann::json& value);

}  // namespace ztally
