#pragma once

// Smart paste: finds a partner's remote-assist ID, and its verification
// code if present, in text the user copied. Rules are pairs of regular
// expressions whose first capture group is the value; a default rule is
// built in, and the backend's configuration may replace it with a rule
// document ({"smart_paste_rules":[{"device_id_pattern",
// "verification_code_pattern"}]}).
//
// The backend writes the rules, so they run on RE2, a linear-time engine:
// the ECMAScript syntax without back-references or lookaround, repetition
// counts of at most 1000. A pattern outside that is invalid.
//
// Limits: patterns of at most 512 bytes, texts of at most 1024 bytes, at
// most 32 rules. Stateless; any thread.

#include <optional>
#include <string>
#include <vector>

namespace client_core::remote_assist {

struct SmartPasteRule {
    std::string deviceIdPattern;
    std::string verificationCodePattern;  // empty: the rule finds no code
};

struct SmartPasteMatch {
    std::string deviceId;
    std::string verificationCode;
};

inline constexpr size_t kSmartPasteMaxPatternBytes = 512;
inline constexpr size_t kSmartPasteMaxTextBytes = 1024;
inline constexpr size_t kSmartPasteMaxRules = 32;
inline constexpr size_t kSmartPasteMaxPatternNumber = 1000;

std::vector<SmartPasteRule> defaultSmartPasteRules();
// The valid rules of a rule document, in order (empty on any failure).
std::vector<SmartPasteRule> parseSmartPasteRules(const std::string& document);
bool isValidSmartPastePattern(const std::string& pattern);
// Group 1 of the first match of `pattern` in `text`, as UTF-8.
bool extractFirstCapture(const std::wstring& text, const std::string& pattern, std::string& output);
// The first rule that finds an ID decides; an ID equal to `localId` (this
// machine's own) is no match.
std::optional<SmartPasteMatch> matchSmartPasteText(const std::string& text, const std::vector<SmartPasteRule>& rules,
                                                   const std::string& localId);

}  // namespace client_core::remote_assist
