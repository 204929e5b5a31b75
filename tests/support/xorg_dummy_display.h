#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace orvo_test {

// An Xorg server with the dummy video driver (outputs DUMMY0..DUMMY15, a
// 3840x2160 virtual screen, modes and outputs changeable through RandR) on
// a display number it picks itself. Needs root; killed when the object goes
// away. Not thread-safe.
//
//   XorgDummyDisplay x;
//   if (!x.ok()) GTEST_SKIP() << x.error();
//   x.exportDisplay();  // DISPLAY for this process, until x goes away
class XorgDummyDisplay {
public:
    XorgDummyDisplay();
    ~XorgDummyDisplay();
    XorgDummyDisplay(const XorgDummyDisplay&) = delete;
    XorgDummyDisplay& operator=(const XorgDummyDisplay&) = delete;

    bool ok() const { return number_ >= 0; }
    const std::string& error() const { return error_; }
    std::string name() const { return ":" + std::to_string(number_); }
    // DISPLAY for this process; put back as it was when the object goes away.
    void exportDisplay() const;

private:
    TempDir dir_{"orvo-xorg-"};
    pid_t pid_ = -1;
    int number_ = -1;
    std::string error_;
    mutable std::optional<ScopedEnvironment> exported_;
};

}  // namespace orvo_test
