/*
 * Runs announceDesktopLogon over a table of sessions and checks both its return value and what two
 * recording modules were told.
 */
#include "server_core/foundation/desktop_logon.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace foundation {
namespace {

class LogonRecorder : public IBusinessModule {
public:
    // Writes into a vector the test owns, because the module itself is handed over to
    // BusinessModules.
    explicit LogonRecorder(std::vector<uint32_t>& logons) : logons_(logons) {}
    void initialize(BusinessContext&) override {}
    void deinitialize() override {}
    void onUserLogon(uint32_t uid) override { logons_.push_back(uid); }

private:
    std::vector<uint32_t>& logons_;
};

TEST(DesktopLogon, OnlyADesktopUsersSessionIsAnnouncedToEveryModule) {
    struct Case {
        const char* what;
        std::optional<uint32_t> sessionUid;
        bool userSession;
        std::optional<uint32_t> announced;
    };
    const Case cases[] = {
        {"a user's session", 1000u, true, 1000u},
        {"the greeter's session", 120u, false, std::nullopt},
        {"root's session", 0u, true, std::nullopt},
        {"no desktop session", std::nullopt, true, std::nullopt},
    };
    // Vectors and modules are new in each case, so a uid told in one can't show up in the next.
    // For the user's session both vectors must hold 1000 exactly once; in the other cases both
    // stay empty.
    for (const Case& c : cases) {
        std::vector<uint32_t> first, second;
        BusinessModules modules;
        modules.add(std::make_unique<LogonRecorder>(first));
        modules.add(std::make_unique<LogonRecorder>(second));
        EXPECT_EQ(announceDesktopLogon(modules, c.sessionUid, c.userSession), c.announced) << c.what;
        const std::vector<uint32_t> expected =
            c.announced ? std::vector<uint32_t>{*c.announced} : std::vector<uint32_t>{};
        EXPECT_EQ(first, expected) << c.what;
        EXPECT_EQ(second, expected) << c.what;
    }
}

}  // namespace
}  // namespace foundation
