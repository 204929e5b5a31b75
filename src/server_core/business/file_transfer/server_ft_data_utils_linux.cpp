// The desktop user's identity for file operations: two worker threads that
// switch themselves, and only themselves, to the user.

#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

#include "platform/user_context.h"
#include "server_core/business/file_transfer/server_ft_data_utils.h"
#include "server_core/foundation/environment/linux_desktop_context.h"
#include "utils/thread_runtime/thread_runner.h"

namespace file_transfer {
namespace {

using utils::thread_runtime::ITaskRunner;
using utils::thread_runtime::IThreadRunner;

std::error_code accessDenied() { return std::make_error_code(std::errc::permission_denied); }

// Waits for one posted job. The waiter is woken after the lock is let go,
// so it does not wake only to wait for the lock; the job holds a share of
// the completion, which keeps it alive until that wake-up has been sent.
struct Completion {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;

    void finish() {
        {
            std::lock_guard lock(mutex);
            finished = true;
        }
        done.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return finished; });
    }
};

std::error_code finishOperation(const std::exception_ptr& failure, int operationErrno) {
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::system_error& error) {
            errno = error.code().value();
            return error.code();
        }
    }
    errno = operationErrno;
    return std::error_code(0, std::system_category());
}

std::error_code runHere(const FileOperation& operation) {
    std::exception_ptr failure;
    errno = 0;
    try {
        operation();
    } catch (const std::system_error&) {
        failure = std::current_exception();
    }
    return finishOperation(failure, errno);
}

std::error_code runOn(ITaskRunner& runner, const FileOperation& operation) {
    const auto completion = std::make_shared<Completion>();
    std::exception_ptr failure;
    int operationErrno = 0;
    const bool posted = runner.postTask([&, completion] {
        errno = 0;
        try {
            operation();
        } catch (...) {
            failure = std::current_exception();
        }
        operationErrno = errno;
        completion->finish();
    });
    if (!posted) {
        errno = EACCES;
        return accessDenied();
    }
    completion->wait();
    return finishOperation(failure, operationErrno);
}

// A started runner whose thread has taken the user's identity.
std::shared_ptr<IThreadRunner> makeUserRunner(const char* name, const platform::UserProcessContext& user,
                                              std::error_code& error) {
    std::shared_ptr<IThreadRunner> runner = utils::thread_runtime::createThreadRunner(name);
    if (geteuid() != 0 || !runner->start()) {
        error = accessDenied();
        return nullptr;
    }
    const auto completion = std::make_shared<Completion>();
    std::error_code switchError;
    IThreadRunner* raw = runner.get();
    const bool posted = runner->postTask([&, completion] {
        // The runner leaves the OS thread unnamed; name it for ps and logs.
        prctl(PR_SET_NAME, name);
        if (!platform::assumeUserIdentity(user, switchError)) raw->requestStop();
        completion->finish();
    });
    if (!posted) {
        error = accessDenied();
        return nullptr;
    }
    completion->wait();
    if (switchError) {
        error = switchError;
        return nullptr;
    }
    return runner;
}

void installRefusal(FileTransferDependencies& deps, std::error_code error) {
    if (!error) error = accessDenied();
    deps.fileAccessExecutor = [error](const FileOperation&) {
        errno = error.category() == std::generic_category() || error.category() == std::system_category()
                    ? error.value()
                    : EACCES;
        return error;
    };
}

}  // namespace

void prepareFileAccessForUser(FileTransferDependencies& deps, std::optional<uid_t> uid, std::error_code error) {
    if (!uid || *uid == 0) {
        installRefusal(deps, error);
        return;
    }
    const std::optional<platform::UserProcessContext> user = platform::makeUserProcessContext(*uid, error);
    if (!user) {
        installRefusal(deps, error);
        return;
    }
    if (geteuid() == *uid) {
        deps.fileAccessExecutor = [](const FileOperation& operation) { return runHere(operation); };
        return;
    }
    std::shared_ptr<IThreadRunner> fileThread = makeUserRunner("ft_user_file", *user, error);
    std::shared_ptr<IThreadRunner> ioThread = fileThread ? makeUserRunner("ft_user_io", *user, error) : nullptr;
    if (!fileThread || !ioThread) {
        installRefusal(deps, error);
        return;
    }
    ITaskRunner* serverFileRunner = deps.fileRunner;
    deps.fileAccessExecutor = [fileThread, ioThread, serverFileRunner](const FileOperation& operation) {
        if (fileThread->runsTasksOnCurrentThread() || ioThread->runsTasksOnCurrentThread()) {
            return runHere(operation);
        }
        const bool fromFileRunner = serverFileRunner != nullptr && serverFileRunner->runsTasksOnCurrentThread();
        return runOn(fromFileRunner ? *ioThread : *fileThread, operation);
    };
}

void prepareFileAccess(FileTransferDependencies& deps) {
    std::error_code error;
    const std::optional<foundation::LinuxDesktopContext> desktop = foundation::readLinuxDesktopContext(error);
    if (!desktop || !desktop->isUserSession) {
        prepareFileAccessForUser(deps, std::nullopt, error);
        return;
    }
    prepareFileAccessForUser(deps, desktop->uid, {});
}

}  // namespace file_transfer
