#pragma once

// Runs one test of the current program again in a child that loads a locale
// compiled with localedef into a private folder (through LOCPATH), so that
// the calling process keeps its own locale. The child sees `childVariable`
// set and does the checks; the parent only compiles the locale and waits.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace orvo_test {

struct PrivateLocaleRun {
    std::string skipReason;    // the machine cannot compile the locale
    std::string compileError;  // localedef wrote no `category`
    ProcessResult child;
};

// `locale` names a source under /usr/share/i18n/locales (e.g. "de_DE");
// `category` a file the compiled locale must hold (e.g. "LC_NUMERIC").
inline PrivateLocaleRun runTestUnderPrivateLocale(const std::string& locale, const std::string& category,
                                                  const char* childVariable, const std::string& testName,
                                                  std::chrono::milliseconds compileTimeout) {
    PrivateLocaleRun run;
    if (!std::filesystem::exists("/usr/share/i18n/locales/" + locale) || ::access("/usr/bin/localedef", X_OK) != 0) {
        run.skipReason = "no localedef or " + locale + " locale source on this machine";
        return run;
    }
    TempDir locales("orvo-locale-");
    const std::filesystem::path compiled = locales.path() / (locale + ".UTF-8");
    ProcessOptions slow;
    slow.timeout = compileTimeout;
    const auto made = runProcess({"localedef", "-i", locale, "-f", "UTF-8", compiled.string()}, slow);
    // localedef exits 1 for warnings while still writing the locale.
    if (!std::filesystem::exists(compiled / category)) {
        run.compileError = made.err.empty() ? "localedef wrote no " + category : made.err;
        return run;
    }
    ProcessOptions options;
    options.environment["LOCPATH"] = locales.path().string();
    options.environment[childVariable] = "1";
    // glibc keeps a few bytes of a locale loaded through LOCPATH for the
    // rest of the process; leak checkers of sanitizer builds must not count them.
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.environment["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
    run.child = runProcess(
        {std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=" + testName}, options);
    return run;
}

}  // namespace orvo_test
