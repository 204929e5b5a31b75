/*
 * Finds a name for the LAN router at a given gateway address by asking it in several ways at once.
 * lookupRouterModel starts one thread per probe, and the probes meet in a shared state where the
 * first non-empty answer fulfils a promise, or the last probe to finish fulfils it with an empty
 * string. The probes use SSDP plus an XML description, JSON or script pages over HTTP, and two UDP
 * queries; an empty string means no answer from any of them. lookupRudozByUdp is a separate
 * multicast query that takes no part in that race and returns a type, serial and model record.
 */
#include "server_core/support/wol/router_model.h"

#include <unistd.h>

#include <atomic>
#include <future>
#include <memory>
#include <set>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/socket_util.h"
#include "platform/tcp_socket.h"
#include "utils/http/http_client.h"
#include "utils/log/log.h"
#include "utils/string/json_utils.h"

namespace host {
namespace {

constexpr char kTag[] = "Server.WoL";
constexpr char kMulticastGroup[] = "239.255.255.250";
constexpr std::uint16_t kPluginPort = 16363;
// receiveText asks for one byte less than this, so a longer datagram is cut to 2047 bytes and a
// zero byte still follows the text.
constexpr std::size_t kDatagramBuffer = 2048;
// Sent by routerHttpGet; the hand-written GET in httpGet carries no User-Agent header.
constexpr char kBrowserAgent[] = "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:109.0) Gecko/20100101 Firefox/119.0";

using Clock = std::chrono::steady_clock;

// Cuts blanks at both ends: "  ab\r\n" has its first kept character at 2 and its last at 3, so two
// characters are copied. Text of blanks alone must return early, because substr would throw on
// npos as a start.
std::string trim(const std::string& text) {
    const char* blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string lower(std::string text) {
    // std::tolower is undefined for negative values other than EOF, which a plain char above 0x7F
    // can be, hence the cast. One byte replaces one byte, so offsets in the result fit the
    // original text too; extractHttpHeader depends on that.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A JSON member as text: strings as they are, numbers and booleans as JSON, anything else empty.
std::string memberText(const nlohmann::json& object, const char* key) {
    const nlohmann::json* member = utils::json::findMember(object, key);
    if (!member) return {};
    if (member->is_string()) return member->get<std::string>();
    if (member->is_number() || member->is_boolean()) return member->dump();
    return {};
}

// Turns a parse failure into an exception, so that a caller handles bad JSON and other errors in a
// single catch block. The parser's own error text is dropped in favour of the caller's message.
nlohmann::json parseJsonObject(const std::string& text, const char* failure) {
    nlohmann::json root;
    std::string error;
    if (!utils::json::parseObject(text, root, error)) throw std::runtime_error(failure);
    return root;
}

// One datagram as text up to its first zero byte; -1 on a failed receive.
int receiveText(platform::UdpSocket& socket, std::string& text, std::string* sender = nullptr) {
    std::vector<char> buffer(kDatagramBuffer, '\0');
    std::string address;
    std::uint16_t port = 0;
    // The buffer is zero-filled and its last byte is left out of the receive, so assign below
    // finds a terminator even for a full datagram. The count returned is that of the receive, not
    // the text length: a datagram starting with a zero byte leaves the text empty.
    const int n = socket.receiveFrom(buffer.data(), static_cast<int>(kDatagramBuffer) - 1, address, port);
    if (n < 0) return n;
    text.assign(buffer.data());
    if (sender) *sender = address;
    return n;
}

std::string localAddressTowards(const std::string& gateway, std::uint16_t port) {
    platform::UdpSocket probe(platform::SocketFamily::IPv4);
    std::string address = "0.0.0.0";
    std::uint16_t local = 0;
    if (probe.isValid() && probe.connect(gateway, port)) probe.localAddress(address, local);
    return address;
}

// An expired receive timeout shows up on POSIX sockets as EAGAIN or EWOULDBLOCK, so these mean
// silence on the network and not a broken socket.
bool isTimeout(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == ETIMEDOUT; }

// One accepted answer to the search. The sender is compared with the gateway, the location is the
// address of the XML description, and usn serves only as a condition for accepting the answer.
struct SsdpResponse {
    std::string sender;
    std::string location;
    std::string usn;
};

// Resolves this machine's own host name so that its own SSDP answers can be skipped. If either
// call fails the set is empty and nothing is filtered.
std::set<std::string> ownAddresses() {
    // One byte is withheld from gethostname, so the name stays terminated even if it fills the
    // rest of the buffer.
    char name[256] = {};
    std::set<std::string> result;
    if (::gethostname(name, sizeof(name) - 1) != 0) return result;
    std::vector<platform::ResolvedAddress> addresses;
    if (platform::resolveHost(name, "0", addresses)) {
        for (const auto& address : addresses) result.insert(address.address);
    }
    return result;
}

// Multicasts one search and collects the answers of several devices. Failing to create, bind or
// send ends it with an empty list, while a failed socket option is only logged and the search goes
// on. The timeout applies to each receive, not to the whole collection.
std::vector<SsdpResponse> ssdpDiscover(int receiveTimeoutMs) {
    std::vector<SsdpResponse> responses;
    platform::UdpSocket socket(platform::SocketFamily::IPv4);
    if (!socket.isValid()) {
        ORVO_LOG_ERROR(kTag) << "router_discovery result=failed stage=create_socket code="
                             << platform::lastSocketError();
        return responses;
    }
    if (!socket.setReuseAddress(true)) {
        ORVO_LOG_ERROR(kTag) << "router_discovery result=failed stage=set_reuse_address code="
                             << platform::lastSocketError();
    }
    // Port 0 lets the system pick a free port; SSDP devices answer a search by unicast to the port
    // it came from, so no fixed one is needed.
    if (!socket.bind("0.0.0.0", 0)) {
        ORVO_LOG_ERROR(kTag) << "router_discovery result=failed stage=bind code=" << platform::lastSocketError();
        return responses;
    }
    if (!socket.joinMulticastGroup(kMulticastGroup, "0.0.0.0")) {
        ORVO_LOG_ERROR(kTag) << "router_discovery result=failed stage=join_multicast code="
                             << platform::lastSocketError();
    }
    if (!socket.setMulticastTtl(2)) {
        ORVO_LOG_ERROR(kTag) << "router_discovery result=failed stage=set_multicast_ttl code="
                             << platform::lastSocketError();
    }
    if (!socket.setReceiveTimeout(receiveTimeoutMs)) {
        ORVO_LOG_ERROR(kTag) << "router_discovery result=failed stage=set_receive_timeout code="
                             << platform::lastSocketError();
    }
    const std::string request =
        "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 3\r\n"
        "ST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n\r\n";
    if (socket.sendTo(request.data(), static_cast<int>(request.size()), kMulticastGroup, 1900) < 0) {
        ORVO_LOG_ERROR(kTag) << "router_discovery result=failed stage=send code=" << platform::lastSocketError();
        return responses;
    }
    const std::set<std::string> own = ownAddresses();
    // Bounded in datagrams and in time, so that a chatty LAN host cannot keep the lookup waiting.
    const auto deadline = Clock::now() + kLanReceiveBudget;
    // The deadline is looked at only between receives, so the last receive may run past it by up
    // to one receive timeout.
    for (int received = 0; received < kMaxLanDatagrams && Clock::now() < deadline; ++received) {
        std::string text, sender;
        if (receiveText(socket, text, &sender) < 0) {
            const int error = platform::lastSocketError();
            // A full timeout without a datagram is taken to mean that no more answers are coming.
            // Other errors move on to the next round, but they still use up a round, so a socket
            // that keeps failing cannot loop forever.
            if (isTimeout(error)) break;
            ORVO_LOG_WARN(kTag) << "router_discovery result=degraded stage=receive code=" << error;
            continue;
        }
        if (own.contains(sender)) continue;
        if (text.size() < 15 || text.compare(0, 15, "HTTP/1.1 200 OK") != 0) continue;
        SsdpResponse response{sender, extractHttpHeader(text, "LOCATION"), extractHttpHeader(text, "USN")};
        // Without a location there is nothing to download. Repeated answers from one device are
        // kept as separate entries; searchSsdp picks just one of them.
        if (!response.location.empty() && !response.usn.empty()) responses.push_back(std::move(response));
    }
    return responses;
}

// The body of the device description, bounded in time and size.
std::string httpGet(const std::string& url) {
    std::string host, portText, path;
    if (!splitLocation(url, host, portText, path)) return {};
    std::vector<platform::ResolvedAddress> addresses;
    if (!platform::resolveHost(host, portText, addresses) || addresses.empty()) return {};
    const int port = std::stoi(portText);  // a malformed port throws out of the probe
    if (port < 0 || port > 65535) return {};
    // The deadline is set before connecting, so time spent on the connection is taken from the
    // download. Name resolution above lies outside this budget.
    const auto deadline = Clock::now() + kDescriptionBudget;
    std::string error;
    platform::TcpSocket socket =
        platform::connectTcpToAddresses({addresses.front()}, static_cast<std::uint16_t>(port),
                                        static_cast<int>(kDescriptionBudget.count()), false, false, error);
    if (!socket.isValid()) return {};
    const std::string request =
        "GET " + path + " HTTP/1.1\r\nHost: " + host + ":" + portText + "\r\nConnection: close\r\n\r\n";
    // A partial send counts as failure, since the device would wait for the rest of the request.
    if (socket.send(request.data(), static_cast<int>(request.size())) != static_cast<int>(request.size())) return {};
    std::string reply;
    std::vector<char> chunk(4096);
    // The size is checked before each receive, so the reply may exceed the limit by up to one
    // chunk; the check after the loop then rejects it rather than returning a cut description.
    while (reply.size() <= kMaxDescriptionBytes) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The cast truncates, so less than one millisecond left counts as zero. Leaving here
        // matters because a receive timeout of 0 means waiting without limit on POSIX sockets.
        if (left.count() <= 0) return {};
        socket.setReceiveTimeout(static_cast<int>(left.count()));
        const int n = socket.receive(chunk.data(), static_cast<int>(chunk.size()));
        // The request asked for "Connection: close", so the end of the stream marks the end of the
        // reply and no Content-Length is read.
        if (n == 0) break;
        if (n < 0) return {};  // a failed or unfinished download is no description
        reply.append(chunk.data(), static_cast<std::size_t>(n));
    }
    if (reply.size() > kMaxDescriptionBytes) return {};
    const std::size_t blank = reply.find("\r\n\r\n");
    // Skips the four bytes of the blank line that ends the headers. A reply without such a line is
    // returned whole.
    return blank == std::string::npos ? reply : reply.substr(blank + 4);
}

// Fetches a page and reads one member, either from the top level or, with custInfo set, from the
// nested "custinfo" object. Transport errors, statuses other than 200 and bad JSON all end in the
// catch below, so the caller sees an empty string, the same as for a missing member.
std::string searchJsonPage(const std::string& url, const char* member, bool custInfo) {
    std::string result;
    try {
        const std::string body = routerHttpGet(url, 3, 1);
        if (!body.empty()) {
            const nlohmann::json root = parseJsonObject(body, "Failed to parse JSON response");
            if (!custInfo) {
                result = memberText(root, member);
            } else if (const nlohmann::json* info = utils::json::findObject(root, "custinfo")) {
                result = memberText(*info, member);
            }
        }
    } catch (const std::exception&) {
        ORVO_LOG_ERROR(kTag) << "Failed to parse response or fetch URL";
        result.clear();
    }
    ORVO_LOG_INFO(kTag) << "model_name: " << result;
    return result;
}

// Shared by the probe threads and lookupRouterModel through a shared_ptr. A promise accepts one
// value only, so whoever switches resolved from false to true is the one allowed to set it. total
// must equal the number of entries in the probes table: with a larger table the empty answer could
// be published while a probe is still running.
struct SharedState {
    std::promise<std::string> result;
    std::atomic<int> completed{0};
    std::atomic<bool> resolved{false};
    int total = 7;
};

// Runs one probe and reports its outcome. An answer is offered before the probe is counted as
// completed, so the empty result published by the last one cannot overtake a model name found by
// another.
void runProbe(const std::shared_ptr<SharedState>& state, const std::string& gateway,
              std::string (*probe)(const std::string&), const char* name) {
    std::string answer;
    try {
        answer = probe(gateway);
    } catch (...) {
        // Everything is caught here because an escaping exception would skip the counting below;
        // the empty result would then never be published and the caller would sit out its full
        // wait.
        ORVO_LOG_ERROR(kTag) << "Exception in search task: " << name;
        answer.clear();
    }
    bool expected = false;
    if (!answer.empty() && state->resolved.compare_exchange_strong(expected, true)) {
        ORVO_LOG_INFO(kTag) << "router_model_query result=found method=" << name;
        state->result.set_value(answer);
    }
    // A failed exchange writes true into expected. Without this reset the second exchange would
    // compare true with true, succeed on an already resolved state and set the promise twice,
    // which throws.
    expected = false;
    // fetch_add returns the old value, so with a total of 7 only the seventh probe to finish sees
    // 6 + 1 == 7.
    if (state->completed.fetch_add(1) + 1 == state->total && state->resolved.compare_exchange_strong(expected, true)) {
        state->result.set_value(std::string());
    }
}

// The blanks of std::regex's \s in the C locale.
bool isRegexBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::size_t skipBlanks(const std::string& text, std::size_t at) {
    while (at < text.size() && isRegexBlank(text[at])) ++at;
    return at;
}

// The first value in `body` that follows `words` (blanks allowed between
// them and before the value) between two of `quotes`, not empty; what the
// regular expression word\s*word...\s*[quotes]([^quotes]+)[quotes] finds
// first, in one pass over the body.
std::string findQuotedValue(const std::string& body, const std::vector<std::string_view>& words,
                            std::string_view quotes) {
    const std::string_view first = words.front();
    // Each occurrence of the first word is a new starting point. With the words var, proName and =
    // the body var proName = "AX3" puts the opening quote at 14 and the closing one at 18, which
    // gives the three characters from 15.
    for (std::size_t start = body.find(first); start != std::string::npos; start = body.find(first, start + 1)) {
        std::size_t at = start + first.size();
        bool follows = true;
        for (std::size_t i = 1; i < words.size() && follows; ++i) {
            at = skipBlanks(body, at);
            // compare throws for a position beyond the end of the body. That cannot happen here:
            // skipBlanks stops at the end, and at only moves past words that matched, since a
            // mismatch ends the loop.
            follows = body.compare(at, words[i].size(), words[i]) == 0;
            at += words[i].size();
        }
        if (!follows) continue;
        at = skipBlanks(body, at);
        if (at >= body.size() || quotes.find(body[at]) == std::string_view::npos) continue;
        // Any character of quotes closes the value, not just the one that opened it: with both
        // kinds allowed, "it's" in double quotes yields it.
        const std::size_t end = body.find_first_of(quotes, at + 1);
        // No quote closes this value, so none closes a later one either.
        if (end == std::string::npos) return {};
        // An empty pair of quotes has end == at + 1 and is passed over, so the search continues
        // with the next occurrence.
        if (end > at + 1) return body.substr(at + 1, end - at - 1);
    }
    return {};
}

// The probe table holds pointers to functions with a single argument, so these two fix the second
// argument of searchDeviceInfo.
std::string deviceInfoEx(const std::string& gateway) { return searchDeviceInfo(gateway, true); }
std::string deviceInfo(const std::string& gateway) { return searchDeviceInfo(gateway, false); }

}  // namespace

// Looks the name up without regard to case but cuts the value from the original text, so the value
// keeps its case. For "Location: abc\r\n" the value starts at 9, the line ends at 13, and trimming
// leaves "abc". A last line without a line break runs to the end of the text; a missing header
// gives an empty string.
std::string extractHttpHeader(const std::string& text, const std::string& name) {
    const std::size_t at = lower(text).find(lower(name) + ":");
    if (at == std::string::npos) return {};
    const std::size_t start = at + name.size() + 1;
    const std::size_t end = text.find("\r\n", start);
    return trim(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

// A plain text search, not an XML parser: it takes the first element of that name at whatever
// depth, matches case exactly, needs an opening tag without attributes and leaves entities
// undecoded. A missing or unclosed element gives an empty string.
std::string extractXmlElement(const std::string& text, const std::string& name) {
    const std::string open = "<" + name + ">";
    const std::size_t start = text.find(open);
    if (start == std::string::npos) return {};
    const std::size_t end = text.find("</" + name + ">", start + open.size());
    if (end == std::string::npos) return {};
    return trim(text.substr(start + open.size(), end - start - open.size()));
}

// Works like extractHttpHeader, except that the case of the key must match. "code:0\r\n" gives "0"
// for the key code, and an absent key gives an empty string.
std::string extractReplyField(const std::string& text, const std::string& key) {
    const std::size_t at = text.find(key + ":");
    if (at == std::string::npos) return {};
    const std::size_t start = at + key.size() + 1;
    const std::size_t end = text.find("\r\n", start);
    return trim(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

bool splitLocation(const std::string& location, std::string& host, std::string& port, std::string& path) {
    const std::size_t scheme = location.find("://");
    if (scheme == std::string::npos) return false;
    const std::string rest = location.substr(scheme + 3);
    const std::size_t slash = rest.find('/');
    const std::string hostPart = slash == std::string::npos ? rest : rest.substr(0, slash);
    path = slash == std::string::npos ? "/" : rest.substr(slash);
    const std::size_t colon = hostPart.find(':');
    host = hostPart.substr(0, colon);
    port = colon == std::string::npos ? "80" : hostPart.substr(colon + 1);
    return true;
}

std::string matchCgiModel(const std::string& body) {
    // hardwareVersion\s*:\s*'([^']+)', var\s*Product_Type\s*=\s*["']([^"']+)["'] and the same with proName,
    // scanned by hand: std::regex matches a repeat by recursion, one level a
    // character, so a page holding a long value took the thread's stack.
    const struct {
        // Views of string literals, which live as long as the program.
        std::vector<std::string_view> words;
        std::string_view quotes;
        const char* log;
    } patterns[] = {
        {{"hardwareVersion", ":"}, "'", "hardware_version"},
        {{"var", "Product_Type", "="}, "\"'", "product_type"},
        {{"var", "proName", "="}, "\"'", "product_name"},
    };
    // The order of the patterns sets their priority: a hardwareVersion value wins even when a
    // Product_Type stands earlier on the page.
    for (const auto& pattern : patterns) {
        std::string value = findQuotedValue(body, pattern.words, pattern.quotes);
        if (!value.empty()) {
            ORVO_LOG_INFO(kTag) << "router_model_query result=found method=" << pattern.log;
            return value;
        }
    }
    return {};
}

// Multicasts one search word and returns the first reply that has code 0 and the accepted type.
// Replies that do not fit are skipped, whereas any failed receive, a timeout of 500 ms included,
// ends the lookup with nullopt.
std::optional<shared::business_api::RuDozData> lookupRudozByUdp(const std::string& gateway) {
    platform::UdpSocket socket(platform::SocketFamily::IPv4);
    if (!socket.isValid()) {
        ORVO_LOG_ERROR(kTag) << "router_discovery result=failed stage=create_socket code="
                             << platform::lastSocketError();
        return std::nullopt;
    }
    socket.setReceiveTimeout(500);
    socket.setReuseAddress(true);
    if (!socket.setMulticastTtl(2)) {
        ORVO_LOG_ERROR(kTag) << "router_discovery result=failed stage=set_multicast_ttl code="
                             << platform::lastSocketError();
    }
    std::string local = localAddressTowards(gateway, kPluginPort);
    if (!socket.bind(local, 0)) {
        ORVO_LOG_ERROR(kTag) << "bind with IP failed: " << platform::lastSocketError()
                             << ". Falling back to INADDR_ANY.";
        if (!socket.bind("0.0.0.0", 0)) {
            ORVO_LOG_ERROR(kTag) << "router_discovery result=failed stage=bind_fallback code="
                                 << platform::lastSocketError();
            return std::nullopt;
        }
        // Records that the socket is no longer tied to one interface, so the step below does not
        // select an interface whose address could not be bound.
        local = "0.0.0.0";
    }
    // Binding sets the source address, but the outgoing interface for multicast is a separate
    // option. Without it a machine with several networks could send the search to one that the
    // router is not on.
    if (local != "0.0.0.0" && !socket.setMulticastInterface(local)) {
        ORVO_LOG_ERROR(kTag) << "router_discovery result=failed stage=set_multicast_interface code="
                             << platform::lastSocketError();
    }
    const std::string search = "zoplugin";
    if (socket.sendTo(search.data(), static_cast<int>(search.size()), kMulticastGroup, kPluginPort) < 0) {
        ORVO_LOG_ERROR(kTag) << "router_discovery result=failed stage=send code=" << platform::lastSocketError();
        return std::nullopt;
    }
    ORVO_LOG_INFO(kTag) << "Sent multicast search";
    const auto deadline = Clock::now() + kLanReceiveBudget;
    for (int received = 0; received < kMaxLanDatagrams && Clock::now() < deadline; ++received) {
        // A fresh zeroed buffer per round keeps the tail of a longer earlier reply out of this
        // one, and reading at most 1023 bytes keeps the terminator.
        std::vector<char> buffer(1024, '\0');
        std::string sender;
        std::uint16_t port = 0;
        if (socket.receiveFrom(buffer.data(), 1023, sender, port) < 0) {
            const int error = platform::lastSocketError();
            if (isTimeout(error)) {
                ORVO_LOG_INFO(kTag) << "Receive timed out, no RuDoz found.";
            } else {
                ORVO_LOG_ERROR(kTag) << "recvfrom error: " << error;
            }
            return std::nullopt;
        }
        const std::string text(buffer.data());
        const std::string code = extractReplyField(text, "code");
        // A reply with no code field gives an empty string here and is skipped as well.
        if (code != "0") {
            ORVO_LOG_WARN(kTag) << "Unexpected code: " << code;
            continue;
        }
        shared::business_api::RuDozData data{extractReplyField(text, "type"), extractReplyField(text, "sn"),
                                             extractReplyField(text, "model")};
        // Only the type is checked, without regard to case; the serial and model are returned as
        // received and may be empty.
        if (lower(data.type) == "tplink") {
            ORVO_LOG_INFO(kTag) << "router_model_discovery result=found method=udp_multicast";
            return data;
        }
        ORVO_LOG_WARN(kTag) << "Ignoring non-tplink type: " << data.type;
    }
    // Reached when the datagram limit or the time budget is used up by unsuitable replies; silence
    // on the socket returns from inside the loop.
    ORVO_LOG_INFO(kTag) << "Receive timed out, no RuDoz found.";
    return std::nullopt;
}

// Returns the body for status 200 and throws std::runtime_error for any other status or a
// transport error. searchJsonPage turns the exception into an empty result, while searchCgiWeb
// lets it pass to its caller. An empty page with status 200 returns an empty string without an
// exception.
std::string routerHttpGet(const std::string& url, int maxRedirects, int timeoutSeconds) {
    utils::HttpRequest request;
    request.method = "GET";
    request.url = url;
    // Widened before the multiplication, so the product is computed in 64 bits.
    request.timeoutMs = static_cast<std::int64_t>(timeoutSeconds) * 1000;
    request.followRedirects = true;
    request.maxRedirects = maxRedirects;
    request.verifyTls = false;
    request.userAgent = kBrowserAgent;
    // Router pages on the LAN are plain http (some redirect to https); the
    // SSDP description address comes from any host on the LAN, so no other
    // scheme may be read. A page larger than any router's ends the transfer
    // instead of filling the memory.
    request.allowedProtocols = "http,https";
    request.maxReceivedBytes = static_cast<std::int64_t>(kMaxRouterPageBytes);
    request.maxBodyBytes = static_cast<std::int64_t>(kMaxRouterPageBytes);
    const utils::HttpResponse response = utils::HttpClient().send(request);
    // A curl code of 0 means that the transfer itself succeeded; only then does the status say
    // anything about the page.
    if (response.curlCode == 0 && response.statusCode > 0) {
        if (response.statusCode == 200) return response.body;
        ORVO_LOG_ERROR(kTag) << "router_http_request result=failed code=" << response.statusCode;
        throw std::runtime_error("HTTP error: " + std::to_string(response.statusCode));
    }
    ORVO_LOG_ERROR(kTag) << "router_http_request result=failed reason=transport_error";
    throw std::runtime_error("request failed: " + response.error);
}

std::string searchDeviceInfo(const std::string& gateway, bool extended) {
    const std::string url = "http://" + gateway + (extended ? "/api/system/deviceinfoex" : "/api/system/deviceinfo");
    return searchJsonPage(url, "CustDeviceType", true);
}

std::string searchWnmCheck(const std::string& gateway) {
    return searchJsonPage("http://" + gateway + "/wnm/check.j", "productname", false);
}

// Has no catch of its own, so a failed request throws. Inside lookupRouterModel runProbe handles
// that; a direct caller must do so itself.
std::string searchCgiWeb(const std::string& gateway) {
    return matchCgiModel(routerHttpGet("http://" + gateway + "/cgi-bin/luci/web", 8, 1));
}

// Discovers devices, picks one, downloads its description and joins the fields found there. A
// malformed port in the location throws std::invalid_argument from httpGet through this method.
std::string searchSsdp(const std::string& gateway) {
    ORVO_LOG_INFO(kTag) << "router_model_discovery result=started method=ssdp";
    const std::vector<SsdpResponse> responses = ssdpDiscover(1000);
    if (responses.empty()) {
        ORVO_LOG_WARN(kTag) << "router_model_discovery result=not_found method=ssdp";
        return {};
    }
    // Points into responses, which must therefore stay unchanged while chosen is in use. The first
    // answer is the fallback. The comparison is on text, so the gateway has to be written as the
    // socket reports senders, and among several answers from it the last is taken.
    const SsdpResponse* chosen = &responses.front();
    for (const SsdpResponse& response : responses) {
        if (response.sender == gateway) chosen = &response;
    }
    ORVO_LOG_INFO(kTag) << "router_model_discovery result=found method=ssdp";
    const std::string body = httpGet(chosen->location);
    if (body.empty()) {
        ORVO_LOG_ERROR(kTag) << "router_model_discovery result=failed stage=download_description";
        return {};
    }
    // The order here is the order in the result, and the log line below relies on the same
    // indices.
    const std::string fields[] = {extractXmlElement(body, "manufacturer"), extractXmlElement(body, "modelName"),
                                  extractXmlElement(body, "modelNumber"), extractXmlElement(body, "friendlyName")};
    std::string result;
    for (const std::string& field : fields) {
        if (field.empty()) continue;
        // The comma goes in only after something has been written, so "Acme", "", "R1", "" becomes
        // "Acme,R1" with no empty places.
        if (!result.empty()) result += ",";
        result += field;
    }
    ORVO_LOG_INFO(kTag) << "router_model_discovery result=success manufacturer_present=" << !fields[0].empty()
                        << " model_name_present=" << !fields[1].empty()
                        << " model_number_present=" << !fields[2].empty()
                        << " friendly_name_present=" << !fields[3].empty();
    return result;
}

// Sends a query straight to the gateway and waits up to 200 ms for a single JSON reply, whose
// gwName is the answer. Silence is not logged as an error; it just leaves the result empty.
std::string searchUdpH3c(const std::string& gateway) {
    platform::UdpSocket socket(platform::SocketFamily::IPv4);
    if (!socket.isValid()) {
        ORVO_LOG_ERROR(kTag) << "router_query result=failed stage=create_socket code=" << platform::lastSocketError();
        return {};
    }
    socket.setReceiveTimeout(200);
    socket.setReuseAddress(true);
    if (!socket.bind("0.0.0.0", 17214)) {
        ORVO_LOG_WARN(kTag) << "router_query result=degraded stage=bind code=" << platform::lastSocketError()
                            << " fallback=dynamic_port";
        // If the fixed local port is taken, the query goes out from a port chosen by the system
        // instead of ending the probe.
        if (!socket.bind("0.0.0.0", 0)) {
            ORVO_LOG_ERROR(kTag) << "router_query result=failed stage=bind_fallback code="
                                 << platform::lastSocketError();
            return {};
        }
    }
    const std::string query = "h3cgwsn";
    if (socket.sendTo(query.data(), static_cast<int>(query.size()), gateway, 17214) < 0) {
        ORVO_LOG_ERROR(kTag) << "router_query result=failed stage=send code=" << platform::lastSocketError();
        return {};
    }
    std::string result;
    std::string text;
    if (receiveText(socket, text) > 0) {
        try {
            result = memberText(parseJsonObject(text, "Failed to parse UDP JSON response"), "gwName");
            // Drops the prefix whatever its case and leaves the rest as it was: "H3C_ab12" becomes
            // "ab12". A name made of the prefix alone becomes empty and so counts as no answer.
            if (result.size() >= 4 && lower(result.substr(0, 4)) == "h3c_") result.erase(0, 4);
        } catch (const std::exception&) {
            ORVO_LOG_ERROR(kTag) << "Failed to parse UDP JSON response";
            result.clear();
        }
    }
    ORVO_LOG_INFO(kTag) << "model_name: " << result;
    return result;
}

// Broadcasts a JSON-RPC search and reads a single reply. Unlike searchUdpH3c it keeps its local
// port 8888 in the fallback and gives up if that port cannot be bound on all interfaces either.
std::string searchUdpBroadcast(const std::string& gateway) {
    platform::UdpSocket socket(platform::SocketFamily::IPv4);
    if (!socket.isValid()) {
        ORVO_LOG_ERROR(kTag) << "router_query result=failed stage=create_socket code=" << platform::lastSocketError();
        return {};
    }
    socket.setReceiveTimeout(1000);
    socket.setBroadcast(true);
    socket.setReuseAddress(true);
    const std::string local = localAddressTowards(gateway, 8887);
    if (!socket.bind(local, 8888)) {
        ORVO_LOG_ERROR(kTag) << "bind with IP failed: " << platform::lastSocketError()
                             << ". Falling back to INADDR_ANY.";
        if (!socket.bind("0.0.0.0", 8888)) {
            ORVO_LOG_ERROR(kTag) << "router_query result=failed stage=bind_fallback code="
                                 << platform::lastSocketError();
            return {};
        }
    }
    const std::string search = R"({"id":"0","jsonrpc":"2.0","method":"Search","params":{"version":"3.0"}})";
    if (socket.sendTo(search.data(), static_cast<int>(search.size()), "255.255.255.255", 8887) < 0) {
        ORVO_LOG_ERROR(kTag) << "router_query result=failed stage=send code=" << platform::lastSocketError();
        return {};
    }
    std::string result;
    std::string text;
    if (receiveText(socket, text) <= 0) {
        ORVO_LOG_ERROR(kTag) << "router_query result=failed stage=receive code=" << platform::lastSocketError();
    } else {
        try {
            const nlohmann::json root = parseJsonObject(text, "Failed to parse UDP broadcast response");
            if (const nlohmann::json* inner = utils::json::findObject(root, "result")) {
                result = memberText(*inner, "ModelName");
            }
            // The nested result object has priority; the top level is tried when the object is
            // missing or holds no usable ModelName.
            if (result.empty()) result = memberText(root, "ModelName");
        } catch (const std::exception&) {
            ORVO_LOG_ERROR(kTag) << "Failed to parse UDP broadcast response";
            result.clear();
        }
    }
    if (!result.empty()) {
        ORVO_LOG_INFO(kTag) << "router_model_discovery result=found method=udp_broadcast";
    } else {
        ORVO_LOG_WARN(kTag) << "router_model_discovery result=not_found method=udp_broadcast";
    }
    return result;
}

// Runs all probes in parallel and returns the answer that arrives first, so the order of the table
// gives no priority and different runs may return different names. An empty string means that none
// answered in time.
std::string lookupRouterModel(const std::string& gateway) {
    ORVO_LOG_INFO(kTag) << "router_model_lookup result=started";
    auto state = std::make_shared<SharedState>();
    std::future<std::string> answer = state->result.get_future();
    // The number of entries must match SharedState::total.
    const std::pair<std::string (*)(const std::string&), const char*> probes[] = {
        {searchSsdp, "SSDP"},          {deviceInfoEx, "DeviceInfoEx"}, {deviceInfo, "DeviceInfo"},
        {searchWnmCheck, "WNM Check"}, {searchUdpH3c, "UDP H3C"},      {searchUdpBroadcast, "UDP Broadcast"},
        {searchCgiWeb, "CGI Web"},
    };
    std::vector<std::future<void>> tasks;
    for (const auto& [probe, name] : probes) {
        try {
            // The future has to be kept: the destructor of a future from std::async blocks until
            // its task ends, so dropping it here would run the probes one after another.
            // std::async copies the shared_ptr and the gateway into the task.
            tasks.push_back(std::async(std::launch::async, runProbe, state, gateway, probe, name));
        } catch (const std::system_error&) {
            // A probe whose thread cannot start never counts as finished; the 5 s wait decides.
        }
    }
    std::string result;
    try {
        // Ends early in two cases: a probe has found a name, or all of them have finished without
        // one.
        if (answer.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
            result = answer.get();
        } else {
            ORVO_LOG_WARN(kTag) << "Router search timed out";
        }
    } catch (const std::exception&) {
        ORVO_LOG_ERROR(kTag) << "router_model_query result=failed reason=exception";
        result.clear();
    }
    // Makes the name a single word: "Acme R1" becomes "Acme-R1". The commas that searchSsdp puts
    // between fields stay.
    for (char& c : result) {
        if (c == ' ') c = '-';
    }
    if (!result.empty()) {
        ORVO_LOG_INFO(kTag) << "router_model_query result=success";
    } else {
        ORVO_LOG_WARN(kTag) << "router_model_query result=not_found";
    }
    // Because of this wait the call can last longer than the 5 seconds above, or than the first
    // answer took: it returns when the slowest probe has ended. The time limits inside the probes
    // therefore bound the whole lookup.
    tasks.clear();  // each future's destructor waits for its probe thread
    return result;
}

}  // namespace host
