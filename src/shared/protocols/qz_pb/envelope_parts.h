#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace qz_pb {

struct EnvelopeKind;

// What parsing a peer's qz_pb::Message costs grows with the objects the
// parser makes, not with the message's size: an empty list entry is two
// bytes on the wire and about seventy once parsed, so a 32 MiB list of them
// took a gigabyte. A reader counts the parts of an envelope from its wire
// bytes before it parses them and refuses one with more than its kind may
// have.
//
// Counted as one part each: every occurrence of a message field (each entry
// of a list), every element of a repeated string or bytes field, every
// field the schema does not know or that comes with another wire type (the
// parser keeps those as unknown fields); a packed list of numbers counts one
// part for every 8 of its bytes. Plain strings and numbers are not counted:
// they cost about what they take on the wire.
//
// Pure functions; any thread.

// The parts of `bytes` as an envelope, counted until more than `stopAfter`
// are seen (the result is then stopAfter + 1). None when the bytes do not
// follow the wire format far enough to be counted; such bytes would not
// parse either.
std::optional<std::size_t> countEnvelopeParts(std::string_view bytes, std::size_t stopAfter);

// The most parts an envelope of `kind` may have: the file lists of a
// transfer and a folder's listing may hold kFileTransferMaxListEntries
// entries, every other kind far fewer than kEnvelopeMaxParts.
std::size_t maxEnvelopeParts(const EnvelopeKind& kind);

// Every kind's lists are far shorter than this: 512 clipboard formats, 1500
// file descriptors a segment, 4096 points a drawing, 4096 names an
// existence check.
inline constexpr std::size_t kEnvelopeMaxParts = 16384;

}  // namespace qz_pb
