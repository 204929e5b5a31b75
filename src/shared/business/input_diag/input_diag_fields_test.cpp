/*
 * Runs stripField over a table of diagnostic lines and compares the whole result, spaces included.
 */
#include "shared/business/input_diag/input_diag_fields.h"

#include <gtest/gtest.h>

namespace {

TEST(InputDiagFieldsTest, StripsKeyIdentityOnlyFromWholeFields) {
    const struct {
        const char* in;
        const char* name;
        // The space before a removed last field stays, so "hotkey=1 key=2" becomes "hotkey=1 "; a
        // bare "key" without "=" is no field.
        const char* out;
    } cases[] = {
        {"side=client stage=handle_key key=65 vk=41 pressed=1", "key", "side=client stage=handle_key vk=41 pressed=1"},
        {"hotkey=1 key=2", "key", "hotkey=1 "},
        {"key=1 key=2 x=3", "key", "x=3"},
        {"a=1 vk=9", "vk", "a=1 "},
        {"nokey=1", "key", "nokey=1"},
        {"monkey=3 key=4", "key", "monkey=3 "},
        {"xkey=1 key=2", "key", "xkey=1 "},
        {"a=1 key=", "key", "a=1 "},
        {"key", "key", "key"},
    };
    for (const auto& c : cases) EXPECT_EQ(InputDiag::stripField(c.in, c.name), c.out) << c.in;
}

}  // namespace
