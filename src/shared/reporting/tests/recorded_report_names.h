#pragma once

// Records, while it lives, the names a test picks out of the report calls
// (event names, or the value of one field). Installs the report-call hook;
// only one may live at a time. Header-only; report calls may come from any
// thread.

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "shared/reporting/reporting_test_hooks.h"

namespace shared::reporting::testing {

class RecordedReportNames {
public:
    // Adds to `out` what one call contributes; calls it does not want add
    // nothing.
    using Pick = std::function<void(const ReportCall& call, std::vector<std::string>& out)>;

    explicit RecordedReportNames(Pick pick) : pick_(std::move(pick)) {
        EXPECT_TRUE(setReportCallHook([this](ReportCall call) {
            std::lock_guard lock(mutex_);
            pick_(call, names_);
        }));
    }
    ~RecordedReportNames() { clearReportCallHook(); }
    RecordedReportNames(const RecordedReportNames&) = delete;
    RecordedReportNames& operator=(const RecordedReportNames&) = delete;

    std::vector<std::string> names() {
        std::lock_guard lock(mutex_);
        return names_;
    }

private:
    Pick pick_;
    std::mutex mutex_;
    std::vector<std::string> names_;
};

}  // namespace shared::reporting::testing
