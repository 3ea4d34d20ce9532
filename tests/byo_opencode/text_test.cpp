// The OpenCode engine's text rules: escapes, log messages, the model
// filter, the log filter, the usage line and the status parsers.

#include "byo_opencode/opencode.h"

#include <gtest/gtest.h>

using namespace byo_opencode;

// Escapes are cut out while the text around them, multi-byte characters included, passes through
// unchanged. A sequence with no final letter takes the rest of the line with it, so
// "open\x1b[12;3" becomes "open".
TEST(OpencodeText, StripAnsiDropsEscapeSequencesAndLoneEscapes)
{
    struct Case {
        std::string in, out;
    };
    // The literal "a\x1b" "bc" is split because a hex escape swallows all hex digits after it, and
    // b and c are hex digits. Joined, it would be a different string.
    std::vector<Case> cases {
        { "\x1b[31mHata\x1b[0m: yok", "Hata: yok" },
        { "a\x1b" "bc", "abc" },            // a lone ESC goes, the next character stays
        { "a\x1b\x1b[1mb", "ab" },           // the second ESC starts a sequence
        { "end\x1b", "end" },
        { "open\x1b[12;3", "open" },         // an unfinished sequence runs to the end
        { "zero\xE2\x80\x8Bwidth", "zero\xE2\x80\x8Bwidth" }, // only escapes are dropped
    };
    for (auto const& c : cases)
        EXPECT_EQ(strip_ansi(c.in), c.out) << c.in;
}

TEST(OpencodeText, LogErrorMessagePrefersTheEscapedMarkerAndCutsAt300)
{
    // A message of nullopt means the line has no usable text, which differs from an empty message.
    struct Case {
        std::string line;
        std::optional<std::string> message;
    };
    // The text is longer than the limit of 300 and plain ASCII, so bytes and characters count the
    // same here.
    std::string const long_text(400, 'x');
    // Two spellings of the marker are searched: the one with backslashes, from JSON inside a
    // quoted string, and the plain one. A blank escaped message falls back to the plain one, so "
    // " yields "outer". A missing closing quote lets the message run to the end of the line. A
    // space after the colon breaks the marker, so "spaced" is not found.
    std::vector<Case> cases {
        { R"(ERROR service=llm error={"message":"Rate limit"} x)", "Rate limit" },
        { R"(ERROR service=llm body="{\"message\":\"Invalid key\",\"x\":1}" "message":"outer")", "Invalid key" },
        { R"(ERROR service=llm body="{\"message\":\"  \"}" "message":"outer")", "outer" },
        { R"(ERROR service=llm "message":"unterminated)", "unterminated" },
        { R"(ERROR service=llm "message":"   ")", std::nullopt },
        { R"(ERROR service=llm "message": "spaced")", std::nullopt },
        { "ERROR service=llm \"message\":\"" + long_text + "\"", std::string(300, 'x') },
        { "INFO service=llm stream", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(log_error_message(c.line), c.message) << c.line;
}

TEST(OpencodeText, CleanModelDropsWhiteSpaceAndControlsAndKeepsTheLimit)
{
    // White space goes from the middle as well as the ends: the tab before "-sonnet" disappears
    // and the two halves join.
    EXPECT_EQ(clean_model(" anthropic/claude\t-sonnet\n", 160), "anthropic/claude-sonnet");
    // NBSP and NEL are two bytes each in UTF-8, so the cleaning has to work on decoded characters.
    // The literals are split because b and c would otherwise be read as further hex digits.
    EXPECT_EQ(clean_model("a\xC2\xA0" "b\xC2\x85" "c\x7f", 160), "abc"); // NBSP, NEL, DEL
    EXPECT_EQ(clean_model("\xE3\x80\x80", 160), "");                      // ideographic space only
    EXPECT_EQ(clean_model(std::string(200, 'm'), 160), std::string(160, 'm'));
    // The limit counts characters, not bytes: the three letters that stay take six bytes, and none
    // of them is cut in half.
    EXPECT_EQ(clean_model("ğüş/ı", 3), "ğüş");
}

TEST(OpencodeText, TheLogFilterKeepsProviderMessagesAndPlainLinesOnly)
{
    // One filter sees all the steps, because it remembers what kind of line came before. Moving or
    // removing a step can change what a later indented line yields.
    LogFilter f;
    // A step gives the text kept for the excerpt, whether the line shows the answer moving on, and
    // whether it counts as a provider error. The last two are false unless a row says otherwise.
    struct Step {
        std::string line;
        std::optional<std::string> keep;
        bool progress = false;
        bool provider_error = false;
    };
    // An indented line shares the fate of the line before it: the stack line after the ERROR
    // record is dropped, the one after "plain failure" is kept. Progress is reported for the
    // message.part types at INFO, not at WARN. A WARN from the llm service is kept as text but is
    // no provider error. In the logfmt records error.error is unescaped first, and if it holds
    // JSON with a message, that message alone is kept. Without a level the line is plain text.
    std::vector<Step> steps {
        { "INFO  t service=bus type=message.part.delta", std::nullopt, true },
        { "INFO  t service=bus type=message.part.updated", std::nullopt, true },
        { "WARN  t service=bus type=message.part.delta", std::nullopt, false },
        { R"(ERROR t service=llm error={"message":"quota limit"})", "quota limit", false, true },
        { "    at stream (llm.ts:1)", std::nullopt }, // continuation of a record
        { "", std::nullopt },
        { R"(WARN  t service=llm "message":"slow")", "slow", false, false },
        { "\x1b[31mplain failure\x1b[0m", "plain failure" },
        { "   indented after a plain line", "   indented after a plain line" },
        { "", std::nullopt },                           // blank: dropped
        { "ERROR t service=session failed", std::nullopt }, // not the provider's
        { "ERRORS are not records", "ERRORS are not records" },
        { std::string(350, 'p'), std::string(300, 'p') },
        // The logfmt records of newer releases.
        { R"(timestamp=2026-01-01T00:00:00Z level=INFO run=1 message=stream providerID=opencode modelID=m)", std::nullopt },
        { R"(timestamp=2026-01-01T00:00:00Z level=ERROR run=1 message="stream error" providerID=opencode error.error="TypeError: getaddrinfo \"x\" EAI_AGAIN")",
            R"(TypeError: getaddrinfo "x" EAI_AGAIN)", false, true },
        { "  continuation of a logfmt record", std::nullopt },
        { R"(timestamp=t level=ERROR message="stream error" providerID=a error.error="{\"message\":\"Invalid API key\"}")",
            "Invalid API key", false, true },
        { R"(timestamp=t level=ERROR message="Failed to fetch models.dev" cause=Timeout)", std::nullopt },
        { R"(timestamp=t level=WARN message=slow providerID=a error=bare)", std::nullopt },
        { R"(timestamp=t level=INFO message=publish type=message.part.delta)", std::nullopt, true },
        { R"(timestamp=t level=DEBUG message=x)", std::nullopt },
        { "timestamp=t but no level", "timestamp=t but no level" },
    };
    for (auto const& s : steps) {
        // Call feed once for each line: a second call just to read another field would move the
        // filter's state on.
        auto seen = f.feed(s.line);
        EXPECT_EQ(seen.keep, s.keep) << s.line;
        EXPECT_EQ(seen.progress, s.progress) << s.line;
        EXPECT_EQ(seen.provider_error, s.provider_error) << s.line;
    }
}

TEST(OpencodeText, TheUsageLineSumsTheAssistantMessagesAfterTheLastUserMessage)
{
    // The export has words before its JSON and white space after it, and both are accepted. The
    // assistant message with 1000 input tokens stands before the last user message and must not be
    // counted, nor must the system message with 99.
    std::string const exported = R"(Exporting... {"messages":[
        {"info":{"role":"user"},"parts":[]},
        {"info":{"role":"assistant","tokens":{"input":1000},"cost":5},"parts":[{"type":"text","text":"old"}]},
        {"info":{"role":"user"},"parts":[{"type":"text","text":"soru"}]},
        {"info":{"role":"assistant","tokens":{"input":10,"output":20,"reasoning":3,"cache":{"read":4,"write":5}},"cost":0.5},
         "parts":[{"type":"step-start"},{"type":"text","text":"A","id":"p1"},{"type":"tool","tool":"velorin_ara"}]},
        {"info":{"role":"system","tokens":{"input":99}}},
        {"info":{"role":"assistant","tokens":{"input":1,"output":"2","reasoning":1.5,"cache":{"read":18446744073709551615}},"cost":"x"},
         "parts":[{"type":"reasoning"},{"type":"text","text":"B"}]}
    ]}
    )";
    // Input is 10 + 1 = 11. The second message adds nothing else: its output is a string, its
    // reasoning a fraction, its cache read is 2^64 - 1, too large for a signed 64-bit count, and
    // its cost is text. Only text and tool parts stay, with their keys in the exported order,
    // since the line is compared as a string.
    EXPECT_EQ(usage_line(exported, "ses_1"),
        R"({"type":"velorin_turn","sessionID":"ses_1","parts":[{"type":"text","text":"A","id":"p1"},{"type":"tool","tool":"velorin_ara"},{"type":"text","text":"B"}],)"
        R"("usage":{"input":11,"output":20,"reasoning":3,"cache_read":4,"cache_write":5,"cost":0.5}})");
    // A user message with no answer after it is a valid turn of zero usage, so a line still comes
    // out.
    EXPECT_EQ(usage_line(R"({"messages":[{"info":{"role":"assistant"}},{"info":{"role":"user"}}]})", "ses_2"),
        R"({"type":"velorin_turn","sessionID":"ses_2","parts":[],"usage":{"input":0,"output":0,"reasoning":0,"cache_read":0,"cache_write":0,"cost":0.0}})");
    // No line comes out when there is no JSON, no user message to start from, messages that are
    // not an array, or text after the closing brace.
    for (std::string bad : { "no json here", R"({"messages":[]})", R"({"messages":[{"info":{"role":"assistant"}}]})",
             R"({"messages":{}})", R"({"messages":[{"info":{"role":"user"}}]} trailing)" })
        EXPECT_EQ(usage_line(bad, "ses_3"), std::nullopt) << bad;
}

TEST(OpencodeText, ProvidersSplitAtTheColourChangeOrTheLastSpaceAndEnvironmentOnesAreEnv)
{
    // The first kind of leading symbol opens a section, the second lists an entry. The sample
    // mixes CRLF, padding and missing colour resets, and has one entry with a colour change but no
    // name.
    std::string const text = "\xE2\x94\x8C  Credentials ~/.local/share/opencode/auth.json\r\n"
                             "\xE2\x97\x8F  Anthropic \x1b[90moauth\x1b[0m\n"
                             "\xE2\x97\x8F  Open Router  api  \n"
                             "\xE2\x97\x8F  Solo\n"
                             "\xE2\x97\x8F    \x1b[90mapi\n"
                             "\xE2\x94\x8C  \x1b[1mEnvironment\x1b[0m\n"
                             "\xE2\x97\x8F  Google \x1b[90mGOOGLE_API_KEY\n"
                             "\xE2\x97\x8F  Groq GROQ_API_KEY\n"
                             "\xE2\x94\x8C  Credentials again\n"
                             "\xE2\x97\x8F  Mistral api\n";
    auto providers = parse_providers(text);
    std::vector<std::pair<std::string, std::string>> got;
    for (auto const& p : providers)
        got.emplace_back(p.name, p.kind);
    // "Open Router  api" splits at its last space, so the name keeps its inner one. "Solo" has
    // nothing to split and gets an empty kind, and the nameless entry is left out. Under
    // Environment the variable's name is replaced by "env" until the next heading, which is why
    // Mistral is "api" again.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>> { { "Anthropic", "oauth" }, { "Open Router", "api" },
                       { "Solo", "" }, { "Google", "env" }, { "Groq", "env" }, { "Mistral", "api" } }));
}

TEST(OpencodeText, ModelsKeepToolCallersWithTheirNames)
{
    // A line of the form provider/model starts a model, and the JSON below describes it. Colour,
    // trailing blanks and CRLF must not reach the id, while indented lines and lines with inner
    // spaces must not pass for ids.
    std::string const text = "header line\n"
                             "anthropic/claude-sonnet-4\r\n"
                             "{\n  \"name\": \"Claude Sonnet 4\",\n  \"capabilities\": {\"toolcall\": true}\n}\n"
                             "openai/embed\n"
                             "{\"name\":\"Embed\",\"capabilities\":{\"toolcall\":false}}\n"
                             "\x1b[1mopencode/grok\x1b[0m  \n"
                             "{\"name\": 7}\n"
                             "  indented/line is description\n"
                             "has space/x y\n"
                             "ollama/llama3\n";
    auto models = parse_models(text);
    std::vector<std::vector<std::string>> got;
    for (auto const& m : models)
        got.push_back({ m.id, m.name, m.provider });
    // Only an explicit toolcall of false removes a model, as with openai/embed. Models without a
    // usable name or without any description stay and show their id as the name.
    EXPECT_EQ(got, (std::vector<std::vector<std::string>> { { "anthropic/claude-sonnet-4", "Claude Sonnet 4", "anthropic" },
                       { "opencode/grok", "opencode/grok", "opencode" }, { "ollama/llama3", "ollama/llama3", "ollama" } }));
}
