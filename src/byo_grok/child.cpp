// The Grok child's private home, command line and environment.

#include "byo_grok/engine.h"

#include "auth_link/link_user_auth.h"
#include "byo_grok/home.h"
#include "byo_grok/home_files.h"
#include "engine_kit/env_scrub.h"
#include "util/files.h"
#include "util/text.h"

#include <cstdlib>
#include <mutex>

#include <sys/stat.h>

namespace byo_grok {

namespace fs = std::filesystem;

namespace {

// Guards both the override and the last home. Like them it is allocated once and never destroyed,
// so it stays usable while the process exits and static objects are torn down.
std::mutex& exe_lock()
{
    static auto* m = new std::mutex;
    return *m;
}

std::optional<std::string>& exe_override()
{
    static auto* s = new std::optional<std::string>;
    return *s;
}

util::Result<std::string> executable_path()
{
    {
        std::lock_guard guard(exe_lock());
        if (exe_override())
            return *exe_override();
    }
    std::error_code ec;
    // On Linux this link names the running program's own file, so the hook starts the same
    // executable as this process.
    fs::path const exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return util::Error { ec.message(), ec.value() };
    return exe.string();
}

// Hands out a reference to shared state: the caller must hold exe_lock() for as long as it uses
// it.
std::optional<fs::path>& last_home()
{
    static auto* h = new std::optional<fs::path>;
    return *h;
}

std::string default_prompt() { return "Sen velorin.ai'ın hukuk araştırma asistanısın."; }

// Walked from the data directory without following a link below it.
util::Result<void> private_dir(fs::path const& data, fs::path const& dir)
{
    if (auto made = util::files::make_private_dir(data, dir); !made)
        return made.error();
    return {};
}

} // namespace

void set_gate_executable(std::optional<std::string> path)
{
    std::lock_guard guard(exe_lock());
    exe_override() = std::move(path);
}

std::optional<fs::path> last_prepared_home()
{
    std::lock_guard guard(exe_lock());
    return last_home();
}

std::string vendor_method(std::string_view path) { return "_" + std::string(vendor_domain) + std::string(path); }

util::Result<fs::path> prepare_home(app::Host& host, std::string const& mcp_url, std::optional<std::string> const& prompt)
{
    fs::path const data = host.data_dir();
    fs::path const home = home_dir(data);
    // Parents are listed before their children, and the first failure ends the preparation.
    for (fs::path const& dir : { home.parent_path(), home, home / "work", home / "tmp", home / "profile", grok_dir(home) })
        if (auto made = private_dir(data, dir); !made)
            return made.error();
    auto exe = executable_path();
    if (!exe)
        return exe.error();
    // Replaced by rename, never truncated in place: a child starting now
    // reads either the old file or the new one, never half of one.
    if (auto w = util::files::write_private_replace(data, grok_dir(home) / "config.toml", config_toml(mcp_url, gate_command(*exe))); !w)
        return w.error();
    // The result is dropped on purpose: a user without a login still gets a prepared home. With
    // HOME unset there is no path to link to, and the step is skipped.
    if (char const* user_home = std::getenv("HOME"); user_home != nullptr)
        (void)auth_link::link_user_auth(grok_dir(home) / "auth.json", fs::path(user_home) / ".grok/auth.json", "grok");
    fs::path const profile = home / "profile/velorin.md";
    std::optional<std::string> text;
    if (prompt) {
        text = profile_md(*prompt);
    } else {
        struct stat st { };
        // lstat looks at the entry itself, so a symbolic link or a folder at this path does not
        // count as a profile and the default is written. An existing regular file is kept when no
        // prompt was given.
        if (::lstat(profile.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            text = profile_md(default_prompt());
    }
    if (text)
        if (auto w = util::files::write_private_replace(data, profile, *text); !w)
            return w.error();
    // Reached only after every required step succeeded, so last_prepared_home() never names a home
    // whose preparation failed.
    std::lock_guard guard(exe_lock());
    last_home() = home;
    return home;
}

proc::Command base_command(std::string const& grok, fs::path const& home, engine_kit::Wait wait)
{
    engine_kit::EnvScrub scrub;
    // The user's own GROK_ variables are cleared before the private home's values are set under
    // the same prefix. Changing HOME as well makes lookups under the home folder land in the
    // private one.
    scrub.remove_prefixed({ "GROK_", "XAI_", "XDG_", "CLAUDE_CODE_", "CURSOR_", "CODEX_" })
        .remove({ "CLAUDECODE", "MCP_TIMEOUT", "VELORIN_MCP_TOKEN", "MAX_MCP_OUTPUT_BYTES", "ANTHROPIC_API_KEY", "OPENAI_API_KEY" })
        .set("HOME", home.string())
        .set("GROK_HOME", grok_dir(home).string())
        .set("TMPDIR", (home / "tmp").string())
        .set("NO_COLOR", "1")
        .set("GROK_DISABLE_AUTOUPDATER", "1")
        .set("GROK_MEMORY", "0")
        .set("GROK_SUBAGENTS", "0")
        .set("GROK_WEB_FETCH", "0")
        .set("GROK_LSP_TOOLS", "0")
        .set("GROK_FEEDBACK_ENABLED", "0")
        .set("GROK_MAX_MCP_OUTPUT_BYTES", "1500000");
    // When no login shell PATH is available, the scrub is given no PATH of its own to set.
    if (auto path = engine_kit::login_shell_path(wait))
        scrub.set("PATH", *path);
    // The working directory is one of those prepare_home creates, so that must have run for this
    // home first. Nothing is started here.
    proc::Command command { .program = grok, .cwd = (home / "work").string() };
    scrub.apply(command);
    return command;
}

// Unwanted characters are dropped, not refused: "grok 4;x" becomes "grok4x". The limit counts kept
// characters only, so "a b c" with a limit of 2 gives "ab".
std::optional<std::string> clean_id(std::optional<std::string> const& text, std::size_t limit)
{
    if (!text)
        return std::nullopt;
    std::string out;
    for (char c : *text) {
        if (out.size() >= limit)
            break;
        bool const keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '/' || c == ':' || c == '_';
        if (keep)
            out.push_back(c);
    }
    // Tested after the filtering, so " -x", which shrinks to "-x", is refused too; a leading dash
    // could be read as a command line option.
    if (out.empty() || out.front() == '-')
        return std::nullopt;
    return out;
}

} // namespace byo_grok
