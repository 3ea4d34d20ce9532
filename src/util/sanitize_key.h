#pragma once
// The key filter every engine shares: turns a conversation id or an engine
// session id into a key that is safe as a table key and as one path
// component.

#include <cstddef>
#include <string>
#include <string_view>

// Keeps, in order, the characters of `text` that are ASCII letters, ASCII
// digits, '-' or '_' and drops every other byte (so a multi-byte character
// disappears whole); stops once `limit` characters are kept. The result may
// be empty. Engines use a limit of 80. Ids of the form "local-" followed by
// ASCII letters, digits and '-' (up to 80 bytes) come out unchanged.
std::string sanitize_key(std::string_view text, std::size_t limit);
