#pragma once

// Test helper for the logging tests: captures what the process writes to
// file descriptor 2 while it lives.

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace orvo_test {

class StderrCapture {
public:
    StderrCapture() : file_(dir_ / "stderr.txt") {
        std::fflush(stderr);
        saved_ = ::dup(2);
        FILE* out = std::fopen(file_.c_str(), "w");
        ::dup2(::fileno(out), 2);
        std::fclose(out);
    }
    ~StderrCapture() { restore(); }

    // Stops capturing and returns everything written so far.
    std::string finish() {
        restore();
        return readFile(file_);
    }

    // Everything written so far, still capturing.
    std::string text() {
        std::fflush(stderr);
        return readFile(file_);
    }

    std::vector<std::string> lines() {
        std::vector<std::string> result;
        std::string all = finish();
        size_t start = 0;
        while (start < all.size()) {
            size_t end = all.find('\n', start);
            if (end == std::string::npos) end = all.size();
            result.push_back(all.substr(start, end - start));
            start = end + 1;
        }
        return result;
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }

    TempDir dir_;
    std::filesystem::path file_;
    int saved_ = -1;
};

}  // namespace orvo_test
