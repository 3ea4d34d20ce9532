/*
 * Finds a terminal program, builds the command line that makes it run another program, and starts
 * it without waiting. open_in_terminal passes the result of find_terminal to terminal_argv,
 * because the option before the program depends on which terminal was found. The started child is
 * then handed to a thread that does nothing but reap it.
 */
#include "engine_kit/terminal.h"

#include "proc/spawn.h"

#include <array>
#include <cstdlib>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace engine_kit {

namespace {

std::string base_name(std::string const& path)
{
    // "/usr/bin/xterm" gives "xterm", so a terminal set as a full path still gets the option its
    // name calls for.
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// `name` as the application's PATH finds it (a path with '/' as it is).
std::optional<std::string> on_path(std::string const& name)
{
    auto executable = [](std::string const& p) {
        // Directories usually pass the X_OK check too, hence the test for a regular file. stat
        // follows symbolic links, so a link to a program is accepted.
        struct stat st { };
        return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
    };
    if (name.find('/') != std::string::npos)
        return executable(name) ? std::optional<std::string>(name) : std::nullopt;
    char const* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/bin:/bin";
    while (true) {
        auto colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        // Empty entries are skipped, not read as the current folder: "/usr/bin::/bin" searches two
        // folders.
        if (!dir.empty() && executable(dir + "/" + name))
            return dir + "/" + name;
        // No colon left means the entry just tried was the last.
        if (colon == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

} // namespace

std::vector<std::string> terminal_argv(std::string const& terminal, std::string const& program)
{
    return terminal_argv(terminal, program, {});
}

std::vector<std::string> terminal_argv(std::string const& terminal, std::string const& program,
    std::vector<std::string> const& args)
{
    std::string const name = base_name(terminal);
    // For program "p" with argument "a", xfce4-terminal gets "-x p a" and xterm "-e p a"; without
    // arguments xfce4-terminal gets "-e p".
    std::vector<std::string> argv { terminal,
        name == "gnome-terminal" ? "--" : (name == "xfce4-terminal" && !args.empty()) ? "-x" : "-e", program };
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

std::optional<std::string> find_terminal()
{
    // A terminal set here but not found ends the search with no result; the list below is not
    // tried.
    if (char const* chosen = std::getenv("VELORIN_ZELT_TERMINAL"); chosen != nullptr && chosen[0] != '\0')
        return on_path(chosen);
    static constexpr std::array<char const*, 5> order {
        "x-terminal-emulator", "gnome-terminal", "konsole", "xfce4-terminal", "xterm"
    };
    for (char const* name : order)
        if (auto found = on_path(name))
            return found;
    return std::nullopt;
}

util::Result<void> open_in_terminal(std::string const& program) { return open_in_terminal(program, {}); }

util::Result<void> open_in_terminal(std::string const& program, std::vector<std::string> const& args,
    std::string const& cwd)
{
    auto terminal = find_terminal();
    if (!terminal)
        return util::Error::of(util::ErrorKind::NotFound, std::string(no_terminal_text));
    auto argv = terminal_argv(*terminal, program, args);
    auto child = proc::spawn(proc::Command {
        .program = argv[0],
        .args = std::vector<std::string>(argv.begin() + 1, argv.end()),
        .cwd = cwd,
        .stdin_mode = proc::Stdio::Null,
        .stdout_mode = proc::Stdio::Null,
        .stderr_mode = proc::Stdio::Null,
        // Its own group: closing the terminal must not touch the host's.
        .group = proc::Group::New,
    });
    if (!child)
        return child.error();
    // The thread owns the child from here. Without the wait, a closed terminal would stay a zombie
    // for as long as the host runs.
    std::thread([c = std::move(*child)]() mutable { (void)c.wait(); }).detach();
    return {};
}

} // namespace engine_kit
