#include "server_core/business/terminal/terminal_host_settings.h"

#include <gtest/gtest.h>

namespace host::business::terminal {
namespace {

// Two targets are the same desktop only when uid, session id and creation
// time all agree; the lock state and the user's process context do not count.
TEST(DesktopUserTargetTest, SameDesktopNeedsUidSessionAndCreationTime) {
    DesktopUserTarget base;
    base.uid = 1000;
    base.sessionId = "c1";
    base.createdMonotonic = 42;
    struct Case {
        const char* what;
        void (*change)(DesktopUserTarget&);
        bool same;
    };
    const Case cases[] = {
        {"unchanged", [](DesktopUserTarget&) {}, true},
        {"locked", [](DesktopUserTarget& t) { t.locked = true; }, true},
        {"another uid", [](DesktopUserTarget& t) { t.uid = 1001; }, false},
        {"another session", [](DesktopUserTarget& t) { t.sessionId = "c2"; }, false},
        {"re-created session", [](DesktopUserTarget& t) { t.createdMonotonic = 43; }, false},
    };
    for (const Case& c : cases) {
        DesktopUserTarget other = base;
        c.change(other);
        EXPECT_EQ(base.sameDesktop(other), c.same) << c.what;
        EXPECT_EQ(other.sameDesktop(base), c.same) << c.what;
    }
}

}  // namespace
}  // namespace host::business::terminal
