#pragma once

// Readers of the configuration and release replies' "data" members. They
// raise std::exception on a member of the wrong type (or, for a release, a
// missing one), which the reply pipeline turns into a failed reply.
//
// Stateless; any thread.

#include <map>
#include <set>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace shared::business_api {

struct ConfigCacheEntry;
struct GetUpgradeInfoResponse;
struct QueryConfigureWidthVersionResponse;

// A versioned item's "data" as compact JSON text: an object or array as it
// stands, or the JSON that a string member holds; empty when there is none
// or the string holds no JSON.
std::string configureDataText(const nlohmann::json& item);

// Every object member of a versioned reply's "data" into `record`: with
// status 0 its own data, which also goes to `fresh` when its name is one of
// `requested`; otherwise the copy in `cached` (name -> data text), or empty.
void readConfigureVersions(const nlohmann::json& data, const std::set<std::string>& requested,
                           const std::map<std::string, std::string>& cached, QueryConfigureWidthVersionResponse& record,
                           std::map<std::string, ConfigCacheEntry>& fresh);

// A release reply's "data" (url, md5, version name and code required);
// update_type defaults to "UpdateDaily".
void readUpgradeInfo(const nlohmann::json& data, GetUpgradeInfoResponse& record);

}  // namespace shared::business_api
