#pragma once

// One-request file operations on the controlled device: rename, remove a
// file, remove a directory tree, list a directory, create a directory and
// ask which names exist. Each sends one request at start and publishes the
// answer on its manager's signal. A request that cannot be sent is answered
// at once with FT_UNEXPECTED_ERROR, so the caller never waits for ever.
//
// Threading: start runs on the creating thread right after the task is
// listed; onResponse on the thread that delivers the peer's messages. The
// members do not change after construction; the state is atomic.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "client_core/file_transfer/model/client_ft_events.h"
#include "client_core/file_transfer/model/client_task_base.h"

namespace file_transfer {

class ClientSimpleTask : public BaseTask {
public:
    using BaseTask::BaseTask;
    void setState(std::int32_t state) override { storeState(state); }
    void cancel(std::int32_t) override {}
    void pause(std::int32_t) override {}
    void start() override;
    void onResponse(std::int64_t requestId, const qz_pb::FileTransferFtpResponse& response) override;

protected:
    // The operation word of the log lines.
    virtual const char* operation() const = 0;
    virtual void fillRequest(qz_pb::FileTransferFtpRequest& request) const = 0;
    // True when the answer has the expected case; then it is published.
    virtual bool handleAnswer(const qz_pb::FileTransferFtpResponse& response) = 0;
    // Publishes the outcome with the given code (also a failure without an answer).
    virtual void publish(std::int32_t code) = 0;
    void logOutcome(std::int32_t code, int itemCount = -1) const;
    // For answers that carry only a code: logs `missing` and returns false
    // when the answer has another case, else logs and publishes the code.
    bool publishAnswer(bool expected, std::int32_t code, const char* missing);
};

class RenameFileTask final : public ClientSimpleTask {
public:
    RenameFileTask(const TaskContext& context, std::wstring path, std::wstring newName);

private:
    const char* operation() const override { return "rename"; }
    void fillRequest(qz_pb::FileTransferFtpRequest& request) const override;
    bool handleAnswer(const qz_pb::FileTransferFtpResponse& response) override;
    void publish(std::int32_t code) override;
    const std::wstring path;
    const std::wstring newName;
};

class RemoveFileTask final : public ClientSimpleTask {
public:
    RemoveFileTask(const TaskContext& context, std::wstring path);

private:
    const char* operation() const override { return "remove_file"; }
    void fillRequest(qz_pb::FileTransferFtpRequest& request) const override;
    bool handleAnswer(const qz_pb::FileTransferFtpResponse& response) override;
    void publish(std::int32_t code) override;
    const std::wstring path;
};

class RemoveDirectoryTask final : public ClientSimpleTask {
public:
    RemoveDirectoryTask(const TaskContext& context, std::wstring path);

private:
    const char* operation() const override { return "remove_directory"; }
    void fillRequest(qz_pb::FileTransferFtpRequest& request) const override;
    bool handleAnswer(const qz_pb::FileTransferFtpResponse& response) override;
    void publish(std::int32_t code) override;
    const std::wstring path;
};

class ReadDirectoryTask final : public ClientSimpleTask {
public:
    ReadDirectoryTask(const TaskContext& context, std::wstring path);
    const std::wstring& path() const { return path_; }

private:
    const char* operation() const override { return "read_directory"; }
    void fillRequest(qz_pb::FileTransferFtpRequest& request) const override;
    bool handleAnswer(const qz_pb::FileTransferFtpResponse& response) override;
    void publish(std::int32_t code) override;
    const std::wstring path_;
};

class CreateDirectoryTask final : public ClientSimpleTask {
public:
    CreateDirectoryTask(const TaskContext& context, std::wstring path);

private:
    const char* operation() const override { return "create_directory"; }
    void fillRequest(qz_pb::FileTransferFtpRequest& request) const override;
    bool handleAnswer(const qz_pb::FileTransferFtpResponse& response) override;
    void publish(std::int32_t code) override;
    const std::wstring path;
};

class FileExistsTask final : public ClientSimpleTask {
public:
    FileExistsTask(const TaskContext& context, std::wstring path, std::vector<std::wstring> names);

private:
    const char* operation() const override { return "file_exists"; }
    void fillRequest(qz_pb::FileTransferFtpRequest& request) const override;
    bool handleAnswer(const qz_pb::FileTransferFtpResponse& response) override;
    void publish(std::int32_t code) override;
    const std::wstring path;
    const std::vector<std::wstring> names;
};

// Entries of kinds outside the table, counted over a listing for one line.
struct UnknownEntryKinds {
    std::size_t count = 0;
    std::int32_t firstCode = 0;
};

// A listing entry of the wire as the window's record (unknown kinds become
// files). Without `unknown` an unknown kind is logged here; with it, it is
// counted there.
DirInfoEntry toDirInfoEntry(const qz_pb::FileEntry& entry, UnknownEntryKinds* unknown = nullptr);

// A listing's entries as the window gets them, compressed (`dir_data`) or
// plain; false, with no entries, when there are more than a listing may
// hold, they inflate past the reader's bound, or their wide text would keep
// more than 48 MiB. Entries of unknown kinds are counted in one line.
bool readListingEntries(const qz_pb::FileDirectory& answer, bool compressed, std::vector<DirInfoEntry>& entries);

}  // namespace file_transfer
