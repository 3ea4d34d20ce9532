// The Antigravity home on disk, the child's command and the per-send texts.

#include "byo_agy/agy.h"

#include "byo_agy/home.h"
#include "byo_agy/home_files.h"
#include "engine_kit/env_scrub.h"
#include "engine_kit/login_shell.h"
#include "util/files.h"
#include "util/text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <limits.h>
#include <unistd.h>

namespace byo_agy {

namespace {

namespace fs = std::filesystem;

util::Error os_error(std::error_code const& ec) { return util::Error { ec.message(), ec.value() }; }

// Allocated on first use and never destroyed, so a thread still running at exit never meets a dead
// mutex. The override string below is kept the same way and is read and written only under this
// lock.
std::mutex& gate_program_lock()
{
    static auto* m = new std::mutex;
    return *m;
}

std::string& gate_program_override()
{
    static auto* s = new std::string;
    return *s;
}

// The executable this process runs, whose "--agy-gate" answers the hooks.
util::Result<std::string> gate_program()
{
    {
        std::lock_guard lock(gate_program_lock());
        if (!gate_program_override().empty())
            return gate_program_override();
    }
    char buffer[PATH_MAX];
    // readlink adds no terminating null, so the string is built from the returned count.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n < 0)
        return util::Error { std::strerror(errno), errno };
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::string real_home()
{
    char const* home = std::getenv("HOME");
    return home == nullptr ? std::string() : std::string(home);
}

// home/Library/Keychains points at the user's own keychains, where the
// agent keeps its sign-in; a link that already points there is kept.
util::Result<void> link_keychains(fs::path const& home)
{
    fs::path const link = home / "Library/Keychains";
    fs::path const target = real_home() + "/Library/Keychains";
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is missing is still seen as
    // a link and compared.
    if (fs::is_symlink(fs::symlink_status(link, ec))) {
        fs::path current = fs::read_symlink(link, ec);
        if (!ec && current == target)
            return {};
    }
    // A missing link is no error here, and whatever remove reports is cleared. create_symlink
    // decides: if something is still at the path, such as a folder with files in it, it fails and
    // that error is returned.
    fs::remove(link, ec);
    ec.clear();
    fs::create_symlink(target, link, ec);
    if (ec)
        return os_error(ec);
    return {};
}

} // namespace

// Takes effect at the next prepare_home, which writes the path into hooks.json. An empty string
// brings back the path of the running executable.
void set_gate_program(std::string path)
{
    std::lock_guard lock(gate_program_lock());
    gate_program_override() = std::move(path);
}

// Runs before every send, status and usage call, so each step can be repeated on a home that
// already exists. The first failing step returns its error and leaves the earlier ones in place.
util::Result<fs::path> prepare_home(app::Host& host)
{
    fs::path const data = host.data_dir();
    if (data.empty())
        return util::Error { "uygulama veri klasörü bulunamadı" };
    fs::path const home = home_dir(data);
    // Parents stand before their children, as .gemini before .gemini/config.
    for (fs::path const& dir : { data / "agy", home, home / "work", home / ".gemini", home / ".gemini/config", cli_dir(home) }) {
        if (auto made = util::files::make_private_dir(data, dir); !made)
            return made.error();
    }
    std::error_code ec;
    // Must exist before link_keychains, since create_symlink makes no parent folders.
    fs::create_directories(home / "Library", ec);
    if (ec)
        return os_error(ec);
    if (auto linked = link_keychains(home); !linked)
        return linked.error();
    auto program = gate_program();
    if (!program)
        return program.error();
    // Rewritten on every call, so the hooks follow the executable if its path changes.
    if (auto w = util::files::write_private_replace(data, home / ".gemini/config/hooks.json", hooks_config(gate_command(*program))); !w)
        return w.error();
    std::string const cli = util::text::to_valid_utf8(cli_dir(home).string());
    if (auto w = util::files::write_private_replace(data, cli_dir(home) / "settings.json", settings_config(cli)); !w)
        return w.error();
    return home;
}

// Status and usage probes pass true and may wait for the login shell; agy_send passes false.
// Without an answer from the shell no PATH is set here. The arguments are left to the caller.
proc::Command base_command(std::string const& executable, fs::path const& home, bool wait_for_path)
{
    proc::Command command { .program = executable };
    engine_kit::EnvScrub scrub;
    // The token reaches the agent in its MCP file only: a VELORIN_MCP_TOKEN
    // the host inherited must not ride along in the environment.
    scrub.remove({ "GEMINI_API_KEY", "GOOGLE_API_KEY", "GOOGLE_CLOUD_PROJECT", "GOOGLE_APPLICATION_CREDENTIALS",
                     "CLAUDECODE", "VELORIN_MCP_TOKEN" })
        .remove_prefixed({ "AGY_", "ANTIGRAVITY_", "XDG_", "CLAUDE_CODE_", "CODEX_" })
        .set("HOME", home.string());
    if (auto path = engine_kit::login_shell_path(wait_for_path ? engine_kit::Wait::Yes : engine_kit::Wait::No))
        scrub.set("PATH", *path);
    scrub.apply(command);
    command.cwd = (home / "work").string();
    return command;
}

// An empty token counts as none and gives no headers; the token abc gives the header value "Bearer
// abc".
std::string mcp_config(std::string_view url, std::optional<std::string> const& token)
{
    nlohmann::ordered_json server;
    server["url"] = std::string(url);
    if (token && !token->empty())
        server["headers"] = nlohmann::ordered_json { { "Authorization", "Bearer " + *token } };
    nlohmann::ordered_json root;
    root["mcpServers"]["velorin"] = std::move(server);
    return root.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The dump has no line breaks of its own and escapes those in the text, so the newline added at
// the end is the only raw one and one message stays one line.
std::string user_message_line(std::string_view text)
{
    nlohmann::ordered_json message;
    message["role"] = "user";
    message["content"] = std::string(text);
    nlohmann::ordered_json line;
    line["event"] = "user";
    line["message"] = std::move(message);
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// Keeps at most 80 code points and gives none when nothing is left. The leading dash is tested
// after the cleaning, so a tab before "-x" does not hide it; such a name could be read as an
// option.
std::optional<std::string> clean_model(std::string_view model)
{
    std::string out;
    std::size_t kept = 0;
    std::size_t pos = 0;
    while (pos < model.size() && kept < 80) {
        std::size_t const start = pos;
        char32_t const c = util::text::decode_next(model, pos);
        // Control characters are skipped without counting towards the 80: "a", tab, "b" gives "ab"
        // with two kept.
        if (c <= 0x1F || (c >= 0x7F && c <= 0x9F))
            continue;
        out.append(model.substr(start, pos - start));
        ++kept;
    }
    if (out.empty() || out.front() == '-')
        return std::nullopt;
    return util::text::to_valid_utf8(out);
}

} // namespace byo_agy
