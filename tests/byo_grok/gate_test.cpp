// The Grok gate as Grok meets it: the real executable run with
// "--grok-gate", one request on standard input; allow is exit 0, deny is
// exit 2 with the reason on standard error.

#include "support/gate_child.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

std::string const allow = "{\"decision\":\"allow\"}\n";
std::string const deny = "{\"decision\":\"deny\",\"reason\":\"Bu ortamda yalnız velorin MCP araçları kullanılabilir.\"}\n";
std::string const reason = "Bu ortamda yalnız velorin MCP araçları kullanılabilir.\n";

nlohmann::json use_tool(nlohmann::json input) { return { { "toolName", "use_tool" }, { "toolInput", std::move(input) } }; }

void expect_decision(std::string const& input, bool allowed, std::string const& label)
{
    auto r = testsupport::run_gate("--grok-gate", input, "/nonexistent");
    EXPECT_EQ(r.exit_code, allowed ? 0 : 2) << label;
    EXPECT_EQ(r.out, allowed ? allow : deny) << label;
    EXPECT_EQ(r.err, allowed ? "" : reason) << label;
}

TEST(GrokGate, AllowsOnlyTheServicesTools)
{
    struct Case {
        char const* label;
        nlohmann::json request;
        bool allowed;
    } const cases[] = {
        { "service tool", { { "toolName", "velorin__search" } }, true },
        { "service tool under the snake-case member", { { "tool_name", "velorin__get_full_text2" } }, true },
        { "prefix alone", { { "toolName", "velorin__" } }, false },
        { "hyphen in the tool", { { "toolName", "velorin__get-article" } }, false },
        { "dot in the tool", { { "toolName", "velorin__a.b" } }, false },
        { "blank in the tool", { { "toolName", "velorin__a b" } }, false },
        { "non-ASCII letter in the tool", { { "toolName", "velorin__ara\xc3\xa7" } }, false },
        { "MCP-prefixed name at the top", { { "toolName", "mcp__velorin__search" } }, false },
        { "tool search", { { "toolName", "search_tool" } }, true },
        { "tool search under the snake-case member", { { "tool_name", "search_tool" } }, true },
        { "camel-case member wins", { { "toolName", "Bash" }, { "tool_name", "velorin__search" } }, false },
        { "camel-case member that is not text is skipped", { { "toolName", 5 }, { "tool_name", "velorin__search" } }, true },
        { "built-in shell", { { "toolName", "Bash" }, { "toolInput", { { "command", "velorin__search" } } } }, false },
        { "built-in read", { { "toolName", "Read" }, { "toolInput", { { "file_path", "/etc/passwd" } } }, { "name", "velorin__search" } }, false },
        { "runner of a service tool", use_tool({ { "tool_name", "velorin__search" }, { "arguments", { { "q", "x" } } } }), true },
        { "runner of a service tool named with its MCP prefix", use_tool({ { "tool_name", "mcp__velorin__search" } }), true },
        { "runner naming the tool in 'name'", use_tool({ { "name", "velorin__get_article" } }), true },
        { "runner of a built-in, our name in another member", use_tool({ { "tool_name", "Bash" }, { "command", "velorin__search" } }), false },
        { "runner with our name only in an argument", use_tool({ { "command", "velorin__search" } }), false },
        { "runner with two names that disagree", use_tool({ { "tool_name", "velorin__search" }, { "name", "Bash" } }), false },
        { "runner naming a tool with a non-text value", use_tool({ { "tool_name", "velorin__search" }, { "tool", { { "x", 1 } } } }), false },
        { "runner with the name only nested", use_tool({ { "args", { { "tool_name", "velorin__search" } } } }), false },
        { "runner with the name as a key", use_tool({ { "velorin__search", "Bash" } }), false },
        { "runner input that is text", use_tool("velorin__search"), false },
        { "text toolInput beside an object tool_input", { { "toolName", "use_tool" }, { "toolInput", "x" }, { "tool_input", { { "tool_name", "velorin__search" } } } }, false },
        { "snake-case input alone", { { "toolName", "use_tool" }, { "tool_input", { { "tool_name", "velorin__search" } } } }, true },
        { "runner without input", { { "toolName", "use_tool" } }, false },
        { "no name", { { "toolInput", { { "tool_name", "velorin__search" } } } }, false },
        { "not an object", nlohmann::json::array({ "velorin__search" }), false },
    };
    for (auto const& c : cases)
        expect_decision(c.request.dump(), c.allowed, c.label);
}

TEST(GrokGate, RefusesInputItCannotTrust)
{
    std::string const good = R"({"toolName":"velorin__search")";
    expect_decision(good + "}", true, "well-formed");
    expect_decision("", false, "empty");
    expect_decision(good, false, "unterminated");
    expect_decision(good + "}{}", false, "two values");
    expect_decision(good + R"(,"x":)" + std::string(1000, '[') + std::string(1000, ']') + "}", false, "nesting too deep");
    expect_decision(good + R"(,"pad":")" + std::string(5 << 20, 'a') + "\"}", false, "over the size limit");
}

TEST(GrokGate, EndsWithItsCodeOnEndlessInputAndClosedOutput)
{
    auto endless = testsupport::run_gate_raw("--grok-gate", "", "/dev/zero", false);
    EXPECT_TRUE(endless.exited);
    EXPECT_EQ(endless.code, 2);
    EXPECT_EQ(endless.out, deny);
    for (auto [request, code] : { std::pair { R"({"toolName":"velorin__search"})", 0 }, std::pair { "{}", 2 } }) {
        auto closed = testsupport::run_gate_raw("--grok-gate", request, nullptr, true);
        EXPECT_TRUE(closed.exited) << request;
        EXPECT_EQ(closed.code, code) << request;
    }
}

} // namespace
