// Offering the peer's formats on CLIPBOARD and answering local paste
// requests, in one property or incrementally (INCR).

#include <X11/Xatom.h>

#include <algorithm>

#include "client_core/clipboard/model/clipboard_converter.h"
#include "client_core/clipboard/model/clipboard_image.h"
#include "client_core/clipboard/model/clipboard_text.h"
#include "client_core/clipboard/model/clipboard_window_x11.h"
#include "utils/log/log.h"

namespace client_core::clipboard {
namespace {

constexpr const char* kTag = "Client.Clip";
constexpr int kTargetsLogInterval = 20;

uint32_t fixedTargetFormat(uint32_t id, const char*& target) {
    switch (id) {
        case kFormatTiff: target = "image/tiff"; return id;
        case kFormatDib:
        case kFormatDibV5: target = "image/png"; return id;
        case kFormatRiff: target = "audio/x-riff"; return id;
        case kFormatWave: target = "audio/wav"; return id;
        case kFormatUnicodeText: target = "UTF8_STRING"; return id;
        case kFormatHtml: target = "text/html"; return id;
        case kFormatFileList: target = "text/uri-list"; return id;
        default: target = nullptr; return 0;
    }
}

bool isTextFormat(const qz_pb::ClipboardFormat& format) {
    const std::string& name = format.name();
    return format.id() == kFormatUnicodeText || (format.id() == kFormatText && name == "CF_TEXT") ||
           name == "public.plain-text" || name == "public.utf8-plain-text" || name == "public.utf16-plain-text";
}

}  // namespace

utils::thread_runtime::CallbackGuardPtr ClipboardWindow::offerFormats(std::vector<qz_pb::ClipboardFormat> formats,
                                                                      OfferCompletion completion) {
    std::shared_ptr<utils::thread_runtime::WeakCallbackSource> source = utils::thread_runtime::makeWeakCallbackSource();
    auto guard = source->makeGuard();
    const uint64_t asked = ++offersAsked_;
    const bool posted = post([this, formats = std::move(formats), source, completion, asked] {
        X11State& state = *state_;
        bool published = false;
        if (stopped_ || asked != offersAsked_.load()) {
            // A later offer or text, already asked for, replaces this one
            // before anyone could paste it: publishing it would only cost
            // the window thread its round trips, once per offer the peer
            // sends.
            source->invalidate();
        } else {
            state.offersApplied = std::max(state.offersApplied, asked);
            state.invalidateOffer();
            state.cachedText.clear();
            state.publishFormats(formats);
            state.offerSource = source;
            published = !clipboardSyncBlocked_ && !state.offeredTargets.empty() && state.ownsClipboard();
            const bool fileOffer = std::any_of(formats.begin(), formats.end(), [](const qz_pb::ClipboardFormat& f) {
                return f.id() == kFormatFileList;
            });
            if (fileOffer) {
                ORVO_LOG_INFO(kTag) << "clipboard_x11_file_offer result=" << (published ? "published" : "failed")
                                    << " target_count=" << state.offeredTargets.size()
                                    << " file_transfer_blocked=" << int(fileTransferBlocked_.load())
                                    << " x11_blocked=" << int(clipboardSyncBlocked_.load());
            }
            if (!published) source->invalidate();
        }
        if (completion) completion(published, source->makeGuard());
    });
    if (!posted) {
        source->invalidate();
        if (completion) completion(false, guard);
    }
    return guard;
}

void ClipboardWindow::setText(std::string text) {
    const uint64_t asked = ++offersAsked_;
    post([state = state_.get(), text = std::move(text), asked]() mutable {
        state->offersApplied = std::max(state->offersApplied, asked);
        state->invalidateOffer();
        state->cachedText = std::move(text);
        qz_pb::ClipboardFormat format;
        format.set_id(kFormatUnicodeText);
        state->publishFormats({format});
    });
}

void ClipboardWindow::clear(utils::thread_runtime::CallbackGuardPtr guard) {
    post([state = state_.get(), guard = std::move(guard)] {
        if (!utils::thread_runtime::isGuardAlive(guard) || !state->ownsClipboard()) return;
        state->invalidateOffer();
        state->publishFormats({});
    });
}

void ClipboardWindow::resetOffer() { offerFormats({}, nullptr); }

void ClipboardWindow::completeData(uint64_t requestId, bool success, std::string data) {
    post([state = state_.get(), requestId, success, data = std::move(data)]() mutable {
        state->completeTransfer(requestId, success, std::move(data));
    });
}

void ClipboardWindow::X11State::publishFormats(const std::vector<qz_pb::ClipboardFormat>& formats) {
    offeredFormats = formats;
    ++generation;
    failAllPending();
    offeredTargets.clear();
    bmpFromPng = false;
    int bestImage = 0;
    auto find = [this](Atom atom) {
        return std::find_if(offeredTargets.begin(), offeredTargets.end(),
                            [atom](const auto& entry) { return entry.first == atom; });
    };
    auto add = [&](Atom atom, uint32_t id) {
        if (find(atom) == offeredTargets.end()) offeredTargets.emplace_back(atom, id);
    };
    for (const qz_pb::ClipboardFormat& format : formats) {
        const uint32_t id = format.id();
        if (isTextFormat(format)) {
            for (Atom atom : {atoms.utf8String, atoms.textPlainUtf8, atoms.textPlain, atoms.text, atoms.string}) {
                add(atom, id);
            }
            continue;
        }
        const std::string canonical = canonicalTargetName(format.name());
        if (canonical == "text/rtf") {
            add(XInternAtom(display, "text/rtf", False), id);
            add(XInternAtom(display, "application/rtf", False), id);
            continue;
        }
        const char* fixed = nullptr;
        std::string target;
        if (fixedTargetFormat(id, fixed)) {
            target = fixed;
        } else if (canonical.empty()) {
            continue;
        } else {
            target = format.name().find('/') != std::string::npos ? format.name() : canonical;
        }
        if (id == kFormatFileList && owner->fileTransferBlocked()) continue;
        const Atom atom = fixed ? XInternAtom(display, target.c_str(), False) : internPeerTarget(target);
        if (atom == None) continue;
        add(atom, id);
        if (atom == atoms.imagePng) {
            const int priority = id == kFormatDibV5 ? 2 : (!format.name().empty() && id != kFormatDib) ? 3 : 1;
            if (priority > bestImage) {
                find(atoms.imagePng)->second = id;
                bestImage = priority;
            }
        }
        if (id == kFormatFileList) {
            add(atoms.gnomeFiles, id);
            add(atoms.mateFiles, id);
            const auto text = find(atoms.utf8String);
            if (text != offeredTargets.end()) {
                text->second = id;
            } else {
                offeredTargets.emplace_back(atoms.utf8String, id);
            }
        }
    }
    const auto png = find(atoms.imagePng);
    if (png != offeredTargets.end() && find(atoms.imageBmp) == offeredTargets.end()) {
        offeredTargets.emplace_back(atoms.imageBmp, png->second);
        bmpFromPng = true;
    }
    XSetSelectionOwner(display, atoms.clipboard, window, CurrentTime);
    XFlush(display);
}

Atom ClipboardWindow::X11State::internPeerTarget(const std::string& name) {
    if (const Atom known = XInternAtom(display, name.c_str(), True); known != None) return known;
    if (createdPeerTargets.size() >= kMaxCreatedPeerTargets) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, kTargetsLogInterval)
            << "clipboard_x11_offer result=skipped reason=target_names_exhausted limit=" << kMaxCreatedPeerTargets;
        return None;
    }
    createdPeerTargets.insert(name);
    return XInternAtom(display, name.c_str(), False);
}

void ClipboardWindow::X11State::refuse(const XSelectionRequestEvent& request) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.property = None;
    reply.xselection.time = request.time;
    XSendEvent(display, request.requestor, False, 0, &reply);
    XFlush(display);
}

void ClipboardWindow::X11State::notifyRequestor(const Transfer& transfer, Atom property) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = transfer.requestor;
    reply.xselection.selection = transfer.selection;
    reply.xselection.target = transfer.target;
    reply.xselection.property = property;
    reply.xselection.time = transfer.time;
    XSendEvent(display, transfer.requestor, False, 0, &reply);
    XFlush(display);
}

void ClipboardWindow::X11State::answerSelectionRequest(const XSelectionRequestEvent& event) {
    XSelectionRequestEvent request = event;
    if (request.property == None) request.property = request.target;
    if (request.selection != atoms.clipboard || owner->clipboardSyncBlocked() || owner->stopping() ||
        !ownsClipboard()) {
        refuse(request);
        return;
    }
    if (request.target == atoms.targets) {
        ORVO_LOG_EVERY(utils::kLogInfo, kTag, kTargetsLogInterval)
            << "clipboard_x11_request result=targets offered_count=" << offeredTargets.size();
        std::vector<long> list = {long(atoms.targets), long(atoms.timestamp)};
        for (const auto& [atom, id] : offeredTargets) list.push_back(long(atom));
        XChangeProperty(display, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
        Transfer answer{nullptr, request.requestor, request.selection, request.target, request.property, request.time};
        notifyRequestor(answer, request.property);
        return;
    }
    if (request.target == atoms.timestamp) {
        const long value = long(ownershipTime);
        XChangeProperty(display, request.requestor, request.property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
        Transfer answer{nullptr, request.requestor, request.selection, request.target, request.property, request.time};
        notifyRequestor(answer, request.property);
        return;
    }
    const auto entry = std::find_if(offeredTargets.begin(), offeredTargets.end(),
                                    [&](const auto& e) { return e.first == request.target; });
    const bool filesBlocked = entry != offeredTargets.end() && entry->second == kFormatFileList &&
                              owner->fileTransferBlocked();
    if (entry == offeredTargets.end() || filesBlocked) {
        const std::string name = atomName(request.target);
        ORVO_LOG_INFO(kTag) << "clipboard_x11_request result=rejected reason="
                            << (filesBlocked ? "file_transfer_blocked" : "target_unavailable")
                            << " target=" << (name.empty() ? "<unknown>" : name) << " atom=" << request.target;
        refuse(request);
        return;
    }
    for (const auto& [id, transfer] : transfers) {
        if (transfer.requestor == request.requestor && transfer.property == request.property) {
            refuse(request);
            return;
        }
    }
    const uint64_t requestId = ++requestCounter;
    const uint32_t format = entry->second;
    Transfer transfer;
    transfer.source = utils::thread_runtime::makeWeakCallbackSource();
    transfer.requestor = request.requestor;
    transfer.selection = request.selection;
    transfer.target = request.target;
    transfer.property = request.property;
    transfer.time = request.time;
    transfer.replyType = request.target == atoms.text ? atoms.utf8String : request.target;
    transfer.format = format;
    transfer.generation = generation;
    transfer.bmpFromPng = request.target == atoms.imageBmp && bmpFromPng;
    auto guard = transfer.source->makeGuard();
    transfers.emplace(requestId, std::move(transfer));
    if (format == kFormatFileList) {
        ORVO_LOG_INFO(kTag) << "clipboard_x11_request result=accepted request_id=" << requestId
                            << " target=" << atomName(request.target) << " format=" << format
                            << " requestor=" << request.requestor;
    }
    XSync(display, False);
    badWindowSeen = false;
    XSelectInput(display, request.requestor, StructureNotifyMask | PropertyChangeMask);
    XSync(display, False);
    if (badWindowSeen) {
        endTransfer(requestId, false);
    } else if (!cachedText.empty() && format == kFormatUnicodeText) {
        completeTransfer(requestId, true, cachedText);
    } else if (owner->events_.onDataRequested) {
        owner->events_.onDataRequested(requestId, format, guard);
    } else {
        completeTransfer(requestId, false, {});
    }
}

void ClipboardWindow::X11State::completeTransfer(uint64_t requestId, bool success, std::string data) {
    const auto found = transfers.find(requestId);
    if (found == transfers.end()) return;
    Transfer& transfer = found->second;
    bool ok = success;
    if (ok) {
        if (transfer.bmpFromPng) {
            data = pngToBmpFile(data);
            ok = !data.empty();
        } else if (transfer.target == atoms.string) {
            std::string latin;
            ok = utf8ToLatin1(data, latin);
            data = std::move(latin);
        } else if (transfer.format == kFormatFileList) {
            if (transfer.target == atoms.gnomeFiles || transfer.target == atoms.mateFiles) {
                std::erase(data, '\r');
                data.insert(0, "copy\n");
            } else if (transfer.target == atoms.utf8String) {
                std::erase(data, '\r');
            }
        }
    }
    const bool generationMatch = transfer.generation == generation;
    const bool blocked = owner->clipboardSyncBlocked();
    const bool owned = ownsClipboard();
    if (!ok || !generationMatch || data.size() > kMaxSelectionBytes || blocked || !owned) {
        if (!ok || transfer.format == kFormatFileList) {
            ORVO_LOG_INFO(kTag) << "clipboard_x11_write result=failed stage=validate request_id=" << requestId
                                << " format=" << transfer.format << " source_success=" << int(ok)
                                << " generation_match=" << int(generationMatch) << " bytes_size=" << data.size()
                                << " owner_blocked=" << int(blocked) << " owner_match=" << int(owned);
        }
        notifyRequestor(transfer, None);
        endTransfer(requestId, false);
        return;
    }
    transfer.data = std::move(data);
    XSync(display, False);
    badWindowSeen = false;
    if (transfer.data.size() > kPropertyChunk) {
        if (transfer.format == kFormatFileList) {
            ORVO_LOG_INFO(kTag) << "clipboard_x11_write result=started request_id=" << requestId
                                << " format=" << transfer.format << " bytes_size=" << transfer.data.size()
                                << " incremental=1";
        }
        transfer.incremental = true;
        transfer.deadline = std::chrono::steady_clock::now() + kProgressTimeout;
        XSelectInput(display, transfer.requestor, StructureNotifyMask | PropertyChangeMask);
        const long size = long(transfer.data.size());
        XChangeProperty(display, transfer.requestor, transfer.property, atoms.incr, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&size), 1);
        notifyRequestor(transfer, transfer.property);
        return;
    }
    XChangeProperty(display, transfer.requestor, transfer.property, transfer.replyType, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(transfer.data.data()), int(transfer.data.size()));
    notifyRequestor(transfer, transfer.property);
    XSync(display, False);
    endTransfer(requestId, !badWindowSeen);
}

void ClipboardWindow::X11State::sendNextChunk(const XPropertyEvent& event) {
    const auto found = std::find_if(transfers.begin(), transfers.end(), [&](const auto& entry) {
        return entry.second.incremental && entry.second.requestor == event.window &&
               entry.second.property == event.atom;
    });
    if (found == transfers.end()) return;
    Transfer& transfer = found->second;
    XSync(display, False);
    badWindowSeen = false;
    const size_t chunk = std::min(kPropertyChunk, transfer.data.size() - transfer.sent);
    XChangeProperty(display, transfer.requestor, transfer.property, transfer.replyType, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(transfer.data.data() + transfer.sent), int(chunk));
    transfer.sent += chunk;
    transfer.deadline = std::chrono::steady_clock::now() + kProgressTimeout;
    if (chunk == 0) {
        XSync(display, False);
        endTransfer(found->first, !badWindowSeen);
    }
    XFlush(display);
}

void ClipboardWindow::X11State::closeTransfer(uint64_t requestId) {
    const auto found = transfers.find(requestId);
    if (found == transfers.end()) return;
    Transfer& transfer = found->second;
    if (transfer.incremental) {
        XChangeProperty(display, transfer.requestor, transfer.property, transfer.replyType, 8, PropModeReplace,
                        nullptr, 0);
        XFlush(display);
    } else {
        notifyRequestor(transfer, None);
    }
    endTransfer(requestId, false);
}

void ClipboardWindow::X11State::endTransfer(uint64_t requestId, bool delivered) {
    const auto found = transfers.find(requestId);
    if (found == transfers.end()) return;
    Transfer transfer = std::move(found->second);
    transfers.erase(found);
    transfer.source->invalidate();
    if (!delivered || transfer.format == kFormatFileList) {
        ORVO_LOG_INFO(kTag) << "clipboard_x11_write result=" << (delivered ? "delivered" : "failed")
                            << " request_id=" << requestId << " format=" << transfer.format;
    }
    if (owner->events_.onRequestFinished) owner->events_.onRequestFinished(requestId, delivered);
}

void ClipboardWindow::X11State::requestorDestroyed(Window destroyed) {
    std::vector<uint64_t> ids;
    for (const auto& [id, transfer] : transfers) {
        if (transfer.requestor == destroyed) ids.push_back(id);
    }
    for (const uint64_t id : ids) endTransfer(id, false);
}

}  // namespace client_core::clipboard
