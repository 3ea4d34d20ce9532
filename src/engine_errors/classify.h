#pragma once
// Engine error classification.
//
// An engine run that fails leaves free text (the agent's error output, an
// error event, a host message). classify() sorts it into the three
// conditions the page knows how to handle: the engine's stored session is
// gone, its login expired, or it is not logged in. Anything else is no
// condition. The classifier is a pure function; any thread may call it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace engine_errors {

// In order of precedence.
enum class ErrorClass {
    SessionMissing, // "session_missing"
    AuthExpired,    // "auth_expired"
    NotLoggedIn,    // "not_logged_in"
};

// The name the page knows the class by.
std::string_view class_name(ErrorClass c);

// Classifies `text` (UTF-8; ill-formed bytes read as U+FFFD) for the engine
// id `engine` ("claude", "codex", "agy", "cursor", "grok", "opencode"; any
// other id is accepted and only has no engine-specific tables). No length
// limit of its own.
std::optional<ErrorClass> classify(std::string_view engine, std::string_view text);

// How many code points of the page's text the command looks at.
inline constexpr std::size_t command_text_limit = 20000;

// The body of the page's command `classify_engine_error` {engine, text}:
// classifies the first 20,000 code points of `text` and answers the class
// name, or nothing (JSON null). Never fails.
std::optional<std::string> classify_engine_error(std::string_view engine, std::string_view text);

} // namespace engine_errors
