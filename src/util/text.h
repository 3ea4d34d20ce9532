#pragma once
// UTF-8 helpers shared by the host modules.
//
// Texts are std::string holding UTF-8. Helpers that read code points never
// fail: an ill-formed sequence reads as U+FFFD, one replacement for each
// maximal ill-formed subpart (the WHATWG / Unicode "best practice" rule), so
// a lossy conversion loses exactly the broken bytes and nothing after them.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace util::text {

inline constexpr char32_t replacement_char = 0xFFFD;

// Decodes the code point starting at `pos` and advances `pos` past it (past
// the maximal ill-formed subpart when the bytes are not valid UTF-8, which
// then reads as U+FFFD). `pos` must be below text.size().
char32_t decode_next(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of `c` (a scalar value; surrogates and values above
// U+10FFFF append U+FFFD).
void append_utf8(std::string& out, char32_t c);

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// `text` with every ill-formed subpart replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

// The longest prefix of `text` holding at most `limit` code points (an
// ill-formed subpart counts as one). Never splits a well-formed sequence.
std::string_view prefix_code_points(std::string_view text, std::size_t limit);

// Number of code points in `text` (ill-formed subparts count as one each).
std::size_t count_code_points(std::string_view text);

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// `text` without White_Space code points at either end.
std::string_view trim_white_space(std::string_view text);

// `text` without the ASCII characters `chars` at either end (by default the
// blanks of protocol lines, settings and tool output).
std::string_view trim_ascii(std::string_view text, std::string_view chars = " \t\r\n\f\v");

// The lines of `text` (views into it): split at each line feed, a carriage
// return right before it dropped with it; a final line feed starts no
// further line, so "" has no lines and "a\n" one.
std::vector<std::string_view> split_lines(std::string_view text);

} // namespace util::text
