#pragma once

#include <curl/curl.h>

#include <chrono>
#include <optional>

namespace utils::http_detail {

// Drives a libcurl multi handle with curl_multi_socket_action over epoll,
// so that each pass works only on the transfers whose sockets are ready.
// (curl_multi_perform walks every transfer on every pass, which makes a
// thousand concurrent TLS handshakes quadratic in CPU time.)
//
// Owned and run by one thread; wake() may be called from any thread while
// the object lives. The multi handle must be cleaned up before this object
// is destroyed, since libcurl reports closed sockets to it.
class MultiEventLoop {
public:
    enum class Result { Ok, WaitFailed, ActionFailed };

    MultiEventLoop() = default;
    ~MultiEventLoop();
    MultiEventLoop(const MultiEventLoop&) = delete;
    MultiEventLoop& operator=(const MultiEventLoop&) = delete;

    // Creates the epoll and wake-up descriptors and installs the socket and
    // timer callbacks on `multi`. False on failure.
    bool open(CURLM* multi);

    // Makes a running or the next wait return at once. Any thread.
    void wake();

    // Waits up to `maxWaitMs` (less when libcurl asked for an earlier
    // time-out), then lets libcurl act on the ready sockets and on an
    // expired time-out. `errorCode` gets errno or the libcurl code of a
    // failure.
    Result runOnce(int maxWaitMs, int& errorCode);

private:
    static int onSocket(CURL* easy, curl_socket_t socket, int what, void* self, void* socketData);
    static int onTimer(CURLM* multi, long timeoutMs, void* self);

    CURLM* multi_ = nullptr;
    int epollFd_ = -1;
    int wakeFd_ = -1;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
};

}  // namespace utils::http_detail
