#pragma once

// A private directory beside a target file that holds new content as
// "value" until the caller renames it over the target: made 0700 and owned
// by us (checked through its descriptor), and removed with whatever is left
// in it on every exit, but only while the name still is the directory we
// made. One owner; not thread-safe.

#include <string>

#include "utils/system/unique_fd.h"

namespace utils::detail {

class StagingDirectory {
public:
    // `prefix` names the directory: "<prefix><pid>-<counter>".
    StagingDirectory(int directoryFd, std::string prefix);
    ~StagingDirectory();
    StagingDirectory(const StagingDirectory&) = delete;
    StagingDirectory& operator=(const StagingDirectory&) = delete;

    // Creates the directory and the empty "value" file in it.
    bool create();

    int stagingFd() const { return staging_.get(); }
    // The open "value" file.
    UniqueFd& value() { return value_; }

private:
    int directoryFd_;
    std::string prefix_;
    std::string name_;
    UniqueFd staging_;
    UniqueFd value_;
    bool valueCreated_ = false;
};

}  // namespace utils::detail
