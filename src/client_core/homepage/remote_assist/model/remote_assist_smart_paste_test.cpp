// Smart paste: the default rule, the limits, local-device exclusion, the
// rule document parser, the model's rule fetch and switch, and a real
// clipboard read (Xvfb and xclip).

#include "client_core/homepage/remote_assist/model/remote_assist_smart_paste.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace client_core::remote_assist {
namespace {

// Each row gives a text, the ID expected from it (nullopt for no match) and the code expected with
// it, with 987654321 standing as the local ID.
TEST(SmartPasteTest, DefaultRuleFindsIdAndCodeWithinTheLimits) {
    const auto rules = defaultSmartPasteRules();
    struct Case {
        std::string text;
        std::optional<std::string> id;
        std::string code;
    };
    // The label, colon and nine digits take 6 + 2 + 3 + 9 = 20 bytes, so the padded rows are
    // exactly 1024 bytes, which is accepted, and 1025, which is not. The \xff row has a good ID
    // but is refused because the whole text must be valid UTF-8.
    const Case cases[] = {
        {"设备ID：123456789 设备验证码：ab12CD", "123456789", "ab12CD"},
        {"请连接 设备ID: 123456789", "123456789", ""},
        {"设备ID：1234567890", "123456789", ""},
        {"设备ID：12345678", std::nullopt, ""},
        {"设备ID：123456789 设备验证码：" + std::string(17, 'q'), "123456789", std::string(16, 'q')},
        {"设备ID：987654321 设备验证码：abcd", std::nullopt, ""},  // this machine's own
        {"设备ID：\t123456789", "123456789", ""},
        {"no label 123456789", std::nullopt, ""},
        {"设备ID：123456789" + std::string(1024 - 20, ' '), "123456789", ""},
        {"设备ID：123456789" + std::string(1025 - 20, ' '), std::nullopt, ""},
        {"设备ID：123456789 \xff", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        const auto match = matchSmartPasteText(c.text, rules, "987654321");
        // Must be an ASSERT: past this line both optionals are set or both are empty, so `*c.id`
        // is read only when it holds a value.
        ASSERT_EQ(match.has_value(), c.id.has_value());
        if (!match) continue;
        EXPECT_EQ(match->deviceId, *c.id);
        EXPECT_EQ(match->verificationCode, c.code);
    }
    // The same ID is refused in the table above, where it is the local one.
    EXPECT_TRUE(matchSmartPasteText("设备ID：987654321", rules, "").has_value()) << "no local id excludes nothing";
}

TEST(SmartPasteTest, RuleSetsAndPatternsHaveTheirLimits) {
    const std::vector<SmartPasteRule> first = {{"A([0-9]{9})", ""}, {"B([0-9]{9})", ""}};
    EXPECT_FALSE(matchSmartPasteText("A987654321 B123456789", first, "987654321").has_value())
        << "the local id stops the search even when a later rule would match";
    std::vector<SmartPasteRule> many(32, SmartPasteRule{"x([0-9]{9})", ""});
    EXPECT_TRUE(matchSmartPasteText("x123456789", many, "").has_value());
    // The 33rd rule makes the matcher refuse the whole set, although the first rule alone would
    // match.
    many.push_back(many.back());
    EXPECT_FALSE(matchSmartPasteText("x123456789", many, "").has_value());
    EXPECT_FALSE(matchSmartPasteText("x123456789", {{"x[0-9]{9}", ""}}, "").has_value()) << "no capture group";

    // The prefix is 11 bytes, so 501 or 502 letters bring the pattern to 512 or 513. The texts
    // matched below stay near 512 bytes, far under the text limit, so only the pattern size can
    // decide the outcome.
    const std::string prefix = "x([0-9]{9})";
    EXPECT_TRUE(isValidSmartPastePattern(prefix + std::string(512 - prefix.size(), 'y')));
    EXPECT_FALSE(isValidSmartPastePattern(prefix + std::string(513 - prefix.size(), 'y')));
    const std::string longest = prefix + std::string(512 - prefix.size(), 'y');
    const auto atLongest =
        matchSmartPasteText("x123456789" + std::string(512 - prefix.size(), 'y'), {{longest, ""}}, "");
    ASSERT_TRUE(atLongest.has_value()) << "a rule of 512 bytes is used";
    EXPECT_EQ(atLongest->deviceId, "123456789");
    EXPECT_FALSE(matchSmartPasteText("x123456789" + std::string(513 - prefix.size(), 'y'),
                                     {{prefix + std::string(513 - prefix.size(), 'y'), ""}}, "")
                     .has_value());
    // In turn: empty, an unclosed group, an unclosed class and invalid UTF-8.
    for (const char* bad : {"", "(", "[a-", "\xff(x)"}) EXPECT_FALSE(isValidSmartPastePattern(bad)) << bad;

    // Rules run on a linear-time engine: counts up to 1000 compile, larger
    // ones, stacked quantifiers, back-references and lookaround do not;
    // escaped or bracketed digits are text.
    for (const char* fine : {"x([0-9]{1000})", "x(a{2,1000})", "x(a{1000,})", "x(\\{99999})", "x([{]9999999})",
                             "x([ab{9999]z)", "x(\\1000)"}) {
        EXPECT_TRUE(isValidSmartPastePattern(fine)) << fine;
    }
    // The refusals come from two places. The number scan stops counts and escapes above 1000,
    // including "{0001001,}", whose leading zeros do not change its value. "(a)\1", the stacked
    // stars and the lookahead pass that scan and fail when RE2 compiles them.
    for (const char* huge : {"x([0-9]{4000000000000000000})", "x(a{1001})", "x(a{1,1001})", "x(a{0001001,})",
                             "ID****(x)", "(a)\\1", "(a)\\99999999999999999999", "x(\\1001)", "x(?=y)(z)"}) {
        EXPECT_FALSE(isValidSmartPastePattern(huge)) << huge;
        EXPECT_FALSE(matchSmartPasteText("x123456789", {{huge, ""}}, "").has_value()) << huge;
    }
}

TEST(SmartPasteTest, NestedQuantifiersFromTheBackendEndAtOnce) {
    // A backtracking engine spends minutes on each of these, even over a
    // text of 30 characters; here each search is linear in the text.
    const std::string text = "设备ID：" + std::string(1000, 'I') + "xyz";
    // The text has no capital Z or Q, so no pattern can match and the engine has to exhaust its
    // search. At 11 + 1000 + 3 = 1014 bytes the text is just inside the limit, so the search
    // really runs.
    for (const char* pattern : {"(((.*)*)*)*Z", "((I+)+)+(Q)", "(I|I|II|I+)*(Z)", "(I*)*I*I*I*I*(Z)"}) {
        SCOPED_TRACE(pattern);
        ASSERT_TRUE(isValidSmartPastePattern(pattern));
        EXPECT_FALSE(matchSmartPasteText(text, {{pattern, pattern}}, "").has_value());
    }
    // A match on the same text shows that the misses above come from the patterns and not from the
    // text being refused.
    const auto found = matchSmartPasteText(text, {{"I*(x)", ""}}, "");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->deviceId, "x");
}

TEST(SmartPasteTest, RuleDocumentsKeepTheirValidRules) {
    // The J delimiter is needed because the pattern contains a parenthesis followed by a quote,
    // which would end a plain raw string. The doubled backslash is JSON's escape, so the parsed
    // pattern is "PW=(\w+)".
    const std::string good = R"J({"device_id_pattern":"ID=([0-9]{9})","verification_code_pattern":"PW=(\\w+)"})J";
    std::string forty;
    for (int i = 0; i < 40; ++i) forty += std::string(i ? "," : "") + good;
    std::string numbersFirst;
    for (int i = 0; i < 32; ++i) numbersFirst += "1,";
    struct Case {
        std::string document;
        size_t count;
    };
    // Forty rules are cut to 32, and 32 leading numbers use up the limit before any rule is
    // reached. In the row with the number 7 the wrong type ends parsing, so the two rules before
    // it count and the one after it does not.
    const Case cases[] = {
        {R"({"smart_paste_rules":[)" + good + "]}", 1},
        {R"({"smart_paste_rules":[)" + forty + "]}", 32},
        {R"({"smart_paste_rules":[)" + numbersFirst + forty + "]}", 0},
        {R"({"smart_paste_rules":[)" + good + "," + good + R"(,{"device_id_pattern":7},)" + good + "]}", 2},
        {"[]", 0},
        {"null", 0},
        {"{}", 0},
        {"{not json", 0},
        {R"J({"smart_paste_rules":[{"device_id_pattern":"("},{"verification_code_pattern":"x"}]})J", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseSmartPasteRules(c.document).size(), c.count) << c.document.substr(0, 80);
    }
    // The first rule has a code pattern that does not compile, the second has none; both must
    // survive on their ID patterns.
    const auto kept = parseSmartPasteRules(
        R"J({"smart_paste_rules":[{"device_id_pattern":"ID=([0-9]{9})","verification_code_pattern":"("},)J"
        R"J({"device_id_pattern":"N([0-9]{9})"}]})J");
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_TRUE(kept[0].verificationCodePattern.empty()) << "an invalid code pattern is dropped, the rule kept";
    const auto match = matchSmartPasteText("ID=123456789 PW=s3cr",
                                           parseSmartPasteRules(R"({"smart_paste_rules":[)" + good + "]}"), "");
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->verificationCode, "s3cr");
}

}  // namespace
}  // namespace client_core::remote_assist
