/*
 * Finds, starts and watches the clients' command-line tools. child_command prepares the
 * environment and the pipes for each start; probe_raw and run both go through it and differ in
 * what they hand back, the captured output or just success or an error text. probe builds on
 * probe_raw and lowers the output so that callers can search it for phrases. The look-ups come
 * from the Toolbox passed in, so another one changes which programs and PATH are used.
 */
#include "connect/tools.h"

#include "engine_kit/login_shell.h"
#include "connect/clients.h"
#include "util/text.h"

#include <unicode/uchar.h>

#include <cstdlib>

#include <unistd.h> // environ

namespace connector {

namespace {

constexpr auto probe_limit = std::chrono::seconds(20);

std::string setting(char const* name, char const* fallback)
{
    char const* v = std::getenv(name);
    // A variable that is set but empty counts as unset.
    return v && *v ? v : fallback;
}

} // namespace

Toolbox const& system_toolbox()
{
    static Toolbox const tools {
        .locate = [](std::string const& client) { return locate_tool(client); },
        .path = [] { return engine_kit::login_shell_path(); },
        // The vendors' published one-line installers; settings so that a
        // test (or a mirror) can serve them from elsewhere.
        .install_url = [](std::string const& client) -> std::string {
            if (client == "claude_code")
                return setting("VELORIN_ZELT_CLAUDE_INSTALL_URL", "https://claude.ai/install.sh");
            if (client == "codex")
                return setting("VELORIN_ZELT_CODEX_INSTALL_URL", "https://chatgpt.com/codex/install.sh");
            if (client == "grok")
                return setting("VELORIN_ZELT_GROK_INSTALL_URL", "https://x.ai/cli/install.sh");
            // Other clients have no script; the caller gets an empty string.
            return {};
        },
    };
    return tools;
}

std::string lower(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    // decode_next moves `pos` past the character it reads, which is what ends the loop. Each code
    // point is mapped by itself, without regard to its neighbours.
    while (pos < text.size())
        util::text::append_utf8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(util::text::decode_next(text, pos)))));
    return out;
}

proc::Command child_command(Toolbox const& tools, std::string const& program, std::vector<std::string> args, std::string const& cwd)
{
    proc::Command c {
        .program = program,
        .args = std::move(args),
        .cwd = cwd,
        .stdin_mode = proc::Stdio::Null,
        .stdout_mode = proc::Stdio::Pipe,
        .stderr_mode = proc::Stdio::Pipe,
        .group = proc::Group::New,
    };
    // An entry without a value takes the variable away from the child instead of setting it.
    c.env.emplace_back("CLAUDECODE", std::nullopt);
    for (char** e = environ; e && *e; ++e) {
        std::string_view const entry(*e);
        // The names are not known beforehand, so the environment is walked; "CLAUDE_CODE_X=1" is
        // cut at "=" to give "CLAUDE_CODE_X".
        if (entry.starts_with("CLAUDE_CODE_"))
            c.env.emplace_back(std::string(entry.substr(0, entry.find('='))), std::nullopt);
    }
    // Calling an empty std::function throws, so a Toolbox without `path` is treated like one that
    // returns nothing.
    if (auto path = tools.path ? tools.path() : std::nullopt)
        c.env.emplace_back("PATH", *path);
    return c;
}

std::optional<proc::Captured> probe_raw(Toolbox const& tools, std::string const& program, std::vector<std::string> args)
{
    auto r = proc::run_with_timeout(child_command(tools, program, std::move(args)), std::nullopt, probe_limit);
    if (!r)
        return std::nullopt;
    return std::move(*r);
}

std::optional<std::pair<bool, std::string>> probe(Toolbox const& tools, std::string const& program, std::vector<std::string> args)
{
    auto r = probe_raw(tools, program, std::move(args));
    if (!r)
        return std::nullopt;
    // A tool that ran but exited with an error still gives a pair, with false; nothing means there
    // is no output to judge.
    return std::pair { r->success, lower(r->stdout_text + r->stderr_text) };
}

std::string failure_line(std::string const& stderr_text, std::string const& stdout_text)
{
    std::string const all = stderr_text + stdout_text;
    std::string_view last;
    // Each non-blank line replaces the one before. Standard output is joined on last, so with "a"
    // on standard error and "b" on standard output the result is "b".
    for (std::string_view line : util::text::split_lines(all))
        if (auto const trimmed = util::text::trim_white_space(line); !trimmed.empty())
            last = trimmed;
    if (last.empty())
        return "bilinmeyen hata";
    return std::string(util::text::prefix_code_points(last, 300));
}

util::Result<void> run(Toolbox const& tools, std::string const& program, std::vector<std::string> args,
    std::chrono::seconds limit, std::string const& cwd)
{
    auto r = proc::run_with_timeout(child_command(tools, program, std::move(args), cwd), std::nullopt, limit);
    if (!r) {
        // A timeout passes through with its own text; other failures get the prefix but keep their
        // code and kind.
        if (r.error().is(util::ErrorKind::Timeout))
            return r.error();
        return util::Error { "başlatılamadı: " + r.message(), r.error().code, r.error().kind };
    }
    if (r->success)
        return {};
    return util::Error { failure_line(r->stderr_text, r->stdout_text) };
}

} // namespace connector
