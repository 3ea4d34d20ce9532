/*
 * Builds the agent's configuration texts and its arguments for one turn. Each configuration is
 * filled as an ordered JSON value and printed by compact, so the order of insertion here is the
 * order of the bytes. The result of gate_command is the input of hooks_config.
 */
#include "byo_cursor/home_files.h"

#include "gate_io/gate_io.h"

#include <nlohmann/json.hpp>

namespace byo_cursor {

namespace {

using ordered = nlohmann::ordered_json;

// Compact, key order kept; a text that is not valid UTF-8 is written with
// replacement characters rather than failing.
std::string compact(ordered const& value) { return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

} // namespace

std::string gate_command(std::string_view executable_path)
{
    // The flag must stay equal to the one is_gate_invocation compares with, or the hook's run is
    // not recognised as a gate run.
    return gate_io::hook_command(executable_path, "--cursor-gate");
}

std::string hooks_config(std::string_view gate_command)
{
    // ordered::array keeps the outer list an array; the inner braces become an object because each
    // element is a pair that starts with a string.
    ordered hook = ordered::array({ ordered { { "command", gate_command }, { "timeout", 10 }, { "failClosed", true } } });
    ordered hooks = ordered::object();
    for (char const* kind : { "preToolUse", "beforeShellExecution", "beforeMCPExecution", "beforeReadFile" })
        hooks[kind] = hook;
    return compact(ordered { { "version", 1 }, { "hooks", std::move(hooks) } });
}

std::string cli_config()
{
    ordered v = ordered::object();
    v["version"] = 1;
    v["permissions"] = ordered { { "allow", { "Mcp(velorin:*)" } }, { "deny", { "Shell(*)", "Write(**)", "WebFetch(*)", "WebSearch(*)" } } };
    v["approvalMode"] = "allowlist";
    v["autoAcceptWebSearch"] = false;
    v["sandbox"] = ordered { { "mode", "enabled" }, { "networkAccess", "user_config_with_defaults" } };
    v["hasChangedDefaultModel"] = false;
    v["notifications"] = false;
    v["hints"] = false;
    v["attribution"] = ordered { { "attributeCommitsToAgent", false }, { "attributePRsToAgent", false } };
    return compact(v);
}

std::string mcp_config(std::string_view mcp_url)
{
    ordered server = ordered::object();
    server["url"] = mcp_url;
    // The placeholder is written literally. cursor_send adds the variable to the child's
    // environment, and only when it has a non-empty token.
    server["headers"] = ordered { { "Authorization", "Bearer ${env:VELORIN_MCP_TOKEN}" } };
    ordered servers = ordered::object();
    servers["velorin"] = std::move(server);
    ordered v = ordered::object();
    v["mcpServers"] = std::move(servers);
    return compact(v);
}

std::vector<std::string> turn_args(std::optional<std::string_view> chat_id, std::optional<std::string_view> model)
{
    // The user's text is not among the arguments: cursor_send hands it to the runner's launch.
    std::vector<std::string> args = { "--print", "--output-format", "stream-json", "--stream-partial-output", "--mode", "ask",
        "--sandbox", "enabled", "--trust", "--approve-mcps" };
    // Values are passed on unchecked as separate arguments; cursor_send has already dropped an
    // empty model and refused one starting with "-".
    if (model) {
        args.emplace_back("--model");
        args.emplace_back(*model);
    }
    if (chat_id) {
        args.emplace_back("--resume");
        args.emplace_back(*chat_id);
    }
    return args;
}

} // namespace byo_cursor
