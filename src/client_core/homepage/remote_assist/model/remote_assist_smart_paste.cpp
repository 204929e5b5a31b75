/*
 * Turns copied text into a remote-assist ID and optional code by running pairs of regular
 * expressions over it. parseSmartPasteRules builds the pairs from a JSON document and
 * defaultSmartPasteRules supplies a fixed one; matchSmartPasteText then tries them in order.
 * Validation and matching apply the same pattern checks (size, UTF-8, numbers, compilation), so a
 * rule handed straight to the matcher meets the limits too. Nothing is kept between calls, so a
 * pattern is compiled again for each search.
 */
#include "client_core/homepage/remote_assist/model/remote_assist_smart_paste.h"

#include <algorithm>
#include <memory>

#include <re2/re2.h>
#include <nlohmann/json.hpp>

#include "utils/log/log.h"
#include "utils/string/json_utils.h"
#include "utils/string/string_utils.h"

namespace client_core::remote_assist {
namespace {

constexpr const char* kTag = "Client.Assist";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The value of the digit run at `position` (moved past it), saturated just
// above the limit.
size_t readNumber(const std::string& pattern, size_t& position) {
    // Capping at 1001 on each digit keeps the product from overflowing however long the run is:
    // "99999" goes 9, 99, 999, 1001, 1001. With no digit at `position` the result is 0 and the
    // position stays put, which callers use to tell that nothing was read.
    size_t value = 0;
    for (; position < pattern.size() && isDigit(pattern[position]); ++position) {
        value = std::min(value * 10 + static_cast<size_t>(pattern[position] - '0'), kSmartPasteMaxPatternNumber + 1);
    }
    return value;
}

// Whether every number a count ("{n}", "{n,}", "{n,m}") or a back-reference
// ("\n") would carry is within the limit. The engine would read a count it
// cannot take (too many digits, leading zeros) as plain text, which is not
// what the rule's author meant: such a rule is refused instead.
bool numbersWithinLimit(const std::string& pattern) {
    // Inside brackets a brace is plain text, so the digits after it are no count: in
    // "x([{]9999999)" the brace is passed over and the digits are never read as a number.
    bool inClass = false;
    for (size_t i = 0; i < pattern.size();) {
        const char c = pattern[i++];
        if (c == '\\') {
            // Escapes are handled before the class state, so "\]" does not close a class. For
            // "\{99999}" no digit follows the backslash, the brace is skipped and 99999 stays
            // text; "\1001" is read as a number and refused.
            const size_t escaped = i;
            if (readNumber(pattern, i) > kSmartPasteMaxPatternNumber) return false;
            if (i == escaped) ++i;  // an escaped character, never a quantifier or class
        } else if (inClass) {
            inClass = c != ']';
        } else if (c == '[') {
            inClass = true;
        } else if (c == '{') {
            if (readNumber(pattern, i) > kSmartPasteMaxPatternNumber) return false;
            // The increment steps over the comma. "{1,1001}" reads 1, then 1001, and is refused;
            // "{2,}" has no digits after the comma, reads 0 and passes.
            if (i < pattern.size() && pattern[i] == ',' && readNumber(pattern, ++i) > kSmartPasteMaxPatternNumber) {
                return false;
            }
        }
    }
    return true;
}

// Rules come from the backend, so they are compiled for a linear-time
// engine: no pattern can make a search backtrack, and what such an engine
// cannot take (back-references, lookaround, stacked quantifiers) does not
// compile.
std::unique_ptr<const re2::RE2> compile(const std::string& pattern) {
    re2::RE2::Options options;
    // RE2 would otherwise write its own message for a pattern it cannot parse; callers get a null
    // pointer instead.
    options.set_log_errors(false);
    auto expression = std::make_unique<const re2::RE2>(pattern, options);
    if (!expression->ok()) return nullptr;
    return expression;
}

// False means no usable value, whatever the cause: unusable pattern, no match or an empty capture.
// `output` is empty in all those cases.
bool extractFirstCaptureUtf8(const std::string& text, const std::string& pattern, std::string& output) {
    output.clear();
    // An empty pattern is the normal state of a rule without a code, so it ends here without a
    // warning.
    if (pattern.empty()) return false;
    if (pattern.size() > kSmartPasteMaxPatternBytes) {
        ORVO_LOG_WARN(kTag) << "remote_assist_smart_paste result=pattern_skipped reason=pattern_size_limit "
                               "pattern_bytes="
                            << pattern.size();
        return false;
    }
    if (!utils::string::isValidUtf8(pattern)) return false;
    if (!numbersWithinLimit(pattern)) {
        ORVO_LOG_WARN(kTag) << "remote_assist_smart_paste result=pattern_skipped reason=pattern_number_limit";
        return false;
    }
    const std::unique_ptr<const re2::RE2> expression = compile(pattern);
    if (!expression) {
        ORVO_LOG_WARN(kTag) << "remote_assist_smart_paste result=rule_rejected reason=invalid_regex";
        return false;
    }
    // Group 1 of the leftmost match; no group means no value.
    if (expression->NumberOfCapturingGroups() < 1) return false;
    std::string capture;
    if (!re2::RE2::PartialMatch(text, *expression, &capture)) return false;
    output = std::move(capture);
    // A group that matched zero characters counts as a miss: "x(a*)" on "x" gives false.
    return !output.empty();
}

}  // namespace

// Both labels take an ASCII or a full-width colon, then spaces or tabs. Nothing is required after
// the value, so ten digits yield the first nine, and a code of 17 characters yields its first 16.
std::vector<SmartPasteRule> defaultSmartPasteRules() {
    return {{"设备ID[:：][ \\t]*([0-9]{9})", "设备验证码[:：][ \\t]*([A-Za-z0-9]{4,16})"}};
}

bool isValidSmartPastePattern(const std::string& pattern) {
    if (pattern.size() > kSmartPasteMaxPatternBytes) {
        ORVO_LOG_WARN(kTag) << "remote_assist_smart_paste_rules result=pattern_rejected reason=pattern_size_limit "
                               "pattern_bytes="
                            << pattern.size();
        return false;
    }
    if (pattern.empty() || !utils::string::isValidUtf8(pattern)) return false;
    if (!numbersWithinLimit(pattern)) {
        ORVO_LOG_WARN(kTag) << "remote_assist_smart_paste_rules result=pattern_rejected reason=pattern_number_limit";
        return false;
    }
    return compile(pattern) != nullptr;
}

std::vector<SmartPasteRule> parseSmartPasteRules(const std::string& document) {
    std::vector<SmartPasteRule> rules;
    nlohmann::json root;
    std::string error;
    if (!utils::json::parseValue(document, root, error)) {
        ORVO_LOG_WARN(kTag) << "remote_assist_smart_paste_rules result=failed reason=invalid_json";
        ORVO_LOG_INFO(kTag) << "remote_assist_smart_paste_rules result=parsed count=0";
        return rules;
    }
    // value() throws when a key is present with a type other than string. The handler is outside
    // the loop, so the rules gathered so far are kept and the elements after the faulty one are
    // not read.
    try {
        if (!root.is_object()) {
            ORVO_LOG_WARN(kTag) << "remote_assist_smart_paste_rules result=failed reason=invalid_root_type";
            return {};
        }
        const auto found = root.find("smart_paste_rules");
        if (found == root.end() || !found->is_array()) {
            ORVO_LOG_WARN(kTag) << "remote_assist_smart_paste_rules result=failed reason=missing_rules_array";
            return {};
        }
        // Counts elements looked at, not rules accepted: 32 numbers ahead of valid rules use up
        // the limit and the result is empty.
        size_t examined = 0;
        for (const nlohmann::json& element : *found) {
            if (examined == kSmartPasteMaxRules) {
                ORVO_LOG_WARN(kTag) << "remote_assist_smart_paste_rules result=remaining_rules_skipped "
                                       "reason=rule_count_limit rule_count="
                                    << found->size();
                break;
            }
            ++examined;
            if (!element.is_object()) continue;
            SmartPasteRule rule;
            // A missing key gives an empty string, which fails the check for the ID pattern but is
            // allowed for the code pattern.
            rule.deviceIdPattern = element.value("device_id_pattern", std::string());
            rule.verificationCodePattern = element.value("verification_code_pattern", std::string());
            if (!isValidSmartPastePattern(rule.deviceIdPattern)) {
                ORVO_LOG_WARN(kTag)
                    << "remote_assist_smart_paste_rules result=rule_ignored reason=invalid_device_id_pattern";
                continue;
            }
            if (!rule.verificationCodePattern.empty() && !isValidSmartPastePattern(rule.verificationCodePattern)) {
                ORVO_LOG_WARN(kTag) << "remote_assist_smart_paste_rules result=verification_pattern_ignored";
                rule.verificationCodePattern.clear();
            }
            ORVO_LOG_INFO(kTag) << "remote_assist_smart_paste_rules result=rule_accepted verification_present="
                                << !rule.verificationCodePattern.empty();
            rules.push_back(std::move(rule));
        }
    } catch (const nlohmann::json::exception&) {
        ORVO_LOG_WARN(kTag) << "remote_assist_smart_paste_rules result=failed reason=invalid_json";
    }
    ORVO_LOG_INFO(kTag) << "remote_assist_smart_paste_rules result=parsed count=" << rules.size();
    return rules;
}

// Clearing first leaves `output` empty even when the text cannot be converted.
bool extractFirstCapture(const std::wstring& text, const std::string& pattern, std::string& output) {
    output.clear();
    std::string utf8;
    return utils::string::wideToUtf8(text, utf8) && extractFirstCaptureUtf8(utf8, pattern, output);
}

std::optional<SmartPasteMatch> matchSmartPasteText(const std::string& text, const std::vector<SmartPasteRule>& rules,
                                                   const std::string& localId) {
    // The limit is in bytes of UTF-8, so a Chinese character in the labels takes three.
    if (text.size() > kSmartPasteMaxTextBytes) {
        ORVO_LOG_WARN(kTag) << "remote_assist_smart_paste result=skipped reason=text_size_limit text_bytes="
                            << text.size();
        return std::nullopt;
    }
    if (rules.size() > kSmartPasteMaxRules) {
        ORVO_LOG_WARN(kTag) << "remote_assist_smart_paste result=skipped reason=rule_count_limit rule_count="
                            << rules.size();
        return std::nullopt;
    }
    if (!utils::string::isValidUtf8(text)) {
        ORVO_LOG_WARN(kTag) << "remote_assist_smart_paste result=missed reason=invalid_utf8";
        return std::nullopt;
    }
    for (size_t index = 0; index < rules.size(); ++index) {
        SmartPasteMatch match;
        if (!extractFirstCaptureUtf8(text, rules[index].deviceIdPattern, match.deviceId)) continue;
        // Returns instead of trying the next rule, so a later rule cannot pick another ID out of a
        // text that carries this machine's own.
        if (!localId.empty() && match.deviceId == localId) {
            ORVO_LOG_INFO(kTag) << "remote_assist_smart_paste result=ignored reason=local_device rule_index=" << index;
            return std::nullopt;
        }
        // The code is searched from the start of the whole text, not from the ID onwards, so it
        // may stand before the ID. Failing to find one does not undo the match.
        if (!extractFirstCaptureUtf8(text, rules[index].verificationCodePattern, match.verificationCode)) {
            match.verificationCode.clear();
        }
        // The log gets the rule index and whether a code was found, not the ID or the code.
        ORVO_LOG_INFO(kTag) << "remote_assist_smart_paste result=matched rule_index=" << index
                            << " verification_present=" << !match.verificationCode.empty();
        return match;
    }
    ORVO_LOG_INFO(kTag) << "remote_assist_smart_paste result=missed rule_count=" << rules.size();
    return std::nullopt;
}

}  // namespace client_core::remote_assist
