#pragma once

// Test helper: holds a ClipboardWindow's thread inside one queued task, so
// that a test can line up tasks and X events behind it and let them run in
// one go. Released by release() or, at the latest, on destruction (a held
// thread would keep the window's stop() waiting).

#include <chrono>
#include <future>
#include <memory>

#include "client_core/clipboard/model/clipboard_window.h"

namespace client_core::clipboard {

class ClipboardWindowHold {
public:
    explicit ClipboardWindowHold(ClipboardWindow& window)
        : entered_(std::make_shared<std::promise<void>>()),
          enteredFuture_(entered_->get_future()),
          posted_(window.post([entered = entered_, gate = gate_.get_future().share()] {
              entered->set_value();
              gate.wait();
          })) {}
    ~ClipboardWindowHold() { release(); }
    ClipboardWindowHold(const ClipboardWindowHold&) = delete;
    ClipboardWindowHold& operator=(const ClipboardWindowHold&) = delete;

    // Waits until the window's thread runs the holding task: what is queued
    // from then on runs after the release. False when the window is not
    // running or the thread did not get there in time.
    bool held() { return posted_ && enteredFuture_.wait_for(std::chrono::seconds(20)) == std::future_status::ready; }
    void release() {
        if (released_) return;
        released_ = true;
        gate_.set_value();
    }

private:
    std::promise<void> gate_;
    std::shared_ptr<std::promise<void>> entered_;
    std::future<void> enteredFuture_;
    bool posted_;
    bool released_ = false;
};

}  // namespace client_core::clipboard
