/*
 * Builds one log line and sends it to standard output or a callback. Log has already filtered by
 * level and joined the arguments; write picks the target, and with output 3 it leaves before the
 * time, tag and level are added.
 */
#include "shared/reporting/analytics_client/ztally_logger.h"

#include <cstdio>
#include <sstream>

#include "shared/reporting/analytics_client/ztally_util.h"

namespace ztally {

const char* Logger::LevelName(std::int32_t level) {
    switch (level) {
        case kLogDebug: return "DEBUG";
        case kLogInfo: return "INFO";
        case kLogWarning: return "WARNING";
        case kLogError: return "ERROR";
        default: return "UNKNOWN";
    }
}

// A null pointer adds nothing, though the separating space before it is already there.
void Logger::append(std::string& text, const char* value) {
    if (value) text += value;
}

void Logger::append(std::string& text, std::thread::id value) {
    std::ostringstream out;
    out << value;
    text += out.str();
}

void Logger::write(std::int32_t level, const std::string& args) const {
    if (output == 3) {
        if (level == kLogDebug || !text_callback) return;
        text_callback(level, args);
        return;
    }
    if (output == 2 && !line_callback) return;
    std::string line = "[" + LocalTimeString() + "] [ZTally] ";
    if (!tag.empty()) line += tag + " ";
    line += LevelName(level);
    line += ": ";
    line += args;
    if (output == 2) {
        line_callback(level, line);
        return;
    }
    line += '\n';
    // One fwrite carries text and newline, so lines from other threads do not land between them.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace ztally
