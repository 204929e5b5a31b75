/*
 * Sets DISPLAY and XAUTHORITY and checks what x11DisplayLogFacts and x11AuthorityLogFacts report
 * about them. Both functions take no argument and read the environment, so each case sets the
 * variable before it makes the call.
 */
#include "platform/desktop_access/x11_log_facts.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/scoped_environment.h"

namespace platform {
namespace {

TEST(X11LogFacts, DisplayNameIsShownOnlyWhenPlain) {
    // The length counts what is left once "unix" before a colon is dropped: "unix:0.0" has eight
    // characters and counts 4. A refused name still gets its count, so "host:0" gives 6.
    struct Case {
        const char* display;
        const char* shown;
        std::size_t length;
    };
    const Case cases[] = {{":0", ":0", 2},         {"unix:0.0", ":0.0", 4},  {"host:0", "invalid", 6},
                          {":0.x", "invalid", 4},  {"", "missing", 0},
                          // The shortest prefixed and plain names; a bare prefix counts one character.
                          {"unix:7", ":7", 2},     {"unix:", "invalid", 1},  {"unix", "invalid", 4},
                          {":", "invalid", 1},     {":0.", "invalid", 3},    {":.0", "invalid", 3}};
    orvo_test::ScopedEnvironments environment;
    for (const Case& c : cases) {
        environment.set("DISPLAY", c.display);
        const X11DisplayLogFacts facts = x11DisplayLogFacts();
        EXPECT_EQ(facts.display, c.shown) << c.display;
        EXPECT_EQ(facts.length, c.length) << c.display;
    }
}

TEST(X11LogFacts, AuthorityPathIsOnlyADigest) {
    orvo_test::ScopedEnvironments environment;
    environment.set("XAUTHORITY", std::nullopt);
    EXPECT_FALSE(x11AuthorityLogFacts().present);
    EXPECT_EQ(x11AuthorityLogFacts().pathId, "missing");
    environment.set("XAUTHORITY", "/run/user/1000/./gdm/Xauthority");
    const X11AuthorityLogFacts dotted = x11AuthorityLogFacts();
    environment.set("XAUTHORITY", "/run/user/1000/gdm/Xauthority");
    const X11AuthorityLogFacts plain = x11AuthorityLogFacts();
    EXPECT_TRUE(plain.present);
    EXPECT_EQ(plain.pathId.size(), 16u);
    EXPECT_EQ(plain.pathId, dotted.pathId) << "the path is normalised first";
    // npos means that no character lies outside the set, so a slash or a capital letter in pathId
    // would fail here.
    EXPECT_EQ(plain.pathId.find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
}  // namespace platform
