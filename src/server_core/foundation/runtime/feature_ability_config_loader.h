#pragma once

// Keeps the feature-ability maps of both roles filled: the embedded
// defaults at once, then the online maps from the business backend, retried
// after 5, 15, 60 and 300 s, and refreshed every six hours while a role
// still holds an old default.
//
// Threading: main loop. Backend replies are copied and posted to the main
// loop, bound to the loader's lifetime; after stop nothing of them runs.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "server_core/foundation/i_runtime_context.h"

namespace foundation {

class FeatureAbilityConfigLoader {
public:
    explicit FeatureAbilityConfigLoader(IRuntimeContext* runtime) : runtime_(runtime) {}
    ~FeatureAbilityConfigLoader() { stop(); }

    void start();
    void loadOnlineFeatureAbilityData();
    void stop();

    int32_t retryCount() const { return retryCount_; }

private:
    struct Lifetime {};

    void apply(int32_t status, int32_t code, const std::map<std::string, std::string>& configs);
    void scheduleRetryIfNeeded();

    IRuntimeContext* runtime_;
    std::shared_ptr<Lifetime> lifetime_;
    int32_t retryCount_ = 0;
    utils::thread_runtime::TaskHandle refreshTask_;
};

}  // namespace foundation
