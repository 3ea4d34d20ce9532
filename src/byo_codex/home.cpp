// The private Codex home, its configuration and the child's command line.
//
// Every restriction is stated twice: in config.toml, and again as -c and
// --disable arguments beside --strict-config (app-server) or
// --ignore-user-config (exec), so a Codex that ignores one still sees the
// other.

#include "byo_codex/codex.h"

#include "auth_link/link_user_auth.h"
#include "engine_kit/discovery.h"
#include "engine_kit/env_scrub.h"
#include "engine_kit/terminal.h"
#include "util/files.h"
#include "util/sanitize_key.h"
#include "util/text.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace byo_codex {

namespace {

namespace fs = std::filesystem;

// One setting kept as two strings, pasted unescaped into both forms: config_toml writes name =
// value and restriction_args passes name=value after -c. A string value therefore has to carry its
// own TOML quotes, as "read-only" does, while numbers and booleans go bare.
struct Restriction {
    std::string_view name;
    std::string_view value; // as written in TOML
};

// The size is spelled out, so an added entry needs the 11 raised or the array won't compile.
// Raising it without an entry leaves an empty name and value, which would put a line of just " = "
// into config.toml.
constexpr std::array<Restriction, 11> restrictions { {
    { "cli_auth_credentials_store", "\"file\"" },
    { "sandbox_mode", "\"read-only\"" },
    { "approval_policy", "\"never\"" },
    { "web_search", "\"disabled\"" },
    { "project_doc_max_bytes", "0" },
    { "include_apps_instructions", "false" },
    { "skills.include_instructions", "false" },
    { "skills.bundled.enabled", "false" },
    { "history.persistence", "\"none\"" },
    { "check_for_update_on_startup", "false" },
    { "features.multi_agent_v2.max_concurrent_threads_per_session", "1" },
} };

// Bare feature names. config_toml turns each into a features.<name> = false line and
// restriction_args into a --disable pair, so one entry here covers both places. The 21 has to
// match the list, since a spare slot would be an empty feature name.
constexpr std::array<std::string_view, 21> disabled_features { "shell_tool", "unified_exec", "shell_snapshot", "apps",
    "plugins", "remote_plugin", "hooks", "multi_agent", "image_generation", "view_image", "browser_use",
    "browser_use_external", "computer_use", "in_app_browser", "memories", "goals", "skill_search",
    "skill_mcp_dependency_install", "tool_suggest", "sleep_tool", "workspace_dependencies" };

// Inside single quotes sh takes each character literally except the quote itself, so a quote
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. Empty text
// becomes '', which still counts as one argument.
std::string shell_quote(std::string_view text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

} // namespace

// Writes no table headers, so dotted names such as features.apps stay keys of the root table.
// Adding a [section] line above them would move the keys that follow into that section.
std::string config_toml()
{
    std::string out = "# Written by velorin zelt on every start; edits are overwritten.\n";
    for (auto const& r : restrictions)
        out += std::string(r.name) + " = " + std::string(r.value) + "\n";
    for (auto f : disabled_features)
        out += "features." + std::string(f) + " = false\n";
    return out;
}

// An empty CODEX_HOME counts as unset and falls through to HOME/.codex. This reads the service's
// own environment; the CODEX_HOME that base_command sets for a child has no effect here.
std::optional<fs::path> user_codex_home()
{
    if (char const* h = std::getenv("CODEX_HOME"); h != nullptr && *h != '\0')
        return fs::path(h);
    if (char const* home = std::getenv("HOME"); home != nullptr)
        return fs::path(home) / ".codex";
    return std::nullopt;
}

// The folder comes first because both the configuration and the login link are placed in it. A
// failure in either of the first two steps is returned, so a caller that gets a path knows
// config.toml was just rewritten.
util::Result<fs::path> engine_home(app::Host& host)
{
    fs::path const home = host.data_dir() / "codex-home";
    if (auto made = util::files::make_private_dir(host.data_dir(), home); !made)
        return made.error();
    // A fresh file renamed into place: concurrent calls never leave a
    // half-written configuration for a child starting meanwhile.
    if (auto w = util::files::write_private_replace(host.data_dir(), home / "config.toml", config_toml()); !w)
        return w.error();
    // The result is dropped on purpose of the flow: a home without the user's login is still
    // returned, and codex_status then asks Codex itself whether it is logged in.
    if (auto user = user_codex_home())
        (void)auth_link::link_user_auth(home / "auth.json", *user / "auth.json", "codex");
    return home;
}

// Only computes the path and creates nothing. An empty key is refused because joining it would
// name the shared codex folder instead of one conversation's folder.
util::Result<fs::path> conv_dir(app::Host& host, std::string const& key)
{
    if (key.empty())
        return util::Error { "geçersiz sohbet kimliği" };
    return host.data_dir() / "codex" / key;
}

// Builds a quoted TOML basic string, so the result can follow an equals sign directly: C:\new
// becomes "C:\\new". Without the doubled backslash, TOML would read \n as a line break.
std::string toml_str(std::string_view text)
{
    std::string out = "\"";
    // Unsigned matters here: where char is signed, UTF-8 bytes from 0x80 up would be negative,
    // pass the test for c < 0x20 and be escaped as control characters.
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

bool valid_effort(std::string_view effort)
{
    for (std::string_view e : { "low", "medium", "high", "xhigh", "minimal", "max", "ultra" })
        if (effort == e)
            return true;
    return false;
}

// Accepts 1 to 64 characters of lowercase letters, digits, dash and dot. A leading dash is refused
// because it would look like an option; capitals, slashes and spaces fail too. convert_models
// drops models whose slug fails this.
bool valid_model(std::string_view model)
{
    if (model.empty() || model.size() > 64 || model.front() == '-')
        return false;
    for (char c : model)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
            return false;
    return true;
}

// The checks run on the sanitized id, since sanitizing can change what was passed in. exec_args
// places the id as a bare argument, where a leading dash would be taken for an option.
std::optional<std::string> clean_thread_id(std::optional<std::string> const& thread_id)
{
    if (!thread_id)
        return std::nullopt;
    std::string id = sanitize_key(*thread_id, 80);
    if (id.empty() || id.front() == '-')
        return std::nullopt;
    return id;
}

// The CODEX_ prefix also covers an inherited CODEX_HOME, which is then set to the private home.
// VELORIN_MCP_TOKEN is removed as well, so a caller that passes token to mcp_args has to put the
// variable into the command itself. Arguments are left empty for the caller.
proc::Command base_command(std::string const& program, fs::path const& home)
{
    proc::Command command { .program = program };
    engine_kit::EnvScrub()
        .remove({ "CLAUDECODE", "OPENAI_API_KEY", "OPENAI_BASE_URL", "VELORIN_MCP_TOKEN" })
        .remove_prefixed({ "CLAUDE_CODE_", "CODEX_" })
        .set("CODEX_HOME", home.string())
        .login_path()
        .apply(command);
    return command;
}

// Flag and value are separate arguments and meet no shell, so the TOML quotes reach Codex intact:
// -c, then sandbox_mode="read-only". Eleven settings and 21 features give 64 arguments.
std::vector<std::string> restriction_args()
{
    std::vector<std::string> v;
    for (auto const& r : restrictions) {
        v.emplace_back("-c");
        v.push_back(std::string(r.name) + "=" + std::string(r.value));
    }
    for (auto f : disabled_features) {
        v.emplace_back("--disable");
        v.emplace_back(f);
    }
    return v;
}

std::vector<std::string> app_server_args()
{
    std::vector<std::string> v { "app-server", "--strict-config" };
    for (auto& a : restriction_args())
        v.push_back(std::move(a));
    return v;
}

// token only says whether there is one. The arguments carry the name of the environment variable,
// not its value, which keeps the token out of process listings.
std::vector<std::string> mcp_args(std::string const& url, bool token)
{
    std::vector<std::string> v { "-c", "mcp_servers.velorin.url=" + toml_str(url), "-c",
        "mcp_servers.velorin.required=true", "-c", "mcp_servers.velorin.default_tools_approval_mode=\"approve\"" };
    if (token) {
        v.emplace_back("-c");
        v.push_back("mcp_servers.velorin.bearer_token_env_var=" + toml_str("VELORIN_MCP_TOKEN"));
    }
    return v;
}

// Order matters: exec, then resume if there is a thread, then the options, then the thread id and
// last the dash that makes Codex read the prompt from standard input. Model and effort are quoted
// here but not checked.
std::vector<std::string> exec_args(std::optional<std::string> const& thread_id, fs::path const& instructions,
    std::string const& url, bool token, std::optional<std::string> const& model, std::optional<std::string> const& effort)
{
    std::vector<std::string> v { "exec" };
    if (thread_id)
        v.emplace_back("resume");
    for (char const* a : { "--json", "--ignore-user-config", "--ignore-rules", "--skip-git-repo-check" })
        v.emplace_back(a);
    if (model) {
        v.emplace_back("-c");
        v.push_back("model=" + toml_str(*model));
    }
    if (effort) {
        v.emplace_back("-c");
        v.push_back("model_reasoning_effort=" + toml_str(*effort));
    }
    v.emplace_back("-c");
    v.push_back("model_instructions_file=" + toml_str(util::text::to_valid_utf8(instructions.string())));
    for (auto& a : mcp_args(url, token))
        v.push_back(std::move(a));
    for (auto& a : restriction_args())
        v.push_back(std::move(a));
    if (thread_id)
        v.push_back(*thread_id);
    v.emplace_back("-");
    return v;
}

// The terminal does not go through base_command, so the line itself unsets the two key variables
// and sets CODEX_HOME. file_store adds the credential store setting on the command line.
std::string login_line(std::string const& home, std::string const& codex, bool file_store)
{
    return "env -u OPENAI_API_KEY -u CODEX_API_KEY CODEX_HOME=" + shell_quote(home) + " " + shell_quote(codex) + " login"
        + (file_store ? " -c 'cli_auth_credentials_store=\"file\"'" : "");
}

// The user's own home is chosen when user is true or when it already holds auth.json, so passing
// false does not force the private one. Only a login into the private home asks for the file
// store.
util::Result<void> open_login(app::Host& host, std::optional<bool> user)
{
    auto codex = engine_kit::locate_codex();
    if (!codex)
        return util::Error { std::string(not_found_text) };
    auto home = engine_home(host);
    if (!home)
        return home.error();
    auto user_home = user_codex_home();
    std::error_code ec;
    // With ec, a path that can't be examined counts as having no login file instead of throwing.
    bool const use_user = user_home && (user.value_or(false) || fs::is_regular_file(*user_home / "auth.json", ec));
    fs::path const chosen = use_user ? *user_home : *home;
    std::string const line = login_line(util::text::to_valid_utf8(chosen.string()), util::text::to_valid_utf8(*codex), !use_user);
    // The terminal runs one program: a private script holding the line,
    // every path in it single-quoted, so no path can change what runs.
    fs::path const script = *home / "login.sh";
    if (auto w = util::files::write_private_replace(host.data_dir(), script, "#!/bin/sh\nexec " + line + "\n"); !w)
        return w.error();
    // Gives the owner the execute bit, which a script started as a program needs. It has to follow
    // the write, because each write puts a new file in place.
    fs::permissions(script, fs::perms::owner_all, ec);
    return engine_kit::open_in_terminal(script.string());
}

} // namespace byo_codex
