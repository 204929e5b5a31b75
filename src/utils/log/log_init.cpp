#include "utils/log/log_init.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

#include "utils/log/encrypted_file_sink.h"
#include "utils/log/log_folder.h"
#include "utils/log/log_registry_state.h"
#include "utils/string/string_utils.h"

namespace utils {
namespace {

namespace fs = std::filesystem;

constexpr auto kMaxLogAge = std::chrono::seconds(691200);  // 8 days
constexpr uint64_t kMaxLogBytes = 52428800;                // 50 MiB

struct Candidate {
    fs::path path;
    fs::file_time_type modified;
    uint64_t size;
};

bool isPruneCandidate(const fs::path& path) {
    const std::string name = path.filename().string();
    const std::string extension = path.extension().string();
    return extension == ".slog" || extension == ".txt" || name.find(".slog.") != std::string::npos ||
           (extension == ".gz" && utils::string::startsWith(name, "log.txt."));
}

std::vector<Candidate> listCandidates(const fs::path& folder) {
    std::vector<Candidate> candidates;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::error_code entryError;
        if (!it->is_regular_file(entryError) || entryError || !isPruneCandidate(it->path())) continue;
        const uint64_t size = it->file_size(entryError);
        if (entryError) continue;
        const fs::file_time_type modified = it->last_write_time(entryError);
        if (entryError) continue;
        candidates.push_back({it->path(), modified, size});
    }
    return candidates;
}

// Removes logs older than 8 days, then the oldest until 50 MiB remain.
void pruneLogFolder(const fs::path& folder) {
    std::vector<Candidate> candidates = listCandidates(folder);
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.modified < b.modified; });
    const auto now = fs::file_time_type::clock::now();
    std::vector<Candidate> kept;
    uint64_t total = 0;
    for (const Candidate& candidate : candidates) {
        std::error_code error;
        if (now - candidate.modified >= kMaxLogAge && fs::remove(candidate.path, error)) continue;
        kept.push_back(candidate);
        total += candidate.size;
    }
    for (const Candidate& candidate : kept) {
        if (total <= kMaxLogBytes) break;
        std::error_code error;
        if (fs::remove(candidate.path, error)) total -= candidate.size;
    }
}

// Makes the file sink and records it; throws on every failure.
void startFileSink(detail::LogRegistry& registry, const log::LogInitOptions& options,
                   std::vector<std::shared_ptr<spdlog::sinks::sink>>& sinks) {
    const bool configured = !options.logDirectory.empty();
    fs::path folder = configured ? options.logDirectory : fs::current_path();
    fs::create_directories(folder);
    // Pruning deletes files, so it only ever runs in a folder the program
    // was given for its logs, never in whatever directory it was started in.
    if (configured) {
        try {
            pruneLogFolder(folder);
        } catch (...) {
        }
    }
    const fs::path path = folder / (L"log_" + registry.sessionId + L".slog");
    const detail::LogEncryptionKeyInfo key = detail::logEncryptionKeyInfo();
    auto sink = detail::makeEncryptedRotatingFileSink(path.string(), options.maxFileSize, options.maxFiles, key.keyId,
                                                      key.publicKeyPem);
    if (!sink) throw std::runtime_error("encrypted log sink initialization failed");
    sinks.push_back(std::move(sink));
    registry.logFileName = path.filename().wstring();
    registry.logFilePath = path.wstring();
    registry.fileSinkActive = true;
}

void writeSessionHeader(const std::vector<std::shared_ptr<spdlog::sinks::sink>>& sinks, const std::string& header) {
    const spdlog::details::log_msg message(spdlog::source_loc{}, "zrb-log", spdlog::level::info, header);
    for (const auto& sink : sinks) {
        try {
            sink->set_pattern("%v");
            sink->log(message);
            sink->flush();
        } catch (const std::exception&) {
            std::fputs("[log] write session header failed: std_exception\n", stderr);
        } catch (...) {
            std::fputs("[log] write session header failed: unknown exception\n", stderr);
        }
    }
}

}  // namespace

void initLog(const log::LogInitOptions& options) {
    detail::LogRegistry& registry = detail::logRegistry();
    std::vector<std::shared_ptr<spdlog::sinks::sink>> oldSinks;
    std::unordered_map<std::string, std::shared_ptr<spdlog::logger>> oldLoggers;
    std::lock_guard<std::mutex> guard(registry.lock);
    if (registry.initialised) {
        std::fputs("[log] init called more than once, ignored\n", stderr);
        return;
    }
    registry.shutDown = false;
    oldLoggers.swap(registry.loggers);
    registry.fileSinkActive = false;
    registry.logFileName.clear();
    registry.logFilePath.clear();
    if (registry.sessionId.empty()) registry.sessionId = detail::makeLogSessionId();
    const fs::path executable = detail::currentExecutablePath();

    std::vector<std::shared_ptr<spdlog::sinks::sink>> sinks;
    try {
        startFileSink(registry, options, sinks);
    } catch (const std::exception&) {
        std::fputs("[log] init encrypted log sink failed, dropping logs: std_exception\n", stderr);
    } catch (...) {
        std::fputs("[log] init encrypted log sink failed, dropping logs: unknown exception\n", stderr);
    }
    const std::string processName = options.processName.empty() ? detail::currentProcessName() : options.processName;
    if (!registry.shutDown) {
        for (auto& sink : detail::makePlatformLogSinks(options.platformSinks)) sinks.push_back(std::move(sink));
    }
    oldSinks.swap(registry.sinks);
    registry.sinks = std::move(sinks);
    detail::minimumLogLevel().store(static_cast<int32_t>(options.level));
    registry.initialised = true;

    if (!registry.shutDown && !registry.sinks.empty()) {
        writeSessionHeader(registry.sinks,
                           detail::buildLogSessionHeader(options, processName, executable, registry.sessionId,
                                                         registry.logFileName, registry.fileSinkActive));
    }
}

void shutdownLog() {
    detail::LogRegistry& registry = detail::logRegistry();
    std::unordered_map<std::string, std::shared_ptr<spdlog::logger>> loggers;
    std::vector<std::shared_ptr<spdlog::sinks::sink>> sinks;
    {
        std::lock_guard<std::mutex> guard(registry.lock);
        registry.shutDown = true;
        loggers.swap(registry.loggers);
        sinks.swap(registry.sinks);
        registry.initialised = false;
        registry.fileSinkActive = false;
    }
    for (auto& [tag, logger] : loggers) {
        try {
            logger->flush();
        } catch (...) {
        }
    }
    // Releasing the last reference seals what the file sink still buffers.
}

std::wstring getLogSessionId() {
    detail::LogRegistry& registry = detail::logRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    if (registry.sessionId.empty()) registry.sessionId = detail::makeLogSessionId();
    return registry.sessionId;
}

std::wstring getLogFileName() {
    detail::LogRegistry& registry = detail::logRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    return registry.logFileName;
}

std::wstring getLogFilePath() {
    detail::LogRegistry& registry = detail::logRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    return registry.logFilePath;
}

bool isLogFileActive() {
    detail::LogRegistry& registry = detail::logRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    return registry.fileSinkActive;
}

}  // namespace utils
