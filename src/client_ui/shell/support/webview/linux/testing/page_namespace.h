#pragma once

// Real pages for the embedded-page tests. A test first runs as root: it
// starts the pages server (pages_server.py) on port 443 of a loopback
// address of its own and, inside a private mount namespace where the test
// host names resolve to that address and the server's test CA is
// bind-mounted over the system's CA bundle (the machine's own files are
// never changed), it then
// runs the same test again in there as the test user (the web-view host
// refuses root). The second run finds insidePageNamespace() true and does
// the real work against a fresh Xvfb of its own.

#include <string>

namespace webview_test {

bool insidePageNamespace();

struct InnerRun {
    bool ran = false;
    std::string skipReason;
    int exitCode = -1;
    std::string output;
};

// Runs the current gtest case again inside the page namespace and waits.
InnerRun runCurrentTestInPageNamespace();

// Where the inner run writes screenshots (copied to ORVO_SHOT_DIR after it);
// empty when none are wanted.
std::string shotDirectory();
// Writes a screenshot of the whole display as `name`.png when wanted.
void takeScreenshot(const std::string& name);

}  // namespace webview_test

// The first statement of a real-page test.
#define RUN_IN_PAGE_NAMESPACE()                                                                 \
    do {                                                                                        \
        if (!webview_test::insidePageNamespace()) {                                             \
            const webview_test::InnerRun inner = webview_test::runCurrentTestInPageNamespace(); \
            if (!inner.ran) GTEST_SKIP() << inner.skipReason;                                   \
            EXPECT_EQ(inner.exitCode, 0) << inner.output;                                       \
            return;                                                                             \
        }                                                                                       \
    } while (false)
