/*
 * Asks the user's login shell for its PATH once per process and gives later callers the stored
 * answer. Concurrent first callers of login_shell_path wait in call_once until the shell answers
 * or the limit passes. The limit is read inside that one query, so set_login_shell_time_limit
 * affects it only when called earlier.
 */
#include "byo/login_shell.h"

#include "proc/probe.h"
#include "util/text.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace byo {

namespace {

std::atomic<std::chrono::milliseconds::rep> time_limit_ms { default_login_shell_time_limit.count() };

// The cell: filled once by the first caller, value or absence alike.
std::once_flag cell_once;
std::optional<std::string>& cell()
{
    // Never destroyed: a child may be started while statics are torn down.
    static auto* value = new std::optional<std::string>;
    return *value;
}

} // namespace

void set_login_shell_time_limit(std::chrono::milliseconds limit) { time_limit_ms.store(limit.count()); }

std::chrono::milliseconds login_shell_time_limit() { return std::chrono::milliseconds(time_limit_ms.load()); }

std::string login_shell_program()
{
    char const* shell = std::getenv("SHELL");
    if (shell == nullptr || !util::text::is_valid_utf8(shell))
        return "/bin/zsh";
    return shell;
}

std::optional<std::string> query_login_shell_path(std::string const& shell, std::chrono::milliseconds limit)
{
    // -l makes the shell read its login profile, where PATH is often extended; printf %s prints
    // the value without a trailing newline.
    auto ran = proc::run_with_timeout(
        proc::Command {
            .program = shell,
            .args = { "-l", "-c", "printf %s \"$PATH\"" },
        },
        std::nullopt, limit);
    if (!ran) {
        // Only a timeout is logged; other failures to run the shell return absence silently.
        if (ran.message() == proc::timeout_text) {
            std::fprintf(stderr,
                "[byo] login shell %s gave no PATH within %lld ms; children keep the inherited PATH\n",
                shell.c_str(), static_cast<long long>(limit.count()));
        }
        return std::nullopt;
    }
    std::string const out = util::text::to_valid_utf8(ran->stdout_text);
    auto const trimmed = util::text::trim_white_space(out);
    // Blank output counts as absence, so no caller receives an empty PATH to set.
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

std::optional<std::string> login_shell_path()
{
    std::call_once(cell_once, [] { cell() = query_login_shell_path(login_shell_program(), login_shell_time_limit()); });
    return cell();
}

} // namespace byo
