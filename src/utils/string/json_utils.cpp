#include "utils/string/json_utils.h"

#include <cmath>
#include <clocale>
#include <cstdlib>
#include <exception>
#include <optional>
#include <utility>

#include <locale.h>

#include <nlohmann/json.hpp>

namespace utils::json {
namespace {

using Json = nlohmann::json;

constexpr char kParseFailed[] = "Failed to parse JSON";
constexpr char kRootNotObject[] = "JSON root is not an object";
constexpr char kRootNotArray[] = "JSON root is not an array";
constexpr char kEscapeFailed[] = "Failed to escape JSON string";
constexpr char kNotBool[] = "JSON value is not a boolean";
constexpr char kNotConvertibleBool[] = "JSON value cannot be converted to a boolean";
constexpr char kNotString[] = "JSON value is not a string";
constexpr char kNotNumber[] = "JSON value is not a number";
constexpr char kNotConvertibleNumber[] = "JSON value cannot be converted to a number";
constexpr char kNotInteger[] = "JSON value is not an integer";
constexpr char kOutsideInt64[] = "JSON value is outside the int64 range";
constexpr char kNotConvertibleInt64[] = "JSON value cannot be converted to an int64";
constexpr char kNotUnsigned[] = "JSON value is not an unsigned integer";
constexpr char kOutsideUint64[] = "JSON value is outside the uint64 range";
constexpr char kNotConvertibleUint64[] = "JSON value cannot be converted to a uint64";
constexpr char kNotArray[] = "JSON value is not an array";
constexpr char kNonStringElement[] = "JSON value contains a non-string element";
constexpr char kNotObject[] = "JSON value is not an object";

constexpr std::string_view kValuePrefix = "JSON value";
constexpr std::uint64_t kInt64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
constexpr double kTwoPow63 = 9223372036854775808.0;
constexpr double kTwoPow64 = 18446744073709551616.0;

// Builds the value exactly as the library's own parse does, and ends the
// parse at the first object or array that opens deeper than kMaxDepth, so a
// deep text never becomes a deep value.
class DepthLimitedBuilder {
public:
    explicit DepthLimitedBuilder(Json& root) : dom_(root, /*allow_exceptions=*/false) {}

    bool null() { return dom_.null(); }
    bool boolean(bool value) { return dom_.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return dom_.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return dom_.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& text) { return dom_.number_float(value, text); }
    bool string(Json::string_t& value) { return dom_.string(value); }
    bool binary(Json::binary_t& value) { return dom_.binary(value); }
    bool key(Json::string_t& value) { return dom_.key(value); }
    bool start_object(std::size_t elements) { return enter() && dom_.start_object(elements); }
    bool end_object() {
        --depth_;
        return dom_.end_object();
    }
    bool start_array(std::size_t elements) { return enter() && dom_.start_array(elements); }
    bool end_array() {
        --depth_;
        return dom_.end_array();
    }
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& failure) {
        return dom_.parse_error(position, token, failure);
    }

private:
    bool enter() { return ++depth_ <= kMaxDepth; }

    nlohmann::detail::json_sax_dom_parser<Json> dom_;
    std::size_t depth_ = 0;
};

bool parseBounded(std::string_view text, Json& out) {
    Json parsed;
    DepthLimitedBuilder builder(parsed);
    if (!Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json,
                         /*strict=*/true, /*ignore_comments=*/false)) {
        return false;
    }
    out = std::move(parsed);
    return true;
}

bool parseRoot(std::string_view text, Json& out, std::string& error, std::optional<Json::value_t> wanted,
               const char* wrongRootText) {
    out = Json();
    error.clear();
    Json parsed;
    if (!parseBounded(text, parsed)) {
        error = kParseFailed;
        return false;
    }
    if (wanted && parsed.type() != *wanted) {
        error = wrongRootText;
        return false;
    }
    out = std::move(parsed);
    return true;
}

// JSON text always writes a decimal point, but strtod follows the process
// locale, which the GUI client takes from the desktop (a decimal comma in
// many languages); numbers are therefore parsed in the C locale.
double parseDecimalText(const std::string& text, char** end) {
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    return cLocale != static_cast<locale_t>(nullptr) ? strtod_l(text.c_str(), end, cLocale)
                                                    : std::strtod(text.c_str(), end);
}

// Accumulates ASCII digits into an unsigned 64-bit value; empty optional when
// the text is empty, holds a non-digit or overflows.
std::optional<std::uint64_t> parseDigits(std::string_view digits) {
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::int64_t> parseInt64Text(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const std::optional<std::uint64_t> magnitude = parseDigits(text);
    if (!magnitude) {
        return std::nullopt;
    }
    if (negative) {
        if (*magnitude > kInt64Max + 1) {
            return std::nullopt;
        }
        // Negate in unsigned arithmetic so that the minimum value does not overflow.
        return static_cast<std::int64_t>(0 - *magnitude);
    }
    if (*magnitude > kInt64Max) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(*magnitude);
}

std::optional<std::uint64_t> parseUint64Text(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    return parseDigits(text);
}

const Json* requireKindMember(const Json& value, std::string_view key, const Json*& out, std::string& error,
                              Json::value_t wanted, std::string_view wrongKindSuffix) {
    out = nullptr;
    const Json* member = requireMember(value, key, error);
    if (member == nullptr) {
        return nullptr;
    }
    if (member->is_null()) {
        error = makeFieldError(key, "is missing");
        return nullptr;
    }
    if (member->type() != wanted) {
        error = makeFieldError(key, wrongKindSuffix);
        return nullptr;
    }
    out = member;
    return member;
}

}  // namespace

bool parseObject(std::string_view text, nlohmann::json& out, std::string& error) {
    return parseRoot(text, out, error, Json::value_t::object, kRootNotObject);
}

bool parseArray(std::string_view text, nlohmann::json& out, std::string& error) {
    return parseRoot(text, out, error, Json::value_t::array, kRootNotArray);
}

bool parseValue(std::string_view text, nlohmann::json& out, std::string& error) {
    return parseRoot(text, out, error, std::nullopt, nullptr);
}

bool withinDepthLimit(std::string_view text) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > kMaxDepth) return false;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return true;
}

std::string dump(const nlohmann::json& value) {
    return value.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

bool tryDump(const nlohmann::json& value, std::string& out, std::string& error) {
    out.clear();
    error.clear();
    try {
        out = value.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::strict);
        return true;
    } catch (const std::exception& e) {
        out.clear();
        error = e.what();
        return false;
    }
}

bool escapeString(std::string_view text, std::string& out, std::string& error) {
    out.clear();
    error.clear();
    std::string written;
    if (!tryDump(Json(std::string(text)), written, error)) {
        return false;
    }
    if (written.size() < 2) {
        error = kEscapeFailed;
        return false;
    }
    out = written.substr(1, written.size() - 2);
    return true;
}

const nlohmann::json* findMember(const nlohmann::json& value, std::string_view key) {
    if (!value.is_object()) {
        return nullptr;
    }
    const auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

const nlohmann::json* findNonNull(const nlohmann::json& value, std::string_view key) {
    const Json* member = findMember(value, key);
    return member != nullptr && !member->is_null() ? member : nullptr;
}

const nlohmann::json* findObject(const nlohmann::json& value, std::string_view key) {
    const Json* member = findMember(value, key);
    return member != nullptr && member->is_object() ? member : nullptr;
}

const nlohmann::json* findArray(const nlohmann::json& value, std::string_view key) {
    const Json* member = findMember(value, key);
    return member != nullptr && member->is_array() ? member : nullptr;
}

bool contains(const nlohmann::json& value, std::string_view key) {
    return findMember(value, key) != nullptr;
}

bool containsNonNull(const nlohmann::json& value, std::string_view key) {
    return findNonNull(value, key) != nullptr;
}

bool readBool(const nlohmann::json& value, bool& out, std::string& error, ReadMode mode) {
    out = false;
    error.clear();
    if (value.is_boolean()) {
        out = value.get<bool>();
        return true;
    }
    if (mode == ReadMode::Strict) {
        error = kNotBool;
        return false;
    }
    if (value.is_number_unsigned() || value.is_number_integer()) {
        // is_number_integer holds for both integer kinds; compare through the
        // unsigned view only when the value is not negative.
        if (value.is_number_unsigned()) {
            const auto number = value.get<std::uint64_t>();
            if (number <= 1) {
                out = number == 1;
                return true;
            }
        } else {
            const auto number = value.get<std::int64_t>();
            if (number == 0 || number == 1) {
                out = number == 1;
                return true;
            }
        }
    } else if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (text == "1" || text == "true") {
            out = true;
            return true;
        }
        if (text == "0" || text == "false") {
            return true;
        }
    }
    error = kNotConvertibleBool;
    return false;
}

bool readString(const nlohmann::json& value, std::string& out, std::string& error, ReadMode mode) {
    out.clear();
    error.clear();
    if (value.is_string()) {
        out = value.get<std::string>();
        return true;
    }
    if (mode == ReadMode::Lenient && (value.is_boolean() || value.is_number())) {
        // Scalars that are not strings hold no text that could fail to dump.
        out = dump(value);
        return true;
    }
    error = kNotString;
    return false;
}

bool readNumber(const nlohmann::json& value, double& out, std::string& error, ReadMode mode) {
    out = 0.0;
    error.clear();
    if (value.is_number()) {
        out = value.get<double>();
        return true;
    }
    if (mode == ReadMode::Strict) {
        error = kNotNumber;
        return false;
    }
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (!text.empty()) {
            char* end = nullptr;
            const double parsed = parseDecimalText(text, &end);
            // An embedded NUL stops strtod early, so such a text is refused too.
            if (end == text.c_str() + text.size()) {
                out = parsed;
                return true;
            }
        }
    }
    error = kNotConvertibleNumber;
    return false;
}

bool readInt64(const nlohmann::json& value, std::int64_t& out, std::string& error, ReadMode mode) {
    out = 0;
    error.clear();
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number <= kInt64Max) {
            out = static_cast<std::int64_t>(number);
            return true;
        }
        error = mode == ReadMode::Strict ? kOutsideInt64 : kNotConvertibleInt64;
        return false;
    }
    if (value.is_number_integer()) {
        out = value.get<std::int64_t>();
        return true;
    }
    if (mode == ReadMode::Strict) {
        error = kNotInteger;
        return false;
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (std::isfinite(number) && number >= -kTwoPow63 && number < kTwoPow63) {
            out = static_cast<std::int64_t>(number);
            return true;
        }
    } else if (value.is_string()) {
        if (const auto parsed = parseInt64Text(value.get_ref<const std::string&>())) {
            out = *parsed;
            return true;
        }
    }
    error = kNotConvertibleInt64;
    return false;
}

bool readUint64(const nlohmann::json& value, std::uint64_t& out, std::string& error, ReadMode mode) {
    out = 0;
    error.clear();
    if (value.is_number_unsigned()) {
        out = value.get<std::uint64_t>();
        return true;
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number >= 0) {
            out = static_cast<std::uint64_t>(number);
            return true;
        }
        error = mode == ReadMode::Strict ? kOutsideUint64 : kNotConvertibleUint64;
        return false;
    }
    if (mode == ReadMode::Strict) {
        error = kNotUnsigned;
        return false;
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // -0.0 compares equal to 0 and is accepted as 0.
        if (std::isfinite(number) && number >= 0.0 && number < kTwoPow64) {
            out = static_cast<std::uint64_t>(number);
            return true;
        }
    } else if (value.is_string()) {
        if (const auto parsed = parseUint64Text(value.get_ref<const std::string&>())) {
            out = *parsed;
            return true;
        }
    }
    error = kNotConvertibleUint64;
    return false;
}

bool readStringArray(const nlohmann::json& value, std::vector<std::string>& out, std::string& error,
                     ReadMode mode) {
    out.clear();
    error.clear();
    if (!value.is_array()) {
        error = kNotArray;
        return false;
    }
    std::vector<std::string> result;
    result.reserve(value.size());
    for (const Json& element : value) {
        std::string text;
        if (!readString(element, text, error, mode)) {
            error = kNonStringElement;
            return false;
        }
        result.push_back(std::move(text));
    }
    out = std::move(result);
    return true;
}

const nlohmann::json* requireMember(const nlohmann::json& value, std::string_view key, std::string& error) {
    error.clear();
    if (!value.is_object()) {
        error = kNotObject;
        return nullptr;
    }
    const Json* member = findMember(value, key);
    if (member == nullptr) {
        error = makeFieldError(key, "is missing");
    }
    return member;
}

bool requireObjectMember(const nlohmann::json& value, std::string_view key, const nlohmann::json*& out,
                         std::string& error) {
    return requireKindMember(value, key, out, error, Json::value_t::object, "is not an object") != nullptr;
}

bool requireArrayMember(const nlohmann::json& value, std::string_view key, const nlohmann::json*& out,
                        std::string& error) {
    return requireKindMember(value, key, out, error, Json::value_t::array, "is not an array") != nullptr;
}

std::string makeFieldError(std::string_view key, std::string_view suffix) {
    std::string text = "JSON field '";
    text.append(key);
    text.append("' ");
    text.append(suffix);
    return text;
}

void qualifyFieldError(std::string_view key, std::string& error) {
    if (error.empty()) {
        error = makeFieldError(key, "cannot be read");
        return;
    }
    if (error.size() >= kValuePrefix.size() && std::string_view(error).substr(0, kValuePrefix.size()) == kValuePrefix) {
        std::string qualified = "JSON field '";
        qualified.append(key);
        qualified.push_back('\'');
        qualified.append(error, kValuePrefix.size(), std::string::npos);
        error = std::move(qualified);
    }
}

}  // namespace utils::json
