#include "client_core/clipboard/model/clipboard_auto_save_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

#include "tests/support/wait_for.h"

namespace client_core::clipboard {
namespace {

using namespace std::chrono_literals;

// A task guard that counts how often the run asks whether its task lives.
class CountingGuard : public utils::thread_runtime::ICallbackGuard {
public:
    bool isAlive() const override {
        ++asked;
        return alive;
    }
    mutable std::atomic<int> asked{0};
    std::atomic<bool> alive{true};
};

// The peer never answers the range asked for: a cancel from the progress
// window or the end of the task still ends the read, however long it has
// been waiting already.
TEST(AutoSaveSourceTest, AStopWhileThePeerHasNotAnsweredEndsTheRead) {
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "task ended");
        const auto guard = std::make_shared<CountingGuard>();
        ClipboardAutoSaveSource source;
        source.guard = guard;
        source.progress = std::make_shared<AutoSaveProgress>();
        std::mutex mutex;
        ClipboardAutoSaveSource::RangeCompletion pending;
        source.requestRange = [&](uint32_t, uint64_t, uint32_t, ClipboardAutoSaveSource::RangeCompletion done) {
            std::lock_guard lock(mutex);
            pending = std::move(done);
        };
        std::string out = "stale";
        auto read = std::async(std::launch::async, [&] { return source.read(0, 0, 16, out); });
        // Asked at the start and at two looks since: the read is well into
        // its wait when the stop comes.
        EXPECT_TRUE(orvo_test::waitFor([&] { return guard->asked >= 3; }, 10s)) << "asked " << guard->asked;
        if (cancel) {
            source.progress->requestCancel();
        } else {
            guard->alive = false;
        }
        EXPECT_EQ(read.wait_for(10s), std::future_status::ready) << "the stop was not noticed";
        {
            // A late answer lets a read that missed the stop return.
            std::lock_guard lock(mutex);
            if (pending) pending(true, "late");
        }
        EXPECT_FALSE(read.get());
        EXPECT_EQ(out, "");
    }
}

}  // namespace
}  // namespace client_core::clipboard
