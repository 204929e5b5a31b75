#pragma once

// Sets (or, with no value, removes) one environment variable of the test
// process and puts the earlier state back when it goes out of scope.
// Not for tests whose threads read the environment meanwhile.

#include <cstdlib>
#include <deque>
#include <optional>
#include <string>

namespace orvo_test {

class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        if (old_) {
            ::setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Variables set one after another, each kept until restore() or the end of
// the whole; put back the latest first, so a variable set more than once
// ends as it was before the first.
class ScopedEnvironments {
public:
    ScopedEnvironments() = default;
    ~ScopedEnvironments() { restore(); }
    ScopedEnvironments(const ScopedEnvironments&) = delete;
    ScopedEnvironments& operator=(const ScopedEnvironments&) = delete;

    void set(const char* name, const std::optional<std::string>& value) { scopes_.emplace_back(name, value); }
    void restore() {
        while (!scopes_.empty()) scopes_.pop_back();
    }

private:
    std::deque<ScopedEnvironment> scopes_;
};

}  // namespace orvo_test
