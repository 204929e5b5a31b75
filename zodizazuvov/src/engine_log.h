#pragma once
// The engine's own log file: "zodizazuvov<suffix>.log" in the directory given
// at initialisation (nothing is written without one); with
// ZODIZAZUVOV_LOG_STDERR=1 lines also go to standard error. Lines are an
// event word followed by key=value fields. Thread-safe.

#include <cstdio>
#include <mutex>
#include <string>

namespace zodizazuvov {

class EngineLog {
public:
    ~EngineLog() { close(); }
    void open(const std::string& directory, const std::string& name);
    void close();
    void write(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    std::mutex mutex_;
    std::FILE* file_ = nullptr;
};

// The controller's log while its engine is initialised, where the render
// surface functions record their calls; null otherwise.
void setRenderLog(EngineLog* log);
EngineLog* renderLog();

}  // namespace zodizazuvov
