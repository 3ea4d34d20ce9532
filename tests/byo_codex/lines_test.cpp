// App-server notifications in exec form, server-request replies, error
// lines, and the readers of status, models and rate limits.

#include "support.h"

using namespace codextest;
using byo_codex::Json;
using byo_codex::Out;

namespace {

// Drives the engine's conversion functions with literal JSON and text and compares the exact
// strings they give back, without the bench or a fake program. Notifications go through feed,
// which parses the params, passes them to on_notification with the caller's TurnState and flattens
// the outputs into strings, so one comparison covers content, number and order. A rate limit
// output gets the prefix "limits:" to keep it apart from an exec line. The state is taken by
// reference: repeated calls on one state act as successive messages, while a fresh state isolates
// a case. The remaining tests call their converters directly.
std::vector<std::string> feed(byo_codex::TurnState& ts, std::string const& method, std::string const& params)
{
    std::vector<std::string> lines;
    for (auto const& o : byo_codex::on_notification(ts, method, Json::parse(params)))
        lines.push_back(o.kind == Out::Kind::Line ? o.line : "limits:" + o.limits.dump());
    return lines;
}

using Lines = std::vector<std::string>;

} // namespace

// Each row gets its own state and lists all lines that one notification must yield; an empty list
// means it is swallowed.
TEST(CodexLines, NotificationsBecomeExecLines)
{
    // Gaps are pinned as well as values. A delta without itemId passes with item_id null, but an
    // empty delta gives no line. A tool call without server, tool or arguments gets null for each,
    // and a result without content gets an empty array.
    struct Case {
        char const* method;
        char const* params;
        Lines want;
    } cases[] {
        { "item/agentMessage/delta", R"({"itemId":"m1","delta":"Mer"})", { R"({"type":"agent_message.delta","item_id":"m1","delta":"Mer"})" } },
        { "item/agentMessage/delta", R"({"itemId":"m1","delta":""})", {} },
        { "item/agentMessage/delta", R"({"delta":"x"})", { R"({"type":"agent_message.delta","item_id":null,"delta":"x"})" } },
        { "item/completed", R"({"item":{"type":"agentMessage","id":"m1","text":"Merhaba"}})",
            { R"({"type":"item.completed","item":{"id":"m1","type":"agent_message","text":"Merhaba"}})" } },
        { "item/started", R"({"item":{"type":"mcpToolCall","id":"c1","server":"velorin","tool":"ara","arguments":{"q":1},"status":"inProgress"}})",
            { R"({"type":"item.started","item":{"id":"c1","type":"mcp_tool_call","server":"velorin","tool":"ara","arguments":{"q":1},"status":"in_progress","result":null,"error":null}})" } },
        { "item/completed", R"({"item":{"type":"mcpToolCall","id":"c1","status":"failed","result":{"structuredContent":{"a":1}},"error":{"message":"x"}}})",
            { R"({"type":"item.completed","item":{"id":"c1","type":"mcp_tool_call","server":null,"tool":null,"arguments":null,"status":"failed","result":{"content":[],"structured_content":{"a":1}},"error":{"message":"x"}}})" } },
        { "item/started", R"({"item":{"type":"agentMessage"}})", {} },
        { "item/completed", R"({"item":{"type":"commandExecution"}})", {} },
        { "error", R"({"error":{"message":"yavaş"},"willRetry":true})", { R"({"type":"error","message":"yavaş","will_retry":true})" } },
        { "error", R"({})", { R"({"type":"error","message":"","will_retry":null})" } },
        { "thread/started", R"({})", {} },
        { "item/agentMessage/delta", R"({"threadId":"th-2","delta":"x"})", {} },
        { "item/agentMessage/delta", R"({"threadId":"th-1","delta":"x"})", { R"({"type":"agent_message.delta","item_id":null,"delta":"x"})" } },
        { "account/rateLimits/updated", R"({"rateLimits":{"limitId":"other","primary":{"usedPercent":1}}})", {} },
        { "account/rateLimits/updated", R"({"threadId":"th-2","rateLimits":{"primary":{"usedPercent":42,"windowDurationMins":300.5}}})",
            { R"(limits:{"primary":{"used_percent":42.0,"window_minutes":null,"resets_at":null},"secondary":null,"plan_type":null,"source":"push"})" } },
    };
    for (auto const& c : cases) {
        byo_codex::TurnState ts;
        // With the state bound to th-1, a delta marked th-2 is dropped, while one marked th-1 or
        // carrying no threadId passes. Rate limits ignore the thread and are filtered by limitId
        // instead. In the th-2 row, usedPercent 42 becomes 42.0, and 300.5, not being a whole
        // number, turns window_minutes into null.
        ts.thread_id = "th-1";
        EXPECT_EQ(feed(ts, c.method, c.params), c.want) << c.method << " " << c.params;
    }
}

TEST(CodexLines, TurnEndsCarryUsageStatusAndTheStopFilter)
{
    byo_codex::TurnState ts;
    // Set by hand so that the check after turn/completed sees a change from true to false.
    ts.active = true;
    EXPECT_EQ(feed(ts, "turn/completed", R"({"turn":{"status":"completed"}})"), Lines { R"({"type":"turn.completed"})" });
    EXPECT_FALSE(ts.active);
    // The totals stay in the state until the next turn/completed, which prints them. Counts that
    // were not given come out as null, not 0; before this update the usage key was absent
    // altogether.
    feed(ts, "thread/tokenUsage/updated", R"({"tokenUsage":{"total":{"inputTokens":10,"outputTokens":3}}})");
    EXPECT_EQ(feed(ts, "turn/completed", R"({"turn":{"status":"completed"}})"),
        Lines { R"({"type":"turn.completed","usage":{"input_tokens":10,"cached_input_tokens":null,"output_tokens":3,"reasoning_output_tokens":null}})" });

    // Details are appended in brackets only when they have text: M and D give "M (D)", an empty D
    // leaves "M". The first row needs the raw string delimiter x because its text contains a
    // bracket followed by a quote, which would end a plain literal.
    struct Case {
        char const* params;
        char const* want;
    } cases[] {
        { R"({"turn":{"status":"failed","error":{"message":"M","additionalDetails":"D"}}})", R"x({"type":"turn.failed","error":{"message":"M (D)"}})x" },
        { R"({"turn":{"status":"failed","error":{"message":"M","additionalDetails":""}}})", R"({"type":"turn.failed","error":{"message":"M"}})" },
        { R"({"turn":{"status":"failed"}})", R"({"type":"turn.failed","error":{"message":"Codex hata verdi"}})" },
        { R"({"turn":{"status":"interrupted"}})", R"({"type":"turn.interrupted"})" },
    };
    for (auto const& c : cases) {
        byo_codex::TurnState fresh;
        EXPECT_EQ(feed(fresh, "turn/completed", c.params), Lines { c.want }) << c.params;
    }

    byo_codex::TurnState stopping;
    stopping.active = true;
    feed(stopping, "turn/started", R"({"turn":{"id":"tu-1"}})");
    EXPECT_EQ(stopping.turn_id, std::optional<std::string>("tu-1"));
    // From here the turn's lines are held back, but a rate limit update still comes through.
    stopping.interrupt_requested = true;
    EXPECT_TRUE(feed(stopping, "item/agentMessage/delta", R"({"delta":"x"})").empty());
    EXPECT_EQ(feed(stopping, "account/rateLimits/updated", R"({"rateLimits":{"limitId":"codex","primary":{"usedPercent":5}}})").size(), 1u);
    // The end of a stopped turn is silent, yet it must clear the flag and the turn id. A flag left
    // set would swallow the next turn's delta as well.
    EXPECT_TRUE(feed(stopping, "turn/completed", R"({"turn":{"status":"interrupted"}})").empty());
    EXPECT_FALSE(stopping.interrupt_requested);
    EXPECT_FALSE(stopping.turn_id);
    EXPECT_EQ(feed(stopping, "item/agentMessage/delta", R"({"delta":"y"})").size(), 1u);
}

// The reply repeats the id with its JSON type: 7 stays a number, "a" a string and null stays null.
TEST(CodexLines, ServerRequestsAreDeclinedInTheirShape)
{
    std::string const r = "Bu ortamda yalnız velorin MCP araçları kullanılabilir.";
    // Method names are matched with their case: execCommandApproval gets a denied decision, while
    // ExecCommandApproval falls to error -32601, the JSON-RPC code for an unknown method.
    struct Case {
        Json id;
        char const* method;
        std::string want;
    } cases[] {
        { 7, "item/commandExecution/requestApproval", R"({"jsonrpc":"2.0","id":7,"result":{"decision":"decline"}})" },
        { "a", "item/fileChange/requestApproval", R"({"jsonrpc":"2.0","id":"a","result":{"decision":"decline"}})" },
        { 1, "execCommandApproval", R"({"jsonrpc":"2.0","id":1,"result":{"decision":{"denied":{"rejection":")" + r + "\"}}}}" },
        { 2, "applyPatchApproval", R"({"jsonrpc":"2.0","id":2,"result":{"decision":{"denied":{"rejection":")" + r + "\"}}}}" },
        { 3, "item/permissions/requestApproval", R"({"jsonrpc":"2.0","id":3,"result":{"permissions":{},"scope":"turn"}})" },
        { 4, "item/tool/requestUserInput", R"({"jsonrpc":"2.0","id":4,"result":{"answers":{}}})" },
        { 5, "mcpServer/elicitation/request", R"({"jsonrpc":"2.0","id":5,"result":{"action":"decline","content":null,"_meta":null}})" },
        { 6, "ExecCommandApproval", R"({"jsonrpc":"2.0","id":6,"error":{"code":-32601,"message":")" + r + "\"}}" },
        { nullptr, "anything/else", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32601,"message":")" + r + "\"}}" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(byo_codex::server_request_reply(c.id, c.method).dump(), c.want) << c.method;
}

TEST(CodexLines, ErrorLinesPreferErrorsAndDropColours)
{
    using L = std::vector<std::string>;
    // An ERROR or Error line beats a later plain one; without such a line the last one that is not
    // blank is taken, and lower-case "error" earns no preference. Overlong text is cut, here from
    // 800 characters to 600.
    struct Case {
        L lines;
        std::optional<std::string> want;
    } cases[] {
        { { "ERROR: a", "", "plain" }, "ERROR: a" },
        { { "Error: b", "plain" }, "Error: b" },
        { { "error lower", "plain", "  " }, "plain" },
        { { "\x1b[31mERROR red\x1b[0m", "x" }, "ERROR red" },
        { { "", "   " }, std::nullopt },
        { {}, std::nullopt },
        { { std::string(800, 'E') }, std::string(600, 'E') },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(byo_codex::last_error_line(c.lines), c.want);
        // The empty test comes first because lines[0] needs an element. Only the first line is
        // searched for an escape byte, so a row with colours further down would be compared for
        // exec_excerpt too.
        if (c.lines.empty() || c.lines[0].find('\x1b') == std::string::npos) {
            EXPECT_EQ(byo_codex::exec_excerpt(c.lines), c.want);
        }
    }
}

TEST(CodexStatusReaders, LoginModelsAndLimitWindows)
{
    using P = std::pair<bool, std::optional<std::string>>;
    // The flag and the text are judged apart: with false the method is still read, but the login
    // does not count. Trailing dots are not part of the method.
    EXPECT_EQ(byo_codex::parse_login("Logged in using ChatGPT.\n", true), (P { true, "ChatGPT" }));
    EXPECT_EQ(byo_codex::parse_login("x\r\nLogged in using an API key using env...\n", true), (P { true, "an API key" }));
    EXPECT_EQ(byo_codex::parse_login("Logged in using ChatGPT", false), (P { false, "ChatGPT" }));
    EXPECT_EQ(byo_codex::parse_login("logged in using ChatGPT", true), (P { false, std::nullopt }));
    EXPECT_EQ(byo_codex::parse_login("Logged in", true), (P { true, std::nullopt }));

    // Two of the five entries survive: "hidden" is not listed, and the slugs "Upper" and "-x" are
    // rejected although they are.
    auto models = byo_codex::convert_models(Json::parse(R"([
        {"slug":"gpt-5","visibility":"list","display_name":"GPT-5","description":"d","default_reasoning_level":"high",
         "supported_reasoning_levels":[{"effort":"low"},{"effort":"medium"},{"effort":"high"},{"effort":"none"},{"effort":"low"}]},
        {"slug":"hidden","visibility":"hide"}, {"slug":"Upper","visibility":"list"}, {"slug":"-x","visibility":"list"},
        {"slug":"bare","visibility":"list"}])"));
    ASSERT_EQ(models.size(), 2u);
    // Efforts keep their order and the repeated low; only none is dropped.
    EXPECT_EQ(byo_codex::to_json(models[0]).dump(),
        R"({"slug":"gpt-5","name":"GPT-5","description":"d","default_effort":"high","efforts":["low","medium","high","low"]})");
    EXPECT_EQ(byo_codex::to_json(models[1]).dump(), R"({"slug":"bare","name":"","description":null,"default_effort":null,"efforts":[]})");

    // A window without usedPercent does not count, and with secondary null nothing is left to
    // report.
    EXPECT_FALSE(byo_codex::parse_rpc_rate_limits(Json::parse(R"({"rateLimits":{"primary":{"windowDurationMins":5},"secondary":null}})")));
    EXPECT_FALSE(byo_codex::parse_rpc_rate_limits(Json::parse(R"({"limits":{}})")));
    auto live = byo_codex::parse_rpc_rate_limits(Json::parse(
        R"({"rateLimits":{"primary":{"usedPercent":42,"windowDurationMins":300,"resetsAt":17},"secondary":{"usedPercent":1.5},"planType":"pro"}})"));
    ASSERT_TRUE(live);
    EXPECT_EQ(live->dump(), R"({"primary":{"used_percent":42.0,"window_minutes":300,"resets_at":17},"secondary":{"used_percent":1.5,"window_minutes":null,"resets_at":null},"plan_type":"pro","source":"live"})");
}
