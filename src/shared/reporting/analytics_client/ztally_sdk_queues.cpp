// The analytics client's queues, staging file and data file.

#include <deque>
#include <fstream>
#include <vector>

#include "shared/reporting/analytics_client/ztally_data_file.h"
#include "shared/reporting/analytics_client/ztally_event_text.h"
#include "shared/reporting/analytics_client/ztally_sdk.h"
#include "shared/reporting/analytics_client/ztally_util.h"

namespace ztally {
namespace {
// Both device_id and init_timestamp live in this section, so another name here would leave the
// values already stored unread.
constexpr const char* kDataSection = "runtime_data";
}

// An event goes straight to the send queue if it was built with the project and the configuration
// is ready. One built without the project is filed as pending even when the state is ready by now,
// because DrainPendingQueue is what adds the name and secret.
void Sdk::EnqueueEventOrPending(const std::string& event, bool flush, bool withProject) {
    if (withProject && config_state_.load() == kReady) {
        if (!async_enqueue_) {
            EventEnqueue(event, flush);
            return;
        }
        // The text is captured by value since the caller's string may be gone when the thread
        // runs. The handlers keep an exception from leaving the detached work.
        StartDetached([this, event, flush] {
            try {
                EventEnqueue(event, flush);
            } catch (const std::exception& e) {
                logger_.Log(kLogError, "EventEnqueue thread exception:", e.what());
            } catch (...) {
                logger_.Log(kLogError, "EventEnqueue thread exception: unknown");
            }
        });
        return;
    }
    std::uint64_t dropped = 0;
    {
        std::lock_guard lock(pending_queue_mutex_);
        pending_queue_.push_back(event);
        // The check follows the push, so the newest event stays: with a bound of 3, the fourth
        // event pushes out the first.
        if (pending_queue_.size() > max_pending_queue_) {
            pending_queue_.pop_front();
            ++pending_dropped_count_;
            const std::int64_t now = NowMs();
            // A zero time means no warning was given yet, so the first overflow is reported
            // whatever the interval. Drops inside the interval keep adding to the count, and the
            // next warning that is due reports them together.
            if (now - last_overflow_warning_ >= throttle_interval_ms_ || last_overflow_warning_ == 0) {
                last_overflow_warning_ = now;
                dropped = pending_dropped_count_;
                pending_dropped_count_ = 0;
            }
        }
    }
    // Logged after the lock is released, so a log callback that calls back into the client does
    // not meet a held pending_queue_mutex_.
    if (dropped > 0) logger_.Log(kLogWarning, "pending_queue_ overflow, dropped", dropped, "oldest events");
    // The state is read again because a refresh may have become ready, and run its own drain,
    // between the first check and the push. Without this second look such an event would stay
    // pending until something else drained the queue.
    if (config_state_.load() == kReady) {
        DrainPendingQueue();
    } else {
        TryRefreshConfigAsync();
    }
}

// A full queue gives up its oldest event for the new one. The lock's scope ends before Flush is
// called.
void Sdk::EventEnqueue(const std::string& event, bool flush) {
    logger_.Log(kLogDebug, "Sdk::EventEnqueue()", std::this_thread::get_id());
    {
        std::lock_guard lock(send_queue_mutex_);
        send_queue_.push_back(event);
        if (send_queue_.size() > max_send_queue_) send_queue_.pop_front();
    }
    if (flush) Flush();
}

void Sdk::DrainPendingQueue() {
    std::deque<std::string> taken;
    {
        std::lock_guard lock(pending_queue_mutex_);
        // The swap empties the queue in one step, so two threads draining at once take different
        // events and none is queued twice. Parsing then runs without the lock, and new events can
        // be filed meanwhile.
        taken.swap(pending_queue_);
    }
    if (taken.empty()) return;
    const ProjectConfig config = CurrentConfig();
    std::uint64_t drained = 0;
    for (const std::string& text : taken) {
        // Each record has its own handler, so one that cannot be parsed is discarded and those
        // after it still move on.
        try {
            EventEnqueue(EventWithProject(text, config.name, config.secret), false);
            ++drained;
        } catch (const std::exception& e) {
            logger_.Log(kLogError, "DrainPendingQueue: parse error, discarded:", e.what());
        }
    }
    logger_.Log(kLogDebug, "DrainPendingQueue: drained", drained, "events to send queue");
}

// Moves the staged records into the pending queue, from where a drain gives them the project and
// secret. An empty path or a file that cannot be opened leaves the queue as it is.
void Sdk::LoadQueueFromDisk() {
    if (staging_file_path_.empty()) return;
    try {
        std::ifstream in(staging_file_path_, std::ios::binary);
        if (!in) return;
        // Only the newest records that can fit in the pending queue are held
        // while the file is read, so a long file costs no more memory than a
        // full queue; every older valid record counts as dropped.
        std::deque<std::string> kept;
        std::uint64_t keptCount = 0;
        std::uint64_t droppedWhileReading = 0;
        for (std::string line; std::getline(in, line);) {
            if (line.empty()) continue;
            try {
                // Parsed just to see whether it throws; the original text is what gets queued.
                [[maybe_unused]] const auto parsed = ParseEventText(line);
                kept.push_back(std::move(line));
                ++keptCount;
                if (kept.size() > max_pending_queue_) {
                    kept.pop_front();
                    ++droppedWhileReading;
                }
            } catch (const std::exception& e) {
                logger_.Log(kLogWarning, "LoadQueueFromDisk: drop invalid record:", e.what());
            }
        }
        in.close();
        // One line for all of them: a long file would otherwise write a
        // line per record it held.
        if (droppedWhileReading > 0)
            logger_.Log(kLogWarning, "LoadQueueFromDisk: pending_queue_ overflow, dropped oldest",
                        droppedWhileReading);
        // The queue may already hold events, so the bound is applied again while the records are
        // appended.
        if (!kept.empty()) {
            std::lock_guard lock(pending_queue_mutex_);
            for (auto& line : kept) {
                pending_queue_.push_back(std::move(line));
                if (pending_queue_.size() > max_pending_queue_) {
                    pending_queue_.pop_front();
                    logger_.Log(kLogWarning, "LoadQueueFromDisk: pending_queue_ overflow, dropped oldest");
                }
            }
        }
        // Emptied once the records are in memory, or the next start would load and send them a
        // second time.
        std::ofstream truncate(staging_file_path_, std::ios::binary | std::ios::trunc);
        truncate.close();
        logger_.Log(kLogDebug, "LoadQueueFromDisk: loaded", keptCount, "events from", staging_file_path_);
    } catch (const std::exception& e) {
        logger_.Log(kLogError, "LoadQueueFromDisk exception:", e.what());
    } catch (...) {
        logger_.Log(kLogError, "LoadQueueFromDisk exception: unknown");
    }
}

// Writes one record per line, the form LoadQueueFromDisk reads. Each queue is copied under its own
// lock and keeps its events; the file is written with neither lock held.
void Sdk::DumpQueueToDisk() {
    if (staging_file_path_.empty()) {
        logger_.Log(kLogDebug, "DumpQueueToDisk: skipped, no staging_file_path configured");
        return;
    }
    try {
        std::vector<std::string> events;
        std::size_t pendingCount = 0;
        {
            std::lock_guard lock(pending_queue_mutex_);
            events.assign(pending_queue_.begin(), pending_queue_.end());
            pendingCount = events.size();
        }
        {
            std::lock_guard lock(send_queue_mutex_);
            events.insert(events.end(), send_queue_.begin(), send_queue_.end());
        }
        std::ofstream out(staging_file_path_, std::ios::binary | std::ios::trunc);
        if (!out) {
            logger_.Log(kLogError, "DumpQueueToDisk: open staging file failed:", staging_file_path_);
            return;
        }
        for (std::size_t i = 0; i < events.size(); ++i) {
            // Indexes below pendingCount are pending events, written as they stand. With 3 pending
            // and 2 in the send queue, 0 to 2 are copied and 3 and 4 lose their secret first.
            if (i < pendingCount) {
                out << events[i] << '\n';
                continue;
            }
            // The project secret stays in memory; the next start adds it again.
            std::string staged;
            if (EventWithoutSecret(events[i], staged)) out << staged << '\n';
        }
        out.close();
        logger_.Log(kLogDebug, "DumpQueueToDisk: saved", static_cast<std::uint64_t>(events.size()), "events to",
                    staging_file_path_);
    } catch (const std::exception& e) {
        logger_.Log(kLogError, "DumpQueueToDisk exception:", e.what());
    } catch (...) {
        logger_.Log(kLogError, "DumpQueueToDisk exception: unknown");
    }
}

// An empty path and a failed read both give the default, so callers need no handler of their own.
std::string Sdk::ReadDataFile(const std::string& path, const std::string& section, const std::string& key,
                              const std::string& defaultValue) {
    if (path.empty()) return defaultValue;
    try {
        return ReadIniValue(path, section, key, defaultValue);
    } catch (const std::exception& e) {
        logger_.Log(kLogError, "Sdk::ReadDataFile()", "read file error:", e.what());
    } catch (...) {
        logger_.Log(kLogError, "Sdk::ReadDataFile()", "read file error");
    }
    return defaultValue;
}

// False covers an empty path, a refused write and an exception alike.
bool Sdk::WriteDataFile(const std::string& path, const std::string& section, const std::string& key,
                        const std::string& value) {
    if (path.empty()) return false;
    try {
        logger_.Log(kLogDebug, "Sdk::WriteDataFile()", "write file:", path, ", section:", section, ", key:", key,
                    ", value:", value);
        const bool ok = WriteIniValue(path, section, key, value);
        logger_.Log(kLogDebug, "Sdk::WriteDataFile()", "write file result:", ok);
        return ok;
    } catch (const std::exception& e) {
        logger_.Log(kLogError, "Sdk::WriteDataFile()", "write file error:", e.what());
    } catch (...) {
        logger_.Log(kLogError, "Sdk::WriteDataFile()", "write file error");
    }
    return false;
}

void Sdk::SetDeviceId(const std::string& deviceId) {
    if (!data_file_path_.empty()) {
        // The start time is written just when the stored id differs, so later starts with the same
        // id keep the first one.
        if (ReadDataFile(data_file_path_, kDataSection, "device_id", "") != deviceId) {
            logger_.Log(kLogDebug, "write device_id and init_timestamp to data file");
            WriteDataFile(data_file_path_, kDataSection, "device_id", deviceId);
            WriteDataFile(data_file_path_, kDataSection, "init_timestamp", std::to_string(NowMs()));
        }
        // Read back from the file, so an earlier start's time is picked up too. The default
        // "unknown" makes stoll throw, which leaves init_timestamp_ unchanged.
        const std::string stamp = ReadDataFile(data_file_path_, kDataSection, "init_timestamp", "unknown");
        try {
            std::size_t used = 0;
            const long long value = std::stoll(stamp, &used, 10);
            // stoll stops at the first character that is no digit: for "123abc" it uses 3 of 6
            // characters, and the value is not taken.
            if (used == stamp.size()) init_timestamp_ = value;
        } catch (...) {
        }
    }
    std::lock_guard lock(identity_mutex_);
    device_id_ = deviceId;
}

// A stored id wins over GetDeviceId, which keeps the id the same across starts. Nothing is written
// here; SetDeviceId stores it.
std::string Sdk::LoadDeviceId() {
    if (!data_file_path_.empty()) {
        const std::string stored = ReadDataFile(data_file_path_, kDataSection, "device_id", "");
        logger_.Log(kLogDebug, "read device_id from data file:", stored);
        if (!stored.empty()) return stored;
    }
    return GetDeviceId();
}

}  // namespace ztally
