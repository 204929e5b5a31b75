/*
 * Runs both directions of a clipboard exchange. For a paste, requestData queues the request,
 * processNextRequest sends the ask for the front one, the confirm and its blocks fill blockData_,
 * and finishDataRequest hands the converted result to the window and starts the next. For the
 * peer's ask, the local data is read, converted on the business runner, confirmed and then sent
 * block by block on a timer. Callbacks hold guards taken before they were posted, so work from
 * before a deactivate() is dropped, and start() must follow to issue live guards again.
 */
#include "client_core/clipboard/model/non_file_clipboard.h"

#include <array>

#include "client_core/clipboard/model/clipboard_converter.h"
#include "client_core/clipboard/model/clipboard_window.h"
#include "client_core/main/client_core.h"
#include "utils/log/log.h"
#include "utils/log/log_init.h"
#include "utils/string/string_utils.h"

namespace client_core::clipboard {
namespace {

constexpr const char* kTag = "Client.Clip";
constexpr int kAnswerLogInterval = 20;
constexpr std::array<const char*, 10> kFileFormatNames = {
    "FileGroupDescriptorW", "FileContents", "FileName", "FileNameW", "Shell IDList Array", "Preferred DropEffect",
    "DropDescription", "Shell Object Offsets", "DataObjectAttributes", "DataObjectAttributesRequiringElevation"};

using utils::thread_runtime::isGuardAlive;

}  // namespace

// Compares whole names: "FileGroupDescriptor" without its final W is no match, and neither is a
// null or empty name.
bool isFileFormatName(const char* name) {
    if (!name || !*name) return false;
    for (const char* known : kFileFormatNames) {
        if (utils::string::equalsIgnoreCase(std::string_view(name), std::string_view(known))) return true;
    }
    return false;
}

// Block keys are keyPrefix_ followed by a counter that starts at 1, so each ask has a key of its
// own and blocks of an earlier ask do not match the current one.
NonFileClipboard::NonFileClipboard(ClipboardContext* context)
    : context_(context),
      lifetime_(utils::thread_runtime::makeWeakCallbackSource()),
      guardSource_(utils::thread_runtime::makeWeakCallbackSource()),
      keyPrefix_(utils::string::wideToUtf8(utils::getLogSessionId())) {}

// Pastes still queued are refused through the window, so context_ must still be valid here.
NonFileClipboard::~NonFileClipboard() { stop(); }

// The guard is taken when the call is made, so a deactivate() between posting and running drops
// the task. Without a ClientCore the task does not run at all.
void NonFileClipboard::postControl(std::function<void()> task, uint32_t delayMs) {
    if (ClientCore* core = ClientCore::instance()) {
        core->postControlTask(utils::thread_runtime::makeGuardedTask(lifetime_->makeGuard(), std::move(task)), delayMs);
    }
}

void NonFileClipboard::start() {
    lifetime_->renew();
    guardSource_->renew();
}

// The counters and flags are reset by hand because the tasks that would have lowered or cleared
// them no longer run. A formatListPending_ left true, for example, would make later
// sendFormatList() calls return without posting anything.
void NonFileClipboard::deactivate() {
    lifetime_->invalidate();
    formatListPending_ = false;
    formatListAgain_ = false;
    guardSource_->invalidate();
    answersInFlight_ = 0;
    askInFlight_ = false;
    askRequestId_ = 0;
    // The queue is emptied before the window hears of the refusals, so a call back into this
    // object would find no stale request.
    std::deque<PendingRequest> abandoned;
    abandoned.swap(requests_);
    blockData_.clear();
    blockKey_.clear();
    blocksRemaining_ = 0;
    for (const PendingRequest& request : abandoned) {
        if (isGuardAlive(request.windowGuard)) context_->window->completeData(request.requestId, false, {});
    }
}

void NonFileClipboard::stop() {
    deactivate();
    blockData_.clear();
    blockKey_.clear();
    blocksRemaining_ = 0;
    formatListPending_ = false;
    formatListAgain_ = false;
}

// Refuses the open pastes, then withdraws the peer's formats by offering an empty list.
void NonFileClipboard::reset() {
    deactivate();
    start();
    context_->window->offerFormats({}, nullptr);
}

// A new list from the peer replaces the old one, so pastes still waiting for the old data are
// refused before the new formats are offered.
void NonFileClipboard::offerRemoteFormats() {
    deactivate();
    start();
    std::vector<qz_pb::ClipboardFormat> formats;
    for (const ClipboardConverter::RemoteFormat& remote : context_->converter->remoteFormats) {
        if (remote.localId == kFormatFileContents) continue;
        qz_pb::ClipboardFormat format;
        format.set_id(remote.localId);
        format.set_name(utils::string::wideToUtf8(remote.name));
        formats.push_back(std::move(format));
    }
    context_->window->offerFormats(std::move(formats), nullptr);
}

// Joins bursts of changes: ten calls before the posted task runs give two announcements, the
// posted one and one repeat that covers the other nine.
void NonFileClipboard::sendFormatList() {
    if (formatListPending_.exchange(true)) {
        formatListAgain_ = true;
        return;
    }
    postControl([this] {
        sendFormatListNow();
        // Cleared before the repeat is considered; otherwise the nested sendFormatList() would
        // find the flag still set and post nothing.
        formatListPending_.store(false, std::memory_order_release);
        if (formatListAgain_.exchange(false)) sendFormatList();
    });
}

void NonFileClipboard::sendFormatListNow() {
    // The window raised the change before it ran an offer this thread had
    // already asked for (the peer's list, a reset): announcing the formats
    // it saw then would replace the peer's newer copy with a clipboard this
    // side no longer holds.
    if (context_->window->availableFormatsSuperseded()) {
        ORVO_LOG_INFO(kTag) << "clipboard_format_list result=skipped reason=superseded_by_offer";
        return;
    }
    const std::vector<qz_pb::ClipboardFormat> local = context_->window->availableFormats();
    qz_pb::ClipboardRequest request;
    qz_pb::ClipboardFormatListRequest* list = request.mutable_format_list();
    const bool hasFiles = std::any_of(local.begin(), local.end(),
                                      [](const qz_pb::ClipboardFormat& f) { return f.id() == kFormatFileList; });
    // With file transfer blocked, a copy is announced by its other formats only. File formats are
    // recognised by id and also by name, since registered formats have no fixed id. The list may
    // end up empty and is still sent.
    if (context_->window->fileTransferBlocked()) {
        for (const qz_pb::ClipboardFormat& format : local) {
            if (format.id() == kFormatFileList || format.id() == kFormatFileContents) continue;
            if (isFileFormatName(format.name().c_str())) continue;
            *list->add_formats() = format;
        }
    } else if (hasFiles) {
        // A file copy is announced as exactly these two formats; whatever else the clipboard holds
        // is left out.
        auto* files = list->add_formats();
        files->set_id(kFormatFileList);
        files->set_name(kFileListFormatName);
        auto* contents = list->add_formats();
        contents->set_id(kFormatFileContents);
        contents->set_name(kFileContentsFormatName);
    } else {
        for (const qz_pb::ClipboardFormat& format : local) *list->add_formats() = format;
    }
    // Runs last, so the translation sees just the formats that will be sent. An unknown peer
    // platform leaves the list as it is.
    if (context_->peerPlatform && *context_->peerPlatform == 4) context_->converter->translateFormatList(*list);
    context_->sendRequest(request, nullptr);
}

// Reports new local text through emitText on the main thread. The guard is checked in the read
// callback and again by the posted task, because deactivate() may fall into either gap. A failed
// read or empty text is not reported.
void NonFileClipboard::onClipboardUpdate() {
    auto guard = lifetime_->makeGuard();
    context_->window->readData(kFormatUnicodeText, [this, guard](bool ok, std::string text) {
        if (!ok || !isGuardAlive(guard)) return;
        ClientCore* core = ClientCore::instance();
        if (!core) return;
        core->postMainThreadTask(utils::thread_runtime::makeGuardedTask(guard, [this, text = std::move(text)]() mutable {
            if (!text.empty() && context_->emitText) context_->emitText(text);
        }));
    });
}

void NonFileClipboard::setText(const std::string& text) {
    if (text.empty() || !context_->enabled()) return;
    context_->window->setText(text);
}

void NonFileClipboard::handleFormatListResponse(int32_t requestId, const qz_pb::ClipboardFormatListResponse&) {
    ORVO_LOG_INFO(kTag) << "req_id = " << requestId;
}

// Nothing waits for these confirms: sendBlockData paces the blocks by time.
void NonFileClipboard::handleDataBlockResponse(int32_t, const qz_pb::ClipboardDataBlockConfirm&) {}

// ---- pasting side --------------------------------------------------------

std::string NonFileClipboard::makeBlockKey() { return keyPrefix_ + std::to_string(++keyCounter_); }

// The ask names the format by the peer's id and name, not the local ones, and carries a fresh key
// under which the peer has to confirm and send the blocks.
qz_pb::ClipboardRequest NonFileClipboard::makeDataAsk(uint32_t localFormat) {
    qz_pb::ClipboardRequest request;
    qz_pb::ClipboardFormatDataAsk* ask = request.mutable_format_data_ask();
    ask->set_block_key(makeBlockKey());
    ask->set_format_id(context_->converter->remoteIdForLocal(localFormat));
    ask->set_format_name(context_->converter->formatName(ask->format_id(), false));
    return request;
}

void NonFileClipboard::requestData(uint64_t requestId, uint32_t localFormat,
                                   utils::thread_runtime::CallbackGuardPtr windowGuard) {
    PendingRequest request{requestId, localFormat, guardSource_->makeGuard(), std::move(windowGuard),
                           makeDataAsk(localFormat)};
    requests_.push_back(std::move(request));
    // Only a request that enters an empty queue starts at once; a later one starts when
    // finishDataRequest posts processNextRequest.
    if (requests_.size() == 1) processNextRequest();
}

bool NonFileClipboard::usable(const PendingRequest& request) const {
    return isGuardAlive(request.guard) && isGuardAlive(request.windowGuard) && context_->enabled() &&
           !context_->window->clipboardSyncBlocked();
}

void NonFileClipboard::processNextRequest() {
    // Both tests are needed: askInFlight_ ends with the last block, but askRequestId_ stays set
    // until the converted data is handed over, so no second ask starts in between.
    if (askInFlight_ || askRequestId_ != 0) return;
    while (!requests_.empty() && !usable(requests_.front())) {
        if (isGuardAlive(requests_.front().windowGuard)) {
            context_->window->completeData(requests_.front().requestId, false, {});
        }
        requests_.pop_front();
    }
    if (requests_.empty()) return;
    // A failed send finishes the request, and that posts this method again, so a row of failing
    // asks is worked off one task at a time without nesting.
    if (!sendDataAsk(requests_.front())) finishDataRequest(requests_.front().requestId, false, {});
}

bool NonFileClipboard::sendDataAsk(const PendingRequest& request) {
    if (!usable(request)) return false;
    const qz_pb::ClipboardFormatDataAsk& ask = request.ask.format_data_ask();
    // While blockKey_ is empty, handleDataBlock ignores blocks, so nothing is collected until this
    // ask has been confirmed.
    blockKey_.clear();
    blocksRemaining_ = 0;
    askKey_ = ask.block_key();
    askRequestId_.exchange(0);
    nextBlockId_ = 1;
    askInFlight_.store(true, std::memory_order_release);
    confirmReceived_ = false;
    ORVO_LOG_INFO(kTag) << "local format:" << request.localFormat << ", remote format:" << ask.format_id()
                        << ", format name:" << ask.format_name() << ", key:" << ask.block_key();
    uint64_t id = 0;
    const bool sent = context_->sendRequest(request.ask, &id);
    if (!sent) {
        ORVO_LOG_ERROR(kTag) << "Failed to send format data request";
        askInFlight_ = false;
        return false;
    }
    // The answer may only match once the id is known; a zero id would
    // read as "no ask".
    askRequestId_.exchange(id);
    return true;
}

void NonFileClipboard::handleFormatDataResponse(int32_t requestId, const qz_pb::ClipboardFormatDataConfirm& confirm) {
    if (!askInFlight_ || askRequestId_ == 0) return;
    // A second success would reset the block count and discard the data collected so far. A
    // failure is still accepted at this point and ends the paste.
    if (confirmReceived_ && confirm.err() == qz_pb::CB_SUCCEEDED) return;
    if (static_cast<uint64_t>(static_cast<int64_t>(requestId)) != askRequestId_) return;
    // The key is compared for a success only, because a refusal may come without one, as those
    // from sendDataConfirm do.
    if (confirm.err() == qz_pb::CB_SUCCEEDED && confirm.block_key() != askKey_) return;
    confirmReceived_ = true;
    if (confirm.err() != qz_pb::CB_SUCCEEDED) {
        ORVO_LOG_ERROR(kTag) << "Failed to get clipboard data";
        failCurrentRequest(false);
    } else if (confirm.block_count() < 1 || confirm.block_count() > kMaxBlockCount) {
        // A count of 0 would leave the paste waiting for a block that never comes, and more than
        // 2048 blocks of 128 KiB could exceed kMaxTransferBytes.
        failCurrentRequest(true);
    } else {
        blockKey_ = confirm.block_key();
        blocksRemaining_ = confirm.block_count();
        blockData_.clear();
    }
}

void NonFileClipboard::handleDataBlock(int32_t requestId, const qz_pb::ClipboardDataBlock& block) {
    qz_pb::ClipboardResponse answer;
    qz_pb::ClipboardDataBlockConfirm* confirm = answer.mutable_data_block_confirm();
    confirm->set_block_key(block.block_key());
    confirm->set_block_id(block.block_id());
    confirm->set_err(qz_pb::CB_SUCCEEDED);
    // The confirm goes out before any check, so a block that is ignored or fails the paste is
    // confirmed with success too.
    context_->sendResponse(requestId, answer);
    if (!askInFlight_ || blockKey_.empty() || block.block_key() != blockKey_) return;
    // Blocks must come in order: after block 2 only block 3 is accepted. The new size is compared
    // with the room left instead of being added, and the test before it keeps that subtraction
    // from wrapping. With 0x0FFE0000 bytes held, one full block still fits exactly.
    if (block.block_id() != nextBlockId_ || block.data().size() > kBlockSize ||
        blockData_.size() > kMaxTransferBytes || block.data().size() > kMaxTransferBytes - blockData_.size()) {
        failCurrentRequest(true);
        return;
    }
    nextBlockId_ = block.block_id() + 1;
    if (blocksRemaining_ <= 0) {
        ORVO_LOG_ERROR(kTag) << "Invalid block data";
        failCurrentRequest(true);
        return;
    }
    blockData_.append(block.data());
    if (--blocksRemaining_ > 0) return;
    // Further blocks are ignored from here on, while the request stays at the front of the queue
    // until its data is converted.
    askInFlight_.store(false, std::memory_order_release);
    if (requests_.empty()) return;
    // The runner works on copies of the request and the converter, because the control thread may
    // change the originals meanwhile.
    const PendingRequest front = requests_.front();
    const uint32_t remoteFormat = front.ask.format_data_ask().format_id();
    utils::thread_runtime::IThreadRunner* runner = context_->businessRunner.load();
    const auto lifetime = lifetime_->makeGuard();
    auto convert = [this, front, remoteFormat, converter = *context_->converter, data = std::move(blockData_),
                    lifetime]() {
        if (!isGuardAlive(front.guard) || !isGuardAlive(front.windowGuard)) return;
        std::string converted;
        // An exception becomes an empty result, and an empty result is reported to the window as a
        // failure.
        try {
            converted = converter.convertData(front.localFormat, remoteFormat, data, false);
        } catch (const std::exception&) {
            converted.clear();
        }
        ClientCore* core = ClientCore::instance();
        if (!core) return;
        core->postControlTask(utils::thread_runtime::makeGuardedTask(
            lifetime, [this, front, converted = std::move(converted)]() mutable {
                if (!isGuardAlive(front.guard) || !isGuardAlive(front.windowGuard)) return;
                const bool ok = !converted.empty();
                finishDataRequest(front.requestId, ok, std::move(converted));
            }));
    };
    // The move left the string in an unspecified state.
    blockData_.clear();
    if (!runner || !runner->postTask(std::move(convert))) finishDataRequest(front.requestId, false, {});
}

// finishDataRequest clears the block state itself when a request is queued, so clearBlockState
// makes a difference only for an empty queue.
void NonFileClipboard::failCurrentRequest(bool clearBlockState) {
    askInFlight_.store(false, std::memory_order_release);
    if (clearBlockState) {
        blockData_.clear();
        blockKey_.clear();
        blocksRemaining_ = 0;
    }
    if (!requests_.empty()) finishDataRequest(requests_.front().requestId, false, {});
}

// Ends the front request, whatever the outcome. An id that is not at the front is ignored, so a
// late result of a finished paste cannot end the next one.
void NonFileClipboard::finishDataRequest(uint64_t requestId, bool success, std::string data) {
    if (requests_.empty() || requests_.front().requestId != requestId) return;
    PendingRequest request = std::move(requests_.front());
    requests_.pop_front();
    askInFlight_ = false;
    askRequestId_.exchange(0);
    blockData_.clear();
    blockKey_.clear();
    blocksRemaining_ = 0;
    if (isGuardAlive(request.windowGuard)) {
        // Checked again at delivery, since sharing may have been switched off while the blocks
        // arrived; the window then gets a refusal.
        const bool deliver = success && isGuardAlive(request.guard) && context_->enabled() &&
                             !context_->window->clipboardSyncBlocked();
        context_->window->completeData(requestId, deliver, deliver ? std::move(data) : std::string());
    }
    postControl([this] { processNextRequest(); });
}

// Does nothing while the window's guard for the request is alive. The front request may have an
// ask out, so it goes through finishDataRequest, which resets that state and starts the next one;
// a waiting request is simply removed.
void NonFileClipboard::cancelRequest(uint64_t requestId) {
    const auto found = std::find_if(requests_.begin(), requests_.end(),
                                    [requestId](const PendingRequest& r) { return r.requestId == requestId; });
    if (found == requests_.end() || isGuardAlive(found->windowGuard)) return;
    if (found == requests_.begin()) {
        finishDataRequest(requestId, false, {});
    } else {
        requests_.erase(found);
    }
}

// ---- offering side -------------------------------------------------------

void NonFileClipboard::handleFormatDataRequest(int32_t requestId, const qz_pb::ClipboardFormatDataAsk& ask) {
    // Refused before anything is read, so it takes no place; the empty payload makes the confirm a
    // failure.
    if (answersInFlight_ >= kMaxAnswersInFlight) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, kAnswerLogInterval)
            << "clipboard_data_answer result=refused reason=too_many_asks request_id=" << requestId
            << " format_id=" << ask.format_id() << " limit=" << kMaxAnswersInFlight;
        sendDataConfirm(requestId, {}, ask.block_key(), 0);
        return;
    }
    ++answersInFlight_;
    uint32_t localFormat = ask.format_id();
    // For this platform the format is looked up by name among the announced ones to find its local
    // id; without a match the asked id is used as it stands.
    if (context_->peerPlatform && *context_->peerPlatform == 4) {
        const std::wstring name = utils::string::utf8ToWide(ask.format_name());
        for (const auto& announced : context_->converter->announcedFormats) {
            if (announced.name == name) {
                localFormat = announced.localId;
                break;
            }
        }
    }
    const auto guard = guardSource_->makeGuard();
    const auto lifetime = lifetime_->makeGuard();
    ClipboardContext* context = context_;
    // The window reads, the control thread picks the runner, the runner converts, and the control
    // thread answers. The last step has to return there because answersInFlight_ is a plain
    // counter.
    context_->window->readData(localFormat, [this, lifetime, guard, requestId, ask, localFormat, context,
                                             converter = *context_->converter](bool ok, std::string bytes) {
        ClientCore* core = ClientCore::instance();
        if (!core) return;
        core->postControlTask(utils::thread_runtime::makeGuardedTask(
            lifetime, [this, lifetime, guard, requestId, ask, localFormat, context, converter, ok,
                       bytes = std::move(bytes)]() mutable {
                utils::thread_runtime::IThreadRunner* runner = context->businessRunner.load();
                auto convert = [this, lifetime, guard, requestId, ask, localFormat, converter,
                                bytes = std::move(bytes)]() {
                    // A dead guard means that deactivate() ran and already set answersInFlight_ to
                    // 0, so leaving without an answer keeps the count right.
                    if (!isGuardAlive(guard)) return;
                    std::string payload;
                    try {
                        payload = converter.convertData(localFormat, ask.format_id(), bytes, true);
                    } catch (const std::exception&) {
                        payload.clear();
                    }
                    ClientCore* clientCore = ClientCore::instance();
                    if (!clientCore) return;
                    clientCore->postControlTask(utils::thread_runtime::makeGuardedTask(
                        lifetime, [this, requestId, ask, localFormat, payload = std::move(payload)]() mutable {
                            answerFormatData(requestId, ask.format_id(), localFormat, std::move(payload),
                                             ask.block_key());
                        }));
                };
                // A failed read, a missing runner or a rejected task still ends in an answer: the
                // empty payload sends a refusal and frees the place.
                if (ok && runner && runner->postTask(std::move(convert))) return;
                answerFormatData(requestId, ask.format_id(), localFormat, {}, ask.block_key());
            }));
    });
}

void NonFileClipboard::answerFormatData(int32_t requestId, uint32_t remoteFormat, uint32_t localFormat,
                                        std::string payload, std::string key) {
    // The local data is bounded where it is read, but a conversion may
    // grow it fourfold (text gains CRs and doubles as UTF-16; a small PNG
    // becomes a raw bitmap). The peer takes no more than kMaxTransferBytes:
    // larger data is refused here rather than sent in blocks it discards.
    if (payload.size() > kMaxTransferBytes) {
        ORVO_LOG_WARN(kTag) << "clipboard_data_answer result=refused reason=too_large format_id=" << remoteFormat
                            << " bytes_size=" << payload.size() << " limit=" << kMaxTransferBytes;
        payload.clear();
    }
    // The confirm tells the peer the key made here, and the blocks then carry the same one.
    if (key.empty()) key = makeBlockKey();
    // Rounds up to whole blocks; shifting by 17 divides by kBlockSize. 131072 bytes give 1, 131073
    // give 2, and an empty payload gives 0.
    const int32_t count = static_cast<int32_t>((payload.size() + kBlockSize - 1) >> 17);
    const bool sent = sendDataConfirm(requestId, payload, key, count);
    ORVO_LOG_INFO(kTag) << "format_id:" << remoteFormat << ", local_format_id:" << localFormat
                        << ", is_ok:" << int(sent)
                        << ", err:" << int(payload.empty() ? qz_pb::CB_FAILED : qz_pb::CB_SUCCEEDED)
                        << ", count:" << (payload.empty() ? 0 : count);
    if (payload.empty()) {
        finishAnswer();
        return;
    }
    sendBlockData(BlockTask{std::move(key), 0, std::move(payload)});
}

bool NonFileClipboard::sendDataConfirm(int32_t requestId, const std::string& payload, const std::string& key,
                                       int32_t count) {
    qz_pb::ClipboardResponse response;
    qz_pb::ClipboardFormatDataConfirm* confirm = response.mutable_format_data_confirm();
    confirm->set_err(payload.empty() ? qz_pb::CB_FAILED : qz_pb::CB_SUCCEEDED);
    if (!payload.empty()) {
        confirm->set_block_count(count);
        confirm->set_block_key(key);
    }
    return context_->sendResponse(requestId, response);
}

void NonFileClipboard::finishAnswer() {
    // The test keeps the unsigned counter from wrapping below zero.
    if (answersInFlight_ > 0) --answersInFlight_;
}

// Sends one block and posts itself for the next. The call after the last block finds nothing left
// and frees the place, so an answer of one block holds it about 20 ms longer than the sending
// takes. A failed send or disabled sharing ends the answer the same way.
void NonFileClipboard::sendBlockData(BlockTask task) {
    if (!context_->enabled() || !sendOneBlock(task)) {
        finishAnswer();
        return;
    }
    // Copying a std::function copies its captures; the shared pointer keeps the payload from being
    // copied with it.
    auto shared = std::make_shared<BlockTask>(std::move(task));
    postControl([this, shared] { sendBlockData(std::move(*shared)); }, kBlockPacingMs);
}

bool NonFileClipboard::sendOneBlock(BlockTask& task) {
    // index counts the blocks already taken, while ids start at 1: index 1 reads from byte 131072
    // and goes out as id 2.
    const uint64_t offset = uint64_t(task.index) * kBlockSize;
    if (offset >= task.data.size()) return false;
    qz_pb::ClipboardRequest request;
    qz_pb::ClipboardDataBlock* block = request.mutable_data_block();
    block->set_block_key(task.key);
    block->set_block_id(++task.index);
    block->set_data(task.data.substr(offset, kBlockSize));
    return context_->sendRequest(request, nullptr);
}

}  // namespace client_core::clipboard
