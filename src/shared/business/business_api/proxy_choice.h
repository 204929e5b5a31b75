#pragma once

// Whether a business request goes through the configured proxy: never for
// localhost, private IPv4 literals or hosts of the bypass list. Pure text
// tests; any thread.

#include <string>
#include <string_view>

namespace shared::business_api {

// 10.x, 127.x, 192.168.x and 172.16-31.x written as text.
bool isPrivateIPv4Host(std::string_view host);
// One of the comma/semicolon-separated entries of `bypass` matches the
// host: the host itself, "*.domain" (also the bare domain), "prefix*", or
// "<local>" (plain names, localhost and private IPv4 literals).
bool bypassListMatches(std::string_view host, std::string_view bypass);
// The request to `host` goes through a configured proxy with this bypass list.
bool proxyAppliesToHost(std::string_view host, std::string_view bypass);

}  // namespace shared::business_api
