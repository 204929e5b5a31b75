/*
 * Measures how long the input devices have been idle and whether a battery is running low. The
 * idle time comes from a gdbus child process, whose printed reply is parsed strictly into seconds.
 * The battery state is read from small text files, one directory per supply.
 */
#include "client_core/upgrade/model/idle_measurements.h"

#include <QProcess>
#include <QStringList>
#include <charconv>
#include <fstream>
#include <regex>
#include <system_error>

namespace client_core::upgrade {
namespace {

// `ok` tells only whether the file opened: a blank file gives an empty string with ok true.
std::string trimmedFile(const std::filesystem::path& path, bool& ok) {
    std::ifstream in(path);
    ok = static_cast<bool>(in);
    if (!ok) return {};
    std::string text(std::istreambuf_iterator<char>(in), {});
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

int64_t parseIdleTimeOutput(const std::string& output) {
    std::string text = output;
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    text = first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(blanks) - first + 1);
    // Digits only, so a sign or another type such as uint32 fails. Being static, the pattern is
    // compiled once.
    static const std::regex pattern(R"(^\(uint64 ([0-9]+),\)$)");
    std::smatch match;
    if (!std::regex_match(text, match, pattern)) return -1;
    int64_t milliseconds = 0;
    const std::string digits = match[1].str();
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), milliseconds);
    // A number beyond int64_t passes the pattern but makes from_chars report an error.
    if (error != std::errc() || end != digits.data() + digits.size()) return -1;
    return milliseconds / 1000;
}

int64_t readInputIdleSeconds(const std::string& gdbusProgram, int timeoutMs) {
    QProcess gdbus;
    gdbus.start(QString::fromStdString(gdbusProgram),
                {"call", "--session", "--dest", "org.gnome.Mutter.IdleMonitor", "--object-path",
                 "/org/gnome/Mutter/IdleMonitor/Core", "--method", "org.gnome.Mutter.IdleMonitor.GetIdletime"});
    // Also false when the program could not start. After the kill, the second wait collects the
    // child and can add up to a second to timeoutMs.
    if (!gdbus.waitForFinished(timeoutMs)) {
        gdbus.kill();
        gdbus.waitForFinished(1000);
        return -1;
    }
    if (gdbus.exitStatus() != QProcess::NormalExit || gdbus.exitCode() != 0) return -1;
    return parseIdleTimeOutput(QString::fromUtf8(gdbus.readAllStandardOutput()).toStdString());
}

bool isBatteryLow(const std::filesystem::path& powerSupplyRoot) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(powerSupplyRoot, error), end; !error && it != end;
         it.increment(error)) {
        // is_directory follows symbolic links, which is how sysfs lists its supplies.
        if (!it->is_directory(error)) continue;
        bool ok = false;
        if (trimmedFile(it->path() / "status", ok) != "Discharging" || !ok) continue;
        const std::string capacity = trimmedFile(it->path() / "capacity", ok);
        int percent = 0;
        const auto [last, parseError] = std::from_chars(capacity.data(), capacity.data() + capacity.size(), percent);
        // The whole text must be a number: abc or 50% counts as low, 19 does too, 20 does not. A
        // supply that passes lets the scan go on, since another may be low.
        if (!ok || capacity.empty() || parseError != std::errc() || last != capacity.data() + capacity.size() ||
            percent < 20) {
            return true;
        }
    }
    return false;
}

}  // namespace client_core::upgrade
