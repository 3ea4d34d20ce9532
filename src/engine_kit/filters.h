#pragma once
// Filters for what the page sends the engines: conversation keys, session
// ids, model and effort names.
//
// A conversation id becomes a key by sanitize_key (ASCII letters, digits,
// '-' and '_', at most 80). An id the filter would change is refused rather
// than used: two different ids filtering to one key would share a session
// and its files, and an id beginning with '-' would reach an agent's
// command line as an option.
//
// Threads: pure functions.

#include "util/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace engine_kit {

inline constexpr std::size_t key_limit = 80;

inline constexpr std::string_view invalid_conv_text = "geçersiz sohbet kimliği";
inline constexpr std::string_view invalid_session_text = "geçersiz oturum kimliği";

// The key of `id`: refused (with `refusal`) when empty after filtering,
// changed by it, or beginning with '-'.
util::Result<std::string> checked_key(std::string_view id, std::string_view refusal);

inline util::Result<std::string> conv_key(std::string_view conv) { return checked_key(conv, invalid_conv_text); }
inline util::Result<std::string> session_key(std::string_view id) { return checked_key(id, invalid_session_text); }

// The id an agent resumes by (a chat, session or conversation id), filtered
// like a key: none when the filter leaves nothing or a leading '-'.
std::optional<std::string> resume_id(std::optional<std::string> const& id);

// 1 to 64 bytes, not beginning with '-', only ASCII letters and digits and
// '-', '.', '_', '[', ']' ("sonnet[1m]" is valid).
bool valid_model(std::string_view model);

// Exactly "low", "medium", "high", "xhigh" or "max".
bool valid_effort(std::string_view effort);

// The model filter of the per-turn engines: every white-space character
// (Unicode White_Space) and every control character (U+0000-U+001F,
// U+007F-U+009F) dropped, then at most `limit` characters kept. An empty
// result means no model was given; each engine adds its own rule (none
// lets a model beginning with '-' reach a command line as an option).
std::string clean_model(std::string_view model, std::size_t limit);

} // namespace engine_kit
