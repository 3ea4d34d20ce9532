/*
 * Builds the private home's texts and the agent's arguments by joining fixed fragments with the
 * caller's values. The config is three fragments with two gaps, and both values pass through
 * toml_str, so a quote or backslash in them cannot end the string early. The profile takes its
 * prompt as plain text after the front matter, trimmed but not escaped.
 */
#include "byo_grok/home_files.h"

#include "gate_io/gate_io.h"
#include "util/text.h"

namespace byo_grok {

namespace {

constexpr std::string_view config_head = R"TOML([cli]
auto_update = false

[compat.cursor]
skills = false
rules = false
agents = false
mcps = false
hooks = false
sessions = false

[compat.claude]
skills = false
rules = false
agents = false
mcps = false
hooks = false
sessions = false

[compat.codex]
sessions = false

[subagents]
enabled = false

[marketplace]
official_marketplace_auto_installed = true
default_skills_installs_purged = true

[permission]
deny = ["Bash", "Read", "Edit", "Write", "Grep", "WebFetch", "WebSearch"]
allow = ["MCPTool(velorin__*)"]

[mcp]
max_output_bytes = 1500000

[mcp_servers.velorin]
url = )TOML";

// Begins right after the closing quote of the URL, so its first line break ends that line. It
// stops at "command = " for the second value.
constexpr std::string_view config_middle = R"TOML(
enabled = true
headers = { "Authorization" = "Bearer ${VELORIN_MCP_TOKEN}" }

[[hooks.PreToolUse]]
hooks = [{ type = "command", command = )TOML";

constexpr std::string_view config_tail = ", timeout = 10 }]\n";

constexpr std::string_view profile_head = R"MD(---
name: velorin
description: velorin hukuk araştırma asistanı
tools:
  - search_tool
  - use_tool
disallowedTools:
  - Agent
---
)MD";

} // namespace

std::string toml_str(std::string_view text)
{
    std::string out = "\"";
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t c = util::text::decode_next(text, pos);
        if (c == '"' || c == '\\') {
            out += '\\';
            // The cast loses nothing: only the two ASCII characters tested above get here.
            out += static_cast<char>(c);
        } else if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) {
            static constexpr char hex[] = "0123456789ABCDEF";
            out += "\\u00";
            out += hex[(c >> 4) & 0xF];
            out += hex[c & 0xF];
        } else {
            util::text::append_utf8(out, c);
        }
    }
    out += '"';
    return out;
}

std::string gate_command(std::string_view executable_path)
{
    return gate_io::hook_command(executable_path, "--grok-gate");
}

std::string config_toml(std::string_view mcp_url, std::string_view hook_command)
{
    std::string out(config_head);
    out += toml_str(mcp_url);
    out += config_middle;
    // The command is already quoted for its own use; this second layer is undone when the TOML is
    // read.
    out += toml_str(hook_command);
    out += config_tail;
    return out;
}

std::string profile_md(std::string_view prompt)
{
    std::string out(profile_head);
    out += util::text::trim_white_space(prompt);
    out += '\n';
    return out;
}

std::vector<std::string> agent_args(std::string_view profile_path, std::optional<std::string_view> effort)
{
    std::vector<std::string> args = { "agent", "--no-leader", "--agent-profile", std::string(profile_path) };
    if (effort) {
        args.emplace_back("--reasoning-effort");
        args.emplace_back(*effort);
    }
    // Comes after the options, whether or not an effort was added.
    args.emplace_back("stdio");
    return args;
}

} // namespace byo_grok
