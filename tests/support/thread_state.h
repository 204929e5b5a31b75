#pragma once

// Whether thread `tid` of this process sleeps in the kernel (state S in its
// /proc stat line): a test that must act while a call blocks waits for this.

#include <sys/types.h>

#include <fstream>
#include <string>

namespace orvo_test {

inline bool threadIsSleeping(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const std::size_t end = line.rfind(')');
    return end != std::string::npos && line.compare(end, 3, ") S") == 0;
}

}  // namespace orvo_test
