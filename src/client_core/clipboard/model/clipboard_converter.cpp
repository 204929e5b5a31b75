/*
 * Ties the peer's format ids to local ids and converts format bytes between the two sides.
 * Incoming lists go entry by entry through addRemoteFormat, which resolves a local id and stores
 * the pair; for a macOS peer, translateFormatList rewrites the outgoing list and fills a second
 * table. convertData looks up the channel's name in one of these tables, chosen by direction, and
 * that name together with the local id picks the conversion. The list therefore has to be
 * processed before its data, and peerPlatform set before both, since it selects the naming rules.
 */
#include "client_core/clipboard/model/clipboard_converter.h"

#include <utf8.h>

#include <algorithm>
#include <array>

#include "client_core/clipboard/model/clipboard_html.h"
#include "client_core/clipboard/model/clipboard_image.h"
#include "client_core/clipboard/model/clipboard_text.h"
#include "client_core/util/control_define.h"
#include "input_translation/input_translator.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"

namespace client_core::clipboard {
namespace {

constexpr const char* kTag = "Client.Clip";

constexpr std::array<std::string_view, 10> kProtocolTargets = {
    "TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE", "INCR", "TEXT", "STRING", "UTF8_STRING",
    "COMPOUND_TEXT"};

struct Alias {
    std::string_view name;
    std::string_view canonical;
};
// Names are compared exactly, case included, which is why both spellings of the charset are listed
// and why "png" is not turned into "image/png".
constexpr std::array<Alias, 10> kAliases = {{
    {"PNG", "image/png"},
    {"image/bmp", "image/bmp"},
    {"image/x-bmp", "image/bmp"},
    {"image/x-MS-bmp", "image/bmp"},
    {"TIFF", "image/tiff"},
    {"public.tiff", "image/tiff"},
    {"Rich Text Format", "text/rtf"},
    {"application/rtf", "text/rtf"},
    {"text/html;charset=utf-8", "text/html"},
    {"text/html;charset=UTF-8", "text/html"},
}};

struct NamedId {
    std::string_view name;
    uint32_t id;
};
// Two text identifiers share kFormatUnicodeText, so a peer that offers both needs a second local
// id; resolveRemoteFormat hands one out.
constexpr std::array<NamedId, 6> kMacIdentifiers = {{
    {"public.utf16-plain-text", kFormatUnicodeText},
    {"public.utf8-plain-text", kFormatUnicodeText},
    {"public.plain-text", kFormatText},
    {"public.tiff", kFormatDib},
    {"public.html", kFormatHtml},
    {"public.file-url", kFormatFileList},
}};
// The name decides here and the peer's number is ignored: "HTML Format" sent as 60003 still
// becomes kFormatHtml.
constexpr std::array<NamedId, 6> kPredefinedNames = {{
    {"CF_TEXT", kFormatText},
    {"CF_DIB", kFormatDib},
    {"CF_UNICODETEXT", kFormatUnicodeText},
    {"HTML Format", kFormatHtml},
    {"FileGroupDescriptorW", kFormatFileList},
    {"FileContents", kFormatFileContents},
}};

bool isImageFormat(uint32_t id) { return id == kFormatDib || id == kFormatDibV5; }

std::string pngToDib(std::string_view png) { return pngToDibV5(png); }
std::string dibToPng(std::string_view dib) {
    RgbaImage image;
    return decodeDib(dib, image) ? encodePng(image) : std::string();
}
std::string pngToTiff(std::string_view png) {
    RgbaImage image;
    return decodePng(png, image) ? encodeTiff(image) : std::string();
}
std::string tiffToPng(std::string_view tiff) {
    RgbaImage image;
    return decodeTiff(tiff, image) ? encodePng(image) : std::string();
}

}  // namespace

std::string canonicalTargetName(std::string_view name) {
    if (name.empty() || name.find('\0') != std::string_view::npos) return {};
    if (std::find(kProtocolTargets.begin(), kProtocolTargets.end(), name) != kProtocolTargets.end()) return {};
    for (const Alias& alias : kAliases) {
        if (alias.name == name) return std::string(alias.canonical);
    }
    return std::string(name);
}

uint32_t macUtiToFormatId(std::string_view name) {
    for (const NamedId& entry : kMacIdentifiers) {
        if (entry.name == name) return entry.id;
    }
    return 0;
}

bool ClipboardConverter::peerIsMac() const { return client_core::util::isMacPlatform(peerPlatform); }

// Reuses the id of an entry with the same name, else returns one above the highest named id in the
// table. It reserves nothing: two different names get different ids only if the first is pushed
// before the second is resolved.
uint32_t ClipboardConverter::allocateNamedFormat(const std::wstring& name) const {
    uint32_t next = kFirstNamedFormat;
    for (const RemoteFormat& format : remoteFormats) {
        if (format.name == name) return format.localId;
        if (format.localId >= kFirstNamedFormat) next = std::max(next, format.localId + 1);
    }
    return next;
}

uint32_t ClipboardConverter::resolveRemoteFormat(uint32_t remoteId, std::string_view name) const {
    const std::wstring wide = utils::string::utf8ToWide(name);
    if (peerIsMac()) {
        const uint32_t id = macUtiToFormatId(name);
        if (id == 0) return 0;
        for (const RemoteFormat& format : remoteFormats) {
            if (format.name == wide) return format.localId;
        }
        // The first identifier to claim a predefined id keeps it. With the UTF-8 text type stored
        // as 13, the UTF-16 type also maps to 13 and gets 49408 instead.
        const bool taken = std::any_of(remoteFormats.begin(), remoteFormats.end(),
                                       [id](const RemoteFormat& format) { return format.localId == id; });
        return taken ? allocateNamedFormat(wide) : id;
    }
    // Ids from kFormatHtml (0xC000) up mean nothing without a name, so 0xBFFF is kept as it is and
    // an unnamed 0xC000 is dropped.
    if (name.empty()) return remoteId < kFormatHtml ? remoteId : 0;
    for (const NamedId& entry : kPredefinedNames) {
        if (entry.name == name) return entry.id;
    }
    // The canonical name serves only as a filter for protocol targets; the id is allocated for,
    // and the table later stores, the name as the peer sent it.
    if (canonicalTargetName(name).empty()) return 0;
    return allocateNamedFormat(wide);
}

// A repeated name is stored again, so two remote ids may share one local id; remoteIdForLocal then
// answers with the earlier one.
void ClipboardConverter::addRemoteFormat(uint32_t remoteId, std::string_view name) {
    const uint32_t localId = resolveRemoteFormat(remoteId, name);
    if (localId == 0) return;
    remoteFormats.push_back({remoteId, localId, utils::string::utf8ToWide(name)});
}

uint32_t ClipboardConverter::remoteIdForLocal(uint32_t localId) const {
    for (const RemoteFormat& format : remoteFormats) {
        if (format.localId == localId) return format.remoteId;
    }
    // Without an entry the local id doubles as the channel id, which suits predefined formats such
    // as 8.
    return localId;
}

std::string ClipboardConverter::formatName(uint32_t id, bool announced) const {
    if (announced) {
        for (const AnnouncedFormat& format : announcedFormats) {
            if (format.protocolId == id) return utils::string::wideToUtf8(format.name);
        }
        return {};
    }
    for (const RemoteFormat& format : remoteFormats) {
        if (format.remoteId == id) return utils::string::wideToUtf8(format.name);
    }
    return {};
}

void ClipboardConverter::translateFormatList(qz_pb::ClipboardFormatListRequest& list) {
    if (!peerIsMac()) return;
    // The input is copied first because the same list is cleared and refilled below, while the old
    // names and ids are still needed to find each local id.
    ClipboardFormatList input;
    for (const qz_pb::ClipboardFormat& format : list.formats()) {
        input.push_back({format.name(), static_cast<int32_t>(format.id())});
    }
    const ClipboardFormatList translated = mapClipboardFormats(localDevice, remoteDevice, input);
    announcedFormats.clear();
    list.clear_formats();
    for (size_t i = 0; i < translated.size(); ++i) {
        const std::string& name = translated[i].name;
        uint32_t localId = macUtiToFormatId(name);
        if (localId == 0) {
            const auto same = std::find_if(input.begin(), input.end(),
                                           [&](const ClipboardFormatItem& item) { return item.name == name; });
            if (same != input.end()) localId = static_cast<uint32_t>(same->id);
            // The translated list can be longer than the input, so the index must be checked
            // before the entry at the same position is used. Beyond the input localId stays 0, for
            // which convertForMacPeer returns nothing.
            if (localId == 0 && i < input.size()) {
                localId = static_cast<uint32_t>(input[i].id);
                ORVO_LOG_WARN(kTag) << "clipboard_format_map result=fallback reason=local_format_unavailable index=" << i;
            }
        }
        qz_pb::ClipboardFormat* format = list.add_formats();
        format->set_id(static_cast<uint32_t>(i + 1));
        format->set_name(name);
        announcedFormats.push_back({static_cast<uint32_t>(i + 1), localId, utils::string::utf8ToWide(name)});
    }
}

std::string ClipboardConverter::convertData(uint32_t localId, uint32_t channelId, std::string_view data,
                                            bool toRemote) const {
    const std::string name = formatName(channelId, toRemote);
    if (peerIsMac()) return convertForMacPeer(localId, name, data, toRemote);
    return convertForWindowsPeer(localId, channelId, name, data, toRemote);
}

std::string ClipboardConverter::convertForWindowsPeer(uint32_t localId, uint32_t channelId, const std::string& name,
                                                      std::string_view data, bool toRemote) const {
    switch (localId) {
        case kFormatUnicodeText:
            if (toRemote) return utf8ToUtf16LeWithNul(data);
            return (name.empty() || name == "CF_UNICODETEXT") ? utf16LeToUtf8(data, true) : std::string(data);
        case kFormatText:
            return (!toRemote && name == "CF_TEXT") ? stripNulAndCrlf(data) : std::string(data);
        case kFormatDib:
        case kFormatDibV5: {
            // Bytes count as a DIB only on an unnamed channel whose own id is an image id, or,
            // when incoming, on one named "CF_DIB". Another name on id 8 yields an empty result.
            const bool imageChannel = name.empty() && isImageFormat(channelId);
            if (toRemote) return imageChannel ? pngToDib(data) : std::string();
            return (name == "CF_DIB" || imageChannel) ? dibToPng(data) : std::string();
        }
        case kFormatHtml:
            return toRemote ? htmlToHtmlFormat(data) : htmlFormatToHtml(data);
        case 0:
            return {};
        default:
            return std::string(data);
    }
}

std::string ClipboardConverter::convertForMacPeer(uint32_t localId, const std::string& name, std::string_view data,
                                                  bool toRemote) const {
    // Applies to incoming data only: a channel absent from the table has an empty name and stops
    // here, while outgoing formats may carry names outside kMacIdentifiers.
    if (!toRemote && macUtiToFormatId(name) == 0) return {};
    if (localId == 0) return {};
    if (localId >= kFirstNamedFormat) {
        if (toRemote) return std::string(data);
        if (name == "public.plain-text" || name == "public.utf8-plain-text") {
            // Validity is checked before line ends are changed, so malformed UTF-8 gives an empty
            // string and not partly converted text.
            return utf8::is_valid(data.begin(), data.end()) ? crlfToLf(data) : std::string();
        }
        // Passing false keeps embedded NUL units, where the Windows branch passes true and stops
        // at the first one.
        if (name == "public.utf16-plain-text") return utf16LeToUtf8(data, false);
        return std::string(data);
    }
    if (isImageFormat(localId)) {
        if (name != "public.tiff") return {};
        return toRemote ? pngToTiff(data) : tiffToPng(data);
    }
    if (localId == kFormatHtml) return (toRemote || name == "public.html") ? std::string(data) : std::string();
    return std::string(data);
}

}  // namespace client_core::clipboard
