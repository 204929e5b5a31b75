#pragma once

// How a page's bridge call reaches its owner and is answered. A handle
// answers its call at most once, from any thread; the answer travels back
// to the page that made the call.

#include <memory>
#include <string>

namespace client_ui::webview {

class IWebViewCallback {
public:
    class Handle {
    public:
        virtual ~Handle() = default;
        // 0 when the answer is on its way, -1 when it was refused (already
        // answered, too long, or the page is gone).
        virtual int success(const std::wstring& result) = 0;
        virtual int failure(const std::wstring& error) = 0;
    };

    virtual ~IWebViewCallback() = default;
    // The handle is empty when the page expects no answer.
    virtual void onWebMessage(const std::wstring& message, std::shared_ptr<Handle> handle) = 0;
};

}  // namespace client_ui::webview
