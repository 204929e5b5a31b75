// Values of the crash-report SDK stand-in: only the null value is null,
// whatever an object or a string holds.

#include "shared/crash_reporting/sentry/sentry.h"

#include <gtest/gtest.h>

namespace {

TEST(SentryValues, OnlyTheNullValueIsNull) {
    EXPECT_NE(sentry_value_is_null(sentry_value_new_null()), 0);
    struct Case {
        const char* name;
        sentry_value_t value;
    };
    for (const Case& c : {Case{"object", sentry_value_new_object()}, Case{"string", sentry_value_new_string("x")},
                          Case{"empty string", sentry_value_new_string("")},
                          Case{"string made from no text", sentry_value_new_string(nullptr)}}) {
        EXPECT_EQ(sentry_value_is_null(c.value), 0) << c.name;
        sentry_value_decref(c.value);
    }
}

}  // namespace
