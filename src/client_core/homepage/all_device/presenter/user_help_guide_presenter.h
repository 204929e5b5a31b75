#pragma once

// The add-device guide window's presenter: hands the window the sign-in
// hint, reports each of its two pages (mobile, computer) the first time it
// is seen, and opens the product's web page on request.
//
// Threading: GUI thread only.

#include <cstdint>
#include <string>

namespace client_core::all_device::user_help {

struct UserHelpGuideInfo {
    std::string loginName;
    bool internationalEdition = false;
};

class IUserHelpGuideView {
public:
    virtual ~IUserHelpGuideView() = default;
    virtual void showLoginHint(const UserHelpGuideInfo& info) = 0;
    virtual void openHomepage(const std::string& url) = 0;
};

inline constexpr const char* kProductHomepage = "https://www.orvo.app";

class UserHelpGuidePresenter {
public:
    enum : int32_t { kMobilePage = 0, kComputerPage = 1 };

    UserHelpGuidePresenter(IUserHelpGuideView* view, std::string loginName);
    // The edition and the web page given, for tests.
    UserHelpGuidePresenter(IUserHelpGuideView* view, UserHelpGuideInfo info, std::string homepageUrl);

    void start();
    void onGuidePageShown(int32_t page);
    void onHomepageClicked();

private:
    void reportOnce(bool& reported, const char* pageName);

    IUserHelpGuideView* view_;
    UserHelpGuideInfo guideInfo_;
    std::string homepageUrl_;
    bool mobileGuideReported_ = false;
    bool pcGuideReported_ = false;
};

}  // namespace client_core::all_device::user_help
