#pragma once

// Exception-free access to nlohmann::json values.
//
// Every operation that can fail returns false (or a null pointer) and puts
// exactly one text from a fixed English vocabulary into its error argument;
// the error is emptied first and stays empty on success. Typed reads and
// requirements set their output to the zero value first and leave it there
// on failure (readInteger writes its target only on success).
//
// A caller reads a member in three steps:
//   const nlohmann::json* member = requireMember(object, "name", error);
//   if (member && !readString(*member, name, error, ReadMode::Strict))
//       qualifyFieldError("name", error);   // "JSON field 'name' is not a string"
//
// Thread safety: no state is kept; a value that no thread changes may be read
// from several threads at once.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace utils::json {

enum class ReadMode : std::int32_t {
    Strict = 0,   // only the JSON kind that matches the target
    Lenient = 1,  // also converts numbers, strings and booleans into each other
};

// Parsing and writing.
//
// Text from outside (backend replies, IPC, peer messages, files, web pages)
// may nest objects and arrays no deeper than kMaxDepth: the top-level value
// is depth 1. Deeper text fails as text that does not parse, before any of
// it is built: copying, comparing or writing a value recurses once per
// level, so a reply nested a million levels deep would end the process on
// its stack.
inline constexpr std::size_t kMaxDepth = 512;
bool parseObject(std::string_view text, nlohmann::json& out, std::string& error);
bool parseArray(std::string_view text, nlohmann::json& out, std::string& error);
// Any root kind, scalars included.
bool parseValue(std::string_view text, nlohmann::json& out, std::string& error);
// False when objects and arrays in `text` nest deeper than kMaxDepth. It only
// counts brackets outside strings and checks nothing else, so JSON text meant
// for another parser (Qt's) can be checked before it goes there.
bool withinDepthLimit(std::string_view text);
// Compact text; invalid UTF-8 inside strings becomes U+FFFD. Never fails.
std::string dump(const nlohmann::json& value);
// Compact text; invalid UTF-8 inside a string is an error.
bool tryDump(const nlohmann::json& value, std::string& out, std::string& error);
// The inside of a JSON string literal for `text`, without the quotes.
bool escapeString(std::string_view text, std::string& out, std::string& error);

// Lookups; pointers point into `value` and stay valid while it is unchanged.
const nlohmann::json* findMember(const nlohmann::json& value, std::string_view key);
const nlohmann::json* findNonNull(const nlohmann::json& value, std::string_view key);
const nlohmann::json* findObject(const nlohmann::json& value, std::string_view key);
const nlohmann::json* findArray(const nlohmann::json& value, std::string_view key);
bool contains(const nlohmann::json& value, std::string_view key);
bool containsNonNull(const nlohmann::json& value, std::string_view key);

// Typed reads.
bool readBool(const nlohmann::json& value, bool& out, std::string& error, ReadMode mode);
bool readString(const nlohmann::json& value, std::string& out, std::string& error, ReadMode mode);
bool readNumber(const nlohmann::json& value, double& out, std::string& error, ReadMode mode);
bool readInt64(const nlohmann::json& value, std::int64_t& out, std::string& error, ReadMode mode);
bool readUint64(const nlohmann::json& value, std::uint64_t& out, std::string& error, ReadMode mode);
bool readStringArray(const nlohmann::json& value, std::vector<std::string>& out, std::string& error,
                     ReadMode mode);

inline constexpr const char* kOutsideTargetRange = "JSON value is outside the target integer range";

// Reads a narrower integer through readInt64 / readUint64; `out` is written
// only on success.
template <typename Integer>
bool readInteger(const nlohmann::json& value, Integer& out, std::string& error, ReadMode mode) {
    static_assert(std::is_integral_v<Integer> && !std::is_same_v<Integer, bool>,
                  "readInteger needs an integer target");
    if constexpr (std::is_signed_v<Integer>) {
        std::int64_t wide = 0;
        if (!readInt64(value, wide, error, mode)) {
            return false;
        }
        if (wide < static_cast<std::int64_t>(std::numeric_limits<Integer>::min()) ||
            wide > static_cast<std::int64_t>(std::numeric_limits<Integer>::max())) {
            error = kOutsideTargetRange;
            return false;
        }
        out = static_cast<Integer>(wide);
    } else {
        std::uint64_t wide = 0;
        if (!readUint64(value, wide, error, mode)) {
            return false;
        }
        if (wide > static_cast<std::uint64_t>(std::numeric_limits<Integer>::max())) {
            error = kOutsideTargetRange;
            return false;
        }
        out = static_cast<Integer>(wide);
    }
    return true;
}

// Requirements and field errors.
const nlohmann::json* requireMember(const nlohmann::json& value, std::string_view key, std::string& error);
bool requireObjectMember(const nlohmann::json& value, std::string_view key, const nlohmann::json*& out,
                         std::string& error);
bool requireArrayMember(const nlohmann::json& value, std::string_view key, const nlohmann::json*& out,
                        std::string& error);
// "JSON field '" + key + "' " + suffix
std::string makeFieldError(std::string_view key, std::string_view suffix);
// Rewrites a "JSON value ..." text into "JSON field 'key' ..."; an empty text
// becomes "... cannot be read"; other texts stay as they are.
void qualifyFieldError(std::string_view key, std::string& error);

}  // namespace utils::json
