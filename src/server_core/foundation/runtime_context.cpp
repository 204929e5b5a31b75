#include "server_core/foundation/runtime_context.h"

#include <system_error>

#include "platform/instance_lock.h"
#include "utils/thread_runtime/thread_pool.h"
#include "utils/thread_runtime/thread_runner.h"

namespace foundation {

using utils::thread_runtime::createThreadRunner;

RuntimeContext::RuntimeContext(const LoopFactory& loopFactory)
    : dispatch_(createThreadRunner("dispatch thread")),
      control_(createThreadRunner("control thread")),
      message_(createThreadRunner("message thread")),
      io_(createThreadRunner("io thread")),
      file_(createThreadRunner("file thread")),
      mainLoop_(loopFactory()) {
    if (!mainLoop_) throw std::runtime_error("main loop could not be created");
}

RuntimeContext::~RuntimeContext() = default;

void RuntimeContext::start() {
    mainLoop_->bind();
    mainLoop_->setMode(1);
    stopped_ = false;
    for (auto* runner : {dispatch_.get(), control_.get(), message_.get(), io_.get(), file_.get()}) {
        runner->start();
    }
    started_.emit(nullptr);
}

void RuntimeContext::stopRunners() {
    stopped_ = true;
    for (auto* runner : {dispatch_.get(), control_.get(), message_.get(), io_.get(), file_.get()}) {
        runner->requestStop();
        runner->join();
    }
}

void RuntimeContext::shutdown() {
    stopping_.emit(nullptr);
    mainLoop_->unbind();
    utils::ThreadPool::instance().stop();
}

bool acquireServerSingletonLock(platform::SingleInstanceLock& lock) {
    std::error_code error;
    const bool taken = lock.acquire(platform::InstanceLockOptions{"orvo_server", {}}, error);
    if (error) throw std::system_error(error, "Server singleton lock could not be acquired");
    return taken;
}

}  // namespace foundation
