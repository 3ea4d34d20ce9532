/*
 * Produces the hook file, the settings file and the turn arguments that confine the agent. The
 * output of gate_command is meant as the input of hooks_config, which registers it to run before
 * each tool. The settings are the coarser layer, with patterns per folder, while the gate behind
 * the hook judges each call.
 */
#include "byo_agy/home_files.h"

#include "gate_io/gate_io.h"

#include <nlohmann/json.hpp>

namespace byo_agy {

namespace {

using ordered = nlohmann::ordered_json;

// The replace handler substitutes ill-formed UTF-8, for instance from a path; the default handler
// would throw.
std::string compact(ordered const& value) { return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

std::string read_pattern(std::string_view cli_path, std::string_view below)
{
    std::string dir(cli_path);
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return "read_file(" + dir + std::string(below) + "/*)";
}

} // namespace

std::string gate_command(std::string_view executable_path)
{
    return gate_io::hook_command(executable_path, "--agy-gate");
}

std::string hooks_config(std::string_view gate_command)
{
    ordered hook = ordered::object();
    hook["type"] = "command";
    hook["command"] = gate_command;
    hook["timeout"] = 10;
    ordered matcher = ordered::object();
    matcher["matcher"] = "*";
    matcher["hooks"] = ordered::array({ std::move(hook) });
    ordered gate = ordered::object();
    gate["PreToolUse"] = ordered::array({ std::move(matcher) });
    ordered v = ordered::object();
    v["velorin-gate"] = std::move(gate);
    return compact(v);
}

std::string settings_config(std::string_view cli_path)
{
    ordered permissions = ordered::object();
    // The brain pattern covers every conversation's folder. Narrowing it to the current
    // conversation's steps is left to agent_may_read in the gate, so the two must be changed
    // together.
    permissions["allow"] = ordered::array({ "mcp(velorin/*)", read_pattern(cli_path, "mcp/velorin"), read_pattern(cli_path, "brain") });
    permissions["deny"] = ordered::array({ "command(*)", "write_file(*)", "read_url(*)", "execute_url(*)" });
    ordered v = ordered::object();
    v["permissions"] = std::move(permissions);
    v["allowNonWorkspaceAccess"] = false;
    v["enableTerminalSandbox"] = true;
    v["disableSlashCommands"] = true;
    v["artifactReviewPolicy"] = "always-proceed";
    v["useG1Credits"] = false;
    v["showTips"] = false;
    v["showFeedbackSurvey"] = false;
    return compact(v);
}

std::vector<std::string> turn_args(std::optional<std::string_view> conversation_id, std::string_view model)
{
    std::vector<std::string> args = { "--input-format", "stream-json", "--output-format", "stream-json", "--sandbox",
        "--disable-slash-commands", "--model", std::string(model) };
    // Without an id the option is left out entirely, not passed with an empty value.
    if (conversation_id) {
        args.emplace_back("--conversation");
        args.emplace_back(*conversation_id);
    }
    return args;
}

} // namespace byo_agy
