// The Cursor engine's private home and the child's command line.

#include "byo_cursor/cursor.h"

#include "byo_cursor/home.h"
#include "byo_cursor/home_files.h"
#include "engine_kit/discovery.h"
#include "engine_kit/env_scrub.h"
#include "util/files.h"
#include "util/text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <unistd.h>

namespace byo_cursor {

namespace {

namespace fs = std::filesystem;

// Allocated once and never freed, so a thread still running during static teardown does not meet a
// destroyed mutex.
std::mutex& settings_lock()
{
    static auto* m = new std::mutex;
    return *m;
}

// The reference carries no lock of its own: hold settings_lock for as long as it is used.
Settings& settings_cell()
{
    static auto* s = new Settings;
    return *s;
}

util::Error os_error(std::error_code const& ec) { return util::Error { ec.message(), ec.value() }; }

util::Result<std::string> own_executable()
{
    // The lambda holds the lock just long enough to copy the configured path, which wins over the
    // running executable.
    if (auto chosen = [] {
            std::lock_guard lock(settings_lock());
            return settings_cell().gate_executable;
        }())
        return *chosen;
    std::error_code ec;
    // The link names the file this process runs from, so the hook starts the same program.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return os_error(ec);
    return exe.string();
}

// home/Library/Keychains, a link to the user's own keychains: the agent
// keeps its login there, and the private home must not hold a copy.
util::Result<void> link_keychains(fs::path const& home)
{
    fs::path const link = home / "Library" / "Keychains";
    fs::path const target = fs::path(real_home()) / "Library/Keychains";
    std::error_code ec;
    // A link that is already right is left alone, so repeated calls do not take it away even
    // briefly. A missing entry or one that is not a link sets ec and falls through.
    if (fs::path held = fs::read_symlink(link, ec); !ec && held == target)
        return {};
    fs::remove(link, ec); // a folder there stays, and the link below says why
    // This call sets ec anew, so the outcome of the remove above is not reported by itself.
    fs::create_symlink(target, link, ec);
    if (ec)
        return os_error(ec);
    return {};
}

} // namespace

void configure(Settings settings)
{
    std::lock_guard lock(settings_lock());
    settings_cell() = std::move(settings);
}

std::string real_home()
{
    // An unset HOME and one that is not valid UTF-8 both give the empty string.
    char const* home = std::getenv("HOME");
    if (home == nullptr || !util::text::is_valid_utf8(home))
        return {};
    return home;
}

std::optional<std::string> locate_cursor_agent(engine_kit::Wait wait) { return engine_kit::locate_cursor_agent(wait); }

// Runs before each send and each status check, so the files follow the current executable and MCP
// address. It stops at the first error and leaves what was already made in place.
util::Result<fs::path> prepare_home(app::Host& host, std::string const& mcp_url)
{
    fs::path const data = host.data_dir();
    fs::path const home = home_dir(data);
    // Parents come before the folders inside them.
    for (fs::path const& dir : { home.parent_path(), home, home / "work", home / "tmp", home / ".cursor" })
        if (auto made = util::files::make_private_dir(data, dir); !made)
            return made.error();
    std::error_code ec;
    // The folder must exist before the link is put in it; one that is already there is no error.
    fs::create_directories(home / "Library", ec);
    if (ec)
        return os_error(ec);
    if (auto linked = link_keychains(home); !linked)
        return linked.error();
    auto exe = own_executable();
    if (!exe)
        return exe.error();
    // Each file is replaced on its own: if the second write fails, the first already has its new
    // content.
    std::string const files[3][2] = {
        { ".cursor/hooks.json", hooks_config(gate_command(*exe)) },
        { ".cursor/cli-config.json", cli_config() },
        { ".cursor/mcp.json", mcp_config(mcp_url) },
    };
    for (auto const& [name, bytes] : files)
        if (auto written = util::files::write_private_replace(data, home / name, bytes); !written)
            return written.error();
    return home;
}

proc::Command base_command(std::string const& executable, fs::path const& home, engine_kit::Wait wait)
{
    proc::Command command { .program = executable };
    engine_kit::EnvScrub scrub;
    // An inherited VELORIN_MCP_TOKEN is dropped here; cursor_send appends the turn's own after
    // this function returns. HOME points at the private home, which is where the agent finds the
    // files prepare_home wrote.
    scrub.remove_prefixed({ "CURSOR_", "AGENT_CLI_", "XDG_", "CLAUDE_CODE_", "CODEX_" })
        .remove({ "CLAUDECODE", "VELORIN_MCP_TOKEN", "ANTHROPIC_API_KEY", "OPENAI_API_KEY" })
        .set("HOME", home.string())
        .set("TMPDIR", (home / "tmp").string())
        .set("NO_COLOR", "1")
        .set("NO_OPEN_BROWSER", "1");
    // Not scrub.login_path(): a send runs on the main thread and must not
    // wait for a slow login shell.
    if (auto path = engine_kit::login_shell_path(wait))
        scrub.set("PATH", *path);
    scrub.apply(command);
    // The folder in which cursor_send writes AGENTS.md, so the agent starts beside its system
    // prompt.
    command.cwd = (home / "work").string();
    return command;
}

} // namespace byo_cursor
