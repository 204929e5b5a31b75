// Reading the current foreign owner's targets and data, in one property or
// incrementally (INCR).

#include <X11/Xatom.h>

#include <algorithm>
#include <cstring>
#include <set>

#include <utf8.h>

#include "client_core/clipboard/model/clipboard_converter.h"
#include "client_core/clipboard/model/clipboard_image.h"
#include "client_core/clipboard/model/clipboard_text.h"
#include "client_core/clipboard/model/clipboard_window_x11.h"
#include "client_core/clipboard/model/file_uri_list.h"

namespace client_core::clipboard {
namespace {

// Format ids a named target maps to when the owner lists it (images are
// chosen separately, text by the text targets).
uint32_t namedTargetFormat(const std::string& name) {
    if (name == "image/tiff") return kFormatTiff;
    if (name == "audio/x-riff") return kFormatRiff;
    if (name == "audio/wav") return kFormatWave;
    if (name == "text/html" || canonicalTargetName(name) == "text/html") return kFormatHtml;
    return 0;
}

int imageScore(const std::string& canonical) {
    if (canonical == "image/tiff") return 1;
    if (canonical == "image/bmp") return 2;
    if (canonical == "image/png") return 3;
    return 0;
}

std::string platformName(const std::string& canonical) {
    if (canonical == "image/png") return "PNG";
    if (canonical == "image/tiff") return "TIFF";
    if (canonical == "text/rtf") return "Rich Text Format";
    return {};
}

SteadyTime now() { return std::chrono::steady_clock::now(); }

// An owner may list any number of targets (a 1 MB answer holds 262,000
// atoms, each name one round trip to the server); programs offer a few
// dozen. Only the first ones are looked at.
constexpr size_t kMaxOwnerTargets = 1024;

}  // namespace

void ClipboardWindow::readData(uint32_t formatId, ReadCompletion completion) {
    if (!post([state = state_.get(), formatId, completion] { state->readFormat(formatId, completion); })) {
        completion(false, {});
    }
}

void ClipboardWindow::X11State::readFormat(uint32_t formatId, ReadCompletion completion) {
    const auto entry = std::find_if(availableTargets.begin(), availableTargets.end(),
                                    [formatId](const auto& e) { return e.first == formatId; });
    if (entry == availableTargets.end() || (formatId == kFormatFileList && owner->fileTransferBlocked())) {
        completion(false, {});
        return;
    }
    if (formatId == kFormatDib) {
        const std::string mime = canonicalTargetName(targetName(entry->second));
        if (mime.empty()) {
            completion(false, {});
            return;
        }
        convertTarget(entry->second, std::nullopt, [mime, completion](bool ok, std::string data) {
            std::string png = ok ? imageToPng(data, mime) : std::string();
            const bool converted = !png.empty();
            completion(converted, std::move(png));
        });
        return;
    }
    if (formatId == kFormatUnicodeText) {
        readText(0, foreignOwner, generation, now() + kProgressTimeout, std::move(completion));
        return;
    }
    convertTarget(entry->second, std::nullopt, std::move(completion));
}

void ClipboardWindow::X11State::readOwnerTargets() {
    const int64_t generationAtStart = generation;
    const Window ownerAtStart = foreignOwner;
    convertTarget(atoms.targets, std::nullopt, [this, generationAtStart, ownerAtStart](bool ok, std::string data) {
        onTargets(ok, data, generationAtStart, ownerAtStart);
    });
}

void ClipboardWindow::X11State::onTargets(bool ok, const std::string& data, int64_t generationAtStart,
                                          Window ownerAtStart) {
    if (!ok || generationAtStart != generation || data.size() % sizeof(long) != 0) return;
    std::vector<Atom> list(std::min(data.size() / sizeof(long), kMaxOwnerTargets));
    for (size_t i = 0; i < list.size(); ++i) {
        long value = 0;
        std::memcpy(&value, data.data() + i * sizeof(long), sizeof(long));
        list[i] = Atom(value);
    }
    readTargetNames(list);
    const std::set<Atom> offered(list.begin(), list.end());
    const bool desktopFileList = offered.count(atoms.gnomeFiles) || offered.count(atoms.mateFiles);
    const Atom textAtoms[] = {atoms.utf8String, atoms.textPlainUtf8, atoms.textPlainUtf8Upper,
                              atoms.string, atoms.text, atoms.textPlain};
    const auto isText = [&](Atom atom) { return std::find(std::begin(textAtoms), std::end(textAtoms), atom) != std::end(textAtoms); };
    const auto hasFormat = [this](uint32_t id) {
        return std::any_of(availableTargets.begin(), availableTargets.end(), [id](const auto& e) { return e.first == id; });
    };
    uint32_t nextNamed = kFirstNamedFormat;
    int bestScore = 0;
    Atom bestImage = 0;
    Atom uriList = 0;
    std::set<Atom> seen;
    for (const Atom atom : list) {
        if (!seen.insert(atom).second) continue;
        if (isText(atom)) {
            if (!hasFormat(kFormatUnicodeText)) availableTargets.emplace_back(kFormatUnicodeText, atom);
            continue;
        }
        if (atom == atoms.textUriList) {
            uriList = atom;
            continue;
        }
        const std::string name = targetName(atom);
        if (name.empty()) continue;
        uint32_t id = namedTargetFormat(name);
        if (id == kFormatHtml && atom != atoms.textHtml && offered.count(atoms.textHtml)) continue;
        if (atom == atoms.gnomeFiles || atom == atoms.mateFiles) {
            if (owner->fileTransferBlocked()) continue;
            id = kFormatFileList;
        }
        const std::string canonical = canonicalTargetName(name);
        if (id == 0) {
            if (canonical.empty()) continue;
            id = nextNamed++;
        } else if (hasFormat(id)) {
            if (id == kFormatHtml || id == kFormatFileList) continue;
            id = nextNamed++;
        }
        availableTargets.emplace_back(id, atom);
        const int score = imageScore(canonical);
        if (score > bestScore) {
            bestScore = score;
            bestImage = atom;
        }
    }
    for (const Atom atom : textAtoms) {
        if (offered.count(atom)) textTargets.emplace_back(atom, atom == atoms.string);
    }
    if (bestImage) availableTargets.emplace_back(kFormatDib, bestImage);
    if (!uriList || desktopFileList || owner->fileTransferBlocked()) {
        publishAvailableFormats();
        return;
    }
    convertTarget(uriList, now() + kProgressTimeout,
                  [this, generationAtStart, ownerAtStart, uriList](bool read, std::string text) {
                      if (!readAllowed(generationAtStart, ownerAtStart, std::nullopt)) return;
                      if (read && !owner->fileTransferBlocked() && isLocalFileUriList(text)) {
                          availableTargets.emplace_back(kFormatFileList, uriList);
                      }
                      publishAvailableFormats();
                  });
}

void ClipboardWindow::X11State::readTargetNames(const std::vector<Atom>& list) {
    std::vector<Atom> unnamed;
    for (const Atom atom : list) {
        if (atom != 0 && !targetNames.count(atom)) unnamed.push_back(atom);
    }
    std::sort(unnamed.begin(), unnamed.end());
    unnamed.erase(std::unique(unnamed.begin(), unnamed.end()), unnamed.end());
    if (unnamed.empty()) return;
    // One round trip for all; an atom the server does not know stays
    // without a name (its error goes to the window's handler).
    std::vector<char*> names(unnamed.size(), nullptr);
    XGetAtomNames(display, unnamed.data(), int(unnamed.size()), names.data());
    for (size_t i = 0; i < unnamed.size(); ++i) {
        targetNames[unnamed[i]] = names[i] ? std::string(names[i]) : std::string();
        if (names[i]) XFree(names[i]);
    }
}

std::string ClipboardWindow::X11State::targetName(Atom atom) const {
    const auto known = targetNames.find(atom);
    return known != targetNames.end() ? known->second : atomName(atom);
}

void ClipboardWindow::X11State::publishAvailableFormats() {
    std::vector<qz_pb::ClipboardFormat> formats;
    auto named = [&formats](const std::string& name) {
        return std::any_of(formats.begin(), formats.end(), [&](const qz_pb::ClipboardFormat& f) { return f.name() == name; });
    };
    for (const auto& [id, atom] : availableTargets) {
        qz_pb::ClipboardFormat format;
        format.set_id(id);
        if (id == kFormatHtml) format.set_name(kHtmlFormatName);
        if (id == kFormatFileList) format.set_name(kFileListFormatName);
        if (id >= kFirstNamedFormat) {
            std::string name = targetName(atom);
            if (name.empty()) continue;
            const std::string platform = platformName(canonicalTargetName(name));
            if (!platform.empty()) {
                if (named(platform)) continue;
                name = platform;
            }
            format.set_name(name);
        }
        formats.push_back(std::move(format));
    }
    {
        std::lock_guard lock(formatsMutex);
        availableFormats = std::move(formats);
        offersAtAvailableFormats = offersApplied;
    }
    if (owner->events_.onFormatsChanged && !owner->clipboardSyncBlocked()) owner->events_.onFormatsChanged();
}

bool ClipboardWindow::X11State::readAllowed(int64_t readGeneration, Window readOwner,
                                            std::optional<SteadyTime> deadline) const {
    return readGeneration == generation && XGetSelectionOwner(display, atoms.clipboard) == readOwner &&
           !owner->stopping() && !owner->clipboardSyncBlocked() && (!deadline || now() < *deadline);
}

void ClipboardWindow::X11State::readText(size_t index, Window readOwner, int64_t readGeneration, SteadyTime deadline,
                                         ReadCompletion completion) {
    if (!readAllowed(readGeneration, readOwner, deadline) || index >= textTargets.size()) {
        completion(false, {});
        return;
    }
    const auto [atom, latin1] = textTargets[index];
    convertTarget(atom, deadline, [this, index, readOwner, readGeneration, deadline, latin1 = latin1, completion](
                                      bool ok, std::string data) {
        if (!readAllowed(readGeneration, readOwner, deadline)) {
            completion(false, {});
            return;
        }
        if (ok && !data.empty()) {
            std::string text = latin1 ? latin1ToUtf8(data) : std::move(data);
            if (utf8::is_valid(text.begin(), text.end())) {
                completion(true, std::move(text));
                return;
            }
        }
        readText(index + 1, readOwner, readGeneration, deadline, completion);
    });
}

void ClipboardWindow::X11State::convertTarget(Atom target, std::optional<SteadyTime> callerDeadline,
                                              ReadCompletion completion) {
    const Window currentOwner = XGetSelectionOwner(display, atoms.clipboard);
    if (currentOwner == 0 || currentOwner == window || owner->stopping() || owner->clipboardSyncBlocked() ||
        (callerDeadline && now() >= *callerDeadline)) {
        completion(false, {});
        return;
    }
    const Window readWindow = XCreateSimpleWindow(display, RootWindow(display, DefaultScreen(display)), 0, 0, 1, 1, 0,
                                                  0, 0);
    XSelectInput(display, readWindow, PropertyChangeMask);
    PendingRead read;
    read.window = readWindow;
    read.owner = currentOwner;
    read.target = target;
    read.generation = generation;
    read.callerDeadline = callerDeadline;
    read.deadline = now() + kProgressTimeout;
    if (callerDeadline) read.deadline = std::min(read.deadline, *callerDeadline);
    read.completion = std::move(completion);
    reads.emplace(readWindow, std::move(read));
    XConvertSelection(display, atoms.clipboard, target, atoms.data, readWindow, CurrentTime);
    XFlush(display);
}

void ClipboardWindow::X11State::onSelectionNotify(const XSelectionEvent& event) {
    const auto found = reads.find(event.requestor);
    if (found == reads.end()) {
        onAbandonedReadAnswer(event);
        return;
    }
    PendingRead& read = found->second;
    read.answered = true;
    bool complete = false;
    const bool ok = event.selection == atoms.clipboard && event.target == read.target && event.property == atoms.data &&
                    read.generation == generation &&
                    XGetSelectionOwner(display, atoms.clipboard) == read.owner && readProperty(read, true, complete);
    if (!ok) {
        endRead(event.requestor, false);
    } else if (complete) {
        endRead(event.requestor, true);
    }
}

void ClipboardWindow::X11State::onReadProperty(const XPropertyEvent& event) {
    const auto found = reads.find(event.window);
    if (found == reads.end() || !found->second.incremental || event.atom != atoms.data ||
        event.state != PropertyNewValue) {
        return;
    }
    bool complete = false;
    if (!readProperty(found->second, false, complete)) {
        endRead(event.window, false);
    } else if (complete) {
        endRead(event.window, true);
    }
}

bool ClipboardWindow::X11State::readProperty(PendingRead& read, bool first, bool& complete) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, total = 0;
    unsigned char* value = nullptr;
    bool ok = XGetWindowProperty(display, read.window, atoms.data, 0, 0, False, AnyPropertyType, &type, &format,
                                 &items, &total, &value) == Success &&
              type != None;
    if (value) XFree(value);
    const bool announcement = ok && first && type == atoms.incr;
    if (ok) {
        if (announcement) {
            // xclip announces INCR without the size item; the size is only a
            // lower bound anyway, and the chunk limit still applies.
            ok = format == 32 && (total == 4 || total == 0);
        } else if (read.target == atoms.targets) {
            ok = type == XA_ATOM && format == 32 && total % 4 == 0;
        } else if (read.target == atoms.text) {
            ok = (type == atoms.utf8String || type == atoms.string) && format == 8;
        } else {
            ok = type == read.target && format == 8;
        }
        if (ok && !announcement && read.type != 0) ok = type == read.type;
    }
    const uint64_t growth = format == 32 ? uint64_t(total) * 2 : uint64_t(total);
    if (ok && read.data.size() + growth > kMaxSelectionBytes) ok = false;
    uint64_t announced = 0;
    for (unsigned long offset = 0; ok && offset < total;) {
        const unsigned long piece = std::min<unsigned long>(total - offset, kPropertyChunk);
        Atom pieceType = None;
        int pieceFormat = 0;
        unsigned long pieceItems = 0, remaining = 0;
        unsigned char* bytes = nullptr;
        ok = XGetWindowProperty(display, read.window, atoms.data, long(offset / 4), long(kPropertyChunk / 4), False,
                                AnyPropertyType, &pieceType, &pieceFormat, &pieceItems, &remaining,
                                &bytes) == Success &&
             pieceType == type && pieceFormat == format && pieceItems * (format / 8) == piece &&
             remaining == total - offset - piece;
        if (ok && announcement) {
            long size = 0;
            std::memcpy(&size, bytes, sizeof size);
            announced = uint64_t(size);
        } else if (ok) {
            const size_t unit = format == 32 ? sizeof(long) : size_t(format / 8);
            read.data.append(reinterpret_cast<const char*>(bytes), pieceItems * unit);
        }
        if (bytes) XFree(bytes);
        offset += piece;
    }
    // The empty chunk that ends an incremental transfer is left for the
    // window's destruction, which tells the owner nothing. Its deletion
    // would reach an owner that may since have begun a transfer to another
    // program, and owners such as xclip take any deletion they hear of as
    // the go-ahead for their next chunk: sent out of turn, it cuts the other
    // paste short, and the owner may end on the error that follows.
    const bool endOfTransfer = read.incremental && !first && type != None && total == 0;
    if (!endOfTransfer) {
        XDeleteProperty(display, read.window, atoms.data);
        XFlush(display);
    }
    // Deleting an INCR announcement, even one refused here, has the owner go
    // on with its chunks: the window must then outlive the transfer.
    if (first && type == atoms.incr) read.incremental = true;
    if (!ok) return false;
    if (announcement) {
        if (announced > kMaxSelectionBytes) return false;
    } else {
        read.type = type;
    }
    read.deadline = now() + kProgressTimeout;
    if (read.callerDeadline) read.deadline = std::min(read.deadline, *read.callerDeadline);
    complete = !announcement && (!read.incremental || (!first && total == 0));
    if (complete && read.target == atoms.text && read.type == atoms.string) read.data = latin1ToUtf8(read.data);
    return true;
}

void ClipboardWindow::X11State::endRead(Window readWindow, bool ok) {
    const auto found = reads.find(readWindow);
    if (found == reads.end()) return;
    PendingRead read = std::move(found->second);
    reads.erase(found);
    if (ok || (read.answered && !read.incremental)) {
        XDestroyWindow(display, read.window);
    } else {
        abandonedReads[read.window] = AbandonedRead{now() + kProgressTimeout, read.incremental};
    }
    if (ok) {
        read.completion(true, std::move(read.data));
    } else {
        read.completion(false, {});
    }
}

void ClipboardWindow::X11State::onAbandonedReadAnswer(const XSelectionEvent& event) {
    const auto found = abandonedReads.find(event.requestor);
    if (found == abandonedReads.end()) return;
    Atom type = None;
    unsigned long bytes = 0;
    if (event.property != None) {
        peekProperty(event.requestor, event.property, type, bytes);
        // Deleting an INCR announcement asks the owner for the first chunk.
        XDeleteProperty(display, event.requestor, event.property);
    }
    if (type == atoms.incr) {
        found->second.incremental = true;
        XFlush(display);
    } else {
        dropAbandonedRead(event.requestor);
    }
}

void ClipboardWindow::X11State::onAbandonedReadProperty(const XPropertyEvent& event) {
    const auto found = abandonedReads.find(event.window);
    if (found == abandonedReads.end() || !found->second.incremental || event.atom != atoms.data ||
        event.state != PropertyNewValue) {
        return;
    }
    Atom type = None;
    unsigned long bytes = 0;
    const bool read = peekProperty(event.window, atoms.data, type, bytes);
    // An empty chunk ends the transfer; it is left in place like a read's.
    if (!read || bytes == 0) {
        dropAbandonedRead(event.window);
    } else {
        XDeleteProperty(display, event.window, atoms.data);
        XFlush(display);
    }
}

bool ClipboardWindow::X11State::peekProperty(Window window, Atom property, Atom& type, unsigned long& bytes) const {
    int format = 0;
    unsigned long items = 0;
    unsigned char* value = nullptr;
    const bool read = XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType, &type, &format,
                                         &items, &bytes, &value) == Success;
    if (value) XFree(value);
    return read;
}

void ClipboardWindow::X11State::dropAbandonedRead(Window readWindow) {
    abandonedReads.erase(readWindow);
    XDestroyWindow(display, readWindow);
    XFlush(display);
}

void ClipboardWindow::X11State::sweepAbandonedReads(SteadyTime at) {
    std::vector<Window> expired;
    for (const auto& [readWindow, abandoned] : abandonedReads) {
        if (abandoned.deadline <= at) expired.push_back(readWindow);
    }
    for (const Window readWindow : expired) dropAbandonedRead(readWindow);
}

}  // namespace client_core::clipboard
