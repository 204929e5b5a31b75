#pragma once

// Turns the answer of a real-name authentication into the window's success
// or error display and reports the outcome to the analytics.
//
// Threading: GUI thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "client_core/auth/realname_auth_model.h"

namespace client_core::auth {

struct RealnameAuthError {
    int32_t kind = 0;  // 0 generic, 1 name and number do not match, 2 the backend's message
    std::string message;
    bool operator==(const RealnameAuthError&) const = default;
};

class IRealnameAuthView {
public:
    virtual ~IRealnameAuthView() = default;
    virtual void showSuccess() = 0;
    virtual void showError(const RealnameAuthError& error) = 0;
};

// What the view shows for a failing reply.
RealnameAuthError realnameAuthError(int32_t code, const std::string& message);

class RealnameAuthPresenter {
public:
    explicit RealnameAuthPresenter(std::shared_ptr<RealnameAuthModel> model);
    ~RealnameAuthPresenter();
    RealnameAuthPresenter(const RealnameAuthPresenter&) = delete;
    RealnameAuthPresenter& operator=(const RealnameAuthPresenter&) = delete;

    void setView(IRealnameAuthView* view) { view_ = view; }
    void clearView() { view_ = nullptr; }
    // The texts go out exactly as typed, with category 1.
    void requestAuth(const std::string& realname, const std::string& idNumber);
    // The close button: reports "0" unless a success arrived.
    void reportClosed();
    bool isVerified() const { return verified_; }

private:
    void onRealnameAuthFinished(const RealnameAuthFinishedEvent& event);

    IRealnameAuthView* view_ = nullptr;
    std::shared_ptr<RealnameAuthModel> model_;
    bool verified_ = false;
};

}  // namespace client_core::auth
