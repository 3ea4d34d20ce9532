#pragma once
// Reading JSON with comments (JSONC) as people write it, without losing
// their layout: a comment stripper for parsing and a tolerant scanner that
// gives byte offsets of an object's members for text edits.
//
// White space here is tab, line feed, carriage return and space; comments
// are "//" to the line feed and "/*" to "*/" (an unterminated one runs to
// the end).
//
// Threads: pure functions.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace connector {

// The text without comments and without the one comma that precedes a
// closing "]" or "}" (over white space). Strings are copied untouched.
std::string strip_jsonc(std::string_view text);

struct Member {
    std::string key;         // decoded
    std::size_t key_start;   // the key's opening quote
    std::size_t value_start; // the value's first byte
    std::size_t value_end;   // just past the value
};

// The members of the object whose "{" is at `pos`, or nothing when the
// text there is not an object this scanner can read.
std::optional<std::vector<Member>> object_members(std::string_view text, std::size_t pos);

// The first position at or after `pos` that is neither white space nor
// inside a comment (the text's size at the end).
std::size_t skip_space_and_comments(std::string_view text, std::size_t pos);

// Just past the string whose opening quote is at `pos` (escape-aware), or
// nothing when it runs off the end.
std::optional<std::size_t> string_end(std::string_view text, std::size_t pos);

} // namespace connector
