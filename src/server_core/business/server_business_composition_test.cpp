#include "server_core/business/server_business_composition.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <typeinfo>

#include "server_core/business/log_upload/log_upload_module.h"
#include "server_core/business/video/video_module.h"

namespace host::business {
namespace {

class SessionIdEnv {
public:
    explicit SessionIdEnv(const char* value) {
        if (const char* old = std::getenv("XDG_SESSION_ID")) saved_ = old;
        value ? setenv("XDG_SESSION_ID", value, 1) : unsetenv("XDG_SESSION_ID");
    }
    ~SessionIdEnv() { saved_.empty() ? unsetenv("XDG_SESSION_ID") : setenv("XDG_SESSION_ID", saved_.c_str(), 1); }

private:
    std::string saved_;
};

TEST(ServerBusinessCompositionTest, OutsideADesktopSessionAllFifteenModulesAreAddedInOrder) {
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        SessionIdEnv env(value);
        foundation::BusinessContext context;
        foundation::BusinessModules modules;
        composeServerBusiness(modules, context);
        ASSERT_EQ(modules.size(), 15u);
        const auto& first = *modules.at(0);
        const auto& last = *modules.at(14);
        EXPECT_EQ(typeid(first), typeid(video::VideoModule));
        EXPECT_EQ(typeid(last), typeid(log_upload::LogUploadModule));
        modules.attach(&context);
        modules.detach();
        modules.detach();
    }
}

TEST(ServerBusinessCompositionTest, ADesktopSessionWithoutDesktopAccessFailsBeforeAnyModule) {
    SessionIdEnv env("c7");
    foundation::BusinessContext context;
    foundation::BusinessModules modules;
    try {
        composeServerBusiness(modules, context);
        FAIL() << "no exception";
    } catch (const std::system_error& error) {
        EXPECT_NE(error.code().value(), 0);  // the context's own error, else EOPNOTSUPP
    }
    EXPECT_TRUE(modules.empty());
}

}  // namespace
}  // namespace host::business
