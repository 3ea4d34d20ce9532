// The command table against the page's command list: every name, its mode,
// and its JSON arguments in decoding order with their kinds. Each row is
// probed through the real dispatcher without running a body: with the
// earlier arguments valid, a required argument left out must be reported
// missing, and any argument given a map must be reported with its kind.

#include "app/dispatcher.h"
#include "app/table.h"
#include "fake_host.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace app;
using nlohmann::json;

namespace {

// Holds the expected command list as data and probes each real row against it through
// spec.invoke(). For a row, parse() splits the argument text, then the test walks the arguments in
// order and grows an object of valid earlier values, so that each probe fails at exactly the
// argument under test. valid_value() and expected_name() turn a kind into a passing value and into
// the wording of its type error. A new, moved or changed command or argument needs the same change
// in `rows`.
struct Row {
    char const* name;
    Mode mode;
    char const* args; // "key:K ..." with K one of S S? B B? N [S]; (app) and (request) are not JSON
};

// Short names keep one command to a line. The mode S is unrelated to the letter S inside the
// argument text, which is a kind.
constexpr auto S = Mode::Sync;
constexpr auto A = Mode::Async;

// Position counts: the test compares row i with commands()[i]. The rows run from shorter names to
// longer ones, from 8 characters (byo_send) to 21 (connect_client_status).
Row const rows[] = {
    { "byo_send", S, "conv:S text:S" },
    { "byo_stop", A, "conv:S" },
    { "agy_send", S, "conv:S conversationId:S? model:S systemPrompt:S mcpUrl:S mcpToken:S? text:S" },
    { "agy_stop", A, "conv:S" },
    { "byo_start", A, "conv:S sessionId:S resume:B model:S effort:S? systemPrompt:S mcpUrl:S mcpToken:S? webSearch:B" },
    { "doc_fetch", A, "url:S" },
    { "agy_usage", A, "" },
    { "grok_send", S, "conv:S sessionId:S? model:S? effort:S? systemPrompt:S mcpUrl:S mcpToken:S? text:S" },
    { "grok_stop", A, "conv:S" },
    { "byo_status", A, "" },
    { "codex_send", A, "conv:S threadId:S? systemPrompt:S mcpUrl:S mcpToken:S? text:S model:S? effort:S?" },
    { "codex_stop", A, "conv:S" },
    { "agy_status", A, "" },
    { "viewer_open", A, "url:S title:S?" },
    { "connect_cli", A, "client:S repair:B?" },
    { "cursor_send", S, "conv:S chatId:S? model:S? systemPrompt:S mcpUrl:S mcpToken:S? text:S" },
    { "cursor_stop", A, "conv:S" },
    { "grok_status", A, "" },
    { "grok_update", A, "" },
    { "byo_put_file", S, "" },
    { "app_location", S, "" },
    { "relaunch_app", S, "" },
    { "codex_status", A, "" },
    { "codex_models", A, "" },
    { "download_url", A, "url:S name:S" },
    { "claude_models", A, "" },
    { "byo_interrupt", S, "conv:S" },
    { "connect_login", A, "client:S" },
    { "cursor_status", A, "" },
    { "opencode_send", S, "conv:S sessionId:S? model:S? systemPrompt:S mcpUrl:S mcpToken:S? text:S" },
    { "opencode_stop", A, "conv:S" },
    { "save_download", A, "" },
    { "byo_open_login", S, "" },
    { "connect_status", A, "light:B?" },
    { "connect_verify", A, "token:S" },
    { "connect_reveal", S, "client:S" },
    { "agy_open_login", S, "" },
    { "agy_step_output", S, "conversationId:S step:N" },
    { "grok_open_login", S, "" },
    { "opencode_status", A, "" },
    { "local_data_wipe", A, "convs:[S]" },
    { "download_reveal", A, "path:S" },
    { "codex_open_login", S, "user:B?" },
    { "codex_rate_limits", A, "" },
    { "cursor_open_login", S, "" },
    { "local_conv_delete", A, "conv:S model:S sessionId:S" },
    { "cursor_tool_output", S, "path:S" },
    { "local_data_present", A, "" },
    { "opencode_open_login", S, "" },
    { "classify_engine_error", S, "engine:S text:S" },
    { "connect_client_status", A, "client:S light:B?" },
};

struct Arg {
    std::string key, kind;
};

// Splits at blanks, then at the first colon: "url:S title:S?" gives {url, S} and {title, S?}. Each
// word needs its colon. An empty text gives an empty list, so such a row is checked for name,
// position and mode only.
std::vector<Arg> parse(char const* spec)
{
    std::vector<Arg> out;
    std::istringstream in(spec);
    for (std::string word; in >> word;) {
        auto colon = word.find(':');
        out.push_back({ word.substr(0, colon), word.substr(colon + 1) });
    }
    return out;
}

// The first letter decides, so "S?" gets the same value as "S". "[S]" begins with a bracket,
// passes all three tests and ends as the one-element list.
json valid_value(std::string const& kind)
{
    if (kind[0] == 'S')
        return "x";
    if (kind[0] == 'B')
        return true;
    if (kind == "N")
        return 1;
    return json::array({ "x" });
}

// Optional and required kinds share one wording, because an optional argument of the wrong type is
// refused in the same words.
std::string expected_name(std::string const& kind)
{
    if (kind[0] == 'S')
        return "a string";
    if (kind[0] == 'B')
        return "a boolean";
    if (kind == "N")
        return "u32";
    return "a sequence";
}

// Runs the row's decoding only (the probes all fail before the body).
std::string answer_of(CommandSpec const& spec, json body)
{
    apptest::FakeHost host;
    Call call;
    call.name = std::string(spec.name);
    call.body = std::move(body);
    Answer a = spec.invoke(host, call);
    // "<ran>" equals none of the expected texts, so a probe that gets through decoding without an
    // error fails the comparison.
    return a.kind == Answer::Kind::Error ? a.error : "<ran>";
}

} // namespace

TEST(CommandTable, EveryRowHasTheListedNameModeAndArguments)
{
    // Must stop the test on a mismatch, since the loop indexes commands() with positions taken
    // from `rows`.
    ASSERT_EQ(commands().size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        auto const& row = rows[i];
        auto const* spec = find_command(row.name);
        ASSERT_NE(spec, nullptr) << row.name;
        EXPECT_EQ(commands()[i].name, row.name) << "row " << i;
        EXPECT_EQ(spec->mode, row.mode) << row.name;

        auto args = parse(row.args);
        // Grows by one valid argument per round. For viewer_open the first round probes `url` with
        // {} and {"url":{}}, the second probes `title` with {"url":"x","title":{}}.
        json before = json::object();
        for (auto const& arg : args) {
            std::string prefix = "invalid args `" + arg.key + "` for command `" + row.name + "`: ";
            bool optional = arg.kind.back() == '?';
            // Leaving out an optional argument is no error, so this probe would run on to a later
            // argument or into the command's body.
            if (!optional) {
                EXPECT_EQ(answer_of(*spec, before), prefix + "command " + row.name + " missing required key " + arg.key);
            }
            json wrong = before;
            // An empty map suits as the wrong value for every kind, since none of S, B, N and [S]
            // accepts one.
            wrong[arg.key] = json::object();
            EXPECT_EQ(answer_of(*spec, wrong), prefix + "invalid type: map, expected " + expected_name(arg.kind)) << row.name;
            // Optional arguments are filled in as well; what matters is that no earlier key fails
            // before the next one is probed.
            before[arg.key] = valid_value(arg.kind);
        }
    }
}
