// The error classifier against the cases the page relies on: each pass, the
// noise rule, the id patterns, escapes, Unicode lower-casing and the
// command's cut.

#include "engine_errors/classify.h"

#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <optional>
#include <string>

namespace {

// Feeds engine output to the classifier and compares the resulting class name, or the absence of
// one, with what each case expects. The cases go through check, which calls classify_engine_error,
// the entry that looks at a limited stretch of text; one last assertion calls classify directly to
// show that it has no such limit. The tests after the table change one circumstance each: the
// default locale of ICU, then the length of the text.
struct Case {
    char const* what;
    std::string engine;
    std::string text;
    char const* expected; // class name, or nullptr for none
};

void check(Case const& c)
{
    auto const got = engine_errors::classify_engine_error(c.engine, c.text);
    if (c.expected == nullptr)
        EXPECT_FALSE(got.has_value()) << c.what << ": got " << *got;
    else
        EXPECT_EQ(got.value_or("<none>"), c.expected) << c.what;
}

// Rows with two phrases fix the precedence: a missing session beats an expired login, which beats
// not being logged in, wherever the phrases stand in the text. Noise hides only its own line from
// the plain login phrases, but cancels the "login required" rule from any line. That rule also
// needs the engine's word on the same line.
TEST(ClassifyEngineError, SortsTextsIntoTheirConditions)
{
    // An escape sequence runs from "\x1b[" through the next letter: "\x1b[31mtoken" leaves
    // "token", but "\x1b[token expired" loses its "t" and "oken expired" matches nothing. In
    // "session  x; session abc not found" the first "session " is followed by another blank and
    // gives no id, so the search must go on to the second. "İ" lower-cases to "i" plus a combining
    // dot, so "İN" does not become "in".
    Case const cases[] = {
        { "claude's own refusal", "claude", "No conversation found with session ID: 0b1c-22", "session_missing" },
        { "claude's refusal means nothing for codex", "codex", "No conversation found with session ID: 0b1c-22", nullptr },
        { "codex rollout", "codex", "Error: no rollout found for thread id abc", "session_missing" },
        { "cursor plain id", "cursor", "Error: session abc123 not found", "session_missing" },
        { "cursor quoted id with hyphen", "cursor", "session 'ab-cd' not found", "session_missing" },
        { "cursor backquoted prefixed id", "cursor", "chat `chat:9f` not found", "session_missing" },
        { "cursor unicode letters in id", "cursor", "session çalışma1 not found", "session_missing" },
        { "cursor blanks only between the words", "cursor", "session   not found", nullptr },
        { "cursor id then other words", "cursor", "session abc was not found", nullptr },
        { "cursor second occurrence of the head", "cursor", "session  x; session abc not found", "session_missing" },
        { "agy id pattern", "agy", "conversation 42 not found", "session_missing" },
        { "grok plain phrase", "grok", "session not found", "session_missing" },
        { "opencode plain phrase", "opencode", "Session not found", "session_missing" },
        { "session missing beats auth expired after it", "claude",
            "token expired\nNo conversation found with session id x", "session_missing" },
        { "auth expired anywhere beats not logged in", "codex", "not logged in\nsomething\ntoken has expired",
            "auth_expired" },
        { "not logged in", "codex", "Error: Not logged in. Please sign in with ChatGPT", "not_logged_in" },
        { "noise line ignored", "claude", "mcp server: not logged in", nullptr },
        { "service name is noise", "claude", "Velorin: not logged in", nullptr },
        { "tool word is noise", "claude", "Tool call failed: not logged in", nullptr },
        { "bearer env var is noise", "codex", "bearer_token_env_var: token expired", nullptr },
        { "noise on one line only hides that line", "claude", "mcp: not logged in\ntoken expired", "auth_expired" },
        { "login required with engine word", "claude", "Claude: login required", "not_logged_in" },
        { "login required without engine word", "claude", "login required", nullptr },
        { "login required but noise elsewhere", "claude", "Claude: login required\ncalling tool x", nullptr },
        { "cursor unauthenticated", "cursor", "Cursor API: Unauthenticated", "not_logged_in" },
        { "grok vendor domain", "grok", "api.x.ai: no credentials", "not_logged_in" },
        { "engine word on another line", "claude", "login required\nclaude exited", nullptr },
        { "unknown engine still knows auth phrases", "foo", "token expired", "auth_expired" },
        { "unknown engine has no session patterns", "foo", "session not found", nullptr },
        { "unknown engine has no login-required rule", "foo", "foo: login required", nullptr },
        { "engine ids are case-sensitive", "Claude", "No conversation found with session id x", nullptr },
        { "colour sequences stripped", "claude", "\x1b[31mtoken\x1b[0m \x1b[1;33mexpired\x1b[0m", "auth_expired" },
        { "escape without bracket does not hide the text", "claude", "\x1btoken expired", "auth_expired" },
        { "unterminated sequence removes the rest", "claude", "not logged in\x1b[12", "not_logged_in" },
        { "sequence eats up to a letter across text", "claude", "\x1b[token expired", nullptr },
        { "crlf lines", "claude", "mcp error\r\nplease log in\r\n", "not_logged_in" },
        { "upper case ASCII", "codex", "TOKEN EXPIRED", "auth_expired" },
        { "dotted capital I does not become plain i", "codex", "NOT LOGGED \xC4\xB0N", nullptr },
        { "dotless small i is not i", "codex", "not logged \xC4\xB1n", nullptr },
        { "empty", "claude", "", nullptr },
        { "blank", "claude", " \t\n\r\n \xE2\x80\x83", nullptr },
        { "ill-formed bytes do not hide a phrase", "claude", "\xFF\xFEtoken expired\xC3", "auth_expired" },
    };
    for (auto const& c : cases)
        check(c);
}

// A Turkish user's default locale must not change how ASCII capitals fold
// (under Turkish rules 'I' lower-cases to dotless 'ı').
TEST(ClassifyEngineError, TurkishDefaultLocaleDoesNotChangeFolding)
{
    // Copied into a string because the pointer belongs to ICU and the name is needed after the
    // default has changed.
    std::string const saved = uloc_getDefault();
    UErrorCode err = U_ZERO_ERROR;
    uloc_setDefault("tr_TR", &err);
    ASSERT_TRUE(U_SUCCESS(err));
    // With Turkish folding "IN" would become "ın" and the phrase would be missed.
    check({ "capital I under a Turkish locale", "codex", "NOT LOGGED IN", "not_logged_in" });
    check({ "capital I in a session pattern", "claude", "NO CONVERSATION FOUND WITH SESSION ID", "session_missing" });
    // ICU calls do nothing when the code passed in already holds an error, so it is cleared before
    // each use.
    err = U_ZERO_ERROR;
    // The default locale holds for the whole process; left at tr_TR it would reach the tests that
    // run later.
    uloc_setDefault(saved.c_str(), &err);
}

TEST(ClassifyEngineError, LooksAtTheFirstTwentyThousandCodePoints)
{
    // "ü" is two bytes: the cut counts code points, not bytes.
    auto const pad = [](std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i)
            s += "\xC3\xBC";
        return s;
    };
    // "token expired" has 13 characters, and 19987 + 13 = 20000, so its last letter is the last
    // one looked at. The padding alone is 39974 bytes, so a cut by bytes would already lose the
    // phrase here.
    check({ "phrase ending at the cut", "codex", pad(19987) + "token expired", "auth_expired" });
    // One more letter of padding makes 20001, and only "token expire" is left.
    check({ "phrase crossing the cut", "codex", pad(19988) + "token expired", nullptr });
    check({ "phrase after the cut", "codex", pad(20000) + "\ntoken expired", nullptr });

    // The function itself has no limit.
    auto const long_text = std::string(30000, 'x') + "\ntoken expired";
    // The phrase starts after 30001 characters, well past the cut, and is still found. This call
    // returns the enum value, not its name.
    EXPECT_EQ(engine_errors::classify("codex", long_text), engine_errors::ErrorClass::AuthExpired);
}

} // namespace
