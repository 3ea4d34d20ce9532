// The Claude Code child's command line, environment and private files.

#include "byo/byo.h"

#include "engine_kit/login_shell.h"
#include "util/text.h"

#include <cstdlib>
#include <cstring>

#include <unistd.h> // environ

namespace byo {

namespace {

// CLAUDECODE has no underscore, so the prefix test would miss it. CLAUDE_CONFIG_DIR matches
// nothing here and still reaches the child, which claude_config_dir relies on when it looks for
// transcripts.
bool scrubbed(std::string_view name)
{
    return name == "ANTHROPIC_API_KEY" || name == "ANTHROPIC_AUTH_TOKEN" || name == "CLAUDECODE"
        || name == "CLAUDE_EFFORT" || name.starts_with("CLAUDE_CODE_");
}

} // namespace

proc::Command base_command(std::string const& claude_path)
{
    proc::Command command { .program = claude_path };
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string_view entry(*e);
        auto eq = entry.find('=');
        // An entry without '=' gives npos, and substr then takes the whole entry as the name.
        std::string_view name = entry.substr(0, eq);
        // A name paired with nullopt marks the variable for removal, not for an empty value.
        if (scrubbed(name))
            command.env.emplace_back(std::string(name), std::nullopt);
    }
    // The caller runs on the blocking pool, so it may wait for the shell.
    if (auto path = engine_kit::login_shell_path(engine_kit::Wait::Yes))
        command.env.emplace_back("PATH", *path);
    command.env.emplace_back("CLAUDE_AGENT_SDK_DISABLE_BUILTIN_AGENTS", "1");
    return command;
}

std::filesystem::path claude_config_dir()
{
    if (char const* dir = std::getenv("CLAUDE_CONFIG_DIR"); dir != nullptr && util::text::is_valid_utf8(dir)
        && !util::text::trim_white_space(dir).empty())
        return dir;
    char const* home = std::getenv("HOME");
    // Without a usable HOME the result is relative to the current directory.
    if (home == nullptr || !util::text::is_valid_utf8(home))
        return ".claude";
    return std::filesystem::path(home) / ".claude";
}

// Works per character, not per byte: "/tmp/é1" becomes "-tmp--1", the two-byte é giving one '-'.
// The result names the project folder in which write_start_files looks for a resumed transcript,
// so a change here makes resuming fail.
std::string claude_project_chars(std::string_view text)
{
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        unsigned char const c = static_cast<unsigned char>(text[pos]);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            out.push_back(static_cast<char>(c));
            ++pos;
            continue;
        }
        (void)util::text::decode_next(text, pos); // one character, whatever its length
        out.push_back('-');
    }
    return out;
}

std::string mcp_config_json(std::string const& url, std::optional<std::string> const& token)
{
    nlohmann::ordered_json server;
    server["type"] = "http";
    server["url"] = url;
    // An empty token counts as none, matching byo_start, which turns a missing token into ""
    // before comparing it with the live session's.
    if (token && !token->empty())
        server["headers"] = nlohmann::ordered_json { { "Authorization", "Bearer " + *token } };
    nlohmann::ordered_json root;
    root["mcpServers"]["velorin"] = std::move(server);
    return root.dump();
}

std::vector<std::string> start_arguments(StartArgs const& a)
{
    std::vector<std::string> v {
        "-p", "--input-format", "stream-json", "--output-format", "stream-json", "--verbose",
        "--include-partial-messages", "--no-chrome", "--restricted", "--tools",
        a.web_search ? "Read,WebSearch,WebFetch" : "Read", "--allowedTools", "mcp__velorin__*", "Read",
    };
    // These extend the value list of --allowedTools, so they must be pushed before the next
    // option.
    if (a.web_search) {
        v.push_back("WebSearch");
        v.push_back("WebFetch");
    }
    // The prompt and the MCP configuration go by path, which keeps their text and the token out of
    // the argument list.
    for (auto const& s : { std::string("--add-dir"), a.project_dir, std::string("--strict-mcp-config"),
             std::string("--mcp-config"), a.mcp_path, std::string("--settings"), a.settings_path,
             std::string("--append-system-prompt-file"), a.prompt_path, std::string("--model"), a.model })
        v.push_back(s);
    if (a.effort) {
        v.push_back("--effort");
        v.push_back(*a.effort);
    }
    // The same id either names the transcript to continue or becomes the id of a new session.
    v.push_back(a.resume ? "--resume" : "--session-id");
    v.push_back(a.session_id);
    return v;
}

} // namespace byo
