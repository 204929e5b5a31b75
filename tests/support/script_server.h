#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace orvo_test {

// Waits until a test server script has written its listening port to
// `portFile`. Returns the port, or 0 with `error` set ("<what> ended before
// listening<hint>" or "<what> did not listen within N s").
int waitForPortFile(const std::filesystem::path& portFile, BackgroundProcess& process, std::chrono::seconds timeout,
                    const std::string& what, std::string& error, const std::string& hint = {});

// The lines of a log file a server script appends to; empty when missing.
std::vector<std::string> readLines(const std::filesystem::path& path);

}  // namespace orvo_test
