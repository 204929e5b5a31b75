/*
 * Pins down the results and the exact error texts of the JSON helpers, mostly by running a table
 * of cases through one loop. Outputs and errors are often preset to a stale or odd value before a
 * call, so a function that forgot to reset them is caught. On a mismatch the row's name, input or
 * JSON value is printed to show which row failed. Two small builders produce texts of an exact
 * nesting depth for the tests around kMaxDepth. The wording of the errors matters beyond display,
 * because qualifyFieldError rewrites a text according to how it begins.
 */
#include "utils/string/json_utils.h"

#include <cstdint>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace utils::json {
namespace {

using Json = nlohmann::json;
using ::testing::ElementsAre;

// A syntax error and a wrong root kind get different texts: "[1]" parses but is no object, while
// "{} x" fails because the whole text has to be one value.
TEST(JsonParse, FailuresLeaveNullOutputAndWordedError) {
    struct Case {
        const char* name;
        std::string text;
        bool array;
        const char* error;
    };
    const Case cases[] = {
        {"empty", "", false, "Failed to parse JSON"},
        {"trailing text", "{} x", false, "Failed to parse JSON"},
        {"comment", "{} // c", false, "Failed to parse JSON"},
        {"invalid utf8 in string", "{\"a\":\"\xff\"}", false, "Failed to parse JSON"},
        {"array as object", "[1]", false, "JSON root is not an object"},
        {"object as array", "{}", true, "JSON root is not an array"},
        {"scalar as object", "3", false, "JSON root is not an object"},
    };
    for (const Case& c : cases) {
        // The output starts as a real object, so the null check below proves that a failed parse
        // discards the old content. The stale error likewise has to be replaced.
        Json out = {{"old", 1}};
        std::string error = "stale";
        const bool ok = c.array ? parseArray(c.text, out, error) : parseObject(c.text, out, error);
        EXPECT_FALSE(ok) << c.name;
        EXPECT_TRUE(out.is_null()) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }

    Json out;
    std::string error = "stale";
    ASSERT_TRUE(parseObject(" {\"b\":1,\"a\":[true]}\n", out, error));
    EXPECT_TRUE(error.empty());
    // The keys come out as a, b although the text had b first: nlohmann::json keeps object members
    // sorted by key. The blanks around the text are gone as well.
    EXPECT_EQ(dump(out), "{\"a\":[true],\"b\":1}");
    // Reuses the output that still holds the object; the array replaces it and nothing is merged.
    ASSERT_TRUE(parseArray("[1,\"x\"]", out, error));
    EXPECT_EQ(out.size(), 2u);
}

// `levels` arrays, one inside the other, around `core`.
std::string nestedArrays(std::size_t levels, std::string_view core = "") {
    // With an empty core the innermost array is empty but still counts as a level, so
    // nestedArrays(3) is "[[[]]]" with depth 3.
    return std::string(levels, '[') + std::string(core) + std::string(levels, ']');
}

// The innermost member needs some value to be valid JSON, and a number adds no depth:
// nestedObjects(2) is {"k":{"k":0}}, depth 2.
std::string nestedObjects(std::size_t levels) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += "{\"k\":";
    text += "0";
    for (std::size_t i = 0; i < levels; ++i) text += "}";
    return text;
}

// Runs the parser and withinDepthLimit over the same texts, so the two cannot drift apart on where
// the limit lies.
TEST(JsonParse, NestingPastTheLimitIsRefusedBeforeItIsBuilt) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t depth;
    };
    // The depth is the deepest count of open brackets: "[1,{"k":[[]]},2]" reaches 4 through array,
    // object, array, array. A row within the limit must also be valid JSON, since the loop expects
    // it to parse; the unclosed rows can be here because they are past the limit.
    const Case cases[] = {
        {"shallow", "[1,{\"k\":[[]]},2]", 4},
        {"arrays at the limit", nestedArrays(kMaxDepth), kMaxDepth},
        {"object around arrays at the limit", "{\"a\":" + nestedArrays(kMaxDepth - 1) + "}", kMaxDepth},
        {"arrays one past the limit", nestedArrays(kMaxDepth + 1), kMaxDepth + 1},
        {"objects at the limit", nestedObjects(kMaxDepth), kMaxDepth},
        {"objects one past the limit", nestedObjects(kMaxDepth + 1), kMaxDepth + 1},
        {"deep inside a wide value", "[1,{\"k\":[" + nestedArrays(kMaxDepth) + "]},2]", kMaxDepth + 3},
        {"a million levels", nestedArrays(1000000), 1000000},
        {"unclosed levels one past the limit", std::string(kMaxDepth + 1, '['), kMaxDepth + 1},
        {"a million unclosed levels", std::string(1000000, '['), 1000000},
    };
    for (const Case& c : cases) {
        // Wrapped in an object, the same text is one level deeper.
        for (const bool wrapped : {false, true}) {
            const std::string text = wrapped ? "{\"x\":" + c.text + "}" : c.text;
            // Wrapping moves a row that sits exactly at the limit over it: 512 is accepted plain,
            // 513 is refused wrapped.
            const bool within = c.depth + (wrapped ? 1 : 0) <= kMaxDepth;
            Json out = {{"old", 1}};
            std::string error;
            EXPECT_EQ(parseValue(text, out, error), within) << c.name << " wrapped=" << wrapped;
            if (!within) {
                EXPECT_EQ(error, "Failed to parse JSON") << c.name;
                EXPECT_TRUE(out.is_null()) << c.name;
            }
            EXPECT_EQ(withinDepthLimit(text), within) << c.name << " wrapped=" << wrapped;
        }
    }
    Json out;
    std::string error;
    // Both texts have the root kind the function asks for, so the failure can come from depth
    // alone: one object around 512 arrays makes 513 levels.
    EXPECT_FALSE(parseObject("{\"a\":" + nestedArrays(kMaxDepth) + "}", out, error));
    EXPECT_EQ(error, "Failed to parse JSON");
    EXPECT_FALSE(parseArray(nestedArrays(kMaxDepth + 1), out, error));
    EXPECT_EQ(error, "Failed to parse JSON");
}

TEST(JsonParse, ValueOfAnyRootAndDepthCountOutsideStrings) {
    Json out;
    std::string error = "stale";
    ASSERT_TRUE(parseValue(" \"text\" ", out, error));
    EXPECT_EQ(out, "text");
    EXPECT_TRUE(error.empty());
    ASSERT_TRUE(parseValue("[1,{\"a\":null}]", out, error));
    EXPECT_EQ(dump(out), "[1,{\"a\":null}]");
    // A second value after the first is trailing text, also when the root is a scalar.
    EXPECT_FALSE(parseValue("1 2", out, error));
    EXPECT_EQ(error, "Failed to parse JSON");

    // Brackets inside strings, escaped quotes included, are text, not nesting:
    // each side of the escaped quote holds more than the limit.
    const std::string bracketsInText =
        "[\"" + std::string(2 * kMaxDepth, '[') + "\\\"" + std::string(2 * kMaxDepth, '{') + "\"]";
    // The real depth is 1. A scan that took the escaped quote for the end of the string would go
    // on to count 1024 opening braces.
    EXPECT_TRUE(withinDepthLimit(bracketsInText));
    EXPECT_TRUE(parseArray(bracketsInText, out, error));
    // Here the string holds one escaped backslash, so the quote after it does close the string and
    // the arrays count: 1 + 512 is past the limit. Treating that quote as escaped would hide the
    // arrays inside the string. The missing comma does not matter, as withinDepthLimit checks no
    // syntax.
    EXPECT_FALSE(withinDepthLimit("[\"\\\\\"" + nestedArrays(kMaxDepth) + "]"));
    // Closers with nothing open count for nothing, before or after the limit.
    EXPECT_TRUE(withinDepthLimit("]]}" + nestedArrays(kMaxDepth)));
    // A counter that went below zero would start at -3 here, reach just 510 and let 513 levels
    // through.
    EXPECT_FALSE(withinDepthLimit("]]}" + nestedArrays(kMaxDepth + 1)));
    // A closed value gives its depth back, also at the root.
    EXPECT_TRUE(withinDepthLimit("[]{}" + nestedArrays(kMaxDepth)));
    // Both closed pairs return to depth 0, leaving 513. Without that return, the 512 arrays in the
    // check above would be counted as 514 and refused.
    EXPECT_FALSE(withinDepthLimit("[]{}" + nestedArrays(kMaxDepth + 1)));
}

TEST(JsonWrite, InvalidUtf8IsReplacedByDumpAndRefusedByTryDump) {
    // The byte ff can never occur in UTF-8, while c3 a9 is a valid two-byte character that has to
    // pass through unchanged.
    const Json value = {{"k", std::string("a\xff")}, {"u", "\xc3\xa9"}};
    // The bytes ef bf bd are U+FFFD in UTF-8, put in place of the single bad byte.
    EXPECT_EQ(dump(value), "{\"k\":\"a\xef\xbf\xbd\",\"u\":\"\xc3\xa9\"}");

    std::string out = "stale";
    std::string error;
    EXPECT_FALSE(tryDump(value, out, error));
    EXPECT_TRUE(out.empty());
    // The text itself is left open here; the test asks merely that there is one.
    EXPECT_FALSE(error.empty());

    ASSERT_TRUE(escapeString("say \"hi\"\n", out, error));
    EXPECT_EQ(out, "say \\\"hi\\\"\\n");
    EXPECT_TRUE(error.empty());
    out = "stale";
    // Success with an empty result: a caller has to go by the return value, since an empty output
    // also follows a failure.
    ASSERT_TRUE(escapeString("", out, error));
    EXPECT_EQ(out, "");
    EXPECT_FALSE(escapeString("\xff", out, error));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(error.empty());
}

// A null member counts as present for findMember and contains, but as absent for the two NonNull
// variants. Asking for the wrong kind gives a null pointer, with no error text to explain it.
TEST(JsonLookup, FindsByKindAndIgnoresNonObjects) {
    const Json value = {{"n", nullptr}, {"o", Json::object()}, {"a", Json::array()}, {"s", "x"}};
    EXPECT_NE(findMember(value, "n"), nullptr);
    EXPECT_EQ(findNonNull(value, "n"), nullptr);
    EXPECT_TRUE(contains(value, "n"));
    EXPECT_FALSE(containsNonNull(value, "n"));
    EXPECT_NE(findObject(value, "o"), nullptr);
    EXPECT_EQ(findObject(value, "a"), nullptr);
    EXPECT_NE(findArray(value, "a"), nullptr);
    EXPECT_EQ(findArray(value, "s"), nullptr);
    EXPECT_EQ(findMember(value, "missing"), nullptr);
    // An array is not searched by index written as text, and a string equal to the key does not
    // contain it.
    EXPECT_EQ(findMember(Json::array({1}), "0"), nullptr);
    EXPECT_FALSE(contains(Json("s"), "s"));
}

TEST(JsonRead, Bool) {
    struct Case {
        Json value;
        ReadMode mode;
        bool ok;
        bool result;
        const char* error;
    };
    // Lenient reading takes the integers 0 and 1 and the texts "0", "1", "true" and "false" in
    // exactly that spelling. Signed and unsigned integers are separate kinds in nlohmann::json,
    // hence the rows for both 1 and 1u. The floating-point 1.0 is refused.
    const Case cases[] = {
        {true, ReadMode::Strict, true, true, ""},
        {1, ReadMode::Strict, false, false, "JSON value is not a boolean"},
        {1, ReadMode::Lenient, true, true, ""},
        {0, ReadMode::Lenient, true, false, ""},
        {-1, ReadMode::Lenient, false, false, "JSON value cannot be converted to a boolean"},
        {2, ReadMode::Lenient, false, false, "JSON value cannot be converted to a boolean"},
        // Parsed numbers that are not negative are held unsigned.
        {1u, ReadMode::Lenient, true, true, ""},
        {0u, ReadMode::Lenient, true, false, ""},
        {2u, ReadMode::Lenient, false, false, "JSON value cannot be converted to a boolean"},
        {1.0, ReadMode::Lenient, false, false, "JSON value cannot be converted to a boolean"},
        {"true", ReadMode::Lenient, true, true, ""},
        {"0", ReadMode::Lenient, true, false, ""},
        {"1", ReadMode::Lenient, true, true, ""},
        {"false", ReadMode::Lenient, true, false, ""},
        {"True", ReadMode::Lenient, false, false, "JSON value cannot be converted to a boolean"},
        {"yes", ReadMode::Lenient, false, false, "JSON value cannot be converted to a boolean"},
        {nullptr, ReadMode::Lenient, false, false, "JSON value cannot be converted to a boolean"},
    };
    for (const Case& c : cases) {
        // Starts as true so that a refused value must visibly reset it to false.
        bool out = true;
        std::string error;
        EXPECT_EQ(readBool(c.value, out, error, c.mode), c.ok) << c.value;
        EXPECT_EQ(out, c.result) << c.value;
        EXPECT_EQ(error, c.error) << c.value;
    }
}

TEST(JsonRead, StringAndNumber) {
    std::string text;
    std::string error;
    EXPECT_TRUE(readString(false, text, error, ReadMode::Lenient));
    EXPECT_EQ(text, "false");
    // The largest uint64; going through a signed integer would print -1 instead.
    EXPECT_TRUE(readString(Json(std::uint64_t{18446744073709551615ull}), text, error, ReadMode::Lenient));
    EXPECT_EQ(text, "18446744073709551615");
    EXPECT_TRUE(readString(2.5, text, error, ReadMode::Lenient));
    EXPECT_EQ(text, "2.5");
    // Null has no text form even in lenient mode, and the error is worded as in strict mode, not
    // as a failed conversion.
    EXPECT_FALSE(readString(nullptr, text, error, ReadMode::Lenient));
    EXPECT_EQ(error, "JSON value is not a string");
    EXPECT_FALSE(readString(5, text, error, ReadMode::Strict));
    EXPECT_EQ(error, "JSON value is not a string");
    EXPECT_TRUE(text.empty());

    struct Case {
        Json value;
        ReadMode mode;
        bool ok;
        double result;
        const char* error;
    };
    // Numeric text may start with a blank or be hexadecimal, but must be used up to its end, so
    // "2.5 " and a trailing NUL byte fail. That row passes a length of 2 because a plain literal
    // would stop at the NUL. Booleans do not become numbers, although readString turns them into
    // text.
    const Case cases[] = {
        {3, ReadMode::Strict, true, 3.0, ""},
        {"2.5", ReadMode::Strict, false, 0.0, "JSON value is not a number"},
        {"2.5", ReadMode::Lenient, true, 2.5, ""},
        {" 2.5", ReadMode::Lenient, true, 2.5, ""},
        {"0x10", ReadMode::Lenient, true, 16.0, ""},
        {"2.5 ", ReadMode::Lenient, false, 0.0, "JSON value cannot be converted to a number"},
        {"", ReadMode::Lenient, false, 0.0, "JSON value cannot be converted to a number"},
        {std::string("1\0", 2), ReadMode::Lenient, false, 0.0, "JSON value cannot be converted to a number"},
        {true, ReadMode::Lenient, false, 0.0, "JSON value cannot be converted to a number"},
    };
    for (const Case& c : cases) {
        double out = -1;
        // The error string is shared by the rows, so a success after a failure also shows that the
        // old text is emptied.
        EXPECT_EQ(readNumber(c.value, out, error, c.mode), c.ok) << c.value;
        EXPECT_EQ(out, c.result) << c.value;
        EXPECT_EQ(error, c.error) << c.value;
    }
    double out = 0;
    // Text too large for a double succeeds as infinity; a caller that needs a finite number has to
    // check for it.
    EXPECT_TRUE(readNumber("1e999", out, error, ReadMode::Lenient));
    EXPECT_EQ(out, std::numeric_limits<double>::infinity());
}

TEST(JsonRead, Int64) {
    // This is 2^63, one more than the largest int64.
    const std::uint64_t above = 9223372036854775808ull;
    struct Case {
        Json value;
        ReadMode mode;
        bool ok;
        std::int64_t result;
        const char* error;
    };
    const char* notConvertible = "JSON value cannot be converted to an int64";
    // Lenient numbers are cut toward zero (2.9 gives 2, -2.9 gives -2), yet the text "1.5" is
    // refused: text may hold an optional sign and digits, nothing else. Near 2^63 doubles lie 1024
    // apart below and 2048 above, so the rows use the nearest neighbours that exist. NaN needs a
    // row because it compares false with both range ends, and converting it to an integer is
    // undefined in C++.
    const Case cases[] = {
        {-5, ReadMode::Strict, true, -5, ""},
        {2.0, ReadMode::Strict, false, 0, "JSON value is not an integer"},
        {2.0, ReadMode::Lenient, true, 2, ""},
        {2.9, ReadMode::Lenient, true, 2, ""},
        {-2.9, ReadMode::Lenient, true, -2, ""},
        {above, ReadMode::Strict, false, 0, "JSON value is outside the int64 range"},
        {above, ReadMode::Lenient, false, 0, notConvertible},
        {9223372036854775807ull, ReadMode::Strict, true, std::numeric_limits<std::int64_t>::max(), ""},
        {"-9223372036854775808", ReadMode::Lenient, true, std::numeric_limits<std::int64_t>::min(), ""},
        {"9223372036854775808", ReadMode::Lenient, false, 0, notConvertible},
        {"9223372036854775807", ReadMode::Lenient, true, std::numeric_limits<std::int64_t>::max(), ""},
        {"-9223372036854775809", ReadMode::Lenient, false, 0, notConvertible},
        {"+007", ReadMode::Lenient, true, 7, ""},
        {"-", ReadMode::Lenient, false, 0, notConvertible},
        {"1.5", ReadMode::Lenient, false, 0, notConvertible},
        {" 1", ReadMode::Lenient, false, 0, notConvertible},
        {"99999999999999999999", ReadMode::Lenient, false, 0, notConvertible},
        // The characters either side of the digits.
        {"1:", ReadMode::Lenient, false, 0, notConvertible},
        {"/1", ReadMode::Lenient, false, 0, notConvertible},
        {9.3e18, ReadMode::Lenient, false, 0, notConvertible},
        // A double's range ends: -2^63 is the least int64, 2^63 one past the most.
        {-9223372036854775808.0, ReadMode::Lenient, true, std::numeric_limits<std::int64_t>::min(), ""},
        {9223372036854775808.0, ReadMode::Lenient, false, 0, notConvertible},
        {9223372036854774784.0, ReadMode::Lenient, true, 9223372036854774784, ""},
        {-9223372036854777856.0, ReadMode::Lenient, false, 0, notConvertible},
        {std::numeric_limits<double>::quiet_NaN(), ReadMode::Lenient, false, 0, notConvertible},
        {-std::numeric_limits<double>::infinity(), ReadMode::Lenient, false, 0, notConvertible},
        {"5", ReadMode::Strict, false, 0, "JSON value is not an integer"},
        {true, ReadMode::Lenient, false, 0, notConvertible},
    };
    for (const Case& c : cases) {
        // No row expects 99, so each one proves that the output was written, with 0 on failure.
        std::int64_t out = 99;
        std::string error;
        // A NaN or infinite value shows up as null in a failure message, because that is how
        // nlohmann::json writes it.
        EXPECT_EQ(readInt64(c.value, out, error, c.mode), c.ok) << c.value;
        EXPECT_EQ(out, c.result) << c.value;
        EXPECT_EQ(error, c.error) << c.value;
    }
}

TEST(JsonRead, Uint64) {
    struct Case {
        Json value;
        ReadMode mode;
        bool ok;
        std::uint64_t result;
        const char* error;
    };
    const char* notConvertible = "JSON value cannot be converted to a uint64";
    // Negative zero as a number reads as 0, but -0.5 is refused even though cutting it would give
    // 0, and text may not carry a minus at all. The two texts past 2^64 overflow at different
    // steps when digits are accumulated: for ...616 adding the last 6 wraps to 0, for ...620
    // multiplying by ten already wraps to 4.
    const Case cases[] = {
        {18446744073709551615ull, ReadMode::Strict, true, 18446744073709551615ull, ""},
        {0, ReadMode::Strict, true, 0, ""},  // held signed
        {-1, ReadMode::Strict, false, 0, "JSON value is outside the uint64 range"},
        {-1, ReadMode::Lenient, false, 0, notConvertible},
        {1.0, ReadMode::Strict, false, 0, "JSON value is not an unsigned integer"},
        {-0.0, ReadMode::Lenient, true, 0, ""},
        {-0.5, ReadMode::Lenient, false, 0, notConvertible},
        {7.9, ReadMode::Lenient, true, 7, ""},
        {1.8446744073709552e19, ReadMode::Lenient, false, 0, notConvertible},
        {18446744073709549568.0, ReadMode::Lenient, true, 18446744073709549568ull, ""},
        {std::numeric_limits<double>::quiet_NaN(), ReadMode::Lenient, false, 0, notConvertible},
        {std::numeric_limits<double>::infinity(), ReadMode::Lenient, false, 0, notConvertible},
        {"-0", ReadMode::Lenient, false, 0, notConvertible},
        {"+5", ReadMode::Lenient, true, 5, ""},
        {"18446744073709551616", ReadMode::Lenient, false, 0, notConvertible},
        {"18446744073709551615", ReadMode::Lenient, true, 18446744073709551615ull, ""},
        {"18446744073709551620", ReadMode::Lenient, false, 0, notConvertible},
    };
    for (const Case& c : cases) {
        std::uint64_t out = 99;
        std::string error;
        EXPECT_EQ(readUint64(c.value, out, error, c.mode), c.ok) << c.value;
        EXPECT_EQ(out, c.result) << c.value;
        EXPECT_EQ(error, c.error) << c.value;
    }
}

TEST(JsonRead, NarrowIntegerKeepsTargetOnFailure) {
    std::int32_t signedOut = 42;
    std::string error;
    // The value 2^31 fits the int64 read and fails in the narrowing check after it, one past the
    // int32 maximum.
    EXPECT_FALSE(readInteger(Json(2147483648ull), signedOut, error, ReadMode::Strict));
    EXPECT_EQ(signedOut, 42);
    EXPECT_EQ(error, "JSON value is outside the target integer range");
    qualifyFieldError("port", error);
    EXPECT_EQ(error, "JSON field 'port' is outside the target integer range");

    EXPECT_TRUE(readInteger(Json(-2147483648ll), signedOut, error, ReadMode::Strict));
    EXPECT_EQ(signedOut, std::numeric_limits<std::int32_t>::min());

    std::uint16_t small = 1;
    // Fails earlier, inside readUint64, so the text names the uint64 range rather than the
    // target's.
    EXPECT_FALSE(readInteger(Json(-1), small, error, ReadMode::Strict));
    EXPECT_EQ(error, "JSON value is outside the uint64 range");
    EXPECT_EQ(small, 1);
    EXPECT_TRUE(readInteger(Json("65535"), small, error, ReadMode::Lenient));
    EXPECT_EQ(small, 65535);
}

TEST(JsonRead, StringArray) {
    std::vector<std::string> out = {"stale"};
    std::string error;
    const Json mixed = Json::array({"a", 1});
    // The first element is fine and the second is not; the output must end up empty, without the
    // "a" that precedes the failure.
    EXPECT_FALSE(readStringArray(mixed, out, error, ReadMode::Strict));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(error, "JSON value contains a non-string element");
    EXPECT_TRUE(readStringArray(mixed, out, error, ReadMode::Lenient));
    EXPECT_THAT(out, ElementsAre("a", "1"));
    EXPECT_TRUE(readStringArray(Json::array(), out, error, ReadMode::Strict));
    EXPECT_TRUE(out.empty());
    // Lenient mode converts elements but does not make an array out of another kind.
    EXPECT_FALSE(readStringArray(Json::object(), out, error, ReadMode::Lenient));
    EXPECT_EQ(error, "JSON value is not an array");
}

TEST(JsonRequire, MembersAndFieldErrors) {
    const Json value = {{"n", nullptr}, {"o", {{"x", 1}}}, {"a", {1}}};
    std::string error;
    // A null member satisfies requireMember, whereas requireObjectMember below reports the same
    // member as missing. Other wrong kinds are named as such.
    EXPECT_NE(requireMember(value, "n", error), nullptr);
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(requireMember(value, "gone", error), nullptr);
    EXPECT_EQ(error, "JSON field 'gone' is missing");
    EXPECT_EQ(requireMember(Json::array(), "n", error), nullptr);
    EXPECT_EQ(error, "JSON value is not an object");

    // Starts non-null to show that a failure clears the pointer.
    const Json* out = &value;
    EXPECT_FALSE(requireObjectMember(value, "n", out, error));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(error, "JSON field 'n' is missing");
    EXPECT_FALSE(requireObjectMember(value, "a", out, error));
    EXPECT_EQ(error, "JSON field 'a' is not an object");
    EXPECT_TRUE(requireObjectMember(value, "o", out, error));
    // Compares addresses: the result points into the value itself, so it lives no longer than that
    // value.
    EXPECT_EQ(out, &value["o"]);
    EXPECT_FALSE(requireArrayMember(value, "o", out, error));
    EXPECT_EQ(error, "JSON field 'o' is not an array");
    EXPECT_TRUE(requireArrayMember(value, "a", out, error));

    struct Case {
        std::string in;
        const char* out;
    };
    // The words "JSON value" at the start are swapped for the field name and the rest is kept,
    // even when nothing follows. A text that already names a field stays, so an outer caller does
    // not overwrite the inner name.
    const Case cases[] = {
        {"", "JSON field 'k' cannot be read"},
        {"JSON value is not a string", "JSON field 'k' is not a string"},
        {"JSON value", "JSON field 'k'"},
        {"Failed to parse JSON", "Failed to parse JSON"},
        {"JSON field 'x' is missing", "JSON field 'x' is missing"},
        {"short", "short"},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        qualifyFieldError("k", text);
        EXPECT_EQ(text, c.out) << c.in;
    }
}

}  // namespace
}  // namespace utils::json
