#pragma once
// The classifier's compiled-in phrase tables. Every entry is lower case:
// they are matched against lower-cased text.

#include <array>
#include <span>
#include <string_view>

namespace engine_errors::tables {

using Phrases = std::span<std::string_view const>;

// A line naming one of these speaks of the MCP server, its token or a tool
// call, not of the engine's own login or session.
inline constexpr std::array<std::string_view, 4> noise_words {
    "mcp", "velorin", "bearer_token_env_var", "tool",
};

inline constexpr std::array<std::string_view, 23> auth_expired {
    "access token could not be refreshed",
    "authentication session could not be refreshed",
    "refresh token has expired",
    "refresh token was already used",
    "refresh token was revoked",
    "refresh_token_reused",
    "refresh_token_expired",
    "invalid_grant",
    "you have since logged out or signed in to another account",
    "please log out and sign in again",
    "please sign in again",
    "please reauthenticate",
    "please re-authenticate",
    "oauth token has expired",
    "token has expired",
    "token is expired",
    "token expired",
    "token was revoked",
    "token has been revoked",
    "session expired",
    "login expired",
    "credentials have expired",
    "api key has expired",
};

inline constexpr std::array<std::string_view, 11> not_logged_in {
    "not logged in",
    "not signed in",
    "please run /login",
    "please log in",
    "please login",
    "sign in with chatgpt",
    "chatgpt authentication required",
    "token data is not available",
    "auth is missing",
    "auth tokens are missing",
    "auth does not expose",
};

// Count only on a line that also names the engine or its vendor.
inline constexpr std::array<std::string_view, 5> login_required {
    "login required", "not authenticated", "unauthenticated", "no credentials", "invalid api key",
};

// The Grok vendor's domain, one of the Grok engine words.
inline constexpr std::string_view grok_vendor_domain = "x.ai";

// Session-missing patterns; "{id}" stands for one id (see classify.cpp).
inline constexpr std::array<std::string_view, 1> claude_session { "no conversation found with session id" };
inline constexpr std::array<std::string_view, 4> codex_session {
    "no rollout found for thread id",
    "no rollout found for conversation id",
    "no saved session found with id",
    "thread not found",
};
inline constexpr std::array<std::string_view, 2> agy_session { "unknown conversation", "conversation {id} not found" };
inline constexpr std::array<std::string_view, 2> cursor_session { "session {id} not found", "chat {id} not found" };
inline constexpr std::array<std::string_view, 3> grok_session {
    "session not found", "unknown session", "session does not exist",
};
inline constexpr std::array<std::string_view, 2> opencode_session { "session not found", "invalid session id" };

inline constexpr std::array<std::string_view, 3> claude_words { "claude", "anthropic", "/login" };
inline constexpr std::array<std::string_view, 3> codex_words { "codex", "chatgpt", "openai" };
inline constexpr std::array<std::string_view, 4> agy_words { "antigravity", "agy", "gemini", "google" };
inline constexpr std::array<std::string_view, 1> cursor_words { "cursor" };
inline constexpr std::array<std::string_view, 3> grok_words { "grok", grok_vendor_domain, "xai" };
inline constexpr std::array<std::string_view, 3> opencode_words { "opencode", "apicallerror", "provider" };

struct EngineTables {
    std::string_view id;
    Phrases session_missing;
    Phrases words;
};

inline constexpr std::array<EngineTables, 6> engines { {
    { "claude", claude_session, claude_words },
    { "codex", codex_session, codex_words },
    { "agy", agy_session, agy_words },
    { "cursor", cursor_session, cursor_words },
    { "grok", grok_session, grok_words },
    { "opencode", opencode_session, opencode_words },
} };

} // namespace engine_errors::tables
