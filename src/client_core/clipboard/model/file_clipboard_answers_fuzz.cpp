// The peer's file-clipboard messages against the file engine: descriptor
// list answers and segments, contents answers (matched by request id),
// cancels and requests, in any order, for tasks that exist or not. Nothing
// crashes, and a task's contents callback runs at most once.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "client_core/clipboard/model/clipboard_converter.h"
#include "client_core/clipboard/model/clipboard_window.h"
#include "client_core/clipboard/model/file_clipboard.h"
#include "utils/thread_runtime/thread_runner.h"

namespace {

using namespace client_core::clipboard;

struct Harness {
    Harness() {
        ::setenv("HOME", "/proc/orvo-fuzz-home", 1);
        runner = utils::thread_runtime::createThreadRunner("clipboard-files");
        runner->start();
        context.window = &window;
        context.converter = &converter;
        context.running = &running;
        context.filesRunner = runner.get();
        context.sendRequest = [this](const qz_pb::ClipboardRequest& request, uint64_t* id) {
            if (request.has_file_desc_list_request()) lastTask = request.file_desc_list_request().task_id();
            if (id) *id = ++lastId;
            return true;
        };
        context.sendResponse = [](int32_t, const qz_pb::ClipboardResponse&) { return true; };
    }
    std::unique_ptr<utils::thread_runtime::IThreadRunner> runner;
    ClipboardWindow window;
    ClipboardConverter converter;
    std::atomic<bool> running{true};
    ClipboardContext context;
    uint64_t lastId = 0;
    uint32_t lastTask = 0;
};

Harness& harness() {
    // Lives until the process ends: its runner must outlive every engine.
    static Harness* instance = new Harness;
    return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Harness& h = harness();
    FileClipboard engine(&h.context);
    engine.start({}, {});
    size_t at = 0;
    while (at + 3 <= size) {
        const uint8_t op = data[at];
        const size_t length = std::min<size_t>(size - at - 3, size_t(data[at + 1]) | size_t(data[at + 2]) << 8);
        const uint8_t* payload = data + at + 3;
        at += 3 + length;
        // The request id the answer claims: the last one issued, or near it.
        const int32_t id = int32_t(h.lastId) + (length ? int8_t(payload[0]) % 3 : 0);
        switch (op % 5) {
            case 0: {  // a new auto-save task asks for its list
                engine.performAutoSaveFiles(L"/proc/orvo-fuzz-home/Downloads");
                break;
            }
            case 1: {  // the pasting side asks for contents of the last task
                auto calls = std::make_shared<int>(0);
                engine.requestFileContents(h.lastTask, length, 2, 0, length % 2, 512000,
                                           [calls](bool, std::string) {
                                               if (++*calls > 1) __builtin_trap();
                                           });
                break;
            }
            case 2: {
                qz_pb::ClipboardResponse response;
                if (!response.ParseFromArray(payload, int(length))) break;
                switch (response.which_case()) {
                    case qz_pb::ClipboardResponse::kFileDescListResponse:
                        engine.handleFileDescListResponse(id, response.file_desc_list_response());
                        break;
                    case qz_pb::ClipboardResponse::kFileContentsResponse:
                        engine.handleFileContentsResponse(id, *response.mutable_file_contents_response());
                        break;
                    case qz_pb::ClipboardResponse::kCancelResponse:
                        engine.handleFileCancelResponse(id, response.cancel_response());
                        break;
                    default:
                        break;
                }
                break;
            }
            case 3: {
                qz_pb::ClipboardFileDescriptorSegment segment;
                if (segment.ParseFromArray(payload, int(length))) engine.handleFileDescSegment(id, segment);
                break;
            }
            case 4: {
                qz_pb::ClipboardRequest request;
                if (!request.ParseFromArray(payload, int(length))) break;
                if (request.has_file_contents_request()) engine.handleFileContentsRequest(id, request.file_contents_request());
                if (request.has_cancel_request()) engine.handleFileCancelRequest(id, request.cancel_request());
                break;
            }
        }
    }
    engine.terminateAllTasks();
    return 0;
}
