// The messages that name a person through one of the header keys: the sender, receiver and
// partner keys begin with the person's name copy and id, so the person's messages lie together
// from (name copy, id) on.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace qv {

// The mail ids whose name copy and id in `key` (MAI.FromKey, MAI.ToKey or MAI.PairKey) are
// `name` and `id`; `name` as the copy holds it (10 characters for sender and receiver, 25 for
// the partner), compared without regard to case as the key does. Mail must be open; the MAI
// buffer is overwritten.
std::vector<std::uint32_t> mailsOf(int key, std::string_view name, std::uint32_t id);

// Walks the same mails, each in the MAI buffer when `visit` is called, and stops with false
// at the first visit that gives false. A visit may rewrite the mail (a walk goes on past the
// records it rewrites, and the range ends where one of another name copy or id stands).
bool forEachMailOf(int key, std::string_view name, std::uint32_t id,
                   const std::function<bool()>& visit);

// The same for the forum and newsgroup headers: MSG.FromKey or MSG.ToKey.
std::vector<std::uint32_t> messagesOf(int key, std::string_view name, std::uint32_t id);

// The first 10 characters of a last name: the sender and receiver name copy.
std::string_view shortName(std::string_view lastName);

}  // namespace qv
