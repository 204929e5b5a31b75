#include "engine_log.h"

#include <sys/time.h>
#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <ctime>

namespace zodizazuvov {

void EngineLog::open(const std::string& directory, const std::string& name) {
    std::lock_guard lock(mutex_);
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (directory.empty()) return;
    file_ = std::fopen((directory + "/" + name).c_str(), "ae");
}

void EngineLog::close() {
    std::lock_guard lock(mutex_);
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

void EngineLog::write(const char* format, ...) {
    static const bool toStderr = [] {
        const char* v = std::getenv("ZODIZAZUVOV_LOG_STDERR");
        return v && *v == '1';
    }();
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%F %T", &local);
    std::lock_guard lock(mutex_);
    if (file_) {
        std::fprintf(file_, "%s.%03ld %s\n", stamp, static_cast<long>(now.tv_usec / 1000), line);
        std::fflush(file_);
    }
    if (toStderr) std::fprintf(stderr, "zodizazuvov %s\n", line);
}

namespace {
std::atomic<EngineLog*> renderLogInstance{nullptr};
}  // namespace

void setRenderLog(EngineLog* log) { renderLogInstance.store(log); }

EngineLog* renderLog() { return renderLogInstance.load(); }

}  // namespace zodizazuvov
